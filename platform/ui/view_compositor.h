// Draws a tree of views into the bound framebuffer, over what is there already (the
// terminal's image): each view that paints is painted with Cairo into an ARGB image at
// the screen's scale when its contents changed, kept as a texture, and drawn at its place
// with the product of its own and its ancestors' alpha. Views are drawn in tree order
// (a view before its subviews, subviews in order), hidden ones with their subtree skipped.
// Every call needs the GL context current that made the compositor.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/gpu/headless.h"
#include "platform/gpu/layer.h"
#include "platform/ui/view.h"

namespace platform::ui {

class ViewCompositor {
 public:
  // None when the shaders do not build.
  static std::unique_ptr<ViewCompositor> create();
  ~ViewCompositor();
  ViewCompositor(const ViewCompositor&) = delete;
  ViewCompositor& operator=(const ViewCompositor&) = delete;

  // `target` in pixels, `scale` pixels per point; `root` itself is drawn too when it paints.
  // With a `clip` only the views that reach into it are drawn (the caller's scissor keeps
  // them inside it).
  void composite(View& root, gpu::PixelSize target, double scale,
                 const gpu::PixelRect* clip = nullptr);
  // Where the views would draw differently now from what the last call found (the whole
  // target at the first call): views moved, resized, shown, hidden, faded, repainted or
  // restacked over one another. A view counts where it paints something, not its whole
  // paint box: views whose changes repainted them are painted here already.
  gpu::PixelRect damage(View& root, gpu::PixelSize target, double scale);

 private:
  // A view's painting as a texture of the part of its paint box that is not transparent
  // (with a transparent margin for the filter); none when it is transparent throughout.
  struct Cached {
    std::weak_ptr<View> view;
    bool painted = false;
    uint64_t version = 0;
    uint32_t width = 0;  // of the paint box
    uint32_t height = 0;
    gpu::PixelRect part;  // in the paint box
    GLuint texture = 0;
    uint64_t serial = 0;  // tells apart views that came one after another to one address
  };
  // What a view drew where, as the last damage() found it.
  struct Drawn {
    uint64_t serial = 0;
    gpu::PixelRect rect;
    uint64_t version = 0;
    double alpha = 0;
    friend bool operator==(const Drawn&, const Drawn&) = default;
  };
  ViewCompositor(GLuint program, GLuint vertexArray)
      : program_(program), vertexArray_(vertexArray) {}
  void draw(View& view, double x, double y, double alpha, gpu::PixelSize target, double scale,
            const gpu::PixelRect* clip);
  void collect(View& view, double x, double y, double alpha, double scale, std::vector<Drawn>& out);
  const Cached& textureFor(View& view, uint32_t width, uint32_t height, double scale);

  GLuint program_;
  GLuint vertexArray_;
  std::map<const View*, Cached> cache_;
  std::vector<Drawn> drawn_;
  bool drawnOnce_ = false;
  uint64_t nextSerial_ = 0;
};

// A view showing `pixels` (RGBA, rows top to bottom) at `scale` pixels per point.
std::shared_ptr<View> makeImageView(const gpu::Pixels& pixels, double scale, Rect frame);

// Paints `view` (not its subviews) into RGBA pixels at `scale`, for tests and snapshots.
gpu::Pixels paintToPixels(const View& view, double scale);

}  // namespace platform::ui
