// The threading contract of the core's feed: remote output goes in on a serial queue
// while the main queue keeps ticking, so output that fills the core app's mailbox (here
// clipboard writes, each of which takes a place) does not hang.
#include <atomic>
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
        const std::string osc = "\x1b]52;c;aGVsbG8=\x07";
        nuvix_surface_write_pty_output(s, reinterpret_cast<const uint8_t*>(osc.data()), osc.size());
      }
    });
    feedQueue.post([&] { fed = true; });
    EXPECT_TRUE(drainUntil([&] { return fed.load(); }));
  }
  EXPECT_GT(runtime_->tickCount(), 0);
}

}  // namespace
}  // namespace velmoterm::runtime::testing
