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

// The bridge connects only once it knows a size: one attached after the view's first size
// is told that size at once, and a later one as it is applied.
TEST_F(ByteRoadTest, ABridgeAttachedAfterTheFirstSizeIsToldItAndConnects) {
  ASSERT_TRUE(makeTouchView(2));
  int loads = 0;
  ssh::TerminalBridge::Services services{
      [&loads] {
        ++loads;
        return nuvix::Result<ssh::ConnectionSettings, std::string>(
            nuvix::Err(std::string("no server here")));
      },
      {}};
  view_->attachBridge(ssh::TerminalBridge::create(runtime_, view_->nuvixSurface(), services));
  const auto sizeLine = [&] {
    const nuvix_surface_size_s s = surfaceSize();
    return "size cols=" + std::to_string(s.columns) + " rows=" + std::to_string(s.rows) +
           " px=" + std::to_string(s.width_px) + "x" + std::to_string(s.height_px);
  };
  EXPECT_TRUE(log_.contains("terminal", sizeLine())) << sizeLine();
  EXPECT_EQ(loads, 1);  // it tried to connect
  view_->sizeDidChange({300, 500});
  advance(TerminalSurfaceView::kResizeSettle);
  EXPECT_EQ(surfaceSize().width_px, 600u);
  EXPECT_TRUE(log_.contains("terminal", sizeLine())) << sizeLine();
}

}  // namespace
}  // namespace velmoterm::view
