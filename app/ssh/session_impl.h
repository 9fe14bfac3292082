// The inside of SSHClientSession: the state of the connection and of its channels, all of
// it owned by the session's event-loop thread.
#pragma once

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/event_loop.h"
#include "ssh/auth.h"
#include "ssh/connection.h"
#include "ssh/ssh_client_session.h"

namespace velmoterm::ssh {

// How long the keepalive watch may sleep, in ms: until the next keepalive may go out, the
// silence becomes a stall or the connection counts as lost, whichever comes first; while
// stalled, a fifth of the interval, to see the server answer again soon. `silent` is the
// time since the server was last heard from, `sinceKeepalive` since the last keepalive
// went out.
int64_t keepaliveDelay(int64_t interval, int64_t silent, int64_t sinceKeepalive, bool stalled);

struct TerminalWindowSize {
  int64_t columns = 1, rows = 1, widthPx = 0, heightPx = 0;
  static TerminalWindowSize clamped(int64_t c, int64_t r, int64_t w, int64_t h) {
    return {c < 1 ? 1 : c, r < 1 ? 1 : r, w < 0 ? 0 : w, h < 0 ? 0 : h};
  }
};

// One "session" channel: the interactive one, or a side command's.
struct Channel {
  enum class Kind : uint8_t { shell, command };
  enum class Stage : uint8_t {
    waiting,  // the connection is not authenticated yet
    opening,  // channel open sent
    pty,      // shell: "pty-req" sent
    exec,     // "exec" sent
    running,  // shell: ready; command: started
    stalled,  // shell: no size to ask for; nothing more is sent
  };
  struct Block {
    std::string bytes;
    size_t written = 0;
    const char* source = "live";  // for the log: "live", "flush" or "upload"
  };

  SSHClientSession::Impl* session = nullptr;
  Kind kind = Kind::shell;
  Stage stage = Stage::waiting;
  ssh_channel channel = nullptr;
  ssh_channel_callbacks_struct callbacks{};
  std::deque<Block> outbound;  // bytes waiting for the remote window
  bool eof_after_outbound = false;
  bool remote_closed = false;

  // The interactive channel.
  int64_t inbound_packets = 0;

  // A side command.
  std::string command;
  std::string log_prefix;  // "tmux insert", "tmux command", or empty for the upload
  std::string captured;
  std::optional<uint32_t> exit_status;
  SSHClientSession::OutputCompletion completion;
};

struct SSHClientSession::Impl : std::enable_shared_from_this<Impl> {
  enum class Phase : uint8_t { idle, tcp, handshake, auth, up, ended };

  Impl(ConnectionSettings s, Handlers h, Ed25519Identity key)
      : settings(std::move(s)),
        handlers(std::move(h)),
        identity(std::move(key)),
        auth(settings.username) {}
  ~Impl();

  struct Address {
    int family = 0;
    std::vector<uint8_t> bytes;  // the sockaddr
  };

  // Loop-thread work (ssh_client_session.cpp).
  void startConnect();
  void onResolved(std::deque<Address> found, const std::string& error);
  void tryNextAddress(std::string last_error);
  void onSocketReady(bool ok);
  void tcpConnected();
  void pump();
  void updateWatch();
  void afterHandshake();
  void notifyDisconnect(const std::string& reason);
  void logPipelineError();
  void endTransport(const std::string& reason);
  void startDeadline();
  void deadlinePassed();
  void startKeepalive();
  void keepaliveTick();
  void noteHeard();
  // The reason for a connection that failed before it was up, with its cause.
  std::string handshakeFailure();
  // Ends the connection with a refusal that another attempt does not mend.
  void endRefused(const std::string& reason);
  void shutdown();
  void releaseSsh();

  // Channels (channels.cpp).
  Channel& addChannel(Channel::Kind kind);
  void openWaitingChannels();
  void advance(Channel& c);
  void advanceShell(Channel& c);
  void advanceCommand(Channel& c);
  void drain(Channel& c);
  void reapClosedChannels();
  void finishCommand(Channel& c, bool channel_failed, const std::string& error);
  void failAllChannels();
  void shellReady(Channel& c);
  void queueWrite(std::string bytes, const char* source);
  // Takes a block typed for the interactive channel into the queue, or drops it (with a
  // log line) when the queue is full or the connection has ended.
  void acceptInput(std::string bytes);
  // Logs the typed bytes that the end of the connection leaves unsent, once.
  void dropQueuedInput(const std::string& reason);
  void sendWindowSize(const TerminalWindowSize& size, const char* reason);
  void startCommand(std::string command, std::string log_prefix, std::string stdin_data,
                    OutputCompletion completion);
  // Hands the interactive channel's bytes on, as far as the output flow has room; returns
  // how many were handed on (the rest stays in the library's buffer).
  size_t deliver(std::string_view bytes);
  // Reads what the library kept while the flow had no room (posted by the flow).
  void resumeReading();
  Channel* shell();

  ConnectionSettings settings;
  Handlers handlers;
  Ed25519Identity identity;
  FixedPrivateKeyAuthDelegate auth;

  std::unique_ptr<nuvix::os::EventLoopThread> thread;  // the handle's; moved out as it goes
  nuvix::os::EventLoop* loop = nullptr;                // lives until the thread has ended
  std::atomic<bool> root_up{false};                    // read by the side commands' early checks
  std::atomic<bool> closed{false};
  // Set when the session's handle goes: output, ready and disconnect are not called after.
  std::atomic<bool> handle_gone{false};

  // Loop thread only from here on.
  Phase phase = Phase::idle;
  // From connect() until the interactive channel is ready (or ends).
  std::optional<nuvix::os::Timer> deadline;
  std::deque<Address> addresses;  // still to try
  int fd = -1;
  std::optional<nuvix::os::FdWatch> watch;
  ssh_session session = nullptr;
  bool ssh_connect_called = false;
  // What the library said while the connection was set up, for the log when it fails:
  // its last warning, and the lines a server sent before (or instead of) its version.
  std::string library_warning;
  std::string lines_before_version;
  bool version_seen = false;
  ssh_event event = nullptr;
  std::vector<std::unique_ptr<Channel>> channels;
  bool shell_opened = false;  // the one interactive channel of the connection was opened
  bool pumping = false;

  bool did_disconnect = false;
  bool refused = false;  // the end is a refusal (handlers.refused)

  // Back-pressure: the channel is not read while the flow has no room.
  bool reading_paused = false;
  std::vector<char> read_buffer;  // for the bytes kept while paused; made once

  // The keepalive watch, from authentication on.
  ssh_counter_struct received{};  // the library counts the packets it reads
  std::optional<nuvix::os::Timer> keepalive;
  uint64_t heard_packets = 0;
  std::chrono::steady_clock::time_point heard_at, keepalive_sent_at;
  bool stalled = false;
  int64_t keepalives_sent = 0;
  std::deque<std::string> pending_outbound;  // sent before the shell was ready
  // Typed bytes not yet handed to the library: pending_outbound and the interactive
  // channel's outbound queue together.
  size_t queued_input_bytes = 0;
  // Typed bytes dropped since the queue was last found full or the connection ended.
  size_t dropped_input_bytes = 0;
  int64_t input_drops = 0;
  int64_t outbound_write_count = 0;
  int64_t window_size_update_count = 0;
  bool did_log_window_size_before_shell = false;
  std::optional<TerminalWindowSize> latest_window_size;
};

}  // namespace velmoterm::ssh
