/*
 * Listens on a loopback port and, depending on the mode, leaves clients unanswered, sends one
 * fixed text and closes, or speaks SSH through libssh. The constructor prepares sockets, stop pipe
 * and host key before it starts the thread running serve(), which takes connections one after
 * another and hands the SSH ones to serveSsh(). The destructor wakes that thread through the pipe
 * and client_fd_, joins it, and then releases what it used. The request list is shared between the
 * threads under mutex_.
 */
#include "fake_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string_view>
#include <utility>

namespace velmoterm::ssh::testing {

FakeServer::FakeServer(Mode mode) : mode_(mode) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, so bind picks a free one; getsockname then writes the chosen port back
  // into addr.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 8) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::pipe2(stop_pipe_, O_CLOEXEC) != 0) {
    // Leaving early keeps port_ at 0, so listening() is false and no thread is started;
    // descriptors that were not opened are still -1 for the destructor.
    return;
  }
  if (mode_ == Mode::refuseExec || mode_ == Mode::neverOpenChannels) {
    char* b64 = nullptr;
    if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &host_key_) != SSH_OK ||
        ssh_pki_export_pubkey_base64(host_key_, &b64) != SSH_OK) {
      return;
    }
    // Same "type base64" form as the knownHostKey setting, which settings() fills from this line.
    host_key_line_ = std::string("ssh-ed25519 ") + b64;
    ssh_string_free_char(b64);
    bind_ = ssh_bind_new();
    // The bind owns the key from here on.
    ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_IMPORT_KEY, std::exchange(host_key_, nullptr));
  }
  // Set only after every step above has worked, so a nonzero port means the server is ready.
  port_ = ntohs(addr.sin_port);
  // A silent server never accepts: the kernel completes the TCP handshake on its own.
  if (mode_ != Mode::silent) thread_ = std::thread([this] { serve(); });
}

FakeServer::~FakeServer() {
  if (stop_pipe_[1] >= 0) {
    const char stop = 's';
    (void)!::write(stop_pipe_[1], &stop, 1);
  }
  // Ends a connection that the server's thread is blocked on.
  if (const int fd = client_fd_.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
  // The thread polls these descriptors and uses bind_, so it must have ended before they are
  // closed or freed.
  if (thread_.joinable()) thread_.join();
  for (int fd : {listen_fd_, stop_pipe_[0], stop_pipe_[1]}) {
    if (fd >= 0) ::close(fd);
  }
  // Non-null only when the constructor gave up after generating the key; once the bind has it, the
  // exchange has nulled this pointer and it is not freed twice.
  if (host_key_ != nullptr) ssh_key_free(host_key_);
  if (bind_ != nullptr) ssh_bind_free(bind_);
}

ConnectionSettings FakeServer::settings(const std::string& seed_base64) const {
  ConnectionSettings s;
  s.host = "127.0.0.1";
  s.port = port_;
  s.username = "tester";
  s.knownHostKey = host_key_line_;
  s.privateKeyRawBase64 = seed_base64;
  return s;
}

std::vector<std::string> FakeServer::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeServer::serve() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) return;
    // Checked before accepting, so a stop wins over a client that is already waiting.
    if (fds[1].revents != 0) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (mode_ == Mode::notSsh || mode_ == Mode::bannerThenClose) {
      const std::string_view answer = mode_ == Mode::notSsh ? "HTTP/1.1 400 Bad Request\r\n\r\n"
                                                            : "SSH-2.0-OpenSSH_9.2p1 Fake\r\n";
      (void)!::write(fd, answer.data(), answer.size());
      ::close(fd);
      continue;
    }
    client_fd_ = fd;
    serveSsh(fd);  // one connection at a time; libssh closes the descriptor
    client_fd_ = -1;
  }
}

// libssh's message interface is the shortest way to a server that answers requests one by
// one; parts of it are marked deprecated in favour of callbacks.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void FakeServer::serveSsh(int fd) {
  ssh_session session = ssh_new();
  if (ssh_bind_accept_fd(bind_, session, fd) != SSH_OK ||
      ssh_handle_key_exchange(session) != SSH_OK) {
    ssh_free(session);
    return;
  }
  ssh_set_auth_methods(session, SSH_AUTH_METHOD_PUBLICKEY);
  std::vector<ssh_channel> channels;
  // Yields null once the connection ends, including when the destructor shuts the socket down.
  while (ssh_message m = ssh_message_get(session)) {
    const int type = ssh_message_type(m), subtype = ssh_message_subtype(m);
    // A client may first ask, without a signature, whether a key would do (state NONE) and then
    // send the signed request (state VALID). Neither branch looks at which key it is.
    if (type == SSH_REQUEST_AUTH && subtype == SSH_AUTH_METHOD_PUBLICKEY &&
        ssh_message_auth_publickey_state(m) == SSH_PUBLICKEY_STATE_VALID) {
      ssh_message_auth_reply_success(m, 0);
    } else if (type == SSH_REQUEST_AUTH && subtype == SSH_AUTH_METHOD_PUBLICKEY &&
               ssh_message_auth_publickey_state(m) == SSH_PUBLICKEY_STATE_NONE) {
      ssh_message_auth_reply_pk_ok_simple(m);
    } else if (type == SSH_REQUEST_CHANNEL_OPEN && subtype == SSH_CHANNEL_SESSION) {
      if (mode_ == Mode::refuseExec) {
        if (ssh_channel c = ssh_message_channel_request_open_reply_accept(m)) channels.push_back(c);
      }
      // neverOpenChannels: no answer at all.
    } else if (type == SSH_REQUEST_CHANNEL) {
      {
        // Recorded before the reply goes out, so a client that has seen the answer finds its
        // request in requests(). The inner block releases the lock before the network write.
        std::lock_guard lock(mutex_);
        requests_.push_back(subtype == SSH_CHANNEL_REQUEST_PTY             ? "pty-req"
                            : subtype == SSH_CHANNEL_REQUEST_EXEC          ? "exec"
                            : subtype == SSH_CHANNEL_REQUEST_WINDOW_CHANGE ? "window-change"
                                                                           : "other");
      }
      if (subtype == SSH_CHANNEL_REQUEST_PTY)
        ssh_message_channel_request_reply_success(m);
      else
        ssh_message_reply_default(m);  // a failure reply where one is wanted
    } else {
      ssh_message_reply_default(m);
    }
    ssh_message_free(m);
  }
  for (ssh_channel c : channels)
    ssh_channel_free(c);
  ssh_disconnect(session);
  ssh_free(session);
}
#pragma GCC diagnostic pop

}  // namespace velmoterm::ssh::testing
