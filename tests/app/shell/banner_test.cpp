// The banner's rules (axis lock, fade, exit direction and offsets), its body cleaning, and
// the banner itself driven by drags and taps on a manual clock (the 180 ms dismissal).
#include <gtest/gtest.h>

#include "app/shell/shell_fixture.h"
#include "platform/ui/touch_router.h"
#include "shell/in_app_notification_banner.h"

namespace velmoterm::shell {
namespace {

using namespace std::chrono_literals;
using testing::ShellFixture;
using ui_Point = platform::ui::Point;
using D = SwipeDismissDirection;
using R = BannerRules;

TEST(BannerRules, TheAxisLocksOnceAfterTenPointsATieIsHorizontal) {
  // The components are measured singly: (9.9, 9.9) is about 14 points long and still locks
  // nothing, while 10 along one axis is enough.
  EXPECT_FALSE(R::lockAxis({9.9, 9.9}));
  EXPECT_EQ(R::lockAxis({12, 11}), DragLockAxis::horizontal);
  EXPECT_EQ(R::lockAxis({10, -10}), DragLockAxis::horizontal);
  EXPECT_EQ(R::lockAxis({3, -11}), DragLockAxis::vertical);
  EXPECT_EQ(R::lockedTranslation({12, 11}, DragLockAxis::horizontal), (ui_Point{12, 0}));
  EXPECT_EQ(R::lockedTranslation({12, 11}, DragLockAxis::vertical), (ui_Point{0, 11}));
  EXPECT_EQ(R::lockedTranslation({12, 11}, std::nullopt), (ui_Point{12, 11}));
}

TEST(BannerRules, TheFadeReachesItsFloorAtNinetyOnePoints) {
  EXPECT_DOUBLE_EQ(R::dragOpacity({0, 0}), 1.0);
  // The opacity falls by distance / 260 and stops at 0.65: 45.5 / 260 is 0.175, which gives 0.825,
  // and 91 / 260 is 0.35.
  EXPECT_NEAR(R::dragOpacity({45.5, 0}), 0.825, 1e-12);
  EXPECT_NEAR(R::dragOpacity({0, -91}), 0.65, 1e-12);
  EXPECT_NEAR(R::dragOpacity({300, 0}), 0.65, 1e-12);
}

TEST(BannerRules, DirectionsFromTheFinalAndPredictedTranslations) {
  using A = DragLockAxis;
  struct Case {
    ui_Point final;
    ui_Point predicted;
    std::optional<A> axis;
    std::optional<D> want;
  };
  // A swipe counts when the final or the predicted translation reaches 56 points along its axis:
  // {20, 0} is short, but its predicted 150 commits it. Without a lock the larger predicted
  // component picks the axis, so {60, 59} goes right.
  const Case cases[] = {
      {{40, 0}, {50, 0}, A::horizontal, std::nullopt},  // slow: springs back
      {{-60, 0}, {-60, 0}, A::horizontal, D::left},
      {{20, 0}, {150, 0}, A::horizontal, D::right},  // a flick
      {{56, 0}, {56, 0}, A::horizontal, D::right},   // exactly the threshold
      {{55.9, 0}, {55.9, 0}, A::horizontal, std::nullopt},
      {{-60, 0}, {60, 0}, A::horizontal, D::left},          // the negative side first
      {{10, 200}, {10, 200}, A::horizontal, std::nullopt},  // only the locked axis counts
      {{0, -70}, {0, -70}, A::vertical, D::up},
      {{0, 30}, {0, 90}, A::vertical, D::down},
      {{8, 0}, {60, 59}, std::nullopt, D::right},  // never locked: the larger component
      {{0, 8}, {59, 60}, std::nullopt, D::down},
      {{0, 0}, {-60, 60}, std::nullopt, D::left},  // a tie is horizontal
  };
  for (const Case& c : cases)
    EXPECT_EQ(R::resolveDismissDirection(c.final, c.predicted, c.axis), c.want)
        << c.final.x << "," << c.final.y << " " << c.predicted.x << "," << c.predicted.y;
}

TEST(BannerRules, ExitOffsetsAndOpacities) {
  const platform::ui::Size container{300, 40};
  // Up and left ignore how far the drag went and depend on the container: up gives 120 for a
  // height of 40 and 280 for 1000. Right and down keep the drag's distance within 24 to 80, so 20
  // becomes 24 and 100 becomes 80.
  EXPECT_EQ(R::finalOffset(D::up, {0, -500}, container), (ui_Point{0, -120}));
  EXPECT_EQ(R::finalOffset(D::up, {0, -10}, {300, 1000}), (ui_Point{0, -280}));
  EXPECT_EQ(R::finalOffset(D::left, {-60, 0}, container), (ui_Point{-220, 0}));
  EXPECT_EQ(R::finalOffset(D::left, {-60, 0}, {400, 40}), (ui_Point{-280, 0}));
  EXPECT_EQ(R::finalOffset(D::right, {20, 0}, container), (ui_Point{24, 0}));
  EXPECT_EQ(R::finalOffset(D::right, {100, 0}, container), (ui_Point{80, 0}));
  EXPECT_EQ(R::finalOffset(D::down, {0, 60}, container), (ui_Point{0, 60}));
  // Up and left leave at full opacity; right and down, which move at most 80 points, fade out
  // instead.
  EXPECT_EQ(R::finalOpacity(D::up), 1.0);
  EXPECT_EQ(R::finalOpacity(D::left), 1.0);
  EXPECT_EQ(R::finalOpacity(D::right), 0.0);
  EXPECT_EQ(R::finalOpacity(D::down), 0.0);
}

TEST(BannerBody, BlankLinesAndLineBreaksOfEveryKindGo) {
  EXPECT_EQ(cleanedBannerBody("first\r\n\n  \nlast"), "first\nlast");
  // The literal is split because b is a hex digit and would join the escape before it. Both
  // escaped sequences act as line breaks; the line holding just a tab goes, while the spaces
  // around a stay.
  EXPECT_EQ(cleanedBannerBody(" a \xE2\x80\xA8\t\n\xC2\x85"
                              "b\n"),
            " a \nb");
  EXPECT_EQ(cleanedBannerBody("  \n\t\r\n\xC2\xA0\n"), "");
  EXPECT_EQ(cleanedBannerBody(""), "");
}

// Drives a banner laid out for a width of 400 on the fixture's queue and clock, and counts its
// callbacks. The banner is declared last, so it is destroyed before the counters its callbacks
// write to.
class BannerTest : public ShellFixture {
 protected:
  BannerTest() { banner.layout(400); }
  InAppNotificationBanner::Callbacks callbacks(bool navigates) {
    InAppNotificationBanner::Callbacks c;
    c.onDismiss = [this] { ++dismissed; };
    // With onNavigate left unset, a tap dismisses instead.
    if (navigates) c.onNavigate = [this] { ++navigated; };
    return c;
  }
  int dismissed = 0;
  int navigated = 0;
  InAppNotificationBanner banner{InAppNotification("Title", "body", std::nullopt, 4),
                                 callbacks(true), queue, nullptr};
};

TEST_F(BannerTest, ItTakesFiftyFivePercentOfItsWidthPlusThePadding) {
  // 0.55 * 400 is 220, and the padding of 28 makes 248.
  EXPECT_DOUBLE_EQ(banner.barSize().width, 0.55 * 400 + 28);
  EXPECT_GT(banner.barSize().height, 22.0);
  EXPECT_EQ(banner.view()->frame().size(), banner.barSize());
}

TEST_F(BannerTest, ACommittedSwipeDismissesOnceAfter180Milliseconds) {
  banner.dragChanged({-20, 3});
  EXPECT_EQ(banner.dragLockAxis(), DragLockAxis::horizontal);
  banner.dragChanged({-60, 30});
  EXPECT_EQ(banner.dragOffset(), (ui_Point{-60, 0}));  // it does not move vertically
  // 60 points to the left pass the threshold of 56; the offset then goes from the finger's -60
  // straight to the exit's -220.
  banner.dragEnded({-60, 30}, {-60, 30});
  EXPECT_TRUE(banner.hasCommittedDismiss());
  EXPECT_EQ(banner.dragOffset(), (ui_Point{-220, 0}));
  EXPECT_EQ(banner.dragOpacity(), 1.0);
  // 170 ms and then 10 ms bracket the delay: no callback just before 180 ms, one when it is
  // reached.
  advance(170ms);
  EXPECT_EQ(dismissed, 0);
  advance(10ms);
  EXPECT_EQ(dismissed, 1);
  // After the commit drags and taps do nothing.
  banner.dragChanged({5, 5});
  banner.tapped();
  advance(1000ms);
  EXPECT_EQ(dismissed, 1);
  EXPECT_EQ(navigated, 0);
}

TEST_F(BannerTest, AShortDragSpringsBackAndATapThenNavigates) {
  banner.dragChanged({40, 0});
  EXPECT_NEAR(banner.dragOpacity(), 1 - 40.0 / 260, 1e-12);
  banner.tapped();  // while dragging: ignored
  // Both 40 and the predicted 50 are under 56, so offset, opacity and axis lock are all reset and
  // the next drag chooses its axis anew.
  banner.dragEnded({40, 0}, {50, 0});
  EXPECT_FALSE(banner.hasCommittedDismiss());
  EXPECT_EQ(banner.dragOffset(), (ui_Point{0, 0}));
  EXPECT_EQ(banner.dragOpacity(), 1.0);
  EXPECT_FALSE(banner.dragLockAxis());
  banner.tapped();
  EXPECT_EQ(navigated, 1);
  EXPECT_EQ(dismissed, 0);
}

TEST_F(BannerTest, WithoutNavigationATapDismisses) {
  banner.update(InAppNotification("Other", "", std::nullopt, std::nullopt), callbacks(false));
  banner.tapped();
  EXPECT_EQ(dismissed, 1);
  EXPECT_EQ(navigated, 0);
}

TEST_F(BannerTest, LeavingTheScreenCancelsThePendingDismissal) {
  // No drag came before, so no axis is locked: the predicted 200 points downwards decide the
  // direction, while the final 0 decides the offset.
  banner.dragEnded({0, 0}, {0, 200});
  EXPECT_EQ(banner.committedDirection(), D::down);
  EXPECT_EQ(banner.dragOffset(), (ui_Point{0, 24}));  // raised to the minimum of 24
  banner.willLeave();
  advance(500ms);
  EXPECT_EQ(dismissed, 0);
}

TEST_F(BannerTest, TheNewNotificationKeepsTheDragState) {
  banner.dragEnded({100, 0}, {100, 0});
  EXPECT_EQ(banner.dragOffset(), (ui_Point{80, 0}));
  EXPECT_EQ(banner.dragOpacity(), 0.0);
  // The update arrives while the dismissal is pending; new text and callbacks must not bring the
  // banner back.
  banner.update(InAppNotification("Next", "", std::nullopt, 1), callbacks(true));
  EXPECT_TRUE(banner.hasCommittedDismiss());
  EXPECT_EQ(banner.dragOffset(), (ui_Point{80, 0}));
}

TEST_F(BannerTest, TextIsCutToOneTitleLineAndFourBodyLines) {
  std::string body;
  for (int i = 0; i < 10; ++i)
    body.append("line ").append(std::to_string(i)).append("\n");
  banner.update(InAppNotification(std::string(300, 'W'), body, std::nullopt, 1), callbacks(true));
  ASSERT_EQ(banner.titleLines().size(), 1u);
  // A title of 300 letters is too wide for the bar, so the one line kept must carry an ellipsis.
  EXPECT_NE(banner.titleLines()[0].find("\xE2\x80\xA6"), std::string::npos);
  EXPECT_EQ(banner.bodyLines().size(), 4u);
  banner.update(InAppNotification("T", " \n\n ", std::nullopt, 1), callbacks(true));
  EXPECT_TRUE(banner.bodyLines().empty());
}

TEST_F(BannerTest, TouchesDriveTheSameRules) {
  auto root = std::make_shared<platform::ui::View>(platform::ui::Rect{0, 0, 600, 400});
  root->addSubview(banner.view());
  // The bar now spans x from 100 to 348 and y from 50 to beyond 72, so touches at (150, 60) hit
  // it.
  banner.view()->setFrame({100, 50, banner.barSize().width, banner.barSize().height});
  platform::ui::TouchRouter touches(root, queue);
  // A tap.
  touches.fingerDown(1, {150, 60});
  touches.fingerUp(1, {151, 60});
  // Drained before the count is read, so that a tap still waiting in the queue has been handled.
  queue.drain();
  EXPECT_EQ(navigated, 1);
  // A drag of 8 points begins (the drag starts after 6) and so is no tap.
  touches.fingerDown(2, {150, 60});
  advance(20ms);
  touches.fingerMoved(2, {158, 60});
  EXPECT_TRUE(banner.isDragging());
  advance(500ms);  // resting: no speed left
  touches.fingerUp(2, {158, 60});
  queue.drain();
  EXPECT_EQ(navigated, 1);
  EXPECT_FALSE(banner.hasCommittedDismiss());
  // A swipe up of 70 points.
  touches.fingerDown(3, {150, 60});
  // Seven moves of 10 points take the finger from y 60 to -10, off the banner, which still follows
  // it; 70 points exceed the threshold of 56.
  for (int i = 1; i <= 7; ++i) {
    advance(20ms);
    touches.fingerMoved(3, {150, 60.0 - 10 * i});
  }
  touches.fingerUp(3, {150, -10});
  EXPECT_EQ(banner.committedDirection(), D::up);
  advance(200ms);
  EXPECT_EQ(dismissed, 1);
}

}  // namespace
}  // namespace velmoterm::shell
