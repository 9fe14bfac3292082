// The host's pty-input callback: where every byte for the remote side leaves the core.
// The surface will own this record beside the host's userdata; until then the I/O state
// is handed one. The host may install, replace or clear the callback at any time; each
// write uses the callback installed at that moment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

namespace nuvix::termio {

// The userdata given with the callback, the bytes (valid only during the call) and
// their count.
using PtyInputCallback = void (*)(void* userdata, const uint8_t* bytes, size_t len);

class PtyInput {
 public:
  // Any thread. A null callback clears it.
  void set(PtyInputCallback callback, void* userdata) {
    std::lock_guard lock(mutex_);
    callback_ = callback;
    userdata_ = userdata;
  }
  bool installed() const {
    std::lock_guard lock(mutex_);
    return callback_ != nullptr;
  }
  // Hands `bytes` to the installed callback (outside the record's lock, so the callback
  // may install another one). False when none is installed.
  bool write(std::span<const uint8_t> bytes) const {
    PtyInputCallback callback;
    void* userdata;
    {
      std::lock_guard lock(mutex_);
      callback = callback_;
      userdata = userdata_;
    }
    if (callback == nullptr) return false;
    callback(userdata, bytes.data(), bytes.size());
    return true;
  }

 private:
  mutable std::mutex mutex_;
  PtyInputCallback callback_ = nullptr;
  void* userdata_ = nullptr;
};

}  // namespace nuvix::termio
