// Keeps crash envelopes as files named "<uuid>.nuvixcrash" in the crash directory
// ($XDG_STATE_HOME/nuvix/crash, see os::xdg). Nothing is ever sent anywhere.
//
// Only envelopes with an "event" item are kept; any other envelope is discarded with an
// info line. Failures are logged ("failed to persist crash report err=...") and lose
// that one report.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "crash/envelope.h"
#include "crash/uuid.h"
#include "datastruct/result.h"
#include "os/fs_error.h"

namespace nuvix::crash::sentry {

inline constexpr std::string_view kCrashExtension = ".nuvixcrash";
// The crash directory below the core's state folder.
inline constexpr std::string_view kCrashSubdir = "crash";

// Why a report could not be kept: an envelope error, a file-system error or a failed
// directory lookup, by name.
struct PersistError {
  std::string_view name;
};
inline std::string_view errorName(PersistError e) {
  return e.name;
}

// The file name of a new report: the UUID text and the extension, NUL-terminated.
using FileName = std::array<char, 36 + kCrashExtension.size() + 1>;
FileName newFileName();

// Creates `path` and its missing parents (mode 0700).
Result<void, os::FsError> makePath(const std::string& path);

// Keeps `envelope` in the crash directory, creating the directory when missing. Returns
// the path written, or nothing when the envelope carried no event. Logs the outcome in
// scope `sentry`.
Result<std::optional<std::string>, PersistError> send(std::string_view envelope);

namespace detail {
// send() into a given directory.
Result<std::optional<std::string>, PersistError> send(std::string_view envelope,
                                                      const std::string& directory);
}  // namespace detail

// The signal-safe form: keeps `envelope` as a new file in the already open directory
// `dir_fd`, writing its name to `name`. Returns whether a file was written (false: the
// envelope had no event). Logs nothing.
Result<bool, PersistError> persistAt(int dir_fd, std::string_view envelope, FileName& name);

}  // namespace nuvix::crash::sentry
