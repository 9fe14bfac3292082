// Where the core keeps its configuration, cache and state files.
//
// The kind of directory is named by the conventional folder of the XDG layout that the
// caller passes: ".config", ".cache" or ".local/state". Each has its XDG variable
// ($XDG_CONFIG_HOME, $XDG_CACHE_HOME, $XDG_STATE_HOME); when the variable is unset,
// empty or not an absolute path, the folder is $HOME followed by the folder name passed.
// The result is that base, "nuvix", then the caller's subdir.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "datastruct/result.h"
#include "os/passwd.h"

namespace nuvix::os::xdg {

struct Options {
  // A relative path appended after the core's own folder.
  std::optional<std::string_view> subdir;
};

enum class Error : uint8_t { NoHomeDir, OutOfMemory };
std::string_view errorName(Error e);

// The path of the directory (not created). The home directory comes from $HOME, else
// from the user's account entry; with neither the error is logged and NoHomeDir returned.
Result<std::string, Error> dir(const Options& options, std::string_view default_folder);

namespace detail {

// dir() with the account lookup given, so tests can take the home directory away.
using PasswdFn = Result<passwd::Entry, passwd::Error> (*)();
Result<std::string, Error> dir(const Options& options, std::string_view default_folder,
                               PasswdFn passwd_get);

}  // namespace detail

}  // namespace nuvix::os::xdg
