/*
 * Runs the core's app object from process preparation to teardown. create builds the runtime and
 * calls start, which initialises the core once per process, finalises a configuration, takes the
 * theme colours from it and then makes the app. Wake-ups end in tick, and both tick and render
 * leave the core alone while the app is inactive. The lifecycle handlers switch that state, and
 * the counters and skip flags only steer logging.
 */
#include "runtime/nuvix_runtime.h"

#include <cstring>

#include "runtime/app_theme.h"
#include "runtime/callbacks.h"
#include "runtime/config_args.h"
#include "runtime/diagnostics.h"
#include "runtime/font_size.h"
#include "runtime/handles.h"
#include "runtime/probe.h"
#include "runtime/surface_provider.h"
#include "runtime/velmo_log.h"

namespace velmoterm::runtime {

using platform::log::pub;

namespace {

// Both flags belong to the process, not to a runtime: a second runtime must not append the
// arguments again or initialise the core twice.
bool g_didPrepareProcess = false;
bool g_didInitNuvix = false;

// Every string stays allocated for the life of the process: the core keeps the vector's
// address and reads it again whenever a configuration loads its arguments.
std::vector<char*>& retainedInitArgv() {
  static std::vector<char*>* argv = new std::vector<char*>;
  return *argv;
}

char* copyOf(const std::string& s) {
  // The extra byte is for the terminating null, which memcpy copies along with the text.
  char* p = new char[s.size() + 1];
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

std::string joinedWithSpaces(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) {
    if (!out.empty()) out += ' ';
    out += a;
  }
  return out;
}

}  // namespace

const std::vector<char*>& NuvixRuntime::initArgv() {
  return retainedInitArgv();
}

bool NuvixRuntime::didInitNuvix() {
  return g_didInitNuvix;
}

void NuvixRuntime::prepareProcess(const AppPaths& paths) {
  // Makes a repeated call harmless, so preparation can happen early, before threads start, and
  // start() can still ask for it.
  if (g_didPrepareProcess) return;
  g_didPrepareProcess = true;
  configureEmbeddedEnvironment(paths);
  VelmoTermNuvixConfig::logBundledReferenceDriftIfNeeded(paths.coreResources());
  const std::vector<std::string> args = VelmoTermNuvixConfig::appInitialization().cliArguments();
  VelmoLog::nuvix.info("nuvix init cli args: {}", pub(joinedWithSpaces(args)));
  std::vector<char*>& argv = retainedInitArgv();
  // Stands in the program name's place, as in main's argv, so the six options follow at index 1 to
  // 6. Nothing may be appended once the core has the vector's address, since growth could move the
  // array.
  argv.push_back(copyOf("velmoterm"));
  for (const std::string& a : args)
    argv.push_back(copyOf(a));
}

std::shared_ptr<NuvixRuntime> NuvixRuntime::create(RuntimeServices services) {
  // start() calls weak_from_this(), which gives an empty reference until a shared_ptr owns the
  // object; started from the constructor, the handle and the observers would never find the
  // runtime.
  std::shared_ptr<NuvixRuntime> runtime(new NuvixRuntime(std::move(services)));
  runtime->start();
  return runtime;
}

void NuvixRuntime::start() {
  VelmoLog::nuvix.info("runtime init start");
  NuvixRuntimeEnvironment::configureCoreLoggingEnvironment();
  if (!g_didInitNuvix) {
    prepareProcess(services_.paths);
    std::vector<char*>& argv = retainedInitArgv();
    if (services_.core.init(argv.size(), argv.data()) != 0) fatalStop("nuvix_init failed");
    g_didInitNuvix = true;
    VelmoLog::nuvix.info("nuvix_init ok");
  }
  config_ = services_.core.configNew();
  if (config_ == nullptr) fatalStop("nuvix_config_new failed");
  // The order matters: arguments are loaded, the configuration is finalised, and only then are
  // colours and diagnostics read from it.
  nuvix_config_load_cli_args(config_);
  nuvix_config_finalize(config_);
  NuvixProbe::runNativeProbeIfEnabled(config_);
  applyResolvedThemeColors();
  logDiagnostics();

  // Registered before the app is made because the callback record carries the handle, so even a
  // callback during creation can be looked up.
  handle_ = Handles::add({&services_.mainQueue, weak_from_this(), {}});
  const nuvix_runtime_config_s record = runtimeCallbackRecord(handle_);
  app_ = services_.core.appNew(&record, config_);
  if (app_ == nullptr) fatalStop("nuvix_app_new failed");
  VelmoLog::nuvix.info("app created");
  nuvix_app_set_focus(app_, true);

  using platform::ui::LifecycleEvent;
  // The observers hold the runtime weakly. A strong reference would let its own subscriptions keep
  // it alive, and the destructor that ends them would not run.
  std::weak_ptr<NuvixRuntime> self = weak_from_this();
  observers_.push_back(services_.lifecycle.subscribe(LifecycleEvent::DidBecomeActive, [self] {
    if (auto r = self.lock()) r->appDidBecomeActive();
  }));
  observers_.push_back(services_.lifecycle.subscribe(LifecycleEvent::WillResignActive, [self] {
    if (auto r = self.lock()) r->appDidResignActive();
  }));
}

void NuvixRuntime::applyResolvedThemeColors() {
  const std::string& themeName = VelmoTermNuvixConfig::appInitialization().normalizedThemeName();
  const NuvixResolvedTheme theme = buildResolvedNuvixTheme(config_, themeName);
  AppTheme::applyNuvixResolvedTheme(theme);
  terminalBackground_ = theme.background;
  VelmoLog::nuvix.info(
      "resolved nuvix iOS theme colors: named={} extra_named={} palette={} background=#{} "
      "foreground=#{} selection=#{} cursor=#{}",
      theme.namedColors.size(), theme.extraNamedColors.size(), theme.palette.size(),
      pub(hexString(theme.background)), pub(hexString(theme.foreground)),
      pub(hexString(theme.selectionBackground)), pub(hexString(theme.cursorColor)));
}

void NuvixRuntime::logDiagnostics() {
  const uint32_t count = nuvix_config_diagnostics_count(config_);
  VelmoLog::nuvix.debug("config finalized diagnostics={}", count);
  for (uint32_t i = 0; i < count; ++i) {
    const nuvix_diagnostic_s d = nuvix_config_get_diagnostic(config_, i);
    // An entry without text is passed over but keeps its index, so the logged numbers can have
    // gaps.
    if (d.message == nullptr) continue;
    VelmoLog::nuvix.error("config diagnostic[{}]: {}", i, pub(d.message));
  }
}

NuvixRuntime::~NuvixRuntime() {
  VelmoLog::nuvix.info("runtime deinit");
  // Subscriptions end first, so that no lifecycle event reaches a runtime being torn down. The app
  // goes before the configuration it was made with, and the handle last, so it stays in the table
  // while the app is being freed. Its weak reference can no longer be locked by then, so a late
  // callback finds no runtime.
  for (auto token : observers_)
    services_.lifecycle.unsubscribe(token);
  if (app_ != nullptr) nuvix_app_free(app_);
  if (config_ != nullptr) nuvix_config_free(config_);
  if (handle_ != nullptr) Handles::remove(handle_);
}

nuvix_surface_t NuvixRuntime::makeSurface(const std::shared_ptr<NuvixSurfaceProvider>& provider) {
  // The table refers to the provider weakly, so registering a surface does not prolong its host's
  // life.
  void* handle = Handles::add({&services_.mainQueue, weak_from_this(), provider});
  nuvix_surface_config_s c = nuvix_surface_config_new();
  c.platform_tag = NUVIX_PLATFORM_HOST_VIEW;
  c.platform = provider->hostView();
  c.userdata = handle;
  // A host that cannot tell its scale gets 2.0.
  c.scale_factor = provider->displayScale().value_or(2.0);
  // Read for each new surface, so a changed setting applies to the next one made here.
  c.font_size = static_cast<float>(TerminalFontSizeSetting::persistedValue(services_.defaults));
  nuvix_surface_t surface = nuvix_surface_new(app_, &c);
  if (surface == nullptr) {
    // The provider has not been given the handle yet, so it must be removed here or the entry
    // would stay in the table.
    Handles::remove(handle);
    VelmoLog::nuvix.error("surface create failed");
    return nullptr;
  }
  provider->setSurfaceHandle(handle);
  VelmoLog::nuvix.info("surface created");
  return surface;
}

void NuvixRuntime::tick() {
  ++tickCount_;
  // Skipped ticks count too. Without verbose logging, ticks 1 to 6 are logged and tick 7 is not.
  if (VelmoDiagnostics::shouldLog(tickCount_, 6))
    VelmoLog::nuvix.info("tick #{} active={}", tickCount_, appIsActive_);
  if (appIsActive_) {
    nuvix_app_tick(app_);
  } else if (VelmoDiagnostics::verboseLoggingEnabled() || !didLogInactiveTickSkip_) {
    // One line per inactive spell unless logging is verbose; appDidBecomeActive clears the flag
    // for the next spell.
    didLogInactiveTickSkip_ = true;
    VelmoLog::nuvix.info("tick skipped while app inactive");
  }
}

void NuvixRuntime::render(nuvix_surface_t surface) {
  ++renderCount_;
  if (VelmoDiagnostics::shouldLog(renderCount_, 6))
    VelmoLog::nuvix.info("runtime render #{} active={}", renderCount_, appIsActive_);
  if (appIsActive_) {
    nuvix_surface_refresh(surface);
    nuvix_surface_draw(surface);
    nuvix_app_tick(app_);
  } else if (VelmoDiagnostics::verboseLoggingEnabled() || !didLogInactiveRenderSkip_) {
    didLogInactiveRenderSkip_ = true;
    VelmoLog::nuvix.info("render skipped while app inactive");
  }
}

void NuvixRuntime::setFocus(bool focused) {
  nuvix_app_set_focus(app_, focused);
}

void NuvixRuntime::handleWakeupFromRuntimeCallback() {
  ++wakeupCount_;
  if (VelmoDiagnostics::shouldLog(wakeupCount_, 10))
    VelmoLog::nuvix.info("wakeup #{} active={}", wakeupCount_, appIsActive_);
  // While the app is inactive this does no core work and queues nothing; the tick in
  // appDidBecomeActive catches up.
  tick();
}

void NuvixRuntime::appDidBecomeActive() {
  // Must be set before the tick below, which would otherwise take its skip branch.
  appIsActive_ = true;
  didLogInactiveRenderSkip_ = false;
  didLogInactiveTickSkip_ = false;
  setFocus(true);
  VelmoLog::nuvix.info("app active: resumed nuvix rendering");
  // What queued while the app was inactive is handled now, not at some later wake-up.
  tick();
}

void NuvixRuntime::appDidResignActive() {
  appIsActive_ = false;
  setFocus(false);
  VelmoLog::nuvix.info("app inactive: paused nuvix rendering");
}

void NuvixRuntime::openExternalURL(const std::string& url, const std::string& scheme,
                                   std::string_view kind) {
  VelmoLog::nuvix.info("nuvix action open_url dispatch scheme={} kind={}", pub(scheme), pub(kind));
  // The completion captures the queue and a copy of the scheme instead of this, because it may run
  // after the runtime is gone, while the queue outlives it.
  platform::dispatch::MainQueue* queue = &services_.mainQueue;
  services_.urlOpener.open(url, [queue, scheme](bool opened) {
    // The opener reports from its own thread; the line is written on the main queue.
    queue->post([scheme, opened] {
      if (opened) {
        VelmoLog::nuvix.info("nuvix action open_url succeeded scheme={}", pub(scheme));
      } else {
        VelmoLog::nuvix.error("nuvix action open_url failed scheme={}", pub(scheme));
      }
    });
  });
}

}  // namespace velmoterm::runtime
