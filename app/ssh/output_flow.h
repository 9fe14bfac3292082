// The bytes in flight between a session's interactive channel and the terminal surface:
// what the channel has handed on and the surface has not finished with yet. The session
// takes room before it hands bytes on and stops reading the channel when there is none
// (the bytes stay in the SSH library's window, so the server's own flow control slows the
// sender); whoever ends a chunk's road (written into the surface, or dropped) gives its
// bytes back, and once the bytes in flight have fallen to half the limit the session is
// told to read again. Any thread.
//
//   auto flow = std::make_shared<OutputFlow>();
//   flow->setOnRoom([] { /* post: read the channel again */ });
//   size_t n = flow->take(len);    // session: may hand on n of len bytes
//   flow->give(n);                 // consumer: done with n bytes
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace velmoterm::ssh {

class OutputFlow {
 public:
  // A few MiB: some seconds of a fast link on the way to the surface, and far below what
  // the app may hold.
  static constexpr size_t kDefaultLimit = size_t{4} << 20;

  explicit OutputFlow(size_t limit = kDefaultLimit) : limit_(limit) {}

  // Takes room for up to `wanted` bytes and returns how many may be handed on; less than
  // `wanted` marks the reader as paused until the room comes back.
  size_t take(size_t wanted);
  // Gives `n` bytes back; wakes a paused reader once half the limit is free.
  void give(size_t n);
  // Called (on the thread that gives bytes back, outside any lock) when a paused reader
  // may read again.
  void setOnRoom(std::function<void()> onRoom);

  size_t limit() const { return limit_; }
  size_t inFlight() const;
  bool paused() const;

 private:
  const size_t limit_;
  mutable std::mutex lock_;
  size_t in_flight_ = 0;
  bool paused_ = false;
  std::function<void()> on_room_;
};

}  // namespace velmoterm::ssh
