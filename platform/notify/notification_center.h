// The in-process notification centre: the stand-in for the system's user-notification
// centre and push registration. It asks for (and remembers) the permission to show
// notifications, hands a notification that arrives while the app is active to its
// delegate (which decides how it is presented), shows one that arrives while the app is
// not active on the desktop (libnotify, where a notification server runs) and turns a
// click on it into a response for the delegate. Push delivery itself does not exist on
// this platform: notifications enter through deliver(), the test injector's side, and
// remote registration always reports that it is unavailable.
//
//   NotificationCenter center(queue, desktop.get());
//   center.setDelegate(&appDelegate);
//   center.requestAuthorization(kAlert | kSound | kBadge, [](bool granted) { ... });
//   center.deliver({.identifier = "n1", .content = {.title = "Build", .userInfo = {...}}});
//
// Main thread only; every answer and callback comes in a later drain of the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/main_queue.h"

namespace platform::notify {

struct NotificationContent {
  std::string title;
  std::string subtitle;
  std::string body;
  // The payload's custom keys (for this app, "tmux_window_id").
  nlohmann::json userInfo = nlohmann::json::object();
};

struct Notification {
  std::string identifier;
  NotificationContent content;
};

struct NotificationResponse {
  Notification notification;
  // "default" for a click on the notification itself.
  std::string actionIdentifier = "default";
};

// How the system should present a notification that arrives in the foreground.
using PresentationOptions = uint8_t;
inline constexpr PresentationOptions kPresentBanner = 1;
inline constexpr PresentationOptions kPresentList = 2;
inline constexpr PresentationOptions kPresentSound = 4;
inline constexpr PresentationOptions kPresentBadge = 8;

using AuthorizationOptions = uint8_t;
inline constexpr AuthorizationOptions kAlert = 1;
inline constexpr AuthorizationOptions kSound = 2;
inline constexpr AuthorizationOptions kBadge = 4;

class NotificationCenterDelegate {
 public:
  virtual ~NotificationCenterDelegate() = default;
  // A notification arrived while the app is active; the answer says what the system shows.
  virtual PresentationOptions willPresent(const Notification& notification) = 0;
  // The user responded to a delivered notification (clicked it).
  virtual void didReceive(const NotificationResponse& response) = 0;
};

// Shows a notification on the desktop; `onActivate` runs on the main queue when the user
// clicks it.
class DesktopNotifier {
 public:
  virtual ~DesktopNotifier() = default;
  virtual void show(const Notification& notification, std::function<void()> onActivate) = 0;
};

// What the platform answers a permission request with: granted, denied, or an error.
struct AuthorizationAnswer {
  bool granted = true;
  std::optional<std::string> error;
};

class NotificationCenter {
 public:
  // `desktop` may be null (no notification server): background notifications are then
  // not shown.
  NotificationCenter(dispatch::MainQueue& queue, DesktopNotifier* desktop)
      : queue_(queue), desktop_(desktop) {}
  ~NotificationCenter() { *alive_ = false; }
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // Held, not owned; set it to null before the delegate goes.
  void setDelegate(NotificationCenterDelegate* delegate) { delegate_ = delegate; }
  NotificationCenterDelegate* delegate() const { return delegate_; }

  // Answers on the main queue: granted, or false with the error when the request failed.
  // There is no prompt on this platform: the answer is `authorizationAnswer`.
  void requestAuthorization(
      AuthorizationOptions options,
      std::function<void(bool granted, std::optional<std::string> error)> done);
  AuthorizationAnswer authorizationAnswer;
  bool authorized() const { return authorized_; }

  // Remote registration: the outcome arrives on the main queue. Push delivery does not
  // exist here, so production registration fails; tests set `registrationToken` to see
  // a token arrive instead.
  void registerForRemoteNotifications(std::function<void(std::vector<uint8_t> token)> registered,
                                      std::function<void(std::string error)> failed);
  std::optional<std::vector<uint8_t>> registrationToken;

  // Whether the app is in the foreground (the window has focus).
  void setAppActive(bool active) { active_ = active; }
  bool appActive() const { return active_; }

  // The injector's side. A notification arrives: in the foreground the delegate decides
  // (a banner option shows it on the desktop as well); in the background it is shown on
  // the desktop when permitted, and a click on it becomes a response.
  void deliver(Notification notification);
  // The user responded to `notification` (as a click on the desktop banner does).
  void respond(NotificationResponse response);

 private:
  void showOnDesktop(const Notification& notification);

  dispatch::MainQueue& queue_;
  DesktopNotifier* desktop_;
  NotificationCenterDelegate* delegate_ = nullptr;
  bool authorized_ = false;
  bool active_ = true;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform::notify
