/*
 * Starts a program in a child process with a controlled environment and gathers its output and
 * exit status. The parent prepares arguments, environment and working directory before forking;
 * the child redirects its descriptors and executes. Output comes through one pseudo-terminal or
 * through two pipes polled together. Either way it is read before the child is waited for, since a
 * child blocked on a full buffer would not exit. A failed setup returns the default result, status
 * -1 and signal 0.
 */
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace nuvix::testing {

namespace {

std::vector<std::string> environment(const TempHome& home, const ProgramOptions& options) {
  std::vector<std::string> env = {
      "PATH=/usr/bin:/bin",
      "HOME=" + home.path(),
      "XDG_CONFIG_HOME=" + home.config(),
      "XDG_STATE_HOME=" + home.state(),
      "XDG_CACHE_HOME=" + home.cache(),
      "XDG_DATA_HOME=" + home.path() + "/data",
  };
  bool log_given = false;
  for (const auto& e : options.env)
    if (e.starts_with("NUVIX_LOG=")) log_given = true;
  if (!log_given) env.emplace_back("NUVIX_LOG=false");
  // The sanitizers' settings of the test run reach the program too.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TMPDIR"})
    if (const char* v = std::getenv(name)) env.emplace_back(std::string(name) + "=" + v);
  // A variable given here replaces one of the same name above.
  for (const auto& e : options.env) {
    // The '=' stays in the name, so giving HOME= does not also erase a variable such as HOMEDIR=.
    const std::string name = e.substr(0, e.find('=') + 1);
    std::erase_if(env, [&](const std::string& x) { return x.starts_with(name); });
    env.push_back(e);
  }
  return env;
}

// Reads `fd` until end of file or an error (a pseudo-terminal ends with EIO).
void drain(int fd, std::string& into) {
  char buf[4096];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;
  }
}

// Exit code 3 gives status 3 and signal 0; death by SIGKILL gives status -1 and signal 9. If
// waitpid fails, `run` keeps its values.
void waitFor(pid_t pid, ProgramRun& run) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// Runs in the forked child. _exit skips the exit handlers and stdio buffers copied from the
// parent, which sees 126 for a failed chdir and 127 for a failed execve. execve does not search
// PATH, so argv[0] has to be a path.
[[noreturn]] void execChild(const std::vector<std::string>& argv,
                            const std::vector<std::string>& env, const std::string& cwd) {
  std::vector<char*> a;
  for (const auto& s : argv)
    a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  std::vector<char*> e;
  for (const auto& s : env)
    e.push_back(const_cast<char*>(s.c_str()));
  e.push_back(nullptr);
  if (::chdir(cwd.c_str()) != 0) ::_exit(126);
  ::execve(a[0], a.data(), e.data());
  ::_exit(127);
}

}  // namespace

TempHome::TempHome() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "nuvix-cli-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempHome::~TempHome() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void writeFile(const std::string& path, const std::string& contents) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream f(path, std::ios::binary);
  f << contents;
}

ProgramRun runNuvix(const TempHome& home, const std::vector<std::string>& args,
                    const ProgramOptions& options) {
  std::vector<std::string> argv = {options.program.empty() ? NUVIX_PROGRAM : options.program};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto env = environment(home, options);
  const std::string cwd = options.cwd.empty() ? home.path() : options.cwd;
  ProgramRun run;

  if (options.tty) {
    // Raw mode turns off output processing, so a newline is not turned into a carriage return and
    // newline.
    struct termios raw {};
    ::cfmakeraw(&raw);
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, &raw, nullptr);
    if (pid < 0) return run;
    if (pid == 0) execChild(argv, env, cwd);
    drain(master, run.out);
    ::close(master);
    waitFor(pid, run);
    return run;
  }

  int out[2], err[2];
  // Close-on-exec matters when several threads run programs at once: another child would otherwise
  // hold a write end open and delay end of file here. The dup2 copies below do not carry the flag.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return run;
  if (options.broken_stdout) {
    ::close(out[0]);
    // /dev/null stands in for the read end, so the loop below still has a descriptor, one that
    // gives end of file at once.
    out[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  const pid_t pid = ::fork();
  if (pid < 0) return run;
  if (pid == 0) {
    const int null_in = ::open("/dev/null", O_RDONLY);
    ::dup2(null_in, 0);
    if (options.close_stdout)
      ::close(1);
    else
      ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    execChild(argv, env, cwd);
  }
  ::close(out[1]);
  ::close(err[1]);
  // Both pipes at once, so that a full one never stalls the program.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&run.out, &run.err};
  int open_count = 2;
  while (open_count > 0) {
    // The 60 seconds start again with each call, so they limit silence, not the whole run.
    if (::poll(fds, 2, 60'000) <= 0) break;
    for (int i = 0; i < 2; ++i) {
      // A pipe whose writers are gone may report POLLHUP without POLLIN, so any event leads to a
      // read. Finished entries hold -1, which poll ignores.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        into[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  waitFor(pid, run);
  return run;
}

}  // namespace nuvix::testing
