// The view's one road to the remote side: the core's own bytes (replies to queries) and
// sendTerminalBytes' (wheel reports, keyboard input) reach the same sink, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/view/view_fixture.h"

namespace velmoterm::view {
namespace {

using Strings = std::vector<std::string>;

class ByteRoadTest : public testing::TouchViewTest {};

TEST_F(ByteRoadTest, TheCoresRepliesAndSentBytesShareTheSinkAndOnlySentOnesLogOnce) {
  ASSERT_TRUE(makeTouchView(1));
  const std::string line = "in-app keyboard input routed directly to SSH byte stream";
  view_->sendTerminalBytes({});  // nothing at all: no bytes, no line
  EXPECT_TRUE(sent_.empty());
  EXPECT_FALSE(log_.contains("terminal", line));
  feed(view_->nuvixSurface(), "\x1b[5n");  // a status query: the core answers ESC [ 0 n
  ASSERT_TRUE(drainUntil([&] { return !sent_.empty(); }));
  EXPECT_EQ(sent_, Strings{"\x1b[0n"});
  EXPECT_FALSE(log_.contains("terminal", line));
  const std::string keys = "ls\r";
  for (int i = 0; i < 2; ++i)
    view_->sendTerminalBytes({reinterpret_cast<const uint8_t*>(keys.data()), keys.size()});
  EXPECT_EQ(sent_, (Strings{"\x1b[0n", "ls\r", "ls\r"}));
  size_t lines = 0;
  for (const std::string& l : log_.texts("terminal"))
    lines += l == line ? 1 : 0;
  EXPECT_EQ(lines, 1u);
}

TEST_F(ByteRoadTest, WithoutASinkTheBytesAreDropped) {
  ASSERT_TRUE(makeTouchView(1));
  view_->setRemoteByteSink({});
  const std::string keys = "x";
  view_->sendTerminalBytes({reinterpret_cast<const uint8_t*>(keys.data()), keys.size()});
  feed(view_->nuvixSurface(), "\x1b[5n");
  queue_.drain();
  EXPECT_TRUE(sent_.empty());
}

}  // namespace
}  // namespace velmoterm::view
