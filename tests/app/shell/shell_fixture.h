// What the shell's tests share: a manual clock and main queue, a capturing log sink, an
// in-memory settings store, the notification centre, the shell state and the delegate.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/main_queue.h"
#include "platform/log/logger.h"
#include "platform/notify/notification_center.h"
#include "shell/app_delegate.h"
#include "shell/shell_indicator_state.h"

namespace velmoterm::shell::testing {

class ShellFixture : public ::testing::Test {
 protected:
  ShellFixture() { platform::log::setSink(&log); }
  ~ShellFixture() override { platform::log::setSink(nullptr); }

  // Moves the clock on in steps of 10 ms, running what falls due.
  void advance(std::chrono::milliseconds d) {
    for (auto left = d; left.count() > 0; left -= std::chrono::milliseconds(10)) {
      clock.advance(std::min(left, std::chrono::milliseconds(10)));
      queue.drain();
    }
  }
  std::vector<std::string> appLines() const { return log.texts("app"); }
  platform::notify::Notification notification(std::string title,
                                              nlohmann::json userInfo = nlohmann::json::object(),
                                              std::string subtitle = "", std::string body = "") {
    return {title, {title, std::move(subtitle), std::move(body), std::move(userInfo)}};
  }

  platform::log::CaptureSink log;
  platform::dispatch::ManualClock clock;
  platform::dispatch::CountingWaker waker;
  platform::dispatch::MainQueue queue{clock, waker};
  platform::defaults::MemoryDefaults defaults;
  platform::notify::NotificationCenter center{queue, nullptr};
  ShellIndicatorState state;
  VelmoTermAppDelegate delegate{queue, center, APNsTokenStore(defaults)};
};

}  // namespace velmoterm::shell::testing
