// Servers on 127.0.0.1 that misbehave in ways a real OpenSSH server does not: one that
// accepts TCP and never speaks, one that is no SSH service at all, one that closes after its
// version line (as a server that turns a client away does), and a small SSH server
// (libssh's server side) that authenticates anyone with a public key and then refuses
// the "exec" request, or never answers the opening of a channel.
//
//   FakeServer server(FakeServer::Mode::refuseExec);
//   auto settings = server.settings(key);   // host, port and the fake's host key
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ssh/connection.h"

struct ssh_key_struct;
struct ssh_bind_struct;

namespace velmoterm::ssh::testing {

class FakeServer {
 public:
  enum class Mode {
    silent,             // TCP is accepted (by the kernel) and nothing is ever sent
    notSsh,             // an HTTP answer, then the connection is closed
    bannerThenClose,    // an SSH version line, then the connection is closed
    refuseExec,         // SSH; "pty-req" is granted and "exec" refused
    neverOpenChannels,  // SSH; channel open requests are never answered
  };

  explicit FakeServer(Mode mode);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  bool listening() const { return port_ > 0; }
  int port() const { return port_; }
  // Settings for this server with the given client seed.
  ConnectionSettings settings(const std::string& seed_base64) const;
  // The channel requests received so far, by type ("pty-req", "exec", ...).
  std::vector<std::string> requests();

 private:
  void serve();
  void serveSsh(int fd);

  Mode mode_;
  int listen_fd_ = -1;
  int port_ = 0;
  int stop_pipe_[2] = {-1, -1};
  ssh_key_struct* host_key_ = nullptr;
  ssh_bind_struct* bind_ = nullptr;
  std::string host_key_line_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::atomic<int> client_fd_{-1};
  std::thread thread_;
};

}  // namespace velmoterm::ssh::testing
