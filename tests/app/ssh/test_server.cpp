#include "test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "ssh/auth.h"

namespace velmoterm::ssh::testing {

namespace {

bool exists(const std::string& path) {
  return ::access(path.c_str(), X_OK) == 0;
}

bool writeFile(const std::string& path, const std::string& text, mode_t mode = 0600) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  ::chmod(path.c_str(), mode);
  return ok;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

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
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // polling an outside process
  }
  return true;
}

}  // namespace

TestKey TestKey::generate() {
  if (sodium_init() < 0) return {};
  unsigned char seed[crypto_sign_SEEDBYTES], pk[crypto_sign_PUBLICKEYBYTES],
      sk[crypto_sign_SECRETKEYBYTES];
  randombytes_buf(seed, sizeof seed);
  crypto_sign_seed_keypair(pk, sk, seed);
  std::string blob;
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
  key.seedBase64 = encodeBase64(std::string_view(reinterpret_cast<const char*>(seed), sizeof seed));
  key.publicLine = "ssh-ed25519 " + encodeBase64(blob);
  return key;
}

int runShell(const std::string& command, std::string* output, const std::vector<std::string>& env) {
  std::string line;
  for (const auto& e : env)
    line += e + " ";
  line += command;
  FILE* p = ::popen(line.c_str(), "r");
  if (p == nullptr) return -1;
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
    out.append(buf, n);
  const int status = ::pclose(p);
  if (output != nullptr) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TestServer::TestServer() : key_(TestKey::generate()) {}

TestServer::~TestServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    if (!waitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; },
                   std::chrono::seconds(10))) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  if (!dir_.empty()) {
    tmux("kill-server");
    runShell("rm -rf '" + dir_ + "'");
  }
}

bool TestServer::start() {
  if (!exists("/usr/sbin/sshd")) {
    skip_reason_ = "no OpenSSH server (/usr/sbin/sshd; package openssh-server)";
    return false;
  }
  if (runShell("command -v ssh-keygen >/dev/null && command -v tmux >/dev/null") != 0 ||
      !exists("/bin/zsh")) {
    skip_reason_ = "ssh-keygen, tmux or /bin/zsh missing";
    return false;
  }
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

  char tmpl[] = "/tmp/velmoterm-sshd-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) {
    skip_reason_ = "cannot create a temporary directory";
    return false;
  }
  dir_ = tmpl;
  ::mkdir((dir_ + "/tmux").c_str(), 0700);
  ::mkdir((dir_ + "/zdot").c_str(), 0700);
  writeFile(dir_ + "/zdot/.zshrc", "PS1='zsh> '\n");
  if (runShell("ssh-keygen -q -t ed25519 -N '' -C '' -f '" + dir_ + "/host_ed25519'") != 0) {
    skip_reason_ = "ssh-keygen failed";
    return false;
  }
  std::istringstream pub(readFile(dir_ + "/host_ed25519.pub"));
  std::string type, blob;
  pub >> type >> blob;
  host_key_line_ = type + " " + blob;
  writeFile(dir_ + "/authorized_keys", key_.publicLine + "\n");

  // Each test process picks a port the kernel calls free; under `ctest -j` another
  // process (or a client's outgoing connection) can take it before sshd binds it. A
  // server that cannot bind its port is started again on another one.
  for (int attempt = 0; attempt < 5; ++attempt) {
    switch (startOnFreePort()) {
      case Start::listening:
        return true;
      case Start::port_taken:
        continue;
      case Start::failed:
        return false;
    }
  }
  skip_reason_ = "sshd found no free port: " + log();
  return false;
}

TestServer::Start TestServer::startOnFreePort() {
  port_ = freePort();
  std::ostringstream config;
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
         << "SetEnv TMUX_TMPDIR=" << dir_ << "/tmux ZDOTDIR=" << dir_ << "/zdot\n";
  writeFile(dir_ + "/sshd_config", config.str());
  if (std::string out;
      runShell("/usr/sbin/sshd -t -f '" + dir_ + "/sshd_config' 2>&1", &out) != 0) {
    skip_reason_ = "sshd refuses the test configuration: " + out;
    return Start::failed;
  }

  ::unlink((dir_ + "/sshd.log").c_str());
  pid_ = ::fork();
  if (pid_ == 0) {
    const std::string config_path = dir_ + "/sshd_config";
    const std::string log_path = dir_ + "/sshd.log";
    ::execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-f", config_path.c_str(), "-E",
            log_path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid_ < 0) {
    skip_reason_ = "cannot start sshd";
    return Start::failed;
  }
  int status = 0;
  bool exited = false;
  const bool listening =
      waitUntil([&] {
        exited = exited || ::waitpid(pid_, &status, WNOHANG) == pid_;
        return exited || log().find("Server listening on 127.0.0.1 port") != std::string::npos;
      }) &&
      !exited;
  if (listening) return Start::listening;
  if (exited) {
    pid_ = -1;
    if (log().find("Address already in use") != std::string::npos) return Start::port_taken;
  }
  skip_reason_ = "sshd did not start: " + log();
  return Start::failed;
}

ConnectionSettings TestServer::settings() const {
  ConnectionSettings s;
  s.host = "127.0.0.1";
  s.port = port_;
  s.username = user_;
  s.knownHostKey = host_key_line_;
  s.privateKeyRawBase64 = key_.seedBase64;
  return s;
}

std::string TestServer::log() const {
  return readFile(dir_ + "/sshd.log");
}

bool TestServer::waitForLog(const std::string& text) const {
  return waitUntil([&] { return log().find(text) != std::string::npos; });
}

bool TestServer::waitForConnectionEnd() const {
  return waitUntil([&] {
    const std::string text = log();
    return text.find("Connection closed by") != std::string::npos ||
           text.find("Disconnected from") != std::string::npos;
  });
}

void TestServer::killConnections() const {
  runShell("pkill -KILL -P " + std::to_string(pid_));
}

int TestServer::tmux(const std::string& args, std::string* output) const {
  return runShell("tmux -u " + args + " 2>/dev/null", output, {"TMUX_TMPDIR='" + dir_ + "/tmux'"});
}

// SessionProbe

SSHClientSession::Handlers SessionProbe::handlers() {
  SSHClientSession::Handlers h;
  h.output = [this](std::string_view bytes) {
    std::lock_guard lock(mutex_);
    output_.append(bytes);
    cv_.notify_all();
  };
  h.ready = [this] {
    std::lock_guard lock(mutex_);
    ready_ = true;
    cv_.notify_all();
  };
  h.disconnect = [this](const std::string& reason) {
    std::lock_guard lock(mutex_);
    disconnects_.push_back(reason);
    cv_.notify_all();
  };
  return h;
}

bool SessionProbe::waitFor(const std::function<bool()>& condition,
                           std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, condition);
}

bool SessionProbe::waitForReady() {
  return waitFor([&] { return ready_ || !disconnects_.empty(); }) && ready_;
}

bool SessionProbe::waitForOutput(const std::string& text) {
  return waitFor([&] { return output_.find(text) != std::string::npos; });
}

bool SessionProbe::waitForDisconnect() {
  return waitFor([&] { return !disconnects_.empty(); });
}

std::string SessionProbe::output() {
  std::lock_guard lock(mutex_);
  return output_;
}

std::vector<std::string> SessionProbe::disconnects() {
  std::lock_guard lock(mutex_);
  return disconnects_;
}

bool SessionProbe::ready() {
  std::lock_guard lock(mutex_);
  return ready_;
}

// CommandWaiter

SSHClientSession::OutputCompletion CommandWaiter::completion() {
  return [this](bool success, const std::string& output) {
    std::lock_guard lock(mutex_);
    EXPECT_FALSE(result_.done) << "completed twice";
    result_ = {true, success, output};
    cv_.notify_all();
  };
}

SSHClientSession::Completion CommandWaiter::flagCompletion() {
  return [this](bool success) { completion()(success, ""); };
}

bool CommandWaiter::wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return result_.done; });
}

CommandResult CommandWaiter::result() {
  std::lock_guard lock(mutex_);
  return result_;
}

}  // namespace velmoterm::ssh::testing
