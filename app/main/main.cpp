// velmoterm: the app. It starts the terminal runtime (and with it the core), makes the
// window and runs the main loop on SDL until the window closes.
//
// The order matters: the settings folder is fixed and the core's environment prepared
// before SDL starts, since SDL may start threads and the runtime changes
// XDG_CONFIG_HOME for the core.
#include <SDL2/SDL.h>

#include <memory>

#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/main_queue.h"
#include "platform/log/logger.h"
#include "platform/ui/event_loop.h"
#include "platform/ui/lifecycle.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/url_opener.h"
#include "runtime/headless_host.h"
#include "runtime/nuvix_runtime.h"
#include "runtime/velmo_log.h"

namespace {

using platform::log::pub;
using velmoterm::runtime::VelmoLog;

// The window's first size: portrait, like the device the app was made for.
constexpr int kWindowWidth = 430;
constexpr int kWindowHeight = 860;

struct Window {
  SDL_Window* window = nullptr;
  ~Window() {
    if (window != nullptr) SDL_DestroyWindow(window);
  }
};

// Paints the window in the terminal's background colour, in software: the window has no
// GL context of its own yet (the core's drawing makes its contexts current on this
// thread). The terminal's own frames are the terminal view's.
void paint(const Window& w, const velmoterm::runtime::Color& background) {
  SDL_Surface* surface = SDL_GetWindowSurface(w.window);
  if (surface == nullptr) {
    VelmoLog::app.error("window surface unavailable: {}", pub(SDL_GetError()));
    return;
  }
  const auto byte = [](double v) { return static_cast<Uint8>(v * 255.0 + 0.5); };
  SDL_FillRect(surface, nullptr,
               SDL_MapRGB(surface->format, byte(background.red), byte(background.green),
                          byte(background.blue)));
  if (SDL_UpdateWindowSurface(w.window) != 0)
    VelmoLog::app.error("window update failed: {}", pub(SDL_GetError()));
}

}  // namespace

int main() {
  platform::log::SyslogSink sink(/*mirrorToStderr=*/true);
  platform::log::setSink(&sink);

  const std::optional<std::string> settings = platform::defaults::settingsDirectory();
  const velmoterm::runtime::AppPaths paths = velmoterm::runtime::AppPaths::forProcess();
  velmoterm::runtime::NuvixRuntime::prepareProcess(paths);

  // EGL on X11 as on Wayland: the core's renderer contexts then live on the same kind of
  // display as the window's (with GLX the core's headless EGL display cannot be made).
  SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    VelmoLog::app.error("SDL_Init failed: {}", pub(SDL_GetError()));
    platform::log::setSink(nullptr);
    return 1;
  }
  int status = 0;
  {
    platform::dispatch::SteadyClock clock;
    platform::ui::SdlWaker waker;
    platform::dispatch::MainQueue queue(clock, waker);
    platform::ui::LifecycleBus lifecycle;
    platform::ui::SdlPasteboard pasteboard;
    platform::ui::XdgUrlOpener opener;
    platform::defaults::JsonFileDefaults defaults(settings.value_or(""));
    if (!settings) VelmoLog::app.error("no settings folder: neither XDG_CONFIG_HOME nor HOME");

    std::shared_ptr<velmoterm::runtime::NuvixRuntime> runtime =
        velmoterm::runtime::NuvixRuntime::create(
            {queue, lifecycle, pasteboard, opener, defaults, paths});

    Window w;
    w.window = SDL_CreateWindow("VelmoTerm", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                kWindowWidth, kWindowHeight, SDL_WINDOW_RESIZABLE);
    if (w.window == nullptr) {
      VelmoLog::app.error("window create failed: {}", pub(SDL_GetError()));
      status = 1;
    } else {
      std::shared_ptr<velmoterm::runtime::HeadlessSurfaceHost> host =
          velmoterm::runtime::HeadlessSurfaceHost::create();
      if (host) host->adopt(runtime->makeSurface(host));
      const auto resize = [&] {
        int width = 0;
        int height = 0;
        SDL_GetWindowSizeInPixels(w.window, &width, &height);
        if (host && host->nuvixSurface() != nullptr) {
          nuvix_surface_set_size(host->nuvixSurface(), static_cast<uint32_t>(width),
                                 static_cast<uint32_t>(height));
          runtime->render(host->nuvixSurface());
        }
        paint(w, runtime->terminalBackgroundColor());
      };
      runtime->tick();
      resize();
      VelmoLog::app.info("window shown {}x{}", kWindowWidth, kWindowHeight);

      platform::ui::SdlEventLoop loop(queue, waker, lifecycle);
      loop.run([&](const SDL_Event& e) {
        if (e.type != SDL_WINDOWEVENT) return;
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
            e.window.event == SDL_WINDOWEVENT_EXPOSED)
          resize();
      });
      host.reset();  // the surface goes before the runtime and its core app
    }
    runtime.reset();
    queue.drain();  // what the last callbacks posted finds its objects gone
  }
  SDL_Quit();
  platform::log::setSink(nullptr);
  return status;
}
