// What the I/O thread needs of its event loop: the cached clock, four timers, the
// mailbox wake-up that other threads notify, and the stop request. The real loop
// (termio/io_thread.h) and a manual one (tests) stand behind it.
#pragma once

#include <cstdint>

#include "os/event_loop.h"
#include "termio/mailbox.h"

namespace nuvix::termio {

// The loop calls these on its own thread.
class LoopHandler {
 public:
  enum class Timer : uint8_t { coalesce, selection_scroll, sync_reset, termios };
  static constexpr int kTimers = 4;

  // The mailbox wake-up fired (several notifications may have merged into one).
  virtual void onWakeup() = 0;
  // The stop handle fired.
  virtual void onStop() = 0;
  // A timer fired, or an arming of it was replaced or cancelled.
  virtual void onTimer(Timer timer, os::TimerResult result) = 0;

 protected:
  ~LoopHandler() = default;
};

class Loop {
 public:
  using Timer = LoopHandler::Timer;

  virtual ~Loop() = default;
  virtual void setHandler(LoopHandler* handler) = 0;
  // The loop's cached time in milliseconds.
  virtual uint64_t nowMs() const = 0;
  // Arms `timer` to fire once `delay_ms` after nowMs(); an armed timer gets the new
  // deadline and its earlier arming ends `canceled`.
  virtual void arm(Timer timer, uint64_t delay_ms) = 0;
  virtual bool armed(Timer timer) const = 0;
  // The handle other threads notify to make the loop run onWakeup.
  virtual Wakeup& mailboxWakeup() = 0;
  // Ends the loop's run (on the loop's thread).
  virtual void stop() = 0;
  virtual bool stopped() const = 0;
};

}  // namespace nuvix::termio
