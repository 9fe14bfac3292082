/*
 * Checks how unread marks, held by window id, turn into positions in the latest reported list.
 * Each test feeds its own state through update (count, active position, ids in order) and reads
 * unreadPositions back. A report also drops the mark of the window it names as active.
 */
#include "shell/shell_indicator_state.h"

#include <gtest/gtest.h>

#include <optional>

namespace velmoterm::shell {
namespace {

using Positions = std::set<int64_t>;

TEST(ShellIndicatorState, ANewStateHasNoWindows) {
  ShellIndicatorState state;
  EXPECT_EQ(state.windowCount(), 0);
  EXPECT_EQ(state.activePosition(), 0);
  EXPECT_TRUE(state.unreadPositions().empty());
}

TEST(ShellIndicatorState, UnreadMarksFollowTheirIdsAcrossReports) {
  ShellIndicatorState state;
  state.markUnread(7);  // not listed yet: no position is unread
  EXPECT_TRUE(state.unreadPositions().empty());
  state.update(3, 0, {4, 5, 7});
  EXPECT_EQ(state.unreadPositions(), Positions{2});
  state.update(0, 0, {});  // no windows: the mark stays for a later list
  EXPECT_TRUE(state.unreadPositions().empty());
  // Id 7 has moved from position 2 to 0, and the active position 1 is id 4, so the mark survives.
  state.update(2, 1, {7, 4});
  EXPECT_EQ(state.unreadPositions(), Positions{0});
  state.update(2, 0, {7, 4});  // shown: no longer unread
  EXPECT_TRUE(state.unreadPositions().empty());
  // Moving away from id 7 again shows that its mark was erased, not just hidden while active.
  state.update(2, 1, {7, 4});
  EXPECT_TRUE(state.unreadPositions().empty());
}

TEST(ShellIndicatorState, TheActiveWindowCanBeMarkedUntilTheNextReport) {
  ShellIndicatorState state;
  state.update(2, 1, {3, 9});
  state.markUnread(9);
  EXPECT_EQ(state.unreadPositions(), Positions{1});
  state.update(2, 1, {3, 9});
  EXPECT_TRUE(state.unreadPositions().empty());
}

TEST(ShellIndicatorState, NavigatingAsksTheNavigatorAndClearsTheMark) {
  ShellIndicatorState state;
  state.update(3, 0, {1, 2, 3});
  state.markUnread(3);
  state.markUnread(2);
  state.navigateAndClearUnread(3);  // no navigator yet: the mark goes all the same
  EXPECT_EQ(state.unreadPositions(), Positions{1});
  std::optional<int64_t> asked;
  int published = 0;
  state.navigateToWindow = [&](int64_t id) { asked = id; };
  // Attached after the earlier changes, so only the next navigation can raise the count.
  state.observe([&] { ++published; });
  state.navigateAndClearUnread(2);
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(state.unreadPositions().empty());
  EXPECT_GE(published, 1);
}

TEST(ShellIndicatorState, AnActivePositionOutsideTheListClearsNothing) {
  ShellIndicatorState state;
  state.markUnread(5);
  // Position 4 lies past the single entry and -1 before it, so neither picks an id to clear.
  state.update(1, 4, {5});
  EXPECT_EQ(state.unreadPositions(), Positions{0});
  state.update(1, -1, {5});
  EXPECT_EQ(state.unreadPositions(), Positions{0});
}

}  // namespace
}  // namespace velmoterm::shell
