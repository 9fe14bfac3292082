// The size rules, and a resize reaching the core once per settled size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "app/view/view_fixture.h"
#include "ssh/remote_session.h"
#include "ssh/terminal_bridge.h"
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

// An unfocused surface's renderer draws nothing itself: the view draws it after remote
// data until a while after the last; a focused one is left to its renderer.
TEST_F(ResizeTest, AnUnfocusedSurfaceIsDrawnByTheViewAfterRemoteData) {
  ASSERT_TRUE(makeView());
  view_->sizeDidChange({400, 600});
  view_->didMoveToWindow();
  int presents = 0;
  view_->setPresent([&] { ++presents; });
  const auto after = [&](milliseconds d) {
    clock_.advance(d);
    queue_.drain();
  };
  view_->remoteDataDidArrive();  // focused: nothing of the view's own
  after(milliseconds(500));
  EXPECT_EQ(presents, 0);
  lifecycle_.publish(platform::ui::LifecycleEvent::WindowDidLoseFocus);
  const int64_t renders = runtime_->renderCount();
  view_->remoteDataDidArrive();  // the first data after a quiet while shows at once
  EXPECT_EQ(presents, 1);
  EXPECT_EQ(runtime_->renderCount(), renders + 1);
  view_->remoteDataDidArrive();  // more within the interval waits for the next draw
  view_->remoteDataDidArrive();
  EXPECT_EQ(presents, 1);
  after(TerminalSurfaceView::kUnfocusedDrawInterval);
  EXPECT_EQ(presents, 2);
  EXPECT_EQ(runtime_->renderCount(), renders + 2);
  after(milliseconds(1000));  // a few more until the tail has passed, then none
  const int drawn = presents;
  EXPECT_GT(drawn, 2);
  EXPECT_LE(
      drawn,
      2 + TerminalSurfaceView::kUnfocusedDrawTail / TerminalSurfaceView::kUnfocusedDrawInterval +
          1);
  after(milliseconds(1000));
  EXPECT_EQ(presents, drawn);
  lifecycle_.publish(platform::ui::LifecycleEvent::WindowDidGainFocus);
  view_->remoteDataDidArrive();
  after(milliseconds(500));
  EXPECT_EQ(presents, drawn);
}

// A session that only records the window sizes the bridge sends it.
class WindowSizeRecorder final : public ssh::RemoteSession {
 public:
  explicit WindowSizeRecorder(std::vector<std::string>& sizes) : sizes_(sizes) {}
  void connect() override {}
  void send(std::string_view) override {}
  void updateWindowSize(int64_t columns, int64_t rows, int64_t width, int64_t height) override {
    sizes_.push_back(std::to_string(columns) + "x" + std::to_string(rows) + " " +
                     std::to_string(width) + "x" + std::to_string(height));
  }
  void close() override {}
  void insertTextViaTmux(std::string_view, Completion) override {}
  void insertImageViaRemoteFile(std::string, std::string_view, Completion) override {}
  void runTmuxCommand(std::string_view, OutputCompletion) override {}

 private:
  std::vector<std::string>& sizes_;
};

// Every change of the grid reaches the remote side once: a new pixel size and a new font
// size alike; what changes no grid (the same size again, focus, the life cycle) sends none.
TEST_F(ResizeTest, EachNewGridReachesTheRemoteSideOnceWhateverChangedIt) {
  ASSERT_TRUE(makeView());
  std::vector<std::string> sizes;
  view_->sizeDidChange({400, 600});
  ssh::TerminalBridge::Services services;
  services.loadSettings = [] {
    ssh::ConnectionSettings s;
    s.host = "example.invalid";
    s.username = "someone";
    return nuvix::Result<ssh::ConnectionSettings, std::string>(s);
  };
  services.makeSession = [&sizes](ssh::ConnectionSettings, ssh::SSHClientSession::Handlers) {
    return nuvix::Result<std::unique_ptr<ssh::RemoteSession>, std::string>(
        std::unique_ptr<ssh::RemoteSession>(std::make_unique<WindowSizeRecorder>(sizes)));
  };
  view_->attachBridge(ssh::TerminalBridge::create(runtime_, view_->nuvixSurface(), services));
  const auto grid = [this] {
    const nuvix_surface_size_s s = nuvix_surface_size(view_->nuvixSurface());
    return std::to_string(s.columns) + "x" + std::to_string(s.rows) + " 400x600";
  };
  const std::string small = grid();
  ASSERT_EQ(sizes, std::vector<std::string>{small});  // the size the session starts with

  view_->applyTerminalFontSize(14);
  const std::string large = grid();
  ASSERT_NE(large, small);
  EXPECT_EQ(sizes, (std::vector<std::string>{small, large}));
  view_->applyTerminalFontSize(14);
  view_->sizeDidChange({400, 600});
  clock_.advance(milliseconds(60));
  queue_.drain();
  view_->setSurfaceFocus(false, "test");
  lifecycle_.publish(platform::ui::LifecycleEvent::WindowDidLoseFocus);
  lifecycle_.publish(platform::ui::LifecycleEvent::WindowDidGainFocus);
  EXPECT_EQ(sizes.size(), 2u);
  view_->applyTerminalFontSize(7);
  EXPECT_EQ(sizes, (std::vector<std::string>{small, large, small}));
  view_->sizeDidChange({300, 600});
  clock_.advance(milliseconds(60));
  queue_.drain();
  ASSERT_EQ(sizes.size(), 4u);
  EXPECT_NE(sizes.back(), small);
  view_->attachBridge(nullptr);
}

}  // namespace
}  // namespace velmoterm::view
