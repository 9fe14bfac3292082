// What the renderer thread needs of its event loop: a cached clock, three one-shot timers,
// the wake-up and draw-now handles other threads notify, a stop flag, the wall clock of
// the render diagnostics and the thread's scheduling class. A real loop and a manual one
// (tests) stand behind it.
#pragma once

#include <cstdint>
#include <string_view>

namespace nuvix::renderer {

enum class QosClass : uint8_t { user_interactive, user_initiated, utility };

enum class QosError : uint8_t { PermissionDenied, Unexpected };
inline std::string_view errorName(QosError e) {
  return e == QosError::PermissionDenied ? "PermissionDenied" : "Unexpected";
}

// The loop calls these on its own thread.
class LoopHandler {
 public:
  enum class Timer : uint8_t { render, cursor, draw };
  static constexpr int kTimers = 3;

  virtual void onWakeup() = 0;
  virtual void onDrawNow() = 0;
  virtual void onTimer(Timer timer) = 0;

 protected:
  ~LoopHandler() = default;
};

class Loop {
 public:
  using Timer = LoopHandler::Timer;

  virtual ~Loop() = default;
  virtual void setHandler(LoopHandler* handler) = 0;

  // The loop's cached current time in milliseconds.
  virtual uint64_t nowMs() const = 0;
  // Arms `timer` to fire once `delay_ms` after `nowMs()` (the largest time when that
  // overflows); an armed timer gets the new deadline.
  virtual void arm(Timer timer, uint64_t delay_ms) = 0;
  virtual void cancel(Timer timer) = 0;
  virtual bool armed(Timer timer) const = 0;

  // Any thread: run the handler's wake-up or draw-now callback on the loop soon. Several
  // notifications before the loop gets to them run the callback once.
  virtual void notifyWakeup() = 0;
  virtual void notifyDrawNow() = 0;
  // Ends the loop's run.
  virtual void stop() = 0;

  // Wall-clock nanoseconds, 0 when the clock cannot be read.
  virtual int64_t wallNs() const = 0;
  // Sets the loop thread's scheduling class.
  virtual bool setQosClass(QosClass qos, QosError* error) = 0;
};

}  // namespace nuvix::renderer
