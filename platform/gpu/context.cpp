/*
 * Opens one EGL display on Mesa's surfaceless platform and makes OpenGL 3.3 core contexts on it
 * that draw without a window surface. A context shares ownership of its display wrapper, so the
 * handle it needs for teardown outlives it. Making a context current is scoped: the constructor
 * records what the thread had and switches, and the destructor switches back, so nested scopes on
 * a thread must end in reverse order.
 */
#include "platform/gpu/context.h"

#include <mutex>

namespace platform::gpu {

Made<std::shared_ptr<Display>> Display::openHeadless() {
  static std::mutex mutex;
  // Weak, so the cache does not keep the wrapper alive; after the last owner lets go, the next
  // call wraps the display again.
  static std::weak_ptr<Display> shared;
  std::lock_guard lock(mutex);
  if (auto existing = shared.lock()) return existing;

  // The display stays initialised for the process: terminating it would pull every other
  // user's contexts away, and Mesa hands the same display to every caller.
  EGLDisplay display =
      eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return Error::NoDisplay;
  EGLint major = 0;
  EGLint minor = 0;
  if (!eglInitialize(display, &major, &minor)) return Error::NoDisplay;
  // 1.4 is turned away, 1.5 and 2.0 pass.
  if (major < 1 || (major == 1 && minor < 5)) return Error::NoDisplay;  // fences, no-config
  if (!eglBindAPI(EGL_OPENGL_API)) return Error::NoContext;
  auto made = std::make_shared<Display>(display);
  shared = made;
  return made;
}

Made<std::unique_ptr<Context>> Context::create(std::shared_ptr<Display> display,
                                               const Context* share) {
  if (!display) return Error::NoDisplay;
  // The bound API is per-thread state in EGL, so the binding made in openHeadless does not cover a
  // caller on another thread.
  eglBindAPI(EGL_OPENGL_API);
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                               3,
                               EGL_CONTEXT_MINOR_VERSION,
                               3,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK,
                               EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                               EGL_NONE};
  EGLContext context = eglCreateContext(display->handle(), EGL_NO_CONFIG_KHR,
                                        share ? share->handle() : EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) return Error::NoContext;
  return std::unique_ptr<Context>(new Context(std::move(display), context));
}

Context::~Context() {
  // EGL only marks a context for deletion while it is current, so it is released from this thread
  // first.
  if (eglGetCurrentContext() == context_)
    eglMakeCurrent(display_->handle(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display_->handle(), context_);
}

Context::Current::Current(const Context& context)
    : previous_display_(eglGetCurrentDisplay()),
      previous_context_(eglGetCurrentContext()),
      display_(context.display()->handle()),
      ok_(true) {
  // Already current: skipping the switch avoids a needless flush, and the destructor then finds
  // nothing to restore.
  if (previous_context_ == context.handle()) return;
  ok_ = eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context.handle()) == EGL_TRUE;
}

Context::Current::~Current() {
  if (previous_context_ == eglGetCurrentContext()) return;
  if (previous_context_ != EGL_NO_CONTEXT)
    eglMakeCurrent(previous_display_, EGL_NO_SURFACE, EGL_NO_SURFACE, previous_context_);
  else
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

}  // namespace platform::gpu
