// Desktop notifications through libnotify, for a notification centre whose app is not in
// the foreground. libnotify and its D-Bus signals run on a thread of their own with its
// own GLib main context; a click on a notification comes back on the main queue. The
// body is sent with its markup characters escaped, so remote text cannot format it.
// libnotify is opened, and the notification server asked for, at the first notification:
// without the library or a server (one logged line says which) notifications are dropped.
#pragma once

#include <memory>
#include <string>

#include "platform/dispatch/main_queue.h"
#include "platform/notify/notification_center.h"

namespace platform::notify {

class LibnotifyNotifier final : public DesktopNotifier {
 public:
  static std::unique_ptr<LibnotifyNotifier> create(dispatch::MainQueue& queue,
                                                   const std::string& appName);
  ~LibnotifyNotifier() override;
  LibnotifyNotifier(const LibnotifyNotifier&) = delete;
  LibnotifyNotifier& operator=(const LibnotifyNotifier&) = delete;

  void show(const Notification& notification, std::function<void()> onActivate) override;

  struct Loop;

 private:
  LibnotifyNotifier(dispatch::MainQueue& queue, std::string appName);
  // Opens libnotify and starts the loop's thread once; false when notifications are
  // known to be unavailable.
  bool start();

  dispatch::MainQueue& queue_;
  std::string appName_;
  std::unique_ptr<Loop> loop_;  // from the first notification on
  bool failed_ = false;         // libnotify could not be opened
};

// `text` with &, <, >, ' and " written as entities.
std::string escapeMarkup(const std::string& text);

}  // namespace platform::notify
