/*
 * Runs a libuv loop on its own thread that releases batches of objects handed over through a
 * bounded mailbox. submit pushes a batch and signals the wake-up handle; onWakeup then empties the
 * mailbox on the loop's thread. The stop signal ends the loop, after which threadMain releases
 * what is left. The owner must call notifyStop, join and deinit in that order, because the loop,
 * its handles and the mailbox all live in or hang off the Thread record.
 */
#include "os/cf_release_thread.h"

#include <pthread.h>

#include <cerrno>
#include <new>

#include "os/alt_stack.h"
#include "os/log.h"

namespace nuvix::os::cf_release_thread {
namespace {

constexpr log::Scoped kLog{"cf_release_thread"};
constexpr size_t kStackSize = 16 * 1024 * 1024;
constexpr size_t kGuardSize = 16 * 1024;

}  // namespace

std::string_view errorName(Error e) {
  switch (e) {
    case Error::OutOfMemory:
      return "OutOfMemory";
    case Error::LoopFailed:
      return "LoopFailed";
    case Error::NotifyFailed:
      return "NotifyFailed";
    case Error::SystemResources:
      return "SystemResources";
    case Error::Unexpected:
      return "Unexpected";
  }
  return "Unexpected";
}

void Message::releaseAll() {
  if (release != nullptr) {
    for (size_t i = 0; i < count; ++i)
      release(refs[i]);
  }
  // The size is computed from `count`, so the array must have been allocated for exactly `count`
  // pointers.
  if (refs != nullptr) alloc.free(refs, count * sizeof(void*), alignof(void*));
  refs = nullptr;
  count = 0;
}

Result<Thread*, Error> Thread::init(Allocator alloc) {
  void* memory = alloc.alloc(sizeof(Thread), alignof(Thread));
  if (memory == nullptr) return Err(Error::OutOfMemory);
  auto* t = ::new (memory) Thread();
  t->alloc_ = alloc;
  void* box = alloc.alloc(sizeof(Mailbox), alignof(Mailbox));
  if (box == nullptr) {
    std::destroy_at(t);
    alloc.free(memory, sizeof(Thread), alignof(Thread));
    return Err(Error::OutOfMemory);
  }
  t->mailbox_ = ::new (box) Mailbox();
  // `made` counts the steps that succeeded: 0 for none, 1 for the loop, 2 for the loop and the
  // wake-up handle. A handle whose own init failed is not closed.
  auto undo = [&](int made) {
    // Handles that were initialised must be closed before the loop can be.
    if (made >= 2) uv_close(reinterpret_cast<uv_handle_t*>(&t->wakeup_), nullptr);
    if (made >= 1) {
      uv_run(&t->loop_, UV_RUN_DEFAULT);
      uv_loop_close(&t->loop_);
    }
    std::destroy_at(t->mailbox_);
    alloc.free(box, sizeof(Mailbox), alignof(Mailbox));
    std::destroy_at(t);
    alloc.free(memory, sizeof(Thread), alignof(Thread));
  };
  if (uv_loop_init(&t->loop_) != 0) {
    undo(0);
    return Err(Error::LoopFailed);
  }
  if (uv_async_init(&t->loop_, &t->wakeup_, &Thread::onWakeup) != 0) {
    undo(1);
    return Err(Error::LoopFailed);
  }
  if (uv_async_init(&t->loop_, &t->stop_, &Thread::onStop) != 0) {
    undo(2);
    return Err(Error::LoopFailed);
  }
  t->wakeup_.data = t;
  t->stop_.data = t;
  return t;
}

void Thread::deinit(Thread* t) {
  if (t == nullptr) return;
  for (uv_async_t* h : {&t->wakeup_, &t->stop_}) {
    auto* handle = reinterpret_cast<uv_handle_t*>(h);
    // onStop has usually closed stop_ already, and closing a handle twice is an error in libuv.
    if (!uv_is_closing(handle)) uv_close(handle, nullptr);
  }
  uv_run(&t->loop_, UV_RUN_DEFAULT);  // runs the close callbacks
  uv_loop_close(&t->loop_);
  // Covers a thread that was never started and batches pushed after the thread's last drain.
  t->releaseQueued();
  // Copied out because alloc_ lies inside the record that is about to be destroyed.
  const Allocator alloc = t->alloc_;
  std::destroy_at(t->mailbox_);
  alloc.free(t->mailbox_, sizeof(Mailbox), alignof(Mailbox));
  std::destroy_at(t);
  alloc.free(t, sizeof(Thread), alignof(Thread));
}

Result<void, Error> Thread::start() {
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) != 0) return Err(Error::SystemResources);
  if (::pthread_attr_setstacksize(&attr, kStackSize) != 0 ||
      ::pthread_attr_setguardsize(&attr, kGuardSize) != 0) {
    ::pthread_attr_destroy(&attr);
    return Err(Error::SystemResources);
  }
  const int rc = ::pthread_create(&thread_, &attr, &Thread::threadMain, this);
  ::pthread_attr_destroy(&attr);
  if (rc == EAGAIN) return Err(Error::SystemResources);
  if (rc != 0) return Err(Error::Unexpected);
  // Set only on success, so join after a failed start returns at once.
  started_ = true;
  return ok();
}

Result<void, Error> Thread::notifyWakeup() {
  // libuv may merge several sends into one callback, so onWakeup empties the whole mailbox instead
  // of taking one message per signal.
  if (uv_async_send(&wakeup_) != 0) return Err(Error::NotifyFailed);
  return ok();
}

Result<void, Error> Thread::notifyStop() {
  if (uv_async_send(&stop_) != 0) return Err(Error::NotifyFailed);
  return ok();
}

void Thread::join() {
  // Without a prior notifyStop the join below would wait on a loop that keeps running. Clearing
  // started_ afterwards keeps a second call from joining the same thread again.
  if (!started_) return;
  ::pthread_join(thread_, nullptr);
  started_ = false;
}

void Thread::releaseQueued() {
  while (auto m = mailbox_->pop())
    m->releaseAll();
}

void Thread::onWakeup(uv_async_t* handle) {
  auto* t = static_cast<Thread*>(handle->data);
  // The exchange consumes the request, so the loop that threadMain runs next is not broken again.
  // Batches left queued here wait for a later wake-up or the final drain.
  if (t->break_loop_.exchange(false)) {
    uv_stop(&t->loop_);
    return;
  }
  // In the drain mode, too, the objects are released and the arrays freed: dropping a
  // message would leak what it owns.
  t->releaseQueued();
}

void Thread::onStop(uv_async_t* handle) {
  auto* t = static_cast<Thread*>(handle->data);
  // A plain bool is enough: it is written and read only on the loop's thread.
  t->stopped_ = true;
  uv_stop(&t->loop_);
  uv_close(reinterpret_cast<uv_handle_t*>(handle), nullptr);
}

void* Thread::threadMain(void* self) {
  auto* t = static_cast<Thread*>(self);
  ensureAltStack();
  ::pthread_setname_np(::pthread_self(), "cf_release");
  if (const int rc = uv_run(&t->loop_, UV_RUN_DEFAULT); rc < 0)
    kLog.warn("error in cf release thread err={}", uv_err_name(rc));
  if (!t->stopped_) {
    kLog.warn("abrupt cf release thread exit detected, starting korb to drain mailbox");
    t->drain_.store(true);
    // Both handles are still open after an abrupt end, so running the same loop again keeps
    // serving wake-ups until onStop sets stopped_.
    while (!t->stopped_) {
      const int rc = uv_run(&t->loop_, UV_RUN_DEFAULT);
      if (t->stopped_) break;
      // 0 means no active handles remain, so no callback could set stopped_ and the loop would
      // spin.
      if (rc == 0) {
        // Nothing left that could bring the stop.
        kLog.err("failed to start korb loop for draining err={}", "NoActiveHandles");
        break;
      }
    }
  }
  // A stop can be handled while batches are still queued, so they are released here.
  t->releaseQueued();
  return nullptr;
}

Result<void, Error> submit(Thread& thread, const Message& message) {
  if (thread.mailbox().push(message, datastruct::Timeout::forever()) == 0) {
    // releaseAll modifies its message, so it works on a copy that shares the same array. After
    // submit the caller must not touch the array, whichever path was taken.
    Message slow = message;
    slow.releaseAll();
    return ok();
  }
  return thread.notifyWakeup();
}

}  // namespace nuvix::os::cf_release_thread
