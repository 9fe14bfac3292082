#include "termio/io_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <optional>
#include <string>
#include <thread>

#include "support/log_capture.h"
#include "terminal/terminal_check.h"
#include "termio/io_fixture.h"

namespace nuvix::termio {
namespace {

using namespace std::chrono_literals;
using testing::IoFixture;

// Waits up to `bound` for `done`.
template <class F>
bool waitFor(F done, std::chrono::milliseconds bound = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

struct Running {
  std::unique_ptr<IoLoop> loop = std::move(IoLoop::create().value());
  IoFixture f;
  std::unique_ptr<IoThread> thread;

  explicit Running(DerivedConfig config = {}) : f(&loop->mailboxWakeup(), std::move(config)) {}

  void start() {
    auto t = IoThread::start(std::move(loop), *f.io);
    ASSERT_TRUE(t.ok());
    thread = std::move(*t);
  }
};

TEST(IoThreadRealTest, RepliesReachTheCallbackOnTheIoThread) {
  DerivedConfig c;
  c.enquiry_response = "answer";
  Running r(c);
  r.start();
  r.f.feed("\x05\x1b[18t");
  ASSERT_TRUE(waitFor([&] { return r.f.recorder.taken().size() == 2; }));
  EXPECT_EQ(r.f.recorder.taken(), (std::vector<std::string>{"answer", "\x1b[8;24;80t"}));
  {
    std::lock_guard lock(r.f.recorder.mutex);
    for (const auto& name : r.f.recorder.threads)
      EXPECT_EQ(name, "io");
  }
  r.thread->stop();
}

// A thread whose entry failed shows the error and keeps emptying its mailbox, so a
// producer sending far more than 64 messages is never left waiting; the stop ends it.
TEST(IoThreadRealTest, AFailedEntryKeepsDrainingUntilStopped) {
  nuvix::testing::LogCapture logs;
  Running r;
  r.f.clock.fail = true;
  r.start();
  std::atomic<int> sent{0};
  std::thread producer([&] {
    for (int i = 0; i < 1000; ++i) {
      r.f.io->mailbox().send(Message::focused(true), nullptr);
      r.f.io->mailbox().notify();
      ++sent;
    }
  });
  EXPECT_TRUE(waitFor([&] { return sent == 1000; })) << "a producer was left waiting";
  producer.join();
  EXPECT_TRUE(waitFor([&] { return r.f.io->mailbox().queue().len() == 0; }));
  EXPECT_TRUE(waitFor([&] {
    return logs.hasStderrLine(
        "warning(io_thread): abrupt io thread exit detected, starting the event loop to drain "
        "mailbox");
  }));
  {
    std::lock_guard lock(r.f.mutex);
    EXPECT_EQ(terminal::testing::rowText(r.f.term.screen(), 0),
              "error starting IO thread: error.Unsupported");
  }
  EXPECT_TRUE(r.f.recorder.taken().empty()) << "drained messages are not acted on";
  r.thread->stop();
}

TEST(IoThreadRealTest, ResizesCoalesceOnTheRealLoop) {
  Running r;
  r.start();
  // Ten sizes in the mailbox before one wake-up: the thread takes them in one drain, and
  // the coalescing timer applies only the last.
  for (uint32_t cols = 81; cols <= 90; ++cols) {
    renderer::Size s = testing::defaultSize();
    s.screen_width = cols * s.cell_width;
    r.f.io->mailbox().send(Message::resize(s), nullptr);
  }
  r.f.io->mailbox().notify();
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard lock(r.f.mutex);
    return r.f.term.cols() == 90;
  }));
  r.thread->stop();
  size_t resizes = 0;
  while (auto m = r.f.renderer_queue.pop())
    resizes += m->tag == renderer::Message::Tag::resize;
  EXPECT_EQ(resizes, 1u);
}

// The host's sizes, applied by the I/O thread's coalescing timer and by a feed at once,
// land in the order the host asked for them. Each round the renderer holds the terminal
// while the timer takes the older size and a feed arrives with the newer one; once the
// lock is free, the terminal and the renderer end at the newer size.
TEST(IoThreadRealTest, TheNewestSizeWinsWhenTheTimerAndAFeedApplyAtOnce) {
  IoFixture f;
  const auto sized = [](uint16_t cols) {
    renderer::Size s = testing::defaultSize();
    s.screen_width = cols * s.cell_width;
    return s;
  };
  for (uint16_t round = 0; round < 10; ++round) {
    const auto older = static_cast<uint16_t>(81 + 2 * round);
    const auto newer = static_cast<uint16_t>(older + 1);
    std::unique_lock held(f.mutex);
    f.io->requestResize(sized(older));
    std::thread timer([&] { f.io->applyRequestedResize(Termio::ReportRoute::write); });
    std::this_thread::sleep_for(20ms);  // the timer has the older size and waits
    f.io->requestResize(sized(newer));
    std::thread feed([&] { f.feed("x"); });
    std::this_thread::sleep_for(20ms);
    held.unlock();
    timer.join();
    feed.join();
    std::lock_guard lock(f.mutex);
    EXPECT_EQ(f.term.cols(), newer) << "round " << round;
    std::optional<uint16_t> rendered;
    while (auto m = f.renderer_queue.pop())
      if (m->tag == renderer::Message::Tag::resize) rendered = m->size.grid().columns;
    EXPECT_EQ(rendered, newer) << "round " << round;
  }
}

}  // namespace
}  // namespace nuvix::termio
