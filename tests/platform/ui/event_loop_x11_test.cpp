// The main loop waiting on the X connection and its own descriptor (Xvfb): a task posted
// from another thread, an SDL event pushed from another thread and an X event each end
// the wait, and a timer of the main queue still fires on time.
#include <SDL2/SDL.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

// After the test framework: Xlib's headers define None, which it uses as a name.
#include <SDL2/SDL_syswm.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/dispatch/main_queue.h"
#include "platform/ui/event_loop.h"
#include "platform/ui/lifecycle.h"
#include "sdl_on_xvfb.h"

namespace platform::ui {
namespace {

using std::chrono::milliseconds;

class X11EventLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x_.start()) GTEST_SKIP() << x_.skipReason();
    window_ = SDL_CreateWindow("loop", 0, 0, 64, 48, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    waker_.emplace();
    queue_.emplace(clock_, *waker_);
    loop_.emplace(*queue_, *waker_, lifecycle_);
    ASSERT_TRUE(loop_->waitOnDisplayOf(window_));
    mainThread_ = static_cast<pid_t>(::syscall(SYS_gettid));
  }
  void TearDown() override {
    loop_.reset();
    queue_.reset();
    waker_.reset();
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    x_.stop();
  }

  // Whether the loop's thread sleeps (in its wait), within 5 s.
  bool loopSleeps() const {
    const std::string path = "/proc/self/task/" + std::to_string(mainThread_) + "/stat";
    for (int i = 0; i < 5000; ++i) {
      std::ifstream in(path);
      std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const size_t close = stat.rfind(')');
      if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S')
        return true;
      std::this_thread::sleep_for(milliseconds(1));
    }
    return false;
  }

  // Runs the loop until the window's first events (shown, exposed, focused) are handled,
  // so that no X event ends a later wait by chance; at most 5 s.
  void settle() {
    bool exposed = false;
    bool focused = false;
    const auto timer = queue_->after(std::chrono::seconds(5), [&] { loop_->quit(); });
    loop_->run([&](const SDL_Event& e) {
      if (e.type != SDL_WINDOWEVENT) return;
      exposed = exposed || e.window.event == SDL_WINDOWEVENT_EXPOSED;
      focused = focused || e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
      if (exposed && focused) loop_->quit();
    });
    queue_->cancel(timer);
    ASSERT_TRUE(exposed && focused) << "the window did not show";
  }

  // Runs the loop while `poke` runs on another thread once the loop waits; the loop ends
  // when `ends` holds for an event (or at once for a posted task that quits), at the
  // latest after 5 s, which fails the test.
  void runUntil(const std::function<void()>& poke,
                const std::function<bool(const SDL_Event&)>& ends = {}) {
    settle();
    bool timedOut = false;
    queue_->after(std::chrono::seconds(5), [&] {
      timedOut = true;
      loop_->quit();
    });
    std::thread other([&] {
      ASSERT_TRUE(loopSleeps());
      poke();
    });
    loop_->run([&](const SDL_Event& e) {
      if (ends && ends(e)) loop_->quit();
    });
    other.join();
    EXPECT_FALSE(timedOut) << "the wait was not ended";
  }

  testing::SdlOnXvfb x_;
  SDL_Window* window_ = nullptr;
  dispatch::SteadyClock clock_;
  std::optional<SdlWaker> waker_;
  std::optional<dispatch::MainQueue> queue_;
  LifecycleBus lifecycle_;
  std::optional<SdlEventLoop> loop_;
  pid_t mainThread_ = 0;
};

TEST_F(X11EventLoopTest, ATaskPostedFromAnotherThreadEndsTheWait) {
  bool ran = false;
  runUntil([&] {
    queue_->post([&] {
      ran = true;
      loop_->quit();
    });
  });
  EXPECT_TRUE(ran);
}

TEST_F(X11EventLoopTest, AnEventPushedFromAnotherThreadEndsTheWait) {
  const Uint32 type = SDL_RegisterEvents(1);
  ASSERT_NE(type, static_cast<Uint32>(-1));
  runUntil(
      [&] {
        SDL_Event e;
        SDL_zero(e);
        e.type = type;
        SDL_PushEvent(&e);
      },
      [&](const SDL_Event& e) { return e.type == type; });
}

TEST_F(X11EventLoopTest, AnXEventEndsTheWait) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_EQ(SDL_GetWindowWMInfo(window_, &info), SDL_TRUE);
  const auto window = static_cast<xcb_window_t>(info.info.x11.window);
  // Another client resizes the window: the server tells the loop's connection.
  runUntil(
      [&] {
        xcb_connection_t* c = xcb_connect(x_.display().c_str(), nullptr);
        const uint32_t size[] = {100, 80};
        xcb_configure_window(c, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        // A round trip: the server has applied the change before the connection goes.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        xcb_disconnect(c);
      },
      [](const SDL_Event& e) {
        return e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED;
      });
}

TEST_F(X11EventLoopTest, ATimerFiresWhileNothingElseComes) {
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point fired;
  queue_->after(milliseconds(50), [&] {
    fired = std::chrono::steady_clock::now();
    loop_->quit();
  });
  loop_->run();
  EXPECT_GE(fired - start, milliseconds(50));
}

}  // namespace
}  // namespace platform::ui
