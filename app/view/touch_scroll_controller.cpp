/*
 * Turns pans, wheel steps and taps on a terminal view into input for the remote program. A pan
 * step becomes device pixels in a queue, which is drained once immediately and then by a
 * display-link loop; a quick lift starts a second loop whose velocity decays. Both loops, and
 * touchpad steps, go through sendScrollPixels, which cuts pixels into rows with one shared
 * accumulator, and sendWheelRows then writes a report per row. Reports and clicks are aimed at
 * lastTouchLocationInView_, so the position has to be updated before either is sent. Taps skip the
 * queue and reach the core as a press and a release.
 */
#include "view/touch_scroll_controller.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include "runtime/diagnostics.h"
#include "runtime/velmo_log.h"

namespace velmoterm::view {

using platform::log::pub;
using platform::ui::DisplayLink;
using platform::ui::GestureRecognizer;
using platform::ui::GestureState;
using platform::ui::PanGestureRecognizer;
using platform::ui::Point;
using runtime::VelmoDiagnostics;
using runtime::VelmoLog;

namespace {

constexpr double kPendingEpsilon = 0.0001;
constexpr auto kNoMods = static_cast<nuvix_input_mods_e>(0);

nuvix_input_mods_e combinedTapMods(nuvix_input_mods_e a, nuvix_input_mods_e b) {
  return static_cast<nuvix_input_mods_e>(a | b);
}

// Seconds since the previous frame: from its timestamp, else the link's duration, else
// 1/120 s.
double frameDelta(const DisplayLink& link, std::optional<double>& last) {
  double dt = 1.0 / 120;
  if (last)
    dt = link.timestamp() - *last;
  else if (link.duration() > 0)
    dt = link.duration();
  last = link.timestamp();
  return dt;
}

}  // namespace

TerminalTouchScrollController::TerminalTouchScrollController(
    std::weak_ptr<TerminalTouchScrollHost> host, platform::ui::FrameClock& frames,
    SurfaceInputCalls calls)
    : host_(std::move(host)), frames_(frames), calls_(calls) {}

// The recognisers, loops and wheel handler captured a raw `this`, so they are cut off before the
// members go. The gestures and the view are held weakly and may already be gone.
TerminalTouchScrollController::~TerminalTouchScrollController() {
  if (auto tap = tapGesture_.lock()) tap->disconnect();
  if (auto pan = panGesture_.lock()) pan->disconnect();
  if (panDisplayLink_) panDisplayLink_->invalidate();
  if (momentumDisplayLink_) momentumDisplayLink_->invalidate();
  if (auto view = wheelView_.lock()) view->wheelHandler = nullptr;
}

void TerminalTouchScrollController::installGestures(platform::ui::View& view) {
  auto tap = std::make_shared<platform::ui::TapGestureRecognizer>([this](GestureRecognizer& r) {
    if (r.state() == GestureState::ended) handleTap(r);
  });
  tap->shouldReceiveTouch = [this](GestureRecognizer&) { return tapShouldReceive(); };
  auto pan = std::make_shared<PanGestureRecognizer>(
      [this](GestureRecognizer& r) { handleScrollPan(static_cast<PanGestureRecognizer&>(r)); });
  pan->shouldBegin = [this](GestureRecognizer& r) { return panShouldBegin(r); };
  // A touch that moves far enough to become a pan never clicks.
  tap->requireToFail(pan);
  view.addGestureRecognizer(tap);
  view.addGestureRecognizer(pan);
  tapGesture_ = tap;
  panGesture_ = pan;
  view.wheelHandler = [this](const platform::ui::WheelEvent& e) { return handleWheel(e); };
  wheelView_ = view.weak_from_this();
}

bool TerminalTouchScrollController::handleWheel(const platform::ui::WheelEvent& e) {
  if (std::abs(e.notches.x) > std::abs(e.notches.y)) return false;
  auto host = host_.lock();
  if (!host || host->nuvixSurface() == nullptr || e.notches.y == 0) return true;
  cancelMomentum();  // a fling still running ends; the wheel adds none
  updateMousePosition(e.location);
  if (e.precise) {
    // Cancelling above leaves scrollPixelAccumulator_ alone, so fractions of a row add up from one
    // touchpad event to the next. At scale 2, a step of 0.4 notch is 0.4 * 10 * 2 = 8 px.
    sendScrollPixels(e.notches.y * touchpadPointsPerNotch * host->screenScale());
    return true;
  }
  const nuvix_surface_size_s size = calls_.size(host->nuvixSurface());
  // Half a notch gives 1.5 lines: one row goes now and 0.5 stays, so a second half notch makes 2.0
  // and sends two. Truncating toward zero treats both directions alike.
  wheelLineAccumulator_ += e.notches.y * wheelLinesPerNotch;
  const double rows = std::trunc(wheelLineAccumulator_);
  wheelLineAccumulator_ -= rows;
  sendWheelRows(*host, size, rows);
  return true;
}

bool TerminalTouchScrollController::panShouldBegin(GestureRecognizer& r) {
  const Point v = static_cast<PanGestureRecognizer&>(r).velocity();
  if (v.x == 0 && v.y == 0) return true;
  // Horizontal-dominant movement belongs to the tmux window swipe.
  return std::abs(v.x) <= std::abs(v.y);
}

// The selection controller's own tap accepts touches under the opposite condition, so while there
// is a surface only one of the two takes the touch.
bool TerminalTouchScrollController::tapShouldReceive() {
  auto host = host_.lock();
  if (!host || host->nuvixSurface() == nullptr) return true;
  if (!calls_.hasSelection(host->nuvixSurface())) return true;
  // The tap that clears a selection belongs to the selection controller.
  if (VelmoDiagnostics::verboseLoggingEnabled())
    VelmoLog::terminal.debug("touch tap ignored because selection is active");
  return false;
}

void TerminalTouchScrollController::cancelMomentum() {
  stopPanScrollLoop(false);
  stopMomentumScroll();
}

// Pointer position ---------------------------------------------------------------------

void TerminalTouchScrollController::updateMousePosition(Point location) {
  // A location that isn't finite, or a view with no area, leaves the previous point in place and
  // sends nothing.
  if (!std::isfinite(location.x) || !std::isfinite(location.y)) return;
  auto host = host_.lock();
  if (!host) return;
  const platform::ui::Rect b = host->surfaceBounds();
  if (!(b.width > 0 && b.height > 0)) return;
  const auto below = [](double e) {
    return std::nextafter(e, -std::numeric_limits<double>::infinity());
  };
  // The upper limit is the largest double below the far edge, so a touch right on it stays in the
  // last cell: at 400 pt, scale 2 and 16 px cells, 400 would fall in column 51, while just under
  // it gives 50. The inner max keeps the limits in order, as std::clamp requires.
  const double x = std::clamp(location.x, b.minX(), std::max(b.minX(), below(b.maxX())));
  const double y = std::clamp(location.y, b.minY(), std::max(b.minY(), below(b.maxY())));
  lastTouchLocationInView_ = Point{x, y};
  applyLatestMousePosition();
}

void TerminalTouchScrollController::applyLatestMousePosition() {
  auto host = host_.lock();
  if (!host || host->nuvixSurface() == nullptr || !lastTouchLocationInView_) return;
  calls_.mousePos(host->nuvixSurface(), lastTouchLocationInView_->x, lastTouchLocationInView_->y,
                  kNoMods);
}

// Scroll pan ----------------------------------------------------------------------------

void TerminalTouchScrollController::handleScrollPan(PanGestureRecognizer& pan) {
  auto host = host_.lock();
  if (!host || host->nuvixSurface() == nullptr) return;
  updateMousePosition(pan.location());
  Point v;
  switch (pan.state()) {
    // The order matters. The carryover has to be read before stopMomentumScroll zeroes the
    // velocity, and stopPanScrollLoop clears isPanGestureActive_, so the flag is set after it;
    // otherwise the new loop would stop at its first empty frame.
    case GestureState::began:
      host->setSurfaceFocus(true, "scrollPanBegan");
      captureMomentumCarryover();
      stopMomentumScroll();
      stopPanScrollLoop(false);
      scrollPixelAccumulator_ = 0;
      startPanScrollLoop();
      isPanGestureActive_ = true;
      filteredPanVelocity_ = {};
      // Drops the movement made while the pan was being recognised, so the content doesn't jump at
      // the start.
      pan.setTranslation({});
      break;
    case GestureState::changed:
      panStep(pan, v);
      break;
    case GestureState::ended:
      // The last movement is queued before the flag falls; the pan loop then empties the queue and
      // stops itself, even while momentum runs. Momentum gets the raw velocity that panStep wrote
      // to v, not the smoothed one.
      panStep(pan, v);
      isPanGestureActive_ = false;
      startMomentumScroll(v);
      break;
    case GestureState::cancelled:
    case GestureState::failed:
      isPanGestureActive_ = false;
      momentumCarryover_ = {};
      scrollPixelAccumulator_ = 0;
      stopPanScrollLoop(false);
      stopMomentumScroll();
      break;
    case GestureState::possible:
      break;
  }
}

// Resetting the translation makes each step see only the movement since the one before. One capped
// piece is sent at once instead of at the next frame, and the loop paces what is left.
void TerminalTouchScrollController::panStep(PanGestureRecognizer& pan, Point& velocity) {
  const Point t = pan.translation();
  pan.setTranslation({});
  velocity = pan.velocity();
  const Point s = smoothPanVelocity(velocity);
  if (const std::optional<double> delta = touchScrollDeltaPx(t, s)) {
    enqueuePanScroll(*delta);
    drainPanScrollImmediately();
  }
}

Point TerminalTouchScrollController::smoothPanVelocity(Point v) {
  // From rest, a steady 1000 pt/s reads as 220 after one step and 391.6 after two (220 * 0.78 +
  // 220).
  const double a = touchScrollVelocitySmoothingAlpha;
  filteredPanVelocity_ = {filteredPanVelocity_.x * (1 - a) + v.x * a,
                          filteredPanVelocity_.y * (1 - a) + v.y * a};
  return filteredPanVelocity_;
}

double TerminalTouchScrollController::touchScrollVelocityBoost(Point v) const {
  // The boost rises with speed but stays under 1.08: at 2400 pt/s it is 1 + 0.08 * 2400 / 4800 =
  // 1.04.
  const double s = std::hypot(v.x, v.y);
  return 1 + touchScrollVelocityBoostMax * s / (s + touchScrollVelocityReference);
}

std::optional<double> TerminalTouchScrollController::touchScrollDeltaPx(Point t, Point velocity) {
  if (t.x == 0 && t.y == 0) return std::nullopt;
  if (!didLogTouchScrollPath_) {
    didLogTouchScrollPath_ = true;
    VelmoLog::terminal.info("touch scroll routed directly to SSH as SGR mouse wheel sequences");
  }
  auto host = host_.lock();
  if (!host) return std::nullopt;
  // Ten points down at scale 3 and a smoothed 2400 pt/s make 10 * 3 * 1.5 * 1.04 = 46.8 px. A
  // purely sideways step gives 0, which enqueuePanScroll ignores.
  return t.y * host->screenScale() * (touchScrollSensitivity * touchScrollVelocityBoost(velocity));
}

// Pan queue and pacing ------------------------------------------------------------------

void TerminalTouchScrollController::enqueuePanScroll(double deltaY) {
  if (deltaY != 0) pendingPanScrollPxY_ += deltaY;
}

void TerminalTouchScrollController::drainPanScrollImmediately() {
  if (std::abs(pendingPanScrollPxY_) < kPendingEpsilon) return;
  // With 150 px queued this sends 96 and leaves 54 for the loop.
  const double step = std::clamp(pendingPanScrollPxY_, -touchScrollPanDispatchMaxStepPx,
                                 touchScrollPanDispatchMaxStepPx);
  pendingPanScrollPxY_ -= step;
  sendScrollPixels(step);
}

void TerminalTouchScrollController::startPanScrollLoop() {
  // A running loop is kept along with its timestamp. Clearing the timestamp for a new one keeps
  // its first frame from counting the time since an earlier pan.
  if (panDisplayLink_) return;
  panDisplayLink_ = DisplayLink::make(frames_, [this](DisplayLink& l) { handlePanTick(l); });
  panLastTimestamp_.reset();
}

void TerminalTouchScrollController::handlePanTick(DisplayLink& link) {
  auto host = host_.lock();
  if (!host || host->nuvixSurface() == nullptr) {
    stopPanScrollLoop(false);
    return;
  }
  const double dt = frameDelta(link, panLastTimestamp_);
  if (dt <= 0) return;
  // While the finger is down an empty queue keeps the loop alive for the next step; after the lift
  // it ends the loop.
  if (std::abs(pendingPanScrollPxY_) < kPendingEpsilon) {
    if (!isPanGestureActive_) stopPanScrollLoop(false);
    return;
  }
  // At 120 frames a second the speed allows 100 px, cut to 96; at 240 it allows 50. The minimum of
  // 1 px keeps very short frames moving.
  const double step = std::clamp(touchScrollPanDispatchSpeedPxPerSecond * dt,
                                 touchScrollPanDispatchMinStepPx, touchScrollPanDispatchMaxStepPx);
  const double amount = std::clamp(pendingPanScrollPxY_, -step, step);
  pendingPanScrollPxY_ -= amount;
  sendScrollPixels(amount);
  if (!isPanGestureActive_ && std::abs(pendingPanScrollPxY_) < kPendingEpsilon)
    stopPanScrollLoop(false);
}

void TerminalTouchScrollController::stopPanScrollLoop(bool flushPending) {
  if (flushPending && std::abs(pendingPanScrollPxY_) >= kPendingEpsilon)
    sendScrollPixels(pendingPanScrollPxY_);
  if (panDisplayLink_) panDisplayLink_->invalidate();
  panDisplayLink_.reset();
  panLastTimestamp_.reset();
  pendingPanScrollPxY_ = 0;
  isPanGestureActive_ = false;
}

// Pixels to wheel reports ---------------------------------------------------------------

void TerminalTouchScrollController::sendScrollPixels(double deltaY) {
  auto host = host_.lock();
  if (!host || host->nuvixSurface() == nullptr || deltaY == 0) return;
  const nuvix_surface_size_s size = calls_.size(host->nuvixSurface());
  const double cellHeight = size.cell_height_px;
  if (!(cellHeight > 0)) return;
  scrollPixelAccumulator_ += deltaY;
  // With 40 px cells, 50 px sends one row and keeps 10; -50 px sends -1 and keeps -10. The
  // remainder keeps its sign, so a reversal has to use it up first.
  const double rows = std::trunc(scrollPixelAccumulator_ / cellHeight);
  if (rows == 0) return;
  scrollPixelAccumulator_ -= rows * cellHeight;
  sendWheelRows(*host, size, rows);
}

void TerminalTouchScrollController::sendWheelRows(TerminalTouchScrollHost& host,
                                                  const nuvix_surface_size_s& size, double rows) {
  if (rows == 0) return;
  const int button = rows > 0 ? 64 : 65;
  // Cell 1;1 is reported until a position has been stored, or when the cell width is unknown.
  int64_t column = 1;
  int64_t row = 1;
  if (lastTouchLocationInView_ && size.cell_width_px != 0) {
    const double scale = host.screenScale();
    const auto cell = [](double v, double per) {
      // Reports count cells from 1: 30.5 pt at scale 2 is 61 px, and with 16 px cells 3.8
      // truncates to 3 and becomes column 4. NaN and huge values fail the comparison below and
      // take the fixed limit, since casting a double that int64_t can't hold is undefined.
      const double c = std::trunc(v / per) + 1;
      return c < 1e9 ? static_cast<int64_t>(c) : int64_t{1'000'000'000};
    };
    column = std::clamp<int64_t>(cell(lastTouchLocationInView_->x * scale, size.cell_width_px), 1,
                                 std::max<int64_t>(size.columns, 1));
    row = std::clamp<int64_t>(cell(lastTouchLocationInView_->y * scale, size.cell_height_px), 1,
                              std::max<int64_t>(size.rows, 1));
  }
  // The longest report, with both numbers at the 1e9 limit, is 28 characters and fits.
  char report[48];
  const int n = std::snprintf(report, sizeof report, "\x1b[<%d;%lld;%lldM", button,
                              static_cast<long long>(column), static_cast<long long>(row));
  if (n <= 0 || static_cast<size_t>(n) >= sizeof report) return;
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(report),
                                       static_cast<size_t>(n));
  const double count = std::abs(rows);
  for (double i = 0; i < count; ++i)
    host.sendTerminalBytes(bytes);
}

// Momentum ------------------------------------------------------------------------------

void TerminalTouchScrollController::captureMomentumCarryover() {
  // Only a fling still running leaves something: 1000 px/s becomes 860. A pan that starts with no
  // fling clears the old value.
  if (momentumDisplayLink_)
    momentumCarryover_ = {momentumVelocity_.x * touchScrollMomentumCarryoverRetention,
                          momentumVelocity_.y * touchScrollMomentumCarryoverRetention};
  else
    momentumCarryover_ = {};
}

void TerminalTouchScrollController::startMomentumScroll(Point v) {
  // Stopping leaves momentumCarryover_ untouched, so it is still there to be added below; each way
  // out after the host check clears it.
  stopMomentumScroll();
  auto host = host_.lock();
  if (!host) return;
  if (std::abs(v.y) < touchScrollMomentumMinStartVerticalGestureSpeedPointsPerSecond) {
    momentumCarryover_ = {};
    return;
  }
  const double gain =
      touchScrollSensitivity * touchScrollVelocityBoost(v) * touchScrollMomentumVelocityScale;
  const double scale = host->screenScale();
  // A lift at 1000 pt/s straight down at scale 2 gives 1000 * 2 * 1.7656 = 3531 px/s. A carryover
  // of 860 the same way makes it 4391; the opposite way, 2671.
  Point m{v.x * scale * gain + momentumCarryover_.x, v.y * scale * gain + momentumCarryover_.y};
  momentumCarryover_ = {};
  m = clampedMomentumVelocity(m);
  if (std::hypot(m.x, m.y) < touchScrollMomentumMinStartSpeed) return;
  momentumVelocity_ = m;
  momentumLastTimestamp_.reset();
  scrollPixelAccumulator_ = 0;
  momentumDisplayLink_ =
      DisplayLink::make(frames_, [this](DisplayLink& l) { handleMomentumTick(l); });
}

void TerminalTouchScrollController::handleMomentumTick(DisplayLink& link) {
  auto host = host_.lock();
  if (!host || host->nuvixSurface() == nullptr) {
    stopMomentumScroll();
    return;
  }
  const double dt = frameDelta(link, momentumLastTimestamp_);
  if (dt <= 0) return;
  sendScrollPixels(momentumVelocity_.y * dt);  // only the vertical part scrolls
  const double rate = momentumDecayRate(std::hypot(momentumVelocity_.x, momentumVelocity_.y));
  // The rate is per millisecond, so raising it to the frame's length ties the slowdown to elapsed
  // time, not to the number of frames. At 6800 px/s a 16 ms frame keeps 0.9987^16, about 97.9
  // percent.
  const double factor = std::pow(rate, dt * 1000);
  momentumVelocity_ = {momentumVelocity_.x * factor, momentumVelocity_.y * factor};
  if (std::hypot(momentumVelocity_.x, momentumVelocity_.y) < touchScrollMomentumStopSpeed)
    stopMomentumScroll();
}

void TerminalTouchScrollController::stopMomentumScroll() {
  if (!momentumDisplayLink_) return;
  momentumDisplayLink_->invalidate();
  momentumDisplayLink_.reset();
  momentumLastTimestamp_.reset();
  momentumVelocity_ = {};
}

Point TerminalTouchScrollController::clampedMomentumVelocity(Point m) {
  const double speed = std::hypot(m.x, m.y);
  // 90000 px/s scales both parts by 0.5, so the cap keeps the direction.
  if (speed <= touchScrollMomentumMaxSpeedPxPerSecond) return m;
  const double k = touchScrollMomentumMaxSpeedPxPerSecond / speed;
  return {m.x * k, m.y * k};
}

double TerminalTouchScrollController::momentumDecayRate(double speed) {
  const double low = touchScrollMomentumLowSpeedThresholdPxPerSecond;
  const double span = touchScrollMomentumHighSpeedThresholdPxPerSecond - low;
  if (!(span > 0)) return touchScrollMomentumHighSpeedDecelerationRate;
  // At 4300 px/s, halfway between the thresholds, f is 0.5 and the rate 0.99755. A fast fling
  // loses speed more slowly, then brakes harder as it nears 1800.
  const double f = std::clamp((speed - low) / span, 0.0, 1.0);
  return touchScrollMomentumLowSpeedDecelerationRate +
         (touchScrollMomentumHighSpeedDecelerationRate -
          touchScrollMomentumLowSpeedDecelerationRate) *
             f;
}

// Tap to click --------------------------------------------------------------------------

std::span<const TerminalTouchScrollController::TapClickAttempt>
TerminalTouchScrollController::tapClickAttempts(TapClickMode mode) {
  // The arrays are static because the returned span only points at them. Their order is the order
  // of the tries, ending with no modifiers.
  static const TapClickAttempt plain[] = {{"none", kNoMods}};
  static const TapClickAttempt bypass[] = {
      {"shift+super", combinedTapMods(NUVIX_MODS_SHIFT, NUVIX_MODS_SUPER)},
      {"shift+ctrl", combinedTapMods(NUVIX_MODS_SHIFT, NUVIX_MODS_CTRL)},
      {"shift", NUVIX_MODS_SHIFT},
      {"none", kNoMods},
  };
  if (mode == TapClickMode::plain) return plain;
  return bypass;
}

std::vector<std::string> TerminalTouchScrollController::tapClickAttemptLabels(TapClickMode mode) {
  std::vector<std::string> labels;
  for (const TapClickAttempt& a : tapClickAttempts(mode))
    labels.emplace_back(a.label);
  return labels;
}

std::optional<std::string> TerminalTouchScrollController::dispatchTapClickAttempts(
    TapClickMode mode, const SendAttempt& send) {
  // Nothing after the consumed attempt is sent. An attempt that wasn't consumed has still
  // delivered its press and release.
  for (const TapClickAttempt& a : tapClickAttempts(mode))
    if (send(a.mods, a.label)) return std::string(a.label);
  return std::nullopt;
}

// The position is stored before the click, which takes its point from there; scrolling is stopped
// and focus taken first too.
void TerminalTouchScrollController::handleTap(GestureRecognizer& r) {
  cancelMomentum();
  updateMousePosition(r.location());
  logTapDispatchContext(r.location());
  auto host = host_.lock();
  if (host) host->setSurfaceFocus(true, "tap");
  dispatchPrimaryTapClick();
}

void TerminalTouchScrollController::logTapDispatchContext(Point location) {
  if (!VelmoDiagnostics::verboseLoggingEnabled()) return;
  auto host = host_.lock();
  nuvix_surface_t surface = host ? host->nuvixSurface() : nullptr;
  if (surface == nullptr) {
    VelmoLog::terminal.debug("touch tap dispatch skipped because no nuvix surface exists");
    return;
  }
  VelmoLog::terminal.debug("touch tap at x={} y={} mouse_captured={} alternate_screen={}",
                           location.x, location.y, calls_.mouseCaptured(surface),
                           calls_.isAlternateScreen(surface));
}

void TerminalTouchScrollController::dispatchPrimaryTapClick() {
  auto host = host_.lock();
  nuvix_surface_t surface = host ? host->nuvixSurface() : nullptr;
  if (surface == nullptr || !lastTouchLocationInView_) return;
  const TapClickMode mode = calls_.mouseCaptured(surface) || calls_.isAlternateScreen(surface)
                                ? TapClickMode::bypass
                                : TapClickMode::plain;
  const Point at = *lastTouchLocationInView_;
  dispatchTapClickAttempts(mode, [&](nuvix_input_mods_e mods, std::string_view label) {
    return dispatchMouseClick(surface, at, mods, label);
  });
}

bool TerminalTouchScrollController::dispatchMouseClick(nuvix_surface_t surface, Point location,
                                                       nuvix_input_mods_e mods,
                                                       std::string_view label) {
  // The move carries the same modifiers as the click, so the core sees one consistent state for
  // position, press and release.
  calls_.mousePos(surface, location.x, location.y, mods);
  const bool pressConsumed = calls_.mouseButton(surface, NUVIX_MOUSE_PRESS, NUVIX_MOUSE_LEFT, mods);
  // The release goes even when the press was consumed.
  const bool releaseConsumed =
      calls_.mouseButton(surface, NUVIX_MOUSE_RELEASE, NUVIX_MOUSE_LEFT, mods);
  const bool consumed = pressConsumed || releaseConsumed;
  if (VelmoDiagnostics::verboseLoggingEnabled())
    VelmoLog::terminal.debug(
        "touch tap click attempt mods={} press_consumed={} release_consumed={} consumed={}",
        pub(label), pressConsumed, releaseConsumed, consumed);
  return consumed;
}

}  // namespace velmoterm::view
