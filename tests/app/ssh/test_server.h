// A real OpenSSH server for the session's tests: its own sshd on 127.0.0.1 on a free port,
// with a generated host key, one authorized Ed25519 test key and its own tmux server
// (TMUX_TMPDIR inside its directory), all inside a temporary directory that goes away
// with it. The test process is the subreaper of everything the server starts, so that
// the server's end can find every process by its id, end it and wait for it.
//
//   TestServer server;
//   if (!server.start()) GTEST_SKIP() << server.skipReason();
//   auto settings = server.settings();           // connects as the test key
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ssh/connection.h"
#include "ssh/ssh_client_session.h"

namespace velmoterm::ssh::testing {

constexpr auto kTimeout = std::chrono::seconds(60);

// A 32-byte seed with its base64 text and the public key's authorized_keys line.
struct TestKey {
  std::string seedBase64;
  std::string publicLine;  // "ssh-ed25519 AAAA..."
  static TestKey generate();
};

// Runs `command` with /bin/sh, standard input from `input`; returns the exit status and
// fills `output` with standard output.
int runShell(const std::string& command, std::string* output = nullptr,
             const std::vector<std::string>& env = {});

// The processes below this one (children, their children, ...), as "pid name" texts.
std::vector<std::string> descendantProcesses();
// Ends every process below this one by its id and waits for each; false when some are
// still there after `timeout`.
bool endDescendantProcesses(std::chrono::milliseconds timeout = std::chrono::seconds(20));
// True when a process below this one runs exactly `command_line` (arguments joined by
// blanks).
bool descendantRuns(const std::string& command_line);
// Polls `condition` (another process's state) until it holds or `timeout` passes.
bool pollUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = kTimeout);

class TestServer {
 public:
  TestServer();
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // False, with skipReason() set, when the machine cannot run the server.
  bool start();
  const std::string& skipReason() const { return skip_reason_; }

  // Settings that connect as the authorized test key and expect the real host key.
  ConnectionSettings settings() const;
  const std::string& hostKeyLine() const { return host_key_line_; }
  int port() const { return port_; }
  const std::string& dir() const { return dir_; }
  std::string log() const;
  // Waits until the server log contains `text`.
  bool waitForLog(const std::string& text) const;
  // Waits until the server has logged the end of a client connection.
  bool waitForConnectionEnd() const;
  // Ends every client connection from the server's side (kills the listener's children,
  // by their ids).
  void killConnections() const;
  // Stops (SIGSTOP) or continues (SIGCONT) the sshd processes of the client connections,
  // by their ids: a server that no longer answers while its TCP connection stays. Returns
  // how many processes got the signal.
  int signalConnections(int signal) const;
  // sshd_config lines that replace the defaults of the same keywords; set before start().
  void setConfig(std::vector<std::string> lines) { extra_config_ = std::move(lines); }
  // Ends the listener and every connection it forked, by their ids (the tmux server lives
  // on); restart() starts the listener again on the same port.
  void stop();
  bool restart();
  // Runs a tmux command against the server's tmux (as the remote side sees it).
  int tmux(const std::string& args, std::string* output = nullptr) const;

 private:
  std::string dir_;
  std::string skip_reason_;
  std::string host_key_line_;
  std::string user_;
  TestKey key_;
  int port_ = 0;
  pid_t pid_ = -1;
  std::vector<std::string> extra_config_;

  bool startOnce();
  bool launch();
};

// Records what a session reports, for the test thread to wait on. Its handlers keep what
// they record alive on their own, so the probe may go before the session's inside does.
class SessionProbe {
 public:
  SessionProbe();
  SSHClientSession::Handlers handlers();

  bool waitFor(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = kTimeout);
  bool waitForReady();
  bool waitForOutput(const std::string& text);
  bool waitForDisconnect();
  // Waits until the stall handler has been called `count` times.
  bool waitForStalls(size_t count);

  std::string output();
  std::vector<std::string> disconnects();
  // What the stall handler was told, in order (true: stalled; false: answers again).
  std::vector<bool> stalls();
  bool ready();
  int readyCount();
  // True once every handler made by handlers() has been destroyed (the session's inside
  // is gone).
  bool handlersReleased();

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::string output;
    int ready = 0;
    std::vector<std::string> disconnects;
    std::vector<bool> stalls;
  };
  std::shared_ptr<State> state_;
};

// A side command's outcome, delivered on any thread.
struct CommandResult {
  bool done = false;
  bool success = false;
  std::string output;
};
// Its completions keep what they record alive on their own, like the probe's handlers.
class CommandWaiter {
 public:
  CommandWaiter();
  SSHClientSession::OutputCompletion completion();
  SSHClientSession::Completion flagCompletion();
  bool wait(std::chrono::milliseconds timeout = kTimeout);
  CommandResult result();

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    CommandResult result;
  };
  std::shared_ptr<State> state_;
};

}  // namespace velmoterm::ssh::testing
