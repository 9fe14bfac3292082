/*
 * Decides whether a child's shell can be made to load the integration scripts, then edits its
 * environment and, for bash, its command line. The entry point picks a shell, a per-shell step
 * prepares the variables, and the feature list goes in last. The outcome travels as an
 * Integration: an empty shell with the original command means the child runs as configured, while
 * Err is kept for real failures such as lack of memory. The environment map is changed in place as
 * the steps go, so the order of reads and puts matters.
 */
#include "termio/shell_integration.h"

#include <new>

#include "os/log.h"
#include "os/shell.h"
#include "termio/paths.h"

namespace nuvix::termio::shell_integration {
namespace {

constexpr log::Scoped kLog{"shell_integration"};
constexpr log::Scoped kExecLog{"io_exec"};
constexpr std::string_view kDefaultDataDirs = "/usr/local/share:/usr/share";
// The full list, cursor,path,ssh-env,ssh-terminfo,sudo,title, takes 38 bytes of names plus 5
// commas, exactly 43. setupFeatures copies without a bounds check, so a new or longer name needs a
// larger value here.
constexpr size_t kFeaturesBuffer = 43;
// Counts the leading "1" as well: one --norc and one --noprofile give 1 + 7 + 12 = 20. Repeated
// flags are appended again, and the one that would pass 32 fails with WriteFailed.
constexpr size_t kBashFlagsMax = 32;

Error fromShell(os::shell::Error) {
  return Error::OutOfMemory;
}

// The match is exact and case-sensitive; another name, such as sh, gives none and so no
// integration.
std::optional<Shell> shellNamed(std::string_view name) {
  if (name == "bash") return Shell::bash;
  if (name == "elvish") return Shell::elvish;
  if (name == "fish") return Shell::fish;
  if (name == "zsh") return Shell::zsh;
  return std::nullopt;
}

Result<Integration, Error> notIntegrated(const Command& command) {
  try {
    return Integration{std::nullopt, command};
  } catch (const std::bad_alloc&) {
    return Err(Error::OutOfMemory);
  }
}

// The command comes by value, so its copy is made in the caller's expression and a bad_alloc is
// thrown there; hence the try around the calls.
Result<Integration, Error> integrated(Shell shell, Command command) {
  return Integration{shell, std::move(command)};
}

// bash reads the script named by ENV when started with --posix; the flags tell the
// script which of the start-up files the user had switched off.
Result<Integration, Error> setupBash(std::string_view resources_dir, const Command& command,
                                     EnvMap& env) {
  // The shell form is compared as a whole string, the direct form by its first argument alone.
  // This returns before env is touched.
  if ((command.tag == Command::Tag::shell && command.shell == "/bin/bash") ||
      (command.tag == Command::Tag::direct && !command.args.empty() &&
       command.args[0] == "/bin/bash"))
    return notIntegrated(command);

  auto args = command.arguments();
  if (!args) return Err(args.error());
  if (args->empty()) return notIntegrated(command);

  // The command is rebuilt word by word with --posix in second place: bash --norc -l becomes bash
  // --posix -l, and the removed --norc travels in NUVIX_BASH_INJECT as "1 --norc".
  os::shell::ShellCommandBuilder builder;
  if (auto r = builder.appendArg((*args)[0]); !r) return Err(fromShell(r.error()));
  if (auto r = builder.appendArg("--posix"); !r) return Err(fromShell(r.error()));
  std::string flags = "1";
  std::optional<std::string> rc_file;
  auto addFlag = [&](std::string_view flag) -> Result<void, Error> {
    if (flags.size() + flag.size() > kBashFlagsMax) return Err(Error::WriteFailed);
    flags += flag;
    return ok();
  };
  for (size_t i = 1; i < args->size(); ++i) {
    const std::string_view arg = (*args)[i];
    // The refusals inside this loop return before the first put, so the child gets its command and
    // environment unchanged.
    if (arg == "--posix") return notIntegrated(command);
    if (arg == "--norc") {
      if (auto r = addFlag(" --norc"); !r) return Err(r.error());
    } else if (arg == "--noprofile") {
      if (auto r = addFlag(" --noprofile"); !r) return Err(r.error());
    } else if (arg == "--rcfile" || arg == "--init-file") {
      // Takes the file name along with the option, so neither reaches the new command; an option
      // with no name after it is dropped.
      if (i + 1 < args->size()) rc_file = (*args)[++i];
    } else if (arg == "-" || arg == "--") {
      // Starts at i, not i + 1, so the dash itself is kept and what follows it is passed on
      // unexamined.
      for (size_t j = i; j < args->size(); ++j)
        if (auto r = builder.appendArg((*args)[j]); !r) return Err(fromShell(r.error()));
      break;
    } else if (arg.size() >= 2 && arg[0] == '-' && arg[1] != '-') {
      // Finds c anywhere in a group of short options, so -ic is refused just like -c.
      if (arg.find('c') != std::string_view::npos) return notIntegrated(command);
      if (auto r = builder.appendArg(arg); !r) return Err(fromShell(r.error()));
    } else {
      if (auto r = builder.appendArg(arg); !r) return Err(fromShell(r.error()));
    }
  }

  if (auto r = env.put("NUVIX_BASH_INJECT", flags); !r) return Err(r.error());
  if (rc_file) {
    if (auto r = env.put("NUVIX_BASH_RCFILE", *rc_file); !r) return Err(r.error());
  }
  // The old ENV must be saved before the script's path replaces it below. It is copied out first,
  // so that put does not read through a pointer obtained from the map it is changing.
  if (const std::string* old_env = env.get("ENV")) {
    const std::string value = *old_env;
    if (auto r = env.put("NUVIX_BASH_ENV", value); !r) return Err(r.error());
  }
  auto script = paths::join({resources_dir, "/shell-integration/bash/nuvix.bash"});
  if (!script) return Err(script.error());
  // Only whether the file opens matters here; ENV is pointed at the script after this check has
  // passed.
  if (auto opened = paths::openFile(*script); !opened) {
    kLog.warn("unable to open {}: {}", *script, opened.error());
    return notIntegrated(command);
  }
  if (auto r = env.put("ENV", *script); !r) return Err(r.error());
  try {
    return integrated(Shell::bash, Command::makeShell(builder.text()));
  } catch (const std::bad_alloc&) {
    return Err(Error::OutOfMemory);
  }
}

Result<Integration, Error> setupZsh(std::string_view resources_dir, const Command& command,
                                    EnvMap& env) {
  // Keeps the user's own ZDOTDIR under another name before it is overwritten below; when it was
  // unset, no saved value is put.
  if (const std::string* zdotdir = env.get("ZDOTDIR")) {
    const std::string value = *zdotdir;
    if (auto r = env.put("NUVIX_ZSH_ZDOTDIR", value); !r) return Err(r.error());
  }
  auto dir = paths::join({resources_dir, "/shell-integration/zsh"});
  if (!dir) return Err(dir.error());
  if (auto opened = paths::openDir(*dir); !opened) {
    kLog.warn("unable to open {}: {}", *dir, opened.error());
    return notIntegrated(command);
  }
  if (auto r = env.put("ZDOTDIR", *dir); !r) return Err(r.error());
  try {
    return integrated(Shell::zsh, command);
  } catch (const std::bad_alloc&) {
    return Err(Error::OutOfMemory);
  }
}

Result<Integration, Error> setupShell(Shell shell, std::string_view resources_dir,
                                      const Command& command, EnvMap& env) {
  switch (shell) {
    case Shell::bash:
      return setupBash(resources_dir, command, env);
    case Shell::zsh:
      return setupZsh(resources_dir, command, env);
    case Shell::elvish:
    case Shell::fish: {
      auto set = setupXdgDataDirs(resources_dir, env);
      // False means the directory did not open, which is no error: the command runs without
      // integration.
      if (!set) return Err(set.error());
      if (!*set) return notIntegrated(command);
      try {
        return integrated(shell, command);
      } catch (const std::bad_alloc&) {
        return Err(Error::OutOfMemory);
      }
    }
  }
  return notIntegrated(command);
}

}  // namespace

std::string_view enumName(Shell s) {
  switch (s) {
    case Shell::bash:
      return "bash";
    case Shell::elvish:
      return "elvish";
    case Shell::fish:
      return "fish";
    case Shell::zsh:
      return "zsh";
  }
  return "bash";
}

Result<void, Error> setupFeatures(EnvMap& env, const config::ShellIntegrationFeatures& f) {
  const std::pair<bool, std::string_view> names[] = {
      {f.cursor, "cursor"},   {f.path, "path"},
      {f.ssh_env, "ssh-env"}, {f.ssh_terminfo, "ssh-terminfo"},
      {f.sudo, "sudo"},       {f.title, "title"},
  };
  char buffer[kFeaturesBuffer];
  size_t used = 0;
  for (const auto& [on, name] : names) {
    if (!on) continue;
    // The comma goes before each name but the first, so cursor and sudo give "cursor,sudo".
    if (used > 0) buffer[used++] = ',';
    name.copy(buffer + used, name.size());
    used += name.size();
  }
  if (used == 0) return ok();
  return env.put("NUVIX_SHELL_FEATURES", std::string_view(buffer, used));
}

Result<bool, Error> setupXdgDataDirs(std::string_view resources_dir, EnvMap& env) {
  auto dir = paths::join({resources_dir, "/shell-integration"});
  if (!dir) return Err(dir.error());
  if (auto opened = paths::openDir(*dir); !opened) {
    kLog.warn("unable to open {}: {}", *dir, opened.error());
    return false;
  }
  if (auto r = env.put("NUVIX_SHELL_INTEGRATION_XDG_DIR", *dir); !r) return Err(r.error());
  const std::string* current = env.get("XDG_DATA_DIRS");
  try {
    // An unset variable is replaced by the default directories, which would otherwise drop out of
    // the search once it is set. With resources in /r, unset gives
    // /r/shell-integration:/usr/local/share:/usr/share, and an empty value gives
    // /r/shell-integration alone.
    const std::string old = current ? *current : std::string(kDefaultDataDirs);
    const std::string value = old.empty() ? *dir : *dir + ":" + old;
    if (auto r = env.put("XDG_DATA_DIRS", value); !r) return Err(r.error());
  } catch (const std::bad_alloc&) {
    return Err(Error::OutOfMemory);
  }
  return true;
}

// The result is a view into the command's own text, so it must not outlive the command. The shell
// string "/usr/bin/fish -l" is cut at the first space and gives fish; a direct command uses its
// first argument uncut.
std::string_view executableName(const Command& command) {
  std::string_view exe;
  if (command.tag == Command::Tag::shell) {
    exe = command.shell;
    exe = exe.substr(0, exe.find(' '));
  } else if (!command.args.empty()) {
    exe = command.args[0];
  }
  while (!exe.empty() && exe.back() == '/')
    exe.remove_suffix(1);
  const size_t slash = exe.rfind('/');
  return slash == std::string_view::npos ? exe : exe.substr(slash + 1);
}

Result<Integration, Error> setup(std::optional<std::string_view> resources_dir,
                                 const Command& command, EnvMap& env, config::ShellIntegration mode,
                                 const config::ShellIntegrationFeatures& features) {
  using Mode = config::ShellIntegration;
  // Features are exported even in this mode, whereas a missing resources directory returns without
  // them.
  if (mode == Mode::none) {
    if (auto r = setupFeatures(env, features); !r) return Err(r.error());
    kExecLog.info("shell integration disabled by configuration");
    return notIntegrated(command);
  }
  if (!resources_dir) {
    kExecLog.warn("no resources dir set, shell integration disabled");
    return notIntegrated(command);
  }

  std::optional<Shell> chosen;
  switch (mode) {
    // A named mode is taken at its word; the command's executable is looked at only for detect.
    case Mode::bash:
      chosen = Shell::bash;
      break;
    case Mode::elvish:
      chosen = Shell::elvish;
      break;
    case Mode::fish:
      chosen = Shell::fish;
      break;
    case Mode::zsh:
      chosen = Shell::zsh;
      break;
    case Mode::detect:
    // Mode none has already returned above.
    case Mode::none:
      chosen = shellNamed(executableName(command));
      break;
  }

  auto result = chosen ? setupShell(*chosen, *resources_dir, command, env) : notIntegrated(command);
  if (!result) return result;
  if (auto r = setupFeatures(env, features); !r) return Err(r.error());
  // Also empty when a shell was chosen but its set-up declined, for example bash with -c.
  if (!result->shell)
    kExecLog.warn("shell could not be detected, no automatic shell integration will be injected");
  else
    kExecLog.info("shell integration automatically injected shell={}", *result->shell);
  return result;
}

}  // namespace nuvix::termio::shell_integration
