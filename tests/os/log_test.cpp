/*
 * Drives the logger through replaceable sinks and checks the text of its lines, the mask that
 * selects their destinations, its allocations, and its behaviour when calls nest or run in
 * parallel. Most tests create a LogCapture, log through a scoped or unscoped logger, then read
 * back what reached the system log and standard error. Tests with a sink of their own install it
 * with setSink and set the mask themselves. Sink and mask outlive a single test, so these tests
 * save the old values and put them back before the local sink is destroyed.
 */
#include "os/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/alloc_counter.h"
#include "support/log_capture.h"

namespace nuvix {
namespace {

using testing::LogCapture;

enum class TestError { OutOfMemory, NoSpaceLeft };
std::string_view errorName(TestError e) {
  return e == TestError::OutOfMemory ? "OutOfMemory" : "NoSpaceLeft";
}
enum class Shape { block, underline };
std::string_view enumName(Shape s) {
  return s == Shape::block ? "block" : "underline";
}

constexpr log::Scoped kOs{"os"};

struct DestinationCase {
  const char* value;  // nullptr: variable absent
  uint8_t expected;
};

void PrintTo(const DestinationCase& c, std::ostream* os) {
  *os << (c.value ? '"' + std::string(c.value) + '"' : std::string("(absent)"));
}

class ParseDestinations : public ::testing::TestWithParam<DestinationCase> {};

// The expected values fit a mask that starts at 2, the system-log bit, with 1 as the
// standard-error bit. For example, "stderr" adds 1 to give 3, and "no-macos,stderr" clears 2 and
// adds 1 to give 1. An unknown item discards the work done so far and returns the mask to 2, as
// "macos,bogus" shows.
TEST_P(ParseDestinations, FollowsTheEnvironmentRule) {
  const auto& c = GetParam();
  EXPECT_EQ(log::parseDestinations(c.value), c.expected) << (c.value ? c.value : "(absent)");
}

INSTANTIATE_TEST_SUITE_P(
    Values, ParseDestinations,
    ::testing::Values(
        DestinationCase{nullptr, 2}, DestinationCase{"true", 3}, DestinationCase{"1", 3},
        DestinationCase{"t", 3}, DestinationCase{"T", 3}, DestinationCase{"false", 0},
        DestinationCase{"0", 0}, DestinationCase{"f", 0}, DestinationCase{"F", 0},
        DestinationCase{"TRUE", 2},  // not a boolean word, not an item
        DestinationCase{"stderr", 3}, DestinationCase{"no-macos", 0},
        DestinationCase{"no-macos,stderr", 1}, DestinationCase{" stderr ,\tno-macos\t", 1},
        DestinationCase{"stderr,", 2},  // the empty last item abandons the list
        DestinationCase{"", 2}, DestinationCase{"no-stderr", 2}, DestinationCase{"macos,bogus", 2},
        DestinationCase{"no-", 2}, DestinationCase{"no-macos,macos", 2}));

TEST(Log, ScopedLineForms) {
  LogCapture logs;
  kOs.warn("failed to query file handle limit, may limit max windows");
  ASSERT_EQ(logs.systemLines().size(), 1u);
  EXPECT_EQ(logs.systemLines()[0].text,
            "os: failed to query file handle limit, may limit max windows");
  // The scope reaches the sink as a separate argument as well as in the "os: " prefix of the text.
  // The standard-error form puts the level first and the scope in parentheses.
  EXPECT_EQ(logs.systemLines()[0].scope, "os");
  EXPECT_EQ(logs.systemLines()[0].type, 16);
  EXPECT_EQ(logs.stderrText(),
            "warning(os): failed to query file handle limit, may limit max windows\n");
}

TEST(Log, UnscopedLineForms) {
  LogCapture logs;
  // An unscoped line has no prefix in its text, yet the sink receives the scope "default". The
  // enum argument is printed through errorName, which gives the "error." form.
  log::unscoped.err("failed to initialize nuvix error={}", TestError::OutOfMemory);
  ASSERT_EQ(logs.systemLines().size(), 1u);
  EXPECT_EQ(logs.systemLines()[0].text, "failed to initialize nuvix error=error.OutOfMemory");
  EXPECT_EQ(logs.systemLines()[0].scope, "default");
  EXPECT_EQ(logs.systemLines()[0].type, 17);
  EXPECT_EQ(logs.stderrText(), "error: failed to initialize nuvix error=error.OutOfMemory\n");
}

TEST(Log, LevelsAndTypes) {
  LogCapture logs;
  kOs.err("a");
  kOs.warn("b");
  kOs.info("c");
  EXPECT_EQ(logs.stderrLines(),
            (std::vector<std::string>{"error(os): a", "warning(os): b", "info(os): c"}));
  // The type numbers follow the level: err gives 17, warn gives 16 and info gives 1.
  const auto lines = logs.systemLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].type, 17);
  EXPECT_EQ(lines[1].type, 16);
  EXPECT_EQ(lines[2].type, 1);
}

// Each case is a function pointer, not a format string with values, because the argument types
// differ from case to case. The lambdas capture nothing, so they convert to the pointer type.
struct RenderCase {
  std::string expected;
  std::string (*run)(LogCapture&);
};

// Needs at least one captured line, because back() on an empty list is undefined.
std::string lastSystemLine(LogCapture& logs) {
  return logs.systemLines().back().text;
}

TEST(Log, RendersArguments) {
  const std::vector<RenderCase> cases = {
      {"n=42 m=-7 u=18446744073709551615",
       [](LogCapture& l) {
         log::unscoped.info("n={} m={} u={}", 42, -7, ~uint64_t{0});
         return lastSystemLine(l);
       }},
      {"err=error.NoSpaceLeft shape=.underline",
       [](LogCapture& l) {
         // TestError is printed as error.Name through errorName, while Shape is printed as .name
         // through enumName.
         log::unscoped.info("err={} shape={}", TestError::NoSpaceLeft, Shape::underline);
         return lastSystemLine(l);
       }},
      {"text=abc b=true c=x",
       [](LogCapture& l) {
         log::unscoped.info("text={} b={} c={}", std::string("abc"), true, 'x');
         return lastSystemLine(l);
       }},
      {"hex=ff braces={} {x}",
       [](LogCapture& l) {
         // 255 prints as ff and the doubled braces collapse to one pair. The second {x} has no
         // argument left and is copied to the output unchanged.
         log::unscoped.info("hex={x} braces={{}} {x}", 255);
         return lastSystemLine(l);
       }},
      {"empty=[] []",
       [](LogCapture& l) {
         log::unscoped.info("empty=[{}] [{}]", std::string_view(), log::Escaped{{}});
         return lastSystemLine(l);
       }},
      {"remote=a\\x1b[2J\\\\...",
       [](LogCapture& l) {
         // The limit of 6 counts input bytes: a, the escape byte, [, 2, J and the backslash. The
         // escape byte becomes \x1b, the backslash is doubled, and "..." marks that bcdef was cut
         // off.
         log::unscoped.info("remote={}", log::Escaped{"a\x1b[2J\\bcdef", 6});
         return lastSystemLine(l);
       }},
  };
  for (const auto& c : cases) {
    // A fresh capture for each case keeps an earlier line from being taken for the result.
    LogCapture logs;
    EXPECT_EQ(c.run(logs), c.expected);
  }
}

TEST(Log, DestinationsOffDoesNothingAndDoesNotAllocate) {
  LogCapture logs(0);
  // The counter starts after the capture is built, so the capture's own setup is not counted.
  testing::AllocationCounter count;
  kOs.warn("nothing {} here", 1);
  EXPECT_EQ(count.allocations(), 0u);
  EXPECT_TRUE(logs.events().empty());
}

TEST(Log, StderrOnlyDoesNotAllocate) {
  LogCapture logs(log::kStderr);
  testing::AllocationCounter count;
  kOs.warn("value={} {}", 12345, std::string_view("text"));
  // The count is read before the captured text is fetched and compared, since those steps may
  // allocate themselves.
  EXPECT_EQ(count.allocations(), 0u);
  EXPECT_TRUE(logs.systemLines().empty());
  EXPECT_EQ(logs.stderrText(), "warning(os): value=12345 text\n");
}

// Keeps only the length and the start of the last system-log line in fixed storage, so
// that counting allocations counts the logger's own.
class FixedSystemLogSink : public log::Sink {
 public:
  void systemLog(uint8_t, std::string_view, const char* text) override {
    length = std::strlen(text);
    // snprintf cuts the copy to 63 characters and a terminator, so a line of any length fits
    // without allocating.
    std::snprintf(start, sizeof start, "%s", text);
  }
  bool writeStderr(const char*, size_t) override { return true; }
  size_t length = 0;
  char start[64] = {};
};

TEST(Log, SystemLogLinesAllocateOnlyWhenLong) {
  FixedSystemLogSink sink;
  log::Sink* previous = log::setSink(&sink);
  const uint8_t destinations = log::destinations();
  log::setDestinations(log::kSystemLog);
  // Built before the counter starts, and passed below as a string_view, so the test adds no
  // allocation of its own to the count.
  const std::string text(300, 'y');
  {
    testing::AllocationCounter count;
    kOs.info("adjusting page capacity={}", std::string_view(text));
    EXPECT_EQ(count.allocations(), 0u);
  }
  EXPECT_EQ(sink.length, std::string_view("os: adjusting page capacity=").size() + 300);
  const std::string long_text(5000, 'z');
  kOs.info("{}|{}", std::string_view(long_text), 7);
  // The prefix "os: " is 4 characters, the text 5000 and "|7" 2, so 5006 in total. The counter's
  // block has ended, so this longer line may allocate; only its full length and its start are
  // checked.
  EXPECT_EQ(sink.length, 4u + 5000 + 2);
  // 4 prefix characters and 59 of the text fill the 63 usable characters of start.
  EXPECT_STREQ(sink.start, ("os: " + long_text.substr(0, 59)).c_str());
  // The checks above are EXPECT, not ASSERT, because an early return would skip these two calls
  // and leave the logger pointing at a destroyed sink.
  log::setDestinations(destinations);
  log::setSink(previous);
}

TEST(Log, SystemLogLineComesBeforeStderrLine) {
  LogCapture logs;
  kOs.info("x");
  // events() holds one letter for each delivery in order, s for the system log and e for standard
  // error.
  EXPECT_EQ(logs.events(), "se");
}

TEST(Log, LongMessageIsWrittenWholeThroughTheSmallBuffer) {
  LogCapture logs(log::kStderr);
  const std::string long_text(300, 'z');
  kOs.info("{}|{}", long_text, 7);
  EXPECT_EQ(logs.stderrText(), "info(os): " + long_text + "|7\n");
  // The line is 10 + 300 + 3 = 313 bytes. Four full buffers hold only 256, so at least five writes
  // are needed.
  EXPECT_GE(logs.events().size(), 5u);  // flushed as the 64-byte buffer filled
}

TEST(Log, WriteErrorEndsTheLineQuietly) {
  LogCapture logs;
  logs.failStderrWrites(true);
  // The line is longer than the 64-byte buffer, so a write fails while the line is still being
  // produced.
  kOs.info("{}", std::string(200, 'q'));
  EXPECT_EQ(logs.stderrText(), "");
  logs.failStderrWrites(false);
  kOs.info("after");
  // Nothing of the failed line may remain in the buffer and appear ahead of the next one.
  EXPECT_EQ(logs.stderrText(), "info(os): after\n");
  // Both lines reach the system log, so a standard-error failure does not affect the other
  // destination.
  EXPECT_EQ(logs.systemLines().size(), 2u);
}

// A sink that logs again from inside a standard-error write, as a nested call on the
// same thread would.
class NestingSink final : public log::Sink {
 public:
  void systemLog(uint8_t, std::string_view, const char*) override {}
  bool writeStderr(const char* data, size_t len) override {
    text.append(data, len);
    if (!nested) {
      // Set before logging, because the nested line comes back into this method and would
      // otherwise recurse without end.
      nested = true;
      log::unscoped.info("nested");
    }
    return true;
  }
  std::string text;
  bool nested = false;
};

TEST(Log, NestedCallOnTheSameThreadDoesNotDeadlock) {
  NestingSink sink;
  auto* previous = log::setSink(&sink);
  const auto previous_dest = log::destinations();
  log::setDestinations(log::kStderr);
  kOs.info("outer");
  log::setDestinations(previous_dest);
  log::setSink(previous);
  EXPECT_TRUE(sink.nested);
  EXPECT_NE(sink.text.find("info: nested\n"), std::string::npos);
  EXPECT_NE(sink.text.find("outer"), std::string::npos);
}

TEST(Log, LinesOfDifferentThreadsNeverInterleave) {
  LogCapture logs(log::kStderr);
  // Each line is 161 bytes and needs several 64-byte writes, which gives the threads a chance to
  // mix their pieces if a line were not kept together.
  const std::string a(150, 'a'), b(150, 'b');
  std::thread t1([&] {
    for (int i = 0; i < 200; ++i)
      kOs.info("{}", a);
  });
  std::thread t2([&] {
    for (int i = 0; i < 200; ++i)
      kOs.info("{}", b);
  });
  t1.join();
  t2.join();
  const auto lines = logs.stderrLines();
  ASSERT_EQ(lines.size(), 400u);
  for (const auto& line : lines)
    EXPECT_TRUE(line == "info(os): " + a || line == "info(os): " + b) << line;
}

}  // namespace
// A sink that holds a line until the test lets it go.
class BlockingSink final : public log::Sink {
 public:
  void systemLog(uint8_t, std::string_view, const char*) override {
    std::unique_lock l(m_);
    entered_ = true;
    cv_.notify_all();
    // Waiting gives up the mutex, so release() can take it. released_ stays true, so later lines
    // pass straight through.
    cv_.wait(l, [&] { return released_; });
  }
  bool writeStderr(const char*, size_t) override { return true; }
  void waitEntered() {
    std::unique_lock l(m_);
    cv_.wait(l, [&] { return entered_; });
  }
  void release() {
    std::lock_guard l(m_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool entered_ = false;
  bool released_ = false;
};

// Replacing a sink waits for the lines still using it, so that its owner may free it
// as soon as the call returns (a capture in a test's scope while other threads log).
TEST(Log, ReplacingTheSinkWaitsForLinesStillUsingIt) {
  const uint8_t destinations = log::destinations();
  log::setDestinations(log::kSystemLog);
  BlockingSink sink;
  log::Sink* previous = log::setSink(&sink);
  std::thread writer([] { log::Scoped{"test"}.info("held"); });
  // The line must be inside the sink before the replacement starts; otherwise setSink could find
  // nothing to wait for and return at once.
  sink.waitEntered();
  std::atomic<bool> replaced{false};
  std::thread replacer([&] {
    log::setSink(previous);
    replaced = true;
  });
  // Gives the replacer time to reach setSink and return too early. On a slow machine the check
  // below may miss such an error, but it does not fail wrongly.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(replaced.load());  // the held line still uses `sink`
  // Must come before the joins, since both threads are waiting on the held line. The replacer has
  // then already put the previous sink back, so only the mask is left to restore.
  sink.release();
  replacer.join();
  writer.join();
  EXPECT_TRUE(replaced.load());
  log::setDestinations(destinations);
}

}  // namespace nuvix
