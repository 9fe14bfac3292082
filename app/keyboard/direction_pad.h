// The touch logic of the direction pad key: steered, not tapped. The finger slides away
// from the key's centre; outside a dead zone of 30 pt the direction of the slide picks one
// of four arrows and the distance one of three speed tiers. Entering a direction sends
// its arrow at once and, 1 s later, repeats it at a rate that grows with the tier and
// with how long the direction has been held. Touching the pad alone sends nothing.
//
// Points are in the coordinates of the pad's frame (the keyboard's); the centre is the
// frame's, and the finger is followed beyond the frame. Main thread.
#pragma once

#include <cstdint>
#include <optional>

#include "keyboard/key_geometry.h"
#include "keyboard/key_services.h"
#include "keyboard/keyboard_model.h"
#include "keyboard/repeat_engine.h"

namespace velmoterm::keyboard {

enum class DirectionPadDirection : uint8_t { up, down, left, right };

// The arrow action of a direction.
KeyAction actionOf(DirectionPadDirection direction);

// Ordered: first < second < third.
enum class DirectionPadSpeedTier : uint8_t { first = 1, second = 2, third = 3 };

// Arrows per second at the start of a hold: 2.5, 6.5 and 11.
double baseRatePerSecond(DirectionPadSpeedTier tier);
// The tier of a raw value 1, 2 or 3; none for any other.
std::optional<DirectionPadSpeedTier> speedTierFromRaw(int raw);

struct DirectionPadDirectionResolution {
  DirectionPadDirection direction;
  double distanceFromCenter;
};

class DirectionalPadKeyButton {
 public:
  static constexpr double deadZoneRadius = 30;
  static constexpr double maxDistanceForRateGain = 250;
  static constexpr Duration repeatInitialDelay = std::chrono::seconds(1);
  static constexpr double secondChevronThreshold = 1.0 / 3.0;
  static constexpr double thirdChevronThreshold = 2.0 / 3.0;
  static constexpr RepeatAccelerationCurve repeatAccelerationCurve{
      .rampDuration = 10, .curveFactor = 2.4, .maximumMultiplier = 10};

  DirectionalPadKeyButton(KeyDefinition definition, KeyServices services);
  ~DirectionalPadKeyButton();
  DirectionalPadKeyButton(const DirectionalPadKeyButton&) = delete;
  DirectionalPadKeyButton& operator=(const DirectionalPadKeyButton&) = delete;

  const KeyDefinition& definition() const { return definition_; }
  void setFrame(Rect frame) { frame_ = frame; }
  const Rect& frame() const { return frame_; }
  bool hitTest(Point p) const { return frame_.contains(p); }

  void touchDown(Point p) { handleDragChanged(p); }
  void touchMoved(Point p) { handleDragChanged(p); }
  void touchUp(Point) { endPress(); }
  // A touch the system cancelled ends the press, and its repeat, like a lift-off.
  void touchCancelled() { endPress(); }
  void viewDidDisappear() { endPress(); }

  bool isPressed() const { return isPressed_; }
  std::optional<DirectionPadDirection> activeDirection() const { return activeDirection_; }
  double activeDirectionDistanceFromCenter() const { return activeDirectionDistanceFromCenter_; }
  std::optional<DirectionPadSpeedTier> activeSpeedTier() const { return activeSpeedTier_; }
  // 0 without a direction, else the speed progress of the steered distance.
  double activeDirectionDistanceProgress() const;

  // The direction and distance of a point; none within the dead zone.
  std::optional<DirectionPadDirectionResolution> directionResolution(Point p) const;
  // 0 at the edge of the dead zone, 1 from 280 pt from the centre on.
  static double distanceProgress(double distance);
  static DirectionPadSpeedTier speedTier(double distanceFromCenter);
  // The repeat rate in arrows per second after holding a direction this long.
  double currentDirectionalRate(Duration held) const;

 private:
  void handleDragChanged(Point p);
  void beginPress();
  void updateActiveDirection(Point p);
  void updateSpeedTier(DirectionPadSpeedTier tier, bool emitsInitialHaptic);
  void emitSpeedTierHaptic(DirectionPadSpeedTier tier);
  void emitDirectionPress(DirectionPadDirection direction);
  void startRepeatTimer(DirectionPadDirection direction);
  void stopRepeatTimer() { repeatEngine_.stop(); }
  void clearDirection();
  void endPress();

  KeyDefinition definition_;
  KeyServices services_;
  Rect frame_;

  bool isPressed_ = false;
  std::optional<DirectionPadDirection> activeDirection_;
  double activeDirectionDistanceFromCenter_ = 0;
  std::optional<DirectionPadSpeedTier> activeSpeedTier_;
  KeyboardRepeatEngine repeatEngine_;
  KeyboardState::ObserverToken observer_;
};

}  // namespace velmoterm::keyboard
