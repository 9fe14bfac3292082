// The runtime fixture with a terminal view on a headless host: the host's display and
// context are the share group the core's renderer joins, its layer is laid out by the
// view, and the scale and window are the test's to set.
#pragma once

#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/runtime/runtime_fixture.h"
#include "platform/gpu/headless.h"
#include "platform/ui/touch_router.h"
#include "view/terminal_view.h"

namespace velmoterm::view::testing {

class HeadlessViewHost final : public TerminalViewHost {
 public:
  HeadlessViewHost() {
    auto made = platform::gpu::HeadlessView::create();
    if (made) view = std::move(made.value);
  }
  void* hostView() override { return view.get(); }
  double screenScale() const override { return scale; }
  bool isAttachedToWindow() const override { return attached; }
  void layoutLayers(SizePoints size, double s) override {
    layouts.push_back(size);
    if (auto layer = view->layer()) layer->setContentsScale(s);
    view->setBounds(size.width, size.height);
  }
  size_t layerCount() const override { return view->layer() ? 1 : 0; }
  std::shared_ptr<platform::ui::View> snapshotView(platform::ui::Rect frame) override {
    if (!snapshots) return nullptr;
    ++snapshotsTaken;
    // The picture's contents do not matter to the swipe's logic.
    auto snapshot = std::make_shared<platform::ui::View>(frame);
    return snapshot;
  }

  std::unique_ptr<platform::gpu::HeadlessView> view;
  double scale = 1.0;
  bool attached = true;
  bool snapshots = true;  // false: the host has no picture to snapshot
  int snapshotsTaken = 0;
  std::vector<SizePoints> layouts;
};

class ViewTest : public runtime::testing::RuntimeTest {
 protected:
  void TearDown() override {
    view_.reset();  // the surface before its host and the runtime
    host_.reset();
    RuntimeTest::TearDown();
  }
  std::shared_ptr<TerminalSurfaceView> makeView(SurfaceStateCalls calls = {},
                                                SurfaceInputCalls inputCalls = {}) {
    if (!runtime_) start();
    host_ = std::make_unique<HeadlessViewHost>();
    if (!host_->view) return nullptr;
    view_ = TerminalSurfaceView::create(
        {runtime_, *host_, queue_, lifecycle_, frames_, calls, inputCalls});
    if (view_) view_->setOnSizeApplied([this] { ++sizesApplied_; });
    return view_;
  }

  platform::ui::FrameClock frames_{queue_};
  std::unique_ptr<HeadlessViewHost> host_;
  std::shared_ptr<TerminalSurfaceView> view_;
  int sizesApplied_ = 0;
};

}  // namespace velmoterm::view::testing

namespace velmoterm::view::testing {

// The core calls of the touch controllers, recorded and passed on to the real core.
struct InputCallLog {
  static std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
  }
  static void mousePos(nuvix_surface_t s, double x, double y, nuvix_input_mods_e mods) {
    lines().push_back("pos " + std::to_string(static_cast<int>(x)) + "," +
                      std::to_string(static_cast<int>(y)) + " mods=" + std::to_string(mods));
    nuvix_surface_mouse_pos(s, x, y, mods);
  }
  static bool mouseButton(nuvix_surface_t s, nuvix_input_mouse_state_e state,
                          nuvix_input_mouse_button_e button, nuvix_input_mods_e mods) {
    const bool consumed = nuvix_surface_mouse_button(s, state, button, mods);
    lines().push_back(std::string(state == NUVIX_MOUSE_PRESS ? "press" : "release") +
                      " mods=" + std::to_string(mods) + (consumed ? " consumed" : ""));
    return consumed;
  }
  static bool bindingAction(nuvix_surface_t s, const char* action, size_t len) {
    lines().push_back("action " + std::string(action, len));
    return nuvix_surface_binding_action(s, action, len);
  }
  static SurfaceInputCalls calls() {
    SurfaceInputCalls c;
    c.mousePos = mousePos;
    c.mouseButton = mouseButton;
    c.bindingAction = bindingAction;
    return c;
  }
};

// A terminal view of 400 x 600 points in a window's view tree, touched through the touch
// router on the manual clock; the bytes for the remote side are recorded.
class TouchViewTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    InputCallLog::lines().clear();
  }
  void TearDown() override {
    router_.reset();
    root_.reset();
    ViewTest::TearDown();
  }
  // False when no view could be made (no GL).
  bool makeTouchView(double scale = 2) {
    router_.reset();  // a view made before goes first, then its host
    root_.reset();
    view_.reset();
    host_.reset();
    if (!runtime_) start();
    auto host = std::make_unique<HeadlessViewHost>();
    host->scale = scale;
    if (!host->view) return false;
    host_ = std::move(host);
    view_ = TerminalSurfaceView::create(
        {runtime_, *host_, queue_, lifecycle_, frames_, {}, InputCallLog::calls()});
    if (!view_) return false;
    view_->sizeDidChange({400, 600});
    view_->setRemoteByteSink([this](std::span<const uint8_t> b) {
      sent_.emplace_back(reinterpret_cast<const char*>(b.data()), b.size());
    });
    root_ = std::make_shared<platform::ui::View>(platform::ui::Rect{0, 0, 400, 800});
    root_->addSubview(view_->uiView());
    router_ = std::make_unique<platform::ui::TouchRouter>(root_, queue_);
    return true;
  }
  nuvix_surface_size_s surfaceSize() const { return nuvix_surface_size(view_->nuvixSurface()); }
  void advance(platform::dispatch::Duration d) {
    clock_.advance(d);
    queue_.drain();
  }
  // Frame by frame, so that every display link sees each frame.
  void runFrames(int frames) {
    for (int i = 0; i < frames; ++i)
      advance(platform::ui::FrameClock::kFrameInterval);
  }
  void tap(platform::ui::Point p) {
    router_->fingerDown(1, p);
    router_->fingerUp(1, p);
  }
  // Finger 1 down at `from`, then `steps` moves of `step` every 10 ms; returns the end.
  platform::ui::Point drag(platform::ui::Point from, platform::ui::Point step, int steps,
                           bool down = true) {
    if (down) router_->fingerDown(1, from);
    platform::ui::Point p = from;
    for (int i = 0; i < steps; ++i) {
      clock_.advance(std::chrono::milliseconds(10));
      p = {p.x + step.x, p.y + step.y};
      router_->fingerMoved(1, p);
      queue_.drain();
    }
    return p;
  }
  std::vector<std::string> takeCalls() {
    std::vector<std::string> c = InputCallLog::lines();
    InputCallLog::lines().clear();
    return c;
  }

  std::shared_ptr<platform::ui::View> root_;
  std::unique_ptr<platform::ui::TouchRouter> router_;
  std::vector<std::string> sent_;
};

}  // namespace velmoterm::view::testing
