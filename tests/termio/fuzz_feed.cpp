// Fuzzes the remote output feed with the live handler and the I/O thread's handling of
// what it queues: arbitrary bytes go through Termio::writePtyOutput into a small terminal
// in a few chunks; after each chunk the I/O logic performs the queued messages on a
// manual loop and the timers run. The terminal must keep every invariant.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "terminal/terminal_fuzzing.h"
#include "termio/manual_loop.h"
#include "termio/termio.h"
#include "termio/thread.h"

namespace {

using namespace nuvix;

constexpr size_t kMaxBytes = 4096;

// The I/O wake-up while the feed holds the lock: a full mailbox is emptied unread (the
// I/O logic would need the lock the feed holds), otherwise the wake-up waits for the
// loop's turn after the chunk.
struct FeedWakeup final : termio::Wakeup {
  termio::Mailbox::Queue* queue = nullptr;
  Result<void, os::LoopError> notify() override {
    if (queue->len() == termio::Mailbox::Queue::kCapacity) {
      while (auto m = queue->pop())
        m->deinit();
    }
    return ok();
  }
};

void discard(void*, const uint8_t*, size_t) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  terminal::Terminal& t = terminal::testing::beginInput(12, 5, 1);
  std::mutex mutex;
  termio::testing::ManualLoop loop;
  FeedWakeup wake;
  termio::PtyInput pty;
  pty.set(&discard, nullptr);
  termio::testing::ManualClock clock;
  termio::Termio::Options o;
  o.renderer_state = {&mutex, &t};
  o.pty_input = &pty;
  o.clock = &clock;
  o.size.screen_width = 96;
  o.size.screen_height = 85;
  o.size.cell_width = 8;
  o.size.cell_height = 17;
  termio::Termio io(std::move(o), wake);
  wake.queue = &io.mailbox().queue();
  termio::Thread thread(loop, io);
  (void)thread.enter();

  size = std::min(size, kMaxBytes);
  const size_t chunk = std::max<size_t>(1, size / 4);
  for (size_t at = 0; at < size; at += chunk) {
    io.writePtyOutput({data + at, std::min(chunk, size - at)});
    loop.runWakeup();
    loop.advance(30);
  }
  loop.advance(1000);
  nuvix::terminal::testing::endInput(t);
  return 0;
}
