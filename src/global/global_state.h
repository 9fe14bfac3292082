// The core's process-wide record and its start-up.
//
// The host calls nuvix_init once, before anything else; start() records the process
// arguments and runs GlobalState::init, which in order: scans the arguments for a
// command-line action, reads the log destinations from NUVIX_LOG, ignores SIGPIPE,
// logs the build, raises the open-file limit, starts crash capture on its own thread,
// sets the message locale, finds the resources directory and binds the translation
// domain. Everything later reads the record and never changes it.
//
// Shutdown (deinit) runs only when a step fails; after a successful start the record
// lives until the process ends. A second start() does nothing and returns the outcome
// of the first.
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "datastruct/allocator.h"
#include "datastruct/result.h"
#include "global/action.h"

namespace nuvix::global {

// Open-file limits as found at start-up, before raising.
struct FileLimits {
  uint64_t soft = 0;
  uint64_t hard = 0;
  friend bool operator==(const FileLimits&, const FileLimits&) = default;
};

enum class Error : uint8_t {
  InvalidAction,
  MultipleActions,
  GlslangInitFailed,
  // onig_initialize failed; its own code is logged.
  OnigurumaInitFailed,
  OutOfMemory,
  NoSpaceLeft,
};
std::string_view errorName(Error e);

struct GlobalState {
  // The process heap: what start-up keeps and what the C interface hands to the host.
  Allocator alloc = Allocator::heap();
  std::optional<Action> action;
  // Log destinations (log::kStderr, log::kSystemLog).
  uint8_t logging = 0;
  std::optional<FileLimits> rlimits;
  std::optional<std::string> resources_dir;
  bool crash_started = false;
  bool glslang_initialized = false;
  bool oniguruma_initialized = false;

  Result<void, Error> init();
  void deinit();
};

// The process's record (empty until start() has run).
const GlobalState& state();

// Records argc/argv as the process arguments (kept, not copied) and runs init once.
Result<void, Error> start(size_t argc, const char* const* argv);

namespace detail {

using GetLimitFn = int (*)(int resource, struct rlimit* limit);
using SetLimitFn = int (*)(int resource, const struct rlimit* limit);
// Reads the open-file limits and raises the soft one as far as the system allows: to a
// finite hard limit in one attempt, or by bisection below 2^20 when the hard limit is
// unlimited. Returns the limits as read, or nothing (and a warning) when they could not
// be read.
std::optional<FileLimits> raiseFileLimit(GetLimitFn get, SetLimitFn set);

enum class I18nError : uint8_t { InvalidResourcesDir, OutOfMemory };
std::string_view errorName(I18nError e);
// The folder of translations: the resources directory's parent followed by "/locale".
Result<std::string, I18nError> localeDir(std::string_view resources_dir);

}  // namespace detail

}  // namespace nuvix::global
