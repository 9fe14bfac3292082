/*
 * Runs the thread logic on a pthread of its own and ends it in two steps. `create` builds the loop
 * and then the logic on top of it, `start` launches the thread, and `run` stays in the loop until
 * `stop` asks it to return. `run` then sets `ended_` under `mutex_`, which is what `stop` waits
 * for before it joins.
 */
#include "renderer/renderer_thread.h"

#include "os/log.h"

namespace nuvix::renderer {

namespace {

constexpr log::Scoped kLog{"renderer_thread"};

}  // namespace

Result<std::unique_ptr<RendererThread>, os::LoopError> RendererThread::create(
    ThreadTarget& target, ThreadConfig config, crash::sentry::ThreadState crash_state) {
  auto loop = OsLoop::create();
  if (!loop) return Err(loop.error());
  // The constructor is private, so `make_unique` could not call it.
  std::unique_ptr<RendererThread> t(new RendererThread());
  t->loop_ = std::move(*loop);
  t->logic_ = std::make_unique<Thread>(*t->loop_, target, config);
  t->crash_state_ = crash_state;
  t->crash_state_.type = crash::sentry::ThreadType::renderer;
  return t;
}

RendererThread::~RendererThread() {
  if (started_ && !joined_ && !stop(std::chrono::seconds(5))) {
    kLog.warn("renderer thread did not stop in time, waiting for it");
    while (!stop(std::chrono::seconds(5))) {
    }
  }
  logic_.reset();  // frees the records of queued messages
  loop_.reset();
}

Result<void, os::LoopError> RendererThread::start() {
  // `started_` stays set after a stop, so one object runs at most one thread; a failed start
  // leaves it false and can be tried again.
  if (started_) return ok();
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return Err(os::LoopError::SystemResources);
  pthread_attr_setstacksize(&attr, kStackSize);
  pthread_attr_setguardsize(&attr, kGuardSize);
  const int rc = pthread_create(&thread_, &attr, &RendererThread::threadMain, this);
  pthread_attr_destroy(&attr);
  if (rc != 0) return Err(os::LoopError::SystemResources);
  started_ = true;
  return ok();
}

bool RendererThread::stop(std::chrono::milliseconds bound) {
  if (!started_ || joined_) return true;
  loop_->stop();
  {
    std::unique_lock lock(mutex_);
    // The predicate covers a thread that ended before this wait began. On a timeout nothing is
    // joined, so a later call can wait again.
    if (!ended_cv_.wait_for(lock, bound, [this] { return ended_; })) return false;
  }
  // The body has returned from everything that touches this record; the join only waits
  // for the thread's own exit.
  pthread_join(thread_, nullptr);
  joined_ = true;
  return true;
}

void* RendererThread::threadMain(void* self) {
  static_cast<RendererThread*>(self)->run();
  return nullptr;
}

void RendererThread::run() {
  if (int rc = pthread_setname_np(pthread_self(), "renderer"); rc != 0)
    kLog.warn("failed to set thread name err={}", rc);
  {
    crash::sentry::ThreadStateScope crash_scope(crash_state_);
    logic_->start();
    if (auto r = loop_->run(); !r) kLog.warn("error in renderer err={}", r.error());
  }
  // Reached after a loop error too, so `stop` still gets its signal. The crash scope has closed by
  // now and no longer uses `crash_state_`.
  std::lock_guard lock(mutex_);
  ended_ = true;
  ended_cv_.notify_all();
}

}  // namespace nuvix::renderer
