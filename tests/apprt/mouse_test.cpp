// Mouse buttons, motion, scroll and pressure through the C interface: reports in every
// event mode and format, click counting, drag thresholds, click-to-move and scrolling.
#include <cmath>
#include <string>

#include "apprt/mouse_fixture.h"
#include "support/log_capture.h"

namespace nuvix::apprt {
namespace {

// `text` with {x1}, {x2} and {y} replaced.
std::string expand(std::string text, const std::string& x1, const std::string& x2,
                   const std::string& y) {
  for (const auto& [token, value] :
       {std::pair<std::string, std::string>{"{x1}", x1}, {"{x2}", x2}, {"{y}", y}}) {
    // The search restarts at the beginning after each replacement, so repeated tokens are all
    // replaced. A value that contained its own token would loop forever; the callers pass decimal
    // numbers.
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token))
      text.replace(at, token.size(), value);
  }
  return text;
}

TEST_F(MouseTest, ReportsInEveryEventModeAndFormat) {
  // The pointer enters cell (2, 1), the left button goes down, the pointer moves to
  // cell (3, 1) and the button comes up. Each pointer position is one pixel into its
  // cell, so SGR pixels report col × cell width + 1.
  struct Row {
    const char* mode;
    const char* format;  // the mode that sets it, or none for the X10 default
    // All reports of the whole gesture joined in order, so a missing or an extra report fails the
    // row.
    std::string expected;
  };
  // In the X10 format each value is a byte with 32 added: the press at cell (2, 1) gives button 0
  // as a space, column 3 as "#" (35) and row 2 as a double quote (34). A release is button 3,
  // motion adds 32. Mode 1005 gives the same bytes because these values are small, 1015 writes
  // decimals but keeps the 32 on the button, and 1006 and 1016 mark the release with a final "m".
  const Row rows[] = {
      {"9", nullptr, "\x1b[M #\""},
      {"9", "1005", "\x1b[M #\""},
      {"9", "1006", "\x1b[<0;3;2M"},
      {"9", "1015", "\x1b[32;3;2M"},
      {"9", "1016", "\x1b[<0;{x1};{y}M"},
      {"1000", nullptr, "\x1b[M #\"\x1b[M#$\""},
      {"1000", "1005", "\x1b[M #\"\x1b[M#$\""},
      {"1000", "1006", "\x1b[<0;3;2M\x1b[<0;4;2m"},
      {"1000", "1015", "\x1b[32;3;2M\x1b[35;4;2M"},
      {"1000", "1016", "\x1b[<0;{x1};{y}M\x1b[<0;{x2};{y}m"},
      {"1002", nullptr, "\x1b[M #\"\x1b[M@$\"\x1b[M#$\""},
      {"1002", "1005", "\x1b[M #\"\x1b[M@$\"\x1b[M#$\""},
      {"1002", "1006", "\x1b[<0;3;2M\x1b[<32;4;2M\x1b[<0;4;2m"},
      {"1002", "1015", "\x1b[32;3;2M\x1b[64;4;2M\x1b[35;4;2M"},
      {"1002", "1016", "\x1b[<0;{x1};{y}M\x1b[<32;{x2};{y}M\x1b[<0;{x2};{y}m"},
      {"1003", nullptr, "\x1b[MC#\"\x1b[M #\"\x1b[M@$\"\x1b[M#$\""},
      {"1003", "1005", "\x1b[MC#\"\x1b[M #\"\x1b[M@$\"\x1b[M#$\""},
      {"1003", "1006", "\x1b[<35;3;2M\x1b[<0;3;2M\x1b[<32;4;2M\x1b[<0;4;2m"},
      {"1003", "1015", "\x1b[67;3;2M\x1b[32;3;2M\x1b[64;4;2M\x1b[35;4;2M"},
      {"1003", "1016", "\x1b[<35;{x1};{y}M\x1b[<0;{x1};{y}M\x1b[<32;{x2};{y}M\x1b[<0;{x2};{y}m"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.mode) + " " + (row.format ? row.format : "x10"));
    // The literal is split because "c" is a hex digit and would otherwise be read as part of the
    // \x1b escape.
    feed(
        "\x1b"
        "c");  // a full reset: no event mode, the X10 format
    clearReceived();
    feed(std::string("\x1b[?") + row.mode + "h");
    if (row.format) feed(std::string("\x1b[?") + row.format + "h");
    EXPECT_TRUE(nuvix_surface_mouse_captured(s_));
    // The row before left the pointer in cell (3, 1), so this is a real change of cell. Only mode
    // 1003 reports it, as no button is down yet.
    moveTo(2, 1, 0, 1, 1);
    EXPECT_TRUE(button(true));
    moveTo(3, 1, 0, 1, 1);
    const bool released = button(false);
    // X10 event mode drops the release, but it is still the program's event.
    EXPECT_TRUE(released);
    // With cells 8 pixels wide, for example, x1 is 2 × 8 + 1 = 17 and x2 is 3 × 8 + 1 = 25.
    const std::string expected = expand(row.expected, std::to_string(2 * size_.cell_width_px + 1),
                                        std::to_string(3 * size_.cell_width_px + 1),
                                        std::to_string(size_.cell_height_px + 1));
    EXPECT_TRUE(receivedExactly(expected)) << received();
  }
}

TEST_F(MouseTest, ShiftSelectsLocallyUnlessTheProgramMayCaptureIt) {
  feed("\x1b[?1000h\x1b[?1006h");
  moveTo(0, 0);
  EXPECT_TRUE(button(true, NUVIX_MOUSE_LEFT, NUVIX_MODS_CTRL));
  // Ctrl adds 16 to button 0, and cell (0, 0) is reported as 1;1 because SGR coordinates start at
  // one.
  EXPECT_TRUE(receivedExactly("\x1b[<16;1;1M")) << received();
  // receivedNothing looks at the whole buffer and expects the reply to its marker at the front, so
  // earlier reports have to be cleared first.
  clearReceived();
  EXPECT_FALSE(button(true, NUVIX_MOUSE_LEFT, NUVIX_MODS_SHIFT));
  EXPECT_TRUE(receivedNothing()) << received();

  makeSurface("mouse-shift-capture = always");
  // The modes belonged to the old surface's terminal and must be set again after each makeSurface.
  feed("\x1b[?1000h\x1b[?1006h");
  moveTo(9, 4);
  clearReceived();
  EXPECT_TRUE(button(true, NUVIX_MOUSE_RIGHT, NUVIX_MODS_SHIFT | NUVIX_MODS_CTRL));
  // 22 is the right button (2) plus shift (4) plus ctrl (16).
  EXPECT_TRUE(receivedExactly("\x1b[<22;10;5M")) << received();

  // A program's own request (XTSHIFTESCAPE) wins over the default setting.
  makeSurface("");
  feed("\x1b[?1000h\x1b[?1006h\x1b[>1s");
  moveTo(0, 0);
  clearReceived();
  EXPECT_TRUE(button(true, NUVIX_MOUSE_LEFT, NUVIX_MODS_SHIFT));
  EXPECT_TRUE(receivedExactly("\x1b[<4;1;1M")) << received();
}

TEST_F(MouseTest, MotionInAnyEventModeWithShiftSelectsWhileAButtonIsDown) {
  feed("hello world");
  feed("\x1b[?1003h\x1b[?1006h");
  moveTo(0, 0, NUVIX_MODS_SHIFT, 1);
  EXPECT_TRUE(receivedExactly("\x1b[<39;1;1M")) << received();  // 35 + shift
  clearReceived();
  EXPECT_FALSE(button(true, NUVIX_MOUSE_LEFT, NUVIX_MODS_SHIFT));
  // From the left edge of "h" to the right edge of "o", so both end cells are past their
  // thresholds and count as selected.
  moveTo(4, 0, NUVIX_MODS_SHIFT, size_.cell_width_px - 1);
  EXPECT_EQ(selection(), "hello");
  // The same motion that was reported without a button now only moves the local selection, so the
  // program hears nothing of the drag.
  EXPECT_TRUE(receivedNothing()) << received();
}

TEST_F(MouseTest, ReportingOffOrReadOnlySendsNothingButCaptureStillShows) {
  makeSurface("mouse-reporting = false");
  feed("\x1b[?1000h");
  // Capture follows the mode the program asked for, not the configuration that stops the reports.
  EXPECT_TRUE(nuvix_surface_mouse_captured(s_));
  moveTo(0, 0);
  EXPECT_FALSE(button(true));
  EXPECT_TRUE(receivedNothing()) << received();

  makeSurface("");
  feed("\x1b[?1000h\x1b[?1006h");
  // 15 is the length of "toggle_readonly"; the call takes the name with an explicit length.
  ASSERT_TRUE(nuvix_surface_binding_action(s_, "toggle_readonly", 15));
  moveTo(0, 0);
  clearReceived();
  // The press is consumed as the program's event although read-only mode keeps the report from
  // being sent.
  EXPECT_TRUE(button(true));
  // Read-only mode is switched back off before the check, since receivedNothing depends on a reply
  // to its marker coming back.
  ASSERT_TRUE(nuvix_surface_binding_action(s_, "toggle_readonly", 15));
  EXPECT_TRUE(receivedNothing()) << received();
}

TEST_F(MouseTest, OnlyReleasesAreReportedOutsideTheSurfaceInNormalMode) {
  feed("\x1b[?1000h\x1b[?1006h");
  moveTo(1, 1);
  EXPECT_TRUE(button(true));
  // Beyond the right edge and five pixels from the top: the reported cell is clamped to the last
  // column of the first row.
  nuvix_surface_mouse_pos(s_, size_.width_px + 50.0, 5, NUVIX_MODS_NONE);
  EXPECT_TRUE(button(false));
  // The press outside is consumed but leaves no report, so the expected bytes hold just the first
  // press and the release.
  EXPECT_TRUE(button(true, NUVIX_MOUSE_RIGHT));
  const std::string last_col = std::to_string(size_.columns);
  EXPECT_TRUE(receivedExactly("\x1b[<0;2;2M\x1b[<0;" + last_col + ";1m")) << received();
}

TEST_F(MouseTest, WheelStepsAreReportedOnlyInModesThatTakeThem) {
  feed("\x1b[?1000h\x1b[?1006h");
  moveTo(1, 2);
  clearReceived();
  // The last argument 1 marks a precise delta in pixels: two cell heights make two wheel steps,
  // each its own report. With 0, as in the next call, the delta is in discrete steps.
  nuvix_surface_mouse_scroll(s_, 0, 2.0 * size_.cell_height_px, 1);
  nuvix_surface_mouse_scroll(s_, -1, 0, 0);
  // Buttons 64 and 67 are a vertical and a horizontal wheel step; wheel steps have no release.
  EXPECT_TRUE(receivedExactly("\x1b[<64;2;3M\x1b[<64;2;3M\x1b[<67;2;3M")) << received();

  makeSurface("");
  // Mode 9 reports plain button presses only, so the wheel step must not reach the program.
  feed("\x1b[?9h\x1b[?1006h");
  moveTo(1, 2);
  nuvix_surface_mouse_scroll(s_, 0, 1, 0);
  EXPECT_TRUE(receivedNothing()) << received();
}

TEST_F(MouseTest, AlternateScrollSendsArrowKeys) {
  feed("\x1b[?1049h");
  EXPECT_TRUE(nuvix_surface_is_alternate_screen(s_));
  EXPECT_FALSE(nuvix_surface_mouse_captured(s_));
  clearReceived();
  // With no mouse mode set on the alternate screen, each row of scroll becomes one cursor key: two
  // up here, one down from the next call.
  nuvix_surface_mouse_scroll(s_, 0, 2.0 * size_.cell_height_px, 1);
  nuvix_surface_mouse_scroll(s_, 0, -1.0 * size_.cell_height_px, 1);
  EXPECT_TRUE(receivedExactly("\x1b[A\x1b[A\x1b[B")) << received();
  clearReceived();
  // In cursor-key application mode the same arrows are sent as ESC O instead of ESC [.
  feed("\x1b[?1h");
  nuvix_surface_mouse_scroll(s_, 0, 2.0 * size_.cell_height_px, 1);
  EXPECT_TRUE(receivedExactly("\x1bOA\x1bOA")) << received();
}

TEST_F(MouseTest, ScrollFractionsAreCarriedToTheNextScroll) {
  std::string lines;
  for (int i = 0; i < 200; ++i)
    lines += "line" + std::to_string(i) + "\r\n";
  feed(lines);
  // The offset counts from the top of the scrollback, so it falls as the view moves up: bottom - 2
  // is two rows back.
  const size_t bottom = nuvix_surface_scrollback_offset(s_);
  const double ch = size_.cell_height_px;

  // Three quarters of a row: nothing yet; another three quarters: one row, and half a
  // row carried; half a row more makes the second.
  nuvix_surface_mouse_scroll(s_, 0, 0.75 * ch, 1);
  EXPECT_EQ(nuvix_surface_scrollback_offset(s_), bottom);
  nuvix_surface_mouse_scroll(s_, 0, 0.75 * ch, 1);
  EXPECT_EQ(nuvix_surface_scrollback_offset(s_), bottom - 1);
  nuvix_surface_mouse_scroll(s_, 0, 0.5 * ch, 1);
  EXPECT_EQ(nuvix_surface_scrollback_offset(s_), bottom - 2);

  // A discrete step of 0.3 counts as one, times the default multiplier of three rows.
  nuvix_surface_mouse_scroll(s_, 0, 0.3, 0);
  EXPECT_EQ(nuvix_surface_scrollback_offset(s_), bottom - 5);
  // The opposite step undoes the three rows: bottom - 5 becomes bottom - 2.
  nuvix_surface_mouse_scroll(s_, 0, -0.3, 0);
  EXPECT_EQ(nuvix_surface_scrollback_offset(s_), bottom - 2);
  // Deltas that are not numbers scroll nothing.
  nuvix_surface_mouse_scroll(s_, 0, std::nan(""), 1);
  EXPECT_EQ(nuvix_surface_scrollback_offset(s_), bottom - 2);
}

TEST_F(MouseTest, ClicksCountToWordsAndLinesWithinTheIntervalAndOneCell) {
  feed("hello world foo");
  // The fixture's clock counts nanoseconds and advances only when a test changes now_ns_, so the
  // intervals are exact.
  constexpr uint64_t kMs = 1'000'000;
  moveTo(7, 0);
  EXPECT_FALSE(click());
  EXPECT_EQ(selection(), "<none>");
  now_ns_ += 400 * kMs;
  click();
  EXPECT_EQ(selection(), "world");
  // The interval runs from the previous click, not from the first: this one comes 800 ms after the
  // first and still counts as the third.
  now_ns_ += 400 * kMs;
  click();
  EXPECT_EQ(selection(), "hello world foo");
  now_ns_ += 400 * kMs;
  click();  // a fourth starts over and clears the selection
  EXPECT_EQ(selection(), "<none>");

  // Too late for a double click.
  now_ns_ += 600 * kMs;
  click();
  EXPECT_EQ(selection(), "<none>");
  // Within the interval but more than one cell width away: a new single click.
  now_ns_ += 100 * kMs;
  moveTo(1, 0);
  click();
  EXPECT_EQ(selection(), "<none>");
  // The click at column 1 became the new first click, so one more in the same cell makes a double
  // click there.
  now_ns_ += 100 * kMs;
  click();
  EXPECT_EQ(selection(), "hello");
}

TEST_F(MouseTest, ATripleClickWithSuperSelectsTheCommandOutput) {
  // The OSC 133 marks split the text into prompt (A), typed command (B) and output (C). "out1" and
  // "out2" are the output, on rows 1 and 2, up to the next prompt mark.
  feed("\x1b]133;A\x07$ \x1b]133;B\x07ls\r\n\x1b]133;C\x07out1\r\nout2\r\n\x1b]133;A\x07$ ");
  moveTo(1, 1);
  for (int i = 0; i < 3; ++i) {
    now_ns_ += 100'000'000;
    click(NUVIX_MODS_SUPER);
  }
  EXPECT_EQ(selection(), "out1\nout2");
  // A full second lets the click count run out; otherwise the next click would be the fourth of
  // the series.
  now_ns_ += 1'000'000'000;
  for (int i = 0; i < 3; ++i) {
    now_ns_ += 100'000'000;
    click();
  }
  // Without super the same three clicks take just the line under the pointer.
  EXPECT_EQ(selection(), "out1");
}

TEST_F(MouseTest, AMiddleClickPastesFromTheSelectionClipboardWhenThereIsOne) {
  moveTo(1, 1);
  EXPECT_FALSE(button(true, NUVIX_MOUSE_MIDDLE));
  // Set before makeSurface, so that the new app is created with the changed runtime settings.
  host_.runtime.supports_selection_clipboard = true;
  makeSurface("");
  moveTo(1, 1);
  EXPECT_FALSE(button(true, NUVIX_MOUSE_MIDDLE));
  // The recorded reads outlast the host_.clear() inside makeSurface, so entry 0 comes from the
  // first surface and entry 1 from the second.
  ASSERT_EQ(host_.clipboard_reads.size(), 2u);
  EXPECT_EQ(host_.clipboard_reads[0].clipboard, NUVIX_CLIPBOARD_STANDARD);
  EXPECT_EQ(host_.clipboard_reads[1].clipboard, NUVIX_CLIPBOARD_SELECTION);
}

TEST_F(MouseTest, ShiftClickExtendsOnlyAfterTheInterval) {
  feed("hello world foo");
  constexpr uint64_t kMs = 1'000'000;
  moveTo(1, 0, 0, 0);
  click();
  now_ns_ += 100 * kMs;
  click();
  ASSERT_EQ(selection(), "hello");
  // Within the interval shift counts as a further click: the line.
  now_ns_ += 100 * kMs;
  EXPECT_FALSE(button(true, NUVIX_MOUSE_LEFT, NUVIX_MODS_SHIFT));
  button(false, NUVIX_MOUSE_LEFT, NUVIX_MODS_SHIFT);
  EXPECT_EQ(selection(), "hello world foo");
  // After it, shift extends a dragged selection from its click to the pointer.
  now_ns_ += 1000 * kMs;
  // More than the interval has passed, so this press is a single click. It starts at the left edge
  // of "e", and the drag to the right edge of the second "l" gives "ell".
  moveTo(1, 0, 0, 0);
  button(true);
  moveTo(3, 0, 0, size_.cell_width_px - 1);
  button(false);
  ASSERT_EQ(selection(), "ell");
  now_ns_ += 1000 * kMs;
  moveTo(8, 0, NUVIX_MODS_SHIFT, size_.cell_width_px - 1);
  // Consumed, unlike the shift press within the interval. The selection keeps its start at column
  // 1 and its end moves to "r" at column 8.
  EXPECT_TRUE(button(true, NUVIX_MOUSE_LEFT, NUVIX_MODS_SHIFT));
  EXPECT_EQ(selection(), "ello wor");
}

TEST_F(MouseTest, DragSelectionFollowsTheCellThresholds) {
  feed("abcdefgh");
  const uint32_t cw = size_.cell_width_px;
  // The threshold lies at 60 % of the cell width, rounded: pixel 6 in a cell 10 pixels wide.
  const uint32_t t = static_cast<uint32_t>(std::lround(cw * 0.6));
  struct Row {
    const char* name;
    uint32_t from_col, from_dx, to_col, to_dx;
    uint32_t mods;
    const char* expected;
  };
  // Dragging forward, the first cell counts if the press was before its threshold, and the last if
  // the pointer is at or past it. Dragging backward this is mirrored: a press at t in cell 4
  // includes "e", one at t - 1 leaves it out, and the cell the pointer ends in counts when the
  // pointer is before its threshold.
  const Row rows[] = {
      {"left of one cell to right of the next", 2, 1, 3, cw - 1, 0, "cd"},
      {"inside the cell before the threshold", 2, 1, 2, t - 1, 0, "<none>"},
      {"inside the cell at the threshold", 2, 1, 2, t, 0, "c"},
      {"from the right part further right", 2, t, 2, cw - 1, 0, "<none>"},
      {"backwards from before a threshold", 4, t - 1, 2, 1, 0, "cd"},
      {"backwards from beyond a threshold", 4, t, 2, 1, 0, "cde"},
      {"backwards over several cells", 6, 1, 1, 1, 0, "bcdef"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    now_ns_ += 10'000'000'000;  // every drag starts with a single click
    moveTo(row.from_col, 0, row.mods, row.from_dx);
    button(true, NUVIX_MOUSE_LEFT, row.mods);
    moveTo(row.to_col, 0, row.mods, row.to_dx);
    // Read while the button is still down, so the drag itself has to set the selection, not the
    // release.
    EXPECT_EQ(selection(), row.expected);
    button(false, NUVIX_MOUSE_LEFT, row.mods);
  }
}

TEST_F(MouseTest, AltDragSelectsARectangle) {
  feed("abcdef\r\nghijkl\r\nmnopqr");
  moveTo(1, 0, NUVIX_MODS_ALT, 1);
  button(true, NUVIX_MOUSE_LEFT, NUVIX_MODS_ALT);
  // The rectangle takes columns 1 and 2 of each row. A normal drag between the same points would
  // also take the rest of the rows between them.
  moveTo(2, 2, NUVIX_MODS_ALT, size_.cell_width_px - 1);
  EXPECT_EQ(selection(), "bc\nhi\nno");
}

TEST_F(MouseTest, DoubleAndTripleClickDragsExtendByWordsAndLines) {
  feed("one two three\r\nfour five");
  constexpr uint64_t kMs = 1'000'000;
  moveTo(5, 0);
  click();
  now_ns_ += 100 * kMs;
  // The second press is held rather than released, so the drag that follows extends by whole
  // words: column 9 is inside "three", and all of it is selected.
  button(true);
  moveTo(9, 0);
  EXPECT_EQ(selection(), "two three");
  button(false);
  now_ns_ += 100 * kMs;
  // Back in the cell of the earlier presses and within the interval, so the count goes on to three
  // despite the drag in between.
  moveTo(5, 0);
  button(true);  // the third click
  moveTo(1, 1);
  EXPECT_EQ(selection(), "one two three\nfour five");
  button(false);
}

TEST_F(MouseTest, SelectionScrollStartsAtTheTopEdgeAndTicksExtendIt) {
  std::string lines;
  for (int i = 0; i < 100; ++i)
    lines += "line" + std::to_string(i) + "\r\n";
  feed(lines);
  moveTo(0, 2);
  button(true);
  // Five pixels above the surface with the button held, which is what starts the selection scroll.
  nuvix_surface_mouse_pos(s_, xOf(3, 1), -5, NUVIX_MODS_NONE);
  const size_t before = nuvix_surface_scrollback_offset(s_);
  {
    // The I/O thread's timer answers with ticks; one is handled here by hand.
    surface::Message tick =
        surface::Message::withFlag(surface::Message::Tag::selection_scroll_tick, true);
    ASSERT_TRUE(s_->core->handleMessage(tick));
  }
  // One tick scrolls the view up by one row.
  EXPECT_EQ(nuvix_surface_scrollback_offset(s_), before - 1);
  EXPECT_TRUE(s_->core->selectionScrollActive());
  const std::string sel = selection();
  EXPECT_NE(sel.find('\n'), std::string::npos) << sel;  // from the new top row down
  button(false);
  // The flag is false this time: the message that ends the scroll, again delivered by hand.
  surface::Message stop =
      surface::Message::withFlag(surface::Message::Tag::selection_scroll_tick, false);
  ASSERT_TRUE(s_->core->handleMessage(stop));
  EXPECT_FALSE(s_->core->selectionScrollActive());
}

TEST_F(MouseTest, AltReleaseMovesTheShellCursorWithinThePrompt) {
  // A prompt "$ " marked by the shell, with "abcdef" typed: the cursor is at column 8.
  const std::string prompt =
      "\x1b]133;A\x07$ \x1b]133;B\x07"
      "abcdef";
  feed(prompt);
  moveTo(10, 0);
  clearReceived();
  EXPECT_FALSE(button(true, NUVIX_MOUSE_LEFT, NUVIX_MODS_ALT));
  EXPECT_TRUE(button(false, NUVIX_MOUSE_LEFT, NUVIX_MODS_ALT));
  // From column 8 to column 10 takes two steps to the right. The press alone was not consumed; the
  // release does the move.
  EXPECT_TRUE(receivedExactly("\x1b[C\x1b[C")) << received();

  // In cursor-key application mode, and to the left.
  feed("\x1b[?1h");
  clearReceived();
  moveTo(5, 0);
  button(true, NUVIX_MOUSE_LEFT, NUVIX_MODS_ALT);
  EXPECT_TRUE(button(false, NUVIX_MOUSE_LEFT, NUVIX_MODS_ALT));
  // No shell answers here, so the terminal's cursor is still at column 8 and column 5 is three
  // steps to the left.
  EXPECT_TRUE(receivedExactly("\x1bOD\x1bOD\x1bOD")) << received();

  // Below the prompt: the end of the prompt's last row.
  clearReceived();
  feed("\x1b[?1l");
  moveTo(3, 5);
  button(true, NUVIX_MOUSE_LEFT, NUVIX_MODS_ALT);
  EXPECT_TRUE(button(false, NUVIX_MOUSE_LEFT, NUVIX_MODS_ALT));
  std::string right;
  // One step for each column from 8 to the last: with 80 columns, 79 - 8 = 71 steps.
  for (uint32_t i = 8; i + 1 < size_.columns; ++i)
    right += "\x1b[C";
  EXPECT_TRUE(receivedExactly(right)) << received().size();
}

TEST_F(MouseTest, ClickToMoveSendsNothingOffThePromptButIsConsumed) {
  const std::string prompt =
      "\x1b]133;A\x07$ \x1b]133;B\x07"
      "abc";
  struct Row {
    const char* name;
    std::string output;
    bool readonly;
  };
  // Each row takes away one condition for moving the cursor: the primary screen, a writable
  // surface, or the marks that tell where the prompt is.
  const Row rows[] = {
      {"on the alternate screen", prompt + "\x1b[?1049h", false},
      {"on a read-only surface", prompt, true},
      {"without prompt marks", "$ abc", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    makeSurface("");
    feed(row.output);
    if (row.readonly) {
      ASSERT_TRUE(nuvix_surface_binding_action(s_, "toggle_readonly", 15));
    }
    moveTo(10, 0);
    clearReceived();
    button(true, NUVIX_MOUSE_LEFT, NUVIX_MODS_ALT);
    // The release is consumed in each case, even though no cursor keys may be sent.
    EXPECT_TRUE(button(false, NUVIX_MOUSE_LEFT, NUVIX_MODS_ALT));
    if (row.readonly) {
      ASSERT_TRUE(nuvix_surface_binding_action(s_, "toggle_readonly", 15));
    }
    EXPECT_TRUE(receivedNothing()) << received();
  }
}

TEST_F(MouseTest, RightClickActions) {
  feed("alpha beta");
  moveTo(7, 0);
  // context-menu (the default): the word under the pointer, and the host shows its menu.
  EXPECT_FALSE(button(true, NUVIX_MOUSE_RIGHT));
  EXPECT_EQ(selection(), "beta");
  // Inside an existing selection it stays.
  now_ns_ += 1'000'000'000;
  moveTo(0, 0, 0, 1);
  button(true);
  moveTo(8, 0, 0, size_.cell_width_px - 1);
  button(false);
  ASSERT_EQ(selection(), "alpha bet");
  EXPECT_FALSE(button(true, NUVIX_MOUSE_RIGHT));
  EXPECT_EQ(selection(), "alpha bet");

  makeSurface("right-click-action = ignore");
  feed("alpha beta");
  moveTo(7, 0);
  // The ignore setting still consumes the press; it just changes nothing.
  EXPECT_TRUE(button(true, NUVIX_MOUSE_RIGHT));
  EXPECT_EQ(selection(), "<none>");

  makeSurface("right-click-action = paste");
  moveTo(7, 0);
  EXPECT_TRUE(button(true, NUVIX_MOUSE_RIGHT));
  ASSERT_EQ(host_.clipboard_reads.size(), 1u);
  EXPECT_EQ(host_.clipboard_reads[0].clipboard, NUVIX_CLIPBOARD_STANDARD);
}

TEST_F(MouseTest, DeepPressureSelectsTheWordOfTheHeldPress) {
  feed("hello world");
  moveTo(8, 0);
  button(true);
  // Deep pressure on the held press selects the word at column 8 as a double click would, without
  // a second press.
  nuvix_surface_mouse_pressure(s_, NUVIX_MOUSE_PRESSURE_DEEP, 1.0);
  EXPECT_EQ(selection(), "world");
  testing::LogCapture logs;
  // An unknown stage is logged and dropped, and the selection made before it must survive.
  nuvix_surface_mouse_pressure(s_, 5, 1.0);
  EXPECT_TRUE(logs.systemContains("invalid mouse pressure stage value=5"));
  EXPECT_EQ(selection(), "world");
}

TEST_F(MouseTest, BadButtonValuesAreLoggedAndBadPositionsLieOutside) {
  testing::LogCapture logs;
  moveTo(0, 0);
  // The cast forces a value outside the enum through the C interface, which has to log an error
  // and return false.
  EXPECT_FALSE(nuvix_surface_mouse_button(
      s_, NUVIX_MOUSE_PRESS, static_cast<nuvix_input_mouse_button_e>(42), NUVIX_MODS_NONE));
  EXPECT_TRUE(logs.systemContains("error in mouse button callback err="));
  // A position that is not a number is outside the surface.
  nuvix_surface_mouse_pos(s_, std::nan(""), std::nan(""), NUVIX_MODS_NONE);
  // The NaN position is stored as a negative x, so later checks see it as outside the surface, and
  // the press below neither selects nor is consumed.
  EXPECT_LT(s_->core->mouseState().x, 0);
  EXPECT_FALSE(button(true));
  EXPECT_EQ(selection(), "<none>");
}

}  // namespace
}  // namespace nuvix::apprt
