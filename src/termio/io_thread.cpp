/*
 * Builds an event loop with wake-up, stop and timer handles, and runs the I/O logic on it in a
 * dedicated thread. Handle callbacks go to the registered handler when there is one. A stop
 * travels from IoThread::stop() through the stop handle to that handler, while the caller waits in
 * the join. If the entry fails or the first loop run ends without a stop, run() starts the loop
 * again to keep the mailbox draining.
 */
#include "termio/io_thread.h"

#include "os/log.h"

namespace nuvix::termio {

namespace {
constexpr log::Scoped kLog{"io_thread"};
}  // namespace

Result<std::unique_ptr<IoLoop>, os::LoopError> IoLoop::create() {
  auto loop = os::EventLoop::create();
  if (!loop) return Err(loop.error());
  std::unique_ptr<IoLoop> l(new IoLoop());
  l->loop_ = std::move(*loop);
  // The callbacks capture this raw address, which stays valid when the unique_ptr is moved to the
  // caller, since the IoLoop itself does not move.
  IoLoop* self = l.get();
  auto wakeup = os::AsyncWake::init(*l->loop_, [self] {
    if (self->handler_ != nullptr) self->handler_->onWakeup();
  });
  if (!wakeup) return Err(wakeup.error());
  l->wakeup_.emplace(std::move(*wakeup));
  auto stop = os::AsyncWake::init(*l->loop_, [self] {
    if (self->handler_ != nullptr)
      self->handler_->onStop();
    else
      self->stop();
  });
  if (!stop) return Err(stop.error());
  l->stop_.emplace(std::move(*stop));
  auto timers = l->timers_.init(*l->loop_, [self](Timer which, os::TimerResult r) {
    if (self->handler_ != nullptr) self->handler_->onTimer(which, r);
  });
  if (!timers) return Err(timers.error());
  return l;
}

IoLoop::~IoLoop() {
  timers_.reset();
  stop_.reset();
  wakeup_.reset();
}

void IoLoop::stop() {
  // Set before the loop is ended, so that run() finds stopped() true once the loop returns and
  // does not start draining.
  stopped_ = true;
  loop_->stop();
}

void IoLoop::requestStop() {
  if (auto r = stop_->notify(); !r) {
    kLog.err("failed to notify the io thread to stop err={}", r.error());
    stop();
  }
}

Result<std::unique_ptr<IoThread>, os::LoopError> IoThread::start(
    std::unique_ptr<IoLoop> loop, Termio& io, crash::sentry::ThreadState crash_state) {
  std::unique_ptr<IoThread> t(new IoThread());
  t->loop_ = std::move(loop);
  t->logic_ = std::make_unique<Thread>(*t->loop_, io);
  t->crash_state_ = crash_state;
  t->crash_state_.type = crash::sentry::ThreadType::io;
  if (pthread_create(&t->thread_, nullptr, &IoThread::threadMain, t.get()) != 0) {
    t->joined_ = true;  // nothing to join
    return Err(os::LoopError::SystemResources);
  }
  return t;
}

IoThread::~IoThread() {
  // The join comes first because the thread uses logic_ and loop_ until it returns.
  stop();
  logic_.reset();
  loop_.reset();
}

void IoThread::stop() {
  if (joined_) return;
  loop_->requestStop();
  pthread_join(thread_, nullptr);
  joined_ = true;
}

void* IoThread::threadMain(void* self) {
  static_cast<IoThread*>(self)->run();
  return nullptr;
}

void IoThread::run() {
  if (int rc = pthread_setname_np(pthread_self(), "io"); rc != 0)
    kLog.warn("failed to set thread name err={}", rc);
  std::optional<IoError> error;
  {
    crash::sentry::ThreadStateScope crash_scope(crash_state_);
    // When enter() fails, the first loop run is skipped; the error is shown below and, unless a
    // stop was already recorded, control goes on to the draining run.
    if (auto r = logic_->enter(); !r) {
      error = r.error();
    } else if (auto run = loop_->run(); !run) {
      error = IoError::from(run.error());
    }
  }
  if (error) logic_->showError(*error);
  if (loop_->stopped()) return;
  kLog.warn("abrupt io thread exit detected, starting the event loop to drain mailbox");
  logic_->startDraining();
  // Messages queued before the drain started are emptied at once.
  logic_->onWakeup();
  if (auto r = loop_->run(); !r) {
    kLog.err("failed to start the event loop for draining err={}", r.error());
  }
}

}  // namespace nuvix::termio
