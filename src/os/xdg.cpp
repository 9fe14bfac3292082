/*
 * Builds the path as a string without creating or checking anything on disk. The public dir()
 * passes the real account lookup to detail::dir(), which takes the base from the XDG variable,
 * then $HOME, then the account entry, and appends the core's folder and the subdir. A failed
 * allocation there becomes an Error instead of an exception.
 */
#include "os/xdg.h"

#include <cstdlib>
#include <new>

#include "os/log.h"

namespace nuvix::os::xdg {
namespace {

constexpr log::Scoped kLog{"xdg"};

// The XDG variable that overrides the default folder, or nullptr for a folder that has
// none.
const char* variableFor(std::string_view default_folder) {
  if (default_folder == ".config") return "XDG_CONFIG_HOME";
  if (default_folder == ".cache") return "XDG_CACHE_HOME";
  if (default_folder == ".local/state") return "XDG_STATE_HOME";
  return nullptr;
}

// Also false for an empty string, whose first character is the terminator.
bool isAbsolute(const char* path) {
  return path != nullptr && path[0] == '/';
}

}  // namespace

std::string_view errorName(Error e) {
  switch (e) {
    case Error::NoHomeDir:
      return "NoHomeDir";
    case Error::OutOfMemory:
      return "OutOfMemory";
  }
  return "NoHomeDir";
}

Result<std::string, Error> dir(const Options& options, std::string_view default_folder) {
  return detail::dir(options, default_folder, &passwd::get);
}

namespace detail {

Result<std::string, Error> dir(const Options& options, std::string_view default_folder,
                               PasswdFn passwd_get) {
  kLog.info("dir() called, os.tag={}", "linux");
  kLog.info("Taking iOS path");
  kLog.info("iosDir called for: {}", default_folder);

  try {
    std::string path;
    const char* variable = variableFor(default_folder);
    const char* from_env = variable ? std::getenv(variable) : nullptr;
    // An absolute variable replaces both the home and the folder name: XDG_CACHE_HOME=/var/c gives
    // /var/c/nuvix, while HOME=/home/u alone gives /home/u/.cache/nuvix.
    if (isAbsolute(from_env)) {
      path = from_env;
    } else {
      const char* home = std::getenv("HOME");
      if (home != nullptr && home[0] != '\0') {
        path = home;
      } else {
        auto entry = passwd_get();
        // Whatever error the lookup reports leaves here as OutOfMemory; NoHomeDir is kept for an
        // entry without a home.
        if (!entry) return Err(Error::OutOfMemory);
        if (!entry->home) {
          kLog.err("NSHomeDirectory returned null");
          return Err(Error::NoHomeDir);
        }
        path = std::move(*entry->home);
      }
      path += '/';
      path += default_folder;
    }
    kLog.info("iOS home path: {}", path);

    path += "/nuvix";
    if (options.subdir && !options.subdir->empty()) {
      path += '/';
      path += *options.subdir;
    }
    return path;
  } catch (const std::bad_alloc&) {
    return Err(Error::OutOfMemory);
  }
}

}  // namespace detail

}  // namespace nuvix::os::xdg
