// velmoterm: the app. It starts the terminal runtime (and with it the core), makes the
// window with the terminal view and its bridge to the SSH server, and runs the main loop
// on SDL until the window closes.
//
// The order matters: the settings folder is fixed and the core's environment prepared
// before SDL starts, since SDL may start threads and the runtime changes
// XDG_CONFIG_HOME for the core.
#include <SDL2/SDL.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "keyboard/input_router.h"
#include "keyboard/keyboard_haptics.h"
#include "keyboard/keyboard_host_view.h"
#include "keyboard/keyboard_state.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/main_queue.h"
#include "platform/haptics/haptic_device.h"
#include "platform/log/logger.h"
#include "platform/ui/display_link.h"
#include "platform/ui/event_loop.h"
#include "platform/ui/lifecycle.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/touch_router.h"
#include "platform/ui/url_opener.h"
#include "platform/ui/view.h"
#include "runtime/font_size.h"
#include "runtime/nuvix_runtime.h"
#include "runtime/velmo_log.h"
#include "shell/shell_indicator_state.h"
#include "ssh/ssh_client_session.h"
#include "ssh/terminal_bridge.h"
#include "view/size_rules.h"
#include "view/terminal_view.h"
#include "view/window_terminal_host.h"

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

// Stands in for the app's input router until it is connected below: modifier taps and
// the layer key change the keyboard's state; nothing reaches the terminal.
class UnconnectedKeyboardRouter final : public velmoterm::keyboard::InputRouter {
 public:
  void handleKeyAction(const velmoterm::keyboard::KeyAction& action,
                       velmoterm::keyboard::KeyboardState& state) override {
    if (state.shouldHandleModifierAction(action)) {
      state.handleModifierTap(action);
      return;
    }
    state.markHeldModifierUsage();
    state.consumeOneShotModifiers(state.activeChordModifiers());
    if (action.kind() == velmoterm::keyboard::KeyAction::Kind::symbolLayer) state.toggleSymbols();
  }
  bool isDictationProcessing() const override { return false; }
  bool isDictationCaptureActive() const override { return false; }
};

bool switchedOn(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' && std::string_view(value) != "0";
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
    velmoterm::shell::ShellIndicatorState shellState;
    if (!settings) VelmoLog::app.error("no settings folder: neither XDG_CONFIG_HOME nor HOME");

    std::shared_ptr<velmoterm::runtime::NuvixRuntime> runtime =
        velmoterm::runtime::NuvixRuntime::create(
            {queue, lifecycle, pasteboard, opener, defaults, paths});

    // The window's GL context: OpenGL 3.3 core, as the core's renderer contexts.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    Window w;
    w.window =
        SDL_CreateWindow("VelmoTerm", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWindowWidth,
                         kWindowHeight, SDL_WINDOW_RESIZABLE | SDL_WINDOW_OPENGL);
    std::unique_ptr<velmoterm::view::WindowTerminalHost> host;
    if (w.window == nullptr) {
      VelmoLog::app.error("window create failed: {}", pub(SDL_GetError()));
    } else {
      host = velmoterm::view::WindowTerminalHost::create(
          w.window, queue, {.shareWithWindow = !switchedOn("VELMOTERM_WINDOW_READ_BACK")});
    }
    platform::ui::FrameClock frames(queue);
    std::shared_ptr<velmoterm::view::TerminalSurfaceView> view;
    if (host)
      view =
          velmoterm::view::TerminalSurfaceView::create({runtime, *host, queue, lifecycle, frames});
    if (!view) {
      status = 1;
    } else {
      const auto& ground = runtime->terminalBackgroundColor();
      host->window().setGround({ground.red, ground.green, ground.blue});
      host->window().setOnFrame([&] { host->present(); });
      // The bridge connects once the view has its first size; the view holds it.
      auto bridge = velmoterm::ssh::TerminalBridge::create(runtime, view->nuvixSurface(), {});
      bridge->shellStateDidChange = [&shellState](int64_t count, int64_t active,
                                                  const std::vector<int64_t>& ids) {
        shellState.update(count, active, ids);
      };
      shellState.navigateToWindow = [weak = std::weak_ptr(bridge)](int64_t id) {
        if (auto b = weak.lock()) b->selectTmuxWindow(id);
      };
      view->attachBridge(std::move(bridge));
      view->attachShellState(&shellState);
      view->setOnSizeApplied([&] {
        runtime->render(view->nuvixSurface());
        host->present();
      });
      // The window's own views over the terminal's image, and the touches that reach them.
      auto root = std::make_shared<platform::ui::View>();
      root->addSubview(view->uiView());
      host->window().setOverlay(root);
      bool presentPosted = false;
      root->setOnNeedsPresent([&] {
        if (presentPosted) return;
        presentPosted = true;
        queue.post([&] {
          presentPosted = false;
          host->present();
        });
      });

      // The on-screen keyboard across the bottom of the window; the terminal takes the
      // height above it. Its keys go to the app's one input router.
      UnconnectedKeyboardRouter unconnectedRouter;
      velmoterm::keyboard::InputRouter* keyboardRouter = &unconnectedRouter;
      platform::haptics::NullHapticDevice hapticDevice;
      velmoterm::keyboard::AppHaptics haptics(queue, hapticDevice);
      velmoterm::keyboard::KeyboardHostView keyboard(*keyboardRouter, queue, haptics);
      root->addSubview(keyboard.view());
      keyboard.didAppear(/*active=*/true);

      platform::ui::TouchRouter touches(root, queue);
      velmoterm::view::TerminalLayout layout;
      const auto resize = [&] {
        const velmoterm::view::SizePoints window = host->windowSize();
        root->setFrame({0, 0, window.width, window.height});
        layout.keyboardHeight = keyboard.layout({window.width, window.height});
        view->sizeDidChange(layout.terminalSize(window));
      };
      resize();
      view->applyTerminalFontSize(
          velmoterm::runtime::TerminalFontSizeSetting::persistedValue(defaults));
      view->didMoveToWindow();
      VelmoLog::app.info("window shown {}x{}", kWindowWidth, kWindowHeight);

      platform::ui::SdlEventLoop loop(queue, waker, lifecycle);
      loop.run([&](const SDL_Event& e) {
        const velmoterm::view::SizePoints window = host->windowSize();
        if (touches.handle(e, {window.width, window.height})) return;
        if (e.type != SDL_WINDOWEVENT) return;
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) resize();
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED) host->present();
      });
      host->window().setOnFrame({});
      // Views that go after the loop (the keyboard's) post no present to a gone frame.
      root->setOnNeedsPresent({});
      shellState.navigateToWindow = nullptr;
      // The bridge (and its session) and then the surface go before the surface's host,
      // the runtime and its core app.
      view.reset();
    }
    host.reset();
    runtime.reset();
    // The closed sessions' loop threads end before the main queue they post to goes (and
    // before exit tears down the crypto library they use).
    velmoterm::ssh::SSHClientSession::joinEndedThreads();
    queue.drain();  // what the last callbacks posted finds its objects gone
  }
  SDL_Quit();
  platform::log::setSink(nullptr);
  return status;
}
