// What a headless surface sends to the remote side, as its pty-input callback receives it
// on the surface's I/O thread. Fixtures derive from it to read those bytes.
//
//   nuvix_surface_set_pty_input_callback(s, &RemoteInput::recordInput);
//   EXPECT_TRUE(receivedExactly("\x1b[?62;22c"));
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace nuvix::testing {

class RemoteInput {
 public:
  static void recordInput(void*, const uint8_t* bytes, size_t len) {
    std::lock_guard lock(mutex());
    buffer().append(reinterpret_cast<const char*>(bytes), len);
  }
  static std::string received() {
    std::lock_guard lock(mutex());
    return buffer();
  }
  static void clearReceived() {
    std::lock_guard lock(mutex());
    buffer().clear();
  }
  // Waits (bounded) until the remote side has received exactly `expected`.
  static bool receivedExactly(const std::string& expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string now = received();
      if (now == expected) return true;
      if (now.size() > expected.size()) return false;
      std::this_thread::yield();
    }
    return false;
  }
  // Waits (bounded) for `marker`: takes what came before it and the marker itself.
  static std::optional<std::string> takeUpTo(std::string_view marker) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard lock(mutex());
        const size_t at = buffer().find(marker);
        if (at != std::string::npos) {
          std::string out = buffer().substr(0, at);
          buffer().erase(0, at + marker.size());
          return out;
        }
      }
      std::this_thread::yield();
    }
    return std::nullopt;
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::string& buffer() {
    static std::string s;
    return s;
  }
};

}  // namespace nuvix::testing
