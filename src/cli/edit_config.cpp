// +edit-config: the user's editor, opened on the configuration file.
#include "cli/edit_config.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "cli/action.h"
#include "cli/args.h"
#include "cli/config_load.h"
#include "cli/writer.h"
#include "config/files.h"
#include "config/process.h"
#include "global/global_state.h"
#include "os/fs_error.h"

extern char** environ;

namespace nuvix::cli {

namespace {

// Marks descriptors instead of closing them: they vanish when the editor starts, yet remain usable
// here if it cannot be started.
void closeOnExecFrom3() {
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
  // Older kernels: every descriptor the process has open, one by one.
  DIR* dir = ::opendir("/proc/self/fd");
  // Without /proc the descriptors stay as they are, and the editor is started all the same.
  if (dir == nullptr) return;
  const int own = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    const int fd = std::atoi(e->d_name);
    // atoi turns "." and ".." into 0, so this test drops them together with the standard streams,
    // which the editor needs. The listing's own descriptor is closed below.
    if (fd < 3 || fd == own) continue;
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
  ::closedir(dir);
}

std::optional<std::string> editorFromEnvironment() {
  for (const char* name : {"VISUAL", "EDITOR"}) {
    const char* v = std::getenv(name);
    // VISUAL is preferred to EDITOR, and an empty value counts as unset, so VISUAL="" with
    // EDITOR=vi gives vi.
    if (v != nullptr && v[0] != '\0') return std::string(v);
  }
  return std::nullopt;
}

// The file to edit: the primary file when it can be read, else the legacy one when it
// can, else the primary one all the same.
Result<std::string, Error> chooseFile() {
  auto primary = config::defaultFilePath(false);
  if (!primary) return Err(Error{config::errorName(primary.error())});
  if (config::openConfigFile(*primary)) return *primary;
  auto legacy = config::defaultFilePath(true);
  if (!legacy) return Err(Error{config::errorName(legacy.error())});
  if (config::openConfigFile(*legacy)) return *legacy;
  return *primary;
}

}  // namespace

// Resets what would otherwise survive execve and reach the editor: an ignored SIGPIPE, blocked
// signals, the descriptor limit and open descriptors. It changes this process for good, so call it
// just before the exec; afterwards a write to a closed pipe ends this process too.
void prepareForExec() {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGPIPE, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // When start-up recorded no limits, the current ones are passed on.
  if (const auto& limits = global::state().rlimits) {
    struct rlimit original {};
    original.rlim_cur = limits->soft;
    original.rlim_max = limits->hard;
    ::setrlimit(RLIMIT_NOFILE, &original);
  }
  closeOnExecFrom3();
}

// Replaces the process on success, so it returns only a failure. The program text is taken whole
// as a file name, without splitting at blanks, and the file's path is its single argument.
Error execEditor(const std::string& program, const std::string& path) {
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(path.c_str()),
                             nullptr};
  // execve returns only when it fails, so errno here is the reason for this candidate.
  auto run = [&](const std::string& candidate) {
    ::execve(candidate.c_str(), argv.data(), environ);
    return errno;
  };
  // A name with a slash is a path already and skips the search through PATH.
  if (program.find('/') != std::string::npos) {
    if (program.size() > 1023) return Error{"NameTooLong"};
    return Error{os::errorName(os::fsErrorFromErrno(run(program)))};
  }
  const char* env_path = std::getenv("PATH");
  // The built-in list applies only when PATH is unset. A PATH that is set but empty yields no
  // directory, and the initial ENOENT becomes the answer.
  std::string_view dirs = env_path != nullptr ? env_path : "/usr/local/bin:/bin/:/usr/bin";
  bool denied = false;
  int last = ENOENT;
  while (!dirs.empty()) {
    const size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    dirs.remove_prefix(colon == std::string_view::npos ? dirs.size() : colon + 1);
    // Empty entries, as in "/bin::/usr/bin", are skipped, not read as the current directory.
    if (dir.empty()) continue;
    std::string candidate(dir);
    candidate.append("/").append(program);
    if (candidate.size() > 1023) return Error{"NameTooLong"};
    const int err = run(candidate);
    if (err == ENOENT || err == ENOTDIR) {
      last = err;
      continue;
    }
    // A later directory may still hold a program that can run, so the refusal is only remembered.
    // If none does, it outranks "not found": a forbidden /a/vi and no /b/vi give AccessDenied for
    // "/a:/b".
    if (err == EACCES) {
      denied = true;
      continue;
    }
    // Any other error, such as ENOEXEC for a file in no runnable format, ends the search at once.
    return Error{os::errorName(os::fsErrorFromErrno(err))};
  }
  if (denied) return Error{"AccessDenied"};
  return Error{os::errorName(os::fsErrorFromErrno(last))};
}

Outcome runEditConfig() {
  args::ArgsIterator it(config::process::args());
  if (auto r = args::parse({}, it); !r) return Err(r.error());

  // The load writes the template when no configuration file exists yet, so that the
  // editor opens it.
  auto loaded = loadConfig();
  if (!loaded) return Err(loaded.error());
  loaded->deinit();

  auto path = chooseFile();
  if (!path) return Err(path.error());

  Writer err(STDERR_FILENO, 1024);
  const auto editor = editorFromEnvironment();
  if (!editor) {
    std::string text =
        "The $EDITOR or $VISUAL environment variable is not set or is empty.\nThis "
        "environment variable is required to edit the Nuvix configuration\nvia this CLI "
        "command.\n\nPlease set the environment variable to your preferred terminal\ntext "
        "editor and try again.\n\nIf you prefer to edit the configuration file another "
        "way,\nyou can find the configuration file at the following path:\n\n";
    // The path appears twice, as the target of a terminal hyperlink (OSC 8) and as its visible
    // text; the last sequence, with an empty target, closes the link.
    text.append("\x1b]8;;file://").append(*path).append("\x1b\\");
    text.append(*path).append("\x1b]8;;\x1b\\\n");
    if (auto r = err.write(text); !r) return Err(r.error());
    (void)err.flush();
    return uint8_t{1};
  }

  // Done only once an editor is known, because nothing here undoes it. Everything after execEditor
  // runs only if the editor could not be started.
  prepareForExec();
  const Error failed = execEditor(*editor, *path);
  std::string text = "Failed to execute the editor. Error code=error.";
  text.append(failed.name)
      .append(
          ".\n\nThis is usually due to the executable path not existing, invalid\n"
          "permissions, or the shell environment not being set up\ncorrectly.\n\nEditor: ")
      .append(*editor)
      .append("\nPath: ")
      .append(*path)
      .push_back('\n');
  if (auto r = err.write(text); !r) return Err(r.error());
  (void)err.flush();
  return uint8_t{1};
}

}  // namespace nuvix::cli
