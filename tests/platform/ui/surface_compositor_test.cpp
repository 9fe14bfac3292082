// The terminal's frame reaches the window as it was drawn: every byte of an sRGB frame (the
// renderer's target when it blends in linear space) lands in the window unchanged, at its
// place one to one, with the ground around it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/gpu/headless.h"
#include "platform/ui/surface_compositor.h"

namespace platform::ui {
namespace {

TEST(SurfaceCompositor, AnSrgbFrameArrivesByteForByte) {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  auto host = gpu::HeadlessView::create();
  ASSERT_TRUE(host);
  gpu::Context::Current current(host.value->context());
  ASSERT_TRUE(current.ok());
  auto compositor = SurfaceCompositor::create();
  ASSERT_TRUE(compositor);

  // Every value in each channel, a row per channel order, so that no value is missed.
  constexpr uint32_t kFrameW = 256, kFrameH = 3, kWindowW = 260, kWindowH = 5;
  std::vector<uint8_t> bytes(size_t{kFrameW} * kFrameH * 4);
  for (uint32_t y = 0; y < kFrameH; ++y)
    for (uint32_t x = 0; x < kFrameW; ++x)
      for (uint32_t c = 0; c < 3; ++c)
        bytes[(size_t{y} * kFrameW + x) * 4 + c] =
            static_cast<uint8_t>(x * (1 + 2 * ((c + y) % 3)));
  auto frame = gpu::Target::create(std::make_shared<gpu::ShareGroup>(),
                                   gpu::PixelFormat::rgba8_srgb, kFrameW, kFrameH, 0);
  ASSERT_TRUE(frame);
  glBindTexture(GL_TEXTURE_2D, frame.value->image()->texture());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kFrameW, kFrameH, GL_RGBA, GL_UNSIGNED_BYTE,
                  bytes.data());

  GLuint texture = 0, framebuffer = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWindowW, kWindowH, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               nullptr);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum{GL_FRAMEBUFFER_COMPLETE});
  compositor->composite(frame.value->image().get(), {kWindowW, kWindowH}, {0, 1, 0});
  std::vector<uint8_t> window(size_t{kWindowW} * kWindowH * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kWindowW, kWindowH, GL_RGBA, GL_UNSIGNED_BYTE, window.data());

  size_t differing = 0, ground = 0;
  for (uint32_t y = 0; y < kWindowH; ++y) {
    // GL's rows count from the bottom; the frame's first row is the window's top.
    const uint8_t* row = &window[size_t{kWindowH - 1 - y} * kWindowW * 4];
    for (uint32_t x = 0; x < kWindowW; ++x) {
      const uint8_t* got = row + size_t{x} * 4;
      if (x < kFrameW && y < kFrameH) {
        const uint8_t* want = &bytes[(size_t{y} * kFrameW + x) * 4];
        for (int c = 0; c < 3; ++c)
          differing += got[c] != want[c];
      } else {
        ground += got[0] == 0 && got[1] == 255 && got[2] == 0;
      }
    }
  }
  EXPECT_EQ(differing, 0u);
  EXPECT_EQ(ground, size_t{kWindowW} * kWindowH - size_t{kFrameW} * kFrameH);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &texture);
  frame.value.reset();
  compositor.reset();
}

}  // namespace
}  // namespace platform::ui
