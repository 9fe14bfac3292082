/*
 * Tests how a crash event is put together, from the state a thread registers to the finished
 * envelope text. Thread state set through a scope is read by beforeSend, which turns it into
 * additions: a thread type and the surface's dimensions. composeEnvelope then writes those with
 * the crash data into caller-supplied buffers, and the envelope reader checks the result. The
 * thread state outlives a single call, so tests clear it or hold it in a scope.
 */
#include "crash/event.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "crash/envelope.h"

namespace nuvix::crash::sentry {
namespace {

struct DimCase {
  SurfaceSize size;
  Dimensions want;
};

TEST(CrashDimensions, Table) {
  // The last two paddings come off the width and the two before them off the height. In the second
  // row that is (800 - 20) / 10 = 78 columns and (600 - 10) / 20 = 29.5, rounded down to 29 rows.
  // The division comes before the narrowing to signed: in the last row 0x7fffffff / 0x80000000 is
  // 0, raised to 1 column, while the cell width itself is stored as -1.
  const DimCase cases[] = {
      {{800, 600, 10, 20, 0, 0, 0, 0}, {800, 600, 80, 30, 10, 20}},
      {{800, 600, 10, 20, 5, 5, 15, 5}, {800, 600, 78, 29, 10, 20}},
      // Padding wider than the screen floors at 0 columns, then at least 1.
      {{100, 100, 10, 10, 0, 0, 60, 60}, {100, 100, 1, 10, 10, 10}},
      // A zero cell size cannot divide: one column, one row.
      {{800, 600, 0, 0, 0, 0, 0, 0}, {800, 600, 1, 1, 0, 0}},
      // Values of 2^31 and more are stored as -1.
      {{0x80000000u, 600, 1, 20, 0, 0, 0, 0}, {-1, 600, -1, 30, 1, 20}},
      {{0x7fffffffu, 600, 0x80000000u, 20, 0, 0, 0, 0}, {0x7fffffff, 600, 1, 30, -1, 20}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dimensions(c.size), c.want) << c.size.screen_width << "x" << c.size.screen_height;
  }
}

// Ignores the surface, so tests can pass the address of a plain int. Without padding it gives 800
// / 10 = 80 columns and 600 / 20 = 30 rows.
SurfaceSize ioSurfaceSize(const void*) {
  return {800, 600, 10, 20, 0, 0, 0, 0};
}

TEST(CrashBeforeSend, NoThreadStateAddsNothing) {
  // Clears what an earlier test on this thread may have left, so the result doesn't depend on test
  // order.
  clearThreadState();
  const Additions add = beforeSend();
  EXPECT_FALSE(add.present);
}

TEST(CrashBeforeSend, IoThreadCarriesTypeAndDimensions) {
  int surface = 0;
  ThreadStateScope scope({&surface, &ioSurfaceSize, ThreadType::io});
  const Additions add = beforeSend();
  ASSERT_TRUE(add.present);
  EXPECT_EQ(add.type, ThreadType::io);
  ASSERT_TRUE(add.has_dimensions);
  EXPECT_EQ(add.dims.grid_columns, 80);
  EXPECT_EQ(add.dims.grid_rows, 30);
}

TEST(CrashBeforeSend, ScopeClearsTheStateOnExit) {
  int surface = 0;
  { ThreadStateScope scope({&surface, nullptr, ThreadType::renderer}); }
  EXPECT_EQ(threadState(), nullptr);
}

// Both buffers get the same capacity, which lets a test force the out-of-space path. The text is
// copied into a string before the buffers go out of scope.
std::string compose(const Additions& add, size_t capacity = 16384) {
  const Tag tags[] = {{"build-mode", "Debug"}, {"app-runtime", "none"}};
  const StaticContext context{"1.2.3", tags};
  Crash crash;
  crash.signal = SIGSEGV;
  crash.code = 1;
  crash.fault_address = 0xdead;
  crash.instruction_address = 0x1234;
  crash.thread_id = 42;
  // The quote in the name must come out escaped, or the event would not be valid JSON.
  crash.thread_name = "rend\"erer";
  crash.timestamp_seconds = 1700000000;
  std::vector<char> out(capacity), scratch(capacity);
  return std::string(composeEnvelope(out, scratch, Uuid::v4(), crash, add, context));
}

TEST(CrashEnvelope, ComposedEnvelopeIsAValidEventEnvelope) {
  Additions add;
  add.present = true;
  add.type = ThreadType::renderer;
  add.has_dimensions = true;
  add.dims = {800, 600, 80, 30, 10, 20};
  const std::string text = compose(add);
  auto summary = envelope::scan(text);
  ASSERT_TRUE(summary.ok()) << text;
  EXPECT_TRUE(summary->has_event);
  EXPECT_EQ(summary->items, 1u);
  for (const char* part : {"\"thread-type\":\"renderer\"", "\"grid-columns\":80",
                           "\"grid-rows\":30", "\"build-mode\":\"Debug\"", "\"release\":\"1.2.3\"",
                           "\"type\":\"SIGSEGV\"", "\"name\":\"rend\\\"erer\"",
                           "\"instruction_addr\":\"0x1234\"", "\"fault_address\":\"0xdead\""}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
}

TEST(CrashEnvelope, WithoutStateNoTagAndNoContext) {
  const std::string text = compose(Additions{});
  ASSERT_TRUE(envelope::scan(text).ok());
  EXPECT_EQ(text.find("thread-type"), std::string::npos);
  EXPECT_EQ(text.find("Dimensions"), std::string::npos);
  // The contexts key stays, as an empty object, when there is nothing to add.
  EXPECT_NE(text.find("\"contexts\":{}"), std::string::npos);
}

TEST(CrashEnvelope, TooSmallABufferGivesNothing) {
  // Running out of room gives an empty result, not a truncated envelope.
  EXPECT_TRUE(compose(Additions{}, 100).empty());
}

TEST(CrashUuid, VersionFourText) {
  const auto a = Uuid::v4();
  const auto b = Uuid::v4();
  EXPECT_NE(a.bytes, b.bytes);
  const auto t = a.text();
  const std::string s(t.data(), t.size());
  ASSERT_EQ(s.size(), 36u);
  EXPECT_EQ(s[8], '-');
  // In the 36-character form, index 14 is the version digit and index 19 holds the variant, whose
  // top bits 10 allow just 8, 9, a or b.
  EXPECT_EQ(s[14], '4');
  EXPECT_NE(std::string("89ab").find(s[19]), std::string::npos);
}

}  // namespace
}  // namespace nuvix::crash::sentry
