// A runtime on the real core with test stand-ins for the platform: a manual clock and a
// main queue the test drains, an in-memory pasteboard and user defaults, a recording URL
// opener, and every log line captured. The core's resources are the app's own.
//
//   TEST_F(RuntimeTest, X) { start(); auto host = newHost(); ... drainUntil([&] { ... }); }
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "font/hermetic_fonts.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/main_queue.h"
#include "platform/log/logger.h"
#include "platform/ui/lifecycle.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/url_opener.h"
#include "runtime/headless_host.h"
#include "runtime/nuvix_runtime.h"

namespace velmoterm::runtime::testing {

// What the surfaces send to the remote side, from their I/O threads.
class RemoteBytes {
 public:
  static RemoteBytes& instance() {
    static RemoteBytes r;
    return r;
  }
  static void record(void* /*userdata*/, const uint8_t* bytes, size_t len) {
    RemoteBytes& r = instance();
    std::lock_guard guard(r.lock_);
    r.bytes_.append(reinterpret_cast<const char*>(bytes), len);
  }
  std::string text() {
    std::lock_guard guard(lock_);
    return bytes_;
  }
  void clear() {
    std::lock_guard guard(lock_);
    bytes_.clear();
  }

 private:
  std::mutex lock_;
  std::string bytes_;
};

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::log::setSink(&log_);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    nuvix::testing::useHermeticFonts();
    unsetenv("VELMOTERM_VERBOSE_LOGGING");
    unsetenv("VELMOTERM_NATIVE_PROBE_MODE");
    root_ = std::filesystem::temp_directory_path() /
            ("velmoterm-runtime-" + std::to_string(getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::create_directories(root_);
    paths_.applicationSupport = (root_ / "data").string();
    paths_.resources = VELMOTERM_TEST_RESOURCES;
    paths_.homeDirectory = root_.string();
    RemoteBytes::instance().clear();
  }
  void TearDown() override {
    hosts_.clear();  // surfaces before their runtime
    runtime_.reset();
    queue_.drain();
    platform::log::setSink(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  void start(CoreEntryPoints core = {}) {
    runtime_ = NuvixRuntime::create(
        {queue_, lifecycle_, pasteboard_, opener_, defaults_, paths_, consent_, core});
  }

  // A headless host with a surface of the runtime whose remote-side bytes are recorded.
  std::shared_ptr<HeadlessSurfaceHost> newHost() {
    auto host = HeadlessSurfaceHost::create();
    if (!host) return nullptr;
    nuvix_surface_t s = runtime_->makeSurface(host);
    host->adopt(s);
    if (s != nullptr) {
      nuvix_surface_set_pty_input_callback(s, &RemoteBytes::record);
      nuvix_surface_set_size(s, 800, 600);
    }
    hosts_.push_back(host);
    return host;
  }

  // Remote output, written from a thread of its own: never from the thread that ticks.
  static void feed(nuvix_surface_t s, const std::string& bytes) {
    std::thread t([s, bytes] {
      nuvix_surface_write_pty_output(s, reinterpret_cast<const uint8_t*>(bytes.data()),
                                     bytes.size());
    });
    t.join();
  }

  // Drains the main queue until `done` holds or 10 s have passed.
  bool drainUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (queue_.drain() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  std::vector<std::string> nuvixLines() const { return log_.texts("nuvix"); }
  bool logged(const std::string& line) const { return log_.contains("nuvix", line); }
  size_t count(const std::string& line) const {
    size_t n = 0;
    for (const std::string& l : nuvixLines())
      n += l == line ? 1 : 0;
    return n;
  }

  static int& counter() {
    static int n = 0;
    return n;
  }

  platform::log::CaptureSink log_;
  platform::dispatch::ManualClock clock_;
  platform::dispatch::CountingWaker waker_;
  platform::dispatch::MainQueue queue_{clock_, waker_};
  platform::ui::LifecycleBus lifecycle_;
  platform::ui::MemoryPasteboard pasteboard_;
  platform::ui::RecordingUrlOpener opener_;
  platform::defaults::MemoryDefaults defaults_;
  ClipboardConsent consent_;
  AppPaths paths_;
  std::filesystem::path root_;
  std::shared_ptr<NuvixRuntime> runtime_;
  std::vector<std::shared_ptr<HeadlessSurfaceHost>> hosts_;
};

}  // namespace velmoterm::runtime::testing
