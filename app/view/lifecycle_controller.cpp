/*
 * Turns life-cycle events, window moves and window focus changes into two values for the core:
 * focused and visible. The handlers work out the wanted value; the two apply methods pass it on
 * when the host is alive, has a surface and the value differs from the last one sent.
 * `windowFocused_` keeps the latest window focus event, which `shouldFocus` combines with the
 * view's attachment.
 */
#include "view/lifecycle_controller.h"

#include "runtime/velmo_log.h"

namespace velmoterm::view {

using platform::log::pub;
using platform::ui::LifecycleEvent;
using runtime::VelmoLog;

TerminalSurfaceLifecycleController::TerminalSurfaceLifecycleController(
    std::weak_ptr<TerminalSurfaceLifecycleHost> host, std::function<void()> onWillDeactivate,
    platform::ui::LifecycleBus& bus, SurfaceStateCalls calls)
    : host_(std::move(host)),
      onWillDeactivate_(std::move(onWillDeactivate)),
      bus_(bus),
      calls_(calls) {
  // This event and the next share a handler. When both arrive in a row the second sends nothing
  // new to the core, yet `onWillDeactivate_` runs both times.
  tokens_.push_back(bus_.subscribe(LifecycleEvent::WillResignActive,
                                   [this] { handleDeactivation("willResignActive"); }));
  tokens_.push_back(bus_.subscribe(LifecycleEvent::DidEnterBackground,
                                   [this] { handleDeactivation("didEnterBackground"); }));
  tokens_.push_back(
      bus_.subscribe(LifecycleEvent::DidBecomeActive, [this] { handleDidBecomeActive(); }));
  tokens_.push_back(
      bus_.subscribe(LifecycleEvent::WindowDidGainFocus, [this] { handleWindowFocus(true); }));
  tokens_.push_back(
      bus_.subscribe(LifecycleEvent::WindowDidLoseFocus, [this] { handleWindowFocus(false); }));
}

TerminalSurfaceLifecycleController::~TerminalSurfaceLifecycleController() {
  // The callbacks hold a raw `this`, so they must leave the bus before the object goes; the bus is
  // held by reference and has to outlive it.
  for (auto token : tokens_)
    bus_.unsubscribe(token);
}

// Visibility follows attachment alone, while focus also needs the window's focus: a view attached
// to an unfocused window is shown but unfocused.
void TerminalSurfaceLifecycleController::didMoveToWindow() {
  auto host = host_.lock();
  if (!host) return;
  const bool attached = host->isSurfaceAttachedToWindow();
  setSurfaceFocus(shouldFocus(*host), "didMoveToWindow");
  applySurfaceVisibility(attached, "didMoveToWindow");
}

// Skips `shouldFocus`: the caller's value is taken as it is, even when the window lacks the
// keyboard focus.
void TerminalSurfaceLifecycleController::setSurfaceFocus(bool focused, std::string_view reason) {
  applySurfaceFocus(focused, reason);
}

void TerminalSurfaceLifecycleController::applySurfaceFocus(bool focused, std::string_view reason) {
  auto host = host_.lock();
  if (!host) return;
  nuvix_surface_t surface = host->nuvixSurface();
  if (surface == nullptr) return;
  // An unset optional equals neither true nor false, so the first value is sent even when it is
  // false. A request made while there is no surface returns earlier and is not remembered; it has
  // to be made again later.
  if (lastFocusedState_ == focused) return;
  lastFocusedState_ = focused;
  calls_.setFocus(surface, focused);
  VelmoLog::nuvix.info("surface focus={} reason={} windowAttached={}", focused, pub(reason),
                       host->isSurfaceAttachedToWindow());
}

void TerminalSurfaceLifecycleController::applySurfaceVisibility(bool visible,
                                                                std::string_view reason) {
  auto host = host_.lock();
  if (!host) return;
  nuvix_surface_t surface = host->nuvixSurface();
  if (surface == nullptr) return;
  if (lastVisibleState_ == visible) return;
  lastVisibleState_ = visible;
  // Despite its name, this call takes true for visible; only the log negates the value.
  calls_.setOcclusion(surface, visible);
  VelmoLog::nuvix.info("surface visibility={} occluded={} reason={} windowAttached={}", visible,
                       !visible, pub(reason), host->isSurfaceAttachedToWindow());
}

void TerminalSurfaceLifecycleController::handleDeactivation(std::string_view reason) {
  // Runs before the two calls below, so the callback acts while the core still has the state it
  // was last told.
  if (onWillDeactivate_) onWillDeactivate_();
  applySurfaceFocus(false, reason);
  applySurfaceVisibility(false, reason);
}

void TerminalSurfaceLifecycleController::handleDidBecomeActive() {
  applySurfaceVisibility(true, "didBecomeActive");
  if (auto host = host_.lock()) applySurfaceFocus(shouldFocus(*host), "didBecomeActive");
}

void TerminalSurfaceLifecycleController::handleWindowFocus(bool focused) {
  // Stored before `shouldFocus` reads it, and kept even if there is no surface yet, so a later
  // `didMoveToWindow` takes it into account.
  windowFocused_ = focused;
  auto host = host_.lock();
  if (!host) return;
  applySurfaceFocus(shouldFocus(*host), focused ? "windowFocusGained" : "windowFocusLost");
}

bool TerminalSurfaceLifecycleController::shouldFocus(
    const TerminalSurfaceLifecycleHost& host) const {
  // An unset optional is unequal to false, so until the first window focus event attachment alone
  // decides.
  return host.isSurfaceAttachedToWindow() && windowFocused_ != false;
}

}  // namespace velmoterm::view
