// The release thread ("cf_release"): releases, off the renderer thread, the batches of
// font objects the shaper is done with at the end of a frame.
//
// The shaper collects objects in a pool while it shapes a frame and hands the whole pool
// over as one message; the thread calls the message's release function on every object,
// in order, and frees the array with the message's allocator. One thread per shaper:
//
//   auto t = cf_release_thread::Thread::init(alloc);    // loop, handles, mailbox
//   (*t)->start();                                      // 16 MiB stack, 16 KiB guard
//   cf_release_thread::submit(**t, message);            // end of every frame with objects
//   (*t)->notifyStop(); (*t)->join(); Thread::deinit(*t);
//
// The thread runs a libuv loop woken by two async handles (wake-up and stop). If the loop
// ever ends without a stop, the thread logs it, sets `draining`, and runs the loop again
// until the stop arrives, so producers waiting on a full mailbox are never stuck; in that
// mode, too, every message's objects are released and its array freed. Batches still
// queued when the stop arrives are released before the thread ends.
#pragma once

#include <uv.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "datastruct/allocator.h"
#include "datastruct/blocking_queue.h"
#include "datastruct/result.h"

namespace nuvix::os::cf_release_thread {

using ReleaseFn = void (*)(void* object);

// One batch: `count` objects in an array the message owns, allocated from `alloc`.
struct Message {
  void** refs = nullptr;
  size_t count = 0;
  Allocator alloc;
  ReleaseFn release = nullptr;

  // Releases every object in order and frees the array; the message is empty afterwards.
  void releaseAll();
};

using Mailbox = datastruct::BlockingQueue<Message, 64>;

enum class Error : uint8_t { OutOfMemory, LoopFailed, NotifyFailed, SystemResources, Unexpected };
std::string_view errorName(Error e);

class Thread {
 public:
  // The record, with its loop, handles and mailbox; freed by deinit.
  static Result<Thread*, Error> init(Allocator alloc);
  // Frees the record. The thread must have been joined (or never started); batches
  // still queued are released.
  static void deinit(Thread* thread);

  // Spawns the thread. SystemResources when the system lacks them, Unexpected otherwise.
  Result<void, Error> start();
  // Signals the thread to pop and release what is queued.
  Result<void, Error> notifyWakeup();
  // Signals the thread to end.
  Result<void, Error> notifyStop();
  void join();

  Mailbox& mailbox() { return *mailbox_; }
  // Set once the loop has ended without a stop.
  bool draining() const { return drain_.load(); }

 private:
  friend struct TestPeer;
  Thread() = default;

  static void* threadMain(void* self);
  static void onWakeup(uv_async_t* handle);
  static void onStop(uv_async_t* handle);
  void releaseQueued();

  Allocator alloc_;
  uv_loop_t loop_{};
  uv_async_t wakeup_{};
  uv_async_t stop_{};
  Mailbox* mailbox_ = nullptr;
  std::atomic<bool> drain_{false};
  bool stopped_ = false;
  // Tests make the loop end without a stop, the path of an abrupt exit.
  std::atomic<bool> break_loop_{false};
  pthread_t thread_{};
  bool started_ = false;
};

// The producer's hand-over of one batch: pushes it with the `forever` timeout and wakes
// the thread. When the push is refused the batch is released right here, on the calling
// thread. A failed wake-up is returned for the caller to log; the batch stays queued
// until a later wake-up.
Result<void, Error> submit(Thread& thread, const Message& message);

}  // namespace nuvix::os::cf_release_thread
