// A headless host with a device in its share group, for the GPU layer's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/gpu/device.h"
#include "platform/gpu/headless.h"

namespace platform::gpu::testing {

class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Software rendering, so that results are the same on every machine.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    auto view = HeadlessView::create();
    ASSERT_TRUE(view) << errorName(view.error);
    view_ = std::move(view.value);
    view_->addSublayer(std::make_shared<Layer>(view_->queue()));
    auto device = Device::create(view_->display(), &view_->context());
    ASSERT_TRUE(device) << errorName(device.error);
    device_ = std::move(device.value);
  }
  void TearDown() override {
    if (device_) {
      Context::Current current(device_->context());
      cleanup();
    }
    device_.reset();
  }
  // Releases the test's GL objects with the device's context current.
  virtual void cleanup() {}

  std::unique_ptr<HeadlessView> view_;
  std::unique_ptr<Device> device_;
};

// One triangle covering the whole target, y flipped so that row 0 is the top.
inline constexpr const char* kFullScreenVertex = R"(#version 330 core
void main() {
  vec2 p = vec2(gl_VertexID == 2 ? 3.0 : -1.0, gl_VertexID == 0 ? -3.0 : 1.0);
  gl_Position = vec4(p.x, -p.y, 1.0, 1.0);
}
)";

}  // namespace platform::gpu::testing
