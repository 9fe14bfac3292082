// The tmux window swipe on a headless view, on a manual clock: which directions may begin,
// commit against spring-back, the snapshot's slide, the cover's wait for data (or
// 0.6 s) and its fade, a refused commit, and a swipe that starts over.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "app/view/view_fixture.h"
#include "shell/shell_indicator_state.h"

namespace velmoterm::view {
namespace {

using platform::ui::Point;
using ssh::TerminalShellSwipeDirection;
using std::chrono::milliseconds;
using Dir = TerminalShellSwipeDirection;

class SwipeTest : public testing::TouchViewTest {
 protected:
  bool makeSwipeView(bool accept = true) {
    if (!makeTouchView(1)) return false;
    view_->setNavigateTmuxShell([this, accept](Dir d) {
      navigations_.push_back(d);
      return accept;
    });
    return true;
  }
  // Runs frames for at least `seconds` of the clock.
  void runFor(double seconds) { runFrames(static_cast<int>(seconds * 120) + 1); }
  std::vector<Dir> navigations_;
};

TEST_F(SwipeTest, TheWindowListDecidesWhichWayASwipeMayGo) {
  ASSERT_TRUE(makeSwipeView());
  EXPECT_TRUE(view_->canSwipeShell(Dir::backward));  // no shell state: every way
  EXPECT_TRUE(view_->canSwipeShell(Dir::forward));
  shell::ShellIndicatorState state;
  view_->attachShellState(&state);
  struct Case {
    int64_t count;
    int64_t active;
    bool backward;
    bool forward;
  } cases[] = {
      {1, 0, false, true},  // the first window: a new one may be made
      {2, 0, false, true},  {3, 1, true, true},
      {10, 9, true, false},  // the last of ten: none may be made
      {9, 8, true, true},    // the last of nine: the tenth may
      {10, 5, true, true},
  };
  for (const Case& c : cases) {
    state.update(c.count, c.active, {});
    EXPECT_EQ(view_->canSwipeShell(Dir::backward), c.backward) << c.count << "/" << c.active;
    EXPECT_EQ(view_->canSwipeShell(Dir::forward), c.forward) << c.count << "/" << c.active;
  }
}

TEST_F(SwipeTest, ReleaseCommitsPastAThirdOfTheWidthOrFastEnough) {
  ASSERT_TRUE(makeSwipeView());
  view_->sizeDidChange({400, 600});
  struct Case {
    double t;
    double v;
    std::optional<Dir> commit;
  } cases[] = {
      {121, 0, Dir::backward},   {-121, 0, Dir::forward},  {120, 500, std::nullopt},
      {120, 501, Dir::backward}, {-5, -800, Dir::forward}, {-5, 800, Dir::backward},
      {0, 0, std::nullopt},      {0, 600, Dir::backward},  {9, -501, Dir::forward},
      {10, -501, Dir::backward},  // from 10 pt the distance decides
  };
  for (const Case& c : cases) {
    navigations_.clear();
    view_->beginShellSwipePan();
    view_->updateShellSwipePan(c.t);
    view_->endShellSwipePan(c.t, c.v);
    if (c.commit)
      EXPECT_EQ(navigations_, std::vector<Dir>{*c.commit}) << c.t << " at " << c.v;
    else
      EXPECT_TRUE(navigations_.empty()) << c.t << " at " << c.v;
    runFor(1.2);  // every animation and wait over
    EXPECT_TRUE(view_->uiView()->subviews().empty()) << c.t << " at " << c.v;
  }
}

TEST_F(SwipeTest, ACommitSlidesTheSnapshotOutAndTheCoverWaitsForDataThenFades) {
  ASSERT_TRUE(makeSwipeView());
  for (const Dir dir : {Dir::forward, Dir::backward}) {
    const double t = dir == Dir::forward ? -200 : 200;
    view_->beginShellSwipePan();
    const std::shared_ptr<platform::ui::View> snapshot = view_->swipeSnapshotView();
    const std::shared_ptr<platform::ui::View> cover = view_->swipeMaskingView();
    ASSERT_TRUE(snapshot && cover);
    // The cover under the snapshot, both over the whole view.
    EXPECT_EQ(view_->uiView()->subviews(), (std::vector{cover, snapshot}));
    EXPECT_EQ(cover->frame(), view_->surfaceBounds());
    view_->updateShellSwipePan(t);
    EXPECT_EQ(snapshot->translationX(), t);
    view_->endShellSwipePan(t, 0);
    EXPECT_TRUE(view_->isWaitingForSwipeData());
    runFor(0.3);
    EXPECT_EQ(snapshot->translationX(), dir == Dir::forward ? -400 : 400);  // out by the width
    EXPECT_EQ(snapshot->superview(), nullptr);
    EXPECT_EQ(view_->swipeSnapshotView(), nullptr);
    EXPECT_EQ(cover->alpha(), 1);
    view_->handleTerminalDataDidUpdate();
    EXPECT_FALSE(view_->isWaitingForSwipeData());
    view_->handleTerminalDataDidUpdate();  // more data: no second fade
    advance(TerminalSurfaceView::swipeFadeDelay - milliseconds(10));
    EXPECT_EQ(cover->alpha(), 1);  // the fade starts 0.05 s after the data
    runFor(0.2);
    EXPECT_GT(cover->alpha(), 0);
    EXPECT_LT(cover->alpha(), 1);
    runFor(0.25);
    EXPECT_EQ(cover->superview(), nullptr);
    EXPECT_EQ(view_->swipeMaskingView(), nullptr);
  }
}

TEST_F(SwipeTest, WithoutDataTheCoverWaitsSixTenthsOfASecond) {
  ASSERT_TRUE(makeSwipeView());
  view_->beginShellSwipePan();
  const auto cover = view_->swipeMaskingView();
  view_->endShellSwipePan(-300, -900);
  advance(milliseconds(599));
  EXPECT_TRUE(view_->isWaitingForSwipeData());
  advance(milliseconds(1));
  EXPECT_FALSE(view_->isWaitingForSwipeData());
  runFor(0.5);
  EXPECT_EQ(view_->swipeMaskingView(), nullptr);
  EXPECT_EQ(cover->superview(), nullptr);
  // Data after the wait ended changes nothing.
  view_->handleTerminalDataDidUpdate();
  EXPECT_FALSE(view_->isWaitingForSwipeData());
}

TEST_F(SwipeTest, ARefusedCommitDropsTheCoverAtOnceAndWaitsForNothing) {
  for (const bool bridge : {true, false}) {
    ASSERT_TRUE(makeSwipeView(/*accept=*/false));
    if (!bridge) view_->setNavigateTmuxShell({});
    view_->beginShellSwipePan();
    const auto snapshot = view_->swipeSnapshotView();
    view_->endShellSwipePan(-300, 0);
    EXPECT_EQ(view_->swipeMaskingView(), nullptr);
    EXPECT_FALSE(view_->isWaitingForSwipeData());
    EXPECT_EQ(snapshot->superview(), view_->uiView().get());  // it still slides out
    runFor(0.3);
    EXPECT_TRUE(view_->uiView()->subviews().empty());
  }
}

TEST_F(SwipeTest, WithoutASnapshotTheSwipeStillCommitsButNothingWaits) {
  ASSERT_TRUE(makeSwipeView());
  host_->snapshots = false;
  view_->beginShellSwipePan();
  EXPECT_EQ(view_->swipeMaskingView(), nullptr);
  view_->endShellSwipePan(-300, 0);
  EXPECT_EQ(navigations_, std::vector<Dir>{Dir::forward});
  EXPECT_FALSE(view_->isWaitingForSwipeData());
}

TEST_F(SwipeTest, ANewSwipeReplacesTheViewsOfTheLastOne) {
  ASSERT_TRUE(makeSwipeView());
  view_->beginShellSwipePan();
  view_->endShellSwipePan(-300, 0);  // committed: its cover waits for data
  const auto oldCover = view_->swipeMaskingView();
  view_->beginShellSwipePan();
  EXPECT_EQ(oldCover->superview(), nullptr);
  EXPECT_FALSE(view_->isWaitingForSwipeData());
  EXPECT_EQ(host_->snapshotsTaken, 2);
  const auto snapshot = view_->swipeSnapshotView();
  const auto cover = view_->swipeMaskingView();
  EXPECT_EQ(view_->uiView()->subviews(), (std::vector{cover, snapshot}));
  // A spring-back still running when a swipe begins leaves the new swipe's views alone.
  view_->endShellSwipePan(50, 0);
  runFor(0.1);
  view_->beginShellSwipePan();
  const auto fresh = view_->swipeSnapshotView();
  runFor(0.2);
  EXPECT_EQ(view_->swipeSnapshotView(), fresh);
  EXPECT_EQ(fresh->superview(), view_->uiView().get());
  EXPECT_NE(view_->swipeMaskingView(), nullptr);
}

TEST_F(SwipeTest, AHorizontalDragSwipesAndAVerticalOneScrolls) {
  ASSERT_TRUE(makeSwipeView());
  shell::ShellIndicatorState state;
  state.update(3, 1, {1, 2, 3});
  view_->attachShellState(&state);
  Point end = drag({300, 300}, {-20, 1}, 10);  // 2000 pt/s to the left
  ASSERT_NE(view_->swipeSnapshotView(), nullptr);
  EXPECT_EQ(view_->swipeSnapshotView()->translationX(), -200);
  EXPECT_TRUE(view_->shellSwipeController().isPanning());
  router_->fingerUp(1, end);
  EXPECT_EQ(navigations_, std::vector<Dir>{Dir::forward});
  EXPECT_TRUE(sent_.empty());
  EXPECT_TRUE(logged("surface focus=true reason=shellSwipe windowAttached=true"));
  runFor(1);
  navigations_.clear();
  end = drag({300, 100}, {1, 20}, 10);
  router_->fingerUp(1, end);
  EXPECT_TRUE(navigations_.empty());
  EXPECT_EQ(host_->snapshotsTaken, 1);
  EXPECT_FALSE(sent_.empty());
  // On the first window a swipe to the right does not begin (and does not scroll).
  state.update(3, 0, {1, 2, 3});
  view_->touchScrollController().cancelMomentum();
  sent_.clear();
  router_->fingerUp(1, drag({100, 300}, {20, 0}, 10));
  EXPECT_EQ(host_->snapshotsTaken, 1);
  EXPECT_TRUE(sent_.empty());
}

}  // namespace
}  // namespace velmoterm::view
