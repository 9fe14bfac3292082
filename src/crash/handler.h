// The crash handler: an async-signal-safe handler for the fatal signals that writes one
// envelope per crash into the crash directory.
//
// Everything the handler needs is made ready when it is installed: the directory is
// created and opened, the release and tags are copied into static storage, the output
// buffers are static, and the installing thread gets an alternate signal stack (other
// threads get theirs from os::ensureAltStack()). In the handler the crash is composed with the
// crashing thread's context (the before-send hook), written with openat/write, and the
// signal is handed back to the action that was installed before, so the process ends as
// it would have without crash capture.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "crash/event.h"
#include "crash/transport.h"
#include "datastruct/result.h"

namespace nuvix::crash::sentry {

struct HandlerOptions {
  // The crash directory; created when missing.
  std::string directory;
  std::string_view release;
  std::span<const Tag> tags;
};

// AlreadyInstalled, a context too large for its static storage (NoSpaceLeft), or the
// file-system error of creating or opening the directory.
Result<void, PersistError> install(const HandlerOptions& options);
// Restores the actions that were installed before and closes the directory.
void uninstall();
bool installed();

// The signals the handler is installed for.
std::span<const int> crashSignals();

}  // namespace nuvix::crash::sentry
