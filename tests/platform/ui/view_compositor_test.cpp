// A view lands in the window as its painting does: every pixel of its paint box (the view
// with its outsets) blended over what the window held, wherever in the box it painted and
// however much of the box it left transparent.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/gpu/headless.h"
#include "platform/ui/view_compositor.h"

namespace platform::ui {
namespace {

constexpr gpu::PixelSize kBoxWindow{90, 60};
constexpr uint8_t kBoxGround[3] = {30, 60, 90};

// A colour target of the current context, cleared to the ground, read back as stored.
class BoxWindow {
 public:
  BoxWindow() {
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kBoxWindow.width, kBoxWindow.height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
  }
  ~BoxWindow() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteTextures(1, &texture_);
  }
  void clear() const {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(kBoxGround[0] / 255.0F, kBoxGround[1] / 255.0F, kBoxGround[2] / 255.0F, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // Row 0 is the window's top.
  std::vector<uint8_t> read() const {
    std::vector<uint8_t> out(size_t{kBoxWindow.width} * kBoxWindow.height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kBoxWindow.width, kBoxWindow.height, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    std::vector<uint8_t> flipped(out.size());
    const size_t row = size_t{kBoxWindow.width} * 4;
    for (uint32_t y = 0; y < kBoxWindow.height; ++y)
      std::copy_n(&out[(kBoxWindow.height - 1 - y) * row], row, &flipped[y * row]);
    return flipped;
  }

 private:
  GLuint texture_ = 0;
  GLuint framebuffer_ = 0;
};

// A rectangle over the view and a dot up and left of it, in the outsets.
void rectangleAndDot(cairo_t* cr, Size size) {
  cairo_set_source_rgba(cr, 0.9, 0.2, 0.1, 0.7);
  cairo_rectangle(cr, 0, 0, size.width, size.height);
  cairo_fill(cr);
  cairo_set_source_rgba(cr, 0.1, 0.3, 0.9, 1);
  cairo_rectangle(cr, -6, -5, 2, 2);
  cairo_fill(cr);
}

void wholeBox(cairo_t* cr, Size) {
  cairo_set_source_rgba(cr, 0.2, 0.8, 0.3, 0.5);
  cairo_paint(cr);
}

void paintNothing(cairo_t*, Size) {}

struct PaintCase {
  const char* name;
  double scale;
  Rect frame;  // points, integral pixels at the scale
  Insets outsets;
  void (*paint)(cairo_t*, Size);
  double shift = 0;  // points to the right, a half pixel at most: texels filtered in pairs
};

TEST(ViewCompositor, EveryPixelOfThePaintBoxIsBlendedAtItsPlace) {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  auto host = gpu::HeadlessView::create();
  ASSERT_TRUE(host);
  gpu::Context::Current current(host.value->context());
  ASSERT_TRUE(current.ok());
  auto compositor = ViewCompositor::create();
  ASSERT_TRUE(compositor);
  BoxWindow window;
  const PaintCase cases[] = {
      {"a corner of wide outsets painted", 1, {40, 25, 10, 8}, {30, 20, 25, 9}, rectangleAndDot},
      {"at twice the scale", 2, {14, 10, 10, 8}, {8, 7, 12, 5}, rectangleAndDot},
      {"the box painted to its edges", 1, {20, 20, 30, 10}, {4, 3, 5, 2}, wholeBox},
      {"nothing painted", 1, {20, 20, 30, 10}, {4, 3, 5, 2}, paintNothing},
      {"half a pixel off the grid", 1, {40, 25, 10, 8}, {30, 20, 25, 9}, rectangleAndDot, 0.5},
  };
  for (const PaintCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto root = std::make_shared<View>(Rect{0, 0, 90, 60});
    auto view = std::make_shared<View>(c.frame);
    view->setPaintOutsets(c.outsets);
    view->setPaint(c.paint);
    view->setTranslationX(c.shift);
    root->addSubview(view);
    // What the view should look like: its paint box painted with Cairo as a view paints.
    const int boxX = static_cast<int>(std::lround((c.frame.x - c.outsets.left) * c.scale));
    const int boxY = static_cast<int>(std::lround((c.frame.y - c.outsets.top) * c.scale));
    const int boxW =
        static_cast<int>(std::ceil((c.frame.width + c.outsets.left + c.outsets.right) * c.scale));
    const int boxH =
        static_cast<int>(std::ceil((c.frame.height + c.outsets.top + c.outsets.bottom) * c.scale));
    cairo_surface_t* box = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, boxW, boxH);
    cairo_t* cr = cairo_create(box);
    cairo_scale(cr, c.scale, c.scale);
    cairo_translate(cr, c.outsets.left, c.outsets.top);
    c.paint(cr, c.frame.size());
    cairo_destroy(cr);
    cairo_surface_flush(box);

    window.clear();
    compositor->composite(*root, kBoxWindow, c.scale);
    const std::vector<uint8_t> got = window.read();
    size_t wrong = 0;
    // Premultiplied R, G, B, A of the box's pixel (none outside the box).
    const auto texel = [&](int bx, int by, int i) -> double {
      if (bx < 0 || by < 0 || bx >= boxW || by >= boxH) return 0;
      const unsigned char* row = cairo_image_surface_get_data(box) +
                                 static_cast<ptrdiff_t>(by) * cairo_image_surface_get_stride(box);
      const uint32_t v = reinterpret_cast<const uint32_t*>(row)[bx];
      return (v >> (i == 3 ? 24 : 16 - 8 * i)) & 0xFF;
    };
    const bool paired = c.shift != 0;
    for (uint32_t y = 0; y < kBoxWindow.height; ++y) {
      for (uint32_t x = 0; x < kBoxWindow.width; ++x) {
        const int bx = static_cast<int>(x) - boxX;
        const int by = static_cast<int>(y) - boxY;
        // Half a pixel over, a pixel is the mean of two texels; the columns on the box's
        // edges are covered or not by the rasteriser's rule, and left out.
        if (paired && (bx == 0 || bx == boxW)) continue;
        const auto src = [&](int i) {
          return paired ? (texel(bx - 1, by, i) + texel(bx, by, i)) / 2 : texel(bx, by, i);
        };
        const uint8_t* pixel = &got[(size_t{y} * kBoxWindow.width + x) * 4];
        for (int i = 0; i < 3; ++i) {
          const double want = src(i) + kBoxGround[i] * (255.0 - src(3)) / 255.0;
          // The rasteriser filters and blends in eight bits: a unit or two of rounding.
          wrong += std::abs(pixel[i] - want) > (paired ? 2.0 : 1.0);
        }
      }
    }
    EXPECT_EQ(wrong, 0u);
    cairo_surface_destroy(box);
  }
}

}  // namespace
}  // namespace platform::ui
