// Escape sequences read whole by the stream's fast paths act as their bytes fed one by
// one: a table of sequences, common ones and the edges where a shortcut could differ
// (too many parameters, numbers past 65535, colons, intermediates, private markers,
// controls inside, ESC, CAN and SUB cutting a sequence off), each fed whole, a byte at a
// time and split in two at every offset, gives the same actions and the same log lines.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/log_capture.h"
#include "terminal/vt/remote_log.h"
#include "terminal/vt/stream.h"
#include "terminal/vt/stream_recorder.h"

namespace nuvix::terminal::vt::sequence_test {
namespace {

using nuvix::testing::Recorder;

struct Outcome {
  std::string trace;
  std::vector<std::string> logs;
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
  *os << ::testing::PrintToString(o.trace) << " logs " << ::testing::PrintToString(o.logs);
}

// Feeds `parts` one call each, after a fresh stream and log budget.
Outcome feed(const std::vector<std::string_view>& parts) {
  RemoteLog::resetForTesting();
  nuvix::testing::LogCapture logs(log::kStderr);
  Stream<Recorder> s(Recorder{}, Allocator::heap());
  for (std::string_view part : parts)
    EXPECT_TRUE(s.nextSlice(part).ok());
  return {s.handler().trace(), logs.stderrLines()};
}

std::string paramList(int count) {
  std::string s;
  for (int i = 0; i < count; ++i)
    s.append(i == 0 ? "" : ";").append(std::to_string(i + 1));
  return s;
}

std::vector<std::string> sequences() {
  std::vector<std::string> out = {
      // Common redraw output.
      "\x1b[m",
      "\x1b[0m",
      "\x1b[1;31m",
      "\x1b[38;5;196m",
      "\x1b[48;2;1;2;3m",
      "\x1b[12;40H",
      "\x1b[H",
      "\x1b[;5H",
      "\x1b[5;H",
      "\x1b[2J",
      "\x1b[K",
      "\x1b[3A",
      "\x1b[7G",
      "\x1b[4d",
      "\x1b[27X",
      "\x1b[1;24r",
      "\x1b[?25l",
      "\x1b[?1049h",
      "\x1b[?1006;1000h",
      "\x1b[4l",
      "\x1b(B\x1b[m",
      "\x1b(0lqk\x1b(B",
      "\x1b)0\x0elqk\x0f\x1b)B",
      "\x1b(A\x1b*0\x1b+B",
      "\x1b[1;2;3H",
      "\x1b[?5H",
      "\x1b[?1m",
      "\x1b"
      "7\x1b"
      "8",
      "\x1bM",
      "\x1b=\x1b>",
      // Numbers past what a parameter holds.
      "\x1b[65535;65536;99999999H",
      "\x1b[4294967297m",
      "\x1b[000000000000000012C",
      // Colons: SGR sub-parameters, and elsewhere a dropped sequence.
      "\x1b[4:3m",
      "\x1b[38:2::10:20:30m",
      "\x1b[58:5:9m",
      "\x1b[1:2H",
      "\x1b[:1m",
      "\x1b[?1:4h",
      // Private markers, and a marker after a parameter.
      "\x1b[>c",
      "\x1b[=c",
      "\x1b[<u",
      "\x1b[>1u",
      "\x1b[?1;2c",
      "\x1b[>4;1m",
      "\x1b[1?h",
      "\x1b[?>1h",
      // Intermediates.
      "\x1b[ q",
      "\x1b[2 q",
      "\x1b[!p",
      "\x1b[?2026$p",
      "\x1b[1\"q",
      "\x1b[1$}",
      "\x1b[1 ;2H",
      "\x1b(%5",
      "\x1b($B",
      "\x1b#8",
      "\x1b D",
      // Controls inside a sequence are executed; DEL is ignored.
      "\x1b[1\r;2H",
      "\x1b[\x07m",
      "\x1b[1;\x08"
      "2H",
      "\x1b[?\n25l",
      "\x1b[2\x7f"
      "A",
      "\x1b(\x07"
      "B",
      "\x1b\x0d"
      "7",
      "\x1b\x7f"
      "8",
      // ESC, CAN and SUB cut a sequence off.
      "\x1b[1;2\x1b[3A",
      "\x1b[1\x1b(B",
      "\x1b(\x1b[m",
      "\x1b[1;2\x18H",
      "\x1b[3\x1a"
      "A",
      "\x1b(\x18"
      "B",
      "\x1b\x1b"
      "7",
      // Other things that follow ESC: C1 bytes, strings, text.
      "\x1b\x9b"
      "1m",
      "\x1b\xc3\xa9",
      "\x1b]2;t\x07",
      "\x1bPq#\x1b\\",
      "\x1b_Ga\x1b\\",
      "\x1b\\",
  };
  for (int count : {23, 24, 25, 30}) {
    out.push_back("\x1b[" + paramList(count) + "m");
    out.push_back("\x1b[" + paramList(count) + ";H");
  }
  return out;
}

TEST(StreamSequenceTest, WholeByteByByteAndSplitAtEveryOffsetAgree) {
  for (const std::string& sequence : sequences()) {
    for (const char* text : {"", "ab", "\xc3\xa9", "q\xe2\x94\x82\tz"}) {
      const std::string input = std::string(text) + sequence + text + "\x1b[1;2H" + text;
      const Outcome whole = feed({input});
      std::vector<std::string_view> bytes;
      for (size_t i = 0; i < input.size(); ++i)
        bytes.push_back(std::string_view(input).substr(i, 1));
      ASSERT_EQ(feed(bytes), whole) << ::testing::PrintToString(input) << " byte by byte";
      for (size_t at = 1; at < input.size(); ++at) {
        const std::string_view all(input);
        ASSERT_EQ(feed({all.substr(0, at), all.substr(at)}), whole)
            << ::testing::PrintToString(input) << " split at " << at;
      }
    }
  }
}

// A handler that takes the actions of sequences itself (as the inspector's recorder does)
// is offered every one of them, also those of sequences read whole.
struct ManualHandler {
  using Error = nuvix::testing::RecorderError;
  std::vector<std::string> offered;
  std::vector<std::string> run;

  Result<bool, Error> handleActionManually(const Parser::Action& a) {
    offered.emplace_back(enumName(a.tag));
    return a.tag == Parser::Action::Tag::csi_dispatch;  // the stream runs the others
  }
  template <Action A>
  Result<void, Error> vt(const Payload<A>&) {
    if (A != Action::print) run.emplace_back(enumName(A));
    return ok();
  }
};

TEST(StreamSequenceTest, ManualHandlerIsOfferedSequencesReadWhole) {
  const std::string_view input =
      "a\x1b[1;2Hb\x1b(Bc\x1b[?25l\x1b"
      "7";
  for (bool whole : {true, false}) {
    Stream<ManualHandler> s(ManualHandler{}, Allocator::heap());
    if (whole) {
      EXPECT_TRUE(s.nextSlice(input).ok());
    } else {
      for (size_t i = 0; i < input.size(); ++i)
        EXPECT_TRUE(s.nextSlice(input.substr(i, 1)).ok());
    }
    EXPECT_EQ(s.handler().offered, (std::vector<std::string>{"csi_dispatch", "esc_dispatch",
                                                             "csi_dispatch", "esc_dispatch"}))
        << (whole ? "whole" : "byte by byte");
    EXPECT_EQ(s.handler().run, (std::vector<std::string>{"configure_charset", "save_cursor"}))
        << (whole ? "whole" : "byte by byte");
  }
}

}  // namespace
}  // namespace nuvix::terminal::vt::sequence_test
