#include "crash/sentry.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>

#include "crash/handler.h"
#include "crash/transport.h"
#include "os/alt_stack.h"
#include "os/xdg.h"

namespace nuvix::crash::sentry {
namespace {

constexpr size_t kStackSize = 16 * 1024 * 1024;
constexpr size_t kGuardSize = 16 * 1024;

struct Block {
  Allocator alloc;
  StartOptions options;
  // The crash directory, or the name of the error that kept it from being found.
  std::string directory;
  std::string_view lookup_error;
};

std::mutex g_mutex;
pthread_t g_thread{};
bool g_started = false;

// Says on standard error, in one write whatever the log destinations, that crash reports
// are off and why: `what` names the directory or the step, `name` the error.
void reportFailure(std::string_view what, std::string_view name) {
  std::string line;
  try {
    line = "crash reports are off: ";
    line += what;
    line += " (";
    line += name;
    line += ")\n";
  } catch (const std::bad_alloc&) {
    return;
  }
  [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
}

// Waits for the set-up thread once; under g_mutex.
void joinLocked() {
  if (!g_started) return;
  ::pthread_join(g_thread, nullptr);
  g_started = false;
}

// A host that never shuts the core down still gets the set-up thread joined: at exit.
void joinAtExit() {
  std::lock_guard lock(g_mutex);
  joinLocked();
}

}  // namespace

std::string_view errorName(StartError e) {
  switch (e) {
    case StartError::OutOfMemory:
      return "OutOfMemory";
    case StartError::SystemResources:
      return "SystemResources";
    case StartError::Unexpected:
      return "Unexpected";
  }
  return "Unexpected";
}

void* initThreadMain(void* arg) {
  auto* block = static_cast<Block*>(arg);
  os::ensureAltStack();
  ::pthread_setname_np(::pthread_self(), "sentry-init");
  if (!block->lookup_error.empty()) {
    reportFailure("the crash directory could not be found", block->lookup_error);
  } else {
    HandlerOptions options;
    options.directory = std::move(block->directory);
    options.release = block->options.release;
    options.tags = block->options.tags;
    const std::string what = "cannot use the crash directory " + options.directory;
    if (auto installed = install(options); !installed) reportFailure(what, installed.error().name);
  }
  const Allocator alloc = block->alloc;
  std::destroy_at(block);
  alloc.free(block, sizeof(Block), alignof(Block));
  return nullptr;
}

Result<void, StartError> start(Allocator alloc, const StartOptions& options) {
  std::lock_guard lock(g_mutex);
  if (g_started) return Err(StartError::Unexpected);
  void* memory = alloc.alloc(sizeof(Block), alignof(Block));
  if (memory == nullptr) return Err(StartError::OutOfMemory);
  auto* block = ::new (memory) Block{alloc, options, {}, {}};
  // The directory is looked up here, not on the thread: start-up changes the environment
  // (LANG, LANGUAGE) while the thread runs, and reading it there would race those writes.
  if (auto directory = os::xdg::dir({.subdir = kCrashSubdir}, ".local/state"); directory) {
    block->directory = std::move(*directory);
  } else {
    block->lookup_error = os::xdg::errorName(directory.error());
  }
  auto fail = [&](StartError e) -> Result<void, StartError> {
    std::destroy_at(block);
    alloc.free(memory, sizeof(Block), alignof(Block));
    return Err(e);
  };

  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) != 0) return fail(StartError::SystemResources);
  if (::pthread_attr_setstacksize(&attr, kStackSize) != 0 ||
      ::pthread_attr_setguardsize(&attr, kGuardSize) != 0) {
    ::pthread_attr_destroy(&attr);
    return fail(StartError::SystemResources);
  }
  const int rc = ::pthread_create(&g_thread, &attr, &initThreadMain, block);
  ::pthread_attr_destroy(&attr);
  if (rc == EAGAIN) return fail(StartError::SystemResources);
  if (rc != 0) return fail(StartError::Unexpected);
  g_started = true;
  static const bool at_exit = std::atexit(&joinAtExit) == 0;
  (void)at_exit;
  return ok();
}

void close() {
  std::lock_guard lock(g_mutex);
  joinLocked();
  uninstall();
}

}  // namespace nuvix::crash::sentry
