// The app's one owner of the terminal core: it prepares the process for the core, starts
// it once per process with the app's built-in arguments, owns the finalised
// configuration and the core app, hands out surfaces, ticks the core on its wake-ups
// (on the main queue) and follows the app's active state.
//
//   auto runtime = NuvixRuntime::create(services);   // main thread
//   nuvix_surface_t s = runtime->makeSurface(view);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nuvix.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/main_queue.h"
#include "platform/ui/lifecycle.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/url_opener.h"
#include "runtime/environment.h"
#include "runtime/theme.h"

namespace velmoterm::runtime {

class NuvixSurfaceProvider;

// The core's entry points that start-up may fail in; tests replace them.
struct CoreEntryPoints {
  int (*init)(size_t, char**) = &nuvix_init;
  nuvix_config_t (*configNew)() = &nuvix_config_new;
  nuvix_app_t (*appNew)(const nuvix_runtime_config_s*, nuvix_config_t) = &nuvix_app_new;
};

// Asks the person whether clipboard text may be delivered (a paste the core judged
// unsafe, or a program reading the clipboard) and answers through `answer` on the main
// thread. Without one, every such request is refused.
using ClipboardConsent = std::function<void(const std::string& text, nuvix_clipboard_request_e kind,
                                            std::function<void(bool allowed)> answer)>;

// What the runtime works with; every reference outlives the runtime.
struct RuntimeServices {
  platform::dispatch::MainQueue& mainQueue;
  platform::ui::LifecycleBus& lifecycle;
  platform::ui::Pasteboard& pasteboard;
  platform::ui::UrlOpener& urlOpener;
  platform::defaults::UserDefaults& defaults;
  AppPaths paths;
  ClipboardConsent clipboardConsent = {};
  CoreEntryPoints core = {};
};

class NuvixRuntime : public std::enable_shared_from_this<NuvixRuntime> {
 public:
  // Starts a runtime (main thread). Ends the process with "nuvix_init failed",
  // "nuvix_config_new failed" or "nuvix_app_new failed" when the core cannot start.
  static std::shared_ptr<NuvixRuntime> create(RuntimeServices services);
  ~NuvixRuntime();
  NuvixRuntime(const NuvixRuntime&) = delete;
  NuvixRuntime& operator=(const NuvixRuntime&) = delete;

  // Once per process, before any thread starts: the core's environment. create() does
  // it when it has not been done; a program that starts SDL first calls it before that.
  static void prepareProcess(const AppPaths& paths);
  // The argument vector handed to the core: "velmoterm" and the built-in arguments.
  static const std::vector<char*>& initArgv();
  // Whether this process has started the core.
  static bool didInitNuvix();

  // A surface hosted by `provider`, at its display scale (2.0 when it has none) and the
  // persisted font size; null when the core built none.
  nuvix_surface_t makeSurface(const std::shared_ptr<NuvixSurfaceProvider>& provider);
  // Drains the core app's mailbox while the app is active.
  void tick();
  // Refreshes and draws `surface` and drains the mailbox while the app is active.
  void render(nuvix_surface_t surface);
  void setFocus(bool focused);
  void handleWakeupFromRuntimeCallback();
  void appDidBecomeActive();
  void appDidResignActive();
  // Opens a URL the core asked for, after the callback returned (main thread).
  void openExternalURL(const std::string& url, const std::string& scheme, std::string_view kind);

  nuvix_config_t config() const { return config_; }
  nuvix_app_t app() const { return app_; }
  bool appIsActive() const { return appIsActive_; }
  int64_t tickCount() const { return tickCount_; }
  int64_t renderCount() const { return renderCount_; }
  int64_t wakeupCount() const { return wakeupCount_; }
  const Color& terminalBackgroundColor() const { return terminalBackground_; }
  RuntimeServices& services() { return services_; }

 private:
  explicit NuvixRuntime(RuntimeServices services) : services_(std::move(services)) {}
  void start();
  void applyResolvedThemeColors();
  void logDiagnostics();

  RuntimeServices services_;
  nuvix_config_t config_ = nullptr;
  nuvix_app_t app_ = nullptr;
  bool appIsActive_ = true;
  bool didLogInactiveRenderSkip_ = false;
  bool didLogInactiveTickSkip_ = false;
  int64_t tickCount_ = 0;
  int64_t renderCount_ = 0;
  int64_t wakeupCount_ = 0;
  Color terminalBackground_ = Color::fromBytes(40, 44, 52);
  void* handle_ = nullptr;  // the core app's userdata
  std::vector<platform::ui::LifecycleBus::Token> observers_;
};

}  // namespace velmoterm::runtime
