#include "platform/ui/window_put.h"

#include <SDL2/SDL_endian.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace platform::ui {

namespace window_put {

// Xlib as SDL takes it: opened at run time (the same library SDL's window runs on), so
// the build needs no X11 link of its own.
struct Xlib {
  decltype(&XGetWindowAttributes) getWindowAttributes;
  decltype(&XCreateGC) createGC;
  decltype(&XFreeGC) freeGC;
  decltype(&XInitImage) initImage;
  decltype(&XPutImage) putImage;
  decltype(&XFlush) flush;
};

const Xlib* xlib() {
  static const Xlib* const loaded = []() -> const Xlib* {
    void* so = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (so == nullptr) return nullptr;
    static Xlib x;
    const auto get = [so](auto& f, const char* name) {
      f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(so, name));
      return f != nullptr;
    };
    if (!get(x.getWindowAttributes, "XGetWindowAttributes") || !get(x.createGC, "XCreateGC") ||
        !get(x.freeGC, "XFreeGC") || !get(x.initImage, "XInitImage") ||
        !get(x.putImage, "XPutImage") || !get(x.flush, "XFlush"))
      return nullptr;
    return &x;
  }();
  return loaded;
}

}  // namespace window_put

using window_put::Xlib;
using window_put::xlib;

struct WindowPut::X11 {
  const Xlib* x = nullptr;
  Display* display = nullptr;  // SDL's: the one Mesa swaps on, so puts and swaps keep order
  Window window = 0;
  Visual* visual = nullptr;
  int depth = 0;
  GC gc = nullptr;
};

int x11ConnectionOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
      info.subsystem != SDL_SYSWM_X11)
    return -1;
  return ConnectionNumber(info.info.x11.display);
}

std::unique_ptr<WindowPut> WindowPut::create(SDL_Window* window, size_t bandBytes) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
    return nullptr;
  const Xlib* x = xlib();
  if (x == nullptr) return nullptr;
  auto x11 = std::make_unique<X11>();
  x11->x = x;
  x11->display = info.info.x11.display;
  x11->window = info.info.x11.window;
  XWindowAttributes attributes{};
  if (x->getWindowAttributes(x11->display, x11->window, &attributes) == 0) return nullptr;
  // Pixels go as 32-bit words of 8-bit red, green and blue: the usual TrueColor visuals.
  const Visual* v = attributes.visual;
  if (v == nullptr || attributes.depth < 24 || v->red_mask != 0xff0000 || v->green_mask != 0xff00 ||
      v->blue_mask != 0xff)
    return nullptr;
  x11->visual = attributes.visual;
  x11->depth = attributes.depth;
  x11->gc = x->createGC(x11->display, x11->window, 0, nullptr);
  if (x11->gc == nullptr) return nullptr;
  return std::unique_ptr<WindowPut>(new WindowPut(std::move(x11), bandBytes));
}

WindowPut::WindowPut(std::unique_ptr<X11> x11, size_t bandBytes)
    : x11_(std::move(x11)), bandBytes_(bandBytes) {}

WindowPut::~WindowPut() {
  x11_->x->freeGC(x11_->display, x11_->gc);
}

bool WindowPut::put(const gpu::PixelRect& rect, gpu::PixelSize target) {
  const gpu::PixelRect r = rect.clipped(target);
  if (r.empty()) return true;
  // Band by band from the top, each through one buffer of at most bandBytes_ (or one
  // row): a put of the whole window then holds a few rows of it, not a copy of all of it.
  const size_t row = r.width;
  const uint32_t band =
      static_cast<uint32_t>(std::clamp<size_t>(bandBytes_ / (row * 4), 1, r.height));
  pixels_.resize(row * band);
  for (uint32_t y = 0; y < r.height; y += band)
    if (!putBand({r.x, r.y + y, r.width, std::min(band, r.height - y)}, target)) return false;
  x11_->x->flush(x11_->display);
  return true;
}

bool WindowPut::putBand(const gpu::PixelRect& r, gpu::PixelSize target) {
  const size_t row = r.width;
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  // GL counts rows from the bottom: the rows arrive bottom first.
  glReadPixels(static_cast<GLint>(r.x), static_cast<GLint>(target.height - r.y - r.height),
               static_cast<GLsizei>(r.width), static_cast<GLsizei>(r.height), GL_BGRA,
               GL_UNSIGNED_INT_8_8_8_8_REV, pixels_.data());
  if (glGetError() != GL_NO_ERROR) return false;
  for (size_t top = 0, bottom = r.height - 1; top < bottom; ++top, --bottom)
    std::swap_ranges(pixels_.begin() + static_cast<ptrdiff_t>(top * row),
                     pixels_.begin() + static_cast<ptrdiff_t>((top + 1) * row),
                     pixels_.begin() + static_cast<ptrdiff_t>(bottom * row));
  XImage image{};
  image.width = static_cast<int>(r.width);
  image.height = static_cast<int>(r.height);
  image.format = ZPixmap;
  image.data = reinterpret_cast<char*>(pixels_.data());
  // Words in this machine's order: Xlib turns them round if the server wants the other.
  image.byte_order = SDL_BYTEORDER == SDL_LIL_ENDIAN ? LSBFirst : MSBFirst;
  image.bitmap_unit = 32;
  image.bitmap_bit_order = image.byte_order;
  image.bitmap_pad = 32;
  image.depth = x11_->depth;
  image.bytes_per_line = static_cast<int>(row * 4);
  image.bits_per_pixel = 32;
  image.red_mask = x11_->visual->red_mask;
  image.green_mask = x11_->visual->green_mask;
  image.blue_mask = x11_->visual->blue_mask;
  const Xlib& x = *x11_->x;
  if (x.initImage(&image) == 0) return false;
  x.putImage(x11_->display, x11_->window, x11_->gc, &image, 0, 0, static_cast<int>(r.x),
             static_cast<int>(r.y), r.width, r.height);
  return true;
}

}  // namespace platform::ui

// Xlib's macros with plain names (None, Bool, Status, True, False, …) stop here: files
// compiled after this one in a batch use these words themselves.
#undef None
#undef Bool
#undef Status
#undef True
#undef False
#undef Success
#undef Always
#undef CurrentTime
