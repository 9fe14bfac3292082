// The I/O back end: hands every write for the remote side to the host's pty-input
// callback, synchronously, on the I/O thread. There is no child and no pseudo-terminal:
// with no callback installed the bytes are dropped (and logged), never written to a
// descriptor.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "datastruct/result.h"
#include "termio/pty_input.h"

namespace nuvix::termio {

// An error of the I/O side, carrying the name of the error it came from (an allocation,
// a terminal operation, the event loop), as log lines print it.
struct IoError {
  std::string_view name;
  template <class E>
  static IoError from(E e) {
    return {errorName(e)};
  }
};
inline std::string_view errorName(IoError e) {
  return e.name;
}

class Backend {
 public:
  explicit Backend(PtyInput* input) : input_(input) {}

  // Writes `bytes` toward the remote side. Line-feed conversion (CR to CR LF) belongs to
  // a pseudo-terminal's line discipline, which the callback path has none of: the bytes
  // reach the host unchanged. Called only on the I/O thread.
  Result<void, IoError> queueWrite(std::span<const uint8_t> bytes, bool linefeed_conversion);

  // Whether a pty-input callback receives the writes now.
  bool receiverInstalled() const { return input_ != nullptr && input_->installed(); }

  // After the child has exited nothing more is written.
  void setExited() { exited_ = true; }
  bool exited() const { return exited_; }

 private:
  PtyInput* input_;
  bool exited_ = false;
};

}  // namespace nuvix::termio
