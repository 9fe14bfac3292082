/*
 * Turns views' Cairo painting into pixels, as cached textures for the screen or as plain RGBA
 * arrays. composite() and damage() walk the tree separately, through draw() and collect(), with
 * the same rules for position, alpha and visibility. Both get textures from textureFor(), which
 * repaints when the content version or pixel size differs from the cached one, so a damage() call
 * leaves textures ready for the composite() after it. damage() also replaces the list it compares
 * against, so its result has to be drawn before the next call. makeImageView() and paintToPixels()
 * bypass the cache and convert between straight and premultiplied alpha.
 */
#include "platform/ui/view_compositor.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/gpu/pipeline.h"

namespace platform::ui {
namespace {

// A quad over `rect` (x, y, width, height in normalised device coordinates, y up, the
// rectangle's top at y), the image's first row at the top.
constexpr const char* kVertex = R"(#version 330 core
uniform vec4 rect;
out vec2 uv;
void main() {
  vec2 c = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
  uv = c;
  gl_Position = vec4(rect.x + c.x * rect.z, rect.y - c.y * rect.w, 0.0, 1.0);
})";

// The images are premultiplied, as Cairo paints them.
constexpr const char* kFragment = R"(#version 330 core
uniform sampler2D image;
uniform float alpha;
in vec2 uv;
out vec4 color;
void main() {
  color = texture(image, uv) * alpha;
})";

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// The view painted into a new ARGB32 surface of `width` x `height` pixels, whose top left
// lies `origin` points up and left of the view's.
Surface paintView(const View& view, uint32_t width, uint32_t height, double scale,
                  Point origin = {}) {
  // Cairo starts an image surface fully transparent. On failure it returns an error surface, not
  // null, whose data pointer is null; textureFor() tests for that.
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                             static_cast<int>(height)));
  cairo_t* cr = cairo_create(surface.get());
  // Scaling comes first so that the translation is in points: at scale 2 an origin of 3 points
  // shifts the painting by 6 pixels.
  cairo_scale(cr, scale, scale);
  cairo_translate(cr, origin.x, origin.y);
  // The callback gets the frame's size without outsets; painting at negative coordinates or past
  // that size lands in the outset margin.
  if (view.paint()) view.paint()(cr, view.frame().size());
  cairo_destroy(cr);
  // Cairo may hold drawing back, so it must be flushed before the caller reads the pixels
  // directly.
  cairo_surface_flush(surface.get());
  return surface;
}

// Rounds up so that a partly covered last pixel is kept: 10.2 points at scale 1.5 are 15.3, hence
// 16 pixels. Returns 0 for lengths that are zero, negative, NaN or 16384 pixels and more, which
// callers take as nothing to paint.
uint32_t pixelsFor(double points, double scale) {
  const double px = std::ceil(points * scale);
  return px >= 1 && px < 16384 ? static_cast<uint32_t>(px) : 0;
}

// Where a view at (`x`, `y`) points paints, with its outsets, in pixels of `scale`.
struct PaintBox {
  // Position stays fractional while the size is whole pixels, so a quad may start between two
  // pixels.
  double left = 0;
  double top = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// With x 10, a frame 100 wide, outsets of 4 on both sides and scale 1.5, left is 9 and width is
// 162.
PaintBox paintBoxOf(const View& view, double x, double y, double scale) {
  const Rect f = view.frame();
  const Insets o = view.paintOutsets();
  return {(x - o.left) * scale, (y - o.top) * scale, pixelsFor(f.width + o.left + o.right, scale),
          pixelsFor(f.height + o.top + o.bottom, scale)};
}

// The pixels a quad of `width` x `height` at (`left`, `top`) may touch: linear filtering
// reaches into the pixels its fractional edges cross, and one more for safety.
gpu::PixelRect coveredPixels(double left, double top, uint32_t width, uint32_t height) {
  // For left 10.5 and width 20 this gives x0 = 9 and x1 = 32, so the rectangle is 23 pixels wide.
  const double x0 = std::max(0.0, std::floor(left) - 1);
  const double y0 = std::max(0.0, std::floor(top) - 1);
  const double x1 = std::ceil(left + width) + 1;
  const double y1 = std::ceil(top + height) + 1;
  // Written as a negation so that NaN also ends up here, as does a quad wholly left of or above
  // the target. The 1e9 limits keep the casts below within 32 bits.
  if (!(x1 > x0 && y1 > y0) || x0 > 1e9 || y0 > 1e9) return {};
  return {static_cast<uint32_t>(x0), static_cast<uint32_t>(y0),
          static_cast<uint32_t>(std::min(x1 - x0, 1e9)),
          static_cast<uint32_t>(std::min(y1 - y0, 1e9))};
}

// The part of a premultiplied ARGB32 image of `width` x `height` pixels that is not
// transparent, grown by a transparent pixel on each side where the image has one: a
// filtered read at the part's edge then finds the same transparent texels it would in the
// whole image. Empty when every pixel is transparent.
gpu::PixelRect paintedPart(const unsigned char* data, int stride, uint32_t width, uint32_t height) {
  // Starts inside out, so the first painted pixel sets all four bounds; x1 still 0 after the scan
  // means none was found.
  uint32_t x0 = width, y0 = height, x1 = 0, y1 = 0;  // x1, y1 past the last
  for (uint32_t y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    for (uint32_t x = 0; x < width; ++x) {
      if ((row[x] >> 24) == 0) continue;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x + 1);
      y0 = std::min(y0, y);
      y1 = y + 1;
    }
  }
  // In an image 10 wide painted in columns 3 to 5, x0 goes from 3 to 2 and x1 from 6 to 7, a part
  // 5 wide. Paint touching the image's border gets no margin on that side.
  if (x1 == 0) return {};
  x0 = x0 > 0 ? x0 - 1 : 0;
  y0 = y0 > 0 ? y0 - 1 : 0;
  x1 = std::min(width, x1 + 1);
  y1 = std::min(height, y1 + 1);
  return {x0, y0, x1 - x0, y1 - y0};
}

// Rectangles that merely share an edge do not intersect. The sums are made in 64 bits because x +
// width may exceed 32.
bool intersects(const gpu::PixelRect& a, const gpu::PixelRect& b) {
  return !a.empty() && !b.empty() && uint64_t{a.x} < uint64_t{b.x} + b.width &&
         uint64_t{b.x} < uint64_t{a.x} + a.width && uint64_t{a.y} < uint64_t{b.y} + b.height &&
         uint64_t{b.y} < uint64_t{a.y} + a.height;
}

// Where both lie; empty when they do not meet.
gpu::PixelRect overlap(const gpu::PixelRect& a, const gpu::PixelRect& b) {
  // Past this check each end lies beyond its start, so the subtractions below cannot wrap.
  if (!intersects(a, b)) return {};
  const uint64_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const uint64_t x1 = std::min(uint64_t{a.x} + a.width, uint64_t{b.x} + b.width);
  const uint64_t y1 = std::min(uint64_t{a.y} + a.height, uint64_t{b.y} + b.height);
  return {static_cast<uint32_t>(x0), static_cast<uint32_t>(y0), static_cast<uint32_t>(x1 - x0),
          static_cast<uint32_t>(y1 - y0)};
}

}  // namespace

std::unique_ptr<ViewCompositor> ViewCompositor::create() {
  const gpu::Made<GLuint> program = gpu::linkProgram(kVertex, kFragment, nullptr);
  if (!program) return nullptr;
  GLuint vertexArray = 0;
  // The vertex shader derives the corners from gl_VertexID, so the array holds no attributes, but
  // a core profile still refuses to draw without one bound.
  glGenVertexArrays(1, &vertexArray);
  return std::unique_ptr<ViewCompositor>(new ViewCompositor(program.value, vertexArray));
}

ViewCompositor::~ViewCompositor() {
  // Entries of transparent views hold texture 0, which glDeleteTextures ignores.
  for (auto& [view, c] : cache_)
    glDeleteTextures(1, &c.texture);
  glDeleteVertexArrays(1, &vertexArray_);
  glDeleteProgram(program_);
}

void ViewCompositor::composite(View& root, gpu::PixelSize target, double scale,
                               const gpu::PixelRect* clip) {
  // The cache does not keep views alive, so textures of destroyed views are released here, where
  // the context is current.
  std::erase_if(cache_, [](auto& entry) {
    if (!entry.second.view.expired()) return false;
    glDeleteTextures(1, &entry.second.texture);
    return true;
  });
  // draw() divides by the target's size.
  if (target.width == 0 || target.height == 0) return;
  glViewport(0, 0, static_cast<GLsizei>(target.width), static_cast<GLsizei>(target.height));
  glEnable(GL_BLEND);
  // The source factor is one because colours already carry their alpha: half-transparent red (0.5,
  // 0, 0, 0.5) over white gives (1, 0.5, 0.5).
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glUseProgram(program_);
  glActiveTexture(GL_TEXTURE0);
  glUniform1i(glGetUniformLocation(program_, "image"), 0);
  glBindVertexArray(vertexArray_);
  draw(root, 0, 0, 1, target, scale, clip);
  glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glUseProgram(0);
  glDisable(GL_BLEND);
}

// `x` and `y` are the view's top left in points from the target's; `alpha` is the product of the
// ancestors' alphas. The root starts at 0, 0, so its own frame's origin plays no part.
void ViewCompositor::draw(View& view, double x, double y, double alpha, gpu::PixelSize target,
                          double scale, const gpu::PixelRect* clip) {
  if (view.hidden()) return;
  alpha *= view.alpha();
  if (alpha <= 0) return;
  const auto [left, top, width, height] = paintBoxOf(view, x, y, scale);
  // The clip is tested against the whole paint box before textureFor(), so a view outside it is
  // not repainted. Its subviews are still visited, since each is tested by its own box.
  if (view.paint() && width > 0 && height > 0 &&
      (clip == nullptr || intersects(*clip, coveredPixels(left, top, width, height)))) {
    const Cached& c = textureFor(view, width, height, scale);
    if (c.texture != 0) {
      // The texture holds just the painted part, so the quad is shifted to where that part lies in
      // the paint box.
      const double partLeft = left + c.part.x;
      const double partTop = top + c.part.y;
      glBindTexture(GL_TEXTURE_2D, c.texture);
      // Pixels to device coordinates, with y flipped: in an 800 by 600 target a part at (200, 150)
      // starts at (-0.5, 0.5), and a width of 400 becomes 1.0.
      glUniform4f(glGetUniformLocation(program_, "rect"),
                  static_cast<GLfloat>(partLeft / target.width * 2 - 1),
                  static_cast<GLfloat>(1 - partTop / target.height * 2),
                  static_cast<GLfloat>(2.0 * c.part.width / target.width),
                  static_cast<GLfloat>(2.0 * c.part.height / target.height));
      glUniform1f(glGetUniformLocation(program_, "alpha"), static_cast<GLfloat>(alpha));
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
  }
  for (const auto& sub : view.subviews()) {
    const Rect s = sub->frame();
    draw(*sub, x + s.x + sub->translationX(), y + s.y, alpha, target, scale, clip);
  }
}

// Must follow the same rules as draw(), or the damage would miss what is drawn. It takes no clip,
// because the list has to cover the whole tree, and it appends in drawing order, which damage()
// relies on to notice restacking.
void ViewCompositor::collect(View& view, double x, double y, double alpha, double scale,
                             std::vector<Drawn>& out) {
  if (view.hidden()) return;
  alpha *= view.alpha();
  if (alpha <= 0) return;
  const PaintBox box = paintBoxOf(view, x, y, scale);
  if (view.paint() && box.width > 0 && box.height > 0) {
    const Cached& c = textureFor(view, box.width, box.height, scale);
    if (c.texture != 0) {
      out.push_back(
          {c.serial,
           coveredPixels(box.left + c.part.x, box.top + c.part.y, c.part.width, c.part.height),
           view.contentVersion(), alpha});
    }
  }
  for (const auto& sub : view.subviews()) {
    const Rect s = sub->frame();
    collect(*sub, x + s.x + sub->translationX(), y + s.y, alpha, scale, out);
  }
}

// Matches the new list against the last one by serial. An unchanged view adds nothing, a changed
// one adds both its old and new rectangle, and a second call with nothing altered returns an empty
// rectangle.
gpu::PixelRect ViewCompositor::damage(View& root, gpu::PixelSize target, double scale) {
  std::vector<Drawn> now;
  now.reserve(drawn_.size());
  collect(root, 0, 0, 1, scale, now);
  gpu::PixelRect out;
  if (!drawnOnce_) {
    out = gpu::PixelRect::whole();
  } else {
    // Where each view stood in the last order; views gone damage where they were.
    std::unordered_map<uint64_t, size_t> before;
    before.reserve(drawn_.size());
    for (size_t i = 0; i < drawn_.size(); ++i)
      before.emplace(drawn_[i].serial, i);
    std::vector<size_t> was(now.size(), SIZE_MAX);  // SIZE_MAX: new, or changed
    for (size_t i = 0; i < now.size(); ++i) {
      const auto it = before.find(now[i].serial);
      if (it == before.end()) {
        out = out.united(now[i].rect);
        continue;
      }
      const Drawn& old = drawn_[it->second];
      if (old == now[i])
        was[i] = it->second;
      else
        out = out.united(old.rect).united(now[i].rect);
      // Matched entries are removed, so what remains in the map afterwards are views no longer
      // drawn.
      before.erase(it);
    }
    for (const auto& [serial, i] : before)
      out = out.united(drawn_[i].rect);
    // Two views unchanged but drawn the other way round now differ where they overlap.
    for (size_t i = 0; i < now.size(); ++i) {
      if (was[i] == SIZE_MAX) continue;
      for (size_t j = i + 1; j < now.size(); ++j) {
        // Going from order A, B, C to B, A, C makes `was` 1, 0, 2. B and A are inverted and add
        // their overlap; C keeps a higher old index than both and is skipped.
        if (was[j] == SIZE_MAX || was[j] > was[i]) continue;
        out = out.united(overlap(now[i].rect, now[j].rect));
      }
    }
  }
  drawn_ = std::move(now);
  drawnOnce_ = true;
  return out.clipped(target);
}

const ViewCompositor::Cached& ViewCompositor::textureFor(View& view, uint32_t width,
                                                         uint32_t height, double scale) {
  // Creates an empty entry at first sight, whose weak pointer counts as expired. The same test
  // catches a new view allocated at a destroyed one's address, which must not inherit its texture.
  Cached& c = cache_[&view];
  if (c.view.expired() || c.view.lock().get() != &view) {
    if (c.texture != 0) glDeleteTextures(1, &c.texture);
    c = {};
    c.view = view.weak_from_this();
    // A fresh serial makes damage() treat this as a different view from the one that had the
    // address before.
    c.serial = ++nextSerial_;
  }
  // `painted` lets a fully transparent view count as cached although it has no texture; otherwise
  // it would be repainted at every call.
  if (c.painted && c.version == view.contentVersion() && c.width == width && c.height == height)
    return c;
  const Insets out = view.paintOutsets();
  Surface surface = paintView(view, width, height, scale, {out.left, out.top});
  const int stride = cairo_image_surface_get_stride(surface.get());
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  c.painted = true;
  c.version = view.contentVersion();
  c.width = width;
  c.height = height;
  // A surface without data is handled as a transparent one, and is not tried again until the
  // version or size changes.
  c.part = data != nullptr ? paintedPart(data, stride, width, height) : gpu::PixelRect{};
  if (c.part.empty()) {
    if (c.texture != 0) glDeleteTextures(1, &c.texture);
    c.texture = 0;
    return c;
  }
  if (c.texture == 0) {
    glGenTextures(1, &c.texture);
    glBindTexture(GL_TEXTURE_2D, c.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Clamping keeps linear filtering at one edge from blending in texels of the opposite edge.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  glBindTexture(GL_TEXTURE_2D, c.texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // Lets GL step over whole surface rows while uploading just the part. With a stride of 400 bytes
  // the row length is 100 pixels, and a part at (2, 3) starts at byte 3 * 400 + 2 * 4 = 1208.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, stride / 4);
  // Cairo's ARGB32 is one native-endian word per pixel: B, G, R, A in memory here.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(c.part.width),
               static_cast<GLsizei>(c.part.height), 0, GL_BGRA, GL_UNSIGNED_BYTE,
               data + static_cast<ptrdiff_t>(c.part.y) * stride + ptrdiff_t{c.part.x} * 4);
  // This is context state, so it is put back for later uploads that expect tightly packed rows.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  return c;
}

// Copies the pixels, so `pixels` need not outlive the call. The paint callback shares ownership of
// the surface and keeps it alive as long as the callback exists.
std::shared_ptr<View> makeImageView(const gpu::Pixels& pixels, double scale, Rect frame) {
  auto image = std::shared_ptr<cairo_surface_t>(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(pixels.width),
                                 static_cast<int>(pixels.height)),
      cairo_surface_destroy);
  const int stride = cairo_image_surface_get_stride(image.get());
  unsigned char* data = cairo_image_surface_get_data(image.get());
  for (uint32_t y = 0; y < pixels.height && data != nullptr; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    for (uint32_t x = 0; x < pixels.width; ++x) {
      const uint8_t* p = pixels.at(x, y);
      const uint32_t a = p[3];
      // Rounds to nearest: colour 200 at alpha 128 becomes (25600 + 127) / 255 = 100, and alpha
      // 255 leaves the colour unchanged.
      const auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
      row[x] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
    }
  }
  // Cairo has to be told of pixels written behind its back before it uses the surface as a source.
  cairo_surface_mark_dirty(image.get());
  auto view = std::make_shared<View>(frame);
  view->setPaint([image, scale](cairo_t* cr, Size) {
    // Undoes the scale that paintView() applies, so painting at the same scale maps image pixels
    // one to one; 200 pixels at scale 2 span 100 points.
    cairo_scale(cr, 1 / scale, 1 / scale);
    cairo_set_source_surface(cr, image.get(), 0, 0);
    cairo_paint(cr);
  });
  return view;
}

// Covers the frame alone, so anything painted into the outsets is cut off. A frame with a side
// that pixelsFor() rejects yields an image without pixels.
gpu::Pixels paintToPixels(const View& view, double scale) {
  const uint32_t width = pixelsFor(view.frame().width, scale);
  const uint32_t height = pixelsFor(view.frame().height, scale);
  gpu::Pixels out{width, height, std::vector<uint8_t>(size_t{width} * height * 4)};
  if (width == 0 || height == 0) return out;
  Surface surface = paintView(view, width, height, scale);
  const int stride = cairo_image_surface_get_stride(surface.get());
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  for (uint32_t y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t v = row[x];
      const uint32_t a = v >> 24;
      const auto un = [a](uint32_t c) {
        // Reverses the premultiplying with rounding; zero alpha gives black instead of a division
        // by zero, and the cap handles a colour larger than its alpha. Precision is lost on the
        // way: 200 at alpha 128 was stored as 100 and returns as (25500 + 64) / 128 = 199.
        return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a);
      };
      uint8_t* o = &out.rgba[(size_t{y} * width + x) * 4];
      o[0] = static_cast<uint8_t>(un((v >> 16) & 0xFF));
      o[1] = static_cast<uint8_t>(un((v >> 8) & 0xFF));
      o[2] = static_cast<uint8_t>(un(v & 0xFF));
      o[3] = static_cast<uint8_t>(a);
    }
  }
  return out;
}

}  // namespace platform::ui
