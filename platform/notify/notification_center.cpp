/*
 * Runs each request to the notification centre as a job on the main queue. A delivered
 * notification goes to the delegate or to the desktop, and a click on the desktop banner comes
 * back through respond() as one more job.
 */
#include "platform/notify/notification_center.h"

namespace platform::notify {

void NotificationCenter::requestAuthorization(
    AuthorizationOptions options,
    std::function<void(bool granted, std::optional<std::string> error)> done) {
  (void)options;  // alerts, sounds and badges are one permission here
  // The destructor clears the flag behind alive_ while jobs may still be queued, so `this` may be
  // used only after the check.
  queue_.post([this, alive = alive_, done = std::move(done)] {
    if (!*alive) return;
    const AuthorizationAnswer answer = authorizationAnswer;
    // An answer with granted true and an error set still counts as denied.
    authorized_ = answer.granted && !answer.error;
    if (done) done(authorized_, answer.error);
  });
}

void NotificationCenter::registerForRemoteNotifications(
    std::function<void(std::vector<uint8_t> token)> registered,
    std::function<void(std::string error)> failed) {
  queue_.post(
      [this, alive = alive_, registered = std::move(registered), failed = std::move(failed)] {
        if (!*alive) return;
        if (registrationToken) {
          if (registered) registered(*registrationToken);
        } else if (failed) {
          failed("push delivery is not available on this platform");
        }
      });
}

void NotificationCenter::deliver(Notification notification) {
  queue_.post([this, alive = alive_, n = std::move(notification)] {
    if (!*alive) return;
    // active_ is read when the job runs, not when deliver() was called.
    if (active_) {
      // Without a delegate the options are 0 and a foreground notification is dropped.
      const PresentationOptions options = delegate_ != nullptr ? delegate_->willPresent(n) : 0;
      if ((options & kPresentBanner) != 0) showOnDesktop(n);
      return;
    }
    showOnDesktop(n);
  });
}

void NotificationCenter::respond(NotificationResponse response) {
  queue_.post([this, alive = alive_, r = std::move(response)] {
    if (*alive && delegate_ != nullptr) delegate_->didReceive(r);
  });
}

void NotificationCenter::showOnDesktop(const Notification& notification) {
  if (!authorized_ || desktop_ == nullptr) return;
  desktop_->show(notification, [this, alive = alive_, n = notification] {
    if (*alive) respond({n, "default"});
  });
}

}  // namespace platform::notify
