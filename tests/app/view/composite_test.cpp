// The window's compositing, headless: the core's frame is drawn into a window-sized
// target of the host's context, read back there, and found pixel for pixel at the top
// left, with the window's ground below it (where the keyboard will be). Both roads: the
// frame's own texture (shared context) and pixels read back and uploaded.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/view/view_fixture.h"
#include "platform/ui/surface_compositor.h"
#include "platform/ui/view_compositor.h"

namespace velmoterm::view {
namespace {

namespace gpu = platform::gpu;
using platform::ui::SurfaceCompositor;

constexpr uint32_t kWidth = 240;
constexpr uint32_t kHeight = 120;
constexpr uint32_t kKeyboard = 40;  // window rows below the terminal
const platform::ui::Rgb kGround{31 / 255.0, 22 / 255.0, 18 / 255.0};

// A window-sized colour target of the current context, read back top row first.
class WindowTarget {
 public:
  WindowTarget(uint32_t width, uint32_t height) : width_(width), height_(height) {
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
  }
  ~WindowTarget() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteTextures(1, &texture_);
  }
  bool complete() const {
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  }
  gpu::Pixels read() const {
    gpu::Pixels p{width_, height_, std::vector<uint8_t>(size_t{width_} * height_ * 4)};
    std::vector<uint8_t> rows(p.rgba.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), GL_RGBA,
                 GL_UNSIGNED_BYTE, rows.data());
    const size_t stride = size_t{width_} * 4;
    for (uint32_t y = 0; y < height_; ++y)
      std::copy_n(&rows[(height_ - 1 - y) * stride], stride, &p.rgba[y * stride]);
    return p;
  }

 private:
  uint32_t width_;
  uint32_t height_;
  GLuint texture_ = 0;
  GLuint framebuffer_ = 0;
};

class CompositeTest : public testing::ViewTest {
 protected:
  // A surface of kWidth × kHeight with red, green and plain text, and its frame read back.
  void showText() {
    ASSERT_TRUE(makeView());
    view_->sizeDidChange({kWidth, kHeight});
    feed(view_->nuvixSurface(),
         "\x1b[1;32muser@host\x1b[0m:~$ ls\r\n\x1b[41m RED \x1b[0m notes.txt\r\n");
    ASSERT_TRUE(drainUntil([&] {
      runtime_->render(view_->nuvixSurface());
      auto read = host_->view->readBack();
      if (!read || read.value.width != kWidth) return false;
      frame_ = std::move(read.value);
      for (size_t i = 0; i < frame_.rgba.size(); i += 4)
        if (frame_.rgba[i] > frame_.rgba[i + 1] + 80) return true;  // the red cells
      return false;
    }));
  }
  // Checks the frame at the top left of `window` and the ground everywhere else.
  void expectFrameOnGround(const gpu::Pixels& window) {
    int differences = 0;
    for (uint32_t y = 0; y < window.height; ++y) {
      for (uint32_t x = 0; x < window.width; ++x) {
        const uint8_t* got = window.at(x, y);
        const uint8_t ground[4] = {31, 22, 18, 255};
        const uint8_t* want = y < frame_.height && x < frame_.width ? frame_.at(x, y) : ground;
        for (int c = 0; c < 3; ++c)
          if (std::abs(got[c] - want[c]) > 1) ++differences;
      }
    }
    EXPECT_EQ(differences, 0);
  }

  gpu::Pixels frame_;
};

TEST_F(CompositeTest, TheSharedFrameIsDrawnOneToOneAboveTheGround) {
  showText();
  gpu::Context::Current current(host_->view->context());
  ASSERT_TRUE(current.ok());
  auto compositor = SurfaceCompositor::create();
  ASSERT_TRUE(compositor);
  WindowTarget target(kWidth, kHeight + kKeyboard);
  ASSERT_TRUE(target.complete());
  auto image = host_->view->layer()->contents();
  ASSERT_TRUE(image);
  compositor->composite(image.get(), {kWidth, kHeight + kKeyboard}, kGround);
  const gpu::Pixels window = target.read();
  expectFrameOnGround(window);
  gpu::writePng(std::string(VELMOTERM_TEST_PNG_DIR) + "/composite-shared.png", window);
  compositor.reset();
}

TEST_F(CompositeTest, AFrameReadBackAndUploadedLooksTheSame) {
  showText();
  gpu::Context::Current current(host_->view->context());
  ASSERT_TRUE(current.ok());
  auto compositor = SurfaceCompositor::create();
  ASSERT_TRUE(compositor);
  WindowTarget target(kWidth, kHeight + kKeyboard);
  compositor->compositePixels(frame_, {kWidth, kHeight + kKeyboard}, kGround);
  const gpu::Pixels window = target.read();
  expectFrameOnGround(window);
  gpu::writePng(std::string(VELMOTERM_TEST_PNG_DIR) + "/composite-read-back.png", window);
  compositor.reset();
}

TEST_F(CompositeTest, WithoutAFrameTheWindowShowsItsGround) {
  auto made = gpu::HeadlessView::create();
  ASSERT_TRUE(made);
  gpu::Context::Current current(made.value->context());
  auto compositor = SurfaceCompositor::create();
  ASSERT_TRUE(compositor);
  WindowTarget target(8, 8);
  compositor->composite(nullptr, {8, 8}, kGround);
  const gpu::Pixels window = target.read();
  EXPECT_EQ(window.at(7, 7)[0], 31);
  EXPECT_EQ(window.at(0, 0)[2], 18);
  compositor.reset();
}

// The app's own views over the frame: painted at the screen's scale, placed by their frames
// and translations, blended with their alpha, hidden ones left out.
TEST_F(CompositeTest, ViewsAreDrawnAtTheirPlaceWithTheirAlphaOverTheFrame) {
  auto made = gpu::HeadlessView::create();
  ASSERT_TRUE(made);
  gpu::Context::Current current(made.value->context());
  auto compositor = SurfaceCompositor::create();
  auto views = platform::ui::ViewCompositor::create();
  ASSERT_TRUE(compositor && views);
  using platform::ui::Rect;
  using platform::ui::View;
  const auto solid = [](double r, double g, double b) {
    return [r, g, b](cairo_t* cr, platform::ui::Size size) {
      cairo_set_source_rgb(cr, r, g, b);
      cairo_rectangle(cr, 0, 0, size.width, size.height);
      cairo_fill(cr);
    };
  };
  auto root = std::make_shared<View>(Rect{0, 0, 40, 20});  // points; the window is 80 x 40 px
  auto cover = std::make_shared<View>(Rect{0, 0, 20, 20});
  cover->setPaint(solid(1, 0, 0));
  cover->setAlpha(0.5);
  auto moved = std::make_shared<View>(Rect{0, 0, 10, 10});
  moved->setPaint(solid(0, 0, 1));
  moved->setTranslationX(25);
  auto hidden = std::make_shared<View>(Rect{0, 10, 40, 10});
  hidden->setPaint(solid(0, 1, 0));
  hidden->setHidden(true);
  root->addSubview(cover);
  root->addSubview(moved);
  root->addSubview(hidden);
  WindowTarget target(80, 40);
  ASSERT_TRUE(target.complete());
  compositor->composite(nullptr, {80, 40}, kGround);
  views->composite(*root, {80, 40}, 2);
  gpu::Pixels window = target.read();
  gpu::writePng(std::string(VELMOTERM_TEST_PNG_DIR) + "/views.png", window);
  const auto near = [](const uint8_t* px, int r, int g, int b) {
    return std::abs(px[0] - r) <= 2 && std::abs(px[1] - g) <= 2 && std::abs(px[2] - b) <= 2;
  };
  EXPECT_TRUE(near(window.at(10, 10), (255 + 31) / 2, 22 / 2, 18 / 2));  // half red on ground
  EXPECT_TRUE(near(window.at(55, 5), 0, 0, 255));                        // 25 pt over, 2x
  EXPECT_TRUE(near(window.at(45, 5), 31, 22, 18));                       // left of it: ground
  EXPECT_TRUE(near(window.at(60, 30), 31, 22, 18));                      // the hidden one
  // A change of contents is painted again.
  moved->setPaint(solid(0, 1, 0));
  views->composite(*root, {80, 40}, 2);
  window = target.read();
  EXPECT_TRUE(near(window.at(55, 5), 0, 255, 0));
  views.reset();
  compositor.reset();
}

}  // namespace
}  // namespace velmoterm::view
