// Touch scrolling and tap-to-click on the terminal view.
//
// A one-finger vertical pan scrolls the remote terminal: the finger's movement becomes
// device pixels, paced per display frame, cut into whole cell rows, and each row goes to
// the remote shell as an SGR mouse-wheel report (ESC [ < 64 ; col ; row M for older
// output, 65 for newer) through the host's sendTerminalBytes. A fast lift carries on with
// decaying momentum. The mouse wheel scrolls as a desktop terminal does: each notch sends
// wheelLinesPerNotch reports, with no momentum; a touchpad's fractional steps follow the
// fingers (touchpadPointsPerNotch points a notch, cut into rows like a pan). A single tap
// is a left click through the core, tried with a series of modifier sets while the program
// captures the mouse or shows the alternate screen. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nuvix.h"
#include "platform/ui/display_link.h"
#include "platform/ui/gesture.h"
#include "platform/ui/view.h"
#include "view/surface_input_calls.h"

namespace velmoterm::view {

class TerminalTouchScrollHost {
 public:
  virtual ~TerminalTouchScrollHost() = default;
  virtual nuvix_surface_t nuvixSurface() const = 0;
  // Device pixels per point.
  virtual double screenScale() const = 0;
  // The view's bounds, in points.
  virtual platform::ui::Rect surfaceBounds() const = 0;
  virtual void setSurfaceFocus(bool focused, std::string_view reason) = 0;
  // Sends the bytes unchanged to the remote shell; empty ones are dropped.
  virtual void sendTerminalBytes(std::span<const uint8_t> bytes) = 0;
};

enum class TapClickMode : uint8_t { plain, bypass };

class TerminalTouchScrollController {
 public:
  static constexpr double touchScrollSensitivity = 1.5;
  static constexpr double touchScrollVelocityBoostMax = 0.08;
  static constexpr double touchScrollVelocityReference = 2400;  // pt/s
  static constexpr double touchScrollVelocitySmoothingAlpha = 0.22;
  static constexpr double touchScrollPanDispatchSpeedPxPerSecond = 12000;
  static constexpr double touchScrollPanDispatchMinStepPx = 1;
  static constexpr double touchScrollPanDispatchMaxStepPx = 96;
  static constexpr double touchScrollMomentumVelocityScale = 1.15;
  static constexpr double touchScrollMomentumMinStartVerticalGestureSpeedPointsPerSecond = 420;
  static constexpr double touchScrollMomentumMinStartSpeed = 150;                 // px/s
  static constexpr double touchScrollMomentumStopSpeed = 40;                      // px/s
  static constexpr double touchScrollMomentumHighSpeedDecelerationRate = 0.9987;  // per ms
  static constexpr double touchScrollMomentumLowSpeedDecelerationRate = 0.9964;   // per ms
  static constexpr double touchScrollMomentumLowSpeedThresholdPxPerSecond = 1800;
  static constexpr double touchScrollMomentumHighSpeedThresholdPxPerSecond = 6800;
  static constexpr double touchScrollMomentumCarryoverRetention = 0.86;
  static constexpr double touchScrollMomentumMaxSpeedPxPerSecond = 45000;
  // Lines one wheel notch scrolls: the core's `mouse-scroll-multiplier` for wheels, as in
  // xterm and VTE.
  static constexpr double wheelLinesPerNotch = 3;
  // Points of finger movement a touchpad reports as one notch.
  static constexpr double touchpadPointsPerNotch = 10;

  // One tap attempt performs a click with `mods` and answers whether the core consumed it.
  using SendAttempt = std::function<bool(nuvix_input_mods_e mods, std::string_view label)>;

  TerminalTouchScrollController(std::weak_ptr<TerminalTouchScrollHost> host,
                                platform::ui::FrameClock& frames, SurfaceInputCalls calls = {});
  ~TerminalTouchScrollController();
  TerminalTouchScrollController(const TerminalTouchScrollController&) = delete;
  TerminalTouchScrollController& operator=(const TerminalTouchScrollController&) = delete;

  // Adds the tap recogniser, then the scroll pan (the tap waits for the pan to fail), and
  // takes the wheel's vertical steps over the view.
  void installGestures(platform::ui::View& view);
  // One wheel or touchpad step at a point of the view; false for a sideways one (the
  // wheel then drives the pans: the tmux window swipe).
  bool handleWheel(const platform::ui::WheelEvent& event);
  // Stops both loops and drops queued pan pixels.
  void cancelMomentum();

  // Walks the mode's attempts in order and returns the label of the first one consumed.
  static std::optional<std::string> dispatchTapClickAttempts(TapClickMode mode,
                                                             const SendAttempt& send);
  static std::vector<std::string> tapClickAttemptLabels(TapClickMode mode);

  // Adds `deltaY` px to the row accumulator and sends one wheel report per whole cell row,
  // at the last touch's cell (the pan and momentum loops call it; tests too).
  void sendScrollPixels(double deltaY);

  // State, for tests.
  bool panLoopRunning() const { return panDisplayLink_ != nullptr; }
  bool momentumRunning() const { return momentumDisplayLink_ != nullptr; }
  platform::ui::Point momentumVelocityPxPerSecond() const { return momentumVelocity_; }
  platform::ui::Point momentumCarryoverPxPerSecond() const { return momentumCarryover_; }
  double pendingPanScrollPxY() const { return pendingPanScrollPxY_; }
  double scrollPixelAccumulator() const { return scrollPixelAccumulator_; }
  std::optional<platform::ui::Point> lastTouchLocationInView() const {
    return lastTouchLocationInView_;
  }

 private:
  struct TapClickAttempt {
    const char* label;
    nuvix_input_mods_e mods;
  };
  static std::span<const TapClickAttempt> tapClickAttempts(TapClickMode mode);

  bool panShouldBegin(platform::ui::GestureRecognizer& r);
  bool tapShouldReceive();
  void handleTap(platform::ui::GestureRecognizer& r);
  void handleScrollPan(platform::ui::PanGestureRecognizer& pan);
  void handlePanTick(platform::ui::DisplayLink& link);
  void handleMomentumTick(platform::ui::DisplayLink& link);

  void updateMousePosition(platform::ui::Point location);
  void applyLatestMousePosition();
  platform::ui::Point smoothPanVelocity(platform::ui::Point v);
  double touchScrollVelocityBoost(platform::ui::Point v) const;
  std::optional<double> touchScrollDeltaPx(platform::ui::Point translation,
                                           platform::ui::Point velocity);
  void panStep(platform::ui::PanGestureRecognizer& pan, platform::ui::Point& velocity);
  void enqueuePanScroll(double deltaY);
  void drainPanScrollImmediately();
  void startPanScrollLoop();
  void stopPanScrollLoop(bool flushPending);
  void captureMomentumCarryover();
  void startMomentumScroll(platform::ui::Point velocityPointsPerSecond);
  void stopMomentumScroll();
  static platform::ui::Point clampedMomentumVelocity(platform::ui::Point m);
  static double momentumDecayRate(double speed);
  void logTapDispatchContext(platform::ui::Point location);
  void dispatchPrimaryTapClick();
  bool dispatchMouseClick(nuvix_surface_t surface, platform::ui::Point location,
                          nuvix_input_mods_e mods, std::string_view label);
  // `rows` wheel reports (> 0: older output) at the last touch's cell.
  void sendWheelRows(TerminalTouchScrollHost& host, const nuvix_surface_size_s& size, double rows);

  std::weak_ptr<TerminalTouchScrollHost> host_;
  platform::ui::FrameClock& frames_;
  SurfaceInputCalls calls_;
  std::weak_ptr<platform::ui::GestureRecognizer> tapGesture_;
  std::weak_ptr<platform::ui::GestureRecognizer> panGesture_;
  bool didLogTouchScrollPath_ = false;
  std::shared_ptr<platform::ui::DisplayLink> panDisplayLink_;
  std::optional<double> panLastTimestamp_;
  double pendingPanScrollPxY_ = 0;
  bool isPanGestureActive_ = false;
  std::shared_ptr<platform::ui::DisplayLink> momentumDisplayLink_;
  std::optional<double> momentumLastTimestamp_;
  platform::ui::Point momentumVelocity_;
  platform::ui::Point momentumCarryover_;
  std::optional<platform::ui::Point> lastTouchLocationInView_;
  platform::ui::Point filteredPanVelocity_;
  double scrollPixelAccumulator_ = 0;
  // Wheel lines not yet sent (a fraction of a notch).
  double wheelLineAccumulator_ = 0;
  std::weak_ptr<platform::ui::View> wheelView_;
};

}  // namespace velmoterm::view
