// The bridge itself: construction and teardown, sizes, the road of the server's bytes into
// the surface, the road of typed bytes to the session, and the status lines.
#include "ssh/terminal_bridge.h"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "runtime/diagnostics.h"
#include "runtime/velmo_log.h"

namespace velmoterm::ssh {

namespace {

using platform::log::pub;
using runtime::VelmoDiagnostics;
using runtime::VelmoLog;

// Both kinds of failure become one text through describe, so the caller gets a message and no
// error code. When the folder itself is what failed there is no path to name, hence the empty one.
nuvix::Result<ConnectionSettings, std::string> loadSettingsFile() {
  auto dir = VelmoTermConnection::settingsDir();
  if (!dir) return nuvix::Err(describe(dir.error(), ""));
  auto settings = VelmoTermConnection::load(*dir);
  if (!settings) return nuvix::Err(describe(settings.error(), *dir));
  return std::move(*settings);
}

// Builds one segment per file, in a fixed order, so two results can be compared as plain text. A
// file that stat cannot reach adds "none;", so a file that appears or vanishes changes the text
// too: with both absent it is "none;none;". Without a settings folder the result is empty.
std::string settingsFilesSignature() {
  auto dir = VelmoTermConnection::settingsDir();
  if (!dir) return "";
  std::string signature;
  for (std::string_view name :
       {VelmoTermConnection::kSettingsFileName, VelmoTermConnection::kIdentityFileName}) {
    struct stat st {};
    if (::stat((*dir + "/" + std::string(name)).c_str(), &st) != 0) {
      signature += "none;";
      continue;
    }
    // A file replaced by a rename shows in the inode even at equal size, and a chmod alone shows
    // in the mode.
    signature += std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
                 std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) +
                 ":" + std::to_string(st.st_mode) + ";";
  }
  return signature;
}

// Only adapts the type: the concrete session becomes a RemoteSession pointer, which is what the
// SessionFactory signature asks for.
nuvix::Result<std::unique_ptr<RemoteSession>, std::string> makeSSHClientSession(
    ConnectionSettings settings, SSHClientSession::Handlers handlers) {
  auto session = SSHClientSession::create(std::move(settings), std::move(handlers));
  if (!session) return nuvix::Err(session.error());
  return std::unique_ptr<RemoteSession>(std::move(*session));
}

}  // namespace

std::shared_ptr<TerminalBridge> TerminalBridge::create(
    std::shared_ptr<runtime::NuvixRuntime> runtime, nuvix_surface_t surface, Services services) {
  if (!services.loadSettings) services.loadSettings = loadSettingsFile;
  if (!services.makeSession) services.makeSession = makeSSHClientSession;
  std::shared_ptr<TerminalBridge> bridge(
      new TerminalBridge(std::move(runtime), surface, std::move(services)));
  bridge->settingsSignature = settingsFilesSignature;
  VelmoLog::terminal.info("bridge init");
  // Jobs posted through onMain hold weak_from_this(), which is empty inside the constructor.
  // Connecting therefore starts here, once a shared_ptr owns the bridge.
  bridge->maybeStartSSHConnection("initial connect");
  return bridge;
}

// The initialisers depend on the order in which the header declares the members: mainQueue() reads
// runtime_, and the road copies surfaceClosing_ and the raw pointer of terminalIOQueue_, so all
// three must be declared before outputRoad_.
TerminalBridge::TerminalBridge(std::shared_ptr<runtime::NuvixRuntime> runtime,
                               nuvix_surface_t surface, Services services)
    : runtime_(std::move(runtime)),
      surface_(surface),
      services_(std::move(services)),
      terminalIOQueue_(std::make_unique<platform::dispatch::SerialQueue>("velmoterm-io")),
      outputRoad_(std::make_shared<OutputRoad>(surface, surfaceClosing_, terminalIOQueue_.get(),
                                               &mainQueue())) {}

// By now weak_from_this() no longer locks, so jobs still waiting on the main queue do nothing. The
// session is closed before the drain, and the drain comes last because it ends the writer's queue.
TerminalBridge::~TerminalBridge() {
  isShuttingDown_ = true;
  if (reconnectWorkItem_) mainQueue().cancel(*reconnectWorkItem_);
  reconnectWorkItem_.reset();
  if (settingsWatch_) mainQueue().cancel(*settingsWatch_);
  settingsWatch_.reset();
  cancelShellPolling();
  VelmoLog::terminal.info("bridge deinit");
  if (ssh_) ssh_->close();
  ssh_.reset();
  drainTerminalIOQueue();
}

platform::dispatch::MainQueue& TerminalBridge::mainQueue() const {
  return runtime_->services().mainQueue;
}

// The locked pointer keeps the bridge alive until `job` returns, even if the job makes the owner
// drop its last reference.
void TerminalBridge::onMain(std::function<void(TerminalBridge&)> job) {
  mainQueue().post([weak = weak_from_this(), job = std::move(job)] {
    if (auto bridge = weak.lock()) job(*bridge);
  });
}

RemoteSession::OutputCompletion TerminalBridge::mainCompletion(
    std::function<void(TerminalBridge&, bool success, const std::string& output)> job) {
  // The main queue is captured by pointer because the completion may run on a session's thread
  // after the bridge is gone, when the bridge cannot be asked for it.
  return [queue = &mainQueue(), weak = weak_from_this(), job = std::move(job)](
             bool success, const std::string& output) {
    queue->post([weak, job, success, output] {
      if (auto bridge = weak.lock()) job(*bridge, success, output);
    });
  };
}

// The surface is freed right after the bridge: no write may reach it afterwards. Writes
// not started yet are skipped; the one that runs may wait for the core app's mailbox,
// which only a tick on this (the main) thread empties, so the core app is ticked while
// the write finishes.
void TerminalBridge::drainTerminalIOQueue() {
  // Closing the road first keeps a session's thread from posting more writes behind the marker.
  // The flag then turns the writes already queued into no-ops.
  outputRoad_->close();
  surfaceClosing_->store(true);
  struct Marker {
    std::mutex lock;
    std::condition_variable cv;
    bool reached = false;
  };
  auto marker = std::make_shared<Marker>();
  // The queue is serial, so once the marker runs, each write posted before it has finished or been
  // skipped.
  terminalIOQueue_->post([marker] {
    std::lock_guard guard(marker->lock);
    marker->reached = true;
    marker->cv.notify_all();
  });
  std::unique_lock lock(marker->lock);
  // A wait that times out after 5 ms returns false and leads to one tick, then the next wait. The
  // lock is released around the tick so that the marker job can take it meanwhile.
  while (
      !marker->cv.wait_for(lock, std::chrono::milliseconds(5), [&] { return marker->reached; })) {
    lock.unlock();
    if (nuvix_app_t app = runtime_->app(); app != nullptr) nuvix_app_tick(app);
    lock.lock();
  }
  lock.unlock();
  terminalIOQueue_.reset();
}

void TerminalBridge::updateWindowSize(int64_t columns, int64_t rows, int64_t widthPx,
                                      int64_t heightPx) {
  // Clamps instead of refusing: 0 columns, -3 rows and -1 by 480 pixels become 1, 1, 0 and 480,
  // which meets the minimums that the session's updateWindowSize states.
  const TerminalWindowSize size{columns < 1 ? 1 : columns, rows < 1 ? 1 : rows,
                                widthPx < 0 ? 0 : widthPx, heightPx < 0 ? 0 : heightPx};
  latestWindowSize_ = size;
  if (ssh_) ssh_->updateWindowSize(size.columns, size.rows, size.widthPx, size.heightPx);
  // A change of the pixel size alone still reaches the session but is not logged.
  if (!lastLoggedTerminalSize_ || lastLoggedTerminalSize_->first != size.columns ||
      lastLoggedTerminalSize_->second != size.rows) {
    lastLoggedTerminalSize_ = {size.columns, size.rows};
    VelmoLog::terminal.info("size cols={} rows={} px={}x{}", size.columns, size.rows, size.widthPx,
                            size.heightPx);
  }
  if (!hasSizedSurface_) {
    // Must be set before the flush: emitStatusLine would otherwise put each line back into the
    // pending list.
    hasSizedSurface_ = true;
    VelmoLog::terminal.info("surface became size-ready");
    updateTopRight();  // the status lines come now
    flushPendingStatusLines();
  }
  // While a reconnect waits out its delay, a size change does not connect early.
  // Nor while a refusal waits for the settings to be fixed.
  if (!ssh_ && !reconnectWorkItem_ && !waitingForFix_)
    maybeStartSSHConnection("surface became size-ready");
  renderSurface("size update");
}

void TerminalBridge::renderSurface(std::string_view reason) {
  ++renderCallCount_;
  if (VelmoDiagnostics::shouldLog(renderCallCount_, 4)) {
    VelmoLog::terminal.info("render #{} reason={}", renderCallCount_, pub(reason));
  }
  runtime_->render(surface_);
}

// The main thread's road into the surface, used for status lines as well. An empty chunk is
// dropped, and its lease, if it has one, is released on return.
void TerminalBridge::receiveRemoteData(std::string bytes, std::string_view source,
                                       std::shared_ptr<FlowLease> lease) {
  if (bytes.empty()) return;
  // Shared because the writer's thread may be reading the bytes while noteRemoteData below makes
  // its preview from them.
  auto chunk = std::make_shared<const std::string>(std::move(bytes));
  // Listeners hear of the bytes once they are in the terminal.
  terminalIOQueue_->post(outputRoad_->writeJob(chunk, std::move(lease),
                                               [queue = &mainQueue(), weak = weak_from_this()] {
                                                 queue->post([weak] {
                                                   if (auto bridge = weak.lock())
                                                     bridge->notifyTerminalDataDidUpdate();
                                                 });
                                               }));
  noteRemoteData(*chunk, source);
}

void TerminalBridge::notifyTerminalDataDidUpdate() {
  if (tmuxShellSwipeInFlight_) return;
  if (terminalDataDidUpdate) terminalDataDidUpdate();
}

void TerminalBridge::noteRemoteData(std::string_view bytes, std::string_view source) {
  outputRoad_->noteRemoteData(bytes, source);
}

void TerminalBridge::OutputRoad::noteRemoteData(std::string_view bytes, std::string_view source) {
  // The exchange lets exactly one caller see false, even when two threads bring their first chunks
  // at the same time.
  if (!loggedFirstBytes_.exchange(true)) {
    VelmoLog::terminal.info("first inbound bytes={} source={}", static_cast<int64_t>(bytes.size()),
                            pub(source));
  }
  const int64_t count = ++inboundChunks_;
  if (VelmoDiagnostics::shouldLog(count, 4)) {
    VelmoLog::terminal.info("inbound chunk #{} source={} bytes={} preview={}", count, pub(source),
                            static_cast<int64_t>(bytes.size()),
                            pub(SSHClientSession::logPreview(bytes)));
  }
}

// Merges wake-ups without losing counts. If three chunks are written before the notice runs, the
// first raises noticesOwed_ from 0 to 1 and posts, the others raise it to 3, and the one notice
// then calls the listener three times.
void TerminalBridge::OutputRoad::noticeWritten(const std::shared_ptr<OutputRoad>& self,
                                               const std::weak_ptr<TerminalBridge>& bridge,
                                               int64_t generation) {
  std::lock_guard guard(noticeLock_);
  if (noticeQueue_ == nullptr) return;
  // A notice still waiting on the main queue carries these bytes too.
  if (noticesOwed_++ != 0) return;
  noticeQueue_->post([self, bridge, generation] {
    // Taken before the checks that may return early. A count left above 0 would make noticeWritten
    // believe a notice is still waiting, and no further one would be posted.
    const int64_t owed = self->takeNotices();
    auto b = bridge.lock();
    if (!b || b->connectionGeneration_ != generation) return;
    for (int64_t i = 0; i < owed; ++i)
      b->notifyTerminalDataDidUpdate();
  });
}

int64_t TerminalBridge::OutputRoad::takeNotices() {
  std::lock_guard guard(noticeLock_);
  // Reading and zeroing happen under one lock, so a chunk written just afterwards finds 0 and
  // posts a notice of its own.
  return std::exchange(noticesOwed_, 0);
}

bool TerminalBridge::OutputRoad::tryWrite(int64_t generation,
                                          const std::shared_ptr<const std::string>& chunk,
                                          std::shared_ptr<FlowLease> lease,
                                          std::function<void()> then) {
  // Held across both the check and the post, so neither setLive nor close can come between them.
  std::lock_guard guard(lock_);
  // Generation 0 is refused explicitly because live_ is 0 while no connection is live. With live_
  // at 3 and one chunk still on the main road, the next chunk of generation 3 is refused too,
  // since writing it directly would overtake the earlier one. The road opens again once the count
  // is back at 0.
  if (writer_ == nullptr || generation == 0 || generation != live_ || onMainRoad_ > 0) {
    ++onMainRoad_;
    return false;
  }
  writer_->post(writeJob(chunk, std::move(lease), std::move(then)));
  return true;
}

// Owed once for each tryWrite that returned false. A missed call leaves the count above 0 and
// sends all later chunks over the main queue.
void TerminalBridge::OutputRoad::mainChunkDone() {
  std::lock_guard guard(lock_);
  --onMainRoad_;
}

// Waits for a tryWrite in progress. After it returns, no chunk of the former generation is posted
// directly any more, though those already queued are still written.
void TerminalBridge::OutputRoad::setLive(int64_t generation) {
  std::lock_guard guard(lock_);
  live_ = generation;
}

// The two locks are taken one after the other, never nested. Posts happen under the same locks, so
// after the return the road uses neither queue pointer again.
void TerminalBridge::OutputRoad::close() {
  {
    std::lock_guard guard(lock_);
    writer_ = nullptr;
  }
  std::lock_guard guard(noticeLock_);
  noticeQueue_ = nullptr;
}

// The job captures copies of the surface handle and the closing flag instead of `this`, so it does
// not depend on the road's lifetime.
std::function<void()> TerminalBridge::OutputRoad::writeJob(std::shared_ptr<const std::string> chunk,
                                                           std::shared_ptr<FlowLease> lease,
                                                           std::function<void()> then) const {
  return [surface = surface_, closing = closing_, chunk = std::move(chunk),
          lease = std::move(lease), then = std::move(then)]() mutable {
    // A skipped write does not call `then`; its lease is given back when the job is destroyed.
    if (closing->load()) return;
    nuvix_surface_write_pty_output(surface, reinterpret_cast<const uint8_t*>(chunk->data()),
                                   chunk->size());
    lease.reset();  // the bytes are in the terminal: room for the next
    if (then) then();
  };
}

void TerminalBridge::sendRawBytes(const uint8_t* bytes, int64_t count) {
  // The count is signed, so this check must come before the cast to size_t below, where a negative
  // value would become a huge length.
  if (bytes == nullptr || count <= 0) return;
  if (!didLogFirstKeyboardWrite_) {
    didLogFirstKeyboardWrite_ = true;
    VelmoLog::terminal.info("first keyboard write bytes={}", count);
  }
  const std::string data(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
  if (waitingForFix_) {
    // The key is the user's ask to try again; it goes to no session.
    retryAfterFix("key pressed");
    return;
  }
  // Without a session the bytes are not kept for a later one.
  if (ssh_) ssh_->send(data);
  scheduleImmediateShellPollingIfNeeded(data);
}

// Resets the colours first, so attributes left by remote output do not leak into the line, then
// shows the text in bright white on blue with a space on either side. The second reset keeps the
// colour from spreading into what follows.
std::string TerminalBridge::statusLineBytes(std::string_view text) {
  std::string line = "\r\n\x1b[0m\x1b[97;44m ";
  line.append(text);
  line += " \x1b[0m\r\n";
  return line;
}

void TerminalBridge::emitStatusLine(const std::string& text) {
  if (!hasSizedSurface_) {
    pendingStatusLines_.push_back(text);
    VelmoLog::terminal.debug("queued status line until surface ready: {}", pub(text));
    return;
  }
  VelmoLog::terminal.info("status line: {}", pub(text));
  // Passes no lease, so the app's own lines do not count against the output flow's bound.
  receiveRemoteData(statusLineBytes(text), "status");
}

void TerminalBridge::flushPendingStatusLines() {
  if (pendingStatusLines_.empty()) return;
  // The list is moved out before the loop because emitStatusLine may append to
  // pendingStatusLines_, which would invalidate an iteration over it.
  std::vector<std::string> lines = std::move(pendingStatusLines_);
  pendingStatusLines_.clear();
  for (const std::string& line : lines)
    emitStatusLine(line);
}

}  // namespace velmoterm::ssh
