// Shows a rectangle of an X11 window's back buffer on the window itself, past the GL
// swap: the software rasteriser's swap copies every pixel of the window to the X server
// whatever changed, while a blink or an echo changes a cell. The back buffer must keep
// its pixels across swaps (what is not put stays as the last swap or put left it).
//
//   auto put = WindowPut::create(window);   // none unless the window is on X11
//   ... composite into the default framebuffer, the window's context current ...
//   put->put(rect, target);                  // instead of SDL_GL_SwapWindow
#pragma once

#include <SDL2/SDL_video.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gpu/layer.h"

namespace platform::ui {

// The descriptor of the X connection `window` is on (SDL's); -1 when it is not on X11.
int x11ConnectionOf(SDL_Window* window);

class WindowPut {
 public:
  // The most a put holds of the pixels at once; a larger rectangle goes in bands of rows.
  static constexpr size_t kBandBytes = size_t{128} << 10;

  static std::unique_ptr<WindowPut> create(SDL_Window* window, size_t bandBytes = kBandBytes);
  ~WindowPut();
  WindowPut(const WindowPut&) = delete;
  WindowPut& operator=(const WindowPut&) = delete;

  // Reads `rect` (window pixels, top left origin, inside `target`) from the bound
  // framebuffer and puts it on the window. False when it could not be read.
  bool put(const gpu::PixelRect& rect, gpu::PixelSize target);

 private:
  struct X11;
  WindowPut(std::unique_ptr<X11> x11, size_t bandBytes);
  // One band of rows of a put, `r` inside `target`, through pixels_.
  bool putBand(const gpu::PixelRect& r, gpu::PixelSize target);

  std::unique_ptr<X11> x11_;
  size_t bandBytes_;
  std::vector<uint32_t> pixels_;
};

}  // namespace platform::ui
