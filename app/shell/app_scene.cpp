/*
 * Lays the app's chrome over the root view and keeps it in step with the delegate and the shell
 * state. Both call sync on a change, which compares the current values with the last ones seen,
 * reacts to the differences until nothing more changes, and then brings the banner view into line.
 * Layout and size changes go through placeChrome, which leaves the banner alone while it slides.
 * Call install before expecting a banner, since it needs the root view.
 */
#include "shell/app_scene.h"

#include <algorithm>

namespace velmoterm::shell {

namespace ui = platform::ui;

namespace {
constexpr const char* kDictationErrorTitle = "Dictation Error";
}  // namespace

double TerminalLayout::contentTopInset(double safeAreaTop) {
  // Never negative: a safe area smaller than the trim gives 0.
  return std::max(0.0, safeAreaTop - topSafeAreaTrim);
}

AppScene::AppScene(Services services)
    : s_(services),
      indicator_(services.shellState, services.animator),
      button_([this] { sheet_.present(); }),
      sheet_(services.defaults, services.animator) {
  // The state and the delegate may outlive the scene: their observers check it is there.
  std::weak_ptr<bool> alive = alive_;
  indicator_.onSizeChange = [this] { placeChrome(); };
  sheet_.stepper().onChange = [this](double size) {
    if (onFontSizeChanged) onFontSizeChanged(size);
  };
  s_.delegate.observe([this, alive](VelmoTermAppDelegate::Change) {
    if (!alive.expired()) sync();
  });
  s_.shellState.observe([this, alive] {
    if (!alive.expired()) sync();
  });
  // The values present at the first build are not changes.
  seenPending_ = s_.delegate.pendingNavigationWindowId();
  seenActive_ = s_.shellState.activeWindowId();
  seenNotification_ = s_.delegate.inAppNotification();
}

AppScene::~AppScene() {
  if (bannerAnimation_ && s_.animator != nullptr) s_.animator->cancel(*bannerAnimation_);
  // The delegate only borrows this pointer, so it is taken back before the scene goes.
  s_.delegate.setShellState(nullptr);
  // Makes the weak references held by observers and callbacks expire, so late calls do nothing.
  alive_.reset();
  if (banner_) banner_->view()->removeFromSuperview();
  indicator_.view()->removeFromSuperview();
  button_.view()->removeFromSuperview();
  sheet_.view()->removeFromSuperview();
  alert_.view()->removeFromSuperview();
}

void AppScene::install(const std::shared_ptr<ui::View>& root) {
  root_ = root;
  // Later views lie above earlier ones, so the sheet covers the indicator and button, and the
  // alert covers the sheet.
  root->addSubview(indicator_.view());
  root->addSubview(button_.view());
  root->addSubview(sheet_.view());
  root->addSubview(alert_.view());
  s_.delegate.setShellState(&s_.shellState);
  // A banner that was already there at construction is recorded as seen and causes no change, so
  // it has to be picked up here.
  syncBanner();
}

void AppScene::layout(ui::Size window, double safeAreaTop) {
  window_ = window;
  topInset_ = TerminalLayout::contentTopInset(safeAreaTop);
  sheet_.layout(window);
  alert_.layout(window);
  if (banner_) banner_->layout(window.width - TerminalLayout::overlayTrailingInset);
  placeChrome();
}

void AppScene::placeChrome() {
  // The row is built from the right edge: the button first, then the indicator to its left. Each
  // is centred on the taller one: with heights 30 and 20 the smaller starts 5 lower.
  const double right = window_.width - TerminalLayout::overlayTrailingInset;
  const double top = topInset_ + TerminalLayout::overlayTopInset;
  const ui::Size b = button_.size();
  const ui::Size i = indicator_.size();
  const double rowHeight = std::max(b.height, i.height);
  button_.view()->setFrame({right - b.width, top + (rowHeight - b.height) / 2, b.width, b.height});
  indicator_.view()->setFrame({right - b.width - TerminalLayout::rowSpacing - i.width,
                               top + (rowHeight - i.height) / 2, i.width, i.height});
  // A sliding banner's frame belongs to the animation, and setting it here would make it jump. The
  // end of the slide calls this method again.
  if (banner_ && !bannerLeaving_ && !bannerAnimation_) {
    const ui::Size bar = banner_->barSize();
    banner_->view()->setFrame({right - bar.width, top + rowHeight + TerminalLayout::overlaySpacing,
                               bar.width, bar.height});
  }
}

void AppScene::setTerminalTopRightInUse(bool inUse) {
  chromeYields_ = inUse;
  // Only the indicator and button give way; the banner, sheet and alert keep their state.
  indicator_.view()->setHidden(inUse);
  button_.view()->setHidden(inUse);
}

void AppScene::showDictationError(const std::optional<std::string>& error,
                                  std::function<void()> cleared) {
  if (!error) {
    // The error has already gone, so the alert closes without running cleared.
    alert_.hide();
    return;
  }
  alert_.present(kDictationErrorTitle, *error, std::move(cleared));
}

void AppScene::sync() {
  // The handlers change the delegate and the shell state, which can notify this scene again in the
  // middle of a pass. Such a nested call only asks for another pass, so the handlers never run
  // inside themselves.
  if (syncing_) {
    syncAgain_ = true;
    return;
  }
  syncing_ = true;
  do {
    syncAgain_ = false;
    runChangeHandlers();
  } while (syncAgain_);
  // Done once the values have settled, so a banner dismissed during the passes is never built.
  syncBanner();
  syncing_ = false;
}

void AppScene::runChangeHandlers() {
  VelmoTermAppDelegate& d = s_.delegate;
  ShellIndicatorState& state = s_.shellState;
  // A tapped notification: open its window, then clear the request.
  if (const std::optional<int64_t> pending = d.pendingNavigationWindowId();
      pending != seenPending_) {
    // Recorded before acting. For a tap on window 7, this pass stores 7, navigates and clears the
    // request; the clearing asks for another pass, which stores none and does nothing more.
    seenPending_ = pending;
    if (pending) {
      state.navigateAndClearUnread(*pending);
      d.setPendingNavigationWindowId(std::nullopt);
    }
  }
  // The window on screen changed: its banner goes.
  if (const std::optional<int64_t> active = state.activeWindowId(); active != seenActive_) {
    seenActive_ = active;
    if (active) d.dismissCurrentNotificationIfMatchingWindow(*active);
  }
  // A new banner: gone at once when it is about the window on screen, else its window is
  // marked unread.
  if (d.inAppNotification() != seenNotification_) {
    // The copy is taken first for the same reason: dismissing below changes the delegate's value,
    // and the next pass must see that as a new difference.
    seenNotification_ = d.inAppNotification();
    if (seenNotification_ && seenNotification_->tmuxWindowId) {
      const int64_t w = *seenNotification_->tmuxWindowId;
      const std::optional<int64_t> active = state.activeWindowId();
      if (active && *active == w)
        d.dismissCurrentNotificationIfMatchingWindow(w);
      else
        state.markUnread(w);
    }
  }
}

InAppNotificationBanner::Callbacks AppScene::bannerCallbacks(const InAppNotification& n) {
  InAppNotificationBanner::Callbacks c;
  c.onDismiss = [this, alive = std::weak_ptr<bool>(alive_)] {
    // This clears the waiting notifications as well as the one shown.
    if (!alive.expired()) s_.delegate.dismissNotification();
  };
  if (n.tmuxWindowId) {
    // Set only when there is a window to open. The id is captured by value because the
    // notification may be replaced before the tap.
    c.onNavigate = [this, alive = std::weak_ptr<bool>(alive_), w = *n.tmuxWindowId] {
      if (alive.expired()) return;
      s_.shellState.navigateAndClearUnread(w);
      s_.delegate.dismissNotification();
    };
  }
  return c;
}

void AppScene::syncBanner() {
  const std::optional<InAppNotification>& n = s_.delegate.inAppNotification();
  const std::shared_ptr<ui::View> root = root_.lock();
  // Before install, or once the root view is gone, there is nowhere to put a banner.
  if (!root) return;
  if (n) {
    if (banner_ && !bannerLeaving_) {
      banner_->update(*n, bannerCallbacks(*n));  // the same banner shows the new one
      placeChrome();
      return;
    }
    if (banner_) {  // one still leaving goes at once
      // The leaving slide's end callback releases whatever banner_ holds at that time, so it must
      // not run once the new banner is in place.
      if (bannerAnimation_ && s_.animator != nullptr) s_.animator->cancel(*bannerAnimation_);
      banner_->view()->removeFromSuperview();
      banner_.reset();
    }
    bannerLeaving_ = false;
    banner_ =
        std::make_unique<InAppNotificationBanner>(*n, bannerCallbacks(*n), s_.queue, s_.animator);
    banner_->layout(window_.width - TerminalLayout::overlayTrailingInset);
    // Below the sheet and the alert.
    root->addSubview(banner_->view());
    root->addSubview(sheet_.view());
    root->addSubview(alert_.view());
    // slideBanner takes the banner's current frame as its resting place, so placing comes first.
    placeChrome();
    slideBanner(/*in=*/true, {});
    return;
  }
  // Nothing to remove, or the removal is already under way.
  if (!banner_ || bannerLeaving_) return;
  bannerLeaving_ = true;
  banner_->willLeave();
  slideBanner(/*in=*/false, [this] {
    // Not inside the banner's own callback: the banner goes on a later turn.
    std::shared_ptr<InAppNotificationBanner> gone(banner_.release());
    bannerLeaving_ = false;
    if (gone) gone->view()->removeFromSuperview();
    // The empty task only carries a reference to the banner, which keeps it alive until the queue
    // lets go of the task.
    s_.queue.post([gone] {});
  });
}

void AppScene::slideBanner(bool in, std::function<void()> done) {
  if (bannerAnimation_ && s_.animator != nullptr) s_.animator->cancel(*bannerAnimation_);
  bannerAnimation_.reset();
  const std::shared_ptr<ui::View> v = banner_->view();
  const ui::Rect rest = v->frame();
  // In from the trailing edge, fading in; out the same way.
  const double outside = window_.width;
  const auto at = [v, rest, outside](double p) {  // p: 0 outside, 1 at rest
    // Moves in a straight line between the window's right edge and the resting place: with 400 and
    // 100, p = 0.5 gives x = 250 at half opacity.
    v->setFrame({outside + (rest.x - outside) * p, rest.y, rest.width, rest.height});
    v->setAlpha(p);
  };
  // Without an animator the banner jumps to its end position, and done runs before this call
  // returns.
  if (s_.animator == nullptr) {
    at(in ? 1 : 0);
    if (done) done();
    return;
  }
  // Sets the starting position now, so the banner does not show at the wrong end before the first
  // step.
  at(in ? 0 : 1);
  std::weak_ptr<bool> alive = alive_;
  bannerAnimation_ = s_.animator->animate(
      bannerTransitionDuration, 0, ui::Timing::spring(0.999, 0),
      [at, in](double p) { at(in ? p : 1 - p); },
      [this, alive, at, in, done = std::move(done)](bool finished) {
        if (alive.expired()) return;
        bannerAnimation_.reset();
        // A slide that was cut short runs no done; whoever stopped it deals with the banner.
        if (!finished) return;
        // Sets the exact end position, whatever value the spring last delivered.
        at(in ? 1 : 0);
        if (done) done();
        // Catches up on placements skipped during the slide. It works only because
        // bannerAnimation_ was reset above; after a slide out, done has already removed the banner
        // and only the row is placed.
        placeChrome();
      });
}

}  // namespace velmoterm::shell
