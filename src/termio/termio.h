// The per-surface I/O state: the terminal stream with its live handler, the I/O
// mailbox, the back end toward the host's pty-input callback, the last applied size and
// the I/O side's configuration. Remote output enters through `writePtyOutput` on the
// host's thread; everything for the remote side leaves through the I/O thread
// (termio/thread.h), which drains the mailbox.
//
//   Termio io(options, io_wakeup);
//   io.writePtyOutput(bytes);          // host thread, one call at a time
//   ... the I/O thread: io.mailbox().queue().pop(), Thread::perform ...
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

#include "datastruct/allocator.h"
#include "datastruct/blocking_queue.h"
#include "renderer/message.h"
#include "renderer/renderer_thread.h"
#include "renderer/size.h"
#include "terminal/handlers/live.h"
#include "terminal/terminal.h"
#include "terminal/vt/stream.h"
#include "termio/backend.h"
#include "termio/clock.h"
#include "termio/derived_config.h"
#include "termio/input.h"
#include "termio/mailbox.h"
#include "termio/message.h"

namespace nuvix::termio {

using terminal::handlers::SurfaceMessage;

// What a surface shares with its renderer and I/O thread: the renderer-state lock and
// the terminal it guards.
struct RendererState {
  std::mutex* mutex = nullptr;
  terminal::Terminal* terminal = nullptr;
};

// The renderer thread's mailbox and wake-up.
struct RendererLink {
  renderer::Thread::Mailbox* mailbox = nullptr;
  Wakeup* wakeup = nullptr;
};

// The running renderer thread's wake-up handle, as the I/O side notifies it.
class RendererWakeup final : public Wakeup {
 public:
  explicit RendererWakeup(renderer::RendererThread& thread) : thread_(&thread) {}
  Result<void, os::LoopError> notify() override {
    thread_->notifyWakeup();
    return ok();
  }
  // A render on its way shows the change: under a flood of small writes the renderer
  // wakes once a frame, not once a write.
  Result<void, os::LoopError> notifyChange() override {
    if (!thread_->renderDue()) thread_->notifyWakeup();
    return ok();
  }

 private:
  renderer::RendererThread* thread_;
};

// The host's side of a surface's events, beside its wake-up.
class HostEvents {
 public:
  // Whether the calling thread is the one that ticks the host: a push that waited there
  // for room in the queue would wait for ever.
  virtual bool onHostThread() const = 0;
  // Wakes the host at once, also in the middle of a feed whose wake-ups wait for its end
  // (a push found the queue full and waits for the host to drain it).
  virtual void wakeNow() = 0;

 protected:
  ~HostEvents() = default;
};

// Where surface messages go: the surface's event queue, whose host is woken after every
// push (queued or not).
//
// Events that only matter by their last value fold into a pending one of their kind, so
// floods of them never fill the queue: a clipboard write replaces the pending write to
// the same clipboard (not across a clipboard read, which must read what was written
// before it), a working directory the pending one, a pointer shape the pending shape and
// a progress report the pending report. Bells and titles fold the same way (Termio).
struct SurfaceMailbox {
  using Queue = datastruct::BlockingQueue<SurfaceMessage, 64>;
  Queue* queue = nullptr;
  Wakeup* wakeup = nullptr;    // the host's wake-up; may be absent
  HostEvents* host = nullptr;  // may be absent

  // Returns whether the message was queued (or folded into a queued one). A push that
  // would wait for room on the host's own thread drops the message instead, with a
  // warning, freeing what it owns: that thread is the only one that could make room.
  bool push(const SurfaceMessage& message, datastruct::Timeout timeout) const;
};

// The text of a size report for `size`, written into `out`; the number of bytes, or
// none when `out` is too small.
std::optional<size_t> formatSizeReport(SizeReportStyle style, const renderer::Size& size,
                                       std::span<char> out);

// Sees remote output before the terminal does (the inspector's recorder): each byte is
// handed over, under the renderer-state lock, just before the terminal's stream reads
// it.
class OutputRecorder {
 public:
  virtual ~OutputRecorder() = default;
  virtual void recordOutputByte(uint8_t byte) = 0;
};

class Termio final : public terminal::handlers::LiveHandler::Host {
 public:
  using Stream = terminal::vt::Stream<terminal::handlers::LiveHandler>;

  struct Options {
    Allocator alloc = Allocator::heap();
    RendererState renderer_state;
    RendererLink renderer;
    SurfaceMailbox surface;
    PtyInput* pty_input = nullptr;
    Clock* clock = &MonotonicClock::instance();
    renderer::Size size;
    DerivedConfig config;
    // The configured `input`, written when the I/O thread starts.
    InputEntries input;
  };

  // `io_wakeup` wakes the I/O thread; it must outlive the state.
  Termio(Options options, Wakeup& io_wakeup);
  // Frees the messages still queued.
  ~Termio();
  Termio(const Termio&) = delete;
  Termio& operator=(const Termio&) = delete;

  // Feeds remote output under the renderer-state lock: wakes the renderer, asks it at
  // most once per 500 ms to restart the cursor blink, runs the bytes through the stream
  // and, when replies were queued, wakes the I/O thread once.
  // With a recorder the bytes go one at a time, each to the recorder first.
  void writePtyOutput(std::span<const uint8_t> bytes);
  // Sets or (nullptr) removes the recorder; under the renderer-state lock.
  void setRecorderLocked(OutputRecorder* recorder) { recorder_ = recorder; }

  Mailbox& mailbox() { return mailbox_; }
  Stream& stream() { return stream_; }
  terminal::handlers::LiveHandler& handler() { return stream_.handler(); }
  Backend& backend() { return backend_; }
  const RendererState& rendererState() const { return options_.renderer_state; }
  const RendererLink& renderer() const { return options_.renderer; }
  const SurfaceMailbox& surface() const { return options_.surface; }
  const Allocator& allocator() const { return options_.alloc; }
  const DerivedConfig& config() const { return options_.config; }
  Clock& clock() const { return *options_.clock; }
  // The `input` entries until the thread entry has written them.
  InputEntries& input() { return options_.input; }
  std::optional<Instant> lastBlinkReset() const { return last_blink_reset_; }

  // The size last applied (read and written under the renderer-state lock).
  const renderer::Size& size() const { return options_.size; }
  void setSizeLocked(const renderer::Size& size) { options_.size = size; }

  // The host's new size (any thread): kept for the next feed, which applies it before
  // its bytes, and sent to the I/O thread, which applies it after its coalescing delay
  // unless a feed did so first. Output written after this call sees the new grid.
  void requestResize(const renderer::Size& size);
  // Where the in-band size report of an applied size goes: written by the caller (the
  // I/O thread) or queued on the mailbox (a feeding thread).
  enum class ReportRoute : uint8_t { write, mailbox };
  // Applies the host's size that no one applied yet, if there is one; or, when the host
  // never requested a size (a resize message sent directly), `fallback`. Resizes the
  // terminal under the renderer-state lock, then tells the renderer. The in-band report
  // (mode 2048) follows `route`; for `write` it is written through the back end. Threads
  // applying at once apply the sizes in the order the host requested them.
  void applyRequestedResize(ReportRoute route, const renderer::Size* fallback = nullptr);

  // Replaces the configuration and gives the handler its values (under the lock).
  void setConfigLocked(const DerivedConfig& config);

  // Formats one size report for the current size into `out`; the caller holds the
  // renderer-state lock and writes the bytes once it has released it. None when `out`
  // is too small.
  std::optional<size_t> formatSizeReportLocked(SizeReportStyle style, std::span<char> out) const {
    return formatSizeReport(style, options_.size, out);
  }

  // Posts a surface message: an instant push, and when the app mailbox is full a
  // blocking one with the renderer-state lock released (when `lock_held`).
  void postSurface(const SurfaceMessage& message, bool lock_held);

  // LiveHandler::Host, called by the stream with the renderer-state lock held.
  terminal::handlers::LiveHandler::Res reply(std::span<const uint8_t> bytes) override;
  terminal::handlers::LiveHandler::Res replyStatic(std::span<const uint8_t> bytes) override;
  void request(const terminal::handlers::IoRequest& request) override;
  void post(const SurfaceMessage& message) override { postSurface(message, true); }
  void surfaceGrid(uint16_t& cols, uint16_t& rows) const override;
  Allocator messageAllocator() const override { return options_.alloc; }
  // The configured image storage limit on every screen again.
  void fullResetDone() override;
  // Decoding a kitty image: the renderer and the host may take the lock meanwhile.
  void runUnlocked(void (*work)(void*), void* context) override;

 private:
  // Asks the renderer to show the cursor and start its blink over, at most once per
  // interval; whether a message was queued.
  bool resetCursorBlink();

  void recordAndFeed(std::span<const uint8_t> bytes);
  // Resizes the terminal to `size`; the caller holds the renderer-state lock. The
  // in-band report's length in `report` when one is due.
  bool resizeLocked(const renderer::Size& size, std::span<char> report,
                    std::optional<size_t>& report_len);

  Options options_;
  OutputRecorder* recorder_ = nullptr;
  Mailbox::Queue queue_;
  Mailbox mailbox_;
  Backend backend_;
  Stream stream_;
  std::optional<Instant> last_blink_reset_;
  // Held by the thread applying a size, around the locks below.
  std::mutex apply_lock_;
  // The host's sizes (guarded by their own lock, taken alone or inside apply_lock_): the
  // newest one not applied yet, and whether the host ever requested one; the flags are
  // also read without the lock, so that a thread with nothing to apply skips the locks.
  std::mutex requested_lock_;
  std::optional<renderer::Size> requested_size_;
  std::atomic<bool> host_requests_sizes_{false};
  std::atomic<bool> size_requested_{false};
};

}  // namespace nuvix::termio
