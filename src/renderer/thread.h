// The renderer thread of a surface: drains its mailbox on wake-ups, renders 10 ms after a
// wake-up that finds it idle (30 ms in low-power mode) however many wake-ups follow,
// blinks the cursor every 600 ms while focused, and redraws every 8 ms while custom
// shaders animate. Other threads only push messages and notify the wake-up handle.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "datastruct/blocking_queue.h"
#include "renderer/loop.h"
#include "renderer/message.h"
#include "terminal/highlight.h"

namespace nuvix::renderer {

// What the thread drives: the renderer and the app mailbox.
class ThreadTarget {
 public:
  virtual ~ThreadTarget() = default;
  // Snapshots the terminal into the renderer's cells.
  virtual Result<void, DrawError> updateFrame(bool cursor_blink_visible) = 0;
  virtual Result<void, DrawError> drawFrame(bool sync) = 0;
  virtual bool hasCustomShaders() const = 0;
  virtual void setFocused(bool focused) = 0;
  virtual void resize(const Size& size) = 0;
  // Draws with `grid` from now on: its cell size, its atlases and its glyphs.
  virtual void setFontGrid(font::SharedGrid*) {}
  virtual Result<void, DrawError> changeConfig(const DerivedConfig& config) = 0;
  // Pushes an inspector redraw to the app mailbox without waiting; false when full.
  virtual bool redrawInspector() = 0;
  // The search's highlights: every match in the viewport, and the selected match (null:
  // none). Both are copied.
  virtual void setSearchViewportMatches(std::span<const terminal::highlight::Flattened>) {}
  virtual void setSearchSelectedMatch(const terminal::highlight::Flattened*) {}
};

class Thread final : public LoopHandler {
 public:
  static constexpr uint64_t kRenderIntervalMs = 10;
  static constexpr uint64_t kLowPowerRenderIntervalMs = 30;
  static constexpr uint64_t kCursorIntervalMs = 600;
  static constexpr uint64_t kDrawIntervalMs = 8;
  static constexpr int64_t kDiagIntervalNs = 5'000'000'000;

  using Mailbox = datastruct::BlockingQueue<Message, 64>;

  Thread(Loop& loop, ThreadTarget& target, ThreadConfig config);
  // Frees the change_config records of messages still queued.
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  Mailbox& mailbox() { return mailbox_; }

  // Any thread, under the renderer-state lock: whether a render is armed that has not
  // taken its snapshot yet. What changes the terminal now shows in that render without a
  // wake-up of its own. The render clears it before it takes the lock for its snapshot,
  // so a writer that finds it set holds the lock before that snapshot does.
  bool renderDue() const { return render_due_.load(); }

  // The start of the thread body, on the loop's thread: scheduling class, a first
  // wake-up (so the mailbox is drained and a frame rendered at once), the cursor timer
  // and the draw timer. The loop then runs until stopped.
  void start();

  void onWakeup() override;
  void onDrawNow() override;
  void onTimer(Timer timer) override;

  // Introspection for tests.
  bool cursorBlinkVisible() const { return cursor_blink_visible_; }
  bool focused() const { return focused_; }
  bool visible() const { return visible_; }
  bool drawActive() const { return draw_active_; }
  PowerMode powerMode() const { return power_mode_; }
  uint64_t framesTotal() const { return frames_total_; }

 private:
  // Returns false when a message could not be applied; the messages after it stay queued.
  bool handle(Message& message);
  void renderCallback();
  void cursorCallback();
  void drawCallback();
  void drawFrame();
  void startDrawTimer();
  void stopDrawTimer() { draw_active_ = false; }
  void setQosClass();
  QosClass qosClass() const;
  void logDiagnostics();

  Loop& loop_;
  ThreadTarget& target_;
  Mailbox mailbox_;
  ThreadConfig config_;
  PowerMode power_mode_ = PowerMode::normal;
  bool draw_active_ = false;
  bool cursor_blink_visible_ = false;
  bool has_inspector_ = false;
  bool visible_ = true;
  bool focused_ = true;
  int64_t last_diag_time_ = 0;
  uint64_t frames_total_ = 0;
  uint32_t frames_since_diag_ = 0;
  std::atomic<bool> render_due_{false};
};

}  // namespace nuvix::renderer
