// The screen search: numbering from the bottom, history fed in slices, selection and its
// repair when output moves, recycles or overwrites what it pointed at, and the feed.
#include "terminal/search/screen_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/failing_allocator.h"
#include "support/log_capture.h"
#include "terminal/page/selection.h"
#include "terminal/search/search.h"
#include "terminal/terminal_check.h"

namespace nuvix::terminal::search {
namespace {

using State = ScreenSearch::State;
using Dir = ScreenSearch::Direction;

class ScreenSearchTest : public ::testing::Test {
 protected:
  void make(uint16_t cols, uint16_t rows, size_t scrollback) {
    ASSERT_TRUE(
        t_.init(Allocator::heap(), terminal::testing::terminalOptions(cols, rows, scrollback)));
  }
  void lines(int from, int to, std::string_view word = "match") {
    for (int i = from; i < to; ++i)
      ASSERT_TRUE(t_.printString(std::string(word) + " " + std::to_string(i) + "\n"));
  }
  // Runs a search the way the search thread does, until every screen is complete.
  void runToCompletion(Search& s) {
    for (int guard = 0; guard < 100000 && !s.allComplete(); ++guard) {
      bool worked = false;
      for (auto& ss : s.screens) {
        if (!ss) continue;
        if (ss->state == State::search_active) {
          ASSERT_TRUE(ss->tickActive());
          worked = true;
        } else if (ss->state == State::search_history) {
          ASSERT_TRUE(ss->tickHistory());
          worked = true;
        }
      }
      if (!worked) s.feed(t_);
    }
    ASSERT_TRUE(s.allComplete());
  }
  std::unique_ptr<Search> search(std::string_view needle) {
    auto s = Search::init(Allocator::heap(), needle);
    EXPECT_TRUE(s);
    (*s)->feed(t_);
    return std::move(*s);
  }
  // The screen row of a match's first cell.
  uint32_t rowOf(const highlight::Flattened& m) {
    return page::screenCoordinate(t_.screen().pages(), m.untracked().start).y;
  }
  // The text of the row holding a match's first cell.
  std::string textAt(const page::PageList::Pin& p) {
    std::string s;
    for (uint16_t x = 0; x < t_.screen().pages().cols(); ++x) {
      const uint32_t cp = p.node->readable().getCell(p.y, x)->codepoint();
      if (cp) s += static_cast<char>(cp);
    }
    return s;
  }

  Terminal t_;
};

TEST_F(ScreenSearchTest, ActiveAreaOnlyIsNumberedFromTheBottomAndCompletes) {
  make(20, 5, 0);
  ASSERT_TRUE(t_.printString("foo\nx foo\n  foo"));
  auto made = ScreenSearch::init(Allocator::heap(), t_.screen(), "FOO");
  ASSERT_TRUE(made);
  ScreenSearch& s = **made;
  EXPECT_EQ(s.state, State::search_history);
  ASSERT_EQ(s.active_results.size(), 3u);
  // Top to bottom in the list; index 0 is the lowest.
  EXPECT_EQ(s.active_results[0].top_x, 0);
  EXPECT_EQ(s.active_results[2].top_x, 2);
  EXPECT_EQ(s.match(0).top_x, 2);
  EXPECT_EQ(s.match(2).top_x, 0);
  ASSERT_TRUE(s.tickHistory());  // the boundary page's matches are the active search's
  EXPECT_TRUE(s.history_results.empty());
  EXPECT_EQ(s.state, State::feed_history);

  auto search = Search::init(Allocator::heap(), "foo");
  ASSERT_TRUE(search);
  (*search)->feed(t_);
  runToCompletion(**search);
  EXPECT_EQ((*search)->screen(ScreenSet::Key::primary)->total(), 3u);
}

TEST_F(ScreenSearchTest, ScrollbackMatchesAreNumberedUpwardsAfterTheActiveOnes) {
  make(80, 24, 100'000'000);
  lines(0, 2000);
  auto s = search("MATCH");
  runToCompletion(*s);
  ScreenSearch& ss = *s->screen(ScreenSet::Key::primary);
  ASSERT_EQ(ss.total(), 2000u);
  EXPECT_FALSE(ss.history_results.empty());
  for (size_t i = 0; i + 1 < ss.total(); ++i)
    ASSERT_GT(rowOf(ss.match(i)), rowOf(ss.match(i + 1))) << i;
  EXPECT_EQ(textAt(ss.match(0).untracked().start), "match 1999");
  EXPECT_EQ(textAt(ss.match(1999).untracked().start), "match 0");
}

// A tall, wide active area spans three pages: the window drops the top page once it has
// searched past it, and the matches below it still count as the active area's.
TEST_F(ScreenSearchTest, ActiveAreaOverSeveralPagesFindsEveryMatch) {
  make(400, 300, 0);
  lines(0, 299);
  ASSERT_NE(activeTopPage(t_.screen().pages())->next, nullptr);
  auto made = ScreenSearch::init(Allocator::heap(), t_.screen(), "match");
  ASSERT_TRUE(made);
  EXPECT_EQ((*made)->active_results.size(), 299u);
}

TEST_F(ScreenSearchTest, NeedleLongerThanAPageSpansPages) {
  make(80, 5, 100'000'000);
  std::string text;
  std::mt19937 rng(3);
  while (text.size() < 600 * 80 * 2)
    text += static_cast<char>('a' + rng() % 26);
  // One soft-wrapped line across several pages.
  ASSERT_TRUE(t_.printString(text));
  ASSERT_TRUE(t_.printString("\nend"));
  auto needle = text.substr(3, 80 * 700);  // longer than one page's text
  auto s = search(needle);
  runToCompletion(*s);
  ScreenSearch& ss = *s->screen(ScreenSet::Key::primary);
  ASSERT_GE(ss.total(), 1u);
  const auto& m = ss.match(ss.total() - 1);  // the topmost
  EXPECT_GE(m.len, 2u);
  EXPECT_EQ(m.top_x, 3);
}

TEST_F(ScreenSearchTest, SelectNextAndPrevStopAtTheEnds) {
  make(20, 6, 0);
  ASSERT_TRUE(t_.printString("ab\nab\nab"));
  auto made = ScreenSearch::init(Allocator::heap(), t_.screen(), "ab");
  ASSERT_TRUE(made);
  ScreenSearch& s = **made;
  ASSERT_EQ(s.total(), 3u);
  EXPECT_TRUE(*s.selectNext());
  EXPECT_EQ(s.selected->idx, 0u);
  EXPECT_TRUE(*s.selectNext());
  EXPECT_TRUE(*s.selectNext());
  EXPECT_EQ(s.selected->idx, 2u);
  EXPECT_FALSE(*s.selectNext());  // no wrap-around
  EXPECT_EQ(s.selected->idx, 2u);
  s.selected->deinit(t_.screen().pages());
  s.selected.reset();
  EXPECT_TRUE(*s.selectPrev());  // the topmost
  EXPECT_EQ(s.selected->idx, 2u);
  EXPECT_TRUE(*s.selectPrev());
  EXPECT_TRUE(*s.selectPrev());
  EXPECT_FALSE(*s.selectPrev());
  EXPECT_EQ(s.selected->idx, 0u);
  EXPECT_TRUE(s.selected->highlight.untracked().eql(s.match(0).untracked()));
}

TEST_F(ScreenSearchTest, SelectionFollowsItsMatchWhenOutputScrollsPagesIntoHistory) {
  make(80, 24, 100'000'000);
  lines(0, 1500);
  auto s = search("match");
  runToCompletion(*s);
  ScreenSearch& ss = *s->screen(ScreenSet::Key::primary);
  ASSERT_EQ(ss.total(), 1500u);
  // Select a history match.
  const size_t a = ss.active_results.size();
  for (size_t i = 0; i <= a + 10; ++i)
    ASSERT_TRUE(ss.select(Dir::next));
  ASSERT_EQ(ss.selected->idx, a + 10);
  const std::string text = textAt(ss.selected->highlight.untracked().start);
  // Two more pages of output.
  lines(1500, 1500 + 2 * 592);
  ASSERT_TRUE(ss.reloadActive());
  runToCompletion(*s);
  EXPECT_EQ(ss.total(), 1500u + 2 * 592);
  ASSERT_TRUE(ss.selected);
  EXPECT_TRUE(ss.match(ss.selected->idx).untracked().eql(ss.selected->highlight.untracked()));
  EXPECT_EQ(textAt(ss.selected->highlight.untracked().start), text);
  for (size_t i = 0; i + 1 < ss.total(); ++i)
    ASSERT_GT(rowOf(ss.match(i)), rowOf(ss.match(i + 1))) << i;
}

TEST_F(ScreenSearchTest, OverwrittenActiveSelectionMovesToTheLowestMatch) {
  make(20, 6, 0);
  ASSERT_TRUE(t_.printString("ab\nab\nab"));
  auto made = ScreenSearch::init(Allocator::heap(), t_.screen(), "ab");
  ASSERT_TRUE(made);
  ScreenSearch& s = **made;
  ASSERT_TRUE(*s.selectNext());
  ASSERT_TRUE(*s.selectNext());  // the middle match
  t_.setCursorPos(2, 1);
  ASSERT_TRUE(t_.printString("zz"));
  ASSERT_TRUE(s.reloadActive());
  ASSERT_EQ(s.total(), 2u);
  ASSERT_TRUE(s.selected);
  EXPECT_EQ(s.selected->idx, 0u);
  EXPECT_TRUE(s.selected->highlight.untracked().eql(s.match(0).untracked()));
}

// A small scrollback budget recycles the oldest page: results on it are pruned and a
// selection on it moves to the new topmost match.
TEST_F(ScreenSearchTest, RecycledPagesArePrunedAndTheirSelectionMovesToTheTop) {
  make(80, 24, 3 * page::std_page_size);
  lines(0, 1500);
  auto s = search("match");
  runToCompletion(*s);
  ScreenSearch& ss = *s->screen(ScreenSet::Key::primary);
  const uint64_t before_min = t_.screen().pages().pageSerialMin();
  ASSERT_TRUE(*ss.select(Dir::prev));  // the topmost match, on the oldest page
  ASSERT_EQ(ss.selected->idx, ss.total() - 1);
  lines(1500, 3500);
  ASSERT_GT(t_.screen().pages().pageSerialMin(), before_min);
  ASSERT_TRUE(ss.reloadActive());
  ss.pruneHistory();
  for (const auto& r : ss.history_results)
    EXPECT_GE(r.serials[0], t_.screen().pages().pageSerialMin());
  ASSERT_TRUE(ss.selected);
  EXPECT_EQ(ss.selected->idx, ss.total() - 1);
  EXPECT_TRUE(ss.match(ss.selected->idx).untracked().eql(ss.selected->highlight.untracked()));
}

// Output that recycles the page the history began at: the history starts over below it,
// and a search that had completed searches the new history to the end again.
TEST_F(ScreenSearchTest, HistoryStartedOverAfterCompletionIsSearchedAgain) {
  make(80, 24, 3 * page::std_page_size);
  lines(0, 1500);
  auto s = search("match");
  runToCompletion(*s);
  lines(1500, 5000);
  t_.setSearchViewportDirty(true);
  s->feed(t_);
  runToCompletion(*s);
  const ScreenSearch& ss = *s->screen(ScreenSet::Key::primary);
  EXPECT_EQ(ss.total(), t_.screen().pages().totalRows() - 1);  // every row but the cursor's
}

// Output that moves the active area down before the history's first slice ran: the
// page the history began with is searched once, not by both the history and the
// catch-up of the pages that left the active area.
TEST_F(ScreenSearchTest, PagesLeavingTheActiveAreaBeforeTheFirstHistorySliceCountOnce) {
  make(80, 24, 100'000'000);
  lines(0, 1500);
  auto s = search("match");
  ScreenSearch& ss = *s->screen(ScreenSet::Key::primary);
  ASSERT_EQ(ss.state, State::search_history);  // the history's first page not yet searched
  lines(1500, 1500 + 2 * 592);
  t_.setSearchViewportDirty(true);
  s->feed(t_);
  runToCompletion(*s);
  EXPECT_EQ(ss.total(), 1500u + 2 * 592);
  for (size_t i = 0; i + 1 < ss.total(); ++i)
    ASSERT_GT(rowOf(ss.match(i)), rowOf(ss.match(i + 1))) << i;
}

// A line soft-wrapped from the last page of the scrollback into the active area's top
// page: a match on its part above the top page is the history's, and counts once.
TEST_F(ScreenSearchTest, MatchAboveTheTopPageOfAWrappedLineCountsOnce) {
  size_t page_rows = 0;
  {
    Terminal probe;
    ASSERT_TRUE(
        probe.init(Allocator::heap(), terminal::testing::terminalOptions(80, 5, 100'000'000)));
    while (probe.screen().pages().first()->next == nullptr)
      ASSERT_TRUE(probe.printString("x\n"));
    page_rows = probe.screen().pages().first()->data.size.rows;
  }
  make(80, 5, 100'000'000);
  for (size_t i = 0; i + 2 < page_rows; ++i)
    ASSERT_TRUE(t_.printString("x\n"));
  // Four rows from the second-last row of the first page into the second page.
  ASSERT_TRUE(t_.printString("match" + std::string(80 * 4 - 5, 'y') + "\nz\nz\nz"));
  const page::PageList& pages = t_.screen().pages();
  ASSERT_EQ(pages.first()->data.size.rows, page_rows);
  ASSERT_EQ(activeTopPage(pages), pages.first()->next);
  auto s = search("match");
  runToCompletion(*s);
  EXPECT_EQ(s->screen(ScreenSet::Key::primary)->total(), 1u);
}

// How often `needle` occurs in the whole page list, read the way a person reads it:
// soft-wrapped rows run on, every other row ends its line.
size_t countInText(const page::PageList& pages, std::string_view needle) {
  std::string text;
  for (const page::PageList::Node* n = pages.first(); n != nullptr; n = n->next) {
    for (uint16_t y = 0; y < n->data.size.rows; ++y) {
      for (uint16_t x = 0; x < pages.cols(); ++x) {
        const uint32_t cp = n->readable().getCell(y, x)->codepoint();
        text += cp == 0 ? ' ' : static_cast<char>(cp);
      }
      if (!n->readable().getRow(y)->wrap()) text += '\n';
    }
  }
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++count;
  return count;
}

// Every page a result lies on is still in the list, with the serial it had when the
// match was found.
bool onLivePages(const page::PageList& pages, const highlight::Flattened& m) {
  for (size_t i = 0; i < m.len; ++i) {
    const auto c = m.chunk(i);
    bool found = false;
    for (const page::PageList::Node* n = pages.first(); n != nullptr && !found; n = n->next)
      found = n == c.node && n->serial == c.serial;
    if (!found) return false;
  }
  return true;
}

// Output recycles the page of the selected topmost match but not the page the history
// began at: "previous" moves from the topmost live match, and never reaches a result
// whose page went.
TEST_F(ScreenSearchTest, PreviousAfterTheSelectedTopmostPageIsRecycledStaysOnLiveMatches) {
  make(80, 24, 3 * page::std_page_size);
  lines(0, 1500);
  auto s = search("match");
  runToCompletion(*s);
  ScreenSearch& ss = *s->screen(ScreenSet::Key::primary);
  ASSERT_TRUE(*ss.select(Dir::prev));  // the topmost match, on the oldest page
  const page::PageList& pages = t_.screen().pages();
  const page::PageList::Node* oldest = pages.first();
  ASSERT_EQ(ss.selected->highlight.start->node, oldest);
  lines(1500, 1800);  // one more page: the oldest is recycled
  ASSERT_TRUE(ss.selected->highlight.start->garbage);
  ASSERT_FALSE(ss.history->start_pin->garbage);  // the boundary page stays
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    ASSERT_TRUE(ss.select(Dir::prev));
    ASSERT_TRUE(ss.selected);
    ASSERT_LT(ss.selected->idx, ss.kept());
    const highlight::Flattened& m = ss.match(ss.selected->idx);
    EXPECT_TRUE(onLivePages(pages, m));
    EXPECT_TRUE(m.untracked().eql(ss.selected->highlight.untracked()));
    for (const auto& r : ss.history_results)
      ASSERT_TRUE(onLivePages(pages, r));
  }
  // The topmost live match was selected, then "previous" moved down from it each time.
  EXPECT_EQ(ss.selected->idx, ss.kept() - 4);
}

// Erasing the scrollback (ED 3, and the clear_screen action, which erases it and then
// the rows above the cursor) drops the matches that were on it, also when the history
// had not been searched to the end yet; a selection on it moves to the topmost match
// left. Nothing ever points at a page that went.
TEST_F(ScreenSearchTest, ErasingTheScrollbackDropsItsMatches) {
  struct Case {
    const char* name;
    bool clear_screen;
    bool complete_first;
  };
  for (const Case c : {Case{"ED 3", false, true}, Case{"ED 3 while searching", false, false},
                       Case{"clear_screen", true, true}}) {
    SCOPED_TRACE(c.name);
    t_.deinit();
    make(80, 24, 100'000'000);
    lines(0, 3000);
    auto s = search("match");
    ScreenSearch& ss = *s->screen(ScreenSet::Key::primary);
    if (c.complete_first) {
      runToCompletion(*s);
      ASSERT_TRUE(*ss.select(Dir::prev));  // the topmost, in the scrollback
    } else {
      // Two slices of history: some results, and pages still to search.
      for (int i = 0; i < 4; ++i) {
        if (ss.state == State::search_history) {
          ASSERT_TRUE(ss.tickHistory());
        } else {
          s->feed(t_);
        }
      }
      ASSERT_NE(ss.state, State::complete);
      ASSERT_FALSE(ss.history_results.empty());
    }
    t_.eraseDisplay(ansi::EraseDisplayMode::scrollback, false);
    if (c.clear_screen) {
      Screen& screen = t_.screen();
      ASSERT_TRUE(screen.pages().eraseRows(page::Point::active(0, 0),
                                           page::Point::active(0, screen.cursor().y - 1u)));
      screen.cursorReload();
    }
    ASSERT_FALSE(t_.screen().pages().getBottomRight(page::Tag::history));
    const page::PageList& pages = t_.screen().pages();
    const size_t left = countInText(pages, "match");
    // Without a reported change (ED 3 leaves the viewport as it was) the feed alone
    // must see it.
    s->feed(t_);
    runToCompletion(*s);
    ScreenSearch& after = *s->screen(ScreenSet::Key::primary);
    EXPECT_EQ(after.total(), left);
    for (const auto& r : after.history_results)
      ASSERT_TRUE(onLivePages(pages, r));
    for (const auto& r : after.active_results)
      ASSERT_TRUE(onLivePages(pages, r));
    if (c.complete_first && after.kept() > 0) {  // clear_screen leaves no match
      ASSERT_TRUE(after.selected);
      ASSERT_LT(after.selected->idx, after.kept());
      EXPECT_TRUE(onLivePages(pages, after.match(after.selected->idx)));
    }
    for (int i = 0; i < 30; ++i) {
      ASSERT_TRUE(after.select(i % 3 == 0 ? Dir::prev : Dir::next));
      if (!after.selected) continue;
      ASSERT_LT(after.selected->idx, after.kept());
      EXPECT_TRUE(
          after.match(after.selected->idx).untracked().eql(after.selected->highlight.untracked()));
    }
  }
}

// A needle of one letter over a scrollback full of it: the kept matches stop at the cap
// and are the lowest ones, the total counts every match, navigation ends at the last
// kept one, and output that brings nearer matches keeps the selection on a kept match.
TEST_F(ScreenSearchTest, KeptMatchesStopAtTheCapWhileTheTotalGoesOn) {
  constexpr size_t kCap = ScreenSearch::kMaxKeptMatches;
  make(80, 24, 100'000'000);
  const std::string row = std::string(80, 'a') + "\n";
  for (int i = 0; i < 2000; ++i)
    ASSERT_TRUE(t_.printString(row));
  auto s = search("A");
  runToCompletion(*s);
  ScreenSearch& ss = *s->screen(ScreenSet::Key::primary);
  EXPECT_EQ(ss.total(), 2000u * 80);
  EXPECT_EQ(ss.kept(), kCap);
  ASSERT_TRUE(*ss.select(Dir::prev));  // the topmost kept match
  ASSERT_EQ(ss.selected->idx, kCap - 1);
  EXPECT_FALSE(*ss.select(Dir::next));
  // Counted upwards from the last row of a's (the cursor's row is empty).
  EXPECT_EQ(rowOf(ss.match(kCap - 1)), 1999u - (kCap - 1) / 80);
  EXPECT_EQ(ss.match(kCap - 1).top_x, 79 - (kCap - 1) % 80);

  // Output brings 8000 nearer matches: the selected one is no longer kept, and the
  // selection moves to the topmost kept match.
  for (int i = 0; i < 100; ++i)
    ASSERT_TRUE(t_.printString(row));
  ASSERT_TRUE(ss.reloadActive());
  ASSERT_TRUE(ss.selected);
  EXPECT_EQ(ss.selected->idx, kCap - 1);
  t_.setSearchViewportDirty(true);
  s->feed(t_);
  runToCompletion(*s);
  EXPECT_EQ(ss.total(), 2100u * 80);
  EXPECT_EQ(ss.kept(), kCap);
  ASSERT_TRUE(ss.selected);
  ASSERT_LT(ss.selected->idx, ss.kept());
  EXPECT_TRUE(ss.match(ss.selected->idx).untracked().eql(ss.selected->highlight.untracked()));
  auto cell = [&](size_t i) { return rowOf(ss.match(i)) * 80u + ss.match(i).top_x; };
  for (size_t i = 0; i + 1 < ss.kept(); i += 997)
    ASSERT_GT(cell(i), cell(i + 1)) << i;
}

// An active area with more matches than the cap keeps its lowest ones; the scrollback's
// matches above are counted only.
TEST_F(ScreenSearchTest, AnActiveAreaPastTheCapKeepsItsLowestMatches) {
  constexpr size_t kCap = ScreenSearch::kMaxKeptMatches;
  make(400, 300, 100'000'000);
  for (int i = 0; i < 310; ++i)
    ASSERT_TRUE(t_.printString(std::string(400, 'a') + (i + 1 < 310 ? "\n" : "")));
  auto s = search("a");
  runToCompletion(*s);
  ScreenSearch& ss = *s->screen(ScreenSet::Key::primary);
  EXPECT_EQ(ss.total(), 310u * 400);
  EXPECT_EQ(ss.kept(), kCap);
  EXPECT_TRUE(ss.history_results.empty());
  EXPECT_EQ(rowOf(ss.match(0)), t_.screen().pages().totalRows() - 1);
  EXPECT_EQ(ss.match(0).top_x, 399);
  ASSERT_TRUE(*ss.select(Dir::prev));
  EXPECT_EQ(ss.selected->idx, kCap - 1);
}

// Output, feeds, slices, selections and resizes in random order: once the search has
// run to the end, it has every match on the screen, once each, numbered upwards from
// the bottom.
TEST_F(ScreenSearchTest, RandomOutputFeedsAndSlicesEndWithEveryMatchOnce) {
  for (const size_t scrollback : {size_t{3} * page::std_page_size, size_t{100'000'000}}) {
    for (uint32_t seed = 1; seed <= 8; ++seed) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " scrollback " << scrollback);
      t_.deinit();
      make(40, 10, scrollback);
      std::mt19937 rng(seed);
      auto s = search("match");
      for (int op = 0; op < 50; ++op) {
        switch (rng() % 6) {
          case 0:
          case 1: {  // a batch of short lines and long soft-wrapped ones
            std::string out;
            for (uint32_t i = 0, n = 1 + rng() % 400; i < n; ++i) {
              for (uint32_t w = 0, words = 1 + rng() % 24; w < words; ++w)
                out += rng() % 3 == 0 ? "match" : "zz";
              out += '\n';
            }
            ASSERT_TRUE(t_.printString(out));
            break;
          }
          case 2:
            t_.setSearchViewportDirty(rng() % 2 == 0);
            s->feed(t_);
            break;
          case 3:
            for (auto& ss : s->screens) {
              if (!ss) continue;
              if (ss->state == State::search_active) {
                ASSERT_TRUE(ss->tickActive());
              } else if (ss->state == State::search_history) {
                ASSERT_TRUE(ss->tickHistory());
              }
            }
            break;
          case 4:
            if (ScreenSearch* ss = s->screen(ScreenSet::Key::primary)) {
              ASSERT_TRUE(ss->select(rng() % 2 == 0 ? Dir::next : Dir::prev));
            }
            break;
          case 5:  // now and then a reflow
            if (rng() % 4 == 0) {
              ASSERT_TRUE(t_.resize(static_cast<uint16_t>(20 + rng() % 41),
                                    static_cast<uint16_t>(5 + rng() % 11)));
            }
            break;
        }
      }
      t_.setSearchViewportDirty(true);
      s->feed(t_);
      runToCompletion(*s);
      const ScreenSearch& ss = *s->screen(ScreenSet::Key::primary);
      ASSERT_EQ(ss.total(), countInText(t_.screen().pages(), "match"));
      for (size_t i = 0; i + 1 < ss.total(); ++i) {
        const auto lower =
            page::screenCoordinate(t_.screen().pages(), ss.match(i).untracked().start);
        const auto upper =
            page::screenCoordinate(t_.screen().pages(), ss.match(i + 1).untracked().start);
        ASSERT_TRUE(lower.y > upper.y || (lower.y == upper.y && lower.x > upper.x)) << i;
      }
    }
  }
}

TEST_F(ScreenSearchTest, ResizeStartsTheScreenSearchOver) {
  make(40, 10, 100'000'000);
  lines(0, 50);
  auto s = search("match");
  runToCompletion(*s);
  ScreenSearch* before = s->screen(ScreenSet::Key::primary);
  ASSERT_TRUE(before->select(Dir::next));
  ASSERT_TRUE(t_.resize(30, 8));
  s->feed(t_);
  ScreenSearch* after = s->screen(ScreenSet::Key::primary);
  EXPECT_NE(after, before);
  EXPECT_FALSE(after->selected);
  EXPECT_EQ(after->cols, 30);
  runToCompletion(*s);
  EXPECT_EQ(after->total(), 50u);
}

TEST_F(ScreenSearchTest, AlternateScreenGetsItsOwnSearch) {
  make(40, 10, 100'000'000);
  lines(0, 5);
  auto s = search("match");
  ASSERT_TRUE(t_.switchScreenMode(Terminal::AltScreenMode::save_cursor_clear, true));
  ASSERT_TRUE(t_.printString("match alt"));
  s->last_total = 5;
  s->feed(t_);
  EXPECT_EQ(s->active_key, ScreenSet::Key::alternate);
  EXPECT_FALSE(s->last_total);  // reported afresh
  ASSERT_TRUE(s->screen(ScreenSet::Key::alternate));
  runToCompletion(*s);
  EXPECT_EQ(s->screen(ScreenSet::Key::alternate)->total(), 1u);
  EXPECT_EQ(s->screen(ScreenSet::Key::primary)->total(), 5u);
}

// A full reset frees the alternate screen with the pins the search tracked on it; a new
// alternate screen (perhaps at the same address) gets a fresh search.
TEST_F(ScreenSearchTest, ScreenFreedByAFullResetIsDroppedWithoutTouchingIt) {
  make(40, 10, 100'000'000);
  lines(0, 5);
  auto s = search("match");
  ASSERT_TRUE(t_.switchScreenMode(Terminal::AltScreenMode::save_cursor_clear, true));
  ASSERT_TRUE(t_.printString("match alt"));
  s->feed(t_);
  ScreenSearch* alt = s->screen(ScreenSet::Key::alternate);
  ASSERT_TRUE(alt);
  ASSERT_TRUE(*alt->select(Dir::next));
  t_.fullReset();
  ASSERT_TRUE(t_.switchScreenMode(Terminal::AltScreenMode::save_cursor_clear, true));
  ASSERT_TRUE(t_.printString("match again, match"));
  s->feed(t_);
  ASSERT_TRUE(s->screen(ScreenSet::Key::alternate));
  EXPECT_FALSE(s->screen(ScreenSet::Key::alternate)->selected);
  runToCompletion(*s);
  EXPECT_EQ(s->screen(ScreenSet::Key::alternate)->total(), 2u);
}

// A feed that cannot get memory logs what failed and leaves the rest for the next feed.
TEST_F(ScreenSearchTest, FeedLogsFailuresAndRetries) {
  make(40, 10, 0);
  ASSERT_TRUE(t_.printString("match\n"));
  nuvix::testing::FailingAllocator failing;
  auto made = Search::init(failing.allocator(), "match");
  ASSERT_TRUE(made);
  Search& s = **made;
  nuvix::testing::LogCapture logs;
  failing.setBudget(0);
  s.feed(t_);
  EXPECT_FALSE(s.screen(ScreenSet::Key::primary));
  EXPECT_TRUE(logs.hasStderrLine(
      "warning(search_thread): error initializing screen search for key=.primary "
      "err=error.OutOfMemory"));
  EXPECT_TRUE(logs.hasStderrLine(
      "warning(search_thread): error updating viewport search err=error.OutOfMemory"));
  EXPECT_FALSE(s.viewport_nodes);
  failing.setBudget(~size_t{0});
  s.feed(t_);
  ASSERT_TRUE(s.screen(ScreenSet::Key::primary));
  EXPECT_EQ(s.screen(ScreenSet::Key::primary)->total(), 1u);
  EXPECT_TRUE(s.viewport_nodes);
  s.screens = {};
  s.viewport.deinit();
  EXPECT_EQ(failing.live(), 0u);
}

TEST_F(ScreenSearchTest, ViewportWindowIsRefilledOnlyWhenItsPagesOrItsActiveTextChange) {
  make(80, 24, 100'000'000);
  lines(0, 3000);
  auto s = search("match");
  EXPECT_TRUE(s->viewport_changed);
  s->viewport_changed = false;
  // Output below a viewport that shows the active area refills it.
  lines(3000, 3001);
  t_.setSearchViewportDirty(true);
  s->feed(t_);
  EXPECT_TRUE(s->viewport_changed);
  s->viewport_changed = false;
  // Scrolled to the top, the viewport shows other pages: refilled once...
  t_.scrollViewport(Terminal::ScrollViewport::toTop());
  s->feed(t_);
  EXPECT_TRUE(s->viewport_changed);
  s->viewport_changed = false;
  // ...and not again when output arrives below it.
  lines(3001, 3002);
  t_.setSearchViewportDirty(true);
  s->feed(t_);
  EXPECT_FALSE(s->viewport_changed);
  EXPECT_FALSE(t_.flags().get(Terminal::Flags::kSearchViewportDirty));
  size_t n = 0;
  while (s->viewport.next())
    ++n;
  EXPECT_GE(n, 24u);
}

}  // namespace
}  // namespace nuvix::terminal::search
