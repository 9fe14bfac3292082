// The app delegate: at launch it becomes the notification centre's delegate, asks for
// permission and registers for remote notifications; it stores the device token for the
// bridge; it turns a notification that arrives in the foreground into an in-app banner
// (unless it is about the tmux window on screen) and a tapped notification into a window
// to open. It also keeps the banner queue: one banner on screen, each timing out by
// itself (8 s, or 4 s while others wait), newcomers queued while the banner on screen is
// younger than 4 s and replacing it once it is older.
//
// Main thread only; the timers are the main queue's, on its clock.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/dispatch/main_queue.h"
#include "platform/notify/notification_center.h"
#include "shell/apns_token_store.h"
#include "shell/in_app_notification.h"
#include "shell/shell_indicator_state.h"

namespace velmoterm::shell {

class VelmoTermAppDelegate final : public platform::notify::NotificationCenterDelegate {
 public:
  static constexpr platform::dispatch::Duration defaultDuration = std::chrono::seconds(8);
  static constexpr platform::dispatch::Duration minimumDuration = std::chrono::seconds(4);

  enum class Change : uint8_t { inAppNotification, pendingNavigationWindowId };
  using Observer = std::function<void(Change)>;

  VelmoTermAppDelegate(platform::dispatch::MainQueue& queue,
                       platform::notify::NotificationCenter& center, APNsTokenStore tokens)
      : queue_(queue), center_(center), tokens_(tokens) {}
  ~VelmoTermAppDelegate() override;
  VelmoTermAppDelegate(const VelmoTermAppDelegate&) = delete;
  VelmoTermAppDelegate& operator=(const VelmoTermAppDelegate&) = delete;

  // Launch and push registration.
  bool didFinishLaunching();
  void didRegisterForRemoteNotifications(std::span<const uint8_t> deviceToken);
  void didFailToRegisterForRemoteNotifications(std::string_view error);

  // The notification centre's callbacks.
  platform::notify::PresentationOptions willPresent(
      const platform::notify::Notification& notification) override;
  void didReceive(const platform::notify::NotificationResponse& response) override;

  // The shell state, held but not owned (the scene hands it over when it is first shown
  // and takes it back before it goes).
  void setShellState(ShellIndicatorState* state) { shellState_ = state; }

  // The window a tapped notification asked for; the scene navigates and resets it.
  std::optional<int64_t> pendingNavigationWindowId() const { return pendingNavigationWindowId_; }
  void setPendingNavigationWindowId(std::optional<int64_t> id);

  // The banner queue.
  const std::optional<InAppNotification>& inAppNotification() const { return inAppNotification_; }
  void showInAppNotification(InAppNotification notification);
  // Removes the banner and everything waiting.
  void dismissNotification();
  // Moves on to the next banner when the one on screen is about window `windowId`.
  void dismissCurrentNotificationIfMatchingWindow(int64_t windowId);
  size_t pendingCount() const { return pendingQueue_.size(); }

  // Told after every assignment of a published value, changed or not.
  void observe(Observer observer) { observers_.push_back(std::move(observer)); }

 private:
  void presentNotification(InAppNotification notification);
  void showNext();
  void startDismissTimer(platform::dispatch::Duration wait, std::optional<std::string> expectedId);
  void cancelDismissTimer();
  void setInAppNotification(std::optional<InAppNotification> notification);
  void publish(Change change);

  platform::dispatch::MainQueue& queue_;
  platform::notify::NotificationCenter& center_;
  APNsTokenStore tokens_;
  std::optional<InAppNotification> inAppNotification_;
  std::optional<int64_t> pendingNavigationWindowId_;
  ShellIndicatorState* shellState_ = nullptr;
  std::optional<platform::dispatch::MainQueue::TimerId> dismissTask_;
  std::optional<platform::dispatch::Instant> currentShownAt_;
  std::deque<InAppNotification> pendingQueue_;
  std::vector<Observer> observers_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmoterm::shell
