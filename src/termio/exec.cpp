/*
 * Prepares what a child would be started with: environment, argument list and working directory.
 * Subprocess::init edits the caller's environment in place, lets shell integration adjust it and
 * the command, applies the configured overrides, then builds the arguments and moves the
 * environment into the record. The order matters because later writes replace earlier ones. Some
 * lookups that fail, such as the executable path or the user entry, are logged and worked around,
 * while a failed environment write ends the preparation.
 */
#include "termio/exec.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "os/log.h"
#include "os/path.h"
#include "termio/paths.h"
#include "termio/shell_integration.h"

namespace nuvix::termio::exec {
namespace {

constexpr log::Scoped kLog{"io_exec"};
constexpr std::string_view kDefaultDataDirs = "/usr/local/share:/usr/share";
constexpr std::string_view kVersion = NUVIX_TERMIO_VERSION;

Result<std::string, os::FsError> ownExecutable() {
  char resolved[PATH_MAX];
  if (::realpath("/proc/self/exe", resolved) == nullptr) return Err(os::fsErrorFromErrno(errno));
  // PATH_MAX bounds the resolved path, but the path helpers have their own limit, so a longer
  // result is refused here.
  if (std::strlen(resolved) > paths::kBufferSize) return Err(os::FsError::NameTooLong);
  try {
    return std::string(resolved);
  } catch (const std::bad_alloc&) {
    return Err(os::FsError::SystemResources);
  }
}

// Step 1: the terminal's identity, from the resources directory when there is one.
Result<void, Error> setupTerminal(const SubprocessOptions& o, EnvMap& env) {
  if (!o.resources_dir) {
    kLog.warn("nuvix terminfo not found, using xterm-256color");
    kLog.warn("the terminfo SHOULD exist on macos, please ensure");
    kLog.warn("you're using a valid app bundle.");
    if (auto r = env.put("TERM", "xterm-256color"); !r) return r;
    return env.put("COLORTERM", "truecolor");
  }
  const std::string& dir = *o.resources_dir;
  kLog.info("found Nuvix resources dir: {}", dir);
  if (auto r = env.put("NUVIX_RESOURCES_DIR", dir); !r) return r;
  if (auto r = env.put("TERM", o.term); !r) return r;
  if (auto r = env.put("COLORTERM", "truecolor"); !r) return r;
  // The terminfo directory is looked for beside the resources directory, not inside it, hence the
  // parent.
  auto terminfo = paths::join({os::parentDirectory(dir), "/terminfo"});
  if (!terminfo) return Err(terminfo.error());
  return env.put("TERMINFO", *terminfo);
}

// Step 2: the core's own executable directory in NUVIX_BIN_DIR and PATH.
Result<void, Error> setupBinDir(const SubprocessOptions& o, EnvMap& env) {
  auto exe = o.executable_path ? o.executable_path() : ownExecutable();
  if (!exe) {
    kLog.warn("failed to get nuvix exe path err={}", exe.error());
    // Not knowing the executable's path costs only NUVIX_BIN_DIR and the PATH entry, so the
    // preparation goes on.
    return ok();
  }
  const std::string_view dir = os::parentDirectory(*exe);
  if (dir.empty()) return ok();
  if (auto r = env.put("NUVIX_BIN_DIR", dir); !r) return r;
  const std::string* path = env.get("PATH");
  try {
    // Builds a separate string first, since path points at the map's own value, which the put()
    // below overwrites.
    const std::string value = path ? detail::appendToPath(*path, dir) : std::string(dir);
    return env.put("PATH", value);
  } catch (const std::bad_alloc&) {
    return Err(Error::OutOfMemory);
  }
}

// Step 3: where the resources' data and manual pages are found.
Result<void, Error> setupDataDirs(const std::string& dir, EnvMap& env) {
  if (auto data = paths::join({dir, "/.."}); !data) {
    kLog.warn("error building {}; err={}", "XDG_DATA_DIRS", data.error());
  } else {
    const std::string* current = env.get("XDG_DATA_DIRS");
    try {
      // Setting XDG_DATA_DIRS replaces the standard directories that programs assume when it is
      // unset, so these are written out before ours is added. A variable that is set but empty
      // gets our directory alone.
      const std::string old = current ? *current : std::string(kDefaultDataDirs);
      if (auto r = env.put("XDG_DATA_DIRS", old.empty() ? *data : old + ":" + *data); !r) return r;
    } catch (const std::bad_alloc&) {
      return Err(Error::OutOfMemory);
    }
  }
  if (auto man = paths::join({dir, "/../man"}); !man) {
    kLog.warn("error building {}; man pages may not be available; err={}", "MANPATH", man.error());
  } else {
    const std::string* current = env.get("MANPATH");
    try {
      // With MANPATH unset or empty the value starts with a colon; man-db puts its default search
      // path in place of that empty element, so the system pages stay reachable.
      const std::string value = (current ? *current : std::string()) + ":" + *man;
      if (auto r = env.put("MANPATH", value); !r) return r;
    } catch (const std::bad_alloc&) {
      return Err(Error::OutOfMemory);
    }
  }
  return ok();
}

// Whether ~/.hushlogin exists, so that login is asked to keep quiet.
bool hushLogin(const std::optional<std::string>& home) {
  if (!home) return false;
  if (home->size() >= paths::kBufferSize) {
    kLog.warn("failed to open home dir, not checking for hushlogin err={}",
              os::FsError::NameTooLong);
    return false;
  }
  const int fd = ::openat(AT_FDCWD, home->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    kLog.warn("failed to open home dir, not checking for hushlogin err={}",
              os::fsErrorFromErrno(errno));
    return false;
  }
  // Tests existence only, relative to the opened home directory; any failure counts as absent.
  const bool found = ::faccessat(fd, ".hushlogin", F_OK, 0) == 0;
  ::close(fd);
  return found;
}

}  // namespace

namespace detail {

std::string appendToPath(std::string_view path, std::string_view dir) {
  if (path.empty()) return std::string(dir);
  size_t start = 0;
  // Compares whole elements, so "/usr/bin2" does not count as "/usr/bin". In "/bin:/usr/bin" the
  // second element starts at 5 and ends at 13, the text's length; start then becomes 14 and the
  // loop ends.
  while (start <= path.size()) {
    size_t colon = path.find(':', start);
    if (colon == std::string_view::npos) colon = path.size();
    const std::string_view element = path.substr(start, colon - start);
    if (!element.empty() && element == dir) return std::string(path);
    start = colon + 1;
  }
  std::string out(path);
  out += ':';
  out += dir;
  return out;
}

// Wraps the command in login when the user's name is known, and otherwise runs it directly or
// through /bin/sh. It reports no error: running out of memory gives a bare /bin/sh, or an empty
// list if even that cannot be allocated.
std::vector<std::string> buildArgs(const Command& command, const SubprocessOptions& o) {
  try {
    std::optional<os::passwd::Entry> user;
    if (auto entry = o.user_entry ? o.user_entry() : os::passwd::get(); !entry)
      kLog.warn("failed to read passwd, not using a login shell err={}", entry.error());
    else if (!entry->name)
      kLog.warn("failed to get username, not using a login shell");
    else
      user = std::move(*entry);

    std::vector<std::string> args;
    if (!user) {
      if (command.tag == Command::Tag::shell) return {"/bin/sh", "-c", command.shell};
      return command.args;
    }
    // Nine is the longest shell form: login, -q, -flp, the name, four bash arguments and the
    // command text. A longer direct command makes the vector grow.
    args.reserve(9);
    args.emplace_back("/usr/bin/login");
    if (hushLogin(user->home)) args.emplace_back("-q");
    // In macOS's login, f skips the password, l keeps it from marking the program as a login shell
    // and from changing to the home directory, and p preserves the environment prepared here.
    args.emplace_back("-flp");
    args.push_back(*user->name);
    if (command.tag == Command::Tag::shell) {
      for (const char* a : {"/bin/bash", "--noprofile", "--norc", "-c"})
        args.emplace_back(a);
      // bash's "exec -l" puts a dash before the program's name, which marks a login shell, and
      // replaces the helper bash. The helper itself reads no startup files.
      args.push_back("exec -l " + command.shell);
    } else {
      args.insert(args.end(), command.args.begin(), command.args.end());
    }
    return args;
  } catch (const std::bad_alloc&) {
    kLog.warn("failed to allocate space for command args, falling back to basic shell");
    try {
      return {"/bin/sh"};
    } catch (const std::bad_alloc&) {
      return {};
    }
  }
}

}  // namespace detail

Result<Subprocess, Error> Subprocess::init(SubprocessOptions& o) {
  EnvMap& env = o.environment;
  if (auto r = setupTerminal(o, env); !r) return Err(r.error());
  if (auto r = setupBinDir(o, env); !r) return Err(r.error());
  if (o.resources_dir) {
    if (auto r = setupDataDirs(*o.resources_dir, env); !r) return Err(r.error());
  }
  if (auto r = env.put("TERM_PROGRAM", "nuvix"); !r) return Err(r.error());
  if (auto r = env.put("TERM_PROGRAM_VERSION", kVersion); !r) return Err(r.error());
  // An inherited VTE_VERSION would make programs take this terminal for a VTE one.
  env.remove("VTE_VERSION");

  Command given;
  try {
    given = o.command ? *o.command : Command::makeShell("sh");
  } catch (const std::bad_alloc&) {
    return Err(Error::OutOfMemory);
  }
  std::optional<std::string_view> resources;
  if (o.resources_dir) resources = *o.resources_dir;
  auto integration =
      shell_integration::setup(resources, given, env, o.shell_integration, o.features);
  if (!integration) return Err(integration.error());

  // Runs after shell integration so that configured pairs win, and of two pairs with one name the
  // last counts. PWD is set later still, so a given working directory overrides a configured PWD.
  for (const auto& [name, value] : o.env_overrides)
    if (auto r = env.put(name, value); !r) return Err(r.error());

  Subprocess s;
  // Uses the command that shell integration returned, which may differ from the one given.
  s.args_ = detail::buildArgs(integration->command, o);
  if (o.working_directory) {
    try {
      s.cwd_ = *o.working_directory;
    } catch (const std::bad_alloc&) {
      return Err(Error::OutOfMemory);
    }
    if (auto r = env.put("PWD", *s.cwd_); !r) return Err(r.error());
  }
  // Moved only after the last step that can fail, so on an error the environment is still the
  // caller's.
  s.env_ = std::move(env);
  return s;
}

// Stops the child before its record is emptied. The destructor calls this too, so it has to work
// on a record that is already empty.
void Subprocess::deinit() {
  stop();
  env_.reset();
  args_.clear();
  args_.shrink_to_fit();
  cwd_.reset();
}

}  // namespace nuvix::termio::exec
