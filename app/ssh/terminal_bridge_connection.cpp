// The bridge's connection lifecycle: when it connects, how a new session replaces the old
// one (generations drop what a replaced session still reports), what a ready session
// starts, and the reconnect back-off after a loss.
#include <algorithm>

#include "runtime/velmo_log.h"
#include "ssh/terminal_bridge.h"

namespace velmoterm::ssh {

using platform::log::pub;
using runtime::VelmoLog;

int64_t TerminalBridge::reconnectDelaySeconds(int64_t attempt) {
  const int64_t exponent = std::clamp<int64_t>(attempt - 1, 0, 3);
  return std::min<int64_t>(8, std::max<int64_t>(1, int64_t{1} << exponent));
}

void TerminalBridge::maybeStartSSHConnection(const std::string& reason) {
  if (!latestWindowSize_) {
    VelmoLog::terminal.info("deferring ssh connect until terminal size is available reason={}",
                            pub(reason));
    emitStatusLine("[velmoterm] waiting for terminal size before ssh connect...");
    return;
  }
  startSSHConnection(reason);
}

void TerminalBridge::startSSHConnection(const std::string& reason) {
  if (isShuttingDown_ || !latestWindowSize_) return;
  if (reconnectWorkItem_) mainQueue().cancel(*reconnectWorkItem_);
  reconnectWorkItem_.reset();
  const int64_t generation = ++connectionGeneration_;
  outputRoad_->setLive(0);
  closeAndClearSSH();

  // The settings are read afresh for every connection. A failure to read them or to make
  // the session is shown once, with the file and its fix, and tried again when the files
  // change or a key asks for it: another attempt alone would fail the same way.
  auto settings = services_.loadSettings();
  if (!settings) {
    emitStatusLine("[velmoterm] cannot connect: " + settings.error());
    VelmoLog::terminal.error("ssh generation={} not started reason={}", generation,
                             pub(settings.error()));
    waitForSettingsFix();
    return;
  }
  emitStatusLine("[velmoterm] connecting to " + settings->username + "@" + settings->host + ":" +
                 std::to_string(settings->port) +
                 " (tmux: " + std::string(VelmoTermConnection::tmuxSessionName) + ")...");
  VelmoLog::terminal.info("starting ssh generation={} reason={} host={}", generation, pub(reason),
                          pub(settings->host));
  const std::string settingsFile = settings->settingsFile;
  flow_ = std::make_shared<OutputFlow>();
  auto session = services_.makeSession(std::move(*settings), sessionHandlers(generation));
  if (!session) {
    const std::string failure =
        session.error() + (settingsFile.empty() ? "" : " (" + settingsFile + ")");
    emitStatusLine("[velmoterm] cannot connect: " + failure);
    VelmoLog::terminal.error("ssh generation={} not started reason={}", generation, pub(failure));
    waitForSettingsFix();
    return;
  }
  ssh_ = std::move(*session);
  const TerminalWindowSize& size = *latestWindowSize_;
  ssh_->updateWindowSize(size.columns, size.rows, size.widthPx, size.heightPx);
  ssh_->connect();
}

// Called on the session's thread: each only queues a main-queue job that carries the
// session's generation.
SSHClientSession::Handlers TerminalBridge::sessionHandlers(int64_t generation) {
  platform::dispatch::MainQueue* queue = &mainQueue();
  std::weak_ptr<TerminalBridge> weak = weak_from_this();
  SSHClientSession::Handlers handlers;
  handlers.flow = flow_;
  handlers.output = [queue, weak, generation, flow = flow_,
                     road = outputRoad_](std::string_view bytes) {
    // The bytes count against the flow until the write into the surface is done, or until
    // the job that drops them is gone.
    auto lease = std::make_shared<FlowLease>(flow, bytes.size());
    auto chunk = std::make_shared<const std::string>(bytes);
    // The main thread hears of the bytes once they are in the terminal: a notice for the
    // bytes written since the last (the log lines go from the writer's thread).
    const auto written = [weak, generation, chunk, road] {
      road->noteRemoteData(*chunk, "ssh");
      road->noticeWritten(road, weak, generation);
    };
    if (road->tryWrite(generation, chunk, lease, written)) return;
    // The main road: the bytes go on from the main thread, after what is queued there.
    queue->post([weak, generation, lease = std::move(lease), chunk, road]() mutable {
      if (auto bridge = weak.lock(); bridge && bridge->connectionGeneration_ == generation)
        bridge->receiveRemoteData(*chunk, "ssh", std::move(lease));
      road->mainChunkDone();
    });
  };
  handlers.stalled = [queue, weak, generation](bool stalled) {
    queue->post([weak, generation, stalled] {
      if (auto bridge = weak.lock()) bridge->handleStall(stalled, generation);
    });
  };
  handlers.refused = [queue, weak, generation](const std::string& reason) {
    VelmoLog::app.info("ssh disconnected: {}", pub(reason));
    queue->post([weak, generation, reason] {
      if (auto bridge = weak.lock()) bridge->handleRefusal(reason, generation);
    });
  };
  handlers.ready = [queue, weak, generation] {
    queue->post([weak, generation] {
      if (auto bridge = weak.lock()) bridge->handleReady(generation);
    });
  };
  handlers.disconnect = [queue, weak, generation](const std::string& reason) {
    VelmoLog::app.info("ssh disconnected: {}", pub(reason));
    queue->post([weak, generation, reason] {
      if (auto bridge = weak.lock()) bridge->handleDisconnect(reason, generation);
    });
  };
  return handlers;
}

void TerminalBridge::handleReady(int64_t generation) {
  if (generation != connectionGeneration_) return;
  reconnectAttempt_ = 0;
  sessionReady_ = true;
  updateTopRight();
  emitStatusLine("[velmoterm] ssh connected (tmux session: " +
                 std::string(VelmoTermConnection::tmuxSessionName) + ")");
  // From here on the session's bytes may go straight to the surface: its status line is
  // ahead of them.
  outputRoad_->setLive(generation);
  VelmoLog::terminal.info("ssh generation={} connected", generation);
  startShellPolling();
  uploadPendingAPNsToken();
}

void TerminalBridge::handleDisconnect(const std::string& reason, int64_t generation) {
  if (generation != connectionGeneration_) return;
  sessionReady_ = false;
  paneInCopyMode_ = false;
  updateTopRight();
  emitStatusLine("[velmoterm] disconnected: " + reason);
  VelmoLog::terminal.error("ssh generation={} disconnected reason={}", generation, pub(reason));
  if (!isShuttingDown_) scheduleReconnect();
}

void TerminalBridge::handleRefusal(const std::string& reason, int64_t generation) {
  if (generation != connectionGeneration_) return;
  sessionReady_ = false;
  paneInCopyMode_ = false;
  updateTopRight();
  emitStatusLine("[velmoterm] disconnected: " + reason);
  VelmoLog::terminal.error("ssh generation={} refused reason={}", generation, pub(reason));
  if (!isShuttingDown_) waitForSettingsFix();
}

void TerminalBridge::handleStall(bool stalled, int64_t generation) {
  if (generation != connectionGeneration_) return;
  if (stalled) {
    emitStatusLine("[velmoterm] connection stalled: no answer from the server...");
    VelmoLog::terminal.error("ssh generation={} stalled", generation);
  } else {
    emitStatusLine("[velmoterm] connection answers again");
    VelmoLog::terminal.info("ssh generation={} answers again", generation);
  }
}

void TerminalBridge::waitForSettingsFix() {
  waitingForFix_ = true;
  fixSignature_ = settingsSignature ? settingsSignature() : "";
  emitStatusLine(
      "[velmoterm] not retrying until the settings files change; press a key to try again");
  VelmoLog::terminal.info("waiting for the settings to change before connecting again");
  watchSettings();
}

void TerminalBridge::watchSettings() {
  if (settingsWatch_) mainQueue().cancel(*settingsWatch_);
  settingsWatch_ = mainQueue().after(settingsWatchInterval, [weak = weak_from_this()] {
    auto bridge = weak.lock();
    if (!bridge || !bridge->waitingForFix_) return;
    bridge->settingsWatch_.reset();
    if ((bridge->settingsSignature ? bridge->settingsSignature() : "") != bridge->fixSignature_)
      bridge->retryAfterFix("settings changed");
    else
      bridge->watchSettings();
  });
}

void TerminalBridge::retryAfterFix(const std::string& reason) {
  waitingForFix_ = false;
  if (settingsWatch_) mainQueue().cancel(*settingsWatch_);
  settingsWatch_.reset();
  reconnectAttempt_ = 0;
  maybeStartSSHConnection(reason);
}

void TerminalBridge::updateTopRight() {
  const bool inUse = !sessionReady_ || paneInCopyMode_;
  if (toldTopRightInUse_ == inUse) return;
  toldTopRightInUse_ = inUse;
  VelmoLog::terminal.info("terminal top right {}", inUse ? "in use" : "free");
  if (terminalTopRightDidChange) terminalTopRightDidChange(inUse);
}

void TerminalBridge::scheduleReconnect() {
  const int64_t attempt = ++reconnectAttempt_;
  const int64_t delay = reconnectDelaySeconds(attempt);
  emitStatusLine("[velmoterm] reconnecting in " + std::to_string(delay) + "s (attempt " +
                 std::to_string(attempt) + ")...");
  VelmoLog::terminal.info("scheduling reconnect attempt={} delay={}s", attempt, delay);
  if (reconnectWorkItem_) mainQueue().cancel(*reconnectWorkItem_);
  reconnectWorkItem_ =
      mainQueue().after(std::chrono::seconds(delay), [weak = weak_from_this(), attempt] {
        if (auto bridge = weak.lock()) {
          bridge->maybeStartSSHConnection("reconnect attempt " + std::to_string(attempt));
        }
      });
}

void TerminalBridge::closeAndClearSSH() {
  tmuxShellSwipeInFlight_ = false;
  cancelShellPolling();
  if (ssh_) ssh_->close();
  ssh_.reset();
}

std::optional<std::string> TerminalBridge::apnsTokenUploadCommand(std::string_view token) {
  // ASCII hexadecimal only: the token goes between single quotes of a shell command.
  const bool hex = std::all_of(token.begin(), token.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
  if (!hex) return std::nullopt;
  // Private to the user, also where an earlier upload left the folder or the file open.
  return "umask 077 && mkdir -p ~/.velmoterm && chmod 700 ~/.velmoterm && printf '%s' '" +
         std::string(token) +
         "' > ~/.velmoterm/apns_device_token && chmod 600 ~/.velmoterm/apns_device_token";
}

void TerminalBridge::uploadPendingAPNsToken() {
  // The push token is a setting, stored as the app delegate leaves it.
  const auto stored = runtime_->services().defaults.object("apns_device_token");
  const std::string* token = stored ? std::get_if<std::string>(&*stored) : nullptr;
  if (token == nullptr) return;
  const std::optional<std::string> command = apnsTokenUploadCommand(*token);
  if (!command || !ssh_) return;
  ssh_->runTmuxCommand(*command, [](bool success, const std::string&) {
    if (success)
      VelmoLog::terminal.info("APNs token uploaded to server");
    else
      VelmoLog::terminal.error("APNs token upload failed");
  });
}

}  // namespace velmoterm::ssh
