// Starting and closing crash capture.
//
// Start-up runs the set-up on a short-lived thread of its own ("sentry-init", 16 MiB
// stack, 16 KiB guard) so that creating the crash directory and installing the handler do
// not hold up the host. The directory's path is found before the thread starts (the
// thread never reads the environment, which start-up changes meanwhile). The thread
// installs the crash handler (crash/handler.h) with the release and tags given here; when
// that fails it writes "error: " and the error's name to standard error and crash capture
// stays off. The core never fails because of crash capture.
#pragma once

#include <span>
#include <string_view>

#include "crash/event.h"
#include "datastruct/allocator.h"
#include "datastruct/result.h"

namespace nuvix::crash::sentry {

struct StartOptions {
  // Both must stay valid until the start thread has ended (start-up passes constants).
  std::string_view release;
  std::span<const Tag> tags;
};

enum class StartError : uint8_t { OutOfMemory, SystemResources, Unexpected };
std::string_view errorName(StartError e);

// Starts the set-up thread, passing it a block allocated from `alloc` that it frees when
// it ends. A second start while one is running or has run is refused (Unexpected).
Result<void, StartError> start(Allocator alloc, const StartOptions& options);

// Waits for the set-up thread (when one was started) and closes crash capture. A process
// that never calls it has the thread joined when it exits.
void close();

// The set-up thread's body; its argument is the block that start() allocated.
void* initThreadMain(void* block);

}  // namespace nuvix::crash::sentry
