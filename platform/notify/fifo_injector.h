// A developer's way to inject notifications into the running app, standing in for push
// delivery (which does not exist on this platform): a named pipe from which each line is
// one JSON object
//   {"title": "...", "subtitle": "...", "body": "...", "userInfo": {"tmux_window_id": 3},
//    "tap": false}
// delivered to the notification centre as a notification that arrives ("tap": true: as
// the user's response to one). The app makes it only when VELMOTERM_NOTIFICATION_FIFO
// names the pipe; a line that is not such an object is logged and skipped.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "platform/dispatch/main_queue.h"
#include "platform/notify/notification_center.h"

namespace platform::notify {

// Cuts what the pipe delivers into lines. A line longer than `maxLine` bytes is skipped
// whole, up to and including its line feed, and logged once.
class FifoLineReader {
 public:
  explicit FifoLineReader(size_t maxLine) : maxLine_(maxLine) {}
  // Hands each complete line (without its line feed) in `chunk` to `line`, in order.
  void feed(std::string_view chunk, const std::function<void(const std::string&)>& line);

 private:
  size_t maxLine_;
  std::string pending_;
  bool skipping_ = false;  // inside an overlong line, until its line feed
};

class FifoInjector {
 public:
  // None (logged) when the pipe cannot be made or opened. The pipe is created 0600 when
  // it does not exist; an existing path must be a pipe.
  static std::unique_ptr<FifoInjector> open(const std::string& path, dispatch::MainQueue& queue,
                                            NotificationCenter& center);
  ~FifoInjector();
  FifoInjector(const FifoInjector&) = delete;
  FifoInjector& operator=(const FifoInjector&) = delete;

  // One line's notification, or none for a line that is not one.
  static std::optional<std::pair<Notification, bool>> parseLine(const std::string& line);

 private:
  FifoInjector(int fd, int stopRead, int stopWrite, dispatch::MainQueue& queue,
               NotificationCenter& center);
  void run();

  int fd_;
  int stopRead_;
  int stopWrite_;
  dispatch::MainQueue& queue_;
  NotificationCenter& center_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::thread thread_;
};

}  // namespace platform::notify
