// Touch scrolling and tap-to-click on the real core, headless, through the gesture layer
// on a manual clock: wheel reports per whole cell row, the 96 px pacing, momentum's start
// and stop thresholds and carry-over, and the click attempts of a tap.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/view/view_fixture.h"

namespace velmoterm::view {
namespace {

using platform::ui::Point;
using std::chrono::milliseconds;
using Strings = std::vector<std::string>;
using Controller = TerminalTouchScrollController;

std::string wheelReport(int button, int column, int row) {
  return "\x1b[<" + std::to_string(button) + ";" + std::to_string(column) + ";" +
         std::to_string(row) + "M";
}

TEST(TapClickAttempts, TheFirstConsumedAttemptEndsTheWalk) {
  struct Case {
    TapClickMode mode;
    int consumedAt;  // -1: none
    std::vector<int> modsTried;
    std::optional<std::string> label;
  } cases[] = {
      {TapClickMode::plain, 0, {0}, "none"},
      {TapClickMode::plain, -1, {0}, std::nullopt},
      {TapClickMode::bypass, 0, {0x9}, "shift+super"},
      {TapClickMode::bypass, 2, {0x9, 0x3, 0x1}, "shift"},
      {TapClickMode::bypass, -1, {0x9, 0x3, 0x1, 0x0}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<int> tried;
    const auto label = Controller::dispatchTapClickAttempts(
        c.mode, [&](nuvix_input_mods_e mods, std::string_view) {
          tried.push_back(mods);
          return static_cast<int>(tried.size()) - 1 == c.consumedAt;
        });
    EXPECT_EQ(tried, c.modsTried) << "consumed at " << c.consumedAt;
    EXPECT_EQ(label, c.label) << "consumed at " << c.consumedAt;
  }
  EXPECT_EQ(Controller::tapClickAttemptLabels(TapClickMode::bypass),
            (Strings{"shift+super", "shift+ctrl", "shift", "none"}));
}

class TouchScrollTest : public testing::TouchViewTest {
 protected:
  Controller& scroll() { return view_->touchScrollController(); }
};

TEST_F(TouchScrollTest, PixelsBecomeOneReportPerWholeRowAtTheTouchedCell) {
  ASSERT_TRUE(makeTouchView(2));
  const nuvix_surface_size_s size = surfaceSize();
  const double h = size.cell_height_px;
  ASSERT_GT(h, 0);
  tap({30, 50});  // the last touch: its cell is where the reports point
  const int column = static_cast<int>(30 * 2 / size.cell_width_px) + 1;
  const int row = static_cast<int>(50 * 2 / h) + 1;
  struct Step {
    double rows;  // pixels, in cell heights
    int reports;  // signed: up (64) when positive
    double left;  // accumulator after it, in cell heights
  } steps[] = {
      {0.75, 0, 0.75}, {0.375, 1, 0.125}, {2.5, 2, 0.625}, {-1.5, 0, -0.875}, {-0.375, -1, -0.25},
  };
  sent_.clear();
  for (const Step& s : steps) {
    const size_t before = sent_.size();
    scroll().sendScrollPixels(s.rows * h);
    const Strings got(sent_.begin() + static_cast<std::ptrdiff_t>(before), sent_.end());
    const std::string report = wheelReport(s.reports > 0 ? 64 : 65, column, row);
    EXPECT_EQ(got, Strings(static_cast<size_t>(std::abs(s.reports)), report)) << s.rows;
    EXPECT_NEAR(scroll().scrollPixelAccumulator(), s.left * h, 1e-9) << s.rows;
  }
  // The bottom-right corner reports the grid's last cell, not one past it.
  tap({399.9999, 599.9999});
  sent_.clear();
  scroll().sendScrollPixels(-h);
  EXPECT_EQ(sent_, Strings{wheelReport(65, size.columns, size.rows)});
}

TEST_F(TouchScrollTest, AFingerMovingDownScrollsBackWithReportsOf64) {
  ASSERT_TRUE(makeTouchView(2));
  const Point end = drag({100, 100}, {0, 4}, 30);
  router_->fingerUp(1, end);
  ASSERT_FALSE(sent_.empty());
  for (const std::string& r : sent_)
    EXPECT_EQ(r.substr(0, 6), "\x1b[<64;");
  sent_.clear();
  router_->fingerUp(1, drag({100, 400}, {0, -4}, 30));
  ASSERT_FALSE(sent_.empty());
  EXPECT_EQ(sent_.front().substr(0, 6), "\x1b[<65;");
  EXPECT_TRUE(log_.contains("terminal",
                            "touch scroll routed directly to SSH as SGR mouse wheel sequences"));
}

// A wheel notch scrolls three lines at the pointer's cell, as a desktop terminal does,
// and starts no momentum; a touchpad's fractional steps follow the fingers like a pan.
TEST_F(TouchScrollTest, AWheelNotchScrollsThreeLinesAndATouchpadFollowsTheFingers) {
  ASSERT_TRUE(makeTouchView(2));
  const nuvix_surface_size_s size = surfaceSize();
  const int column = static_cast<int>(30 * 2 / size.cell_width_px) + 1;
  const int row = static_cast<int>(50 * 2 / size.cell_height_px) + 1;
  router_->scrollWheel({30, 50}, {0, 1}, false);
  EXPECT_EQ(sent_, Strings(3, wheelReport(64, column, row)));
  runFrames(30);
  EXPECT_FALSE(scroll().momentumRunning());
  EXPECT_FALSE(scroll().panLoopRunning());
  EXPECT_EQ(sent_.size(), 3u);
  sent_.clear();
  router_->scrollWheel({30, 50}, {0, -2}, false);
  EXPECT_EQ(sent_, Strings(6, wheelReport(65, column, row)));

  // A touchpad: 10 pt of fingers a notch, 2 px a point here; one row per cell height.
  sent_.clear();
  const double rowPoints = size.cell_height_px / 2.0;
  const double notchesPerRow = rowPoints / Controller::touchpadPointsPerNotch;
  router_->scrollWheel({30, 50}, {0, notchesPerRow * 0.6}, true);
  EXPECT_EQ(sent_, Strings{});
  router_->scrollWheel({30, 50}, {0, notchesPerRow * 0.6}, true);
  EXPECT_EQ(sent_, Strings{wheelReport(64, column, row)});
  runFrames(30);
  EXPECT_EQ(sent_.size(), 1u);
  EXPECT_FALSE(scroll().momentumRunning());
}

TEST_F(TouchScrollTest, ALargeMoveSendsAtMost96PixelsAtOnceAndTheRestPerFrame) {
  ASSERT_TRUE(makeTouchView(2));
  const double h = surfaceSize().cell_height_px;
  Point p = drag({100, 100}, {0, 10}, 1);  // the pan begins: nothing scrolls yet
  ASSERT_TRUE(scroll().panLoopRunning());
  sent_.clear();
  router_->fingerMoved(1, {p.x, p.y + 80});  // some 240 px at once
  const double pending = scroll().pendingPanScrollPxY();
  const double total = pending + 96;
  ASSERT_GT(pending, 96);  // more than one frame's worth left
  EXPECT_EQ(sent_.size(), static_cast<size_t>(std::floor(96 / h)));
  // 12000 px/s at 120 frames per second is 100 px a frame: capped at 96.
  advance(platform::ui::FrameClock::kFrameInterval);
  EXPECT_NEAR(scroll().pendingPanScrollPxY(), pending - 96, 1e-9);
  runFrames(4);
  EXPECT_NEAR(scroll().pendingPanScrollPxY(), 0, 1e-9);
  // Not a pixel lost: whole rows sent, the rest waiting in the accumulator.
  EXPECT_NEAR(static_cast<double>(sent_.size()) * h + scroll().scrollPixelAccumulator(), total,
              1e-6);
  EXPECT_TRUE(scroll().panLoopRunning());  // the finger is still down
  clock_.advance(milliseconds(200));
  router_->fingerUp(1, {p.x, p.y + 80});  // after a rest: no momentum
  EXPECT_FALSE(scroll().momentumRunning());
  EXPECT_TRUE(scroll().panLoopRunning());
  runFrames(1);  // nothing queued: the loop stops on its next frame
  EXPECT_FALSE(scroll().panLoopRunning());
}

TEST_F(TouchScrollTest, MomentumStartsAboveTheLiftOffThresholdWithTheGain) {
  ASSERT_TRUE(makeTouchView(3));
  // 400 pt/s: too slow.
  router_->fingerUp(1, drag({100, 100}, {0, 4}, 20));
  EXPECT_FALSE(scroll().momentumRunning());
  EXPECT_EQ(scroll().momentumCarryoverPxPerSecond(), (Point{}));
  // 1000 pt/s on a 3x screen: 1000 x 3 x 1.5 x boost x 1.15, the boost for 1000 pt/s
  // being 1 + 0.08 x 1000 / 3400.
  router_->fingerUp(1, drag({100, 100}, {0, 10}, 20));
  ASSERT_TRUE(scroll().momentumRunning());
  const double boost = 1 + 0.08 * 1000 / 3400;
  EXPECT_NEAR(scroll().momentumVelocityPxPerSecond().y, 1000 * 3 * 1.5 * boost * 1.15, 1e-6);
  EXPECT_NEAR(scroll().momentumVelocityPxPerSecond().y, 5300, 10);
}

TEST_F(TouchScrollTest, MomentumDecaysFrameByFrameAndStopsBelow40PixelsPerSecond) {
  ASSERT_TRUE(makeTouchView(1));
  router_->fingerUp(1, drag({100, 100}, {0, 5}, 20));  // 500 pt/s
  ASSERT_TRUE(scroll().momentumRunning());
  double last = scroll().momentumVelocityPxPerSecond().y;
  const double first = last;
  size_t reports = sent_.size();
  int frames = 0;
  while (scroll().momentumRunning() && frames < 2000) {
    last = scroll().momentumVelocityPxPerSecond().y;
    runFrames(1);
    ++frames;
  }
  EXPECT_FALSE(scroll().momentumRunning());
  // The last frame started at 40 px/s or more and fell below it by the low-speed rate.
  EXPECT_GE(last, 40);
  EXPECT_LT(last * std::pow(0.9964, 1000.0 / 120), 40);
  EXPECT_LT(last, first);
  EXPECT_GT(sent_.size(), reports);
  // It coasted for about ln(40 / v0) / ln(0.9964) ms at the low rate, longer at high speed.
  EXPECT_GT(frames, 60);
}

TEST_F(TouchScrollTest, ASecondFlingCarriesOverPartOfTheRunningMomentumUpToTheCap) {
  ASSERT_TRUE(makeTouchView(1));
  router_->fingerUp(1, drag({100, 100}, {0, 10}, 20));
  ASSERT_TRUE(scroll().momentumRunning());
  const double running = scroll().momentumVelocityPxPerSecond().y;
  Point p = drag({100, 100}, {0, 10}, 1);  // the new pan begins: 0.86 of it is kept
  const double carry = scroll().momentumCarryoverPxPerSecond().y;
  EXPECT_NEAR(carry, running * 0.86, running * 0.02);  // decayed for one frame at most
  EXPECT_FALSE(scroll().momentumRunning());
  p = drag(p, {0, 10}, 15, false);
  router_->fingerUp(1, p);
  const double boost = 1 + 0.08 * 1000 / 3400;
  EXPECT_NEAR(scroll().momentumVelocityPxPerSecond().y, 1000 * 1.5 * boost * 1.15 + carry, 1e-6);
  // A very fast one is capped at 45000 px/s.
  drag({100, 100}, {0, 10}, 1);
  router_->fingerUp(1, drag({100, 110}, {0, 400}, 12, false));
  const Point m = scroll().momentumVelocityPxPerSecond();
  EXPECT_NEAR(std::hypot(m.x, m.y), 45000, 1e-6);
}

TEST_F(TouchScrollTest, ATapOnThePlainScreenIsOneClickWithoutModifiers) {
  ASSERT_TRUE(makeTouchView(2));
  tap({50, 30});
  EXPECT_EQ(takeCalls(),
            (Strings{"pos 50,30 mods=0", "pos 50,30 mods=0", "press mods=0", "release mods=0"}));
  EXPECT_TRUE(logged("surface focus=true reason=tap windowAttached=true"));
}

TEST_F(TouchScrollTest, ATapWhileTheProgramCapturesTheMouseTriesTheBypassModifiers) {
  ASSERT_TRUE(makeTouchView(2));
  for (const char* mode : {"\x1b[?1000h", "\x1b[?1000l\x1b[?1049h"}) {
    feed(view_->nuvixSurface(), mode);
    nuvix_surface_t s = view_->nuvixSurface();
    ASSERT_TRUE(drainUntil(
        [&] { return nuvix_surface_mouse_captured(s) || nuvix_surface_is_alternate_screen(s); }));
    takeCalls();
    tap({50, 30});
    const Strings calls = takeCalls();
    // After the pointer move: position, press, release per attempt, until one is consumed.
    const std::vector<int> order = {9, 3, 1, 0};
    size_t i = 1;
    bool consumed = false;
    for (size_t attempt = 0; !consumed && attempt < order.size(); ++attempt, i += 3) {
      ASSERT_LE(i + 3, calls.size()) << mode;
      const std::string m = "mods=" + std::to_string(order[attempt]);
      EXPECT_EQ(calls[i], "pos 50,30 " + m) << mode;
      EXPECT_EQ(calls[i + 1].substr(0, 6 + m.size()), "press " + m) << mode;
      EXPECT_EQ(calls[i + 2].substr(0, 8 + m.size()), "release " + m) << mode;
      consumed = calls[i + 1].find("consumed") != std::string::npos ||
                 calls[i + 2].find("consumed") != std::string::npos;
    }
    EXPECT_EQ(calls.size(), i) << mode << ": nothing after the consumed attempt";
  }
}

TEST_F(TouchScrollTest, ATapStopsMomentumBeforeItClicks) {
  ASSERT_TRUE(makeTouchView(1));
  router_->fingerUp(1, drag({100, 100}, {0, 10}, 20));
  ASSERT_TRUE(scroll().momentumRunning());
  takeCalls();
  tap({200, 300});
  EXPECT_FALSE(scroll().momentumRunning());
  EXPECT_EQ(takeCalls().size(), 4u);
}

}  // namespace
}  // namespace velmoterm::view
