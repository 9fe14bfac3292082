/*
 * Runs the render loop of one surface as callbacks on a single loop thread. A wake-up drains the
 * mailbox through handle, which updates the flags and the target, and then arms one render timer;
 * when that fires, the target takes its snapshot and, if focused, draws. The cursor timer feeds
 * back into the same path by flipping the blink state and notifying a wake-up, while the draw
 * timer draws directly without a new snapshot. Focus, visibility and power mode together choose
 * the thread's scheduling class, so each change to one of them recomputes it.
 */
#include "renderer/thread.h"

#include <cstdio>
#include <cstdlib>

#include "font/shared_grid_set.h"
#include "os/log.h"

namespace nuvix::renderer {

namespace {

constexpr log::Scoped kLog{"renderer_thread"};

}  // namespace

std::string_view enumName(PowerMode mode) {
  return mode == PowerMode::normal ? "normal" : "low_power";
}

// Releases what the message owns. Pointers are nulled afterwards, so a second call does nothing.
// The old grid's reference is dropped only when both the set and the key are present.
void Message::deinit() {
  delete thread_config;
  delete renderer_config;
  delete matches;
  thread_config = nullptr;
  renderer_config = nullptr;
  matches = nullptr;
  if (grid_set != nullptr && old_key != nullptr) grid_set->deref(old_key);
  grid_set = nullptr;
  old_key = nullptr;
}

Thread::Thread(Loop& loop, ThreadTarget& target, ThreadConfig config)
    : loop_(loop), target_(target), config_(config) {
  loop_.setHandler(this);
}

Thread::~Thread() {
  // Detaching first leaves the loop without a pointer to this object while it goes away. Queued
  // messages still own heap records and grid references, so they are released here without being
  // applied.
  loop_.setHandler(nullptr);
  while (auto m = mailbox_.pop())
    m->deinit();
}

void Thread::start() {
  setQosClass();
  loop_.notifyWakeup();
  loop_.arm(Timer::cursor, kCursorIntervalMs);
  startDrawTimer();
}

void Thread::onWakeup() {
  while (auto message = mailbox_.pop()) {
    // A failed message ends this drain, but a render is still armed below. The messages behind it
    // wait for the next wake-up.
    if (!handle(*message)) break;
  }
  // Re-arming on every wake-up would push the frame back for as long as output keeps arriving.
  // With wake-ups at 0, 4 and 8 ms, the frame still comes at 10 ms. A power mode change therefore
  // affects the next arming, not a timer already running.
  if (!loop_.armed(Timer::render)) {
    loop_.arm(Timer::render,
              power_mode_ == PowerMode::normal ? kRenderIntervalMs : kLowPowerRenderIntervalMs);
  }
  render_due_.store(true);
}

void Thread::onDrawNow() {
  drawFrame();
}

void Thread::onTimer(Timer timer) {
  switch (timer) {
    case Timer::render:
      return renderCallback();
    case Timer::cursor:
      return cursorCallback();
    case Timer::draw:
      return drawCallback();
  }
}

bool Thread::handle(Message& m) {
  switch (m.tag) {
    case Message::Tag::crash:
      // The process's fatal stop: the message on standard error, then abort for the
      // crash capture.
      std::fputs("crash request, crashing intentionally\n", stderr);
      std::abort();
    case Message::Tag::focus:
      // A repeated focus state must not restart the blink or the draw timer.
      if (m.flag == focused_) break;
      focused_ = m.flag;
      setQosClass();
      target_.setFocused(focused_);
      if (focused_) {
        startDrawTimer();
        if (!loop_.armed(Timer::cursor)) {
          // Focus returns with a visible cursor that stays on for a full interval.
          cursor_blink_visible_ = true;
          loop_.arm(Timer::cursor, kCursorIntervalMs);
        }
      } else {
        if (config_.custom_shader_animation != CustomShaderAnimation::always) stopDrawTimer();
        if (loop_.armed(Timer::cursor)) loop_.cancel(Timer::cursor);
      }
      break;
    case Message::Tag::visible:
      if (m.flag == visible_) break;
      visible_ = m.flag;
      setQosClass();
      if (visible_) drawFrame();
      break;
    case Message::Tag::reset_cursor_blink:
      cursor_blink_visible_ = true;
      // An armed timer starts its 600 ms over; an unarmed one stays unarmed.
      if (loop_.armed(Timer::cursor)) loop_.arm(Timer::cursor, kCursorIntervalMs);
      break;
    case Message::Tag::font_grid:
      // The old grid is given back only once nothing draws with it any more.
      target_.setFontGrid(m.grid);
      m.deinit();
      break;
    case Message::Tag::resize:
      target_.resize(m.size);
      break;
    case Message::Tag::change_config: {
      // Both records must be read before deinit frees them. The animation setting stays in force
      // even if the target rejects its part of the config.
      config_.custom_shader_animation = m.thread_config->custom_shader_animation;
      auto applied = target_.changeConfig(*m.renderer_config);
      m.deinit();
      if (!applied) {
        kLog.err("error draining mailbox err={}", applied.error());
        return false;
      }
      // Stopping only clears the flag, so the start that follows can set it again from the new
      // settings and reuse a timer that is still armed.
      stopDrawTimer();
      startDrawTimer();  // the custom shaders may have changed
      break;
    }
    case Message::Tag::inspector:
      has_inspector_ = m.flag;
      break;
    case Message::Tag::display_id:
      break;
    case Message::Tag::search_viewport_matches:
      // A null record leaves the current highlights alone, whereas for the selected match below
      // null or an empty list clears the selection. The target copies what it gets, so the record
      // can be freed right after.
      if (m.matches != nullptr) target_.setSearchViewportMatches(m.matches->list);
      m.deinit();
      break;
    case Message::Tag::search_selected_match:
      target_.setSearchSelectedMatch(
          m.matches != nullptr && !m.matches->list.empty() ? &m.matches->list[0] : nullptr);
      m.deinit();
      break;
    case Message::Tag::power_mode:
      power_mode_ = m.power_mode;
      setQosClass();
      kLog.info("POWER MODE: {} (coalesce={}ms)", enumName(power_mode_),
                power_mode_ == PowerMode::normal ? kRenderIntervalMs : kLowPowerRenderIntervalMs);
      break;
  }
  return true;
}

void Thread::renderCallback() {
  // Cleared before the snapshot, so that a change arriving during it is not mistaken for one this
  // render will show.
  render_due_.store(false);
  if (has_inspector_) (void)target_.redrawInspector();  // dropped when the mailbox is full
  if (auto r = target_.updateFrame(cursor_blink_visible_); !r)
    kLog.warn("error rendering err={}", r.error());
  // While unfocused the frame data is kept current but nothing is drawn: frames then come
  // from draw-now, from becoming visible, from the draw timer and from the host.
  if (!focused_) return;
  drawFrame();
  ++frames_total_;
  ++frames_since_diag_;
  logDiagnostics();
}

void Thread::logDiagnostics() {
  const int64_t now = loop_.wallNs();
  const int64_t elapsed = now - last_diag_time_;
  if (elapsed < kDiagIntervalNs) return;
  // Frames divided by elapsed seconds: 300 frames over 5,000,000,000 ns give 60.0.
  const double fps = frames_since_diag_ / (static_cast<double>(elapsed) / 1e9);
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f", fps);
  kLog.info("RENDER DIAG: fps={} frames={} total={}", std::string_view(text), frames_since_diag_,
            frames_total_);
  frames_since_diag_ = 0;
  last_diag_time_ = now;
}

void Thread::cursorCallback() {
  cursor_blink_visible_ = !cursor_blink_visible_;
  loop_.notifyWakeup();  // the next render shows the new cursor state
  loop_.arm(Timer::cursor, kCursorIntervalMs);
}

void Thread::drawCallback() {
  drawFrame();
  // The timer is re-armed by hand after each tick, so clearing draw_active_ ends the animation
  // after at most one more draw.
  if (draw_active_) loop_.arm(Timer::draw, kDrawIntervalMs);
}

void Thread::drawFrame() {
  // Every draw of this class passes through here, so a hidden surface draws nothing whichever
  // callback asked. A failed draw is only logged, and later callbacks try again.
  if (!visible_) return;
  if (auto r = target_.drawFrame(false); !r) kLog.warn("error drawing err={}", r.error());
}

void Thread::startDrawTimer() {
  if (!target_.hasCustomShaders() || config_.custom_shader_animation == CustomShaderAnimation::off)
    return;
  draw_active_ = true;
  // A tick left over from before a stop may still be pending; it carries on the animation instead
  // of being started over.
  if (!loop_.armed(Timer::draw)) loop_.arm(Timer::draw, kDrawIntervalMs);
}

QosClass Thread::qosClass() const {
  // Being hidden or in low-power mode outweighs focus.
  if (!visible_ || power_mode_ == PowerMode::low_power) return QosClass::utility;
  return focused_ ? QosClass::user_interactive : QosClass::user_initiated;
}

void Thread::setQosClass() {
  QosError error{};
  if (!loop_.setQosClass(qosClass(), &error)) kLog.warn("error setting QoS class err={}", error);
}

}  // namespace nuvix::renderer
