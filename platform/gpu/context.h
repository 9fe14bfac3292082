// EGL displays and OpenGL 3.3 core contexts.
//
//   auto display = Display::openHeadless();                  // Mesa's surfaceless platform
//   auto host = Context::create(*display.value, nullptr);    // the host's context
//   auto mine = Context::create(*display.value, host.value.get());  // same share group
//   { Context::Current current(*mine.value); ... GL calls ... }      // restores the previous
//
// Textures and buffers are shared within a share group; framebuffers and vertex arrays
// belong to the context that made them. A context is current on at most one thread at a
// time, so whoever draws makes it current for the draw and lets it go afterwards.
#pragma once

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <memory>

#include "platform/gpu/error.h"

namespace platform::gpu {

class Display {
 public:
  // The process's display on Mesa's surfaceless platform (no window system; software
  // rendering when LIBGL_ALWAYS_SOFTWARE is set). Opened once, shared by every caller.
  static Made<std::shared_ptr<Display>> openHeadless();

  explicit Display(EGLDisplay display) : display_(display) {}
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  EGLDisplay handle() const { return display_; }

 private:
  EGLDisplay display_;
};

class Context {
 public:
  // A new OpenGL 3.3 core context on `display`, in the share group of `share` if given.
  static Made<std::unique_ptr<Context>> create(std::shared_ptr<Display> display,
                                               const Context* share);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  EGLContext handle() const { return context_; }
  const std::shared_ptr<Display>& display() const { return display_; }

  // Makes a context current on this thread for the life of the scope and restores what was
  // current before. `ok()` is false when the context could not be made current.
  class Current {
   public:
    explicit Current(const Context& context);
    ~Current();
    Current(const Current&) = delete;
    Current& operator=(const Current&) = delete;
    bool ok() const { return ok_; }

   private:
    EGLDisplay previous_display_;
    EGLContext previous_context_;
    EGLDisplay display_;
    bool ok_;
  };

 private:
  Context(std::shared_ptr<Display> display, EGLContext context)
      : display_(std::move(display)), context_(context) {}

  std::shared_ptr<Display> display_;
  EGLContext context_;
};

}  // namespace platform::gpu
