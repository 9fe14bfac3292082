#include "termio/backend.h"

#include "terminal/vt/remote_log.h"

namespace nuvix::termio {

namespace {
// A remote program decides how many writes there are (every query it sends is answered
// with one): their lines share the budget of the lines that remote input causes.
constexpr terminal::vt::RemoteLog kLog{"io_exec"};
}  // namespace

Result<void, IoError> Backend::queueWrite(std::span<const uint8_t> bytes, bool) {
  if (exited_) return ok();
  kLog.info("iOS queueWrite called with {} bytes", bytes.size());
  if (input_ != nullptr && input_->installed()) {
    kLog.info("iOS queueWrite: calling pty_input_callback");
    // Cleared in between: the bytes are dropped as below.
    if (input_->write(bytes)) return ok();
  }
  kLog.info("iOS queueWrite: no pty_input_callback set!");
  // Nothing else may receive bytes meant for the remote side.
  if (!bytes.empty()) kLog.warn("no pty input callback, dropped {} bytes", bytes.size());
  return ok();
}

}  // namespace nuvix::termio
