/*
 * Turns drags and taps on a notification banner into motion, dismissal or navigation. The pan
 * feeds dragChanged and dragEnded, which ask BannerRules for axis, opacity and exit; the result
 * goes through moveTo, either back to rest or out by way of commitDismiss, whose timer then calls
 * the owner. The drag offset and opacity are the state that motion and layout share, and they
 * apply to the inner bar while the container stays in place. Once an exit is committed, further
 * drags and taps are ignored. layout must run before the banner has a size or lines to paint.
 */
#include "shell/in_app_notification_banner.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "runtime/app_theme.h"
#include "shell/chrome_paint.h"
#include "shell/glass_capsule_bar.h"

namespace velmoterm::shell {

namespace ui = platform::ui;
using R = BannerRules;

// The rules.

std::optional<DragLockAxis> BannerRules::lockAxis(ui::Point t) {
  const double w = std::abs(t.x);
  const double h = std::abs(t.y);
  // Under 10 pt on both axes the direction is still open: (6, 9) gives none, (6, 10) gives
  // vertical.
  if (std::max(w, h) < axisLockActivationDistance) return std::nullopt;
  return w >= h ? DragLockAxis::horizontal : DragLockAxis::vertical;
}

ui::Point BannerRules::lockedTranslation(ui::Point t, std::optional<DragLockAxis> axis) {
  if (!axis) return t;
  return *axis == DragLockAxis::horizontal ? ui::Point{t.x, 0} : ui::Point{0, t.y};
}

double BannerRules::dragOpacity(ui::Point t) {
  // The larger component counts, not the diagonal: 26 pt of travel gives 0.9.
  return 1 - std::min(0.35, std::max(std::abs(t.x), std::abs(t.y)) / interactiveFadeDistance);
}

std::optional<SwipeDismissDirection> BannerRules::resolveDismissDirection(
    ui::Point finalTranslation, ui::Point predictedEnd, std::optional<DragLockAxis> axis) {
  // Locking zeroes the other component, so a drag locked horizontally cannot exit up or down
  // however far it strayed.
  const ui::Point p = lockedTranslation(predictedEnd, axis);
  const ui::Point f = lockedTranslation(finalTranslation, axis);
  constexpr double T = dismissThreshold;
  const bool horizontal = axis ? *axis == DragLockAxis::horizontal : std::abs(p.x) >= std::abs(p.y);
  if (horizontal) {
    // Either the predicted end or the finger's own position may reach the threshold. A drag
    // released at -20 with a predicted end of -60 exits left.
    if (p.x <= -T || f.x <= -T) return SwipeDismissDirection::left;
    if (p.x >= T || f.x >= T) return SwipeDismissDirection::right;
    return std::nullopt;
  }
  if (p.y <= -T || f.y <= -T) return SwipeDismissDirection::up;
  if (p.y >= T || f.y >= T) return SwipeDismissDirection::down;
  return std::nullopt;
}

ui::Point BannerRules::finalOffset(SwipeDismissDirection d, ui::Point t, ui::Size container) {
  switch (d) {
    case SwipeDismissDirection::up:
      // Up and left leave at full opacity, so they travel far: a bar 400 wide goes 280 to the
      // left, a narrow one at least 220.
      return {0, -std::max(120.0, 0.28 * container.height)};
    case SwipeDismissDirection::left:
      return {-std::max(220.0, 0.7 * container.width), 0};
    case SwipeDismissDirection::right:
      // Right and down fade out instead, so they stop near the finger, between 24 and 80: a flick
      // let go at 10 goes to 24, a drag to 60 stays at 60.
      return {std::max(24.0, std::min(80.0, std::abs(t.x))), 0};
    case SwipeDismissDirection::down:
      return {0, std::max(24.0, std::min(80.0, std::abs(t.y)))};
  }
  return {};
}

double BannerRules::finalOpacity(SwipeDismissDirection d) {
  return d == SwipeDismissDirection::up || d == SwipeDismissDirection::left ? 1.0 : 0.0;
}

double BannerRules::exitDuration(SwipeDismissDirection d) {
  // The final opacity is what separates the two kinds of exit here and in exitTiming; changing it
  // for a direction changes that direction's duration and curve too.
  return finalOpacity(d) > 0 ? 0.24 : 0.18;
}

ui::Timing BannerRules::exitTiming(SwipeDismissDirection d) {
  return finalOpacity(d) > 0 ? ui::Timing::spring(1 - 0.06, 0) : ui::Timing::easeOut();
}

namespace {

// The byte length of a line break at the start of `s` (LF, VT, FF, CR, NEL, LS, PS).
size_t lineBreakAt(std::string_view s, size_t i) {
  // Reading past the end gives 0, which matches no break, so a truncated sequence is not taken for
  // one.
  const auto at = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0; };
  const unsigned char c = at(i);
  // CR LF counts as two breaks; the empty line between them is dropped by cleanedBannerBody.
  if (c >= 0x0a && c <= 0x0d) return 1;
  if (c == 0xc2 && at(i + 1) == 0x85) return 2;
  if (c == 0xe2 && at(i + 1) == 0x80 && (at(i + 2) == 0xa8 || at(i + 2) == 0xa9)) return 3;
  return 0;
}

// True when `line` holds only spaces (category Zs) and tabs.
bool blank(std::string_view line) {
  size_t i = 0;
  const auto at = [&](size_t k) {
    return k < line.size() ? static_cast<unsigned char>(line[k]) : 0;
  };
  while (i < line.size()) {
    const unsigned char c = at(i);
    if (c == ' ' || c == '\t') {
      i += 1;
    } else if (c == 0xc2 && at(i + 1) == 0xa0) {
      i += 2;
    } else if (c == 0xe1 && at(i + 1) == 0x9a && at(i + 2) == 0x80) {
      i += 3;
    } else if (c == 0xe2 && at(i + 1) == 0x80 &&
               ((at(i + 2) >= 0x80 && at(i + 2) <= 0x8a) || at(i + 2) == 0xaf)) {
      i += 3;
    } else if ((c == 0xe2 && at(i + 1) == 0x81 && at(i + 2) == 0x9f) ||
               (c == 0xe3 && at(i + 1) == 0x80 && at(i + 2) == 0x80)) {
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string cleanedBannerBody(std::string_view body) {
  std::string out;
  size_t start = 0;
  // The feed goes in front of each line but the first, so the result never ends in one. Kept lines
  // retain their own leading and trailing spaces: "a\r\n \n b" becomes "a\n b".
  const auto keep = [&](std::string_view line) {
    if (line.empty() || blank(line)) return;
    if (!out.empty()) out.push_back('\n');
    out.append(line);
  };
  for (size_t i = 0; i < body.size();) {
    if (const size_t n = lineBreakAt(body, i)) {
      keep(body.substr(start, i - start));
      i += n;
      start = i;
    } else {
      ++i;
    }
  }
  // The text after the last break has no break of its own to trigger keep.
  keep(body.substr(start));
  return out;
}

// The banner view.

InAppNotificationBanner::InAppNotificationBanner(InAppNotification notification,
                                                 Callbacks callbacks,
                                                 platform::dispatch::MainQueue& queue,
                                                 ui::Animator* animator)
    : notification_(std::move(notification)),
      callbacks_(std::move(callbacks)),
      queue_(queue),
      animator_(animator) {
  container_ = std::make_shared<ui::View>();
  // The container takes the touches because it does not move with the drag; the bar does.
  container_->capturesTouches = true;
  bar_ = std::make_shared<ui::View>();
  bar_->userInteractionEnabled = false;  // touches land on the resting rectangle
  bar_->setPaint([this](cairo_t* cr, ui::Size size) { paintBar(cr, size); });
  container_->addSubview(bar_);

  // The handlers capture a raw this, so each first checks this token, which the destructor drops.
  std::weak_ptr<bool> alive = alive_;
  pan_ = std::make_shared<ui::PanGestureRecognizer>([this, alive](ui::GestureRecognizer& g) {
    if (alive.expired()) return;
    auto& pan = static_cast<ui::PanGestureRecognizer&>(g);
    const ui::Point t = pan.translation();
    switch (g.state()) {
      case ui::GestureState::began:
      case ui::GestureState::changed:
        dragChanged(t);
        break;
      case ui::GestureState::ended: {
        const ui::Point v = pan.velocity();
        // Released at 20 pt with a speed of 160 pt/s, the drag is judged as ending at 20 + 160 ×
        // 0.25 = 60, past the threshold.
        dragEnded(t, {t.x + v.x * R::predictionSeconds, t.y + v.y * R::predictionSeconds});
        break;
      }
      case ui::GestureState::cancelled:
        // A cancelled drag has no flick to predict from; only the distance already covered can
        // dismiss.
        dragEnded(t, t);
        break;
      default:
        break;
    }
  });
  pan_->minimumDistance = R::dragMinimumDistance;
  tap_ = std::make_shared<ui::TapGestureRecognizer>([this, alive](ui::GestureRecognizer& g) {
    if (!alive.expired() && g.state() == ui::GestureState::ended) tapped();
  });
  container_->addGestureRecognizer(pan_);
  container_->addGestureRecognizer(tap_);
}

InAppNotificationBanner::~InAppNotificationBanner() {
  // Gestures, timer and animation all call back into this object, so each is cut off before the
  // members go.
  pan_->disconnect();
  tap_->disconnect();
  cancelCompletion();
  if (animation_ && animator_ != nullptr) animator_->cancel(*animation_);
  alive_.reset();
}

void InAppNotificationBanner::update(InAppNotification notification, Callbacks callbacks) {
  // Only the title and body affect the size. The callbacks are replaced in any case, since the new
  // notification may concern another window.
  const bool changed =
      notification.title != notification_.title || notification.body != notification_.body;
  notification_ = std::move(notification);
  callbacks_ = std::move(callbacks);
  if (changed) layout(offeredWidth_);
}

void InAppNotificationBanner::layout(double offeredWidth) {
  offeredWidth_ = offeredWidth;
  GlassCapsuleBar bar;
  // This is the text's width; the side padding comes on top. Offered 400, the text gets 220 and
  // the bar is 248 wide.
  bar.fixedWidth = widthFraction * offeredWidth;
  bar.fitContentHeight = true;
  bar.verticalContentPadding = verticalContentPadding;
  const double width = std::max(0.0, *bar.fixedWidth);
  const TextStyle title{titleSize, /*semibold=*/true};
  const TextStyle body{bodySize, /*semibold=*/false};
  titleLines_ = wrapText(title, notification_.title, width, 1);
  const std::string cleaned = cleanedBannerBody(notification_.body);
  bodyLines_ =
      cleaned.empty() ? std::vector<std::string>{} : wrapText(body, cleaned, width, bodyLineLimit);
  double height = lineHeight(title);
  // The spacing separates title and body only; body lines follow one another at their line height.
  // A title line of 15 and two body lines of 12 make 15 + 2 + 24 = 41, and 63 with the vertical
  // padding. paintBar has to place the lines by the same sums.
  if (!bodyLines_.empty())
    height += lineSpacing + lineHeight(body) * static_cast<double>(bodyLines_.size());
  barSize_ = bar.layout({width, height}).bar;
  // The origin belongs to the owner and is kept.
  const ui::Rect f = container_->frame();
  container_->setFrame({f.x, f.y, barSize_.width, barSize_.height});
  // Placed at the drag offset, so new text arriving in mid-drag does not pull the bar from under
  // the finger.
  bar_->setFrame({dragOffset_.x, dragOffset_.y, barSize_.width, barSize_.height});
  bar_->setNeedsDisplay();
}

void InAppNotificationBanner::dragChanged(ui::Point translation) {
  if (hasCommittedDismiss_) return;
  isDragging_ = true;
  // The pan starts at 6 pt and the lock at 10, so the bar briefly follows both axes. Once chosen,
  // the axis holds until the drag ends, even if the finger turns.
  if (!dragLockAxis_) dragLockAxis_ = R::lockAxis(translation);
  const ui::Point locked = R::lockedTranslation(translation, dragLockAxis_);
  // A spring-back still running would go on setting the frame against the finger.
  if (animation_ && animator_ != nullptr) animator_->cancel(*animation_);
  animation_.reset();
  dragOffset_ = locked;
  dragOpacity_ = R::dragOpacity(locked);
  applyMotion();
}

void InAppNotificationBanner::dragEnded(ui::Point translation, ui::Point predictedEnd) {
  if (hasCommittedDismiss_) return;
  isDragging_ = false;
  // Taken before the reset, because the exit is still judged on the axis this drag was locked to.
  const std::optional<DragLockAxis> axis = dragLockAxis_;
  dragLockAxis_.reset();
  const ui::Point locked = R::lockedTranslation(translation, axis);
  const std::optional<SwipeDismissDirection> direction =
      R::resolveDismissDirection(translation, predictedEnd, axis);
  if (!direction) {
    // The spring is given 1 minus the bounce, here 0.88.
    moveTo({0, 0}, 1.0, R::resetDuration, ui::Timing::spring(1 - R::resetBounce, 0));
    return;
  }
  commitDismiss(*direction, locked);
}

void InAppNotificationBanner::tapped() {
  if (isDragging_ || hasCommittedDismiss_) return;
  // Copies: the owner may drop the banner from inside the callback.
  const Callbacks callbacks = callbacks_;
  if (callbacks.onNavigate) {
    callbacks.onNavigate();
  } else if (callbacks.onDismiss) {
    callbacks.onDismiss();
  }
}

void InAppNotificationBanner::willLeave() {
  cancelCompletion();
}

void InAppNotificationBanner::commitDismiss(SwipeDismissDirection direction,
                                            ui::Point translation) {
  // Nothing in this class clears the flag again.
  hasCommittedDismiss_ = true;
  committed_ = direction;
  cancelCompletion();
  moveTo(R::finalOffset(direction, translation, barSize_), R::finalOpacity(direction),
         R::exitDuration(direction), R::exitTiming(direction));
  std::weak_ptr<bool> alive = alive_;
  // Runs apart from the animation: the owner is asked after 180 ms, while an exit up or left, at
  // 0.24 s, is still under way.
  dismissTask_ = queue_.after(R::dismissCompletionDelay, [this, alive] {
    if (alive.expired()) return;
    // The timer has fired, so its id is forgotten before the owner can destroy the banner and have
    // cancelCompletion use it.
    dismissTask_.reset();
    // The owner may drop the banner from inside the callback.
    const std::function<void()> onDismiss = callbacks_.onDismiss;
    if (onDismiss) onDismiss();
  });
}

void InAppNotificationBanner::moveTo(ui::Point offset, double opacity, double duration,
                                     std::optional<ui::Timing> timing) {
  if (animation_ && animator_ != nullptr) animator_->cancel(*animation_);
  animation_.reset();
  // The start is read from the state before it is overwritten below.
  const ui::Point fromOffset = dragOffset_;
  const double fromOpacity = dragOpacity_;
  // The state holds the end values at once; the animation only shows the way there.
  dragOffset_ = offset;
  dragOpacity_ = opacity;
  // Without an animator or a timing the end values are shown straight away.
  if (animator_ == nullptr || !timing) {
    applyMotion();
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  animation_ = animator_->animate(
      duration, 0, *timing,
      [this, alive, fromOffset, fromOpacity, offset, opacity](double p) {
        if (alive.expired()) return;
        // Moving from 60 to 0, the bar is at 45 when p is 0.25. The size is read at each step, so
        // a layout during the animation takes effect.
        bar_->setFrame({fromOffset.x + (offset.x - fromOffset.x) * p,
                        fromOffset.y + (offset.y - fromOffset.y) * p, barSize_.width,
                        barSize_.height});
        bar_->setAlpha(fromOpacity + (opacity - fromOpacity) * p);
      },
      [this, alive](bool finished) {
        if (alive.expired()) return;
        animation_.reset();
        // Settles on the exact end values. After a cancellation, whoever cancelled decides what
        // the bar shows next.
        if (finished) applyMotion();
      });
}

void InAppNotificationBanner::applyMotion() {
  bar_->setFrame({dragOffset_.x, dragOffset_.y, barSize_.width, barSize_.height});
  bar_->setAlpha(dragOpacity_);
}

void InAppNotificationBanner::cancelCompletion() {
  // Can be called with nothing pending, as commitDismiss, willLeave and the destructor all do so
  // without checking.
  if (dismissTask_) queue_.cancel(*dismissTask_);
  dismissTask_.reset();
}

void InAppNotificationBanner::paintBar(cairo_t* cr, ui::Size size) const {
  GlassCapsuleBar::paintGlass(cr, size);
  const TextStyle title{titleSize, /*semibold=*/true};
  const TextStyle body{bodySize, /*semibold=*/false};
  // layout leaves this padding at its default too, so the text starts where the measured content
  // area does.
  const double x = GlassCapsuleBar().horizontalContentPadding;
  double y = verticalContentPadding;
  setColor(cr, runtime::AppTheme::primaryText());
  drawLines(cr, title, titleLines_, x, y);
  y += lineHeight(title) + lineSpacing;
  if (!bodyLines_.empty()) drawLines(cr, body, bodyLines_, x, y);
}

}  // namespace velmoterm::shell
