// Gesture recognisers: tap, pan and long press, fed by the touch router with the touches
// of the view they are attached to (and of its subviews).
//
// All recognisers that receive one touch sequence form an arena. At most one of them is
// recognised per sequence: the first that begins (continuous) or is recognised (discrete)
// makes every other one fail. A recogniser that requires another to fail waits for that
// failure before it may be recognised, and fails when the other begins. A recogniser's
// `shouldBegin` is asked when it would begin; `shouldReceiveTouch` when a sequence starts.
// Actions run for began, changed, ended (a recognised tap) and cancelled; never for failed.
//
// Thresholds, in points: a pan begins once the finger has moved `kPanStartThreshold`
// (10 pt) from where it went down; a tap fails once the finger moved farther than that.
// Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/dispatch/main_queue.h"
#include "platform/ui/geometry.h"

namespace platform::ui {

class View;
class GestureArena;

// Movement after which a pan begins and a tap is no longer a tap.
inline constexpr double kPanStartThreshold = 10.0;
// The span of recent movement a pan's velocity is measured over.
inline constexpr dispatch::Duration kVelocityWindow = std::chrono::milliseconds(100);

enum class GestureState : uint8_t { possible, began, changed, ended, cancelled, failed };

class GestureRecognizer {
 public:
  using Action = std::function<void(GestureRecognizer&)>;

  explicit GestureRecognizer(Action action) : action_(std::move(action)) {}
  virtual ~GestureRecognizer() = default;
  GestureRecognizer(const GestureRecognizer&) = delete;
  GestureRecognizer& operator=(const GestureRecognizer&) = delete;

  GestureState state() const { return state_; }
  // The view it is attached to; none before it is added or after the view went.
  View* view() const { return view_; }
  // The latest location of its touch, in its view's coordinates.
  Point location() const { return location_; }
  // Waits for `other` to fail before this one may be recognised (held weakly).
  void requireToFail(const std::shared_ptr<GestureRecognizer>& other) {
    requiredToFail_.push_back(other);
  }

  // Drops the action and the delegate answers: what they reach may be gone (the owner's
  // destructor calls it; a sequence still holding the recogniser then reaches nothing).
  void disconnect() {
    action_ = {};
    shouldBegin = {};
    shouldReceiveTouch = {};
  }

  // Delegate answers; unset means yes.
  std::function<bool(GestureRecognizer&)> shouldBegin;
  std::function<bool(GestureRecognizer&)> shouldReceiveTouch;

  // The touch router's side: one finger per sequence is tracked, `at` is in the view's
  // coordinates and `now` is the main queue's clock.
  void joinSequence(GestureArena* arena, dispatch::MainQueue* queue);
  void leaveSequence();
  virtual void touchDown(Point at, dispatch::Instant now) = 0;
  virtual void touchMoved(Point at, dispatch::Instant now) = 0;
  virtual void touchUp(Point at, dispatch::Instant now) = 0;
  // A second finger in the same sequence.
  virtual void extraTouch() {}
  void touchCancelled();
  // The sequence is over: whatever is still possible fails.
  void sequenceEnded();

  void attach(View* view) { view_ = view; }
  void detach() { view_ = nullptr; }
  bool isActive() const { return state_ == GestureState::began || state_ == GestureState::changed; }
  bool waitsForFailureOf(const GestureRecognizer& other) const;
  bool waiting() const { return waiting_; }

 protected:
  // The sequence this recogniser was in is over (whatever state it reached).
  virtual void sequenceOver() {}
  // Continuous: possible -> began; discrete: possible -> ended. Goes through the arena.
  void requestRecognition(bool discrete);
  void changed();
  void end();
  void fail();
  void setLocation(Point p) { location_ = p; }
  dispatch::MainQueue* queue() const { return queue_; }

 private:
  friend class GestureArena;
  void enter(GestureState state);

  Action action_;
  GestureState state_ = GestureState::possible;
  View* view_ = nullptr;
  Point location_;
  GestureArena* arena_ = nullptr;
  dispatch::MainQueue* queue_ = nullptr;
  bool waiting_ = false;
  bool discrete_ = false;
  std::vector<std::weak_ptr<GestureRecognizer>> requiredToFail_;
};

// One tap of one finger that moves no farther than kPanStartThreshold.
class TapGestureRecognizer final : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  void touchDown(Point at, dispatch::Instant now) override;
  void touchMoved(Point at, dispatch::Instant now) override;
  void touchUp(Point at, dispatch::Instant now) override;
  void extraTouch() override { fail(); }

 private:
  Point start_;
};

// A one-finger drag. The translation is measured from where the finger went down (or
// from the point of the last setTranslation); the velocity over the last
// kVelocityWindow of movement, zero when the finger rested that long; a move that ends a
// longer rest has the speed of that move over the rest's time.
class PanGestureRecognizer final : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  Point translation() const { return {current_.x - base_.x, current_.y - base_.y}; }
  void setTranslation(Point t) { base_ = {current_.x - t.x, current_.y - t.y}; }
  // Points per second.
  Point velocity() const;
  // How far the finger must move before the pan begins (points).
  double minimumDistance = kPanStartThreshold;

  void touchDown(Point at, dispatch::Instant now) override;
  void touchMoved(Point at, dispatch::Instant now) override;
  void touchUp(Point at, dispatch::Instant now) override;
  // The end of a wheel burst: lifts without a resting sample, so the burst's own speed
  // is the velocity.
  void wheelEnded();

 private:
  void sample(Point at, dispatch::Instant now);
  Point start_;
  Point base_;
  Point current_;
  std::deque<std::pair<dispatch::Instant, Point>> samples_;
};

// A finger held still (within `allowableMovement`) for `minimumPressDuration`; then it
// reports every move until it lifts.
class LongPressGestureRecognizer final : public GestureRecognizer {
 public:
  LongPressGestureRecognizer(Action action, dispatch::Duration minimumPressDuration,
                             double allowableMovement)
      : GestureRecognizer(std::move(action)),
        minimumPressDuration_(minimumPressDuration),
        allowableMovement_(allowableMovement) {}
  ~LongPressGestureRecognizer() override { cancelTimer(); }
  void touchDown(Point at, dispatch::Instant now) override;
  void touchMoved(Point at, dispatch::Instant now) override;
  void touchUp(Point at, dispatch::Instant now) override;
  void extraTouch() override;

 private:
  void sequenceOver() override { cancelTimer(); }
  void cancelTimer();
  dispatch::Duration minimumPressDuration_;
  double allowableMovement_;
  Point start_;
  std::optional<dispatch::MainQueue::TimerId> timer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The recognisers of one touch sequence, in the order they receive touches.
class GestureArena {
 public:
  explicit GestureArena(std::vector<std::shared_ptr<GestureRecognizer>> members)
      : members_(std::move(members)) {}
  const std::vector<std::shared_ptr<GestureRecognizer>>& members() const { return members_; }
  void requestRecognition(GestureRecognizer& r);
  void failed(GestureRecognizer& r);

 private:
  bool someoneElseRecognized(const GestureRecognizer& r) const;
  bool blockedByRequirement(const GestureRecognizer& r) const;
  std::vector<std::shared_ptr<GestureRecognizer>> members_;
};

}  // namespace platform::ui
