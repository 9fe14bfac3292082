// The terminal's frame reaches the window as it was drawn: every byte of an sRGB frame (the
// renderer's target when it blends in linear space) lands in the window unchanged, at its
// place one to one, with the ground around it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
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

// A frame of `width` x `height` whose every pixel differs from its neighbours, rows top
// to bottom.
std::vector<uint8_t> patterned(uint32_t width, uint32_t height) {
  std::vector<uint8_t> bytes(size_t{width} * height * 4);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &bytes[(size_t{y} * width + x) * 4];
      p[0] = static_cast<uint8_t>(x * 7 + 1);
      p[1] = static_cast<uint8_t>(y * 11 + 2);
      p[2] = static_cast<uint8_t>((x ^ y) * 13 + 3);
      p[3] = 255;
    }
  return bytes;
}

struct Placement {
  const char* name;
  uint32_t frameW, frameH;
  bool shared;  // the frame's own texture, else its pixels uploaded
  std::optional<gpu::PixelRect> clip;
};

// Every window pixel after a composite over a window painted red: inside the clip the
// frame's texel at the same place from the top left, or the ground past the frame; outside
// the clip the red it had.
TEST(SurfaceCompositor, EachWindowPixelShowsItsTexelTheGroundOrWhatWasThere) {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  auto host = gpu::HeadlessView::create();
  ASSERT_TRUE(host);
  gpu::Context::Current current(host.value->context());
  ASSERT_TRUE(current.ok());
  auto compositor = SurfaceCompositor::create();
  ASSERT_TRUE(compositor);
  constexpr uint32_t kWindowW = 37, kWindowH = 23;
  const Placement cases[] = {
      {"smaller, whole window", 30, 17, true, std::nullopt},
      {"larger than the window, cut", 50, 40, true, std::nullopt},
      {"clip across the frame's corner", 30, 17, true, gpu::PixelRect{25, 12, 10, 9}},
      {"clip past the window's edge", 30, 17, true, gpu::PixelRect{3, 20, 100, 100}},
      {"clip in the ground beside the frame", 30, 17, true, gpu::PixelRect{31, 2, 4, 9}},
      {"clip across the frame's right edge", 30, 17, true, gpu::PixelRect{20, 3, 17, 6}},
      {"clip inside the frame", 30, 17, true, gpu::PixelRect{4, 5, 9, 7}},
      {"read back, smaller", 30, 17, false, std::nullopt},
      {"read back, larger", 50, 40, false, std::nullopt},
  };
  GLuint texture = 0, framebuffer = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWindowW, kWindowH, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               nullptr);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum{GL_FRAMEBUFFER_COMPLETE});

  for (const Placement& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = patterned(c.frameW, c.frameH);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    std::unique_ptr<gpu::Target> frame;
    if (c.shared) {
      auto made = gpu::Target::create(std::make_shared<gpu::ShareGroup>(), gpu::PixelFormat::rgba8,
                                      c.frameW, c.frameH, 0);
      ASSERT_TRUE(made);
      frame = std::move(made.value);
      glBindTexture(GL_TEXTURE_2D, frame->image()->texture());
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(c.frameW),
                      static_cast<GLsizei>(c.frameH), GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
      glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);  // the target's making bound its own
      compositor->composite(frame->image().get(), {kWindowW, kWindowH}, {0, 0, 1},
                            c.clip ? &*c.clip : nullptr);
    } else {
      compositor->compositePixels({c.frameW, c.frameH, bytes}, {kWindowW, kWindowH}, {0, 0, 1});
    }
    // What the compositor left bound is what it found: the window's framebuffer.
    GLint read = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    EXPECT_EQ(static_cast<GLuint>(read), framebuffer);
    glDisable(GL_SCISSOR_TEST);

    std::vector<uint8_t> window(size_t{kWindowW} * kWindowH * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWindowW, kWindowH, GL_RGBA, GL_UNSIGNED_BYTE, window.data());
    size_t wrong = 0;
    for (uint32_t y = 0; y < kWindowH; ++y) {
      for (uint32_t x = 0; x < kWindowW; ++x) {
        const uint8_t* got = &window[(size_t{kWindowH - 1 - y} * kWindowW + x) * 4];
        uint8_t want[3] = {0, 0, 255};
        const bool inClip = !c.clip || (x >= c.clip->x && x - c.clip->x < c.clip->width &&
                                        y >= c.clip->y && y - c.clip->y < c.clip->height);
        if (!inClip) {
          want[2] = 0;
          want[0] = 255;
        } else if (x < c.frameW && y < c.frameH) {
          const uint8_t* texel = &bytes[(size_t{y} * c.frameW + x) * 4];
          want[0] = texel[0];
          want[1] = texel[1];
          want[2] = texel[2];
        }
        wrong += got[0] != want[0] || got[1] != want[1] || got[2] != want[2];
      }
    }
    EXPECT_EQ(wrong, 0u);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &texture);
  compositor.reset();
}

}  // namespace
}  // namespace platform::ui
