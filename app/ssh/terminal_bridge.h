// The bridge between one terminal surface and the SSH side: it feeds the server's bytes
// into the surface (on a serial queue of its own), sends typed bytes and the core's replies
// to the session, writes its own status lines into the terminal, connects once the surface
// has a size and reconnects after a loss with back-off, lists, selects and creates tmux
// windows, polls the window list for the shell indicator, and inserts dictated text, pasted
// text and pasted images through side commands.
//
//   auto bridge = TerminalBridge::create(runtime, surface, {});  // main thread
//   bridge->terminalDataDidUpdate = [] { ... };
//   bridge->updateWindowSize(80, 24, 800, 480);                  // connects
//   bridge->sendRawBytes(bytes, count);
//
// Everything but the surface writes runs on the main thread, on the runtime's main queue
// (its timers are the reconnect and poll timers). The queue must outlive the bridge and the
// loop threads of its sessions (SSHClientSession::joinEndedThreads). The surface must
// outlive the bridge: the bridge's teardown waits for the write that is running and skips
// the ones still queued.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datastruct/result.h"
#include "nuvix.h"
#include "platform/dispatch/main_queue.h"
#include "platform/dispatch/serial_queue.h"
#include "runtime/nuvix_runtime.h"
#include "ssh/connection.h"
#include "ssh/output_flow.h"
#include "ssh/remote_session.h"
#include "ssh/ssh_client_session.h"
#include "ssh/terminal_shell_swipe_direction.h"

namespace velmoterm::ssh {

class TerminalBridge : public std::enable_shared_from_this<TerminalBridge> {
 public:
  using SettingsLoader = std::function<nuvix::Result<ConnectionSettings, std::string>()>;
  using SessionFactory = std::function<nuvix::Result<std::unique_ptr<RemoteSession>, std::string>(
      ConnectionSettings settings, SSHClientSession::Handlers handlers)>;
  struct Services {
    // Read at every connection start; the settings file by default.
    SettingsLoader loadSettings;
    // Makes the session of one connection; an SSHClientSession by default.
    SessionFactory makeSession;
  };
  // How often the settings files are looked at while a refused connection waits for them.
  static constexpr platform::dispatch::Duration settingsWatchInterval = std::chrono::seconds(1);

  static constexpr int64_t maxTmuxShellCount = 10;
  static constexpr platform::dispatch::Duration initialShellPollDelay =
      std::chrono::milliseconds(500);
  static constexpr platform::dispatch::Duration shellPollInterval = std::chrono::milliseconds(500);

  // Builds the bridge and tries to connect (which waits for the first size).
  static std::shared_ptr<TerminalBridge> create(std::shared_ptr<runtime::NuvixRuntime> runtime,
                                                nuvix_surface_t surface, Services services);
  ~TerminalBridge();
  TerminalBridge(const TerminalBridge&) = delete;
  TerminalBridge& operator=(const TerminalBridge&) = delete;

  // The grid size in cells and the surface's size in pixels, on every size change.
  void updateWindowSize(int64_t columns, int64_t rows, int64_t widthPx, int64_t heightPx);
  // Bytes for the remote shell (keys, the core's replies); read during the call only.
  void sendRawBytes(const uint8_t* bytes, int64_t count);

  // Lists the tmux windows and selects the next or previous one, or creates one past the
  // last (while fewer than maxTmuxShellCount exist). False when refused: a swipe's
  // commands are still running, or there is no session. terminalDataDidUpdate is held back
  // while the commands run and called once when they end.
  bool navigateTmuxShell(TerminalShellSwipeDirection direction);
  void selectTmuxWindow(int64_t id);
  // Shows `text` as a status line of the app's own inside the terminal.
  void showStatusLine(const std::string& text) { emitStatusLine("[velmoterm] " + text); }

  // Text pasted into the tmux pane through a paste buffer; the fallback bytes are typed
  // instead when that fails. Control characters of a dictated text are left out.
  void insertDictationText(std::string_view text, std::string fallbackBytes);
  void insertClipboardText(std::string_view text, std::string fallbackBytes);
  // The image is stored in a new file under /tmp on the server, whose path is then typed
  // as one bracketed paste.
  void insertClipboardImage(std::string data, std::string_view preferredExtension,
                            std::string fallbackBytes);

  // Set by the owner; called on the main thread.
  std::function<void(int64_t windowCount, int64_t activePosition,
                     const std::vector<int64_t>& windowIds)>
      shellStateDidChange;
  std::function<void()> terminalDataDidUpdate;
  // A text that changes whenever the settings files change (their identity, size, time and
  // mode); that of settings.json and ssh_identity in the settings folder unless replaced.
  std::function<std::string()> settingsSignature;
  // Called on the main thread when the terminal's top-right cells start (true) or stop
  // holding text to read: the bridge's status lines, from the start until a session is
  // ready and again from a loss on, and tmux's copy-mode position, while the active pane
  // is in copy mode (as the window poll finds). Chrome over those cells yields meanwhile.
  std::function<void(bool inUse)> terminalTopRightDidChange;

  // One line of the tmux window list.
  struct TmuxWindowState {
    int64_t id = 0;
    int64_t index = 0;
    bool isActive = false;
    bool operator==(const TmuxWindowState&) const = default;
  };

  // The texts and values the bridge makes, for its tests.
  static std::string statusLineBytes(std::string_view text);
  static int64_t reconnectDelaySeconds(int64_t attempt);
  // None when the token is not ASCII hexadecimal.
  static std::optional<std::string> apnsTokenUploadCommand(std::string_view token);
  static const std::string& tmuxListWindowsCommand();
  // The window poll: the window list, then "copy-mode=0" or "copy-mode=1" for the active
  // pane.
  static const std::string& tmuxPollCommand();
  static const std::string& tmuxCreateWindowCommand();
  static std::string tmuxSelectWindowCommand(int64_t windowID);
  static std::vector<TmuxWindowState> parseTmuxWindowStates(std::string_view output);
  static std::optional<int64_t> parseTmuxWindowID(std::string_view field);
  static std::string remoteClipboardImagePath(std::string_view preferredExtension);
  static std::string bracketedPasteData(std::string_view text);

  // What the bridge is doing, for its tests.
  bool hasSession() const { return ssh_ != nullptr; }
  int64_t connectionGeneration() const { return connectionGeneration_; }
  bool tmuxShellSwipeInFlight() const { return tmuxShellSwipeInFlight_; }
  bool reconnectPending() const { return reconnectWorkItem_.has_value(); }
  // A configuration error or a refusal is shown and waits for the settings to change or
  // for a key.
  bool waitingForSettingsFix() const { return waitingForFix_; }
  // The bound of the bytes between the current session's channel and the surface.
  const std::shared_ptr<OutputFlow>& outputFlow() const { return flow_; }
  bool periodicPollPending() const { return shellPollWorkItem_.has_value(); }
  size_t burstPollsScheduled() const { return shellImmediatePollWorkItems_.size(); }

 private:
  struct TerminalWindowSize {
    int64_t columns = 1, rows = 1, widthPx = 0, heightPx = 0;
  };
  using TimerId = platform::dispatch::MainQueue::TimerId;

  TerminalBridge(std::shared_ptr<runtime::NuvixRuntime> runtime, nuvix_surface_t surface,
                 Services services);
  platform::dispatch::MainQueue& mainQueue() const;
  // Posts `job` to the main queue; it runs only while the bridge still exists.
  void onMain(std::function<void(TerminalBridge&)> job);
  // A side command's completion (any thread) that hands its outcome to `job` on the main
  // queue, while the bridge still exists.
  RemoteSession::OutputCompletion mainCompletion(
      std::function<void(TerminalBridge&, bool success, const std::string& output)> job);

  // Data paths (terminal_bridge.cpp).
  // Bytes of the output flow, given back when the last holder lets go (the write into the
  // surface, or a job that drops the chunk).
  struct FlowLease {
    FlowLease(std::shared_ptr<OutputFlow> f, size_t n) : flow(std::move(f)), bytes(n) {}
    ~FlowLease() {
      if (flow) flow->give(bytes);
    }
    FlowLease(const FlowLease&) = delete;
    FlowLease& operator=(const FlowLease&) = delete;
    std::shared_ptr<OutputFlow> flow;
    size_t bytes = 0;
  };
  // The road of the live session's bytes from its thread straight to the surface's
  // writer, past the main queue (which may be busy drawing the window). Taken only by
  // the live connection (ready, and the newest) and only while no chunk of the main road
  // is still on its way, so that the order of the bytes holds.
  class OutputRoad {
   public:
    OutputRoad(nuvix_surface_t surface, std::shared_ptr<std::atomic<bool>> closing,
               platform::dispatch::SerialQueue* writer, platform::dispatch::MainQueue* main)
        : surface_(surface), closing_(std::move(closing)), writer_(writer), noticeQueue_(main) {}
    // Session thread: writes the chunk if the road is open to `generation`; otherwise
    // counts it on the main road (which calls mainChunkDone once it posted or dropped it).
    bool tryWrite(int64_t generation, const std::shared_ptr<const std::string>& chunk,
                  std::shared_ptr<FlowLease> lease, std::function<void()> then);
    void mainChunkDone();
    // Main thread: the connection whose bytes may take the road (0: none).
    void setLive(int64_t generation);
    // Main thread, at teardown: no write is posted any more, and no notice.
    void close();
    // Writer's thread, after the road wrote a chunk of connection `generation`: the bridge
    // hears of it on the main thread (notifyTerminalDataDidUpdate, once for each chunk, while
    // the bridge exists and the connection is its newest). Chunks written while a notice
    // still waits on the main queue ride with it rather than waking the main thread again.
    // `self` is this road, kept by the notice.
    void noticeWritten(const std::shared_ptr<OutputRoad>& self,
                       const std::weak_ptr<TerminalBridge>& bridge, int64_t generation);
    // Any thread: the log lines of a chunk that reached the surface (the first one's size,
    // and the first chunks' previews).
    void noteRemoteData(std::string_view bytes, std::string_view source);
    // The write of `chunk` into the surface, for the writer's queue; `then` runs on the
    // writer's thread once the bytes are in the terminal.
    std::function<void()> writeJob(std::shared_ptr<const std::string> chunk,
                                   std::shared_ptr<FlowLease> lease,
                                   std::function<void()> then) const;

   private:
    // Main thread, as a notice runs: the chunks it tells of.
    int64_t takeNotices();

    std::mutex lock_;
    nuvix_surface_t surface_;
    std::shared_ptr<std::atomic<bool>> closing_;
    platform::dispatch::SerialQueue* writer_;
    int64_t live_ = 0;
    int64_t onMainRoad_ = 0;
    // The notices' own, apart from the road's: the writer asks for a notice right after
    // the session's thread woke it, which may still hold the road's lock.
    std::mutex noticeLock_;
    platform::dispatch::MainQueue* noticeQueue_;
    int64_t noticesOwed_ = 0;  // chunks written whose notice has not run; >0: one waits
    std::atomic<bool> loggedFirstBytes_{false};
    std::atomic<int64_t> inboundChunks_{0};
  };

  void renderSurface(std::string_view reason);
  void receiveRemoteData(std::string bytes, std::string_view source,
                         std::shared_ptr<FlowLease> lease = nullptr);
  // The main thread's part of a chunk that went into the surface: its log lines.
  void noteRemoteData(std::string_view bytes, std::string_view source);
  // Tells the listener that terminal data came (not during a tmux window switch).
  void notifyTerminalDataDidUpdate();
  void emitStatusLine(const std::string& text);
  void flushPendingStatusLines();
  void drainTerminalIOQueue();

  // Connection lifecycle (terminal_bridge_connection.cpp).
  void maybeStartSSHConnection(const std::string& reason);
  void startSSHConnection(const std::string& reason);
  SSHClientSession::Handlers sessionHandlers(int64_t generation);
  void handleReady(int64_t generation);
  void handleDisconnect(const std::string& reason, int64_t generation);
  void handleRefusal(const std::string& reason, int64_t generation);
  void handleStall(bool stalled, int64_t generation);
  // Shows nothing more and waits for the settings to change or a key (no back-off).
  void waitForSettingsFix();
  void watchSettings();
  void retryAfterFix(const std::string& reason);
  void scheduleReconnect();
  void closeAndClearSSH();
  void uploadPendingAPNsToken();
  // Tells the owner whether the top-right cells hold text, when that changed.
  void updateTopRight();

  // tmux windows and polling (terminal_bridge_tmux.cpp).
  void handleTmuxWindowList(TerminalShellSwipeDirection direction, bool success,
                            const std::string& output);
  void executeTmuxShellCommand(const std::string& command, const std::string& logContext);
  void startShellPolling();
  void pollShellState();
  void scheduleNextShellPoll();
  void scheduleImmediateShellPollingIfNeeded(std::string_view bytes);
  void scheduleImmediateShellPollBurst(const std::vector<platform::dispatch::Duration>& delays);
  void cancelImmediateShellPolls();
  void cancelShellPolling();

  // Insertion (terminal_bridge_insertion.cpp).
  void insertTextViaTmux(std::string text, std::string fallbackBytes, const char* unavailableLine,
                         const char* successLine, const char* failureLine);
  void sendFallbackBytes(const std::string& bytes);

  std::shared_ptr<runtime::NuvixRuntime> runtime_;
  nuvix_surface_t surface_;
  Services services_;
  std::unique_ptr<RemoteSession> ssh_;
  std::optional<TimerId> reconnectWorkItem_;
  std::shared_ptr<OutputFlow> flow_;
  bool sessionReady_ = false;
  bool paneInCopyMode_ = false;
  std::optional<bool> toldTopRightInUse_;
  bool waitingForFix_ = false;
  std::string fixSignature_;
  std::optional<TimerId> settingsWatch_;
  int64_t reconnectAttempt_ = 0;
  int64_t connectionGeneration_ = 0;
  bool isShuttingDown_ = false;
  bool hasSizedSurface_ = false;
  std::vector<std::string> pendingStatusLines_;
  std::optional<TerminalWindowSize> latestWindowSize_;
  std::optional<std::pair<int64_t, int64_t>> lastLoggedTerminalSize_;
  int64_t renderCallCount_ = 0;
  bool didLogFirstKeyboardWrite_ = false;
  bool tmuxShellSwipeInFlight_ = false;
  std::optional<TimerId> shellPollWorkItem_;
  std::vector<TimerId> shellImmediatePollWorkItems_;
  // Set by the teardown: surface writes still queued are skipped.
  std::shared_ptr<std::atomic<bool>> surfaceClosing_ = std::make_shared<std::atomic<bool>>(false);
  // Last members: the road goes first, then the writer's thread ends (after the running
  // write) before the rest goes.
  std::unique_ptr<platform::dispatch::SerialQueue> terminalIOQueue_;
  std::shared_ptr<OutputRoad> outputRoad_;
};

}  // namespace velmoterm::ssh
