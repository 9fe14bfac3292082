// The session's public operations and its connection: TCP, the SSH handshake with the
// host-key check, the one authentication offer, and the end of it all.
#include "ssh/ssh_client_session.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/log.h"
#include "runtime/diagnostics.h"
#include "ssh/session_impl.h"

namespace velmoterm::ssh {

namespace {
constexpr nuvix::log::Scoped kLog{"ssh"};
using nuvix::log::Escaped;
using runtime::VelmoDiagnostics;
}  // namespace

// Public operations

nuvix::Result<std::unique_ptr<SSHClientSession>, std::string> SSHClientSession::create(
    ConnectionSettings settings, Handlers handlers) {
  auto key = VelmoTermConnection::privateKey(settings.privateKeyRawBase64);
  if (!key) return nuvix::Err(key.error());
  auto impl = std::make_shared<Impl>(std::move(settings), std::move(handlers), std::move(*key));
  auto thread = nuvix::os::EventLoopThread::start("ssh");
  if (!thread) return nuvix::Err(std::string("cannot start the ssh thread"));
  impl->thread = std::move(*thread);
  impl->loop = &impl->thread->loop();
  return std::unique_ptr<SSHClientSession>(new SSHClientSession(std::move(impl)));
}

SSHClientSession::~SSHClientSession() {
  kLog.info("ssh session deinit");
  close();
  // Waits for the shutdown to run (unless this is the loop thread, which finishes it).
  std::unique_ptr<nuvix::os::EventLoopThread> thread = std::move(impl_->thread);
  thread.reset();
}

void SSHClientSession::connect() {
  kLog.info("connect start user={} host={} port={}", Escaped{impl_->settings.username},
            Escaped{impl_->settings.host}, impl_->settings.port);
  impl_->thread->post([self = impl_] { self->startConnect(); });
}

void SSHClientSession::send(std::string_view bytes) {
  if (bytes.empty()) return;
  impl_->thread->post([self = impl_, block = std::string(bytes)]() mutable {
    if (Channel* shell = self->shell();
        shell != nullptr && shell->stage == Channel::Stage::running) {
      self->queueWrite(std::move(block), "live");
      self->pump();
      return;
    }
    const size_t bytes_count = block.size();
    self->pending_outbound.push_back(std::move(block));
    const auto depth = static_cast<int64_t>(self->pending_outbound.size());
    if (VelmoDiagnostics::shouldLog(depth, 2)) {
      kLog.info("queued outbound bytes={} depth={} while shell channel is not ready", bytes_count,
                depth);
    }
  });
}

void SSHClientSession::updateWindowSize(int64_t columns, int64_t rows, int64_t width_px,
                                        int64_t height_px) {
  const auto size = TerminalWindowSize::clamped(columns, rows, width_px, height_px);
  impl_->thread->post([self = impl_, size] {
    self->latest_window_size = size;
    Channel* shell = self->shell();
    if (shell != nullptr && shell->stage == Channel::Stage::running) {
      self->sendWindowSize(size, "layout update");
      self->pump();
    } else if (shell == nullptr && !self->did_log_window_size_before_shell) {
      // While the bootstrap requests are under way the size is kept and sent at ready.
      self->did_log_window_size_before_shell = true;
      kLog.info("queued early window size update: no shell channel yet cols={} rows={} px={}x{}",
                size.columns, size.rows, size.widthPx, size.heightPx);
    }
  });
}

void SSHClientSession::close() {
  if (impl_->closed.exchange(true)) return;
  impl_->root_up = false;
  impl_->thread->post([self = impl_] { self->shutdown(); });
  impl_->thread->stop();
}

void SSHClientSession::insertTextViaTmux(std::string_view text, Completion completion) {
  if (text.empty()) {
    completion(true);
    return;
  }
  if (!impl_->root_up) {
    kLog.err("tmux insert request dropped: ssh root channel unavailable");
    completion(false);
    return;
  }
  impl_->startCommand(tmuxDictationInsertCommand(text), "tmux insert", {},
                      [completion](bool ok, const std::string&) { completion(ok); });
}

void SSHClientSession::insertImageViaRemoteFile(std::string data, std::string_view remote_path,
                                                Completion completion) {
  if (data.empty() || remote_path.empty()) {
    completion(false);
    return;
  }
  if (!impl_->root_up) {
    kLog.err("clipboard image upload dropped: ssh root channel unavailable");
    completion(false);
    return;
  }
  impl_->startCommand(remoteImageUploadCommand(remote_path), "", std::move(data),
                      [completion](bool ok, const std::string&) { completion(ok); });
}

void SSHClientSession::runTmuxCommand(std::string_view command, OutputCompletion completion) {
  if (command.empty()) {
    completion(false, "");
    return;
  }
  if (!impl_->root_up) {
    kLog.err("tmux command dropped: ssh root channel unavailable");
    completion(false, "");
    return;
  }
  impl_->startCommand(std::string(command), "tmux command", {}, std::move(completion));
}

// The connection, on the loop thread

SSHClientSession::Impl::~Impl() {
  // Normally shutdown() has released everything on the loop thread; this covers a session
  // whose loop never ran its shutdown (no handles exist then).
  releaseSsh();
}

void SSHClientSession::Impl::startConnect() {
  if (phase != Phase::idle || closed) return;
  phase = Phase::tcp;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* addrs = nullptr;
  const std::string port = std::to_string(settings.port);
  if (int rc = ::getaddrinfo(settings.host.c_str(), port.c_str(), &hints, &addrs); rc != 0) {
    endTransport(std::string("connect failed: ") + gai_strerror(rc));
    return;
  }
  for (addrinfo* a = addrs; a != nullptr; a = a->ai_next) {
    Address entry;
    entry.family = a->ai_family;
    const auto* p = reinterpret_cast<const uint8_t*>(a->ai_addr);
    entry.bytes.assign(p, p + a->ai_addrlen);
    addresses.push_back(std::move(entry));
  }
  ::freeaddrinfo(addrs);
  tryNextAddress("no address for the host");
}

// Connects to the next address; the connect completes on the loop when the socket
// becomes writable (onSocketReady).
void SSHClientSession::Impl::tryNextAddress(std::string last_error) {
  while (!addresses.empty() && !closed) {
    const Address entry = std::move(addresses.front());
    addresses.pop_front();
    const int s = ::socket(entry.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) {
      last_error = std::strerror(errno);
      continue;
    }
    const int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(s, reinterpret_cast<const sockaddr*>(entry.bytes.data()),
                  static_cast<socklen_t>(entry.bytes.size())) != 0 &&
        errno != EINPROGRESS) {
      last_error = std::strerror(errno);
      ::close(s);
      continue;
    }
    auto w = nuvix::os::FdWatch::init(*loop, s, [this](auto ready) { onSocketReady(ready.ok()); });
    if (!w || !w->watch(nuvix::os::FdWatch::kWritable)) {
      last_error = "cannot watch the socket";
      ::close(s);
      continue;
    }
    fd = s;
    watch.emplace(std::move(*w));
    return;
  }
  endTransport("connect failed: " + last_error);
}

void SSHClientSession::Impl::onSocketReady(bool ok) {
  if (phase != Phase::tcp) {
    if (!ok)
      endTransport("ssh transport closed");
    else
      pump();
    return;
  }
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err == 0 && !ok) err = EIO;
  if (err == 0) {
    tcpConnected();
    return;
  }
  watch.reset();
  ::close(std::exchange(fd, -1));
  tryNextAddress(std::strerror(err));
}

void SSHClientSession::Impl::tcpConnected() {
  kLog.info("tcp connected");
  kLog.info("ssh root channel active");
  root_up = !closed;
  session = ssh_new();
  if (session == nullptr) {
    endTransport("connect failed: out of memory");
    return;
  }
  const bool no = false;
  const int verbosity = SSH_LOG_NOLOG;
  const unsigned int port = static_cast<unsigned int>(settings.port);
  const std::string host_algorithms = [&] {
    auto known = KnownHostKeyDelegate::parse(settings.knownHostKey);
    return known ? VelmoTermConnection::hostKeyAlgorithms(known->type) : std::string();
  }();
  ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &no);
  ssh_options_set(session, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
  ssh_options_set(session, SSH_OPTIONS_HOST, settings.host.c_str());
  ssh_options_set(session, SSH_OPTIONS_PORT, &port);
  ssh_options_set(session, SSH_OPTIONS_USER, settings.username.c_str());
  ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
  ssh_options_set(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
  ssh_options_set(session, SSH_OPTIONS_PUBLICKEY_ACCEPTED_TYPES, "ssh-ed25519");
  if (!host_algorithms.empty()) {
    ssh_options_set(session, SSH_OPTIONS_HOSTKEYS, host_algorithms.c_str());
  }
  ssh_options_set(session, SSH_OPTIONS_FD, &fd);
  ssh_set_blocking(session, 0);
  phase = Phase::handshake;
  pump();
}

void SSHClientSession::Impl::afterHandshake() {
  ssh_key server_key = nullptr;
  char* presented = nullptr;
  if (ssh_get_server_publickey(session, &server_key) != SSH_OK ||
      ssh_pki_export_pubkey_base64(server_key, &presented) != SSH_OK) {
    ssh_key_free(server_key);
    endTransport("failed to open shell channel: host key unavailable");
    return;
  }
  auto verdict = KnownHostKeyDelegate::check(settings.knownHostKey, presented);
  ssh_string_free_char(presented);
  ssh_key_free(server_key);
  if (!verdict) {
    // Before any authentication request: the connection ends here.
    endTransport("failed to open shell channel: host key rejected (" +
                 std::string(describe(verdict.error())) + ")");
    return;
  }
  if (!auth.nextOffer(nullptr)) {
    endTransport("failed to open shell channel: authentication failed");
    return;
  }
  phase = Phase::auth;
}

void SSHClientSession::Impl::pump() {
  // Callbacks of the SSH library may lead back here; one pass at a time.
  if (pumping || phase == Phase::idle || phase == Phase::tcp || phase == Phase::ended) return;
  pumping = true;
  for (bool progressed = true; progressed && phase != Phase::ended;) {
    progressed = false;
    if (phase == Phase::handshake) {
      ssh_connect_called = true;
      const int rc = ssh_connect(session);
      if (rc == SSH_AGAIN) break;
      if (rc != SSH_OK) {
        endTransport("ssh transport closed");
        break;
      }
      afterHandshake();
      progressed = phase == Phase::auth;
    } else if (phase == Phase::auth) {
      const int rc = ssh_userauth_publickey(session, nullptr, identity.key());
      if (rc == SSH_AUTH_AGAIN) break;
      if (rc == SSH_AUTH_SUCCESS) {
        phase = Phase::up;
        event = ssh_event_new();
        if (event == nullptr || ssh_event_add_session(event, session) != SSH_OK) {
          endTransport("failed to open shell channel: out of memory");
          break;
        }
        openWaitingChannels();
        progressed = true;
      } else if (rc == SSH_AUTH_ERROR) {
        endTransport("ssh transport closed");
      } else {
        // Denied (or only partly accepted): no second offer; end at once instead of
        // waiting for the server's grace time.
        const int methods = ssh_userauth_list(session, nullptr);
        std::string list;
        const std::pair<int, const char*> names[] = {
            {SSH_AUTH_METHOD_PUBLICKEY, "publickey"},
            {SSH_AUTH_METHOD_PASSWORD, "password"},
            {SSH_AUTH_METHOD_INTERACTIVE, "keyboard-interactive"},
            {SSH_AUTH_METHOD_HOSTBASED, "hostbased"},
            {SSH_AUTH_METHOD_GSSAPI_MIC, "gssapi-with-mic"}};
        for (const auto& [bit, name] : names) {
          if ((methods & bit) == 0) continue;
          if (!list.empty()) list += ',';
          list += name;
        }
        if (!auth.nextOffer(list.c_str())) {
          endTransport("failed to open shell channel: authentication failed");
        }
      }
    } else {  // up
      if (ssh_event_dopoll(event, 0) == SSH_ERROR || !ssh_is_connected(session)) {
        endTransport("ssh transport closed");
        break;
      }
      for (size_t i = 0; i < channels.size(); ++i)
        advance(*channels[i]);
      reapClosedChannels();
      if (!ssh_is_connected(session)) endTransport("ssh transport closed");
    }
  }
  pumping = false;
  updateWatch();
}

void SSHClientSession::Impl::updateWatch() {
  if (!watch || session == nullptr || phase == Phase::ended) return;
  uint8_t events = nuvix::os::FdWatch::kReadable;
  if (ssh_get_poll_flags(session) & SSH_WRITE_PENDING) events |= nuvix::os::FdWatch::kWritable;
  if (!watch->watch(events)) endTransport("ssh transport closed");
}

void SSHClientSession::Impl::notifyDisconnect(const std::string& reason) {
  if (did_disconnect) return;
  did_disconnect = true;
  const std::string clean = strippedOfControls(reason);
  kLog.err("disconnect: {}", Escaped{clean, 512});
  if (handlers.disconnect) handlers.disconnect(clean);
}

void SSHClientSession::Impl::endTransport(const std::string& reason) {
  if (phase == Phase::ended) return;
  const bool was_connected = phase != Phase::idle && phase != Phase::tcp;
  phase = Phase::ended;
  root_up = false;
  if (was_connected) kLog.info("ssh root channel inactive");
  notifyDisconnect(reason);
  failAllChannels();
  releaseSsh();
}

void SSHClientSession::Impl::shutdown() {
  pending_outbound.clear();
  if (phase != Phase::idle && phase != Phase::ended) {
    // What the closes report when nothing was reported before.
    endTransport(shell() != nullptr ? "shell channel closed" : "ssh transport closed");
  }
  phase = Phase::ended;
  releaseSsh();
}

void SSHClientSession::Impl::releaseSsh() {
  watch.reset();
  for (auto& c : channels) {
    if (c->channel != nullptr) {
      ssh_remove_channel_callbacks(c->channel, &c->callbacks);
      ssh_channel_free(c->channel);  // closes it when still open
      c->channel = nullptr;
    }
  }
  channels.clear();
  if (event != nullptr) {
    if (session != nullptr) ssh_event_remove_session(event, session);
    ssh_event_free(std::exchange(event, nullptr));
  }
  if (session != nullptr) {
    // The library closes the socket itself when the connection broke; otherwise its
    // disconnect sends the SSH disconnect message and leaves the socket to us.
    const bool library_closed_it = ssh_connect_called && ssh_get_fd(session) < 0;
    ssh_disconnect(session);
    ssh_free(std::exchange(session, nullptr));
    if (library_closed_it) fd = -1;
  }
  if (fd >= 0) ::close(std::exchange(fd, -1));
}

}  // namespace velmoterm::ssh
