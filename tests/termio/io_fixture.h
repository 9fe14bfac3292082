// The pieces an I/O test needs: wake-ups that count, a clock the test sets, a loop whose
// time and timers the test drives, a pty-input callback that records what it gets, and
// a fixture holding a terminal, its lock and an I/O state over all of them.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "terminal/terminal.h"
#include "termio/loop.h"
#include "termio/termio.h"

namespace nuvix::termio::testing {

class CountingWakeup final : public Wakeup {
 public:
  Result<void, os::LoopError> notify() override {
    ++count;
    if (fail) return Err(os::LoopError::Unexpected);
    return ok();
  }
  std::atomic<int> count{0};
  std::atomic<bool> fail{false};
};

class ManualClock final : public Clock {
 public:
  Result<Instant, ClockError> now() override {
    if (fail) return Err(ClockError::Unsupported);
    return now_;
  }
  void set(int64_t sec, int64_t nsec) { now_ = {sec, nsec}; }
  bool fail = false;

 private:
  Instant now_{100, 0};
};

// A loop run by the test: advance() moves the time and fires what is due, in deadline
// order; a replaced arming reaches the handler as `canceled` right away.
class ManualLoop final : public Loop {
 public:
  void setHandler(LoopHandler* handler) override { handler_ = handler; }
  uint64_t nowMs() const override { return now_; }
  void arm(Timer timer, uint64_t delay_ms) override {
    auto& d = deadline(timer);
    const bool was_armed = d.has_value();
    d = now_ + delay_ms;
    if (was_armed) handler_->onTimer(timer, os::TimerResult::canceled);
  }
  bool armed(Timer timer) const override {
    return deadlines_[static_cast<size_t>(timer)].has_value();
  }
  Wakeup& mailboxWakeup() override { return wakeup; }
  void stop() override { stopped_ = true; }
  bool stopped() const override { return stopped_; }

  // Runs the handler's wake-up (as the loop does after a notification).
  void runWakeup() { handler_->onWakeup(); }
  void advance(uint64_t ms) {
    const uint64_t end = now_ + ms;
    for (;;) {
      int next = -1;
      for (int i = 0; i < LoopHandler::kTimers; ++i) {
        const auto& d = deadlines_[static_cast<size_t>(i)];
        if (d && *d <= end && (next < 0 || *d < *deadlines_[static_cast<size_t>(next)])) next = i;
      }
      if (next < 0) break;
      now_ = *deadlines_[static_cast<size_t>(next)];
      deadlines_[static_cast<size_t>(next)].reset();
      handler_->onTimer(static_cast<Timer>(next), os::TimerResult::fired);
    }
    now_ = end;
  }

  CountingWakeup wakeup;

 private:
  std::optional<uint64_t>& deadline(Timer t) { return deadlines_[static_cast<size_t>(t)]; }
  LoopHandler* handler_ = nullptr;
  uint64_t now_ = 0;
  std::array<std::optional<uint64_t>, LoopHandler::kTimers> deadlines_;
  bool stopped_ = false;
};

// Every call of the pty-input callback, with the name of the thread it ran on.
struct PtyRecorder {
  std::mutex mutex;
  std::vector<std::string> writes;
  std::vector<std::string> threads;

  static void callback(void* self, const uint8_t* bytes, size_t len) {
    auto* r = static_cast<PtyRecorder*>(self);
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::lock_guard lock(r->mutex);
    r->writes.emplace_back(reinterpret_cast<const char*>(bytes), len);
    r->threads.emplace_back(name);
  }
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return writes;
  }
};

// 80x24 cells of 8x17 pixels with no padding.
inline renderer::Size defaultSize() {
  renderer::Size s;
  s.screen_width = 640;
  s.screen_height = 408;
  s.cell_width = 8;
  s.cell_height = 17;
  return s;
}

// A terminal and an I/O state over test doubles. The I/O wake-up is `io_wakeup` unless
// a loop's is given.
class IoFixture {
 public:
  explicit IoFixture(Wakeup* io_wakeup = nullptr, DerivedConfig config = {},
                     Allocator alloc = Allocator::heap()) {
    terminal::Terminal::Options o;
    o.cols = 80;
    o.rows = 24;
    o.max_scrollback = 1000;
    EXPECT_TRUE(term.init(Allocator::heap(), o).ok());
    pty.set(&PtyRecorder::callback, &recorder);
    Termio::Options opts;
    opts.alloc = alloc;
    opts.renderer_state = {&mutex, &term};
    opts.renderer = {&renderer_queue, &renderer_wakeup};
    opts.surface = {&surface_queue, nullptr};
    opts.pty_input = &pty;
    opts.clock = &clock;
    opts.size = defaultSize();
    opts.config = std::move(config);
    io = std::make_unique<Termio>(std::move(opts), io_wakeup ? *io_wakeup : this->io_wakeup);
  }

  void feed(std::string_view bytes) {
    io->writePtyOutput({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  }
  std::vector<Message> queued() {
    std::vector<Message> out;
    while (auto m = io->mailbox().queue().pop())
      out.push_back(*m);
    return out;
  }
  std::vector<SurfaceMessage> posted() {
    std::vector<SurfaceMessage> out;
    while (auto m = surface_queue.pop())
      out.push_back(*m);
    return out;
  }

  terminal::Terminal term;
  std::mutex mutex;
  datastruct::BlockingQueue<renderer::Message, 64> renderer_queue;
  datastruct::BlockingQueue<SurfaceMessage, 64> surface_queue;
  CountingWakeup renderer_wakeup;
  CountingWakeup io_wakeup;
  ManualClock clock;
  PtyRecorder recorder;
  PtyInput pty;
  std::unique_ptr<Termio> io;
};

inline std::string text(const Message& m) {
  const auto b = m.writeBytes();
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace nuvix::termio::testing
