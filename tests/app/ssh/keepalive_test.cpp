// The keepalive watch's sleep: a connection the server keeps talking on wakes it once an
// interval, not several times.
#include <gtest/gtest.h>

#include "ssh/session_impl.h"

namespace velmoterm::ssh {
namespace {

TEST(KeepaliveDelay, SleepsUntilTheNextMomentThatMatters) {
  constexpr int64_t kInterval = 5000;
  struct Case {
    int64_t silent, sinceKeepalive;
    bool stalled;
    int64_t delay;
  } cases[] = {
      {0, 0, false, 5000},        // just heard: the first keepalive is an interval away
      {1200, 9000, false, 3800},  // heard 1.2 s ago
      {5000, 0, false, 5000},     // a keepalive just went out: the stall is 5 s away
      {7000, 2000, false, 3000},  // the stall comes before the next keepalive
      {9999, 0, false, 1},        // the stall is a millisecond away
      {10000, 5000, false, 1},    // overdue: at once
      {12000, 2000, true, 1000},  // stalled: looks a fifth of an interval later
      {0, 0, true, 1000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keepaliveDelay(kInterval, c.silent, c.sinceKeepalive, c.stalled), c.delay)
        << "silent " << c.silent << " since keepalive " << c.sinceKeepalive << " stalled "
        << c.stalled;
  }
  EXPECT_EQ(keepaliveDelay(1, 0, 0, true), 1);  // never a zero sleep
}

}  // namespace
}  // namespace velmoterm::ssh
