// SDL's video on an Xvfb of its own, for the tests that need a real X server.
//
//   SdlOnXvfb x;             // in SetUp
//   if (!x.start()) GTEST_SKIP() << x.skipReason();   // also: x.display()
//   ... SDL windows ...
//   x.stop();                // in TearDown (the destructor does it too)
#pragma once

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define VELMOTERM_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMOTERM_LEAK_CHECK 1
#endif
#endif
#ifdef VELMOTERM_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace platform::ui::testing {

// What is allocated while one lives is not reported as leaked (third-party start-up that
// keeps blocks until the process ends).
struct LeakCheckOff {
#ifdef VELMOTERM_LEAK_CHECK
  LeakCheckOff() {
    __lsan_disable();
  }
  ~LeakCheckOff() {
    __lsan_enable();
  }
#else
  ~LeakCheckOff() {}  // a scope guard, not an unused variable
#endif
};

class SdlOnXvfb {
 public:
  ~SdlOnXvfb() { stop(); }

  // Starts the server and SDL's video on it; false with a reason when it cannot.
  bool start() {
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) return fail("no Xvfb");
    int fds[2];
    if (::pipe(fds) != 0) return fail("no pipe");
    server_ = ::fork();
    if (server_ == 0) {
      ::dup2(fds[1], 3);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "160x120x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
      number += c;
    ::close(fds[0]);
    if (number.empty()) return fail("Xvfb did not start");
    display_ = ":" + number;
    ::setenv("DISPLAY", display_.c_str(), 1);
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    {
      // SDL's start opens D-Bus (for its input methods), whose library keeps blocks of
      // its own until the process ends: not ours to free.
      LeakCheckOff off;
      if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return fail(SDL_GetError());
    }
    sdl_ = true;
    return true;
  }
  void stop() {
    if (sdl_) SDL_Quit();
    sdl_ = false;
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      ::waitpid(server_, nullptr, 0);
    }
    server_ = -1;
  }
  const std::string& display() const { return display_; }
  const std::string& skipReason() const { return reason_; }

 private:
  bool fail(const std::string& reason) {
    reason_ = reason;
    return false;
  }

  pid_t server_ = -1;
  bool sdl_ = false;
  std::string display_;
  std::string reason_;
};

}  // namespace platform::ui::testing
