// A renderer drawing into the layer of a headless host, with a host whose mailbox can be
// made to refuse messages.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/gpu/headless.h"
#include "renderer/renderer.h"

namespace nuvix::renderer::testing {

class RecordingHost final : public HostMessages {
 public:
  bool rendererHealth(Health health) override {
    std::lock_guard lock(mutex_);
    if (refuse_ > 0) {
      --refuse_;
      return false;
    }
    reports_.push_back(health);
    return true;
  }
  bool scrollbar(const Scrollbar& s) override {
    std::lock_guard lock(mutex_);
    if (refuse_ > 0) {
      --refuse_;
      return false;
    }
    scrollbars_.push_back(s);
    return true;
  }
  std::vector<Scrollbar> scrollbars() const {
    std::lock_guard lock(mutex_);
    return scrollbars_;
  }
  std::vector<Health> reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  // The next `n` pushes find the mailbox full.
  void refuse(int n) {
    std::lock_guard lock(mutex_);
    refuse_ = n;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Health> reports_;
  std::vector<Scrollbar> scrollbars_;
  int refuse_ = 0;
};

class RendererTest : public ::testing::Test {
 protected:
  // 6 by 3 cells of 8 by 16 pixels inside padding top 3, bottom 5, right 6, left 4: a
  // 58 by 56 pixel screen, shown on a layer of 29 by 28 points at scale 2.
  static constexpr Size kSize{58, 56, 8, 16, {3, 5, 6, 4}};

  void SetUp() override {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    auto view = platform::gpu::HeadlessView::create();
    ASSERT_TRUE(view) << platform::gpu::errorName(view.error);
    view_ = std::move(view.value);
    view_->setBounds(29, 28);
  }
  void TearDown() override { renderer_.reset(); }

  void makeRenderer(const DerivedConfig& config) {
    auto made = Renderer::create({view_->display(), &view_->context(), view_.get(), 2.0, &host_},
                                 config, kSize);
    ASSERT_TRUE(made) << errorName(made.error());
    renderer_ = std::move(*made);
  }
  // Draws `cells` and reads back the red channel at the middle of cells 0 and 1 of row 0;
  // {-1, -1} when the frame could not be read.
  std::pair<int, int> firstTwoCellsDrawn(const CellBuffers& cells) {
    renderer_->setCells(cells);
    EXPECT_TRUE(renderer_->drawFrame(true));
    auto frame = view_->readBack();
    EXPECT_TRUE(frame);
    if (!frame) return {-1, -1};
    return {frame.value.at(4 + 3, 3 + 8)[0], frame.value.at(4 + 11, 3 + 8)[0]};
  }

  std::unique_ptr<platform::gpu::HeadlessView> view_;
  RecordingHost host_;
  std::unique_ptr<Renderer> renderer_;
};

}  // namespace nuvix::renderer::testing
