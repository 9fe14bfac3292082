// The banner queue on a manual clock: 8 s alone, 4 s while others wait, newcomers queued
// while the banner is younger than 4 s and replacing it once it is older; dismissal and
// the matching-window rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/shell_fixture.h"

namespace velmoterm::shell {
namespace {

using namespace std::chrono_literals;
using testing::ShellFixture;

// Records each change of the delegate's banner as "milliseconds title", with "-" for an empty
// screen, and compares whole timelines. Tests feed banners through show() and move time with
// advance(); each expected list then fixes the order, the moments of change and the absence of
// extra changes.
class QueueTest : public ShellFixture {
 protected:
  QueueTest() {
    delegate.observe([this](VelmoTermAppDelegate::Change c) {
      // Other changes, such as the pending window id, would add false entries to the timeline.
      if (c != VelmoTermAppDelegate::Change::inAppNotification) return;
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now()).count();
      const auto& n = delegate.inAppNotification();
      timeline.push_back(std::to_string(ms) + " " + (n ? n->title : "-"));
    });
  }
  void show(const std::string& title, std::optional<int64_t> window = std::nullopt) {
    delegate.showInAppNotification(InAppNotification(title, "", std::nullopt, window));
  }
  std::string onScreen() const {
    return delegate.inAppNotification() ? delegate.inAppNotification()->title : "-";
  }
  std::vector<std::string> timeline;
};

TEST_F(QueueTest, TheExampleTimeline) {
  // B's arrival cuts A to 4 s, C's waiting cuts B to 4 s, and C is alone, so it runs from 8 s to
  // 16 s.
  show("A");
  advance(1000ms);
  show("B");
  advance(1500ms);
  show("C");
  advance(20000ms);
  EXPECT_EQ(timeline, (std::vector<std::string>{"0 A", "4000 B", "8000 C", "16000 -"}));
}

TEST_F(QueueTest, ALoneBannerStaysEightSeconds) {
  show("A");
  advance(7990ms);
  EXPECT_EQ(onScreen(), "A");
  advance(10ms);
  EXPECT_EQ(onScreen(), "-");
}

TEST_F(QueueTest, ANewcomerAtFourSecondsReplacesTheBannerAtOnce) {
  show("A");
  // Exactly 4 s already counts as old enough. B's own 8 s start here and end at 12 s.
  advance(4000ms);
  show("B");
  EXPECT_EQ(onScreen(), "B");
  advance(7990ms);
  EXPECT_EQ(onScreen(), "B");
  advance(10ms);
  EXPECT_EQ(timeline, (std::vector<std::string>{"0 A", "4000 B", "12000 -"}));
}

TEST_F(QueueTest, TenArrivalsInTheFirstSecondClearAtFortyFourSecondsInOrder) {
  for (int i = 0; i < 10; ++i) {
    show(std::string("N").append(std::to_string(i)));
    advance(100ms);
  }
  advance(50000ms);
  std::vector<std::string> want = {"0 N0"};
  for (int i = 1; i < 10; ++i)
    want.push_back(std::to_string(4000 * i).append(" N").append(std::to_string(i)));
  // N9 appears at 36 s with nobody behind it and so gets the full 8 s.
  want.push_back("44000 -");
  EXPECT_EQ(timeline, want);
}

TEST_F(QueueTest, ALateNewcomerJumpsAheadOfTheWaitingOnes) {
  show("A");
  advance(1000ms);
  show("B");  // waits; A's timer now ends at 4 s
  // A newcomer handled at 4 s, before A's timer ran, replaces A and stays 4 s.
  clock.advance(3000ms);
  // B is still waiting, so C ends at 8 s; B is then alone and lasts until 16 s.
  show("C");
  advance(20000ms);
  EXPECT_EQ(timeline, (std::vector<std::string>{"0 A", "4000 C", "8000 B", "16000 -"}));
}

TEST_F(QueueTest, DismissingEmptiesTheQueue) {
  show("A");
  show("B");
  show("C");
  delegate.dismissNotification();
  EXPECT_EQ(onScreen(), "-");
  // Long enough for A's old timer to fire; it must not add an entry.
  advance(30000ms);
  EXPECT_EQ(timeline, (std::vector<std::string>{"0 A", "0 -"}));
}

TEST_F(QueueTest, OnlyTheMatchingWindowMovesTheQueueOn) {
  delegate.dismissCurrentNotificationIfMatchingWindow(1);  // nothing shown
  show("A", 1);
  show("B");
  show("C", 1);
  delegate.dismissCurrentNotificationIfMatchingWindow(2);
  EXPECT_EQ(onScreen(), "A");
  // Only the banner on screen is matched: C also names window 1 but stays queued behind B.
  delegate.dismissCurrentNotificationIfMatchingWindow(1);
  EXPECT_EQ(onScreen(), "B");
  delegate.dismissCurrentNotificationIfMatchingWindow(1);  // B names no window
  EXPECT_EQ(onScreen(), "B");
  advance(4000ms);
  EXPECT_EQ(onScreen(), "C");
  delegate.dismissCurrentNotificationIfMatchingWindow(1);  // the last one: the screen clears
  EXPECT_EQ(onScreen(), "-");
  advance(20000ms);
  EXPECT_EQ(timeline, (std::vector<std::string>{"0 A", "0 B", "4000 C", "4000 -"}));
}

TEST_F(QueueTest, TheNextBannerAfterAMatchStaysEightSecondsWhenItIsTheLast) {
  show("A", 3);
  advance(1000ms);
  show("B", 3);
  delegate.dismissCurrentNotificationIfMatchingWindow(3);
  EXPECT_EQ(onScreen(), "B");
  // B's time counts from its own showing at 1 s, so A's earlier deadline must not end it.
  advance(7990ms);
  EXPECT_EQ(onScreen(), "B");
  advance(10ms);
  EXPECT_EQ(onScreen(), "-");
}

TEST(InAppNotificationValue, SeparateValuesDifferCopiesAreEqual) {
  const InAppNotification a("t", "b", std::nullopt, 1);
  const InAppNotification b("t", "b", std::nullopt, 1);
  const InAppNotification c = a;
  // Equality takes in the generated id, which a copy keeps.
  EXPECT_NE(a, b);
  EXPECT_EQ(a, c);
  EXPECT_EQ(a.id.size(), 36u);
  // In the text form of a UUID this character is the version digit, 4 for a random one.
  EXPECT_EQ(a.id[14], '4');
}

}  // namespace
}  // namespace velmoterm::shell
