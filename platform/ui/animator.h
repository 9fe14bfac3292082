// Time-based animations on the window's frame clock: each frame hands the animation's
// eased progress (0 at its start, 1 at its end; a spring may overshoot) to a step
// function, and the completion runs once, with true after the last step, or with false
// when the animation is cancelled.
//
//   animator.animate(0.2, 0, Timing::easeOut(), [v](double p) { v->setTranslationX(x0 * (1 - p));
//   },
//                    [](bool finished) { ... });
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "platform/ui/display_link.h"

namespace platform::ui {

struct Timing {
  enum class Kind : uint8_t { easeOut, spring, easeInOut };
  Kind kind = Kind::easeOut;
  double dampingRatio = 1;
  // Of a spring: its speed at the start, in whole distances per second.
  double initialVelocity = 0;

  static Timing easeOut() { return {}; }
  static Timing easeInOut() { return {Kind::easeInOut}; }
  static Timing spring(double dampingRatio, double initialVelocity) {
    return {Kind::spring, dampingRatio, initialVelocity};
  }
  // Progress after `fraction` (0 to 1) of `duration` seconds. Ease-out: 1 - (1 - f)^2.
  // Ease-in-out: 2f^2 up to the middle, then 1 - 2(1 - f)^2. A
  // spring: a damped oscillator from 0 to 1 whose swing has died down to a thousandth by
  // the end; exactly 1 at the end.
  double progress(double fraction, double duration) const;
};

class Animator {
 public:
  using Id = uint64_t;
  using Step = std::function<void(double progress)>;
  using Completion = std::function<void(bool finished)>;

  explicit Animator(FrameClock& clock) : clock_(clock) {}
  ~Animator();
  Animator(const Animator&) = delete;
  Animator& operator=(const Animator&) = delete;

  // Starts `delay` seconds from now and lasts `duration` seconds (main thread).
  Id animate(double duration, double delay, Timing timing, Step step, Completion completion);
  // Stops it where it stands and runs its completion with false; false when it is not
  // running.
  bool cancel(Id id);
  bool running(Id id) const { return animations_.count(id) != 0; }
  bool empty() const { return animations_.empty(); }

 private:
  struct Animation {
    double start;
    double duration;
    Timing timing;
    Step step;
    Completion completion;
  };
  void frame(double timestamp);

  FrameClock& clock_;
  std::map<Id, Animation> animations_;
  std::shared_ptr<DisplayLink> link_;
  Id next_ = 1;
};

}  // namespace platform::ui
