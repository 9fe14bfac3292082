/*
 * Wraps a libuv loop and its async, timer and poll handles in C++ objects that report through
 * std::function callbacks. Work from other threads enters through a mutex-guarded queue or an
 * async handle, and the loop thread is woken to run it. Timers share a per-loop list of owed
 * cancellations, drained from an idle handle so that cancelling or re-arming does not call back
 * into the caller. Handle state is freed by libuv's close callback, so a destroyed handle needs
 * one more turn of the loop, which ~EventLoop provides for the last ones. A loop can also run on a
 * thread that shares ownership of it.
 */
#include "os/event_loop.h"

#include <pthread.h>
#include <uv.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "os/alt_stack.h"
#include "os/log.h"

namespace nuvix::os {

namespace {
constexpr log::Scoped kLog{"event_loop"};

// Running out of memory or of descriptors, in the process or system-wide, becomes SystemResources.
// Other statuses, such as UV_EBADF, become Unexpected.
LoopError fromUv(int status) {
  return status == UV_ENOMEM || status == UV_EMFILE || status == UV_ENFILE
             ? LoopError::SystemResources
             : LoopError::Unexpected;
}
}  // namespace

std::string_view errorName(LoopError e) {
  switch (e) {
    case LoopError::SystemResources:
      return "SystemResources";
    case LoopError::Unexpected:
      return "Unexpected";
  }
  return "Unexpected";
}

// A handle's state lives in a heap block that libuv's close callback frees, since libuv
// still touches the handle after uv_close returns.
template <class H>
void closeAndDelete(H* impl) {
  impl->handle.data = impl;
  uv_close(reinterpret_cast<uv_handle_t*>(&impl->handle),
           [](uv_handle_t* h) { delete static_cast<H*>(h->data); });
}

struct EventLoop::Impl {
  uv_loop_t loop{};
  uv_async_t tasks_wake{};  // wakes the loop for posted tasks and stop()
  uv_idle_t cancel_idle{};  // keeps the loop turning while cancellations are owed
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;  // guarded by mutex
  bool stop_requested = false;              // guarded by mutex
  std::atomic<bool> stopped{false};
  // A default id matches no running thread, so onLoopThread() is false outside run(). It is atomic
  // because other threads compare against it while run() writes it.
  std::atomic<std::thread::id> thread_id{};
  // A timer is listed at most once, however many cancellations it is owed. The pointers do not
  // own, so ~Timer has to take its own entry out.
  std::vector<Timer::Impl*> owed_cancels;  // loop thread only

  void runTasks();
  void deliverCancels();
};

struct Timer::Impl {
  uv_timer_t handle{};
  EventLoop::Impl* loop = nullptr;
  std::function<void(TimerResult)> callback;
  uint64_t deadline = 0;
  // Armings replaced or cancelled but not yet reported to the callback. The step from 0 to 1 is
  // what puts the timer on the loop's list.
  uint32_t owed_cancels = 0;
  bool armed = false;
};

// Drains the queue on the loop thread and looks at the stop request only once the queue is empty.
// With two tasks queued before stop(), both run and the third pass sets stopped. A task posted by
// a running task joins the same drain.
void EventLoop::Impl::runTasks() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex);
      if (tasks.empty()) {
        if (stop_requested) {
          stopped = true;
          // The open async handle keeps uv_run going, so it has to be told to return; `stopped`
          // then ends the outer loop in run().
          uv_stop(&loop);
        }
        return;
      }
      task = std::move(tasks.front());
      tasks.pop_front();
    }
    // Called with the mutex released, because the task may call post() or stop(), which lock the
    // same non-recursive mutex.
    task();
  }
}

void EventLoop::Impl::deliverCancels() {
  // A callback may arm, cancel or destroy timers, which edits the list: take it first.
  while (!owed_cancels.empty()) {
    Timer::Impl* t = owed_cancels.front();
    owed_cancels.erase(owed_cancels.begin());
    // Zeroed before the callbacks run, so a cancellation made inside one counts from zero again
    // and relists the timer. The outer loop then delivers it in this same pass.
    const uint32_t count = std::exchange(t->owed_cancels, 0);
    auto callback = t->callback;  // the timer may go away inside the callback
    for (uint32_t i = 0; i < count; ++i)
      callback(TimerResult::canceled);
  }
  // While an idle handle is active libuv polls without waiting, so leaving it started would spin
  // the thread.
  uv_idle_stop(&cancel_idle);
}

EventLoop::EventLoop(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<EventLoop>, LoopError> EventLoop::create() {
  auto impl = std::make_unique<Impl>();
  if (int rc = uv_loop_init(&impl->loop); rc != 0) return Err(fromUv(rc));
  impl->loop.data = impl.get();
  if (int rc = uv_async_init(&impl->loop, &impl->tasks_wake,
                             [](uv_async_t* a) { static_cast<Impl*>(a->data)->runTasks(); });
      rc != 0) {
    // The loop was already initialised, so it has to be closed before impl frees its memory.
    uv_loop_close(&impl->loop);
    return Err(fromUv(rc));
  }
  // The wake callback reads this pointer. Setting it after the init call is early enough because
  // nothing runs the loop yet.
  impl->tasks_wake.data = impl.get();
  uv_idle_init(&impl->loop, &impl->cancel_idle);
  impl->cancel_idle.data = impl.get();
  return std::unique_ptr<EventLoop>(new EventLoop(std::move(impl)));
}

// Both handles are members of impl_, so their close callbacks have nothing to free, but libuv must
// finish closing them before the memory goes. The extra uv_run also runs the pending close
// callbacks of timers, wakes and watches destroyed after run() returned, which frees their blocks.
EventLoop::~EventLoop() {
  uv_close(reinterpret_cast<uv_handle_t*>(&impl_->tasks_wake), nullptr);
  uv_close(reinterpret_cast<uv_handle_t*>(&impl_->cancel_idle), nullptr);
  uv_run(&impl_->loop, UV_RUN_DEFAULT);  // runs the close callbacks
  if (int rc = uv_loop_close(&impl_->loop); rc != 0) {
    kLog.err("event loop closed with handles still open");
  }
}

Result<void, LoopError> EventLoop::run() {
  impl_->thread_id = std::this_thread::get_id();
  // Tasks posted before the loop ran, and a stop() that came first.
  uv_async_send(&impl_->tasks_wake);
  // `stopped` is never reset, so a second run() after a stop returns at once.
  while (!impl_->stopped) {
    uv_run(&impl_->loop, UV_RUN_DEFAULT);
  }
  impl_->thread_id = std::thread::id{};
  return ok();
}

void EventLoop::stop() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stop_requested = true;
  }
  uv_async_send(&impl_->tasks_wake);
}

bool EventLoop::post(std::function<void()> task) {
  {
    std::lock_guard lock(impl_->mutex);
    // Tested under the lock that stop() takes, so a task is either queued ahead of the stop
    // request or refused, and the queue cannot gain tasks behind it.
    if (impl_->stop_requested) return false;
    impl_->tasks.push_back(std::move(task));
  }
  uv_async_send(&impl_->tasks_wake);
  return true;
}

bool EventLoop::onLoopThread() const {
  return impl_->thread_id == std::this_thread::get_id();
}

uint64_t EventLoop::nowMs() const {
  return uv_now(&impl_->loop);
}

// AsyncWake

struct AsyncWake::Impl {
  uv_async_t handle{};
  std::function<void()> callback;
};

Result<AsyncWake, LoopError> AsyncWake::init(EventLoop& loop, std::function<void()> callback) {
  auto* impl = new Impl{};
  impl->callback = std::move(callback);
  if (int rc = uv_async_init(&loop.impl().loop, &impl->handle,
                             [](uv_async_t* a) {
                               auto cb = static_cast<Impl*>(a->data)->callback;
                               cb();
                             });
      rc != 0) {
    delete impl;
    return Err(fromUv(rc));
  }
  impl->handle.data = impl;
  return AsyncWake(impl);
}

AsyncWake::AsyncWake(AsyncWake&& o) noexcept : impl_(std::exchange(o.impl_, nullptr)) {}
AsyncWake& AsyncWake::operator=(AsyncWake&& o) noexcept {
  if (this != &o) {
    this->~AsyncWake();
    impl_ = std::exchange(o.impl_, nullptr);
  }
  return *this;
}
AsyncWake::~AsyncWake() {
  if (impl_ != nullptr) closeAndDelete(std::exchange(impl_, nullptr));
}

// Needs a live handle: impl_ is null once the object has been moved from.
Result<void, LoopError> AsyncWake::notify() {
  if (int rc = uv_async_send(&impl_->handle); rc != 0) return Err(fromUv(rc));
  return ok();
}

// Timer

uint64_t Timer::deadlineFor(uint64_t now_ms, uint64_t delay_ms) {
  // Compares with the room left instead of adding first, since the sum could wrap. At now 1000 a
  // delay of 25 gives 1025, while a delay of kNever - 500 exceeds the room of kNever - 1000 and
  // gives kNever.
  return delay_ms > kNever - now_ms ? kNever : now_ms + delay_ms;
}

Result<Timer, LoopError> Timer::init(EventLoop& loop, std::function<void(TimerResult)> callback) {
  auto* impl = new Impl{};
  impl->loop = &loop.impl();
  impl->callback = std::move(callback);
  if (int rc = uv_timer_init(&loop.impl().loop, &impl->handle); rc != 0) {
    delete impl;
    return Err(fromUv(rc));
  }
  impl->handle.data = impl;
  return Timer(impl);
}

Timer::Timer(Timer&& o) noexcept : impl_(std::exchange(o.impl_, nullptr)) {}
Timer& Timer::operator=(Timer&& o) noexcept {
  if (this != &o) {
    this->~Timer();
    impl_ = std::exchange(o.impl_, nullptr);
  }
  return *this;
}
// Cancellations still owed are dropped without a callback. The list entry must go now, or
// deliverCancels() would later follow a pointer to a freed block. If that empties the list, the
// idle handle stops itself on its next turn.
Timer::~Timer() {
  if (impl_ == nullptr) return;
  auto& owed = impl_->loop->owed_cancels;
  owed.erase(std::remove(owed.begin(), owed.end(), impl_), owed.end());
  uv_timer_stop(&impl_->handle);
  closeAndDelete(std::exchange(impl_, nullptr));
}

namespace {
// Records one cancellation and starts the idle handle, which also keeps the loop from sleeping
// before delivery. Calling run() three times in a row leaves a count of 2 but a single list entry,
// and the callback gets `canceled` twice. Starting an idle handle that is already active does
// nothing.
void oweCancel(Timer::Impl* t) {
  if (t->owed_cancels++ == 0) t->loop->owed_cancels.push_back(t);
  uv_idle_start(&t->loop->cancel_idle,
                [](uv_idle_t* i) { static_cast<EventLoop::Impl*>(i->data)->deliverCancels(); });
}
}  // namespace

// Re-arming an armed timer owes a cancellation for the old arming, and libuv's own timer is simply
// restarted with the new delay. The deadline is measured from the loop's cached time, so a
// long-running callback makes it earlier relative to the real clock.
void Timer::run(uint64_t delay_ms) {
  if (impl_->armed) oweCancel(impl_);
  const uint64_t now = uv_now(impl_->handle.loop);
  impl_->deadline = deadlineFor(now, delay_ms);
  impl_->armed = true;
  if (impl_->deadline == kNever) {
    // Stops a previous, finite arming that would otherwise still fire. `armed` stays true, so a
    // later cancel() or run() still reports this arming as cancelled.
    uv_timer_stop(&impl_->handle);  // armed, but never due
    return;
  }
  uv_timer_start(
      &impl_->handle,
      [](uv_timer_t* h) {
        auto* t = static_cast<Impl*>(h->data);
        // Cleared before the callback, so re-arming from inside it does not count this finished
        // arming as a cancelled one.
        t->armed = false;
        auto cb = t->callback;
        // The replaced armings end before the one that fires.
        if (t->owed_cancels > 0) {
          auto& owed = t->loop->owed_cancels;
          // Unlisted here because the cancellations are delivered just below; the idle callback
          // would otherwise visit the timer again. After run(25) and run(0), a timer that fires
          // first still reports `canceled` and then `fired`.
          owed.erase(std::remove(owed.begin(), owed.end(), t), owed.end());
          for (uint32_t n = std::exchange(t->owed_cancels, 0); n > 0; --n) {
            cb(TimerResult::canceled);
          }
        }
        cb(TimerResult::fired);
      },
      impl_->deadline - now, 0);
}

// Does nothing on a timer that is not armed, so cancelling twice reports one cancellation. The
// callback is not called from here but from a later turn of the loop.
void Timer::cancel() {
  if (!impl_->armed) return;
  impl_->armed = false;
  uv_timer_stop(&impl_->handle);
  oweCancel(impl_);
}

bool Timer::armed() const {
  return impl_->armed;
}
uint64_t Timer::deadlineMs() const {
  return impl_->deadline;
}

// FdWatch

struct FdWatch::Impl {
  uv_poll_t handle{};
  Callback callback;
  uint8_t events = 0;
};

// The descriptor stays the caller's: the watch never closes it. Nothing is reported until watch()
// asks for events.
Result<FdWatch, LoopError> FdWatch::init(EventLoop& loop, int fd, Callback callback) {
  auto* impl = new Impl{};
  impl->callback = std::move(callback);
  if (int rc = uv_poll_init(&loop.impl().loop, &impl->handle, fd); rc != 0) {
    delete impl;
    return Err(fromUv(rc));
  }
  impl->handle.data = impl;
  return FdWatch(impl);
}

FdWatch::FdWatch(FdWatch&& o) noexcept : impl_(std::exchange(o.impl_, nullptr)) {}
FdWatch& FdWatch::operator=(FdWatch&& o) noexcept {
  if (this != &o) {
    this->~FdWatch();
    impl_ = std::exchange(o.impl_, nullptr);
  }
  return *this;
}
FdWatch::~FdWatch() {
  if (impl_ == nullptr) return;
  uv_poll_stop(&impl_->handle);
  closeAndDelete(std::exchange(impl_, nullptr));
}

Result<void, LoopError> FdWatch::watch(uint8_t events) {
  // An unchanged mask skips libuv altogether, so `events` must match what is really being polled.
  // The failure paths below reset it to 0 for that reason.
  if (events == impl_->events) return ok();
  impl_->events = events;
  if (events == 0) {
    uv_poll_stop(&impl_->handle);
    return ok();
  }
  int uv_events = 0;
  if (events & kReadable) uv_events |= UV_READABLE;
  if (events & kWritable) uv_events |= UV_WRITABLE;
  const int rc = uv_poll_start(&impl_->handle, uv_events, [](uv_poll_t* h, int status, int ev) {
    auto* w = static_cast<Impl*>(h->data);
    auto cb = w->callback;
    if (status < 0) {
      uv_poll_stop(h);
      // Reset before the callback, so that it can call watch() with the same mask and really start
      // polling again.
      w->events = 0;
      cb(Err(fromUv(status)));
      return;
    }
    uint8_t ready = 0;
    if (ev & UV_READABLE) ready |= kReadable;
    if (ev & UV_WRITABLE) ready |= kWritable;
    // A hang-up or error condition shows as readable, so the reader finds out.
    if (ev & UV_DISCONNECT) ready |= kReadable;
    cb(ready & (w->events | kReadable));
  });
  if (rc != 0) {
    impl_->events = 0;
    return Err(fromUv(rc));
  }
  return ok();
}

uint8_t FdWatch::events() const {
  return impl_->events;
}

// EventLoopThread

Result<std::unique_ptr<EventLoopThread>, LoopError> EventLoopThread::start(std::string_view name) {
  auto loop = EventLoop::create();
  if (!loop) return Err(loop.error());
  std::unique_ptr<EventLoopThread> t(new EventLoopThread());
  t->loop_ = std::shared_ptr<EventLoop>(std::move(*loop));
  // Linux limits a thread name to 15 bytes plus the terminator and pthread_setname_np refuses
  // longer ones, so "render-thread-one" becomes "render-thread-o".
  std::string thread_name(name.substr(0, 15));
  try {
    // The thread captures its own reference to the loop, which keeps the loop alive when the
    // handle is destroyed on this very thread.
    t->thread_ = std::thread([loop = t->loop_, thread_name] {
      ensureAltStack();
      if (int rc = pthread_setname_np(pthread_self(), thread_name.c_str()); rc != 0) {
        kLog.warn("failed to set thread name err={}", rc);
      }
      if (auto r = loop->run(); !r) kLog.err("event loop ended err={}", r.error());
    });
  } catch (const std::system_error&) {
    // `t` is destroyed on the way out. Its thread_ never started, so the destructor returns early
    // without stopping or joining anything.
    return Err(LoopError::SystemResources);
  }
  return t;
}

namespace {
// Loop threads whose handle went away on the thread itself: each ends once its current
// task returns, and joinEnded() joins them.
std::mutex g_ended_mutex;
std::vector<std::thread>& endedThreads() {
  static auto* threads = new std::vector<std::thread>();  // never destroyed: used at exit
  return *threads;
}
}  // namespace

EventLoopThread::~EventLoopThread() {
  if (!thread_.joinable()) return;
  loop_->stop();
  // A thread cannot join itself, so in this case the std::thread is parked for joinEnded().
  // Destroying it while still joinable would terminate the program.
  if (loop_->onLoopThread()) {
    // The thread holds the loop and ends once the current task returns.
    std::lock_guard lock(g_ended_mutex);
    endedThreads().push_back(std::move(thread_));
  } else {
    thread_.join();
  }
}

void EventLoopThread::joinEnded() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(g_ended_mutex);
    // The list is taken under the lock and joined outside it, because a thread being joined may
    // itself need the lock to park another handle in ~EventLoopThread.
    threads.swap(endedThreads());
  }
  for (std::thread& t : threads)
    t.join();
}

}  // namespace nuvix::os
