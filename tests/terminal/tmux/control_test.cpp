/*
 * Checks how ControlParser turns tmux control-mode bytes into notifications, and what state it is
 * left in. A table of short inputs covers the line grammar; the tests after it cover logging,
 * malformed input, the byte limit, failed allocations and a whole recorded session. Each test
 * builds its own parser and calls init() before the first byte. Results are compared as printed
 * text or tag names, and state() then tells a parser that can go on from a broken one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/failing_allocator.h"
#include "support/log_capture.h"
#include "terminal/tmux/control.h"
#include "terminal/vt/remote_log.h"
#include "tmux_testing.h"

namespace nuvix::terminal::tmux {
namespace {

using testing::feed;

constexpr size_t kLimit = 1 << 20;

// The name becomes part of the test's name, so it has to be unique and hold only letters, digits
// and underscores. An empty yields means that the input produces no notification at all.
struct LineCase {
  const char* name;
  std::string input;
  std::vector<std::string> yields;
};

class ControlLines : public ::testing::TestWithParam<LineCase> {};

// Every row has to finish its last line and close its block, because the parser is expected back
// in idle.
TEST_P(ControlLines, YieldWhatTheLineSays) {
  ControlParser p(Allocator::heap(), kLimit);
  ASSERT_TRUE(p.init());
  EXPECT_EQ(feed(p, GetParam().input), GetParam().yields);
  EXPECT_EQ(p.state(), ControlParser::State::idle);
}

const std::string kN = "terminal.tmux.control.Notification{ .";

// Names, layouts and output print as decimal bytes, so "a b" appears as 97, 32, 98; block bodies
// print as quoted text. Fields are split from the right: in "@2 a b c *" the flags are "*" (42),
// the visible layout is "c" (99) and the rest, "a b", is the layout. Ids fill 64 bits:
// 18446744073709551615 is read, one more yields nothing. The carriage return ending a block's last
// line is dropped, while those between its lines stay.
INSTANTIATE_TEST_SUITE_P(
    Notifications, ControlLines,
    ::testing::Values(
        LineCase{"window_add_crlf", "%window-add @7\r\n", {kN + "window_add = .{ .id = 7 } }"}},
        LineCase{"window_add_space_before_crlf", "%window-add @7 \r\n", {}},
        LineCase{"sessions_changed", "%sessions-changed\r\n", {kN + "sessions_changed = void }"}},
        LineCase{"sessions_changed_with_more", "%sessions-changed now\n", {}},
        LineCase{"output_keeps_spaces",
                 "%output %1 a b\n",
                 {kN + "output = .{ .pane_id = 1, .data = { 97, 32, 98 } } }"}},
        LineCase{"output_keeps_octal_escapes",
                 "%output %0 \\033[1m\n",
                 {kN + "output = .{ .pane_id = 0, .data = { 92, 48, 51, 51, 91, 49, 109 } } }"}},
        LineCase{"output_without_data", "%output %1 \n", {}},
        LineCase{"output_pane_past_64_bits", "%output %18446744073709551616 x\n", {}},
        LineCase{"output_largest_pane",
                 "%output %18446744073709551615 x\n",
                 {kN + "output = .{ .pane_id = 18446744073709551615, .data = { 120 } } }"}},
        LineCase{"session_changed",
                 "%session-changed $3 main\r\n",
                 {kN + "session_changed = .{ .id = 3, .name = { 109, 97, 105, 110 } } }"}},
        LineCase{"layout_change_empty_flags",
                 "%layout-change @1 L V \n",
                 {kN + "layout_change = .{ .window_id = 1, .layout = { 76 }, .visible_layout = "
                       "{ 86 }, .raw_flags = {  } } }"}},
        LineCase{"layout_change_without_flags_space", "%layout-change @1 L V\n", {}},
        LineCase{"layout_change_extra_spaces_go_to_layout",
                 "%layout-change @2 a b c *\n",
                 {kN + "layout_change = .{ .window_id = 2, .layout = { 97, 32, 98 }, "
                       ".visible_layout = { 99 }, .raw_flags = { 42 } } }"}},
        LineCase{"window_renamed",
                 "%window-renamed @4 vi\n",
                 {kN + "window_renamed = .{ .id = 4, .name = { 118, 105 } } }"}},
        LineCase{"window_pane_changed",
                 "%window-pane-changed @0 %12\n",
                 {kN + "window_pane_changed = .{ .window_id = 0, .pane_id = 12 } }"}},
        LineCase{"client_detached",
                 "%client-detached /dev/pts/3\n",
                 {kN + "client_detached = .{ .client = { 47, 100, 101, 118, 47, 112, 116, 115, "
                       "47, 51 } } }"}},
        LineCase{"client_session_changed_last_session_wins",
                 "%client-session-changed a $1 b $2 c\n",
                 {kN + "client_session_changed = .{ .client = { 97, 32, 36, 49, 32, 98 }, "
                       ".session_id = 2, .name = { 99 } } }"}},
        LineCase{"window_close", "%window-close @3\r\n", {kN + "window_close = .{ .id = 3 } }"}},
        LineCase{"unlinked_window_close",
                 "%unlinked-window-close @12\n",
                 {kN + "window_close = .{ .id = 12 } }"}},
        LineCase{"window_close_with_more", "%window-close @3 x\n", {}},
        LineCase{"other_case_is_unknown", "%Output %1 x\n", {}},
        LineCase{"lone_percent_is_unknown", "%\n", {}},
        LineCase{"exit_word_is_unknown", "%exit\n", {}},
        LineCase{"failed_line_leaves_nothing_behind",
                 "%window-add @x\n%window-add @2\n",
                 {kN + "window_add = .{ .id = 2 } }"}},
        LineCase{"block_crlf_keeps_inner_cr",
                 "%begin 1 2 0\r\nA\r\nB\r\n%end 1 2 0\r\n",
                 {kN + "block_end = \"A\r\nB\" }"}},
        LineCase{"empty_block", "%begin 1 2 0\n%end 1 2 0\n", {kN + "block_end = \"\" }"}},
        LineCase{"end_prefix_closes", "%begin\nx\n%endless\n", {kN + "block_end = \"x\" }"}},
        LineCase{"begin_inside_block_is_data",
                 "%begin\n%begin\n%end\n",
                 {kN + "block_end = \"%begin\" }"}},
        LineCase{"error_block",
                 "%begin\nno such pane\n%error 1 2 0\n",
                 {kN + "block_err = \"no such pane\" }"}},
        LineCase{"raw_escapes_in_block",
                 "%begin\n\x1b[1mred\x1b[0m\n%end\n",
                 {kN + "block_end = \"\x1b[1mred\x1b[0m\" }"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ControlParserTest, FailedLinesAreLoggedWithTheirReason) {
  nuvix::testing::LogCapture logs;
  vt::RemoteLog::resetForTesting();
  ControlParser p(Allocator::heap(), kLimit);
  ASSERT_TRUE(p.init());
  // Four warnings from one input: a space after the id, text after a notification that takes none,
  // an unknown word, and a block closed by %error.
  feed(p, "%window-add @7 \r\n%sessions-changed x\n%Output\n%begin\noops\n%error 1\n");
  // The quoted line keeps the trailing space but not the carriage return, so the return was
  // stripped before matching and the space alone caused the mismatch.
  EXPECT_TRUE(logs.hasStderrLine(
      "warning(terminal_tmux): failed to match notification cmd=%window-add line=\"%window-add "
      "@7 \" err=error.Mismatch"));
  EXPECT_TRUE(logs.hasStderrLine(
      "warning(terminal_tmux): failed to match notification cmd=%sessions-changed "
      "line=\"%sessions-changed x\""));
  EXPECT_TRUE(
      logs.hasStderrLine("warning(terminal_tmux): unknown tmux control mode notification=%Output"));
  EXPECT_TRUE(logs.hasStderrLine("warning(terminal_tmux): tmux control mode error=oops"));
}

TEST(ControlParserTest, ALineThatIsNotControlModeBreaksTheParser) {
  ControlParser p(Allocator::heap(), kLimit);
  ASSERT_TRUE(p.init());
  // The empty line outside a block does not start with a percent sign, so the parser reports exit
  // and breaks. The third line is well formed and still yields nothing, which keeps the count at
  // two.
  const auto out = feed(p, "%window-add @1\n\n%window-add @2\n");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1], testing::text(Notification::make(Notification::Tag::exit)));
  EXPECT_EQ(p.state(), ControlParser::State::broken);
}

// The byte limit: a line of limit - 1 bytes is read; one more and its line feed fails.
TEST(ControlParserTest, LinesStopAtTheByteLimit) {
  for (const size_t length : {kLimit - 1, kLimit}) {
    ControlParser p(Allocator::heap(), kLimit);
    ASSERT_TRUE(p.init());
    std::string line = "%output %1 ";
    // The prefix takes 11 bytes, so the shorter line gets 1048575 - 11 = 1048564 fillers and the
    // longer one gets one more.
    line += std::string(length - line.size(), 'x');
    line += '\n';
    const auto out = feed(p, line + "%window-add @1\n");
    // The second notification shows that the limit holds per line: the long line's bytes no longer
    // count against the next.
    if (length < kLimit) {
      ASSERT_EQ(out.size(), 2u) << length;
      EXPECT_NE(out[0].find(".pane_id = 1"), std::string::npos);
      EXPECT_EQ(p.state(), ControlParser::State::idle);
    } else {
      EXPECT_EQ(out, std::vector<std::string>{"OutOfMemory"}) << length;
      EXPECT_EQ(p.state(), ControlParser::State::broken);
    }
  }
}

TEST(ControlParserTest, ABlockPastTheLimitFailsWithoutGrowingPastIt) {
  nuvix::testing::FailingAllocator alloc;
  {
    ControlParser p(alloc.allocator(), 4096);
    ASSERT_TRUE(p.init());
    const auto out = feed(p, std::string("%begin\n") + std::string(5000, 'y') + "\n%end\n");
    EXPECT_EQ(out, std::vector<std::string>{"OutOfMemory"});
    // Asked while p is still in scope, so its destructor cannot be what released the memory.
    EXPECT_EQ(alloc.live(), 0u);  // a broken parser has given its buffer back
  }
}

// Running out of memory below the limit differs from passing the limit: the parser stays in
// notification instead of going to broken.
TEST(ControlParserTest, AFailedGrowthLeavesTheParserAsItWas) {
  nuvix::testing::FailingAllocator alloc(1);  // the first buffer only
  ControlParser p(alloc.allocator(), kLimit);
  ASSERT_TRUE(p.init());
  // These 211 bytes have no line feed, so the line is still open when the buffer has to grow and
  // cannot.
  const auto out = feed(p, std::string("%output %1 ") + std::string(200, 'z'));
  EXPECT_FALSE(out.empty());
  EXPECT_EQ(out.back(), "OutOfMemory");
  EXPECT_EQ(p.state(), ControlParser::State::notification);
}

TEST(ControlParserTest, TheRecordedSessionSplitsIntoItsNotifications) {
  std::string session = testing::fixture("session.bin");
  // Skips the five bytes of the marker itself, so that i starts on the first control-mode byte.
  const size_t start = session.find("1000p") + 5;
  // The last string terminator bounds the loop; its escape byte is not fed.
  const size_t end = session.rfind("\x1b\\");
  ASSERT_NE(end, std::string::npos);
  ControlParser p(Allocator::heap(), kLimit);
  ASSERT_TRUE(p.init());
  std::vector<std::string> tags;
  for (size_t i = start; i < end; ++i) {
    // A false r is an error; a true r holding nothing means that the byte completed no
    // notification.
    auto r = p.put(static_cast<uint8_t>(session[i]));
    ASSERT_TRUE(r);
    if (*r) tags.emplace_back(enumName((**r).tag));
  }
  // Start-up: tmux's own block, then the session; pane output; the version block.
  ASSERT_GE(tags.size(), 8u);
  EXPECT_EQ(
      std::vector<std::string>(tags.begin(), tags.begin() + 4),
      (std::vector<std::string>{"block_end", "window_add", "sessions_changed", "session_changed"}));
  // The split, then the client's new size for each of the two windows.
  EXPECT_EQ(std::count(tags.begin(), tags.end(), "layout_change"), 3);
  // The recording closes its window through %unlinked-window-close, which carries the same tag as
  // %window-close.
  EXPECT_EQ(std::count(tags.begin(), tags.end(), "window_close"), 1);
  EXPECT_EQ(std::count(tags.begin(), tags.end(), "block_err"), 0);
  // One block per command sent, and tmux's first.
  const std::string commands = testing::fixture("session.commands");
  // Commands are stored one per line, so N line feeds call for N + 1 finished blocks.
  EXPECT_EQ(std::count(tags.begin(), tags.end(), "block_end"),
            std::count(commands.begin(), commands.end(), '\n') + 1);
  EXPECT_EQ(p.state(), ControlParser::State::idle);
}

}  // namespace
}  // namespace nuvix::terminal::tmux
