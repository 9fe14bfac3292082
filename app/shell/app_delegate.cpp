/*
 * Connects the system's notifications to the app's own banners and to window navigation. Arrivals
 * go through willPresent into the banner queue, taps go through didReceive into a pending window
 * id, and both results reach the observers through publish. The banner on screen, its start time
 * and the dismiss timer belong together: presenting sets all three, and the timer moves the queue
 * on. Callbacks handed to the centre and the queue share a flag that tells them whether the
 * delegate still exists.
 */
#include "shell/app_delegate.h"

#include "runtime/velmo_log.h"
#include "shell/tmux_window_id.h"

namespace velmoterm::shell {

using platform::log::pub;
using runtime::VelmoLog;
namespace notify = platform::notify;

// The flag is cleared first, so callbacks still held elsewhere return before touching a member.
// The centre's delegate is reset only if it is still this object; another one may have taken over.
VelmoTermAppDelegate::~VelmoTermAppDelegate() {
  *alive_ = false;
  cancelDismissTimer();
  if (center_.delegate() == this) center_.setDelegate(nullptr);
}

bool VelmoTermAppDelegate::didFinishLaunching() {
  center_.setDelegate(this);
  // Registration goes ahead whatever the answer; launch does not wait for it.
  center_.requestAuthorization(
      notify::kAlert | notify::kSound | notify::kBadge,
      [this, alive = alive_](bool granted, const std::optional<std::string>&) {
        // The answer may arrive after the delegate is gone. The inner callbacks carry the same
        // flag because registration can finish later still.
        if (!*alive) return;
        VelmoLog::app.info("Notification permission granted: {}", granted);
        center_.registerForRemoteNotifications(
            [this, alive](std::vector<uint8_t> token) {
              if (*alive) didRegisterForRemoteNotifications(token);
            },
            [this, alive](const std::string& error) {
              if (*alive) didFailToRegisterForRemoteNotifications(error);
            });
      });
  return true;
}

void VelmoTermAppDelegate::didRegisterForRemoteNotifications(std::span<const uint8_t> deviceToken) {
  const std::string text = deviceTokenHex(deviceToken);
  // Only the length is logged, not the token itself.
  VelmoLog::app.info("received a push device token ({} bytes)", deviceToken.size());
  tokens_.setPendingToken(text);
}

void VelmoTermAppDelegate::didFailToRegisterForRemoteNotifications(std::string_view error) {
  VelmoLog::app.error("Failed to register for remote notifications: {}", pub(error));
}

notify::PresentationOptions VelmoTermAppDelegate::willPresent(
    const notify::Notification& notification) {
  const notify::NotificationContent& content = notification.content;
  const std::optional<int64_t> windowId = parseTmuxWindowId(content.userInfo);
  // Without a shell state no window counts as active, so the banner is shown.
  const std::optional<int64_t> active =
      shellState_ != nullptr ? shellState_->activeWindowId() : std::nullopt;
  // Both ids must be known and equal; a notification that names no window always becomes a banner.
  const bool onScreen = windowId && active && *windowId == *active;
  if (!onScreen) {
    std::optional<std::string> subtitle;
    if (!content.subtitle.empty()) subtitle = content.subtitle;
    showInAppNotification(InAppNotification(content.title, content.body, subtitle, windowId));
  }
  return 0;  // never the system's own banner, list entry, sound or badge
}

void VelmoTermAppDelegate::didReceive(const notify::NotificationResponse& response) {
  const std::optional<int64_t> windowId = parseTmuxWindowId(response.notification.content.userInfo);
  // A tap that names no window leaves an earlier request in place.
  if (windowId) setPendingNavigationWindowId(windowId);
}

void VelmoTermAppDelegate::setPendingNavigationWindowId(std::optional<int64_t> id) {
  pendingNavigationWindowId_ = id;
  publish(Change::pendingNavigationWindowId);
}

void VelmoTermAppDelegate::showInAppNotification(InAppNotification notification) {
  if (!currentShownAt_) {
    presentNotification(std::move(notification));
    return;
  }
  const platform::dispatch::Duration elapsed = queue_.clock().now() - *currentShownAt_;
  // The newcomer waits, and the timer is shortened to what is left of the 4 s. If a banner shown
  // at 0 s would stay until 8 s and another arrives at 1 s, the timer restarts with 3 s and the
  // change comes at 4 s.
  if (elapsed < minimumDuration) {
    pendingQueue_.push_back(std::move(notification));
    cancelDismissTimer();
    std::optional<std::string> onScreen;
    if (inAppNotification_) onScreen = inAppNotification_->id;
    startDismissTimer(minimumDuration - elapsed, onScreen);
    return;
  }
  presentNotification(std::move(notification));  // the banner on screen is dropped
}

void VelmoTermAppDelegate::dismissNotification() {
  cancelDismissTimer();
  pendingQueue_.clear();
  // Cleared before the observers are told, so one that shows a notification from its callback gets
  // it on screen at once instead of queued behind a banner that has gone.
  currentShownAt_.reset();
  setInAppNotification(std::nullopt);
}

void VelmoTermAppDelegate::dismissCurrentNotificationIfMatchingWindow(int64_t windowId) {
  if (!inAppNotification_ || !inAppNotification_->tmuxWindowId ||
      *inAppNotification_->tmuxWindowId != windowId)
    return;
  // Only the banner on screen is skipped; waiting ones about the same window stay queued. The
  // timer is stopped here because showNext does not stop it when the queue is empty.
  cancelDismissTimer();
  showNext();
}

void VelmoTermAppDelegate::presentNotification(InAppNotification notification) {
  cancelDismissTimer();
  // Copied before the notification is moved away; the timer needs it below.
  const std::string id = notification.id;
  currentShownAt_ = queue_.clock().now();
  setInAppNotification(std::move(notification));
  // Observers have already run by now and may have moved on to another banner or none. The timer
  // then finds a different id on screen and advances nothing.
  startDismissTimer(pendingQueue_.empty() ? defaultDuration : minimumDuration, id);
}

void VelmoTermAppDelegate::showNext() {
  if (pendingQueue_.empty()) {
    currentShownAt_.reset();
    setInAppNotification(std::nullopt);
    return;
  }
  InAppNotification next = std::move(pendingQueue_.front());
  pendingQueue_.pop_front();
  presentNotification(std::move(next));
}

void VelmoTermAppDelegate::startDismissTimer(platform::dispatch::Duration wait,
                                             std::optional<std::string> expectedId) {
  dismissTask_ = queue_.after(wait, [this, alive = alive_, expectedId = std::move(expectedId)] {
    if (!*alive) return;
    // The timer has fired, so its id must not be cancelled later.
    dismissTask_.reset();
    std::optional<std::string> onScreen;
    if (inAppNotification_) onScreen = inAppNotification_->id;
    // Moves on only if the banner this timer was started for is still showing.
    if (onScreen == expectedId) showNext();
  });
}

void VelmoTermAppDelegate::cancelDismissTimer() {
  if (dismissTask_) queue_.cancel(*dismissTask_);
  dismissTask_.reset();
}

void VelmoTermAppDelegate::setInAppNotification(std::optional<InAppNotification> notification) {
  inAppNotification_ = std::move(notification);
  publish(Change::inAppNotification);
}

void VelmoTermAppDelegate::publish(Change change) {
  const std::vector<Observer> observers = observers_;  // an observer may add another
  for (const Observer& o : observers)
    o(change);
}

}  // namespace velmoterm::shell
