// The runtime fixture with a terminal view on a headless host: the host's display and
// context are the share group the core's renderer joins, its layer is laid out by the
// view, and the scale and window are the test's to set.
#pragma once

#include <memory>
#include <vector>

#include "app/runtime/runtime_fixture.h"
#include "platform/gpu/headless.h"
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
