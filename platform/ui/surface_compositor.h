// Draws a terminal frame into the window: the window's ground in the terminal's
// background colour, then the frame's pixels one to one at the top-left corner.
//
// Every call needs the window's context current. `composite` samples the frame's own
// texture (the window's context is in the frame's share group) after a GPU wait on its
// fence; `compositePixels` uploads pixels read back elsewhere (a frame from another
// share group) into a texture of its own first.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <memory>

#include "platform/gpu/headless.h"
#include "platform/gpu/layer.h"
#include "platform/gpu/resources.h"

namespace platform::ui {

struct Rgb {
  double red = 0;
  double green = 0;
  double blue = 0;
};

// Limits drawing to `clip` of a framebuffer of `target` pixels (none: every pixel).
void scissorTo(const gpu::PixelRect* clip, gpu::PixelSize target);

class SurfaceCompositor {
 public:
  // None when the shaders do not build (the window then shows nothing).
  static std::unique_ptr<SurfaceCompositor> create();
  ~SurfaceCompositor();
  SurfaceCompositor(const SurfaceCompositor&) = delete;
  SurfaceCompositor& operator=(const SurfaceCompositor&) = delete;

  // Into the bound framebuffer of `target` pixels; no image: the ground only. With a
  // `clip` (window pixels, top left origin) only its pixels are drawn, and the scissor
  // test stays on for what the caller draws after.
  void composite(const gpu::SurfaceImage* image, gpu::PixelSize target, Rgb ground,
                 const gpu::PixelRect* clip = nullptr);
  void compositePixels(const gpu::Pixels& pixels, gpu::PixelSize target, Rgb ground);

 private:
  SurfaceCompositor(GLuint program, GLuint encoding, GLuint vertexArray, GLuint sampler);
  void draw(GLuint texture, uint32_t width, uint32_t height, bool encodeSrgb, gpu::PixelSize target,
            Rgb ground, const gpu::PixelRect* clip = nullptr);
  // Clears what `clip` (none: the whole target) holds outside an image of `image` pixels
  // at the top left to the clear colour; leaves the scissor test on.
  static void clearGround(gpu::PixelSize image, gpu::PixelSize target, const gpu::PixelRect* clip);

  GLuint program_;
  // Encodes an sRGB frame's decoded values again; 0 where the sampler skips the decode.
  GLuint encoding_;
  GLuint vertexArray_;
  GLuint sampler_;     // nearest texels; an sRGB frame's bytes undecoded unless `encoding_`
  GLuint upload_ = 0;  // the texture of compositePixels
  uint32_t uploadWidth_ = 0;
  uint32_t uploadHeight_ = 0;
};

}  // namespace platform::ui
