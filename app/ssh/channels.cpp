// The session's channels: the interactive one with its bootstrap, and the side commands;
// their outbound queues, which drain as the remote window opens, and their ends.
#include <algorithm>

#include "runtime/diagnostics.h"
#include "ssh/session_impl.h"
#include "ssh/ssh_log.h"

namespace velmoterm::ssh {

namespace {

constexpr SessionLog kLog;
using runtime::VelmoDiagnostics;
// Most bytes handed to the library at once: it copies them into its socket buffer, which
// is only given more once the socket has taken them.
constexpr size_t kMaxWriteBytes = 64 * 1024;
using Stage = Channel::Stage;

// The return value tells the library how many bytes were consumed; it keeps the rest. Standard
// output and standard error are treated alike: both go to the terminal for the shell, and both
// into one capture for a command.
int onData(ssh_session, ssh_channel, void* data, uint32_t len, int is_stderr, void* userdata) {
  auto& c = *static_cast<Channel*>(userdata);
  const std::string_view bytes(static_cast<const char*>(data), len);
  if (c.kind == Channel::Kind::shell) {
    ++c.inbound_packets;
    if (VelmoDiagnostics::shouldLog(c.inbound_packets, 10)) {
      kLog.info("inbound packet #{} type={} bytes={}", c.inbound_packets,
                is_stderr ? "stderr" : "data", len);
    }
    // What the flow has no room for stays in the library's buffer: its window is not
    // opened again for it, and it comes back here with the next packet or is read once
    // the room is back.
    if (!bytes.empty()) return static_cast<int>(c.session->deliver(bytes));
  } else {
    // The append below never exceeds the room, so the capture stays within its limit and this
    // subtraction cannot wrap. Output past the limit is discarded but still reported as consumed,
    // so a talkative command is not held up by a closed window.
    const size_t room = SSHClientSession::kMaxCapturedOutputBytes - c.captured.size();
    c.captured.append(bytes.substr(0, room));
  }
  return static_cast<int>(len);
}

void onEof(ssh_session, ssh_channel, void* userdata) {
  auto& c = *static_cast<Channel*>(userdata);
  if (c.kind == Channel::Kind::shell) kLog.info("shell input closed by remote");
}

// Only sets a flag, because the library is still using the channel while it runs this callback.
// reapClosedChannels frees the channel later.
void onClose(ssh_session, ssh_channel, void* userdata) {
  static_cast<Channel*>(userdata)->remote_closed = true;
}

// For a command the status is kept until finishCommand, where zero means success and a missing
// status means failure.
void onExitStatus(ssh_session, ssh_channel, int status, void* userdata) {
  auto& c = *static_cast<Channel*>(userdata);
  if (c.kind == Channel::Kind::shell)
    kLog.info("shell exit status={}", status);
  else
    c.exit_status = static_cast<uint32_t>(status);
}

void onExitSignal(ssh_session, ssh_channel, const char* signal, int, const char*, const char*,
                  void* userdata) {
  // A command ended by a signal gets no exit status from here, so finishCommand reports it as
  // failed.
  auto& c = *static_cast<Channel*>(userdata);
  if (c.kind == Channel::Kind::shell) {
    kLog.info("shell inbound event=exit-signal signal={}", Escaped{signal ? signal : "", 32});
  }
}

}  // namespace

// Hands bytes to the terminal as far as the flow grants room and returns how many were taken. If
// 10 bytes arrive and the flow grants 4, those 4 are passed on, reading is marked as paused and 4
// is returned, which leaves 6 with the library.
size_t SSHClientSession::Impl::deliver(std::string_view bytes) {
  // Bytes nobody takes any more are dropped.
  if (handle_gone || !handlers.output) return bytes.size();
  size_t done = 0;
  while (done < bytes.size()) {
    const size_t wanted = std::min(kMaxOutputChunk, bytes.size() - done);
    const size_t n = handlers.flow ? handlers.flow->take(wanted) : wanted;
    if (n > 0) {
      handlers.output(bytes.substr(done, n));
      done += n;
    }
    // A short grant can only come from a flow, since without one the full amount is granted; that
    // is why the flow is used below without a null check.
    if (n < wanted) {
      if (!reading_paused) {
        reading_paused = true;
        kLog.info("shell output paused: {} bytes on the way to the terminal",
                  static_cast<uint64_t>(handlers.flow->inFlight()));
      }
      break;
    }
  }
  return done;
}

// Picks up the output that deliver left behind, once the flow has room again. The pause flag is
// cleared before the loop because the loop runs only while it is unset, and a new shortage sets it
// again.
void SSHClientSession::Impl::resumeReading() {
  Channel* c = shell();
  if (phase != Phase::up || c == nullptr || c->channel == nullptr || handle_gone) return;
  if (reading_paused) {
    reading_paused = false;
    kLog.info("shell output resumed");
  }
  if (read_buffer.empty()) read_buffer.resize(kMaxOutputChunk);
  // What the library kept, stdout then stderr; reading it opens the window again.
  for (const int is_stderr : {0, 1}) {
    while (!reading_paused && c->channel != nullptr && !c->remote_closed) {
      const int kept = ssh_channel_poll(c->channel, is_stderr);
      // Zero means nothing is kept for this stream; a negative value means an error or the end of
      // the stream.
      if (kept <= 0) break;
      const size_t wanted = std::min<size_t>(read_buffer.size(), static_cast<size_t>(kept));
      const size_t n = handlers.flow ? handlers.flow->take(wanted) : wanted;
      if (n == 0) {
        reading_paused = true;
        break;
      }
      const int got = ssh_channel_read_nonblocking(c->channel, read_buffer.data(),
                                                   static_cast<uint32_t>(n), is_stderr);
      const size_t used = got > 0 ? static_cast<size_t>(got) : 0;
      // Room that was taken but not filled goes back, or the flow would count bytes that never
      // reach the terminal. With 1000 taken and 600 read, 400 are returned.
      if (handlers.flow && used < n) handlers.flow->give(n - used);
      if (used == 0) break;
      if (!handle_gone && handlers.output) handlers.output({read_buffer.data(), used});
      // The flow granted less than was asked, so it is full; the remainder waits for the next
      // resume.
      if (n < wanted) reading_paused = true;
    }
  }
  pump();
}

// Null before the interactive channel has been added and after it has been reaped, so callers have
// to check.
Channel* SSHClientSession::Impl::shell() {
  for (auto& c : channels) {
    if (c->kind == Channel::Kind::shell) return c.get();
  }
  return nullptr;
}

// Each channel is held by a unique_ptr, so the returned reference and the pointer given to the
// callbacks stay valid when the vector grows or shifts. They end when the channel is erased.
Channel& SSHClientSession::Impl::addChannel(Channel::Kind kind) {
  auto c = std::make_unique<Channel>();
  c->session = this;
  c->kind = kind;
  Channel& ref = *c;
  // The interactive channel opens first.
  if (kind == Channel::Kind::shell)
    channels.insert(channels.begin(), std::move(c));
  else
    channels.push_back(std::move(c));
  return ref;
}

void SSHClientSession::Impl::openWaitingChannels() {
  // One interactive channel per connection: once it has ended, side commands open none.
  if (!shell_opened) {
    shell_opened = true;
    addChannel(Channel::Kind::shell);
  }
  for (auto& c : channels) {
    // Each channel leaves the waiting stage here once, so calling this again touches only newly
    // added ones.
    if (c->stage != Stage::waiting) continue;
    c->channel = ssh_channel_new(session);
    if (c->channel == nullptr) {
      // Without its shell the whole connection is ended, whereas a side command that gets no
      // channel fails alone.
      if (c->kind == Channel::Kind::shell) {
        endTransport("failed to open shell channel: out of memory");
        return;
      }
      finishCommand(*c, true, "out of memory");
      continue;
    }
    // The library keeps a pointer to this structure, not a copy, so it lives in the Channel and is
    // unregistered before the Channel goes.
    ssh_callbacks_init(&c->callbacks);
    c->callbacks.userdata = c.get();
    c->callbacks.channel_data_function = onData;
    c->callbacks.channel_eof_function = onEof;
    c->callbacks.channel_close_function = onClose;
    c->callbacks.channel_exit_status_function = onExitStatus;
    c->callbacks.channel_exit_signal_function = onExitSignal;
    ssh_set_channel_callbacks(c->channel, &c->callbacks);
    // Nothing has been sent yet; the open request is made by advanceShell or advanceCommand.
    c->stage = Stage::opening;
  }
}

// Moves one channel as far as it can go without blocking. It is meant to be called repeatedly, and
// does nothing for a channel that is closed or a command whose completion has already been used.
void SSHClientSession::Impl::advance(Channel& c) {
  if (c.channel == nullptr || c.remote_closed) return;
  if (c.kind == Channel::Kind::command && !c.completion) return;  // finished
  if (c.kind == Channel::Kind::shell)
    advanceShell(c);
  else
    advanceCommand(c);
}

// Runs the stages opening, pty, exec and running in that order, several in one call when the
// replies are already there. On SSH_AGAIN the stage stays as it is, so the next call repeats the
// same request, which is how the library continues a pending one.
void SSHClientSession::Impl::advanceShell(Channel& c) {
  if (c.stage == Stage::opening) {
    const int rc = ssh_channel_open_session(c.channel);
    if (rc == SSH_AGAIN) return;
    if (rc != SSH_OK) {
      const std::string error = ssh_get_error(session);
      kLog.err("shell channel error: {}", Escaped{error, 512});
      endTransport("failed to open shell channel: " + error);
      return;
    }
    kLog.info("session channel opened");
    kLog.info("shell channel active");
    // The pty stage reads the size without checking it, so a missing one must stop here. No branch
    // below handles the stalled stage, so later calls send nothing.
    if (!latest_window_size) {
      notifyDisconnect("missing initial terminal size before PTY bootstrap");
      c.stage = Stage::stalled;
      return;
    }
    const TerminalWindowSize& size = *latest_window_size;
    kLog.info("requesting pty cols={} rows={} px={}x{} tmux_session={}", size.columns, size.rows,
              size.widthPx, size.heightPx, VelmoTermConnection::tmuxSessionName);
    c.stage = Stage::pty;
  }
  if (c.stage == Stage::pty) {
    const TerminalWindowSize& size = *latest_window_size;
    // The cap is applied in 64 bits before narrowing, so 70000 columns become 65535 rather than an
    // overflowed int.
    const int rc = ssh_channel_request_pty_size(
        c.channel, "xterm-256color", static_cast<int>(std::min<int64_t>(size.columns, 65535)),
        static_cast<int>(std::min<int64_t>(size.rows, 65535)));
    if (rc == SSH_AGAIN) return;
    if (rc != SSH_OK) {
      // The library reports a refusal and a lost connection with the same kind of error. Only when
      // the session is connected and the channel open is it taken as a refusal.
      if (!ssh_is_connected(session) || !ssh_channel_is_open(c.channel)) {
        const std::string error = ssh_get_error(session);
        kLog.err("shell channel error: {}", Escaped{error, 512});
        notifyDisconnect("failed to start tmux shell bootstrap: " + error);
        ssh_channel_close(c.channel);
        return;
      }
      // The server refused the pseudo-terminal; the bootstrap goes ahead without one.
      kLog.info("shell inbound event=pty-req failure");
    }
    c.stage = Stage::exec;
  }
  if (c.stage == Stage::exec) {
    const int rc =
        ssh_channel_request_exec(c.channel, VelmoTermConnection::tmuxBootstrapCommand().c_str());
    if (rc == SSH_AGAIN) return;
    if (rc != SSH_OK) {
      if (!ssh_is_connected(session) || !ssh_channel_is_open(c.channel)) {
        const std::string error = ssh_get_error(session);
        kLog.err("shell channel error: {}", Escaped{error, 512});
        notifyDisconnect("failed to start tmux shell bootstrap: " + error);
        ssh_channel_close(c.channel);
        // Makes advance leave the channel alone and reapClosedChannels remove it.
        c.remote_closed = true;
        return;
      }
      // The server refused the command. The request has been sent, which is what ready
      // waits for; what becomes of the channel is the server's business.
      kLog.info("shell inbound event=exec failure");
    }
    shellReady(c);
  }
  if (c.stage == Stage::running) drain(c);
}

// The order matters: sendWindowSize does nothing unless the stage is running, the size goes out
// ahead of queued typing, and that typing is queued before the ready handler can add more.
void SSHClientSession::Impl::shellReady(Channel& c) {
  c.stage = Stage::running;
  deadline.reset();
  kLog.info("tmux bootstrap ready");
  // The size may have changed since the pseudo-terminal was requested, so the latest one is sent
  // again.
  if (latest_window_size) sendWindowSize(*latest_window_size, "shell ready");
  if (!pending_outbound.empty()) {
    kLog.info("flushing queued outbound packets count={}", pending_outbound.size());
    std::deque<std::string> blocks = std::move(pending_outbound);
    // A moved-from deque has no guaranteed content, so it is emptied explicitly.
    pending_outbound.clear();
    for (std::string& block : blocks)
      queueWrite(std::move(block), "flush");
  }
  drain(c);
  if (!handle_gone && handlers.ready) handlers.ready();
}

// Appends to the shell's queue without sending or counting; acceptInput has already added the
// bytes to queued_input_bytes, and drain takes them off.
void SSHClientSession::Impl::queueWrite(std::string bytes, const char* source) {
  Channel* c = shell();
  if (c == nullptr) return;
  const int64_t n = ++outbound_write_count;
  if (VelmoDiagnostics::shouldLog(n, 6)) {
    // The bytes are what the user types: the preview stays out of the log.
    kLog.info("outbound write #{} source={} bytes={} preview=<private>", n, source, bytes.size());
  }
  c->outbound.push_back({std::move(bytes), 0, source});
}

// Accepts typing at any stage. One counter, queued_input_bytes, bounds the blocks waiting for the
// shell and those already in its outbound queue together.
void SSHClientSession::Impl::acceptInput(std::string bytes) {
  if (did_disconnect || phase == Phase::ended) {
    // Nothing will send them: the bridge makes a new session for the next connection.
    input_drops += 1;
    dropped_input_bytes += bytes.size();
    if (VelmoDiagnostics::shouldLog(input_drops, 3)) {
      kLog.err("input dropped: {} bytes typed after the connection ended",
               static_cast<uint64_t>(dropped_input_bytes));
    }
    return;
  }
  // Once the queue is full, typing is dropped until half of it has gone out: nothing typed
  // later slips in between the blocks that were dropped.
  constexpr size_t kBound = SSHClientSession::kMaxQueuedInputBytes;
  // With a bound of 1000 and 900 queued, a block of 200 is dropped. A following block of 50 would
  // fit, but is dropped too until no more than 500 bytes are queued.
  const bool dropping = dropped_input_bytes > 0 && queued_input_bytes > kBound / 2;
  if (dropping || queued_input_bytes + bytes.size() > kBound) {
    // Still zero only for the first block of a run of drops, so each run is logged once here.
    if (dropped_input_bytes == 0) {
      kLog.err("input dropped: the server has not taken the {} bytes typed before",
               static_cast<uint64_t>(queued_input_bytes));
    }
    dropped_input_bytes += bytes.size();
    return;
  }
  if (dropped_input_bytes > 0) {
    kLog.info("input kept again after {} bytes were dropped",
              static_cast<uint64_t>(dropped_input_bytes));
    dropped_input_bytes = 0;
  }
  queued_input_bytes += bytes.size();
  // Before the running stage, blocks go to pending_outbound instead, and shellReady moves them
  // over in the order they were typed.
  if (Channel* c = shell(); c != nullptr && c->stage == Stage::running) {
    queueWrite(std::move(bytes), "live");
    pump();
    return;
  }
  const size_t bytes_count = bytes.size();
  pending_outbound.push_back(std::move(bytes));
  const auto depth = static_cast<int64_t>(pending_outbound.size());
  if (VelmoDiagnostics::shouldLog(depth, 2)) {
    kLog.info("queued outbound bytes={} depth={} while shell channel is not ready", bytes_count,
              depth);
  }
}

// Reports and discards everything typed but not sent. With 300 bytes queued and 50 already
// dropped, it logs 350. Counters and both queues are cleared together, because the bound in
// acceptInput relies on their agreement.
void SSHClientSession::Impl::dropQueuedInput(const std::string& reason) {
  const size_t lost = queued_input_bytes + dropped_input_bytes;
  if (lost > 0) {
    kLog.err("input dropped: {} bytes typed were not sent: {}", static_cast<uint64_t>(lost),
             Escaped{reason, 512});
  }
  queued_input_bytes = 0;
  dropped_input_bytes = 0;
  pending_outbound.clear();
  if (Channel* c = shell()) c->outbound.clear();
}

// Sends queued blocks in order until the queue is empty or the socket, the window or the library
// cannot take more. A partly sent block stays at the front with its offset, so the next call
// continues from there.
void SSHClientSession::Impl::drain(Channel& c) {
  const bool typed = c.kind == Channel::Kind::shell;
  while (!c.outbound.empty()) {
    // What the socket has not taken stays here, in the bounded queue, rather than in the
    // library's buffer, which would grow without bound while the server does not read.
    if (ssh_get_poll_flags(session) & SSH_WRITE_PENDING) return;
    Channel::Block& block = c.outbound.front();
    const uint32_t window = ssh_channel_window_size(c.channel);
    if (window == 0) return;  // the rest goes when the server opens the window again
    // With 70000 bytes left in the block and a window of 20000, 20000 are offered; with a larger
    // window the cap of 65536 applies.
    const size_t n =
        std::min({static_cast<size_t>(window), kMaxWriteBytes, block.bytes.size() - block.written});
    const int rc =
        ssh_channel_write(c.channel, block.bytes.data() + block.written, static_cast<uint32_t>(n));
    if (rc == SSH_AGAIN || rc == 0) return;
    if (rc < 0) {
      const std::string error = ssh_get_error(session);
      // A command with a gap in its input is useless, so it fails at once. The shell drops only
      // the failed block and goes on with the next.
      if (c.kind == Channel::Kind::command) {
        finishCommand(c, true, error);
        ssh_channel_close(c.channel);
        return;
      }
      kLog.err("outbound write failed source={} bytes={} error={}", block.source,
               block.bytes.size(), Escaped{error});
      // The written part was subtracted as it went out, so only the rest is taken off here: 60 for
      // a block of 100 with 40 written.
      if (typed) queued_input_bytes -= block.bytes.size() - block.written;
      c.outbound.pop_front();
      continue;
    }
    block.written += static_cast<size_t>(rc);
    if (typed) queued_input_bytes -= static_cast<size_t>(rc);
    if (block.written == block.bytes.size()) c.outbound.pop_front();
  }
  // Reached only when the queue is empty, so EOF follows the last byte of an upload. Clearing the
  // flag keeps it from being sent twice.
  if (c.eof_after_outbound) {
    c.eof_after_outbound = false;
    ssh_channel_send_eof(c.channel);
  }
}

// Does nothing until the shell is running; shellReady sends the stored size at that point.
void SSHClientSession::Impl::sendWindowSize(const TerminalWindowSize& size, const char* reason) {
  Channel* c = shell();
  if (c == nullptr || c->stage != Stage::running) return;
  // The library's window change carries no pixel sizes.
  ssh_channel_change_pty_size(c->channel, static_cast<int>(std::min<int64_t>(size.columns, 65535)),
                              static_cast<int>(std::min<int64_t>(size.rows, 65535)));
  const int64_t n = ++window_size_update_count;
  if (VelmoDiagnostics::shouldLog(n, 4)) {
    kLog.info("window update #{} reason={} cols={} rows={} px={}x{}", n, reason, size.columns,
              size.rows, size.widthPx, size.heightPx);
  }
}

// Hands the work to the loop. The captured self keeps the session alive until the posted function
// has run, and the completion sits behind a shared pointer so that it can still be called here if
// posting fails.
void SSHClientSession::Impl::startCommand(std::string command, std::string log_prefix,
                                          std::string stdin_data, OutputCompletion completion) {
  auto self = shared_from_this();
  auto done = std::make_shared<OutputCompletion>(std::move(completion));
  // The log prefix is copied rather than moved because the failure message below still needs it.
  const bool posted = loop->post([self, done, command = std::move(command), log_prefix,
                                  stdin_data = std::move(stdin_data)]() mutable {
    Channel& c = self->addChannel(Channel::Kind::command);
    c.command = std::move(command);
    c.log_prefix = std::move(log_prefix);
    c.completion = std::move(*done);
    if (!stdin_data.empty()) {
      c.outbound.push_back({std::move(stdin_data), 0, "upload"});
      c.eof_after_outbound = true;
    }
    // With no connection to wait for, the command fails now and its channel is removed. In a phase
    // that is neither this nor up, it stays waiting until openWaitingChannels runs.
    if (self->phase == Phase::ended || self->phase == Phase::idle) {
      self->finishCommand(c, true, "ssh connection closed");
      self->reapClosedChannels();
      return;
    }
    if (self->phase == Phase::up) self->openWaitingChannels();
    self->pump();
  });
  // The posted function will not run, so the completion is called directly from here.
  if (!posted && *done) {
    kLog.err("{} exec request failed: ssh session closed",
             log_prefix.empty() ? "clipboard image upload" : log_prefix);
    (*done)(false, "");
  }
}

// The same scheme as advanceShell without the pseudo-terminal. A failure goes to the command's
// completion and leaves the connection alone.
void SSHClientSession::Impl::advanceCommand(Channel& c) {
  if (c.stage == Stage::opening) {
    const int rc = ssh_channel_open_session(c.channel);
    if (rc == SSH_AGAIN) return;
    if (rc != SSH_OK) {
      finishCommand(c, true, ssh_get_error(session));
      return;
    }
    c.stage = Stage::exec;
  }
  if (c.stage == Stage::exec) {
    const int rc = ssh_channel_request_exec(c.channel, c.command.c_str());
    if (rc == SSH_AGAIN) return;
    if (rc != SSH_OK) {
      // An open channel means that the server turned the request down; otherwise the library's
      // error tells why the channel is gone.
      finishCommand(
          c, true,
          ssh_channel_is_open(c.channel) ? "exec request refused" : ssh_get_error(session));
      ssh_channel_close(c.channel);
      return;
    }
    c.stage = Stage::running;
    // Standard input: what the command was given, then EOF.
    if (c.outbound.empty()) ssh_channel_send_eof(c.channel);
  }
  if (c.stage == Stage::running) drain(c);
}

// Reports a command's result at most once. The completion is moved out and cleared before it is
// called, so a later or nested call returns at the first line, and advance and reapClosedChannels
// see the command as finished.
void SSHClientSession::Impl::finishCommand(Channel& c, bool channel_failed,
                                           const std::string& error) {
  if (!c.completion) return;
  OutputCompletion completion = std::move(c.completion);
  c.completion = nullptr;
  const bool upload = c.log_prefix.empty();
  if (channel_failed) {
    if (upload)
      kLog.err("clipboard image upload exec failed: {}", Escaped{error});
    else
      kLog.err("{} exec request failed: {}", c.log_prefix, Escaped{error});
    completion(false, "");
    return;
  }
  const bool success = c.exit_status && *c.exit_status == 0;
  // The capture limit can cut a multi-byte character in half, and a command may print any bytes.
  const std::string output = SSHClientSession::repairedUtf8(c.captured);
  if (!success) {
    // Logged as Optional(1) for status 1 and as nil when none arrived.
    const std::string status =
        c.exit_status ? "Optional(" + std::to_string(*c.exit_status) + ")" : "nil";
    if (upload) {
      kLog.err("clipboard image upload failed status={} output={}", status,
               Escaped{output, SSHClientSession::kMaxCapturedOutputBytes});
    } else {
      kLog.err("{} exec failed status={} output={}", c.log_prefix, status,
               Escaped{output, SSHClientSession::kMaxCapturedOutputBytes});
    }
  }
  completion(success, output);
}

// Removes channels that have ended and commands that have been answered, reporting each result
// before the channel is freed. The index advances only past channels that stay, since erasing
// moves the next one into the current position.
void SSHClientSession::Impl::reapClosedChannels() {
  for (size_t i = 0; i < channels.size();) {
    Channel& c = *channels[i];
    // A channel that has not finished opening is not open in the library's eyes either, so the
    // closed test applies only to later stages.
    const bool opened = c.stage != Stage::waiting && c.stage != Stage::opening;
    const bool ended =
        c.remote_closed || c.channel == nullptr || (opened && ssh_channel_is_closed(c.channel));
    const bool finished = c.kind == Channel::Kind::command && !c.completion;
    if (!ended && !finished) {
      ++i;
      continue;
    }
    if (c.kind == Channel::Kind::shell) {
      if (opened) kLog.info("shell channel inactive");
      notifyDisconnect("shell channel closed");
    } else {
      // Judges the command by the exit status and output received so far; it has no effect if the
      // command was already answered.
      finishCommand(c, false, "");
    }
    if (c.channel != nullptr) {
      // The callbacks structure is part of the Channel erased below, so the library must let go of
      // it first.
      ssh_remove_channel_callbacks(c.channel, &c.callbacks);
      ssh_channel_free(c.channel);  // sends our close when it is still open
    }
    channels.erase(channels.begin() + static_cast<ptrdiff_t>(i));
  }
}

// Answers the outstanding commands when the connection ends, without removing any channel. Those
// not yet running fail outright; a running one is judged by what has arrived, so an exit status of
// 0 already received still counts as success.
void SSHClientSession::Impl::failAllChannels() {
  for (auto& c : channels) {
    if (c->kind != Channel::Kind::command) continue;
    if (c->stage == Stage::waiting || c->stage == Stage::opening || c->stage == Stage::exec) {
      finishCommand(*c, true, "ssh connection closed");
    } else {
      finishCommand(*c, false, "");
    }
  }
}

}  // namespace velmoterm::ssh
