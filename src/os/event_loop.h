// The event loop under the core's and the app's worker threads (libuv inside).
//
//   auto loop = os::EventLoop::create();         // one loop per thread
//   auto wake = os::AsyncWake::init(**loop, [&] { drainMailbox(); });
//   auto timer = os::Timer::init(**loop, [&](os::TimerResult r) { ... });
//   timer->run(25);                              // fire once, 25 ms from the loop's "now"
//   timer->reset(25);                            // re-arm; the earlier arming ends Canceled
//   (*loop)->run();                              // until stop()
//
// Or with a thread of its own, which also runs tasks posted from any thread in order:
//
//   auto thread = os::EventLoopThread::start("ssh");
//   (*thread)->post([] { ... runs on the loop thread ... });
//   (*thread)->stop();                           // runs what was posted before, then ends
//
// Handles (AsyncWake, Timer, FdWatch) are created, used and destroyed on the loop's
// thread (or before the loop first runs), except AsyncWake::notify and EventLoop::post
// and stop, which any thread may call. Every handle must be destroyed before its loop.
// Callbacks run on the loop thread and may destroy the handle that called them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

#include "datastruct/result.h"

namespace nuvix::os {

enum class LoopError : uint8_t { SystemResources, Unexpected };
std::string_view errorName(LoopError e);

class EventLoop {
 public:
  struct Impl;

  static Result<std::unique_ptr<EventLoop>, LoopError> create();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Runs iterations on the calling thread until stop(); blocks while nothing is due. The
  // calling thread becomes the loop's thread.
  Result<void, LoopError> run();
  // Any thread: ends run() once the tasks posted before have run. Later posts are dropped.
  void stop();
  // Any thread: runs `task` on the loop thread, after the tasks posted before it (also when
  // posted from the loop thread itself). False once the loop was stopped.
  bool post(std::function<void()> task);
  // True on the thread inside run().
  bool onLoopThread() const;
  // The loop's cached time in milliseconds, updated at the start of each iteration.
  uint64_t nowMs() const;

  Impl& impl() { return *impl_; }

 private:
  explicit EventLoop(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// An asynchronous wake-up: notify() from any thread makes the loop thread run the
// callback once soon after; notifications that arrive before it runs are merged.
class AsyncWake {
 public:
  struct Impl;

  static Result<AsyncWake, LoopError> init(EventLoop& loop, std::function<void()> callback);
  AsyncWake(AsyncWake&&) noexcept;
  AsyncWake& operator=(AsyncWake&&) noexcept;
  ~AsyncWake();

  Result<void, LoopError> notify();

 private:
  explicit AsyncWake(Impl* impl) : impl_(impl) {}
  Impl* impl_ = nullptr;
};

enum class TimerResult : uint8_t { fired, canceled };

// A one-shot timer. run(delay) arms it to fire `delay` milliseconds after the loop's
// "now"; arming an armed timer (run or reset) replaces its deadline, and the replaced
// arming reaches the callback as `canceled` on a later iteration. cancel() disarms it the
// same way. Deadlines past the end of the clock saturate at UINT64_MAX (never fire).
class Timer {
 public:
  struct Impl;
  static constexpr uint64_t kNever = UINT64_MAX;

  static Result<Timer, LoopError> init(EventLoop& loop, std::function<void(TimerResult)> callback);
  Timer(Timer&&) noexcept;
  Timer& operator=(Timer&&) noexcept;
  ~Timer();

  void run(uint64_t delay_ms);
  void reset(uint64_t delay_ms) { run(delay_ms); }
  void cancel();
  bool armed() const;
  // The loop time at which the armed timer fires (kNever when saturated).
  uint64_t deadlineMs() const;

  // now + delay, saturating.
  static uint64_t deadlineFor(uint64_t now_ms, uint64_t delay_ms);

 private:
  explicit Timer(Impl* impl) : impl_(impl) {}
  Impl* impl_ = nullptr;
};

// Readiness of one descriptor. The callback gets the events that are ready (a subset of
// those asked for), or an error, after which the watch is stopped.
class FdWatch {
 public:
  struct Impl;
  static constexpr uint8_t kReadable = 1;
  static constexpr uint8_t kWritable = 2;
  using Callback = std::function<void(Result<uint8_t, LoopError>)>;

  static Result<FdWatch, LoopError> init(EventLoop& loop, int fd, Callback callback);
  FdWatch(FdWatch&&) noexcept;
  FdWatch& operator=(FdWatch&&) noexcept;
  ~FdWatch();

  // Watches for `events` (kReadable | kWritable); 0 stops watching. Level-triggered: a
  // ready descriptor reports again on every iteration until it is no longer ready.
  Result<void, LoopError> watch(uint8_t events);
  uint8_t events() const;

 private:
  explicit FdWatch(Impl* impl) : impl_(impl) {}
  Impl* impl_ = nullptr;
};

// An event loop running on a thread of its own, named `name` (at most 15 bytes are kept).
class EventLoopThread {
 public:
  static Result<std::unique_ptr<EventLoopThread>, LoopError> start(std::string_view name);
  // Stops the loop and waits for the thread; called on the loop thread itself, the thread
  // is left to end on its own and joinEnded() waits for it.
  ~EventLoopThread();
  // Waits for every loop thread that was left to end on its own. A program calls it
  // before it exits, so that no such thread is still running (or still releasing its
  // thread-local state) while the process tears down its globals.
  static void joinEnded();
  EventLoopThread(const EventLoopThread&) = delete;
  EventLoopThread& operator=(const EventLoopThread&) = delete;

  bool post(std::function<void()> task) { return loop_->post(std::move(task)); }
  void stop() { loop_->stop(); }
  bool onLoopThread() const { return loop_->onLoopThread(); }
  EventLoop& loop() { return *loop_; }

 private:
  EventLoopThread() = default;
  std::shared_ptr<EventLoop> loop_;
  std::thread thread_;
};

}  // namespace nuvix::os
