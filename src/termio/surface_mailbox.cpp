/*
 * Queues events for the surface's host, first trying to overwrite a pending event that the new one
 * makes obsolete. Folding comes before the push, so it succeeds even when the queue is full and
 * never waits. On success the queue owns the message's data.
 */
#include "terminal/vt/remote_log.h"
#include "termio/termio.h"

namespace nuvix::termio {

namespace {

// A remote program decides how many events there are: the lines share the budget of the
// lines remote input causes.
constexpr terminal::vt::RemoteLog kMailboxLog{"surface_mailbox"};

// Folds `message` into the newest queued event it replaces; true when it did (the
// queued one then owns the message's data).
bool foldIntoQueued(SurfaceMailbox::Queue& queue, const SurfaceMessage& message) {
  using Tag = SurfaceMessage::Tag;
  using Visit = SurfaceMailbox::Queue::Visit;
  switch (message.tag) {
    case Tag::clipboard_write:
      return queue.mergeNewest([&](SurfaceMessage& queued) {
        // A read of whichever clipboard ends the search, so with write A, read, the new write B is
        // queued behind the read instead of replacing A.
        if (queued.tag == Tag::clipboard_read) return Visit::stop;
        if (queued.tag != Tag::clipboard_write || queued.clipboard != message.clipboard)
          return Visit::next;
        // The replaced data is freed first, since the queued event held the last reference the
        // queue has to it.
        queued.data.deinit();
        queued.data = message.data;
        return Visit::merged;
      });
    case Tag::pwd_change:
      return queue.mergeNewest([&](SurfaceMessage& queued) {
        if (queued.tag != Tag::pwd_change) return Visit::next;
        queued.data.deinit();
        queued.data = message.data;
        return Visit::merged;
      });
    case Tag::set_mouse_shape:
      return queue.mergeNewest([&](SurfaceMessage& queued) {
        if (queued.tag != Tag::set_mouse_shape) return Visit::next;
        queued.shape = message.shape;
        return Visit::merged;
      });
    case Tag::progress_report:
      return queue.mergeNewest([&](SurfaceMessage& queued) {
        if (queued.tag != Tag::progress_report) return Visit::next;
        queued.progress = message.progress;
        return Visit::merged;
      });
    default:
      return false;
  }
}

}  // namespace

bool SurfaceMailbox::push(const SurfaceMessage& message, datastruct::Timeout timeout) const {
  bool queued = foldIntoQueued(*queue, message);
  // An instant push skips this branch: on failure its data stays with the caller, which may push
  // the same message again.
  if (!queued && timeout.tag != datastruct::Timeout::Tag::instant && host != nullptr &&
      host->onHostThread()) {
    queued = queue->push(message, datastruct::Timeout::instant()) != 0;
    if (!queued) {
      kMailboxLog.warn("surface event queue full on the host's thread, event dropped tag={}",
                       static_cast<uint32_t>(message.tag));
      // The message is const, so a copy is used to free its data; the caller must not use that
      // data afterwards.
      SurfaceMessage dropped = message;
      dropped.data.deinit();
    }
  } else if (!queued) {
    queued = queue->push(message, timeout) != 0;
    // Runs only once the push has given up, so a caller that tries an instant push first has the
    // host woken before it blocks.
    if (!queued && host != nullptr) host->wakeNow();
  }
  if (wakeup != nullptr) (void)wakeup->notify();
  return queued;
}

}  // namespace nuvix::termio
