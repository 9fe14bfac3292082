// velmoterm: the app. It starts the terminal runtime (and with it the core), makes the
// window with the terminal view and its bridge to the SSH server, and runs the main loop
// on SDL until the window closes.
//
// The order matters: the settings folder is fixed and the core's environment prepared
// before SDL starts, since SDL may start threads and the runtime changes
// XDG_CONFIG_HOME for the core.
#include <SDL2/SDL.h>
#include <malloc.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "input/m4a_recorder_factory.h"
#include "input/openai_dictation_transcriber.h"
#include "input/system_audio_session_boundary.h"
#include "input/terminal_input_router.h"
#include "keyboard/input_router.h"
#include "keyboard/keyboard_haptics.h"
#include "keyboard/keyboard_host_view.h"
#include "keyboard/keyboard_state.h"
#include "platform/audio/sdl_audio_session.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/main_queue.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/haptics/evdev_rumble.h"
#include "platform/haptics/haptic_device.h"
#include "platform/log/logger.h"
#include "platform/notify/fifo_injector.h"
#include "platform/notify/libnotify_notifier.h"
#include "platform/notify/notification_center.h"
#include "platform/ui/animator.h"
#include "platform/ui/display_link.h"
#include "platform/ui/event_loop.h"
#include "platform/ui/lifecycle.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/touch_router.h"
#include "platform/ui/url_opener.h"
#include "platform/ui/view.h"
#include "runtime/app_theme.h"
#include "runtime/font_size.h"
#include "runtime/nuvix_runtime.h"
#include "runtime/velmo_log.h"
#include "shell/alert_view.h"
#include "shell/app_delegate.h"
#include "shell/app_scene.h"
#include "shell/shell_indicator_state.h"
#include "ssh/ssh_client_session.h"
#include "ssh/terminal_bridge.h"
#include "view/clipboard_consent.h"
#include "view/size_rules.h"
#include "view/terminal_view.h"
#include "view/window_terminal_host.h"

namespace {

velmoterm::keyboard::KeyColor keyColor(const velmoterm::runtime::Color& c) {
  return {c.red, c.green, c.blue, c.alpha};
}

// The keyboard's colours from the app theme derived from the terminal's.
velmoterm::keyboard::KeyboardPalette keyboardPalette(
    const velmoterm::runtime::AppTheme::Palette& t) {
  velmoterm::keyboard::KeyboardPalette k;
  k.keyboardGradientTop = keyColor(t.keyboardGradientTop);
  k.keyboardGradientBottom = keyColor(t.keyboardGradientBottom);
  k.primaryText = keyColor(t.primaryText);
  k.keyShadow = keyColor(t.keyShadow);
  k.keyStroke = keyColor(t.keyStroke);
  k.keyCharacterIdle = keyColor(t.keyCharacterIdle);
  k.keyCharacterPressed = keyColor(t.keyCharacterPressed);
  k.keyModifierIdle = keyColor(t.keyModifierIdle);
  k.keyModifierPressed = keyColor(t.keyModifierPressed);
  k.keyActiveModifierIdle = keyColor(t.keyActiveModifierIdle);
  k.keyActiveModifierPressed = keyColor(t.keyActiveModifierPressed);
  k.keyLockedModifierIdle = keyColor(t.keyLockedModifierIdle);
  k.keyLockedModifierPressed = keyColor(t.keyLockedModifierPressed);
  k.keyLockedModifierStroke = keyColor(t.keyLockedModifierStroke);
  k.keyLockedModifierIcon = keyColor(t.keyLockedModifierIcon);
  k.keySpaceIdle = keyColor(t.keySpaceIdle);
  k.keySpacePressed = keyColor(t.keySpacePressed);
  k.actionKey = keyColor(t.actionKey);
  k.actionKeyPressed = keyColor(t.actionKeyPressed);
  k.destructiveKey = keyColor(t.destructiveKey);
  k.destructiveKeyPressed = keyColor(t.destructiveKeyPressed);
  k.processingKey = keyColor(t.processingKey);
  k.processingKeyPressed = keyColor(t.processingKeyPressed);
  k.dpadIdleBackground = keyColor(t.dpadIdleBackground);
  k.dpadBackground = keyColor(t.dpadBackground);
  k.dpadRingStroke = keyColor(t.dpadRingStroke);
  k.dpadActiveArrow = keyColor(t.dpadActiveArrow);
  k.dpadActiveGlow = keyColor(t.dpadActiveGlow);
  k.dpadInactiveArrow = keyColor(t.dpadInactiveArrow);
  return k;
}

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

// The input router between the keyboard and the terminal, and what its dictation stands
// on: SDL's audio session, the recorders, the transcriber, and a queue for the work that
// must not run on the main thread (activating the session, reading a recording and its
// transcription). Members go in reverse order: the router first, then the background
// queue's thread, after the tasks still queued have run with everything they use.
struct InputRouting {
  InputRouting(platform::ui::Pasteboard& pasteboard, platform::dispatch::MainQueue& queue)
      : router(pasteboard, {.audioSession = boundary,
                            .recorders = recorders,
                            .transcriber = transcriber,
                            .mainQueue = queue,
                            .runInBackground = inBackground(),
                            .temporaryDirectory = temporaryDirectory()}) {}

  std::function<void(std::function<void()>)> inBackground() {
    return [this](std::function<void()> task) { background.post(std::move(task)); };
  }
  static std::string temporaryDirectory() {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::temp_directory_path(error);
    return error ? "/tmp" : path.string();
  }

  platform::audio::SdlAudioSession audioSession;
  // Posts to `background` only once a dictation starts, when it exists.
  velmoterm::input::SystemDictationAudioSessionBoundary boundary{audioSession, inBackground()};
  velmoterm::input::M4aRecorderFactory recorders{audioSession};
  velmoterm::input::OpenAIDictationTranscriber transcriber;
  platform::dispatch::SerialQueue background{"dictation"};
  velmoterm::input::TerminalInputRouter router;
};

// The app shell: the notification centre (desktop banners where a notification server
// runs; injected notifications from the pipe VELMOTERM_NOTIFICATION_FIFO names), the app
// delegate, and the chrome over the terminal and the keyboard (the window indicator, the
// settings button and sheet, the banner, the dictation alert).
struct AppShell {
  AppShell(platform::dispatch::MainQueue& queue, platform::ui::FrameClock& frames,
           platform::defaults::UserDefaults& defaults, platform::ui::LifecycleBus& lifecycle,
           velmoterm::shell::ShellIndicatorState& shellState)
      : lifecycle(lifecycle),
        desktop(platform::notify::LibnotifyNotifier::create(queue, "VelmoTerm")),
        center(queue, desktop.get()),
        delegate(queue, center, velmoterm::shell::APNsTokenStore(defaults)),
        animator(frames),
        scene({queue, &animator, defaults, delegate, shellState}) {
    if (const char* fifo = std::getenv("VELMOTERM_NOTIFICATION_FIFO"); fifo != nullptr && *fifo)
      injector = platform::notify::FifoInjector::open(fifo, queue, center);
    using platform::ui::LifecycleEvent;
    tokens.push_back(lifecycle.subscribe(LifecycleEvent::DidBecomeActive,
                                         [this] { center.setAppActive(true); }));
    tokens.push_back(lifecycle.subscribe(LifecycleEvent::WillResignActive,
                                         [this] { center.setAppActive(false); }));
    delegate.didFinishLaunching();
  }
  ~AppShell() {
    for (auto token : tokens)
      lifecycle.unsubscribe(token);
  }

  platform::ui::LifecycleBus& lifecycle;
  std::unique_ptr<platform::notify::LibnotifyNotifier> desktop;
  platform::notify::NotificationCenter center;
  velmoterm::shell::VelmoTermAppDelegate delegate;
  platform::ui::Animator animator;
  velmoterm::shell::AppScene scene;
  std::unique_ptr<platform::notify::FifoInjector> injector;
  std::vector<platform::ui::LifecycleBus::Token> tokens;
  // The router outlives the shell: its observer finds the shell through this.
  std::shared_ptr<AppShell*> handle = std::make_shared<AppShell*>(this);
};

// Puts the shell's chrome over `root` and joins it to the terminal view (font size) and
// the input router (the dictation alert).
void installAppShell(AppShell& shell, const std::shared_ptr<platform::ui::View>& root,
                     velmoterm::view::TerminalSurfaceView& view,
                     velmoterm::input::TerminalInputRouter& router) {
  shell.scene.install(root);
  shell.scene.onFontSizeChanged = [&view](double size) { view.applyTerminalFontSize(size); };
  router.observeDictation(
      [weak = std::weak_ptr(shell.handle), &router](velmoterm::input::DictationProperty property) {
        const auto shown = weak.lock();
        if (!shown || property != velmoterm::input::DictationProperty::error) return;
        (*shown)->scene.showDictationError(router.dictationError(),
                                           [&router] { router.setDictationError(std::nullopt); });
      });
}

bool switchedOn(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

}  // namespace

int main() {
  // One malloc arena for all threads, before any starts: with one per thread, what the
  // renderer, the GL driver's threads and the main thread freed stayed in each one's
  // arena, unusable by the others (some 7 MB free in two arenas after the 50 MB cat).
  // The threads' own caches serve most small allocations without the arena's lock. A
  // value the user set stays.
  if (std::getenv("MALLOC_ARENA_MAX") == nullptr) mallopt(M_ARENA_MAX, 1);
  platform::log::SyslogSink sink(/*mirrorToStderr=*/true);
  platform::log::setSink(&sink);

  const std::optional<std::string> settings = platform::defaults::settingsDirectory();
  const velmoterm::runtime::AppPaths paths = velmoterm::runtime::AppPaths::forProcess();
  velmoterm::runtime::NuvixRuntime::prepareProcess(paths);

  // On a software rasteriser (Mesa's llvmpipe) every flush hands the drawing to its
  // threads, one per core, and waits for them, which for a window of this size costs more
  // than it saves: idle with a blinking cursor 1.0-1.5 % of a core with 15 threads, 0.50 %
  // with 2, 0.43 % with none (the thread that flushes draws), whose echo and output times
  // are no longer. A value the user set stays.
  setenv("LP_NUM_THREADS", "0", /*overwrite=*/0);
  // EGL on X11 as on Wayland: the core's renderer contexts then live on the same kind of
  // display as the window's (with GLX the core's headless EGL display cannot be made).
  SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
  // A tap acts also when it comes just after the window gained the focus: SDL's X11
  // backend otherwise drops a press that it reads within 10 ms of a focus-in event.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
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
    auto input = std::make_unique<InputRouting>(pasteboard, queue);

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
      host->window().setOnFrame([&] { host->requestPresent(); });
      // The bridge connects once the view has its first size; the view holds it.
      auto bridge = velmoterm::ssh::TerminalBridge::create(runtime, view->nuvixSurface(), {});
      bridge->shellStateDidChange = [&shellState](int64_t count, int64_t active,
                                                  const std::vector<int64_t>& ids) {
        shellState.update(count, active, ids);
      };
      shellState.navigateToWindow = [weak = std::weak_ptr(bridge)](int64_t id) {
        if (auto b = weak.lock()) b->selectTmuxWindow(id);
      };
      const std::weak_ptr<velmoterm::ssh::TerminalBridge> shownBridge = bridge;
      view->attachBridge(std::move(bridge));
      view->attachShellState(&shellState);
      input->router.attach(view->inputSink());
      view->setPresent([&] { host->requestPresent(); });
      view->setOnSizeApplied([&] {
        runtime->render(view->nuvixSurface());
        host->present();
      });
      // The window's own views over the terminal's image, and the touches that reach them:
      // the content (the terminal, the keyboard, the shell's chrome) and above it the
      // question of a clipboard request that needs consent.
      auto root = std::make_shared<platform::ui::View>();
      auto content = std::make_shared<platform::ui::View>();
      root->addSubview(content);
      content->addSubview(view->uiView());
      velmoterm::shell::AlertView consentAlert;
      root->addSubview(consentAlert.view());
      velmoterm::view::ClipboardConsentAlert consent(consentAlert);
      runtime->services().clipboardConsent = consent.consent();
      host->window().setOverlay(root);
      root->setOnNeedsPresent([&host] { host->requestPresent(); });

      // The on-screen keyboard across the bottom of the window; the terminal takes the
      // height above it. Its keys go to the app's one input router.
      const std::unique_ptr<platform::haptics::HapticDevice> hapticDevice =
          platform::haptics::openSystemHapticDevice();
      velmoterm::keyboard::AppHaptics haptics(queue, *hapticDevice);
      platform::ui::Animator keyAnimator(frames);  // outlives the keyboard
      velmoterm::keyboard::KeyboardHostView keyboard(input->router, queue, haptics);
      keyboard.setAnimator(&keyAnimator);
      keyboard.setPalette(keyboardPalette(velmoterm::runtime::AppTheme::palette()));
      keyboard.subscribe(lifecycle);
      // The keys dim while a dictation runs; the router outlives the keyboard, so its
      // observer finds the keyboard through a handle that goes first.
      const auto shownKeyboard =
          std::make_shared<velmoterm::keyboard::KeyboardHostView*>(&keyboard);
      input->router.observeDictation(
          [weak = std::weak_ptr(shownKeyboard)](velmoterm::input::DictationProperty) {
            if (auto k = weak.lock()) (*k)->dictationDidChange();
          });
      content->addSubview(keyboard.view());
      keyboard.didAppear(/*active=*/true);
      AppShell shell(queue, frames, defaults, lifecycle, shellState);
      installAppShell(shell, content, *view, input->router);
      // The indicator and the settings button yield while the terminal's top-right cells
      // hold something to read (status lines, tmux's copy-mode position). The bridge
      // outlives the shell, so it reaches the scene through the shell's handle.
      if (auto b = shownBridge.lock())
        b->terminalTopRightDidChange = [weak = std::weak_ptr(shell.handle)](bool inUse) {
          if (auto shown = weak.lock()) (*shown)->scene.setTerminalTopRightInUse(inUse);
        };

      platform::ui::TouchRouter touches(root, queue);
      velmoterm::view::TerminalLayout layout;
      const auto resize = [&] {
        const velmoterm::view::SizePoints window = host->windowSize();
        root->setFrame({0, 0, window.width, window.height});
        content->setFrame({0, 0, window.width, window.height});
        consentAlert.layout({window.width, window.height});
        layout.keyboardHeight = keyboard.layout({window.width, window.height});
        view->sizeDidChange(layout.terminalSize(window));
        shell.scene.layout({window.width, window.height}, /*safeAreaTop=*/0);
      };
      resize();
      view->applyTerminalFontSize(
          velmoterm::runtime::TerminalFontSizeSetting::persistedValue(defaults));
      view->didMoveToWindow();
      VelmoLog::app.info("window shown {}x{}", kWindowWidth, kWindowHeight);

      platform::ui::SdlEventLoop loop(queue, waker, lifecycle);
      // Posts from other threads (each new frame) then wake the loop without a trip
      // through the X server.
      loop.waitOnDisplayOf(w.window);
      loop.run(
          [&](const SDL_Event& e) {
            input->audioSession.handleEvent(e);  // capture devices coming and going
            const velmoterm::view::SizePoints window = host->windowSize();
            if (touches.handle(e, {window.width, window.height})) return;
            if (e.type != SDL_WINDOWEVENT) return;
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) resize();
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
              host->window().exposed();
              host->requestPresent();
            }
          },
          [&] { return host->presentIfRequested(); });
      host->window().setOnFrame({});
      // Views that go after the loop (the keyboard's) post no present to a gone frame.
      root->setOnNeedsPresent({});
      shellState.navigateToWindow = nullptr;
      runtime->services().clipboardConsent = nullptr;
      // The bridge (and its session) and then the surface go before the surface's host,
      // the runtime and its core app.
      view.reset();
    }
    host.reset();
    runtime.reset();
    // The closed sessions' loop threads end before the main queue they post to goes (and
    // before exit tears down the crypto library they use).
    velmoterm::ssh::SSHClientSession::joinEndedThreads();
    // The router, then the dictation work still queued, which posts its ends to the main
    // queue (a recording's file is deleted there).
    input.reset();
    queue.drain();  // what the last callbacks posted finds its objects gone
  }
  SDL_Quit();
  platform::log::setSink(nullptr);
  return status;
}
