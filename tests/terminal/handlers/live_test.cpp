/*
 * Checks how control sequences change the terminal through the live handler and what the handler
 * passes on to its host: modes, cursor styles, pointer shape, resets, size queries and command
 * marks. Bytes go through the real stream into the handler; the recording host keeps requests,
 * surface messages and replies in separate lists, which the assertions read next to the terminal's
 * own state. The lists grow over a test's whole life, so some tests clear the posted messages
 * before the input they examine.
 */
#include "terminal/handlers/live.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log_capture.h"
#include "terminal/handlers/live_fixture.h"
#include "terminal/terminal_check.h"
#include "terminal/vt/remote_log.h"
#include "terminal/vt/stream.h"

namespace nuvix::terminal::handlers {
namespace {

using ansi::Mode;
using ansi::MouseShape;
using live_testing::Live;
using live_testing::RecordingHost;
using testing::rowText;

TEST(LiveHandlerTest, ModesThatTalkToTheIoThread) {
  using T = IoRequest::Tag;
  struct Case {
    std::string input;
    std::vector<T> tags;
  };
  for (const Case& c : std::vector<Case>{
           {"\x1b[?2026h", {T::start_synchronized_output}},
           {"\x1b[?2026l", {}},
           {"\x1b[?2048h", {T::size_report}},
           {"\x1b[?2048l", {}},
           {"\x1b[20h", {T::linefeed_mode}},
           {"\x1b[20l", {T::linefeed_mode}},
           {"\x1b[?1004h", {T::focused}},
           {"\x1b[?1004l", {}},
           // An unknown mode is skipped and the next one in the sequence applies.
           {"\x1b[?9999;2026h", {T::start_synchronized_output}},
       }) {
    nuvix::testing::LogCapture quiet(0);
    Live l;
    l.feed(c.input);
    EXPECT_EQ(l.requestTags(), c.tags) << c.input;
    // The flag covers requests as well as replies to the program, and stays clear for a mode
    // change that asks for nothing.
    EXPECT_EQ(l.h().replies_queued, !c.tags.empty()) << c.input;
  }
  Live l;
  l.feed("\x1b[20h\x1b[20l\x1b[?2048h");
  ASSERT_EQ(l.host.requests.size(), 3u);
  EXPECT_TRUE(l.host.requests[0].flag);
  EXPECT_FALSE(l.host.requests[1].flag);
  EXPECT_EQ(l.host.requests[2].style, SizeReport::in_band);
  EXPECT_TRUE(l.term.modes().get(Mode::linefeed) == false);
}

TEST(LiveHandlerTest, FocusEventsReportTheCurrentFocus) {
  Live l;
  // Focus is taken away first, since a request that always carried true would otherwise pass.
  l.term.setFocused(false);
  l.feed("\x1b[?1004h");
  ASSERT_EQ(l.host.requests.size(), 1u);
  EXPECT_FALSE(l.host.requests[0].flag);
}

TEST(LiveHandlerTest, MouseModesChangeThePointerOnlyWhenItDiffers) {
  Live l;
  // Turning mouse reporting on wants the default shape, turning it off the text shape. Starting
  // from the default, the first change posts nothing and the second posts once; repeating it adds
  // nothing.
  l.term.setMouseShape(MouseShape::default_);
  l.feed("\x1b[?1000h");
  EXPECT_TRUE(l.host.posts.empty());
  l.feed("\x1b[?1000l");
  ASSERT_EQ(l.host.posts.size(), 1u);
  EXPECT_EQ(l.host.posts[0].tag, SurfaceMessage::Tag::set_mouse_shape);
  EXPECT_EQ(l.host.posts[0].shape, MouseShape::text);
  l.feed("\x1b[?1000l");
  EXPECT_EQ(l.host.posts.size(), 1u);
  // OSC 22 naming the current shape posts nothing; another shape is stored and posted.
  l.feed("\x1b]22;text\x07");
  EXPECT_EQ(l.host.posts.size(), 1u);
  l.feed("\x1b]22;pointer\x07");
  ASSERT_EQ(l.host.posts.size(), 2u);
  EXPECT_EQ(l.term.mouseShape(), MouseShape::pointer);
  // Mouse events are off however many of the modes were on.
  l.feed("\x1b[?1003h\x1b[?1002h\x1b[?1002l");
  EXPECT_EQ(l.term.flags().mouseEvent(), Terminal::Flags::MouseEvent::none);
}

TEST(LiveHandlerTest, ConfiguredBlinkingWinsOverDec12ButNotOverRestore) {
  Live l;
  LiveHandler::Defaults d;
  d.cursor_blink = true;
  l.h().applyDefaults(d);
  ASSERT_TRUE(l.term.modes().get(Mode::cursor_blinking));
  l.feed("\x1b[?12l");
  EXPECT_TRUE(l.term.modes().get(Mode::cursor_blinking));
  // XTRESTORE stores the saved bit before the guarded setMode runs.
  ASSERT_TRUE(l.term.setMode(Mode::cursor_blinking, false));
  l.feed("\x1b[?12s");
  ASSERT_TRUE(l.term.setMode(Mode::cursor_blinking, true));
  l.feed("\x1b[?12r");
  EXPECT_FALSE(l.term.modes().get(Mode::cursor_blinking));

  // With no configured blink the same mode follows the program both ways.
  Live unconfigured;
  unconfigured.feed("\x1b[?12h");
  EXPECT_TRUE(unconfigured.term.modes().get(Mode::cursor_blinking));
  unconfigured.feed("\x1b[?12l");
  EXPECT_FALSE(unconfigured.term.modes().get(Mode::cursor_blinking));
}

TEST(LiveHandlerTest, CursorStyleTableAndTheDefault) {
  using Shape = Screen::CursorShape;
  struct Case {
    int style;
    Shape shape;
    bool blinking;
  };
  for (const Case& c :
       {Case{1, Shape::block, true}, Case{2, Shape::block, false}, Case{3, Shape::underline, true},
        Case{4, Shape::underline, false}, Case{5, Shape::bar, true}, Case{6, Shape::bar, false}}) {
    Live l;
    l.feed("\x1b[" + std::to_string(c.style) + " q");
    EXPECT_EQ(l.term.screen().cursor().shape, c.shape) << c.style;
    EXPECT_EQ(l.term.modes().get(Mode::cursor_blinking), c.blinking) << c.style;
    // While this is true, applyDefaults may change the cursor. A style chosen by the program
    // clears it and so survives later configuration changes.
    EXPECT_FALSE(l.h().cursor_is_default) << c.style;
  }
  // A configured hollow block reaches the screen as one.
  {
    Live hollow;
    LiveHandler::Defaults d;
    d.cursor_style = LiveHandler::CursorDefault::block_hollow;
    hollow.h().applyDefaults(d);
    EXPECT_EQ(hollow.term.screen().cursor().shape, Shape::block_hollow);
    hollow.feed("\x1b[0 q");
    EXPECT_EQ(hollow.term.screen().cursor().shape, Shape::block_hollow);
  }
  // DECSCUSR 0 restores the configured cursor, and configuration changes then reach it.
  Live l;
  LiveHandler::Defaults d;
  d.cursor_style = LiveHandler::CursorDefault::underline;
  d.cursor_blink = false;
  l.h().applyDefaults(d);
  EXPECT_EQ(l.term.screen().cursor().shape, Shape::underline);
  l.feed("\x1b[2 q");
  d.cursor_style = LiveHandler::CursorDefault::bar;
  l.h().applyDefaults(d);
  EXPECT_EQ(l.term.screen().cursor().shape, Shape::block) << "a program's style is kept";
  // The bar was stored while the program's block was showing. Style 0 takes this latest default,
  // not the underline configured first.
  l.feed("\x1b[0 q");
  EXPECT_EQ(l.term.screen().cursor().shape, Shape::bar);
  EXPECT_FALSE(l.term.modes().get(Mode::cursor_blinking));
  d.cursor_style = LiveHandler::CursorDefault::underline;
  d.cursor_blink.reset();  // absent counts as blinking
  // Since style 0 the cursor counts as default again, so the change shows at once.
  l.h().applyDefaults(d);
  EXPECT_EQ(l.term.screen().cursor().shape, Shape::underline);
  EXPECT_TRUE(l.term.modes().get(Mode::cursor_blinking));
}

TEST(LiveHandlerTest, FullResetResetsThePointerAndAsksForAColourSchemeReport) {
  Live l;
  // Moves the pointer off text so that the first reset has a shape to change.
  l.feed("\x1b]22;pointer\x07");
  l.host.posts.clear();
  // The literal is split because a hex escape takes in as many hex digits as follow, and c is one:
  // written together it would read as 0x1bc.
  l.feed(
      "\x1b"
      "c");
  ASSERT_EQ(l.host.posts.size(), 2u);
  EXPECT_EQ(l.host.posts[0].tag, SurfaceMessage::Tag::set_mouse_shape);
  EXPECT_EQ(l.host.posts[1].tag, SurfaceMessage::Tag::color_scheme_report);
  EXPECT_FALSE(l.host.posts[1].flag);
  l.host.posts.clear();
  l.feed(
      "\x1b"
      "c");
  ASSERT_EQ(l.host.posts.size(), 1u) << "the pointer is already text";
  EXPECT_EQ(l.host.posts[0].tag, SurfaceMessage::Tag::color_scheme_report);
}

TEST(LiveHandlerTest, LinefeedOnlyMovesDownEvenInLineFeedMode) {
  Live l;
  // After ab the cursor is in column 2. The linefeed keeps that column even with mode 20 on, so
  // row 1 begins with two blanks.
  l.feed("\x1b[20hab\ncd");
  EXPECT_EQ(rowText(l.term.screen(), 0), "ab");
  EXPECT_EQ(rowText(l.term.screen(), 1), "  cd");
}

TEST(LiveHandlerTest, SizeReportsBellAndCommandMarks) {
  Live l;
  // Only the three size queries become requests; the title query and the bell are posted to the
  // surface and head the tag list below.
  l.feed("\x1b[14t\x1b[16t\x1b[18t\x1b[21t\x07");
  ASSERT_EQ(l.host.requests.size(), 3u);
  EXPECT_EQ(l.host.requests[0].style, SizeReport::text_area_pixels);
  EXPECT_EQ(l.host.requests[1].style, SizeReport::cell_pixels);
  EXPECT_EQ(l.host.requests[2].style, SizeReport::text_area_cells);
  l.feed("\x1b]133;C\x07\x1b]133;D;7\x07");
  std::vector<SurfaceMessage::Tag> tags;
  for (const auto& m : l.host.posts)
    tags.push_back(m.tag);
  EXPECT_EQ(tags, (std::vector<SurfaceMessage::Tag>{
                      SurfaceMessage::Tag::report_title, SurfaceMessage::Tag::ring_bell,
                      SurfaceMessage::Tag::start_command, SurfaceMessage::Tag::stop_command}));
  EXPECT_EQ(l.host.posts.back().exit_code, std::optional<uint8_t>(7));
  // The row keeps its command mark after the command has ended.
  EXPECT_EQ(l.term.screen().cursor().page_row->semanticPrompt(),
            page::Row::SemanticPrompt::command);
}

TEST(LiveHandlerTest, EnquiryAnswersAndAFailedCopyStopsOnlyThatAnswer) {
  Live l;
  l.h().enquiry_response = "hello";
  l.feed("\x05");
  EXPECT_EQ(l.host.replies, std::vector<std::string>{"hello"});
  EXPECT_TRUE(l.h().replies_queued);

  nuvix::testing::LogCapture quiet(0);
  Live failing;
  failing.host.fail_replies = true;
  auto r = failing.s.nextSlice(std::string_view("x\x05y"));
  // The error is reported for the whole slice, although the y after the enquiry was still printed.
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(failing.h().replies_queued);
  EXPECT_EQ(rowText(failing.term.screen(), 0), "xy");
}

TEST(LiveHandlerTest, EnableMode3ResizesToTheSurfaceGrid) {
  Live l;
  // The new size comes from the host's surface, 100 x 30, not from the 80 x 24 the terminal
  // started with.
  l.feed("\x1b[?40h");
  EXPECT_EQ(l.term.cols(), 100);
  EXPECT_EQ(l.term.rows(), 30);
}

TEST(LiveHandlerTest, CompleteEraseScrollsTheViewportToTheBottom) {
  Live l;
  // Forty lines on 24 rows push 17 into the scrollback, counting the empty row the cursor ends on,
  // so there is a top to scroll to.
  for (int i = 0; i < 40; ++i)
    l.feed("line\r\n");
  l.term.scrollViewport(Terminal::ScrollViewport::toTop());
  ASSERT_NE(l.term.screen().pages().viewport(), page::PageList::Viewport::active);
  l.feed("\x1b[2J");
  EXPECT_EQ(l.term.screen().pages().viewport(), page::PageList::Viewport::active);
}

TEST(LiveHandlerTest, UnknownSgrIsLoggedAndTheRestOfTheSequenceApplies) {
  nuvix::testing::LogCapture logs;
  vt::RemoteLog::resetForTesting();
  Live l;
  l.feed("\x1b[65;1mX");
  EXPECT_TRUE(logs.hasStderrLine(
      "warning(io_handler): unimplemented or unknown SGR attribute: .{ .full = { 65, 1 }, "
      ".partial = { 65, 1 } }"));
  EXPECT_TRUE(l.term.screen().cursor().style.flags & page::Style::kBold);
}

}  // namespace
}  // namespace nuvix::terminal::handlers
