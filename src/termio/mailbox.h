// The handle through which any thread queues messages for a surface's I/O thread: the
// thread's 64-slot queue and its wake-up.
//
//   mailbox.send(Message::focused(true), nullptr);   // a thread holding no lock
//   mailbox.notify();                                // once, after the last send
//
// A sender that holds the renderer-state lock passes it to `send`: when the queue is
// full, the lock is released while the sender waits for room, so the I/O thread (which
// takes that lock for most messages) can always drain the queue the sender waits on.
#pragma once

#include <mutex>

#include "datastruct/blocking_queue.h"
#include "datastruct/result.h"
#include "os/event_loop.h"
#include "termio/message.h"

namespace nuvix::termio {

// An asynchronous wake-up handle of a thread's event loop; notify() may be called from
// any thread.
class Wakeup {
 public:
  virtual Result<void, os::LoopError> notify() = 0;
  // Called under the renderer-state lock after the terminal changed: a handle whose
  // thread shows that change anyway (it is about to look) need not wake it.
  virtual Result<void, os::LoopError> notifyChange() { return notify(); }

 protected:
  ~Wakeup() = default;
};

class Mailbox {
 public:
  using Queue = datastruct::BlockingQueue<Message, 64>;

  Mailbox(Queue& queue, Wakeup& wakeup) : queue_(&queue), wakeup_(&wakeup) {}

  // Queues `message`. When the queue is full, wakes the I/O thread and waits for room,
  // with `held_lock` (when given) released during the wait and held again on return.
  // When the I/O thread cannot be woken the message is dropped with a warning, and what
  // it owns is freed.
  void send(Message message, std::mutex* held_lock);
  // Wakes the I/O thread so that it drains the queue; on failure the messages stay
  // queued for the next wake-up.
  void notify();

  Queue& queue() { return *queue_; }

 private:
  Queue* queue_;
  Wakeup* wakeup_;
};

}  // namespace nuvix::termio
