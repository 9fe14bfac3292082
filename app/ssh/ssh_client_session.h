// One SSH connection to the configured server and the one interactive channel on it.
//
//   auto session = SSHClientSession::create(settings, {
//       .output = [](std::string_view bytes) { ... },        // remote output, in order
//       .ready = [] { ... },                                 // bootstrap started
//       .disconnect = [](const std::string& reason) { ... },  // once per session
//   });
//   (*session)->updateWindowSize(80, 24, 0, 0);
//   (*session)->connect();
//   (*session)->send("ls\r");
//
// The session runs on an event-loop thread of its own (the host name is looked up on a
// short-lived thread beside it); every callback and completion is called there (the early outcomes
// of the side commands excepted, which complete on the caller's thread before the call returns).
// The public operations may be called from any thread. The connection: TCP with no-delay, SSH with
// host-key algorithms restricted to the configured key's type, the host key compared byte for byte
// with the configured one before any authentication request, then exactly one public-key offer, all
// within the settings' connect timeout (until ready); from then on keepalives
// ("keepalive@openssh.com") watch the link. A "session" channel with a pseudo-terminal
// runs the tmux bootstrap command, once per connection; further "session" channels run side
// commands. A session is connected once and never reused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "datastruct/result.h"
#include "ssh/connection.h"
#include "ssh/output_flow.h"
#include "ssh/remote_session.h"

namespace velmoterm::ssh {

class SSHClientSession final : public RemoteSession {
 public:
  struct Handlers {
    std::function<void(std::string_view bytes)> output;
    std::function<void()> ready;
    std::function<void(const std::string& reason)> disconnect;
    // Optional: bounds what `output` was given and its consumer has not given back yet;
    // the channel is not read while the bound is reached. Without it `output` must take
    // the bytes at once.
    std::shared_ptr<OutputFlow> flow;
    // Optional: the server stopped answering (true, after two keepalive intervals of
    // silence) or answers again (false). Four intervals of silence end the connection.
    std::function<void(bool stalled)> stalled;
    // Optional: the server or the settings refused the connection in a way that another
    // attempt does not mend (the host key, the authentication); called instead of
    // `disconnect` when set.
    std::function<void(const std::string& reason)> refused;
  };
  // Most bytes of one output call.
  static constexpr size_t kMaxOutputChunk = 64 * 1024;

  // Most bytes typed for the interactive channel that wait for the server (its window
  // closed, the socket backed up, or no shell yet): what comes on top is dropped, and the
  // log says so. Far more than anyone types during a stall.
  static constexpr size_t kMaxQueuedInputBytes = size_t{1} << 20;

  // Most output bytes a side command keeps.
  static constexpr size_t kMaxCapturedOutputBytes = 512;

  // Fails with the identity's failure text; nothing is left running then.
  static nuvix::Result<std::unique_ptr<SSHClientSession>, std::string> create(
      ConnectionSettings settings, Handlers handlers);
  // Closes the session without waiting: the loop thread finishes the shutdown on its own
  // (also when it is inside a callback at this moment). From here on the output, ready and
  // disconnect handlers are not called; one that is running may still return afterwards,
  // so the handlers must own what they use. Side commands still running complete false.
  ~SSHClientSession() override;
  SSHClientSession(const SSHClientSession&) = delete;
  SSHClientSession& operator=(const SSHClientSession&) = delete;

  void connect() override;
  // Bytes for the interactive channel, written in call order; queued until the bootstrap
  // has been started, and while the server does not take them (up to
  // kMaxQueuedInputBytes). Bytes of a connection that has ended are dropped, and so are
  // those still queued when it ends, with a log line. Empty blocks are ignored.
  void send(std::string_view bytes) override;
  // Columns and rows at least 1, pixel sizes at least 0. Sent as a window change once the
  // channel is ready; before that the latest size is kept for the pseudo-terminal request.
  void updateWindowSize(int64_t columns, int64_t rows, int64_t width_px,
                        int64_t height_px) override;
  // Closes the channels and the connection; side commands still running complete false.
  // Any thread, any number of times.
  void close() override;

  // Side commands, each on a channel of its own. Success means exactly: the server sent
  // "exit-status" 0. Every call completes exactly once, false when the channel or the
  // connection ends first.
  void insertTextViaTmux(std::string_view text, Completion completion) override;
  void insertImageViaRemoteFile(std::string data, std::string_view remote_path,
                                Completion completion) override;
  void runTmuxCommand(std::string_view command, OutputCompletion completion) override;

  // Waits until the loop threads of the sessions that were closed have ended. A program
  // that made sessions calls it before it exits.
  static void joinEndedThreads();

  // One POSIX shell word equal to `text`: '…' with every ' written as '"'"'.
  static std::string shellSingleQuoted(std::string_view text);
  // The remote script that reads the text to paste from its standard input into the tmux
  // buffer `buffer_name`, then pastes that buffer into the session's active pane and deletes
  // it. The text never enters the command line.
  static std::string tmuxDictationInsertCommand(std::string_view buffer_name);
  // "velmoterm-" and a new random UUID: a paste buffer nothing else uses.
  static std::string newPasteBufferName();
  // `text` without the bracketed-paste markers ESC "[200~" and ESC "[201~", which would let
  // pasted text end the paste early and be read as typed input.
  static std::string withoutPasteMarkers(std::string_view text);
  // A new random (version 4) UUID: upper-case hexadecimal in groups of 8, 4, 4, 4 and 12.
  static std::string randomUUID();
  // The remote script that stores standard input at `remote_path` atomically.
  static std::string remoteImageUploadCommand(std::string_view remote_path);
  // The first `max_bytes` as UTF-8 (ill-formed sequences as U+FFFD), CR as \r, LF as \n,
  // and "…" when cut.
  static std::string logPreview(std::string_view bytes, size_t max_bytes = 80);
  // `text` as UTF-8 without control characters (C0, DEL, C1), ill-formed sequences as
  // U+FFFD: the form of a disconnect reason that may be shown in the terminal.
  static std::string strippedOfControls(std::string_view text);
  // UTF-8 with every ill-formed sequence as U+FFFD.
  static std::string repairedUtf8(std::string_view bytes);

  struct Impl;

 private:
  explicit SSHClientSession(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

}  // namespace velmoterm::ssh
