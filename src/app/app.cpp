/*
 * Turns messages queued from other threads, host calls and key events into work on the registered
 * surfaces and into calls of the host's action callback. push() queues a message and wakes the
 * host; tick() then drains the surfaces' I/O messages and after them the mailbox, one message at a
 * time through handle(). What the host must hear goes through performAction(), which updates the
 * app's own state before it calls back. That callback may free or create surfaces, so the tick,
 * the all-surfaces action and the configuration update run in a Running scope, walk a copy of the
 * list and ask registered() before each use.
 */
#include "app/app.h"

#include <array>
#include <chrono>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <memory_resource>
#include <string>

#include "config/c_handle.h"
#include "config/clone.h"
#include "config/finalize.h"
#include "os/log.h"

namespace nuvix::app {

namespace {

constexpr log::Scoped kLog{"app"};
constexpr log::Scoped kWindowLog{"embedded_window"};

using surface::HostAction;
using HTag = HostAction::Tag;

// The steady clock never runs backwards, so the difference of two readings holds even when the
// wall clock is set.
uint64_t monotonicNs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// A surface's address in upper-case hexadecimal, as the binding warnings write it.
std::string hexUpper(uintptr_t v) {
  // Two digits for each byte and the terminator: 17 characters for an 8-byte address. There is no
  // padding, so 0xab comes out as "AB".
  char buf[2 * sizeof v + 1];
  std::snprintf(buf, sizeof buf, "%" PRIXPTR, v);
  return buf;
}

}  // namespace

// The enum has a single value, so the argument is not looked at; a second value needs a choice
// here.
std::string_view errorName(Error) {
  return "OutOfMemory";
}

App::App(const nuvix_runtime_config_s& runtime, void* handle)
    : clock(&monotonicNs), runtime_(runtime), handle_(handle) {
  host_thread_.enter();
}

Result<std::unique_ptr<App>, Error> App::create(const nuvix_runtime_config_s& runtime,
                                                const config::Config& config, void* handle) {
  std::unique_ptr<App> app(new (std::nothrow) App(runtime, handle));
  if (!app) return Err(Error::OutOfMemory);
  // When the clone fails, ~App runs on a config_ that is still default-constructed, so its
  // deinit() has to accept one.
  auto copy = config::clone(config, Allocator::heap());
  if (!copy) return Err(Error::OutOfMemory);
  app->config_ = std::move(*copy);
  return app;
}

App::~App() {
  // Messages never ticked are dropped; what they own is freed.
  while (std::optional<Message> m = mailbox_.pop())
    m->message.data.deinit();
  config_.deinit();
}

// Compares addresses and never reads through `s`, so it can be asked about a surface that may
// already be destroyed. It takes no lock itself.
bool App::registered(const surface::Surface* s) const {
  for (const surface::Surface* x : surfaces_)
    if (x == s) return true;
  return false;
}

void App::addSurface(surface::Surface* s) {
  std::lock_guard lock(surfaces_lock_);
  surfaces_.push_back(s);
}

void App::deleteSurface(surface::Surface* s) {
  std::lock_guard lock(surfaces_lock_);
  if (focused_surface_ == s) focused_surface_ = nullptr;
  // The last element fills the gap, so the order is not kept: removing A from [A, B, C] leaves [C,
  // B]. The index stays put after a removal because the element moved in has not been compared
  // yet.
  for (size_t i = 0; i < surfaces_.size();) {
    if (surfaces_[i] == s) {
      surfaces_[i] = surfaces_.back();
      surfaces_.pop_back();
    } else {
      ++i;
    }
  }
  // The callback runs with surfaces_lock_ still held; the lock is recursive, so a host that calls
  // back into the app on this thread does not block itself.
  if (surfaces_.empty())
    performAction(surface::Target::app(), HostAction::quitTimer(HostAction::QuitTimer::start));
}

void App::destroySurface(std::unique_ptr<surface::Surface> s) {
  // The caller holds surfaces_lock_, and so does every Running scope, so a depth other than 0
  // means a scope of this very thread further up the stack.
  if (!s || running_depth_ == 0) return;  // destroyed here, on return
  s->retire();
  retired_.push_back(std::move(s));
}

App::Running::Running(App& app) : app_(app), lock_(app.surfaces_lock_) {
  ++app_.running_depth_;
}

App::Running::~Running() {
  // Scopes nest: a configuration change made from a tick's callback takes the depth from 1 to 2
  // and back, and only the step to 0 destroys surfaces. The lock is a member, released after this
  // body, so they are destroyed under it. Moving the list out first leaves retired_ empty should a
  // surface's destructor open another scope.
  if (--app_.running_depth_ != 0) return;
  // What the callbacks freed goes now that nothing of the app's work uses it.
  std::vector<std::unique_ptr<surface::Surface>> retired = std::move(app_.retired_);
  app_.retired_.clear();
  retired.clear();
}

// ---- mailbox ----

uint32_t App::push(const Message& message, PushTimeout timeout) {
  const uint32_t len = mailbox_.push(message, timeout);
  if (runtime_.wakeup_cb != nullptr) runtime_.wakeup_cb(runtime_.userdata);
  return len;
}

uint32_t App::pushSurfaceMessage(surface::Surface* s, const surface::Message& message,
                                 PushTimeout timeout) {
  Message m;
  m.tag = Message::Tag::surface_message;
  m.surface = s;
  m.message = message;
  return push(m, timeout);
}

bool App::redrawInspector(surface::Surface* s) {
  Message m;
  m.tag = Message::Tag::redraw_inspector;
  m.surface = s;
  // A length of 0 means the mailbox dropped the request, which the caller sees as false.
  return push(m, PushTimeout::instant()) != 0;
}

void App::tick() {
  host_thread_.enter();
  Running running(*this);
  tickLocked();
}

void App::tickLocked() {
  // A surface's failing event is logged as the mailbox's are and ends the tick: what is
  // still queued waits for the next one. A callback may free any surface, or make one:
  // the tick walks a copy of the list and skips the surfaces gone meanwhile.
  const std::vector<surface::Surface*> surfaces = surfaces_;
  // A surface created by a callback during this loop is not in the copy; its I/O messages wait for
  // the next tick.
  for (surface::Surface* s : surfaces) {
    if (!registered(s)) continue;
    if (auto r = s->drainIoMessages(); !r) {
      kWindowLog.err("error app tick err={}", r.error());
      return;
    }
  }
  while (std::optional<Message> m = mailbox_.pop()) {
    bool stop = false;
    handle(*m, stop);
    if (stop) return;
  }
}

// A surface can go between the push and the tick, so m.surface may point at nothing by now; the
// cases that use it ask registered() first. `stop` comes in false and is set by a quit or by a
// surface message that fails.
void App::handle(Message& m, bool& stop) {
  switch (m.tag) {
    case Message::Tag::open_config:
      performAction(surface::Target::app(), HostAction::of(HTag::open_config));
      return;
    case Message::Tag::new_window:
      newWindow(m.surface);
      return;
    case Message::Tag::close:
      if (registered(m.surface)) m.surface->close();
      return;
    case Message::Tag::quit:
      kLog.info("quit message received, short circuiting mailbox drain");
      performAction(surface::Target::app(), HostAction::of(HTag::quit));
      // Messages behind the quit stay queued; if no further tick comes, ~App frees what they own.
      stop = true;
      return;
    case Message::Tag::surface_message:
      if (!registered(m.surface)) {
        // A surface that is gone drops its message; what the message owns is freed.
        m.message.data.deinit();
        return;
      }
      if (auto r = m.surface->handleMessage(m.message); !r) {
        kWindowLog.err("error app tick err={}", r.error());
        stop = true;
      }
      return;
    case Message::Tag::redraw_surface:
      if (registered(m.surface))
        performAction(surface::Target::ofSurface(m.surface), HostAction::of(HTag::render));
      return;
    case Message::Tag::redraw_inspector:
      if (registered(m.surface))
        performAction(surface::Target::ofSurface(m.surface),
                      HostAction::of(HTag::render_inspector));
      return;
  }
}

void App::newWindow(surface::Surface* parent) {
  // A parent that has gone meanwhile does not cancel the request: the window is then asked for on
  // the app.
  const surface::Target target = parent != nullptr && registered(parent)
                                     ? surface::Target::ofSurface(parent)
                                     : surface::Target::app();
  performAction(target, HostAction::of(HTag::new_window));
}

// ---- host actions ----

bool App::performAction(surface::Target target, const HostAction& action) {
  // A surface the host freed from a callback still finishes the work it was doing: what
  // it would still tell the host is dropped.
  if (target.surface != nullptr && target.surface->retired()) return false;
  // The title and the configuration are stored before the callback is looked at, so they are kept
  // even when the host has set none and the result is false.
  if (action.tag == HTag::set_title && target.surface != nullptr) {
    target.surface->storeTitle(action.text);
  } else if (action.tag == HTag::config_change && target.surface == nullptr &&
             action.config != nullptr) {
    // Cloning comes before the old configuration is released: a failed clone leaves config_ as it
    // was.
    if (auto copy = config::clone(config::fromHandle(action.config), Allocator::heap()); !copy) {
      kWindowLog.err("error updating app config err={}", copy.error());
    } else {
      config_.deinit();
      config_ = std::move(*copy);
    }
  }
  if (runtime_.action_cb == nullptr) return false;
  nuvix_target_s t{};
  if (target.surface != nullptr) {
    t.tag = NUVIX_TARGET_SURFACE;
    t.target.surface = static_cast<nuvix_surface_t>(target.surface->rtHandle());
  } else {
    t.tag = NUVIX_TARGET_APP;
  }
  return runtime_.action_cb(static_cast<nuvix_app_t>(handle_), t, action.cval());
}

void App::performAppAction(uint8_t index) {
  // Indexed by the place that Action::scoped() gives an app-scoped action, so the order here must
  // follow that numbering: 5 is reload_config, 12 is quit. The first two entries only hold their
  // places and are turned away below, as is any index from 13 up.
  static constexpr HTag kTags[] = {
      HTag::quit /* ignore */,
      HTag::quit /* unbind */,
      HTag::new_window,
      HTag::show_platform_inspector,
      HTag::open_config,
      HTag::reload_config,
      HTag::close_all_windows,
      HTag::toggle_quick_terminal,
      HTag::toggle_visibility,
      HTag::check_for_updates,
      HTag::undo,
      HTag::redo,
      HTag::quit,
  };
  if (index <= 1 || index >= std::size(kTags)) return;  // ignore, unbind: nothing
  if (index == 2) return newWindow(nullptr);
  if (kTags[index] == HTag::reload_config)
    performAction(surface::Target::app(), HostAction::reloadConfig(false));
  else
    performAction(surface::Target::app(), HostAction::of(kTags[index]));
}

void App::performAllAction(const input::Binding::Action& action) {
  const auto scoped = input::Binding::Action::scoped(action.tag);
  if (scoped.scope == input::Binding::Action::Scope::app) return performAppAction(scoped.index);
  // The action's strings may live in a configuration that a host replaces from inside one
  // of the surfaces' callbacks: the loop works on its own copy when one can be made.
  std::array<std::byte, 512> storage;
  // Takes memory from the 512 bytes on the stack first and from the default resource beyond that.
  // It is declared before the copy, so it outlives the strings the copy points to.
  std::pmr::monotonic_buffer_resource arena(storage.data(), storage.size());
  const auto copy = action.clone(&arena);
  const input::Binding::Action& own = copy ? *copy : action;
  Running running(*this);
  const std::vector<surface::Surface*> surfaces = surfaces_;
  for (surface::Surface* s : surfaces) {
    if (!registered(s)) continue;
    // A failure is logged and the loop goes on with the next surface, unlike the tick and
    // updateConfig(), which end at the first one.
    if (auto r = s->performBindingAction(own); !r) {
      kLog.warn("error performing binding action on surface ptr={} err={}",
                std::string_view(hexUpper(reinterpret_cast<uintptr_t>(s))), r.error());
    }
  }
}

// ---- keys ----

bool App::keyEvent(const input::KeyEvent& e) {
  if (e.action == input::KeyEvent::Action::release) return false;
  const input::Binding::Set* set = config_.keybind.set;
  if (set == nullptr) return false;
  const auto hit = set->getEvent(e.key, e.text, e.unshifted_codepoint, e.mods);
  if (!hit || hit->value->isLeader()) return false;
  const input::Binding::Set::Leaf& leaf = hit->value->leaf;
  // Without focus only global bindings count. A global one goes to performAllAction(), so even an
  // action that is not app-scoped is performed, on every surface.
  if (!focused_ && !leaf.flags.global) return false;
  if (leaf.flags.global) {
    performAllAction(leaf.action);
    return true;
  }
  const auto scoped = input::Binding::Action::scoped(leaf.action.tag);
  // A surface-scoped binding is not performed here, and false tells the caller so.
  if (scoped.scope != input::Binding::Action::Scope::app) return false;
  performAppAction(scoped.index);
  return true;
}

// Wider than keyEvent(): leaders, surface-scoped bindings and an app without focus count too.
bool App::keyIsBinding(const input::KeyEvent& e) const {
  if (e.action == input::KeyEvent::Action::release) return false;
  const input::Binding::Set* set = config_.keybind.set;
  return set != nullptr && set->getEvent(e.key, e.text, e.unshifted_codepoint, e.mods);
}

// ---- state ----

void App::setColorScheme(int scheme) {
  if (scheme != 0 && scheme != 1) {
    kWindowLog.warn("invalid color scheme to nuvix_app_set_color_scheme value={}", scheme);
    return;
  }
  const auto theme =
      scheme == 1 ? config::conditional::Theme::dark : config::conditional::Theme::light;
  // Setting the same theme again does not make the host reload.
  if (conditional_.theme == theme) return;
  conditional_.theme = theme;
  // The theme is only stored here; updateConfig() applies it, through changeConditionalState(), to
  // the configuration it is given.
  performAction(surface::Target::app(), HostAction::reloadConfig(true));
}

bool App::needsConfirmQuit() const {
  for (surface::Surface* s : surfaces_)
    if (s->needsConfirmQuit()) return true;
  return false;
}

bool App::hasGlobalKeybinds() const {
  const input::Binding::Set* set = config_.keybind.set;
  if (set == nullptr) return false;
  for (const auto& [trigger, value] : set->bindings())
    if (!value.isLeader() && value.leaf.flags.global) return true;
  return false;
}

void App::updateConfig(nuvix_config_t config) {
  Running running(*this);
  const std::vector<surface::Surface*> surfaces = surfaces_;
  for (surface::Surface* s : surfaces) {
    if (!registered(s)) continue;
    surface::Message m = surface::Message::of(surface::Message::Tag::change_config);
    m.config = config;
    // The first surface that fails ends the update before the announcement, so config_ keeps its
    // old value while earlier surfaces have already handled the new one.
    if (auto r = s->handleMessage(m); !r) {
      kWindowLog.err("error updating config err={}", r.error());
      return;
    }
  }
  const config::Config& given = config::fromHandle(config);
  auto changed = config::changeConditionalState(given, conditional_);
  if (!changed) kLog.warn("failed to apply conditional state to config err={}", changed.error());
  // Three outcomes: an error or an empty result announces the configuration as given, and a value
  // means the conditional state called for a rebuilt one.
  if (changed && changed->has_value()) {
    // The host hears of the rebuilt configuration through a handle of its own.
    nuvix_config_s rebuilt{std::move(**changed)};
    performAction(surface::Target::app(), HostAction::configChange(&rebuilt));
    // performAction() has put its own clone in config_ by now, so the rebuilt one can go. Its
    // handle lives on this stack and is valid only during the callback.
    rebuilt.config.deinit();
    return;
  }
  performAction(surface::Target::app(), HostAction::configChange(config));
}

}  // namespace nuvix::app
