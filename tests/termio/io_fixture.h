// What an I/O test needs besides the doubles of manual_loop.h: a pty-input callback that
// records what it gets, and a fixture holding a terminal, its lock and an I/O state over
// all of them.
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
#include "termio/manual_loop.h"
#include "termio/termio.h"

namespace nuvix::termio::testing {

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
                     Allocator alloc = Allocator::heap(), InputEntries input = {}) {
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
    opts.input = std::move(input);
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
