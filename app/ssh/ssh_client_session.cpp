// The session's public operations and its connection: TCP, the SSH handshake with the
// host-key check, the one authentication offer, and the end of it all.
#include "ssh/ssh_client_session.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libssh/server.h>  // ssh_send_keepalive, which a client sends too
#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "runtime/diagnostics.h"
#include "ssh/session_impl.h"
#include "ssh/ssh_log.h"

namespace velmoterm::ssh {

namespace {
constexpr SessionLog kLog;
using runtime::VelmoDiagnostics;

// The session whose connection this loop thread sets up, for the library's log lines.
thread_local SSHClientSession::Impl* t_connecting = nullptr;

// Keeps the library's warnings and the lines that precede the server's version; nothing
// else of what it says is kept (none of it holds a secret before the key exchange, and
// later only warnings are asked for).
void onLibraryLog(int priority, const char*, const char* buffer, void*) {
  SSHClientSession::Impl* impl = t_connecting;
  if (impl == nullptr || buffer == nullptr) return;
  const std::string_view text(buffer);
  if (priority <= SSH_LOG_WARNING) {
    impl->library_warning = std::string(text.substr(0, 512));
    return;
  }
  constexpr std::string_view kLine = "ssh_protocol_version_exchange: ";
  const size_t at = text.find(kLine);
  if (at == std::string_view::npos || impl->lines_before_version.size() >= 512) return;
  const std::string_view line = text.substr(at + kLine.size(), 256);
  if (line.empty() || line.rfind("SSH-", 0) == 0) return;
  if (!impl->lines_before_version.empty()) impl->lines_before_version += " | ";
  impl->lines_before_version.append(line);
}

// 15000 as "15", 300 as "0.3".
std::string secondsText(int64_t ms) {
  std::string text = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
    while (fraction.back() == '0')
      fraction.pop_back();
    text += "." + fraction;
  }
  return text;
}

void setLibraryVerbosity(ssh_session session, int level) {
  ssh_options_set(session, SSH_OPTIONS_LOG_VERBOSITY, &level);
}

}  // namespace

// Public operations

nuvix::Result<std::unique_ptr<SSHClientSession>, std::string> SSHClientSession::create(
    ConnectionSettings settings, Handlers handlers) {
  auto key = VelmoTermConnection::privateKey(settings.privateKeyRawBase64);
  if (!key) return nuvix::Err(key.error());
  // The key is made: its text has no further use and does not stay for the session's life.
  sodium_memzero(settings.privateKeyRawBase64.data(), settings.privateKeyRawBase64.size());
  settings.privateKeyRawBase64.clear();
  auto impl = std::make_shared<Impl>(std::move(settings), std::move(handlers), std::move(*key));
  auto thread = nuvix::os::EventLoopThread::start("ssh");
  if (!thread) return nuvix::Err(std::string("cannot start the ssh thread"));
  impl->thread = std::move(*thread);
  impl->loop = &impl->thread->loop();
  if (impl->handlers.flow) {
    // The flow's room comes back on the consumer's thread; the channel is read on the loop.
    impl->handlers.flow->setOnRoom([weak = std::weak_ptr<Impl>(impl)] {
      if (auto self = weak.lock()) self->thread->post([self] { self->resumeReading(); });
    });
  }
  return std::unique_ptr<SSHClientSession>(new SSHClientSession(std::move(impl)));
}

SSHClientSession::~SSHClientSession() {
  kLog.info("ssh session deinit");
  impl_->handle_gone = true;
  // Does not wait: the loop thread runs the shutdown when it gets to it (it may be inside
  // a callback), and the inside goes with the last task that holds it.
  close();
}

void SSHClientSession::joinEndedThreads() {
  nuvix::os::EventLoopThread::joinEnded();
}

void SSHClientSession::connect() {
  kLog.info("connect start user={} host={} port={}", Escaped{impl_->settings.username},
            Escaped{impl_->settings.host}, impl_->settings.port);
  impl_->thread->post([self = impl_] { self->startConnect(); });
}

void SSHClientSession::send(std::string_view bytes) {
  if (bytes.empty()) return;
  impl_->thread->post([self = impl_, block = std::string(bytes)]() mutable {
    self->acceptInput(std::move(block));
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
    } else if (shell == nullptr && !self->shell_opened && !self->did_log_window_size_before_shell) {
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
  // The text travels as the command's standard input: no quoting, no length limit of a
  // command line.
  std::string paste = withoutPasteMarkers(text);
  if (paste.empty()) {
    completion(true);
    return;
  }
  impl_->startCommand(tmuxDictationInsertCommand(newPasteBufferName()), "tmux insert",
                      std::move(paste),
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
  startDeadline();
  // The name is looked up on a thread of its own: a slow lookup holds up neither the loop
  // nor the session's end. The result comes back to the loop while the session lives.
  std::weak_ptr<Impl> weak = shared_from_this();
  try {
    std::thread([weak, host = settings.host, port = std::to_string(settings.port)] {
      addrinfo hints{};
      hints.ai_family = AF_UNSPEC;
      hints.ai_socktype = SOCK_STREAM;
      addrinfo* addrs = nullptr;
      std::deque<Address> found;
      std::string error;
      if (int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &addrs); rc != 0) {
        error = gai_strerror(rc);
      } else {
        for (addrinfo* a = addrs; a != nullptr; a = a->ai_next) {
          Address entry;
          entry.family = a->ai_family;
          const auto* p = reinterpret_cast<const uint8_t*>(a->ai_addr);
          entry.bytes.assign(p, p + a->ai_addrlen);
          found.push_back(std::move(entry));
        }
        ::freeaddrinfo(addrs);
      }
      if (auto self = weak.lock()) {
        self->thread->post([self, found = std::move(found), error]() mutable {
          self->onResolved(std::move(found), error);
        });
      }
    }).detach();
  } catch (const std::system_error&) {
    endTransport("connect failed: cannot start the name lookup");
  }
}

void SSHClientSession::Impl::onResolved(std::deque<Address> found, const std::string& error) {
  if (phase != Phase::tcp || closed) return;
  if (!error.empty()) {
    endTransport("connect failed: " + error);
    return;
  }
  addresses = std::move(found);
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
    // A socket that reports an error (a hang-up) may still hold what the server said
    // last: the library reads it first and names the cause.
    pump();
    if (!ok && phase != Phase::ended) {
      logPipelineError();
      endTransport(phase == Phase::up ? "ssh transport closed" : handshakeFailure());
    }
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
  ssh_set_counters(session, nullptr, &received);
  const bool no = false;
  // Until the server's version is in, the library's packet-level lines are looked at for
  // what a server that is no SSH server said; after it, its warnings alone.
  t_connecting = this;
  ssh_set_log_callback(onLibraryLog);
  const unsigned int port = static_cast<unsigned int>(settings.port);
  const std::string host_algorithms = [&] {
    auto known = KnownHostKeyDelegate::parse(settings.knownHostKey);
    return known ? VelmoTermConnection::hostKeyAlgorithms(known->type) : std::string();
  }();
  ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &no);
  setLibraryVerbosity(session, SSH_LOG_PACKET);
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
  if (const char* banner = ssh_get_serverbanner(session); banner != nullptr) {
    kLog.info("ssh root inbound event={}", Escaped{std::string("server version ") + banner, 256});
  }
  auto verdict = KnownHostKeyDelegate::check(settings.knownHostKey, presented);
  const char* presented_name = ssh_key_type_to_char(ssh_key_type(server_key));
  const std::string presented_line =
      std::string(presented_name != nullptr ? presented_name : "?") + " " + presented;
  ssh_string_free_char(presented);
  ssh_key_free(server_key);
  if (!verdict) {
    // Before any authentication request: the connection ends here.
    const std::string where =
        settings.settingsFile.empty() ? "the settings" : settings.settingsFile;
    std::string reason = "failed to open shell channel: host key rejected (" +
                         std::string(describe(verdict.error())) + "): the server presented " +
                         presented_line;
    reason += verdict.error() == HostKeyRejection::Mismatch
                  ? "; if its key changed on purpose, put that in ssh.knownHostKey in " + where
                  : "; put the server's key in ssh.knownHostKey in " + where;
    endRefused(reason);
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
      if (!version_seen && ssh_get_serverbanner(session) != nullptr) {
        version_seen = true;
        setLibraryVerbosity(session, SSH_LOG_WARNING);
      }
      if (rc == SSH_AGAIN) break;
      if (rc != SSH_OK) {
        logPipelineError();
        const std::string reason = handshakeFailure();
        if (reason.rfind("host key type ", 0) == 0)
          endRefused(reason);
        else
          endTransport(reason);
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
        startKeepalive();
        openWaitingChannels();
        progressed = true;
      } else if (rc == SSH_AUTH_ERROR) {
        logPipelineError();
        endTransport(handshakeFailure());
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
          const bool offers_keys = list.find("publickey") != std::string::npos;
          char* key = nullptr;
          std::string publicKey = "ssh-ed25519";
          if (ssh_pki_export_pubkey_base64(identity.key(), &key) == SSH_OK) {
            publicKey += " " + std::string(key);
            ssh_string_free_char(key);
          }
          if (list == "password")
            endRefused("server offers only password authentication");
          else if (!offers_keys)
            endRefused("server offers no public-key authentication (only " + list + ")");
          else
            endRefused("server refused the key for user " + settings.username + ": add " +
                       publicKey + " to ~/.ssh/authorized_keys on the server");
        }
      }
    } else {  // up
      if (ssh_event_dopoll(event, 0) == SSH_ERROR || !ssh_is_connected(session)) {
        logPipelineError();
        endTransport("ssh transport closed");
        break;
      }
      noteHeard();
      for (size_t i = 0; i < channels.size(); ++i)
        advance(*channels[i]);
      reapClosedChannels();
      if (phase != Phase::ended && !ssh_is_connected(session)) {
        logPipelineError();
        endTransport("ssh transport closed");
      }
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
  deadline.reset();
  keepalive.reset();
  const std::string clean = strippedOfControls(reason);
  kLog.err("disconnect: {}", Escaped{clean, 512});
  dropQueuedInput(clean);
  if (handle_gone) return;
  if (refused && handlers.refused)
    handlers.refused(clean);
  else if (handlers.disconnect)
    handlers.disconnect(clean);
}

void SSHClientSession::Impl::endRefused(const std::string& reason) {
  if (phase == Phase::ended) return;
  refused = true;
  endTransport(reason);
}

std::string SSHClientSession::Impl::handshakeFailure() {
  const std::string error = session != nullptr ? ssh_get_error(session) : "";
  // The key exchange found no host-key algorithm in common: the server has no key of the
  // configured type.
  constexpr std::string_view kNoHostKeyAlgorithm = "no match for method server host key algo";
  if (const size_t at = error.find(kNoHostKeyAlgorithm); at != std::string::npos) {
    const size_t open = error.find("server [", at);
    const size_t close = open == std::string::npos ? open : error.find(']', open);
    std::string offered = open == std::string::npos ? "" : error.substr(open + 8, close - open - 8);
    offered = offered.substr(0, offered.find(','));
    if (offered.rfind("rsa-sha2-", 0) == 0) offered = "ssh-rsa";
    auto known = KnownHostKeyDelegate::parse(settings.knownHostKey);
    const std::string expected = known ? known->type : "none";
    const std::string where =
        settings.settingsFile.empty() ? "the settings" : settings.settingsFile;
    return "host key type " + (offered.empty() ? std::string("unknown") : offered) + ", expected " +
           expected + ": put the server's " + offered + " key in ssh.knownHostKey in " + where;
  }
  if (!version_seen && !lines_before_version.empty()) {
    return "not an SSH server: it answered \"" +
           repairedUtf8(lines_before_version.substr(0, lines_before_version.find(" | "))) + "\"";
  }
  if (!version_seen) return "ssh transport closed: the server sent no SSH version";
  if (phase == Phase::handshake) {
    const char* banner = ssh_get_serverbanner(session);
    return "server closed the connection after its banner (" +
           repairedUtf8(banner != nullptr ? std::string_view(banner).substr(0, 128) : "") + ")" +
           (error.empty() ? "" : ": " + error.substr(0, 256));
  }
  return error.empty() ? "ssh transport closed" : "ssh transport closed: " + error.substr(0, 256);
}

int64_t keepaliveDelay(int64_t interval, int64_t silent, int64_t sinceKeepalive, bool stalled) {
  if (stalled) return std::max<int64_t>(interval / 5, 1);
  int64_t delay = 2 * interval - silent;  // the stall (the end comes after it)
  delay = std::min(delay, silent < interval ? interval - silent : interval - sinceKeepalive);
  return std::max<int64_t>(delay, 1);
}

void SSHClientSession::Impl::startKeepalive() {
  if (settings.keepaliveIntervalMs <= 0 || keepalive) return;
  auto timer = nuvix::os::Timer::init(*loop, [this](nuvix::os::TimerResult r) {
    if (r == nuvix::os::TimerResult::fired) keepaliveTick();
  });
  if (!timer) {
    kLog.err("no keepalive: cannot make a timer");
    return;
  }
  keepalive.emplace(std::move(*timer));
  heard_packets = received.in_packets;
  heard_at = keepalive_sent_at = std::chrono::steady_clock::now();
  keepalive->run(static_cast<uint64_t>(settings.keepaliveIntervalMs));
}

// Each pass over what the socket brought notes when the server was last heard from.
void SSHClientSession::Impl::noteHeard() {
  if (received.in_packets == heard_packets) return;
  heard_packets = received.in_packets;
  heard_at = std::chrono::steady_clock::now();
}

// After an interval of silence a keepalive goes out (OpenSSH answers every one), and
// another each interval the silence lasts; two intervals of silence are a stall, four the
// end. The timer is armed for the next of these moments only, so a connection the server
// keeps talking on wakes it once an interval; while stalled it looks five times an
// interval whether the server answers again.
void SSHClientSession::Impl::keepaliveTick() {
  if (phase != Phase::up || session == nullptr) return;
  const auto now = std::chrono::steady_clock::now();
  const int64_t interval = settings.keepaliveIntervalMs;
  const auto ms = [](auto d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  };
  const int64_t silent = ms(now - heard_at);
  if (stalled && silent < 2 * interval) {
    stalled = false;
    kLog.info("connection answers again");
    if (!handle_gone && handlers.stalled) handlers.stalled(false);
  }
  if (silent >= 4 * interval) {
    endTransport("connection lost: no answer from the server for " +
                 secondsText(silent / 1000 * 1000) + " s");
    return;
  }
  if (silent >= 2 * interval && !stalled) {
    stalled = true;
    kLog.err("connection stalled: no answer from the server for {} ms", silent);
    if (!handle_gone && handlers.stalled) handlers.stalled(true);
  }
  if (silent >= interval && ms(now - keepalive_sent_at) >= interval) {
    keepalive_sent_at = now;
    // The library keeps one request open at a time: the first call takes in the answer
    // to the previous one, the second sends the next (or finds it still open).
    ssh_send_keepalive(session);
    ssh_send_keepalive(session);
    if (VelmoDiagnostics::shouldLog(++keepalives_sent, 3))
      kLog.info("keepalive #{} sent after {} ms of silence", keepalives_sent, silent);
  }
  keepalive->run(static_cast<uint64_t>(std::max<int64_t>(
      keepaliveDelay(interval, silent, ms(now - keepalive_sent_at), stalled), 1)));
  pump();
}

// The library's text for what went wrong on the connection (it may quote the server).
void SSHClientSession::Impl::logPipelineError() {
  const char* error = session != nullptr ? ssh_get_error(session) : nullptr;
  std::string cause = error != nullptr && error[0] != '\0' ? error
                      : !library_warning.empty()           ? library_warning
                                                           : "the connection's socket failed";
  if (!version_seen && !lines_before_version.empty()) {
    cause += "; no SSH version from the server, which sent: " + lines_before_version;
  } else if (!version_seen) {
    cause += "; no SSH version from the server";
  }
  kLog.err("ssh root pipeline error: {}", Escaped{cause, 1024});
}

void SSHClientSession::Impl::startDeadline() {
  auto timer = nuvix::os::Timer::init(*loop, [this](nuvix::os::TimerResult r) {
    if (r == nuvix::os::TimerResult::fired) deadlinePassed();
  });
  if (!timer) {
    kLog.err("no connect deadline: cannot make a timer");
    return;
  }
  deadline.emplace(std::move(*timer));
  deadline->run(static_cast<uint64_t>(std::max<int64_t>(settings.connectTimeoutMs, 1)));
}

// The connection is not ready in time: it ends with the stage it was stuck in.
void SSHClientSession::Impl::deadlinePassed() {
  const std::string after = "timed out after " + secondsText(settings.connectTimeoutMs) + " s";
  const Channel* c = shell();
  switch (phase) {
    case Phase::idle:
    case Phase::ended:
      return;
    case Phase::tcp:
      endTransport("connect failed: " + after);
      return;
    case Phase::handshake:
    case Phase::auth:
      endTransport("ssh handshake " + after);
      return;
    case Phase::up:
      if (c != nullptr && (c->stage == Channel::Stage::pty || c->stage == Channel::Stage::exec))
        endTransport("failed to start tmux shell bootstrap: " + after);
      else
        endTransport("failed to open shell channel: " + after);
      return;
  }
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
  dropQueuedInput("the session was closed");
  deadline.reset();
  if (phase != Phase::idle && phase != Phase::ended) {
    // What the closes report when nothing was reported before.
    endTransport(shell() != nullptr ? "shell channel closed" : "ssh transport closed");
  }
  phase = Phase::ended;
  releaseSsh();
}

void SSHClientSession::Impl::releaseSsh() {
  deadline.reset();
  keepalive.reset();
  if (t_connecting == this) t_connecting = nullptr;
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
