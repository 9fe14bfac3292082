/*
 * Queues messages without blocking when there is room, and otherwise wakes the receiver before
 * waiting. A first push that succeeds sends no wake-up, so the sender must call notify() after its
 * last send.
 */
#include "termio/mailbox.h"

#include "os/log.h"

namespace nuvix::termio {

namespace {
constexpr log::Scoped kLog{"io_writer"};
}  // namespace

void Mailbox::send(Message message, std::mutex* held_lock) {
  using datastruct::Timeout;
  if (queue_->push(message, Timeout::instant()) != 0) return;

  // Full: the I/O thread must drain before there is room.
  if (auto r = wakeup_->notify(); !r) {
    kLog.warn("failed to wake up writer, data will be dropped err={}", r.error());
    // The message never entered the queue, so its payload has to be freed here.
    message.deinit();
    return;
  }
  if (held_lock != nullptr) {
    held_lock->unlock();
    queue_->push(message, Timeout::forever());
    held_lock->lock();
  } else {
    queue_->push(message, Timeout::forever());
  }
}

void Mailbox::notify() {
  if (auto r = wakeup_->notify(); !r) {
    kLog.warn("failed to notify writer, data will be dropped err={}", r.error());
  }
}

}  // namespace nuvix::termio
