// Keeps the surface's focus and visibility in step with the app's life cycle and the
// view's window. Every focus change of the surface passes through here; the core is told
// only what differs from what it was told last. The window's keyboard focus is the
// surface's focus (the cursor's look); it never hides the surface.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "nuvix.h"
#include "platform/ui/lifecycle.h"

namespace velmoterm::view {

class TerminalSurfaceLifecycleHost {
 public:
  virtual ~TerminalSurfaceLifecycleHost() = default;
  virtual nuvix_surface_t nuvixSurface() const = 0;
  virtual bool isSurfaceAttachedToWindow() const = 0;
};

// The two core calls, replaceable in tests.
struct SurfaceStateCalls {
  void (*setFocus)(nuvix_surface_t, bool) = nuvix_surface_set_focus;
  void (*setOcclusion)(nuvix_surface_t, bool visible) = nuvix_surface_set_occlusion;
};

class TerminalSurfaceLifecycleController {
 public:
  // Subscribes to the bus's life-cycle and window-focus notifications (main thread); makes
  // no core call.
  TerminalSurfaceLifecycleController(std::weak_ptr<TerminalSurfaceLifecycleHost> host,
                                     std::function<void()> onWillDeactivate,
                                     platform::ui::LifecycleBus& bus, SurfaceStateCalls calls = {});
  ~TerminalSurfaceLifecycleController();
  TerminalSurfaceLifecycleController(const TerminalSurfaceLifecycleController&) = delete;
  TerminalSurfaceLifecycleController& operator=(const TerminalSurfaceLifecycleController&) = delete;

  void didMoveToWindow();
  void setSurfaceFocus(bool focused, std::string_view reason);
  // Whether the core was last told that the surface is unfocused.
  bool surfaceUnfocused() const { return lastFocusedState_ == false; }

 private:
  void applySurfaceFocus(bool focused, std::string_view reason);
  void applySurfaceVisibility(bool visible, std::string_view reason);
  void handleDeactivation(std::string_view reason);
  void handleDidBecomeActive();
  void handleWindowFocus(bool focused);
  // Focused while attached, unless the window is known to lack the keyboard focus.
  bool shouldFocus(const TerminalSurfaceLifecycleHost& host) const;

  std::weak_ptr<TerminalSurfaceLifecycleHost> host_;
  std::function<void()> onWillDeactivate_;
  platform::ui::LifecycleBus& bus_;
  SurfaceStateCalls calls_;
  std::optional<bool> lastVisibleState_;
  std::optional<bool> lastFocusedState_;
  std::optional<bool> windowFocused_;
  std::vector<platform::ui::LifecycleBus::Token> tokens_;
};

}  // namespace velmoterm::view
