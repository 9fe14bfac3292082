// The running renderer thread of a surface: a thread named "renderer" that runs the
// thread logic (renderer/thread.h) on its own event loop until it is stopped.
//
//   auto t = RendererThread::create(target, config, {surface, &Surface::crashSize});
//   (*t)->start();
//   (*t)->mailbox().push(Message::focus(false), timeout);
//   (*t)->notifyWakeup();                 // drains the mailbox, then renders
//   (*t)->stop(std::chrono::seconds(1));  // true once the thread has ended
#pragma once

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "crash/thread_state.h"
#include "datastruct/result.h"
#include "os/event_loop.h"
#include "renderer/os_loop.h"
#include "renderer/thread.h"

namespace nuvix::renderer {

class RendererThread {
 public:
  static constexpr size_t kStackSize = 16 * 1024 * 1024;
  static constexpr size_t kGuardSize = 16 * 1024;

  // `target` must outlive the thread. `crash_state` names the surface in crash reports of
  // a crash on this thread (its type is set to renderer).
  static Result<std::unique_ptr<RendererThread>, os::LoopError> create(
      ThreadTarget& target, ThreadConfig config, crash::sentry::ThreadState crash_state = {});
  // Stops the thread and waits for it however long it takes: what it uses is freed next.
  ~RendererThread();
  RendererThread(const RendererThread&) = delete;
  RendererThread& operator=(const RendererThread&) = delete;

  // Starts the thread (once).
  Result<void, os::LoopError> start();
  // Any one thread but the renderer's: asks the loop to stop and waits up to `bound` for
  // the thread to end. True when it has ended (or never started); false when it is still
  // running, in which case a later call waits again. Calling it again is harmless.
  bool stop(std::chrono::milliseconds bound);

  // Senders push a message, then notify the wake-up handle.
  Thread::Mailbox& mailbox() { return logic_->mailbox(); }
  void notifyWakeup() { loop_->notifyWakeup(); }
  void notifyDrawNow() { loop_->notifyDrawNow(); }
  // Under the renderer-state lock: a render is on its way that will show what the
  // terminal holds now (Thread::renderDue).
  bool renderDue() const { return logic_->renderDue(); }

 private:
  RendererThread() = default;
  static void* threadMain(void* self);
  void run();

  // The logic goes before its loop.
  std::unique_ptr<OsLoop> loop_;
  std::unique_ptr<Thread> logic_;
  crash::sentry::ThreadState crash_state_;
  pthread_t thread_{};
  bool started_ = false;
  bool joined_ = false;
  std::mutex mutex_;
  std::condition_variable ended_cv_;
  bool ended_ = false;  // guarded by mutex_
};

}  // namespace nuvix::renderer
