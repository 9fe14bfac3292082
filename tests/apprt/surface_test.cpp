/*
 * Drives surfaces through the C interface on a headless host and checks what comes out: recorded
 * actions and clipboard calls, bytes sent to the remote side, text read from the grid, and log
 * lines. Tests feed terminal output or post messages to a surface, and post() ticks the app so
 * that a message is handled on the test's own thread. Time for the app is a counter that tests
 * advance by hand, so rate limits and durations need no waiting. Replies to the remote side arrive
 * from the I/O thread, so they are awaited with receivedExactly(), which compares everything
 * received since the last clear.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "apprt/handles.h"
#include "apprt/headless_host.h"
#include "config/c_handle.h"
#include "font/hermetic_fonts.h"
#include "nuvix.h"
#include "platform/gpu/headless.h"
#include "support/log_capture.h"

namespace nuvix::apprt {
namespace {

using testing::HostRecorder;

// Hides the host's makeApp() with one that also installs the test clock, so an app made again in
// the middle of a test with other configuration text runs on now_ns_ too.
class SurfaceTest : public ::testing::Test, protected testing::HeadlessHost {
 protected:
  void SetUp() override {
    openView();
    makeApp("");
  }
  void TearDown() override { closeApp(); }

  // A new app with `text` as its configuration, on the test's clock.
  void makeApp(const std::string& text) {
    // The clock reads the field at each call, so adding to now_ns_ moves the app's time at once.
    // It holds a pointer to the fixture, which therefore has to outlive the app.
    HeadlessHost::makeApp(text);
    if (app_) app_->app->clock = [this] { return now_ns_; };
  }
  std::string readSelection(nuvix_surface_t s, nuvix_text_s* out = nullptr) {
    nuvix_text_s text{};
    if (!nuvix_surface_read_selection(s, &text)) return "<none>";
    std::string r(text.text, text.text_len);
    if (out) *out = text;
    nuvix_surface_free_text(s, &text);
    return r;
  }
  // The push does not wait for room in the queue and its result is dropped. The tick then handles
  // the message, so a test can look at the recorded actions as soon as this returns.
  void post(nuvix_surface_t s, const surface::Message& m) {
    (void)app_->app->pushSurfaceMessage(s->core.get(), m, app::PushTimeout::instant());
    nuvix_app_tick(app_);
  }

  // Nanoseconds, starting at 1000 seconds. Tests only ever add to it.
  uint64_t now_ns_ = 1'000'000'000'000;
};

TEST_F(SurfaceTest, CreationTellsTheHostTheCellSizeThenTheSizeLimit) {
  nuvix_surface_t s = newSurface();
  ASSERT_NE(s, nullptr);
  const std::vector<uint32_t> tags = host_.tags();
  // More actions may follow, but the first three have fixed places. The check also keeps the
  // indexing below within bounds.
  ASSERT_GE(tags.size(), 3u);
  EXPECT_EQ(tags[0], uint32_t{NUVIX_ACTION_QUIT_TIMER});
  // The app's first surface stops the quit timer before anything is said about the surface itself.
  EXPECT_EQ(host_.actions[0].action.action.quit_timer, uint32_t{NUVIX_QUIT_TIMER_STOP});
  EXPECT_EQ(tags[1], uint32_t{NUVIX_ACTION_CELL_SIZE});
  EXPECT_EQ(tags[2], uint32_t{NUVIX_ACTION_SIZE_LIMIT});
  const auto cell = host_.actions[1].action.action.cell_size;
  const auto limit = host_.actions[2].action.action.size_limit;
  EXPECT_GT(cell.width, 0u);
  // The smallest window is 10 columns by 4 rows, given in pixels: a cell of 8 by 16 makes it 80 by
  // 64.
  EXPECT_EQ(limit.min_width, 10 * cell.width);
  EXPECT_EQ(limit.min_height, 4 * cell.height);
  EXPECT_EQ(limit.max_width, 0u);
  EXPECT_EQ(host_.actions[1].target.tag, uint32_t{NUVIX_TARGET_SURFACE});
  EXPECT_EQ(host_.actions[1].target.target.surface, s);
  EXPECT_EQ(nuvix_surface_userdata(s), &recorder_);
  EXPECT_EQ(nuvix_surface_app(s), app_);

  const nuvix_surface_size_s size = nuvix_surface_size(s);
  EXPECT_EQ(size.width_px, 800u);
  EXPECT_EQ(size.height_px, 600u);
  EXPECT_EQ(size.cell_width_px, cell.width);
  nuvix_surface_free(s);
}

// Only the last surface to go starts the timer; freeing one of two says nothing about it.
TEST_F(SurfaceTest, TheQuitTimerBracketsTheSurfaces) {
  nuvix_surface_t a = newSurface();
  nuvix_surface_t b = newSurface();
  ASSERT_TRUE(a && b);
  host_.clear();
  nuvix_surface_free(a);
  EXPECT_TRUE(host_.ofTag(NUVIX_ACTION_QUIT_TIMER).empty());
  nuvix_surface_free(b);
  const auto timers = host_.ofTag(NUVIX_ACTION_QUIT_TIMER);
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_EQ(timers[0].action.action.quit_timer, uint32_t{NUVIX_QUIT_TIMER_START});
}

TEST_F(SurfaceTest, FreeingTheAppFreesItsSurfacesAndStartsTheQuitTimerOnce) {
  ASSERT_NE(newSurface(), nullptr);
  ASSERT_NE(newSurface(), nullptr);
  host_.clear();
  nuvix_app_free(app_);
  app_ = nullptr;
  // The whole list is compared, so this also shows that the two surfaces report nothing else as
  // they go, and that the timer starts once and not once for each of them.
  EXPECT_EQ(host_.tags(), (std::vector<uint32_t>{NUVIX_ACTION_QUIT_TIMER}));
}

// The first two cases carry a view, so only the unknown tag can be the reason for the refusal. The
// last two have a known tag and no view, and the error names the kind of view that platform needs.
TEST_F(SurfaceTest, ARecordWithoutAUsableViewIsRefused) {
  const struct {
    uint32_t tag;
    bool view;
    const char* error;
  } cases[] = {
      {0, true, "error.InvalidEnumTag"},
      {3, true, "error.InvalidEnumTag"},
      {NUVIX_PLATFORM_HOST_VIEW, false, "error.UIViewMustBeSet"},
      {NUVIX_PLATFORM_MACOS, false, "error.NSViewMustBeSet"},
  };
  for (const auto& c : cases) {
    // A new capture for each case, so that a line logged for an earlier one cannot satisfy the
    // check.
    testing::LogCapture logs;
    nuvix_surface_config_s config = surfaceConfig();
    config.platform_tag = c.tag;
    if (!c.view) config.platform = nullptr;
    EXPECT_EQ(nuvix_surface_new(app_, &config), nullptr);
    EXPECT_TRUE(logs.systemContains(std::string("error initializing surface err=") + c.error))
        << c.tag;
  }
}

TEST_F(SurfaceTest, AWorkingDirectoryThatIsAFileOnlyWarns) {
  // The process id in the name keeps test processes that run side by side from sharing the file.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("nuvix-surface-" + std::to_string(getpid()));
  std::ofstream(file) << "x";
  testing::LogCapture logs;
  nuvix_surface_config_s c = surfaceConfig();
  c.working_directory = file.c_str();
  nuvix_surface_t s = nuvix_surface_new(app_, &c);
  EXPECT_NE(s, nullptr);
  EXPECT_TRUE(logs.systemContains("requested working directory is not a directory dir="));
  nuvix_surface_free(s);
  std::filesystem::remove(file);

  // A path this long fails with a different error, yet it too is only logged and the surface is
  // still made.
  const std::string long_path(1100, 'a');
  c.working_directory = long_path.c_str();
  s = nuvix_surface_new(app_, &c);
  EXPECT_NE(s, nullptr);
  EXPECT_TRUE(logs.systemContains("err=error.NameTooLong"));
  nuvix_surface_free(s);
}

TEST_F(SurfaceTest, OutputIsReadBackThroughTheSelection) {
  nuvix_surface_t s = newSurface();
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(nuvix_surface_has_selection(s));
  // Without a selection the read itself fails; it does not succeed with empty text.
  EXPECT_EQ(readSelection(s), "<none>");
  feed(s, "hello\r\nworld");
  ASSERT_TRUE(nuvix_surface_binding_action(s, "select_all", 10));
  EXPECT_TRUE(nuvix_surface_has_selection(s));
  nuvix_text_s text{};
  EXPECT_EQ(readSelection(s, &text), "hello\nworld");
  EXPECT_EQ(text.offset_start, 0u);
  const nuvix_surface_size_s size = nuvix_surface_size(s);
  // The length is the distance from the first selected cell to the last, not a count of cells.
  // With 80 columns it is 80 + 4 = 84.
  EXPECT_EQ(text.offset_len, size.columns + 4u);               // row 1, column 4
  // The end is the right edge of column 4, so five cell widths are counted. With cells 8 pixels
  // wide that gives 42.
  EXPECT_DOUBLE_EQ(text.end_x, 5.0 * size.cell_width_px + 2);  // 2 points of padding at scale 1
}

TEST_F(SurfaceTest, QueriesAreAnsweredOnThePtyInputCallback) {
  nuvix_surface_t s = newSurface();
  ASSERT_NE(s, nullptr);
  const nuvix_surface_size_s size = nuvix_surface_size(s);
  // This sequence asks for the size of the text area in characters, and the reply lists rows
  // before columns.
  feed(s, "\x1b[18t");
  EXPECT_TRUE(receivedExactly("\x1b[8;" + std::to_string(size.rows) + ";" +
                              std::to_string(size.columns) + "t"))
      << received();
}

// A fresh surface's terminal carries the configuration: colour queries are answered
// before any configuration change, and the grapheme width method sets mode 2027.
TEST_F(SurfaceTest, AFreshSurfaceAnswersFromTheConfiguration) {
  makeApp("background = #102030\nforeground = #c0d0e0\n");
  nuvix_surface_t s = newSurface();
  ASSERT_NE(s, nullptr);
  // Asks for the foreground, the background and the state of mode 2027. Each colour reply ends the
  // way its query did, the first with BEL and the second with ESC and a backslash. Every 8-bit
  // channel is doubled to 16 bits, so c0 becomes c0c0, and the 1 in the last reply means that the
  // mode is set.
  feed(s, "\x1b]10;?\x07\x1b]11;?\x1b\\\x1b[?2027$p");
  EXPECT_TRUE(
      receivedExactly("\x1b]10;rgb:c0c0/d0d0/e0e0\x07"
                      "\x1b]11;rgb:1010/2020/3030\x1b\\"
                      "\x1b[?2027;1$y"))
      << ::testing::PrintToString(received());
}

TEST_F(SurfaceTest, ReadTextOfOneCellGivesItsViewportOffset) {
  nuvix_surface_t s = newSurface();
  ASSERT_NE(s, nullptr);
  // Two line breaks and three spaces put the X in column 3 of row 2, both counted from zero.
  feed(s, "\r\n\r\n   X");
  const nuvix_point_s p{NUVIX_POINT_VIEWPORT, NUVIX_POINT_COORD_EXACT, 3, 2};
  nuvix_text_s text{};
  ASSERT_TRUE(nuvix_surface_read_text(s, {p, p, false}, &text));
  EXPECT_EQ(std::string(text.text, text.text_len), "X");
  // With 80 columns this is 2 * 80 + 3 = 163. The length is 0 because the range starts and ends on
  // the same cell.
  EXPECT_EQ(text.offset_start, 2u * nuvix_surface_size(s).columns + 3u);
  EXPECT_EQ(text.offset_len, 0u);
  nuvix_surface_free_text(s, &text);

  // An exact point beyond the last column reads up to it.
  const nuvix_point_s start{NUVIX_POINT_VIEWPORT, NUVIX_POINT_COORD_EXACT, 0, 2};
  const nuvix_point_s far{NUVIX_POINT_VIEWPORT, NUVIX_POINT_COORD_EXACT, 5000, 2};
  ASSERT_TRUE(nuvix_surface_read_text(s, {start, far, false}, &text));
  // The blanks before the X are kept and the blank cells after it are left out, though the range
  // runs to the end of the row.
  EXPECT_EQ(std::string(text.text, text.text_len), "   X");
  nuvix_surface_free_text(s, &text);

  nuvix_text_s none{};
  nuvix_surface_free_text(s, &none);  // a record without text frees nothing
}

TEST_F(SurfaceTest, TextAboveTheViewportHasNoPosition) {
  nuvix_surface_t s = newSurface();
  ASSERT_NE(s, nullptr);
  std::string lines;
  // Each line ends with a newline, so the 100 lines and the cursor's empty row make 101 rows.
  for (int i = 0; i < 100; ++i)
    lines += "line" + std::to_string(i) + "\r\n";
  feed(s, lines);
  const nuvix_point_s first{NUVIX_POINT_SCREEN, NUVIX_POINT_COORD_TOP_LEFT, 0, 0};
  const nuvix_point_s history{NUVIX_POINT_SCREEN, NUVIX_POINT_COORD_EXACT, 5, 0};
  nuvix_text_s text{};
  ASSERT_TRUE(nuvix_surface_read_text(s, {first, history, false}, &text));
  // The range reaches column 5, one past the text, and the blank cell there does not appear in the
  // result.
  EXPECT_EQ(std::string(text.text, text.text_len), "line0");
  // A range that lies wholly above the viewport is marked by the coordinates of -1. The offsets
  // are 0 then, which is also a valid offset, so they cannot tell the two cases apart.
  EXPECT_EQ(text.start_x, -1);
  EXPECT_EQ(text.end_y, -1);
  EXPECT_EQ(text.offset_start, 0u);
  EXPECT_EQ(text.offset_len, 0u);
  nuvix_surface_free_text(s, &text);

  // From the history into the viewport: it starts at the viewport's first cell.
  const nuvix_point_s in_view{NUVIX_POINT_VIEWPORT, NUVIX_POINT_COORD_EXACT, 1, 1};
  ASSERT_TRUE(nuvix_surface_read_text(s, {first, in_view, false}, &text));
  EXPECT_EQ(text.offset_start, 0u);
  // The part in the history is not counted: from the viewport's first cell to column 1 of row 1 is
  // one full row and one cell.
  EXPECT_EQ(text.offset_len, nuvix_surface_size(s).columns + 1u);
  EXPECT_GE(text.start_x, 0);
  nuvix_surface_free_text(s, &text);
  // All rows but those of the active area lie above it: with 30 rows the offset is 101 - 30 = 71.
  EXPECT_EQ(nuvix_surface_scrollback_offset(s), 101u - nuvix_surface_size(s).rows);
}

TEST_F(SurfaceTest, ResizingChangesTheGrid) {
  nuvix_surface_t s = newSurface();
  ASSERT_NE(s, nullptr);
  const nuvix_surface_size_s before = nuvix_surface_size(s);
  nuvix_surface_set_size(s, 400, 300);
  const nuvix_surface_size_s after = nuvix_surface_size(s);
  EXPECT_EQ(after.width_px, 400u);
  EXPECT_EQ(after.height_px, 300u);
  // The 4 is the padding of 2 pixels on both sides, and a cell that fits only in part is dropped.
  // With cells 8 pixels wide, 396 / 8 gives 49 columns.
  EXPECT_EQ(after.columns, (400 - 4) / before.cell_width_px);
  EXPECT_EQ(after.rows, (300 - 4) / before.cell_height_px);
  EXPECT_LT(after.columns, before.columns);
  // The terminal follows on the I/O thread: the cursor can no longer leave the new grid.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The lock is taken anew in each round, so the I/O thread gets the chance to apply the size
  // between two looks. Running into the deadline does not fail the test by itself; the text check
  // below has to notice it.
  for (bool done = false; !done && std::chrono::steady_clock::now() < deadline;) {
    std::lock_guard lock(s->core->lock());
    done = s->core->terminalLocked().cols() == after.columns &&
           s->core->terminalLocked().rows() == after.rows;
  }
  // The cursor position is far outside the grid and is held to its last cell, so the Z lands in
  // the bottom right corner.
  feed(s, "\x1b[999;999HZ");
  // The coordinate kind picks the corner, so the zeros given as column and row do not matter.
  const nuvix_point_s br{NUVIX_POINT_ACTIVE, NUVIX_POINT_COORD_BOTTOM_RIGHT, 0, 0};
  nuvix_text_s text{};
  ASSERT_TRUE(nuvix_surface_read_text(s, {br, br, false}, &text));
  EXPECT_EQ(std::string(text.text, text.text_len), "Z");
  nuvix_surface_free_text(s, &text);
}

// The text with ESC written as "\\e".
std::string withEscShown(std::string text) {
  // The replacement contains no ESC, so searching on from the same index cannot find it again and
  // the loop ends.
  for (size_t at = text.find('\x1b'); at != std::string::npos; at = text.find('\x1b', at))
    text.replace(at, 1, "\\e");
  return text;
}

// Output fed right after a size change sees the new grid: the cursor report and the
// text-area size report answer with the size nuvix_surface_size gives, however soon.
TEST_F(SurfaceTest, OutputFedRightAfterASizeChangeUsesTheNewGrid) {
  nuvix_surface_t s = newSurface();
  ASSERT_NE(s, nullptr);
  nuvix_surface_set_size(s, 800, 600);
  // One size comes twice in a row, which covers a call that changes nothing.
  const struct {
    uint32_t width, height;
  } cases[] = {{400, 300}, {1000, 700}, {300, 500}, {300, 500}, {640, 200}};
  for (const auto& c : cases) {
    // receivedExactly() compares all input so far, so the replies of the previous case have to go
    // first.
    clearReceived();
    nuvix_surface_set_size(s, c.width, c.height);
    const nuvix_surface_size_s size = nuvix_surface_size(s);
    // Moves the cursor as far as it can go, then asks for its position and for the text area's
    // size. A grid of 20 rows and 49 columns answers with 20;49 in both replies, while an old grid
    // would show in either.
    feed(s, "\x1b[999;999H\x1b[6n\x1b[18t");
    const std::string rows = std::to_string(size.rows);
    const std::string cols = std::to_string(size.columns);
    EXPECT_TRUE(receivedExactly("\x1b[" + rows + ";" + cols + "R\x1b[8;" + rows + ";" + cols + "t"))
        << c.width << "x" << c.height << " got " << withEscShown(received());
  }
}

TEST_F(SurfaceTest, ContentScaleBelowOneOrNanIsOne) {
  nuvix_surface_t s = newSurface();
  ASSERT_NE(s, nullptr);
  const nuvix_surface_size_s before = nuvix_surface_size(s);
  host_.clear();
  // The surface already has scale 1, so if both values count as 1 there is nothing to tell the
  // host.
  nuvix_surface_set_content_scale(s, std::nan(""), 0.5);
  EXPECT_TRUE(host_.actions.empty());  // the DPI did not change
  EXPECT_EQ(nuvix_surface_size(s).cell_width_px, before.cell_width_px);
  nuvix_surface_set_content_scale(s, 2, 2);
  EXPECT_GT(nuvix_surface_size(s).cell_width_px, before.cell_width_px);
  // The list was cleared before the first call, so this single action belongs to the change to
  // scale 2.
  EXPECT_EQ(host_.ofTag(NUVIX_ACTION_CELL_SIZE).size(), 1u);
}

TEST_F(SurfaceTest, PrependedHistoryHasNoTrailingBlankRows) {
  nuvix_surface_t s = newSurface();
  ASSERT_NE(s, nullptr);
  feed(s, "live");
  const size_t offset = nuvix_surface_scrollback_offset(s);
  EXPECT_EQ(offset, 0u);
  const std::string history = "a\r\nb";
  ASSERT_TRUE(nuvix_surface_prepend_scrollback(s, reinterpret_cast<const uint8_t*>(history.data()),
                                               history.size()));
  // The two lines take two rows above the live one. The missing newline after "b" does not join it
  // to "live", as the selection below shows.
  EXPECT_EQ(nuvix_surface_scrollback_offset(s), 2u);
  ASSERT_TRUE(nuvix_surface_binding_action(s, "select_all", 10));
  EXPECT_EQ(readSelection(s), "a\nb\nlive");
  // Blank output adds nothing.
  ASSERT_TRUE(nuvix_surface_prepend_scrollback(s, reinterpret_cast<const uint8_t*>("\r\n"), 2));
  EXPECT_EQ(nuvix_surface_scrollback_offset(s), 2u);
}

TEST_F(SurfaceTest, TitlesAreKeptForTitleReports) {
  // Title reports have to be turned on; the next test covers the default.
  makeApp("title-report = true\n");
  nuvix_surface_t s = newSurface();
  ASSERT_NE(s, nullptr);
  post(s, surface::Message::setTitle("first"));
  post(s, surface::Message::setTitle("second"));
  const auto titles = host_.ofTag(NUVIX_ACTION_SET_TITLE);
  ASSERT_EQ(titles.size(), 2u);
  EXPECT_EQ(titles[1].text, "second");
  // Both titles reached the host, but the surface keeps only the latest, and that is what the
  // report carries.
  post(s, surface::Message::of(surface::Message::Tag::report_title));
  EXPECT_TRUE(receivedExactly("\x1b]lsecond\x1b\\")) << received();
}

TEST_F(SurfaceTest, TitleReportsAreOffByDefaultAndReadOnlySurfacesSendNothing) {
  testing::LogCapture logs;
  nuvix_surface_t s = newSurface();
  ASSERT_NE(s, nullptr);
  // With the default configuration the request leaves a log line and no reply. The exact
  // comparison after the next message would reveal one.
  post(s, surface::Message::of(surface::Message::Tag::report_title));
  EXPECT_TRUE(logs.systemContains("report_title requested, but disabled via config"));
  // No program has set mode 2031 here, yet the message brings a report, with 2 for the light
  // scheme.
  post(s, surface::Message::withFlag(surface::Message::Tag::color_scheme_report, true));
  EXPECT_TRUE(receivedExactly("\x1b[?997;2n")) << received();
  clearReceived();
  ASSERT_TRUE(nuvix_surface_binding_action(s, "toggle_readonly", 15));
  post(s, surface::Message::withFlag(surface::Message::Tag::color_scheme_report, true));
  // A read-only surface asks for confirmation before it is closed.
  EXPECT_TRUE(nuvix_surface_needs_confirm_quit(s));
  // Writable again: only the report sent now arrives, the read-only one was dropped.
  ASSERT_TRUE(nuvix_surface_binding_action(s, "toggle_readonly", 15));
  // The scheme is changed so that the next report differs from the one dropped above. Had that one
  // been sent after all, the input would begin with the code for the light scheme.
  nuvix_surface_set_color_scheme(s, NUVIX_COLOR_SCHEME_DARK);
  post(s, surface::Message::withFlag(surface::Message::Tag::color_scheme_report, true));
  EXPECT_TRUE(receivedExactly("\x1b[?997;1n")) << received();
}

TEST_F(SurfaceTest, TheBellRingsAtMostEveryHundredMilliseconds) {
  nuvix_surface_t s = newSurface();
  ASSERT_NE(s, nullptr);
  const auto bell = surface::Message::of(surface::Message::Tag::ring_bell);
  post(s, bell);
  // At 50 ms the second bell falls within the interval and is dropped, not saved up: the count
  // goes from 1 to 2 with the third bell, not to 3.
  now_ns_ += 50'000'000;
  post(s, bell);
  EXPECT_EQ(host_.ofTag(NUVIX_ACTION_RING_BELL).size(), 1u);
  now_ns_ += 100'000'000;  // 150 ms after the first
  post(s, bell);
  EXPECT_EQ(host_.ofTag(NUVIX_ACTION_RING_BELL).size(), 2u);
}

TEST_F(SurfaceTest, NotificationsAreRateLimitedAcrossSurfaces) {
  testing::LogCapture logs;
  nuvix_surface_t a = newSurface();
  nuvix_surface_t b = newSurface();
  ASSERT_TRUE(a && b);
  post(a, surface::Message::desktopNotification("t", "one"));
  now_ns_ += 500'000'000;
  // The one-second limit is kept for the app as a whole, so a message from the second surface is
  // held back by the first one's.
  post(b, surface::Message::desktopNotification("t", "two"));  // within 1 s, other surface
  EXPECT_TRUE(logs.systemContains("rate limiting desktop notifications"));
  now_ns_ += 1'500'000'000;                                    // 2 s after the first
  post(a, surface::Message::desktopNotification("t", "one"));  // identical within 5 s
  EXPECT_TRUE(logs.systemContains("suppressing identical desktop notification"));
  // Sent at the same moment as the suppressed one and still shown, so a suppressed notification
  // does not start a new one-second wait.
  post(a, surface::Message::desktopNotification("t", "three"));
  const auto shown = host_.ofTag(NUVIX_ACTION_DESKTOP_NOTIFICATION);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, "t|one");
  EXPECT_EQ(shown[1].text, "t|three");
}

TEST_F(SurfaceTest, ColorChangesReachTheHostByKind) {
  nuvix_surface_t s = newSurface();
  ASSERT_NE(s, nullptr);
  using K = surface::Message::ColorKind;
  // A palette change uses the palette index itself as the kind. Dynamic colours get negative
  // numbers, so 11, the background, arrives as -2 and cannot be mistaken for an index.
  post(s, surface::Message::colorChange(K::palette, 200, 1, 2, 3));
  post(s, surface::Message::colorChange(K::dynamic, 11, 4, 5, 6));
  post(s, surface::Message::colorChange(K::dynamic, 17, 0, 0, 0));  // not reported
  post(s, surface::Message::colorChange(K::special, 0, 0, 0, 0));   // not reported
  const auto changes = host_.ofTag(NUVIX_ACTION_COLOR_CHANGE);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].action.action.color_change.kind, 200);
  EXPECT_EQ(changes[1].action.action.color_change.kind, -2);
}

TEST_F(SurfaceTest, CommandTimingNeedsAStart) {
  nuvix_surface_t s = newSurface();
  ASSERT_NE(s, nullptr);
  // No command was started, so there is no duration to report and the host hears nothing.
  post(s, surface::Message::stopCommand(0, true));
  EXPECT_TRUE(host_.ofTag(NUVIX_ACTION_COMMAND_FINISHED).empty());
  post(s, surface::Message::of(surface::Message::Tag::start_command));
  now_ns_ += 42;
  post(s, surface::Message::stopCommand(0, false));
  // The first stop used up the start, so this one is ignored like a stop without a start.
  post(s, surface::Message::stopCommand(0, false));
  const auto done = host_.ofTag(NUVIX_ACTION_COMMAND_FINISHED);
  ASSERT_EQ(done.size(), 1u);
  // With the flag false the 0 given as exit code does not count, and the host receives -1 in its
  // place.
  EXPECT_EQ(done[0].action.action.command_finished.exit_code, -1);
  EXPECT_EQ(done[0].action.action.command_finished.duration, 42u);
}

TEST_F(SurfaceTest, ChildExitAfterTheThresholdIsNormal) {
  nuvix_surface_t s = newSurface();
  ASSERT_NE(s, nullptr);
  // The host takes care of the exit here; the next test shows what is printed into the terminal
  // when it does not.
  host_.handled.insert(NUVIX_ACTION_SHOW_CHILD_EXITED);
  testing::LogCapture logs;
  // A run of 250 ms still counts as abnormal. The next test uses 251 ms for an ordinary exit.
  post(s, surface::Message::childExited(1, 250));
  EXPECT_TRUE(logs.systemContains("abnormal process exit detected"));
  EXPECT_TRUE(nuvix_surface_process_exited(s));
  // Once the process has exited, nothing is left to lose and closing needs no confirmation.
  EXPECT_FALSE(nuvix_surface_needs_confirm_quit(s));
  const auto exits = host_.ofTag(NUVIX_ACTION_SHOW_CHILD_EXITED);
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0].action.action.child_exited.runtime_ms, 250u);
}

TEST_F(SurfaceTest, AnUnhandledNormalExitIsPrintedAndTheSurfaceStaysWhenAsked) {
  // Without this setting the surface might not stay open for its text to be read.
  makeApp("wait-after-command = true\n");
  nuvix_surface_t s = newSurface();
  ASSERT_NE(s, nullptr);
  post(s, surface::Message::childExited(0, 251));
  ASSERT_TRUE(nuvix_surface_binding_action(s, "select_all", 10));
  EXPECT_EQ(readSelection(s), "Process exited. Press any key to close the terminal.");
}

TEST_F(SurfaceTest, InheritedConfigCarriesTheFontSize) {
  nuvix_surface_t s = newSurface();
  ASSERT_NE(s, nullptr);
  nuvix_surface_config_s c = nuvix_surface_inherited_config(s);
  // The tag is left at 0, a value that nuvix_surface_new refuses, so the caller has to fill in the
  // platform before using the record.
  EXPECT_EQ(c.platform_tag, 0u);
  EXPECT_EQ(c.scale_factor, 1.0);
  EXPECT_FLOAT_EQ(c.font_size, s->core->fontSize().points);
  nuvix_surface_free(s);

  makeApp("window-inherit-font-size = false\n");
  s = newSurface();
  ASSERT_NE(s, nullptr);
  // A size of 0 in the record stands for no size of its own, which leaves the choice to the
  // configuration.
  EXPECT_EQ(nuvix_surface_inherited_config(s).font_size, 0.0f);
}

TEST_F(SurfaceTest, TheConfiguredTitleIsAnnouncedAndWins) {
  makeApp("title = fixed\n");
  nuvix_surface_t s = newSurface();
  ASSERT_NE(s, nullptr);
  // The configured title was announced when the surface was made. The program's title is dropped,
  // so the host sees one title action and not two.
  post(s, surface::Message::setTitle("from the program"));
  const auto titles = host_.ofTag(NUVIX_ACTION_SET_TITLE);
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0].text, "fixed");
}

TEST_F(SurfaceTest, AProgramsClipboardReadIsAnsweredInBase64AfterConsent) {
  nuvix_surface_t s = newSurface();
  ASSERT_NE(s, nullptr);
  post(s,
       surface::Message::withValue(surface::Message::Tag::clipboard_read, NUVIX_CLIPBOARD_PRIMARY));
  ASSERT_EQ(host_.clipboard_reads.size(), 1u);
  // The host is asked for the standard clipboard although the program named the primary one. The
  // reply below still carries the program's own "p".
  EXPECT_EQ(host_.clipboard_reads[0].clipboard, NUVIX_CLIPBOARD_STANDARD);
  // The same state serves both answers: it has to stay valid after the unconfirmed one, and the
  // confirmed one ends the request.
  void* state = host_.clipboard_reads[0].state;
  // clipboard-read is "ask" by default: the first answer asks the user.
  nuvix_surface_complete_clipboard_request(s, "hi", state, false);
  ASSERT_EQ(host_.confirmations.size(), 1u);
  EXPECT_EQ(host_.confirmations[0].text, "hi");
  nuvix_surface_complete_clipboard_request(s, "hi", state, true);
  // The first answer sent nothing: the reply is all that arrives.
  EXPECT_TRUE(receivedExactly("\x1b]52;p;aGk=\x1b\\")) << received();
  EXPECT_EQ(s->core->pendingClipboardRequests(), 0u);
}

TEST_F(SurfaceTest, ClipboardReadsCanBeDeniedAndPendingOnesGoWithTheSurface) {
  makeApp("clipboard-read = deny\n");
  testing::LogCapture logs;
  nuvix_surface_t s = newSurface();
  ASSERT_NE(s, nullptr);
  post(s, surface::Message::withValue(surface::Message::Tag::clipboard_read, 0));
  EXPECT_TRUE(host_.clipboard_reads.empty());
  // The denied read does not reach the host at all; it ends in a log line.
  EXPECT_TRUE(logs.systemContains("'clipboard-read' is set to deny"));

  makeApp("clipboard-read = allow\n");
  s = newSurface();
  post(s, surface::Message::withValue(surface::Message::Tag::clipboard_read, 0));
  // The host has recorded the request but not answered it, so it is still pending when the surface
  // is freed.
  EXPECT_EQ(s->core->pendingClipboardRequests(), 1u);
  nuvix_surface_free(s);  // the request's state is released with the surface
}

TEST_F(SurfaceTest, ConfigUpdatesClampTheFontSizeAndAnnounceThemselves) {
  nuvix_surface_t s = newSurface();
  ASSERT_NE(s, nullptr);
  // The configuration refuses sizes above 255 itself; one made in code is clamped too.
  const struct {
    float configured;
    float points;
  } cases[] = {{300, 255}, {0.5, 1}, {14, 14}};
  for (const auto& c : cases) {
    nuvix_config_t config = nuvix_config_new();
    nuvix_config_finalize(config);
    // Written straight into the finished configuration, which goes around the check made when a
    // configuration is parsed. The surface has to clamp the value itself: 300 becomes 255, 0.5
    // becomes 1, and 14 stays.
    config::fromHandle(config).font_size = c.configured;
    host_.clear();
    nuvix_surface_update_config(s, config);
    EXPECT_FLOAT_EQ(s->core->fontSize().points, c.points) << c.configured;
    const auto changes = host_.ofTag(NUVIX_ACTION_CONFIG_CHANGE);
    ASSERT_EQ(changes.size(), 1u);
    // The host receives the very handle passed in, so the configuration is freed only after the
    // update and these checks.
    EXPECT_EQ(changes[0].action.action.config_change.config, config);
    EXPECT_EQ(changes[0].target.tag, uint32_t{NUVIX_TARGET_SURFACE});
    EXPECT_TRUE(host_.ofTag(NUVIX_ACTION_SET_TITLE).empty());
    nuvix_config_free(config);
  }
}

TEST_F(SurfaceTest, AppConfigUpdatesReachEverySurfaceAndTheAppsCopy) {
  nuvix_surface_t a = newSurface();
  nuvix_surface_t b = newSurface();
  ASSERT_TRUE(a && b);
  // Checked before the update, so that the same question at the end shows the app's copy has
  // changed.
  EXPECT_FALSE(nuvix_app_has_global_keybinds(app_));
  const std::string text = "font-size = 20\nkeybind = global:ctrl+a=new_window\ntitle = t\n";
  nuvix_config_t config = nuvix_config_new();
  nuvix_config_load_string(config, text.data(), text.size());
  nuvix_config_finalize(config);
  host_.clear();
  nuvix_app_update_config(app_, config);
  EXPECT_FLOAT_EQ(a->core->fontSize().points, 20);
  EXPECT_FLOAT_EQ(b->core->fontSize().points, 20);
  // One title action for each surface: a title that comes with a new configuration is announced
  // again.
  EXPECT_EQ(host_.ofTag(NUVIX_ACTION_SET_TITLE).size(), 2u);
  const auto changes = host_.ofTag(NUVIX_ACTION_CONFIG_CHANGE);
  ASSERT_EQ(changes.size(), 3u);  // each surface, then the app
  EXPECT_EQ(changes[2].target.tag, uint32_t{NUVIX_TARGET_APP});
  nuvix_config_free(config);  // the app keeps its own copy
  EXPECT_TRUE(nuvix_app_has_global_keybinds(app_));
}

TEST_F(SurfaceTest, AFontSizeInTheRecordReplacesTheConfiguredOne) {
  nuvix_surface_config_s c = surfaceConfig();
  c.font_size = 14;
  c.scale_factor = 2;
  nuvix_surface_t s = nuvix_surface_new(app_, &c);
  ASSERT_NE(s, nullptr);
  EXPECT_FLOAT_EQ(s->core->fontSize().points, 14);
  // The scale of 2 doubles the base of 96 dots per inch; the size in points is not scaled.
  EXPECT_EQ(s->core->fontSize().ydpi, 192);
}

TEST_F(SurfaceTest, ColorSchemeChangesReportToProgramsThatAsked) {
  nuvix_surface_t s = newSurface();
  ASSERT_NE(s, nullptr);
  // Setting mode 2031 asks for a report whenever the colour scheme changes.
  feed(s, "\x1b[?2031h");
  nuvix_surface_set_color_scheme(s, NUVIX_COLOR_SCHEME_DARK);
  EXPECT_TRUE(receivedExactly("\x1b[?997;1n")) << received();
  // A real change also asks the host to reload its configuration, once for each change.
  EXPECT_EQ(host_.ofTag(NUVIX_ACTION_RELOAD_CONFIG).size(), 1u);
  nuvix_surface_set_color_scheme(s, NUVIX_COLOR_SCHEME_DARK);  // unchanged: nothing
  EXPECT_EQ(host_.ofTag(NUVIX_ACTION_RELOAD_CONFIG).size(), 1u);
  nuvix_surface_set_color_scheme(s, NUVIX_COLOR_SCHEME_LIGHT);
  // Had the repeated dark call reported, a second dark report would come before this one.
  EXPECT_TRUE(receivedExactly("\x1b[?997;1n\x1b[?997;2n")) << received();

  testing::LogCapture logs;
  // The value lies outside the enumeration, as a C caller could pass it. It is logged and not
  // treated as a scheme.
  nuvix_surface_set_color_scheme(s, static_cast<nuvix_color_scheme_e>(7));
  nuvix_surface_set_power_mode(s, 2);
  EXPECT_TRUE(
      logs.systemContains("invalid color scheme to nuvix_surface_set_color_scheme value=7"));
  EXPECT_TRUE(logs.systemContains("invalid power mode value=2"));
}

TEST_F(SurfaceTest, FreeingASurfaceLogsItsAddressOnce) {
  nuvix_surface_t s = newSurface();
  ASSERT_NE(s, nullptr);
  // The capture starts after the surface is made, so only lines logged from the free onwards are
  // searched.
  testing::LogCapture logs;
  nuvix_surface_free(s);
  size_t closed = 0;
  for (const auto& line : logs.systemLines())
    if (line.text.find("surface closed addr=") != std::string::npos) ++closed;
  EXPECT_EQ(closed, 1u);
}

TEST_F(SurfaceTest, AProgramsClipboardWriteIsDecodedForTheHost) {
  testing::LogCapture logs;
  nuvix_surface_t s = newSurface();
  ASSERT_NE(s, nullptr);
  // Posts a clipboard write with the encoded text as its payload. A failed assertion in here
  // leaves only the lambda, not the test.
  const auto write = [&](std::string_view base64, uint32_t clipboard) {
    auto data = surface::Message::Data::init(
        Allocator::heap(), {reinterpret_cast<const uint8_t*>(base64.data()), base64.size()});
    ASSERT_TRUE(data);
    post(s, surface::Message::withData(surface::Message::Tag::clipboard_write, *data, clipboard));
  };
  // The text decodes to "hello", and the host receives it decoded.
  write("aGVsbG8=", NUVIX_CLIPBOARD_SELECTION);
  ASSERT_EQ(host_.clipboard_writes.size(), 1u);
  EXPECT_EQ(host_.clipboard_writes[0].data, "hello");
  EXPECT_EQ(host_.clipboard_writes[0].mime, "text/plain");
  EXPECT_EQ(host_.clipboard_writes[0].clipboard, NUVIX_CLIPBOARD_SELECTION);
  EXPECT_FALSE(host_.clipboard_writes[0].confirm);  // clipboard-write allows by default
  write("aGVsbG8", 0);                              // not a multiple of 4
  write("a$==", 0);                                 // not base64
  write(std::string(400, 'A'), 0);  // carried in an allocation, freed by the handler
  EXPECT_TRUE(logs.systemContains("application sent invalid base64 data for OSC 52"));
  // Of the four writes, the first and the last are valid: 400 letters are a multiple of 4 and
  // decode to 300 zero bytes. The two malformed ones never reach the host.
  EXPECT_EQ(host_.clipboard_writes.size(), 2u);
  nuvix_surface_free(s);  // its threads log: they stop before the capture goes
}

TEST_F(SurfaceTest, CompositionKeepsPrintableCodePointsWithTheirWidths) {
  nuvix_surface_t s = newSurface();
  ASSERT_NE(s, nullptr);
  using Entry = surface::Surface::PreeditEntry;
  // Copies the entries while the lock is held, so that the comparison can run after it is
  // released.
  const auto preedit = [&] {
    std::lock_guard lock(s->core->lock());
    const auto entries = s->core->preeditLocked();
    return std::vector<Entry>(entries.begin(), entries.end());
  };
  // The length is in bytes: one for "a" and three for the kana, U+3042, which takes two cells and
  // so has its flag set.
  nuvix_surface_preedit(s, "a\xe3\x81\x82", 4);  // "a" and a wide kana
  EXPECT_EQ(preedit(), (std::vector<Entry>{{'a', false}, {0x3042, true}}));
  // U+0301 has no width of its own, so nothing remains to be shown.
  nuvix_surface_preedit(s, "\xcc\x81", 2);  // a combining mark alone
  EXPECT_TRUE(preedit().empty());
  testing::LogCapture logs;
  // One invalid byte discards the whole composition, including the valid "a" before it.
  nuvix_surface_preedit(s, "a\xff", 2);
  EXPECT_TRUE(preedit().empty());
  EXPECT_TRUE(logs.systemContains("error in preedit callback err=error.InvalidUtf8"));
  // Something has to be shown first, so that the empty text that follows has a composition to
  // clear.
  nuvix_surface_preedit(s, "x", 1);
  nuvix_surface_preedit(s, "", 0);
  EXPECT_TRUE(preedit().empty());
}

TEST_F(SurfaceTest, SplitCallsAndCloseRequestsOnlyAskTheHost) {
  nuvix_surface_t s = newSurface();
  ASSERT_NE(s, nullptr);
  host_.clear();
  nuvix_surface_split(s, NUVIX_SPLIT_DIRECTION_DOWN);
  nuvix_surface_split_focus(s, NUVIX_GOTO_SPLIT_RIGHT);
  nuvix_surface_split_resize(s, NUVIX_RESIZE_SPLIT_LEFT, 10);
  nuvix_surface_split_equalize(s);
  // The full list is compared, so each call makes exactly one action, in the order of the calls.
  EXPECT_EQ(host_.tags(),
            (std::vector<uint32_t>{NUVIX_ACTION_NEW_SPLIT, NUVIX_ACTION_GOTO_SPLIT,
                                   NUVIX_ACTION_RESIZE_SPLIT, NUVIX_ACTION_EQUALIZE_SPLITS}));
  // The host's numbers are written out here, so renumbering a direction on either side of the C
  // interface makes these checks fail.
  EXPECT_EQ(host_.actions[0].action.action.new_split, 1u);
  EXPECT_EQ(host_.actions[1].action.action.goto_split, 5u);
  EXPECT_EQ(host_.actions[2].action.action.resize_split.amount, 10);
  EXPECT_EQ(host_.actions[2].action.action.resize_split.direction, 2u);

  testing::LogCapture logs;
  nuvix_surface_request_close(s);  // no close callback in this host
  EXPECT_TRUE(logs.systemContains("runtime embedder does not support closing a surface"));
}

}  // namespace
}  // namespace nuvix::apprt
