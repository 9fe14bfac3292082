// The terminal view's side of the tmux window swipe: a snapshot of the terminal follows
// the finger over a cover in the terminal's background colour; on release the swipe
// either commits (the snapshot slides out, the bridge switches the window, and the cover
// stays until terminal data arrives or swipeDataTimeout passes, then fades) or springs
// back and removes both views.
#include <cairo.h>

#include <cmath>

#include "view/terminal_view.h"

namespace velmoterm::view {

using platform::ui::Timing;
using platform::ui::View;

bool TerminalSurfaceView::canSwipeShell(Direction direction) const {
  if (shellState_ == nullptr) return true;
  const int64_t count = shellState_->windowCount();
  const int64_t active = shellState_->activePosition();
  if (direction == Direction::backward) return active > 0;
  // A next window exists, or a new one may be made.
  return active < count - 1 || count < maxTmuxShellCount;
}

void TerminalSurfaceView::beginShellSwipePan() {
  cancelSwipeDataWait();
  clearSwipeOverlay();
  const platform::ui::Rect bounds = view_->bounds();
  std::shared_ptr<View> snapshot = host_.snapshotView(bounds);
  if (!snapshot) return;  // this swipe runs without views
  auto cover = std::make_shared<View>(bounds);
  const runtime::Color ground = nuvix_->terminalBackgroundColor();
  cover->setPaint([ground](cairo_t* cr, platform::ui::Size size) {
    cairo_set_source_rgb(cr, ground.red, ground.green, ground.blue);
    cairo_rectangle(cr, 0, 0, size.width, size.height);
    cairo_fill(cr);
  });
  view_->addSubview(cover);
  swipeMaskingView_ = cover;
  snapshot->setFrame(bounds);
  view_->addSubview(snapshot);
  swipeSnapshotView_ = snapshot;
}

void TerminalSurfaceView::updateShellSwipePan(double translationX) {
  if (swipeSnapshotView_) swipeSnapshotView_->setTranslationX(translationX);
}

std::optional<TerminalSurfaceView::Direction> TerminalSurfaceView::resolveSwipeDirection(
    double t, double v) const {
  if (std::abs(t) >= swipeDirectionThreshold)
    return t < 0 ? Direction::forward : Direction::backward;
  if (std::abs(v) >= swipeCommitVelocityThreshold)
    return v < 0 ? Direction::forward : Direction::backward;
  if (t == 0) return std::nullopt;
  return t < 0 ? Direction::forward : Direction::backward;
}

void TerminalSurfaceView::endShellSwipePan(double t, double v) {
  const double w = view_->bounds().width;
  const bool candidate = w > 0 && (std::abs(t) / w > swipeCommitProgressThreshold ||
                                   std::abs(v) > swipeCommitVelocityThreshold);
  const std::optional<Direction> direction = candidate ? resolveSwipeDirection(t, v) : std::nullopt;
  // The window list may have changed since the swipe began.
  if (!direction || !canSwipeShell(*direction)) {
    cancelSwipeCommitAnimation();
    return;
  }
  if (std::shared_ptr<View> snapshot = swipeSnapshotView_) {
    const double from = snapshot->translationX();
    const double to = *direction == Direction::forward ? -w : w;
    animator_.animate(
        0.3, 0, Timing::spring(0.8, std::abs(v) / 1000),
        [snapshot, from, to](double p) { snapshot->setTranslationX(from + (to - from) * p); },
        [weak = weak_from_this(), snapshot](bool) {
          if (auto self = weak.lock(); self && self->swipeSnapshotView_ == snapshot)
            self->swipeSnapshotView_.reset();
          snapshot->removeFromSuperview();
        });
  }
  startCommittedShellSwipe(*direction);
}

void TerminalSurfaceView::startCommittedShellSwipe(Direction direction) {
  if (navigateTmuxShell_ && navigateTmuxShell_(direction)) {
    if (!swipeMaskingView_) return;
    cancelSwipeDataWait();
    isWaitingForSwipeData_ = true;
    swipeDataTimeout_ = queue_.after(swipeDataTimeout, [weak = weak_from_this()] {
      if (auto self = weak.lock()) {
        self->swipeDataTimeout_.reset();
        self->handleTerminalDataDidUpdate();
      }
    });
    return;
  }
  // No bridge, or it refused: the live surface shows at once; the snapshot still slides.
  clearSwipeMask();
}

void TerminalSurfaceView::handleTerminalDataDidUpdate() {
  if (!isWaitingForSwipeData_) return;
  cancelSwipeDataWait();
  std::shared_ptr<View> cover = swipeMaskingView_;
  if (!cover) return;
  queue_.after(swipeFadeDelay, [weak = weak_from_this(), cover] {
    auto self = weak.lock();
    if (!self || self->swipeMaskingView_ != cover) return;
    self->animator_.animate(
        swipeFadeDuration, 0, Timing::easeOut(), [cover](double p) { cover->setAlpha(1 - p); },
        [weak, cover](bool) {
          if (auto s = weak.lock(); s && s->swipeMaskingView_ == cover)
            s->swipeMaskingView_.reset();
          cover->removeFromSuperview();
        });
  });
}

void TerminalSurfaceView::cancelSwipeCommitAnimation() {
  cancelSwipeDataWait();
  std::shared_ptr<View> snapshot = swipeSnapshotView_;
  if (!snapshot) {
    clearSwipeOverlay();
    return;
  }
  const double from = snapshot->translationX();
  std::shared_ptr<View> cover = swipeMaskingView_;
  animator_.animate(
      0.2, 0, Timing::easeOut(),
      [snapshot, from](double p) { snapshot->setTranslationX(from * (1 - p)); },
      [weak = weak_from_this(), snapshot, cover](bool) {
        auto self = weak.lock();
        if (!self) return;
        // Only the views this spring-back moved: a swipe begun meanwhile keeps its own.
        if (self->swipeSnapshotView_ == snapshot) self->clearSwipeSnapshot();
        if (self->swipeMaskingView_ == cover) self->clearSwipeMask();
        snapshot->removeFromSuperview();
        if (cover) cover->removeFromSuperview();
      });
}

void TerminalSurfaceView::cancelSwipeDataWait() {
  isWaitingForSwipeData_ = false;
  if (swipeDataTimeout_) queue_.cancel(*swipeDataTimeout_);
  swipeDataTimeout_.reset();
}

void TerminalSurfaceView::clearSwipeOverlay() {
  clearSwipeSnapshot();
  clearSwipeMask();
}

void TerminalSurfaceView::clearSwipeSnapshot() {
  if (swipeSnapshotView_) swipeSnapshotView_->removeFromSuperview();
  swipeSnapshotView_.reset();
}

void TerminalSurfaceView::clearSwipeMask() {
  if (swipeMaskingView_) swipeMaskingView_->removeFromSuperview();
  swipeMaskingView_.reset();
}

}  // namespace velmoterm::view
