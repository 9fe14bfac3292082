// The size rules, and a resize reaching the core once per settled size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "app/view/view_fixture.h"
#include "view/size_rules.h"

namespace velmoterm::view {
namespace {

using std::chrono::milliseconds;

TEST(SizeRules, PointsTimesScaleTruncatedAndAtLeastOne) {
  constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double points;
    double scale;
    uint32_t pixels;
  } cases[] = {
      {100.4, 3, 301},                              // truncated, not rounded to 302
      {430, 2, 860},   {430, 1, 430}, {0.2, 3, 1},  // 0.6 px: at least one
      {0, 2, 1},       {-20, 2, 1},   {std::nan(""), 2, 1}, {inf, 1, 1}, {100, std::nan(""), 1},
      {1e12, 1, kMax},  // past 32 bits: the largest count, not a wrapped one
  };
  for (const Case& c : cases)
    EXPECT_EQ(pixelSide(c.points, c.scale), c.pixels) << c.points << " pt at " << c.scale;
  EXPECT_EQ(pixelExtent({100.4, 0}, 3), (PixelExtent{301, 1}));
}

TEST(SizeRules, TheTerminalFillsTheWindowAboveTheKeyboardArea) {
  struct Case {
    double keyboard;
    SizePoints window;
    SizePoints terminal;
  } cases[] = {
      {0, {430, 860}, {430, 860}},  {300, {430, 860}, {430, 560}},   {900, {430, 860}, {430, 0}},
      {-5, {430, 860}, {430, 860}}, {0, {-1, std::nan("")}, {0, 0}},
  };
  for (const Case& c : cases) {
    const SizePoints got = TerminalLayout{c.keyboard}.terminalSize(c.window);
    EXPECT_EQ(got, c.terminal) << "keyboard " << c.keyboard;
  }
}

TEST(SizeRules, WindowScaleIsPixelsPerPoint) {
  EXPECT_EQ(windowScale(430, 860), 2.0);
  EXPECT_EQ(windowScale(430, 430), 1.0);
  EXPECT_EQ(windowScale(0, 860), 1.0);
  EXPECT_EQ(windowScale(430, 0), 1.0);
}

using ResizeTest = testing::ViewTest;

TEST_F(ResizeTest, TheFirstSizeIsAppliedAtOnceAndLaterOnesOncePerSettledSize) {
  ASSERT_TRUE(makeView());
  view_->sizeDidChange({430, 860});
  EXPECT_EQ(sizesApplied_, 1);
  EXPECT_EQ(view_->appliedPixelSize(), (PixelExtent{430, 860}));
  EXPECT_EQ(nuvix_surface_size(view_->nuvixSurface()).width_px, 430u);

  // A live resize: many sizes in a row, none of them reaching the core yet.
  for (double w : {440.0, 470.0, 500.0, 520.0})
    view_->sizeDidChange({w, 800});
  queue_.drain();
  EXPECT_EQ(sizesApplied_, 1);
  clock_.advance(TerminalSurfaceView::kResizeSettle - milliseconds(1));
  queue_.drain();
  EXPECT_EQ(sizesApplied_, 1);
  view_->sizeDidChange({521, 800});  // still moving: the wait starts again
  clock_.advance(milliseconds(2));
  queue_.drain();
  EXPECT_EQ(sizesApplied_, 1);
  clock_.advance(TerminalSurfaceView::kResizeSettle);
  queue_.drain();
  EXPECT_EQ(sizesApplied_, 2);
  EXPECT_EQ(view_->appliedPixelSize(), (PixelExtent{521, 800}));
  EXPECT_EQ(nuvix_surface_size(view_->nuvixSurface()).width_px, 521u);
  ASSERT_EQ(host_->layouts.size(), 2u);
  EXPECT_EQ(host_->layouts.back(), (SizePoints{521, 800}));
}

TEST_F(ResizeTest, ASizeThatGivesThePixelsAlreadySentSendsNothing) {
  ASSERT_TRUE(makeView());
  view_->sizeDidChange({430, 860});
  for (SizePoints same : {SizePoints{430, 860}, SizePoints{430.7, 860.2}}) {
    view_->sizeDidChange(same);
    clock_.advance(TerminalSurfaceView::kResizeSettle);
    queue_.drain();
  }
  EXPECT_EQ(sizesApplied_, 1);
  EXPECT_EQ(host_->layouts.size(), 1u);
  // The same points on a screen of another scale are other pixels.
  host_->scale = 2;
  view_->sizeDidChange({430, 860});
  clock_.advance(TerminalSurfaceView::kResizeSettle);
  queue_.drain();
  EXPECT_EQ(sizesApplied_, 2);
  EXPECT_EQ(view_->appliedPixelSize(), (PixelExtent{860, 1720}));
}

TEST_F(ResizeTest, AZeroSizeGivesAOnePixelSurface) {
  ASSERT_TRUE(makeView());
  view_->sizeDidChange({0, 0});
  EXPECT_EQ(view_->appliedPixelSize(), (PixelExtent{1, 1}));
  const nuvix_surface_size_s s = nuvix_surface_size(view_->nuvixSurface());
  EXPECT_GE(s.columns, 1);
  EXPECT_GE(s.rows, 1);
}

TEST_F(ResizeTest, ThePendingSizeOfAViewThatWentAwayIsNeverApplied) {
  ASSERT_TRUE(makeView());
  view_->sizeDidChange({430, 860});
  view_->sizeDidChange({300, 300});
  view_.reset();
  clock_.advance(TerminalSurfaceView::kResizeSettle);
  queue_.drain();  // the timer went with the view (ASan: nothing touches it)
  EXPECT_EQ(sizesApplied_, 1);
}

TEST_F(ResizeTest, TheLayerCountIsLoggedOnceOnTheFirstSizeChange) {
  ASSERT_TRUE(makeView());
  view_->sizeDidChange({430, 860});
  view_->sizeDidChange({300, 300});
  clock_.advance(TerminalSurfaceView::kResizeSettle);
  queue_.drain();
  EXPECT_EQ(count("iosurface layer count=1"), 1u);
}

TEST_F(ResizeTest, TheFontSizeIsSentOnlyWhenItsQuantisedValueChanges) {
  ASSERT_TRUE(makeView());
  EXPECT_DOUBLE_EQ(view_->appliedTerminalFontSize(), 7.0);  // the stored default
  view_->applyTerminalFontSize(7.04);
  EXPECT_DOUBLE_EQ(view_->appliedTerminalFontSize(), 7.0);
  view_->applyTerminalFontSize(7.06);
  EXPECT_DOUBLE_EQ(view_->appliedTerminalFontSize(), 7.1);
  view_->applyTerminalFontSize(30);
  view_->applyTerminalFontSize(25);
  EXPECT_DOUBLE_EQ(view_->appliedTerminalFontSize(), 24.0);
  EXPECT_EQ(count("applied live terminal font size points=7.1"), 1u);
  EXPECT_EQ(count("applied live terminal font size points=24.0"), 1u);
  EXPECT_EQ(count("applied live terminal font size points=7.0"), 0u);
}

}  // namespace
}  // namespace velmoterm::view
