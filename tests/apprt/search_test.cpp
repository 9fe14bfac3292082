// Search on a headless surface: starting, changing and ending the search thread, match
// counts and the selected match reaching the host, and navigation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "apprt/clip_fixture.h"

namespace nuvix::apprt {
namespace {

using PreviousNext = input::Binding::Action::PreviousNext;

// How many threads of this process are named `name`.
int threadsNamed(const std::string& name) {
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++n;
  }
  return n;
}

class SearchTest : public testing::ClipSurfaceTest {
 protected:
  // Ticks the app until the host's last action of `tag` carries `value` (bounded).
  bool hostSees(uint32_t tag, ptrdiff_t value) {
    return eventually([&] {
      nuvix_app_tick(app_);
      const auto actions = host_.ofTag(tag);
      if (actions.empty()) return false;
      const nuvix_action_s& a = actions.back().action;
      return (tag == NUVIX_ACTION_SEARCH_TOTAL ? a.action.search_total.total
                                               : a.action.search_selected.selected) == value;
    });
  }
  std::optional<ptrdiff_t> lastSelected() {
    nuvix_app_tick(app_);
    const auto actions = host_.ofTag(NUVIX_ACTION_SEARCH_SELECTED);
    if (actions.empty()) return std::nullopt;
    return actions.back().action.action.search_selected.selected;
  }
};

TEST_F(SearchTest, AnEmptyNeedleStartsNothing) {
  auto r = core().search("");
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_FALSE(core().searchActive());
}

TEST_F(SearchTest, MatchesAreCountedAndANewNeedleReusesTheThread) {
  feed("apple pie\r\nApple tart\r\nbanana");
  auto r = core().search("apple");
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r);
  ASSERT_TRUE(core().searchActive());
  EXPECT_TRUE(eventually([] { return threadsNamed("search") == 1; }));
  EXPECT_TRUE(hostSees(NUVIX_ACTION_SEARCH_TOTAL, 2));  // letters compared without case

  r = core().search("banana");
  ASSERT_TRUE(r && *r);
  EXPECT_TRUE(core().searchActive());
  EXPECT_TRUE(hostSees(NUVIX_ACTION_SEARCH_TOTAL, 1));
  EXPECT_EQ(threadsNamed("search"), 1);

  // An empty needle ends the search; the thread's end resets the host's counts.
  host_.clear();
  r = core().search("");
  ASSERT_TRUE(r && *r);
  EXPECT_FALSE(core().searchActive());
  EXPECT_TRUE(hostSees(NUVIX_ACTION_SEARCH_TOTAL, -1));
  EXPECT_TRUE(hostSees(NUVIX_ACTION_SEARCH_SELECTED, -1));
  EXPECT_TRUE(host_.ofTag(NUVIX_ACTION_END_SEARCH).empty());
  // The search thread is joined, but the kernel drops a joined thread from /proc a moment
  // after the join returns.
  EXPECT_TRUE(eventually([] { return threadsNamed("search") == 0; }));
}

TEST_F(SearchTest, NavigationSelectsMatchesInTurn) {
  auto nav = core().navigateSearch(PreviousNext::next);
  ASSERT_TRUE(nav);
  EXPECT_FALSE(*nav);  // no search

  feed("one x\r\ntwo x\r\nthree x");
  ASSERT_TRUE(core().search("x"));
  ASSERT_TRUE(hostSees(NUVIX_ACTION_SEARCH_TOTAL, 3));
  nav = core().navigateSearch(PreviousNext::next);
  ASSERT_TRUE(nav && *nav);
  ASSERT_TRUE(eventually([&] { return lastSelected().value_or(-1) >= 0; }));
  const ptrdiff_t first = *lastSelected();
  ASSERT_TRUE(core().navigateSearch(PreviousNext::next));
  ASSERT_TRUE(eventually([&] { return lastSelected() != first; }));
  const ptrdiff_t second = *lastSelected();
  EXPECT_GE(second, 0);
  EXPECT_LT(second, 3);
  ASSERT_TRUE(core().navigateSearch(PreviousNext::previous));
  EXPECT_TRUE(hostSees(NUVIX_ACTION_SEARCH_SELECTED, first));
}

TEST_F(SearchTest, EndSearchAlwaysTellsTheHostAndAnswersWhetherOneRan) {
  host_.handled.insert(NUVIX_ACTION_END_SEARCH);  // the answer is not the host's
  EXPECT_FALSE(nuvix_surface_binding_action(surface_, "end_search", 10));
  EXPECT_EQ(host_.ofTag(NUVIX_ACTION_END_SEARCH).size(), 1u);

  feed("needle");
  ASSERT_TRUE(core().search("needle"));
  ASSERT_TRUE(hostSees(NUVIX_ACTION_SEARCH_TOTAL, 1));
  EXPECT_TRUE(nuvix_surface_binding_action(surface_, "end_search", 10));
  EXPECT_FALSE(core().searchActive());
  EXPECT_EQ(host_.ofTag(NUVIX_ACTION_END_SEARCH).size(), 2u);
  EXPECT_TRUE(hostSees(NUVIX_ACTION_SEARCH_TOTAL, -1));
}

// Freeing a surface while its search thread still reads the scrollback stops and joins
// that thread inside the free, and nothing the thread sent before it ended reaches the
// host for the freed surface afterwards.
TEST_F(SearchTest, ASurfaceWithARunningSearchIsFreedCleanly) {
  std::string lines;
  for (int i = 0; i < 5000; ++i)
    lines += "a line with a match\r\n";
  feed(lines);
  ASSERT_TRUE(core().search("match"));
  ASSERT_TRUE(eventually([] { return threadsNamed("search") == 1; }));
  const nuvix_surface_t freed = surface_;
  nuvix_surface_free(surface_);
  surface_ = nullptr;
  EXPECT_EQ(threadsNamed("search"), 0);
  host_.clear();
  nuvix_app_tick(app_);
  for (const auto& a : host_.ofTag(NUVIX_ACTION_SEARCH_TOTAL))
    EXPECT_FALSE(a.target.tag == NUVIX_TARGET_SURFACE && a.target.target.surface == freed);
  for (const auto& a : host_.ofTag(NUVIX_ACTION_SEARCH_SELECTED))
    EXPECT_FALSE(a.target.tag == NUVIX_TARGET_SURFACE && a.target.target.surface == freed);
}

}  // namespace
}  // namespace nuvix::apprt
