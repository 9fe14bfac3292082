// The threading contract of the core's feed: remote output goes in on a serial queue
// while the main queue keeps ticking, so output that fills the core app's mailbox does
// not hang. Clipboard writes fold into one pending write per clipboard, so the writes
// here alternate with notifications of their own text, each of which takes a place.
#include <atomic>
#include <string>
#include "app/runtime/runtime_fixture.h"

#include "platform/dispatch/serial_queue.h"

namespace velmoterm::runtime::testing {
namespace {

TEST_F(RuntimeTest, OutputThatFillsTheMailboxIsFedOnTheSerialQueueWhileTheMainQueueTicks) {
  start();
  auto host = newHost();
  nuvix_surface_t s = host->nuvixSurface();
  ASSERT_NE(s, nullptr);
  std::atomic<bool> fed{false};
  {
    platform::dispatch::SerialQueue feedQueue("test-feed");
    feedQueue.post([s] {
      for (int i = 0; i < 200; ++i) {
        const std::string osc =
            "\x1b]52;c;aGVsbG8=\x07\x1b]9;notification " + std::to_string(i) + "\x07";
        nuvix_surface_write_pty_output(s, reinterpret_cast<const uint8_t*>(osc.data()), osc.size());
      }
    });
    feedQueue.post([&] { fed = true; });
    EXPECT_TRUE(drainUntil([&] { return fed.load(); }));
  }
  // What the feed left in the mailbox reaches the host at the next tick.
  EXPECT_TRUE(drainUntil([&] { return runtime_->tickCount() > 0; }));
}

}  // namespace
}  // namespace velmoterm::runtime::testing
