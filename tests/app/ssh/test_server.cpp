/*
 * Runs a real sshd on a loopback port with a temporary directory of its own, and records what a
 * session reports. Starting checks the machine, writes keys and configuration, forks sshd and
 * follows its log file, which also tells the waits what the server did. Processes are found by
 * walking /proc below this one, and teardown ends them before it deletes the directory. The probe
 * and the command waiter hand out callbacks that share a locked state, so a late callback still
 * finds it. Settings and tmux calls depend on a successful start.
 */
#include "test_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sodium.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "ssh/auth.h"

namespace velmoterm::ssh::testing {

namespace {

// Asks for execute permission, so a file that is present but cannot be run counts as missing.
bool exists(const std::string& path) {
  return ::access(path.c_str(), X_OK) == 0;
}

// Returns false if the file cannot be opened or is written only in part. The chmod sets the exact
// mode, because open applies the umask and ignores the mode for a file that already exists.
bool writeFile(const std::string& path, const std::string& text, mode_t mode = 0600) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  ::chmod(path.c_str(), mode);
  return ok;
}

// A file that cannot be opened reads as an empty string. Callers rely on this for a log that sshd
// has not created yet and for processes that end while /proc is being scanned.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Binding to port 0 lets the kernel choose, and getsockname tells which port it chose. The socket
// is closed again before sshd binds, so another process can take the port in between; start()
// handles that. Returns 0 on failure.
int freePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(s);
  return port;
}

template <class Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds timeout = kTimeout) {
  return pollUntil(pred, timeout);
}

// The name comes from the kernel's stat line, with " (zombie)" added for a process that has ended
// but has not been waited for.
struct ProcessEntry {
  pid_t pid;
  pid_t ppid;
  std::string name;
};

// Takes a snapshot of /proc entry by entry, so processes may come and go during the scan.
std::vector<ProcessEntry> allProcesses() {
  std::vector<ProcessEntry> out;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return out;
  while (const dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    // Skips entries that are not process ids, such as "self", for which strtol gives 0.
    if (pid <= 0 || *end != '\0') continue;
    const std::string stat = readFile(std::string("/proc/") + e->d_name + "/stat");
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const size_t open = stat.find('('), close = stat.rfind(')');
    // A process that ended after the directory was read leaves an empty text without parentheses,
    // and is skipped here.
    if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size())
      continue;
    // Searching for the last parenthesis copes with odd names. In "12 (a) b) S 1" the brackets are
    // at 3 and 8, so the name is "a) b" and the state is read from position 10.
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    long ppid = 0;
    rest >> state >> ppid;
    out.push_back({static_cast<pid_t>(pid), static_cast<pid_t>(ppid),
                   stat.substr(open + 1, close - open - 1) + (state == "Z" ? " (zombie)" : "")});
  }
  ::closedir(proc);
  return out;
}

// Walks the tree with a stack, without putting the root itself in the result. The map points into
// the snapshot, which therefore must stay unchanged during the walk.
std::vector<ProcessEntry> descendantsOf(pid_t root) {
  const std::vector<ProcessEntry> all = allProcesses();
  std::multimap<pid_t, const ProcessEntry*> children;
  for (const ProcessEntry& p : all)
    children.emplace(p.ppid, &p);
  std::vector<ProcessEntry> out;
  std::vector<pid_t> todo{root};
  while (!todo.empty()) {
    const pid_t parent = todo.back();
    todo.pop_back();
    for (auto [it, end] = children.equal_range(parent); it != end; ++it) {
      out.push_back(*it->second);
      todo.push_back(it->second->pid);
    }
  }
  return out;
}

// Orphans of the processes this one starts come back to it instead of going to init.
void becomeSubreaper() {
  // The static makes the call happen once per process. Without it, a tmux server that detaches
  // from its parent would leave this process's tree, and teardown could not find it.
  static const bool done = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  (void)done;
}

}  // namespace

// The condition is checked before the first sleep, so one that already holds costs no delay. The
// deadline is looked at only between checks, so a slow condition can run past it.
bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // polling an outside process
  }
  return true;
}

std::vector<std::string> descendantProcesses() {
  std::vector<std::string> out;
  for (const ProcessEntry& p : descendantsOf(::getpid()))
    out.push_back(std::to_string(p.pid) + " " + p.name);
  return out;
}

// Repeats kill and wait rounds until a scan finds nothing. A killed process stays in /proc until
// it is waited for, and WNOHANG leaves one that is still ending to the next round. This reaches
// every descendant of the test process, not just those of one server.
bool endDescendantProcesses(std::chrono::milliseconds timeout) {
  const pid_t self = ::getpid();
  return pollUntil(
      [&] {
        const std::vector<ProcessEntry> left = descendantsOf(self);
        for (const ProcessEntry& p : left) {
          ::kill(p.pid, SIGKILL);
          // Children are waited for here; grandchildren come back to this process (its
          // subreaper) once their parents are gone, and are waited for on a later round.
          if (p.ppid == self) ::waitpid(p.pid, nullptr, WNOHANG);
        }
        return left.empty();
      },
      timeout);
}

// The kernel separates arguments with zero bytes, so "sleep", "58" is turned into "sleep 58". The
// whole line must match: a shell started with -c and that text does not count, and neither does a
// zombie, whose command line is empty.
bool descendantRuns(const std::string& command_line) {
  for (const ProcessEntry& p : descendantsOf(::getpid())) {
    std::string args = readFile("/proc/" + std::to_string(p.pid) + "/cmdline");
    if (!args.empty() && args.back() == '\0') args.pop_back();
    for (char& c : args) {
      if (c == '\0') c = ' ';
    }
    if (args == command_line) return true;
  }
  return false;
}

// Both fields stay empty if libsodium cannot start, which startOnce() recognises by the empty
// seed. A positive result of sodium_init only means that it was already initialised.
TestKey TestKey::generate() {
  if (sodium_init() < 0) return {};
  unsigned char seed[crypto_sign_SEEDBYTES], pk[crypto_sign_PUBLICKEYBYTES],
      sk[crypto_sign_SECRETKEYBYTES];
  randombytes_buf(seed, sizeof seed);
  crypto_sign_seed_keypair(pk, sk, seed);
  std::string blob;
  // Writes an SSH string: the length as four bytes, highest first, then the bytes. "ssh-ed25519"
  // gets the prefix 0, 0, 0, 11, and the complete key blob is 4 + 11 + 4 + 32 = 51 bytes.
  const auto put_string = [&](std::string_view s) {
    const uint32_t n = static_cast<uint32_t>(s.size());
    blob += static_cast<char>(n >> 24);
    blob += static_cast<char>(n >> 16);
    blob += static_cast<char>(n >> 8);
    blob += static_cast<char>(n);
    blob += s;
  };
  put_string("ssh-ed25519");
  put_string(std::string_view(reinterpret_cast<const char*>(pk), sizeof pk));
  TestKey key;
  // The seed alone is kept as the private key, since the full secret key can be derived from it.
  key.seedBase64 = encodeBase64(std::string_view(reinterpret_cast<const char*>(seed), sizeof seed));
  key.publicLine = "ssh-ed25519 " + encodeBase64(blob);
  return key;
}

// Puts the env entries before the command as shell assignments, so values need their own quotes
// and apply to the first simple command only. Returns the exit status, or -1 if the shell could
// not be started or was ended by a signal. Error output is captured only if the command redirects
// it.
int runShell(const std::string& command, std::string* output, const std::vector<std::string>& env) {
  std::string line;
  for (const auto& e : env)
    line += e + " ";
  line += command;
  FILE* p = ::popen(line.c_str(), "r");
  if (p == nullptr) return -1;
  std::string out;
  char buf[4096];
  // Reading to the end before pclose keeps a command with much output from blocking on a full
  // pipe.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
    out.append(buf, n);
  const int status = ::pclose(p);
  if (output != nullptr) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TestServer::TestServer() : key_(TestKey::generate()) {}

TestServer::~TestServer() {
  // The listener, every connection it forked, the shells and the tmux server they started:
  // all below this process, ended by their ids and waited for before the directory goes.
  if (pid_ > 0 && !endDescendantProcesses()) {
    ADD_FAILURE() << "processes left behind: " << ::testing::PrintToString(descendantProcesses());
  }
  // Checked apart from the process id because the directory exists before sshd is launched: a
  // start that failed in between still leaves one to delete.
  if (!dir_.empty()) runShell("rm -rf '" + dir_ + "'");
}

bool TestServer::start() {
  becomeSubreaper();
  // Another test may take the free port before sshd binds it: then try another one.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (startOnce()) return true;
    // Only a taken port is worth another try. Without a process id sshd was never launched, and
    // skip_reason_ already says why.
    if (pid_ <= 0 || log().find("Address already in use") == std::string::npos) return false;
    // The old processes have to be gone before their directory is deleted. The next attempt then
    // gets a new directory, host key and port.
    endDescendantProcesses();
    pid_ = -1;
    runShell("rm -rf '" + dir_ + "'");
    dir_.clear();
  }
  return false;
}

// Goes from checks that leave nothing behind to the steps that create files, and launches last.
// Each failure leaves a reason that the fixture shows when it skips the test.
bool TestServer::startOnce() {
  if (!exists("/usr/sbin/sshd")) {
    skip_reason_ = "no OpenSSH server (/usr/sbin/sshd; package openssh-server)";
    return false;
  }
  if (runShell("command -v ssh-keygen >/dev/null && command -v tmux >/dev/null") != 0 ||
      !exists("/bin/zsh")) {
    skip_reason_ = "ssh-keygen, tmux or /bin/zsh missing";
    return false;
  }
  // sshd refuses to start without this directory, so it is created when absent, which normally
  // takes root.
  if (::access("/run/sshd", F_OK) != 0 && ::mkdir("/run/sshd", 0755) != 0) {
    skip_reason_ = "sshd needs /run/sshd, which cannot be created here (not root?)";
    return false;
  }
  const passwd* pw = ::getpwuid(::getuid());
  if (pw == nullptr) {
    skip_reason_ = "no account entry for the current user";
    return false;
  }
  user_ = pw->pw_name;
  if (key_.seedBase64.empty()) {
    skip_reason_ = "libsodium unavailable";
    return false;
  }

  // A writable array, because mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/velmoterm-sshd-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) {
    skip_reason_ = "cannot create a temporary directory";
    return false;
  }
  dir_ = tmpl;
  ::mkdir((dir_ + "/tmux").c_str(), 0700);
  ::mkdir((dir_ + "/zdot").c_str(), 0700);
  ::mkdir((dir_ + "/home").c_str(), 0700);
  // Gives zsh a known prompt, which tests wait for to see that the shell is ready.
  writeFile(dir_ + "/zdot/.zshrc", "PS1='zsh> '\n");
  if (runShell("ssh-keygen -q -t ed25519 -N '' -C '' -f '" + dir_ + "/host_ed25519'") != 0) {
    skip_reason_ = "ssh-keygen failed";
    return false;
  }
  std::istringstream pub(readFile(dir_ + "/host_ed25519.pub"));
  std::string type, blob;
  // The .pub line is type, key and an optional comment; the first two words alone form the line
  // that settings() hands out as the known host key.
  pub >> type >> blob;
  host_key_line_ = type + " " + blob;
  writeFile(dir_ + "/authorized_keys", key_.publicLine + "\n");

  port_ = freePort();
  std::ostringstream config;
  // sshd takes the first value of a keyword: the test's own lines go first.
  for (const std::string& line : extra_config_)
    config << line << "\n";
  // DEBUG2 makes sshd log the authentication requests and key exchange proposals that tests search
  // for. StrictModes is off because authorized_keys lies below /tmp, which everyone can write to
  // and which that check would reject.
  config << "Port " << port_ << "\n"
         << "ListenAddress 127.0.0.1\n"
         << "HostKey " << dir_ << "/host_ed25519\n"
         << "PidFile " << dir_ << "/sshd.pid\n"
         << "AuthorizedKeysFile " << dir_ << "/authorized_keys\n"
         << "UsePAM no\n"
         << "StrictModes no\n"
         << "PubkeyAuthentication yes\n"
         << "PasswordAuthentication no\n"
         << "KbdInteractiveAuthentication no\n"
         << "PermitRootLogin prohibit-password\n"
         << "LogLevel DEBUG2\n"
         << "X11Forwarding no\n"
         << "AllowTcpForwarding no\n"
         << "PrintMotd no\n"
         << "PrintLastLog no\n"
         // The remote shells start in the server's directory: the account's own start-up
         // files (a ~/.bashrc that takes locks, for one) play no part in the tests.
         << "SetEnv TMUX_TMPDIR=" << dir_ << "/tmux ZDOTDIR=" << dir_ << "/zdot HOME=" << dir_
         << "/home\n";
  writeFile(dir_ + "/sshd_config", config.str());
  // Checks the configuration without starting the server, so a rejected line appears in the skip
  // reason and not as a failed launch. The messages go to stderr, hence the redirection.
  if (std::string out;
      runShell("/usr/sbin/sshd -t -f '" + dir_ + "/sshd_config' 2>&1", &out) != 0) {
    skip_reason_ = "sshd refuses the test configuration: " + out;
    return false;
  }

  return launch();
}

// With -D sshd stays in the foreground, so pid_ is the listener itself and its connections are its
// direct children, as killConnections() expects. If exec fails, _exit leaves the child without
// running the test program's exit handlers.
bool TestServer::launch() {
  pid_ = ::fork();
  if (pid_ == 0) {
    const std::string config_path = dir_ + "/sshd_config";
    const std::string log_path = dir_ + "/sshd.log";
    ::execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-f", config_path.c_str(), "-E",
            log_path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The wait ends on success, on a taken port or when sshd exits, whichever is first; the last
  // look at the log decides which it was. pid_ is kept on failure so that start() can tell whether
  // a retry makes sense.
  if (pid_ < 0 || !waitUntil([&] {
        const std::string text = log();
        return text.find("Server listening on 127.0.0.1 port") != std::string::npos ||
               text.find("Address already in use") != std::string::npos ||
               ::waitpid(pid_, nullptr, WNOHANG) == pid_;
      }) ||
      log().find("Server listening on 127.0.0.1 port") == std::string::npos) {
    skip_reason_ = "sshd did not start: " + log();
    return false;
  }
  return true;
}

// Builds a new value on each call, so a test can alter its copy freely. User, port and host key
// are filled in by start().
ConnectionSettings TestServer::settings() const {
  ConnectionSettings s;
  s.host = "127.0.0.1";
  s.port = port_;
  s.username = user_;
  s.knownHostKey = host_key_line_;
  s.privateKeyRawBase64 = key_.seedBase64;
  // The machine may be busy; the deadline itself is tested with short values.
  s.connectTimeoutMs = std::chrono::duration_cast<std::chrono::milliseconds>(kTimeout).count();
  return s;
}

std::string TestServer::log() const {
  return readFile(dir_ + "/sshd.log");
}

// Searches the log from its beginning, so text left by an earlier connection matches as well.
bool TestServer::waitForLog(const std::string& text) const {
  return waitUntil([&] { return log().find(text) != std::string::npos; });
}

// Any connection that has ended since the log was begun satisfies this, which suits tests that
// make a single one.
bool TestServer::waitForConnectionEnd() const {
  return waitUntil([&] {
    const std::string text = log();
    return text.find("Connection closed by") != std::string::npos ||
           text.find("Disconnected from") != std::string::npos;
  });
}

void TestServer::stop() {
  if (pid_ <= 0) return;
  // Connections go first: they are recognised by the listener as their parent, and that link is
  // lost once the listener has died.
  killConnections();
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// Keeps the directory, port and keys, so settings handed out earlier still lead to the new
// listener.
bool TestServer::restart() {
  stop();
  // A new log: the old one says the old listener was listening.
  ::unlink((dir_ + "/sshd.log").c_str());
  return launch();
}

// Ends the listener's direct children only; the listener goes on accepting new connections.
void TestServer::killConnections() const {
  for (const ProcessEntry& p : allProcesses()) {
    if (p.ppid == pid_) ::kill(p.pid, SIGKILL);
  }
}

// Covers the whole tree below the listener but signals only processes whose name starts with sshd,
// so shells and tmux are left alone. Returns how many were signalled.
int TestServer::signalConnections(int signal) const {
  int n = 0;
  for (const ProcessEntry& p : descendantsOf(pid_)) {
    if (p.name.rfind("sshd", 0) == 0 && ::kill(p.pid, signal) == 0) ++n;
  }
  return n;
}

// Uses the same TMUX_TMPDIR as the remote shells get through SetEnv, and so reaches the same tmux
// server. The arguments pass through a shell, so callers quote them. Errors are dropped, which
// leaves the output empty when there is nothing to list.
int TestServer::tmux(const std::string& args, std::string* output) const {
  return runShell("tmux -u " + args + " 2>/dev/null", output, {"TMUX_TMPDIR='" + dir_ + "/tmux'"});
}

// SessionProbe

SessionProbe::SessionProbe() : state_(std::make_shared<State>()) {}

// Each callback holds its own reference to the state and none to the probe, so it may still run
// after the probe is gone. handlersReleased() counts these references.
SSHClientSession::Handlers SessionProbe::handlers() {
  SSHClientSession::Handlers h;
  h.output = [state = state_](std::string_view bytes) {
    std::lock_guard lock(state->mutex);
    state->output.append(bytes);
    state->cv.notify_all();
  };
  h.ready = [state = state_] {
    std::lock_guard lock(state->mutex);
    ++state->ready;
    state->cv.notify_all();
  };
  h.disconnect = [state = state_](const std::string& reason) {
    std::lock_guard lock(state->mutex);
    state->disconnects.push_back(reason);
    state->cv.notify_all();
  };
  h.stalled = [state = state_](bool stalled) {
    std::lock_guard lock(state->mutex);
    state->stalls.push_back(stalled);
    state->cv.notify_all();
  };
  return h;
}

// The condition runs with the lock held, so it reads state_ directly and must not call methods
// such as output() that take the lock again. It is checked at the start, after each report and
// once more at the timeout.
bool SessionProbe::waitFor(const std::function<bool()>& condition,
                           std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  return state_->cv.wait_for(lock, timeout, condition);
}

// A disconnect ends the wait early with false; a session that was ready and then disconnected
// still gives true.
bool SessionProbe::waitForReady() {
  return waitFor([&] { return state_->ready > 0 || !state_->disconnects.empty(); }) &&
         state_->ready > 0;
}

// Searches all output since the probe was made, so text split over several callbacks is found, and
// so is text from before the call.
bool SessionProbe::waitForOutput(const std::string& text) {
  return waitFor([&] { return state_->output.find(text) != std::string::npos; });
}

// Counts all reports, both the start and the end of a stall.
bool SessionProbe::waitForStalls(size_t count) {
  return waitFor([&] { return state_->stalls.size() >= count; });
}

bool SessionProbe::waitForDisconnect() {
  return waitFor([&] { return !state_->disconnects.empty(); });
}

std::string SessionProbe::output() {
  std::lock_guard lock(state_->mutex);
  return state_->output;
}

std::vector<std::string> SessionProbe::disconnects() {
  std::lock_guard lock(state_->mutex);
  return state_->disconnects;
}

std::vector<bool> SessionProbe::stalls() {
  std::lock_guard lock(state_->mutex);
  return state_->stalls;
}

bool SessionProbe::ready() {
  return readyCount() > 0;
}

int SessionProbe::readyCount() {
  std::lock_guard lock(state_->mutex);
  return state_->ready;
}

// True once the probe holds the last reference, that is, when the session has destroyed its
// callbacks. A Handlers object still kept by the test would hold the count above one.
bool SessionProbe::handlersReleased() {
  return state_.use_count() == 1;
}

// CommandWaiter

CommandWaiter::CommandWaiter() : state_(std::make_shared<State>()) {}

// Completing twice fails the test, which is how the rule of one completion per command is checked
// everywhere.
SSHClientSession::OutputCompletion CommandWaiter::completion() {
  return [state = state_](bool success, const std::string& output) {
    std::lock_guard lock(state->mutex);
    EXPECT_FALSE(state->result.done) << "completed twice";
    state->result = {true, success, output};
    state->cv.notify_all();
  };
}

// Adapts the callback without output to completion(), so the check for a second call applies here
// too.
SSHClientSession::Completion CommandWaiter::flagCompletion() {
  return [done = completion()](bool success) { done(success, ""); };
}

// Returns at once if the completion ran before the wait began, because the flag is checked first.
bool CommandWaiter::wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  return state_->cv.wait_for(lock, timeout, [&] { return state_->result.done; });
}

CommandResult CommandWaiter::result() {
  std::lock_guard lock(state_->mutex);
  return state_->result;
}

}  // namespace velmoterm::ssh::testing
