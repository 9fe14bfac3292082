// Putting a rectangle of the window's back buffer on an X11 window (Xvfb), read back by
// another client of the server: the rectangle lands where it lies in the window, upright
// and in its colours, and the rest of the window keeps what the last swap showed.
#include "platform/ui/window_put.h"
#include "sdl_on_xvfb.h"

#include <SDL2/SDL.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

// After the test framework: Xlib's headers define None, which it uses as a name.
#include <SDL2/SDL_syswm.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace platform::ui {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

class WindowPutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x_.start()) GTEST_SKIP() << x_.skipReason();
    {
      // Mesa keeps blocks of a context's drivers until the process ends.
      testing::LeakCheckOff off;
      window_ =
          SDL_CreateWindow("put", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
      context_ = SDL_GL_CreateContext(window_);
    }
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    ASSERT_NE(context_, nullptr) << SDL_GetError();
    ASSERT_EQ(SDL_GL_MakeCurrent(window_, context_), 0);
    // What is not put must stay as the last swap left it.
    if (eglSurfaceAttrib(eglGetCurrentDisplay(), eglGetCurrentSurface(EGL_DRAW), EGL_SWAP_BEHAVIOR,
                         EGL_BUFFER_PRESERVED) != EGL_TRUE)
      GTEST_SKIP() << "the window's surface does not keep its pixels";
    put_ = WindowPut::create(window_);
    ASSERT_TRUE(put_) << "an X11 window takes puts";
    reader_ = xcb_connect(x_.display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(reader_), 0);
  }
  void TearDown() override {
    put_.reset();
    if (reader_ != nullptr) xcb_disconnect(reader_);
    if (context_ != nullptr) SDL_GL_DeleteContext(context_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    x_.stop();
  }

  // Fills `r` (top left origin) of the back buffer; none: all of it.
  static void fill(uint32_t rgb, const gpu::PixelRect* r = nullptr) {
    // The rasteriser keeps blocks of the draws it set up until the process ends.
    testing::LeakCheckOff off;
    if (r != nullptr) {
      glEnable(GL_SCISSOR_TEST);
      glScissor(static_cast<GLint>(r->x), static_cast<GLint>(kHeight - r->y - r->height),
                static_cast<GLsizei>(r->width), static_cast<GLsizei>(r->height));
    }
    glClearColor(static_cast<float>((rgb >> 16) & 0xff) / 255.0f,
                 static_cast<float>((rgb >> 8) & 0xff) / 255.0f,
                 static_cast<float>(rgb & 0xff) / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
  }

  // The window's pixels as the server holds them, 0xRRGGBB, top row first.
  std::vector<uint32_t> shown() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    EXPECT_EQ(SDL_GetWindowWMInfo(window_, &info), SDL_TRUE);
    xcb_get_image_reply_t* reply =
        xcb_get_image_reply(reader_,
                            xcb_get_image(reader_, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                          static_cast<xcb_drawable_t>(info.info.x11.window), 0, 0,
                                          kWidth, kHeight, ~0u),
                            nullptr);
    std::vector<uint32_t> pixels;
    if (reply == nullptr) return pixels;
    const auto* data = reinterpret_cast<const uint32_t*>(xcb_get_image_data(reply));
    if (xcb_get_image_data_length(reply) >= kWidth * kHeight * 4) {
      for (int i = 0; i < kWidth * kHeight; ++i)
        pixels.push_back(data[i] & 0xffffff);
    }
    std::free(reply);
    return pixels;
  }
  // The window's pixels once the one at x, y is `rgb` (another client's requests reach
  // the server in their own time; the window's come in order), at most 5 s.
  std::vector<uint32_t> shownOnce(uint32_t x, uint32_t y, uint32_t rgb) {
    std::vector<uint32_t> p;
    for (int i = 0; i < 500; ++i) {
      p = shown();
      if (p.size() == size_t{kWidth} * kHeight && at(p, x, y) == rgb) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return p;
  }

  static uint32_t at(const std::vector<uint32_t>& p, uint32_t x, uint32_t y) {
    return p[size_t{y} * kWidth + x];
  }

  testing::SdlOnXvfb x_;
  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  std::unique_ptr<WindowPut> put_;
  xcb_connection_t* reader_ = nullptr;
};

TEST_F(WindowPutTest, ARectangleLandsWhereItLiesUprightAndTheRestStays) {
  fill(0x102030);
  SDL_GL_SwapWindow(window_);
  ASSERT_EQ(at(shownOnce(0, 0, 0x102030), 0, 0), 0x102030u);

  // Rectangles at the top, at the bottom edge (the rows GL counts first) and at the right.
  const gpu::PixelSize target{kWidth, kHeight};
  struct Case {
    gpu::PixelRect rect;
    uint32_t rgb;
  };
  const Case cases[] = {
      {{2, 1, 5, 3}, 0xff0000},
      {{10, kHeight - 4, 7, 4}, 0x00ff00},
      {{kWidth - 3, 20, 3, 9}, 0x0000ff},
  };
  for (const Case& c : cases) {
    fill(c.rgb, &c.rect);
    // A row split in two colours shows whether the rows arrive upright.
    gpu::PixelRect top = c.rect;
    top.height = 1;
    fill(0xffffff, &top);
    ASSERT_TRUE(put_->put(c.rect, target));
  }
  const std::vector<uint32_t> p = shownOnce(kWidth - 1, 21, 0x0000ff);
  ASSERT_EQ(p.size(), size_t{kWidth} * kHeight);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      uint32_t want = 0x102030;
      for (const Case& c : cases) {
        const gpu::PixelRect& r = c.rect;
        if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height)
          want = y == r.y ? 0xffffff : c.rgb;
      }
      ASSERT_EQ(at(p, x, y), want) << "at " << x << "," << y;
    }
  }
}

TEST_F(WindowPutTest, ARectanglePastTheWindowIsCutToIt) {
  fill(0x000000);
  SDL_GL_SwapWindow(window_);
  ASSERT_EQ(at(shownOnce(0, 0, 0x000000), 0, 0), 0x000000u);
  fill(0xffffff);
  ASSERT_TRUE(put_->put({kWidth - 2, kHeight - 2, 10, 10}, {kWidth, kHeight}));
  ASSERT_TRUE(put_->put({kWidth + 5, 0, 4, 4}, {kWidth, kHeight}));  // nothing of it inside
  const std::vector<uint32_t> p = shownOnce(kWidth - 1, kHeight - 1, 0xffffff);
  ASSERT_EQ(p.size(), size_t{kWidth} * kHeight);
  EXPECT_EQ(at(p, kWidth - 1, kHeight - 1), 0xffffffu);
  EXPECT_EQ(at(p, kWidth - 2, kHeight - 2), 0xffffffu);
  EXPECT_EQ(at(p, kWidth - 3, kHeight - 3), 0x000000u);
  EXPECT_EQ(at(p, kWidth - 1, 0), 0x000000u);
}

TEST_F(WindowPutTest, ARectangleOfManyBandsLandsRowByRowUpright) {
  // Bands of five rows of the window: a put of all of it takes ten, the last of three rows.
  const std::unique_ptr<WindowPut> banded = WindowPut::create(window_, kWidth * 4 * 5);
  ASSERT_TRUE(banded);
  fill(0x000000);
  SDL_GL_SwapWindow(window_);
  ASSERT_EQ(at(shownOnce(0, 0, 0x000000), 0, 0), 0x000000u);
  // Each row its own colour: a band put in another's place or upside down shows.
  const auto rowColour = [](uint32_t y) { return 0x040810u * (y + 1); };
  for (uint32_t y = 0; y < kHeight; ++y) {
    const gpu::PixelRect row{0, y, kWidth, 1};
    fill(rowColour(y), &row);
  }
  const gpu::PixelSize target{kWidth, kHeight};
  ASSERT_TRUE(banded->put({0, 0, kWidth, kHeight}, target));
  // From the middle of a band to past the window's bottom, narrower than the window: its
  // bands hold more rows.
  const gpu::PixelRect part{3, 7, 20, 50};
  fill(0xffffff, &part);
  ASSERT_TRUE(banded->put(part, target));
  const std::vector<uint32_t> p = shownOnce(3, kHeight - 1, 0xffffff);
  ASSERT_EQ(p.size(), size_t{kWidth} * kHeight);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const bool inPart = x >= part.x && x < part.x + part.width && y >= part.y;
      ASSERT_EQ(at(p, x, y), inPart ? 0xffffffu : rowColour(y)) << "at " << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace platform::ui
