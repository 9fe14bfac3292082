// The search window: matching with ASCII folding, matches across pages and across the
// end of the ring's storage, what it keeps after hits and misses, and reverse windows.
#include "terminal/search/sliding_window.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/failing_allocator.h"
#include "terminal/format/formatter.h"
#include "terminal/screen_fill.h"

namespace nuvix::terminal::search {
namespace {

using Chunk = highlight::Flattened::Chunk;
using WindowDir = SlidingWindow::Direction;

struct Match {
  std::vector<Chunk> chunks;
  uint16_t top_x;
  uint16_t bot_x;
  friend bool operator==(const Match&, const Match&) = default;
};

Match toMatch(const highlight::Flattened& f) {
  Match m{{}, f.top_x, f.bot_x};
  for (size_t i = 0; i < f.len; ++i)
    m.chunks.push_back(f.chunk(i));
  return m;
}

std::vector<Match> drain(SlidingWindow& w) {
  std::vector<Match> out;
  while (auto m = w.next())
    out.push_back(toMatch(*m));
  return out;
}

SlidingWindow window(WindowDir d, std::string_view needle) {
  auto w = SlidingWindow::init(Allocator::heap(), d, needle);
  EXPECT_TRUE(w);
  return std::move(*w);
}

// A screen of `pages` full pages, `cols` wide, with nothing written yet.
class Pages {
 public:
  Pages(uint16_t cols, size_t pages) : fill_(cols, 4, 100'000'000) {
    EXPECT_TRUE(fill_.ok());
    rows_ = fill_.screen.pages().first()->data.capacity.rows;
    fill_.growTo(rows_ * pages);
    for (auto* n = fill_.screen.pages().first(); n; n = n->next)
      nodes_.push_back(n);
  }
  page::PageList::Node* node(size_t i) const { return nodes_.at(i); }
  uint16_t rows() const { return rows_; }
  // Writes ASCII text in page `p`, row `y`, from column `x`.
  void text(size_t p, uint16_t y, uint16_t x, std::string_view t) {
    for (char c : t) {
      *node(p)->readable().getCell(y, x) = page::Cell::init(static_cast<uint8_t>(c));
      ++x;
    }
  }
  void wrap(size_t p, uint16_t y) { node(p)->readable().getRow(y)->set(page::Row::kWrap, true); }
  size_t count() const { return nodes_.size(); }

 private:
  terminal::testing::FilledScreen fill_;
  std::vector<page::PageList::Node*> nodes_;
  uint16_t rows_ = 0;
};

TEST(FindFolded, FoldsOnlyAsciiLetters) {
  struct Case {
    std::string hay, needle;
    std::optional<size_t> want;
  };
  const std::vector<Case> cases = {
      {"xxFoO", "foo", 2},
      {"\xC3\x89", "\xC3\xA9", std::nullopt},  // É does not match é
      {"\xC3\xA9", "\xC3\xA9", 0},
      {"[\\]", "{|}", std::nullopt},  // the bytes after Z are not folded
      {"abc", "abcd", std::nullopt},
      {"aaaa", "aa", 0},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> n;
    for (char ch : c.needle)
      n.push_back(foldAscii(static_cast<uint8_t>(ch)));
    const std::span<const uint8_t> hay(reinterpret_cast<const uint8_t*>(c.hay.data()),
                                       c.hay.size());
    EXPECT_EQ(findFolded(hay, n, nullptr), c.want) << c.hay << " / " << c.needle;
  }
}

// Horspool (long texts and needles) and the plain scan agree on random texts over a
// small alphabet, where near-misses are frequent.
TEST(FindFolded, HorspoolAgreesWithThePlainScan) {
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    const size_t n = 5 + rng() % 6;
    std::string needle, hay;
    for (size_t i = 0; i < n; ++i)
      needle += "abAB"[rng() % 4];
    const size_t len = 52 + rng() % 200;
    for (size_t i = 0; i < len; ++i)
      hay += "abABc"[rng() % 5];
    auto w = window(WindowDir::forward, needle);
    std::array<uint32_t, 256> skip;
    skip.fill(static_cast<uint32_t>(n));
    const auto folded = w.needle();
    for (size_t i = 0; i + 1 < n; ++i)
      skip[folded[i]] = static_cast<uint32_t>(n - 1 - i);
    const std::span<const uint8_t> h(reinterpret_cast<const uint8_t*>(hay.data()), hay.size());
    ASSERT_EQ(findFolded(h, folded, &skip), findFolded(h, folded, nullptr)) << hay << " " << needle;
  }
}

TEST(SlidingWindow, OverlappingMatchesAreAllFound) {
  Pages p(80, 1);
  p.text(0, 0, 0, "aaaa");
  auto w = window(WindowDir::forward, "aa");
  ASSERT_EQ(*w.append(p.node(0)), 5u);
  EXPECT_EQ(w.text(), "aaaa\n");
  const auto got = drain(w);
  ASSERT_EQ(got.size(), 3u);
  for (uint16_t i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i].top_x, i);
    EXPECT_EQ(got[i].bot_x, i + 1);
    EXPECT_EQ(got[i].chunks, (std::vector<Chunk>{{p.node(0), p.node(0)->serial, 0, 1}}));
  }
}

TEST(SlidingWindow, TrailingBlankRowsGiveOneNewline) {
  Pages p(80, 1);
  p.text(0, 0, 0, "hi   ");
  p.text(0, 1, 3, "x");
  auto w = window(WindowDir::forward, "q");
  ASSERT_TRUE(w.append(p.node(0)));
  EXPECT_EQ(w.text(), "hi\n   x\n");
}

TEST(SlidingWindow, TextShorterThanTheNeedleKeepsItsPages) {
  Pages p(80, 2);
  p.text(0, 0, 0, "ab");
  auto w = window(WindowDir::forward, "abcdefgh");
  ASSERT_TRUE(w.append(p.node(0)));
  EXPECT_FALSE(w.next());
  EXPECT_EQ(w.pageCount(), 1u);
  EXPECT_EQ(w.text(), "ab\n");
}

TEST(SlidingWindow, OneByteNeedle) {
  Pages p(80, 1);
  p.text(0, 0, 0, "abc");
  // Not found: the window empties.
  auto miss = window(WindowDir::forward, "z");
  ASSERT_TRUE(miss.append(p.node(0)));
  EXPECT_FALSE(miss.next());
  EXPECT_EQ(miss.dataLen(), 0u);
  EXPECT_EQ(miss.pageCount(), 0u);
  // Matching the last byte (the closing newline is not searchable text here, so use a
  // page that wraps): the next search has no byte left, and empties the window.
  p.wrap(0, static_cast<uint16_t>(p.rows() - 1));
  auto last = window(WindowDir::forward, "c");
  ASSERT_EQ(*last.append(p.node(0)), 3u);
  ASSERT_TRUE(last.next());
  EXPECT_EQ(last.dataOffset(), last.dataLen());
  EXPECT_FALSE(last.next());
  EXPECT_EQ(last.dataLen(), 0u);
}

TEST(SlidingWindow, MissKeepsOnlyWhatAMatchCouldStillNeed) {
  Pages p(100, 3);
  for (size_t i = 0; i < 3; ++i)
    p.text(i, 0, 0, std::string(99, 'x'));
  auto w = window(WindowDir::forward, "abcd");
  for (size_t i = 0; i < 3; ++i)
    ASSERT_EQ(*w.append(p.node(i)), 100u);
  EXPECT_FALSE(w.next());
  EXPECT_EQ(w.pageCount(), 1u);
  EXPECT_EQ(w.meta(0).node, p.node(2));
  EXPECT_EQ(w.dataOffset(), 97u);
}

TEST(SlidingWindow, MatchInTheThirdPageDropsTheOlderPages) {
  Pages p(80, 3);
  p.text(0, 0, 0, "one");
  p.text(1, 0, 0, "two");
  p.text(2, 0, 0, "xneedle");
  auto w = window(WindowDir::forward, "needle");
  for (size_t i = 0; i < 3; ++i)
    ASSERT_TRUE(w.append(p.node(i)));
  auto m = w.next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->top_x, 1);
  EXPECT_EQ(w.pageCount(), 1u);
  EXPECT_EQ(w.meta(0).node, p.node(2));
  EXPECT_EQ(w.dataOffset(), 2u);  // one byte after the match's first byte
}

// A match from the last rows of one page (soft-wrapped) into the first row of the next.
TEST(SlidingWindow, MatchAcrossAPageBoundaryHasAChunkInEach) {
  Pages p(10, 2);
  const auto last = static_cast<uint16_t>(p.rows() - 1);
  p.text(0, static_cast<uint16_t>(last - 1), 6, "zzab");
  p.wrap(0, static_cast<uint16_t>(last - 1));
  p.text(0, last, 0, "cdefghijkl");
  p.wrap(0, last);
  p.text(1, 0, 0, "mn");
  for (WindowDir d : {WindowDir::forward, WindowDir::reverse}) {
    auto w = window(d, "abcdefghijklm");
    if (d == WindowDir::forward) {
      ASSERT_TRUE(w.append(p.node(0)));
      ASSERT_TRUE(w.append(p.node(1)));
    } else {
      ASSERT_TRUE(w.append(p.node(1)));
      ASSERT_TRUE(w.append(p.node(0)));
    }
    const auto got = drain(w);
    ASSERT_EQ(got.size(), 1u) << static_cast<int>(d);
    EXPECT_EQ(got[0].chunks, (std::vector<Chunk>{{p.node(0), p.node(0)->serial,
                                                  static_cast<uint16_t>(last - 1), p.rows()},
                                                 {p.node(1), p.node(1)->serial, 0, 1}}))
        << static_cast<int>(d);
    EXPECT_EQ(got[0].top_x, 8);
    EXPECT_EQ(got[0].bot_x, 0);
  }
}

TEST(SlidingWindow, SoftWrappedPageEndJoinsTheNextPage) {
  Pages p(80, 2);
  const auto last = static_cast<uint16_t>(p.rows() - 1);
  p.text(0, last, 78, "ab");
  p.wrap(0, last);
  p.text(1, 0, 0, "cd");
  auto w = window(WindowDir::forward, "bc");
  ASSERT_TRUE(w.append(p.node(0)));
  EXPECT_TRUE(w.text().ends_with(" ab"));  // no newline after a wrapping page
  ASSERT_TRUE(w.append(p.node(1)));
  const auto got = drain(w);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].chunks, (std::vector<Chunk>{{p.node(0), p.node(0)->serial, last, p.rows()},
                                               {p.node(1), p.node(1)->serial, 0, 1}}));
  EXPECT_EQ(got[0].top_x, 79);
  EXPECT_EQ(got[0].bot_x, 0);
}

// After a miss drops the oldest page, the next page's text wraps around the end of the
// ring's storage; a match across that point is found at the offset a straight buffer
// would give.
TEST(SlidingWindow, MatchAcrossTheEndOfTheRingStorage) {
  Pages p(100, 3);
  p.text(0, 0, 0, std::string(99, 'x'));
  const auto last = static_cast<uint16_t>(p.rows() - 1);
  p.text(1, 0, 0, std::string(50, 'y'));
  p.text(1, last, 97, "nee");
  p.wrap(1, last);
  p.text(2, 0, 0, "dle and more");
  auto w = window(WindowDir::forward, "needle");
  ASSERT_TRUE(w.append(p.node(0)));
  ASSERT_TRUE(w.append(p.node(1)));
  EXPECT_FALSE(w.next());  // drops page 0: the ring's oldest byte is now mid-storage
  ASSERT_TRUE(w.append(p.node(2)));
  const auto got = drain(w);

  auto straight = window(WindowDir::forward, "needle");
  ASSERT_TRUE(straight.append(p.node(1)));
  ASSERT_TRUE(straight.append(p.node(2)));
  const auto want = drain(straight);
  ASSERT_EQ(want.size(), 1u);
  EXPECT_EQ(got, want);
  EXPECT_EQ(got[0].top_x, 97);
  EXPECT_EQ(got[0].bot_x, 2);
}

// The same pages read forward and in reverse give the same matches, in opposite order.
TEST(SlidingWindow, ReverseWindowFindsTheSameMatches) {
  Pages p(20, 3);
  const auto last = static_cast<uint16_t>(p.rows() - 1);
  p.text(0, 3, 2, "Hello hello");
  p.text(0, last, 15, "hel");
  p.wrap(0, last);
  p.text(1, 0, 0, "lo there");
  p.text(2, 7, 0, "say HELLO");
  auto fwd = window(WindowDir::forward, "hello");
  auto rev = window(WindowDir::reverse, "hello");
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(fwd.append(p.node(i)));
    ASSERT_TRUE(rev.append(p.node(2 - i)));
  }
  const auto f = drain(fwd);
  auto r = drain(rev);
  ASSERT_EQ(f.size(), 4u);
  std::reverse(r.begin(), r.end());
  EXPECT_EQ(r, f);
}

// Random pages over a small alphabet, some soft-wrapped into the next: draining after
// every page gives the same matches as appending all pages first, and a reverse window
// gives them too, in opposite order.
TEST(SlidingWindow, IncrementalAndReverseFeedingAgreeOnRandomPages) {
  std::mt19937 rng(11);
  for (int round = 0; round < 20; ++round) {
    Pages p(12, 4);
    for (size_t i = 0; i < p.count(); ++i) {
      const uint16_t rows = p.rows();
      for (int k = 0; k < 30; ++k) {
        const auto y = static_cast<uint16_t>(k < 10 ? rows - 1 - k : rng() % rows);
        std::string t;
        for (int c = 0; c < 12; ++c)
          t += "abAB "[rng() % 5];
        p.text(i, y, 0, t);
        if (rng() % 2) p.wrap(i, y);
      }
    }
    const std::string needle = std::string("ab") + "ab"[rng() % 2] + (round % 2 ? "" : "a");
    auto all = window(WindowDir::forward, needle);
    auto step = window(WindowDir::forward, needle);
    auto rev = window(WindowDir::reverse, needle);
    std::vector<Match> stepped, reversed;
    for (size_t i = 0; i < p.count(); ++i) {
      ASSERT_TRUE(all.append(p.node(i)));
      ASSERT_TRUE(step.append(p.node(i)));
      for (auto& m : drain(step))
        stepped.push_back(m);
      ASSERT_TRUE(rev.append(p.node(p.count() - 1 - i)));
      for (auto& m : drain(rev))
        reversed.push_back(m);
    }
    const auto whole = drain(all);
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(stepped, whole) << round;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(reversed, whole) << round;
  }
}

// A page's text in the window is what the page formatter writes for it (plain, soft
// wraps joined, blanks at row ends left out), byte for byte, and each byte names the cell
// the formatter maps it to: for random rows of letters, spaces, blanks, background
// colours, wide characters and their spacers, code points the output replaces, soft
// wraps and continuation rows, blank rows in between, and a page with a grapheme.
TEST(SlidingWindow, PageTextIsTheFormattersTextAndCellMap) {
  std::mt19937 rng(23);
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    Pages p(16, 1);
    page::Page& pg = p.node(0)->readable();
    const auto rows = static_cast<uint16_t>(12 + rng() % 30);
    for (uint16_t y = 0; y < rows; ++y) {
      page::Row* row = pg.getRow(y);
      if (rng() % 4 == 0) continue;  // a blank row
      for (uint16_t x = 0; x < 16; ++x) {
        page::Cell& c = *pg.getCell(y, x);
        const unsigned r = rng() % 20;
        if (r < 7) {
          c = page::Cell::init('a' + rng() % 3);
        } else if (r < 9) {
          c = page::Cell::init(' ');
        } else if (r < 10) {
          c = page::Cell::bgPalette(3);
        } else if (r < 11) {
          c = page::Cell::init(r % 2 ? 0xD800 : 0x1FFFFF);
        } else if (r < 12 && x + 1 < 16) {
          c = page::Cell::init(0x4E00);
          c.setWide(page::Cell::Wide::wide);
          *pg.getCell(y, ++x) = page::Cell{};
          pg.getCell(y, x)->setWide(page::Cell::Wide::spacer_tail);
        } else if (r < 13) {
          c = page::Cell::init(0xE9);
        }  // else a blank
      }
      if (rng() % 3 == 0) {
        row->set(page::Row::kWrap, true);
        if (rng() % 3 == 0) {
          *pg.getCell(y, 15) = page::Cell{};
          pg.getCell(y, 15)->setWide(page::Cell::Wide::spacer_head);
        }
      }
      if (y > 0 && (pg.getRow(y - 1)->wrap() || rng() % 8 == 0))
        row->set(page::Row::kWrapContinuation, true);
      if (rng() % 16 == 0) {  // a row that starts at a spacer head
        *pg.getCell(y, 0) = page::Cell{};
        pg.getCell(y, 0)->setWide(page::Cell::Wide::spacer_head);
      }
    }
    if (round == 5) {
      page::Row* row = pg.getRow(1);
      *pg.getCell(1, 2) = page::Cell::init('e');
      ASSERT_TRUE(pg.appendGrapheme(row, pg.getCell(1, 2), 0x301));
    }

    format::PageFormatter f;
    f.page = &pg;
    f.opts.emit = format::Format::plain;
    f.opts.unwrap = true;
    f.opts.trim = true;
    format::AllocatingWriter text;
    format::List<page::Coordinate> points;
    f.point_map = &points;
    ASSERT_TRUE(f.formatWithState(text));
    std::string want(text.view());
    std::vector<page::Coordinate> want_map(points.data(), points.data() + points.size());
    if (!pg.lastRowWraps()) {
      want += '\n';
      want_map.push_back(want_map.empty() ? page::Coordinate{} : want_map.back());
    }

    auto w = window(WindowDir::forward, "zz");
    ASSERT_TRUE(w.append(p.node(0)));
    ASSERT_EQ(w.text(), want);
    const auto& m = w.meta(0);
    ASSERT_EQ(m.cell_map_len, want_map.size());
    for (size_t i = 0; i < want_map.size(); ++i) {
      ASSERT_EQ(m.cell_map[i].x, want_map[i].x) << i;
      ASSERT_EQ(m.cell_map[i].y, want_map[i].y) << i;
    }
  }
}

TEST(SlidingWindow, ClearKeepsCapacityAndRefillsTheSame) {
  Pages p(80, 2);
  p.text(0, 0, 0, "find me");
  auto w = window(WindowDir::forward, "me");
  ASSERT_TRUE(w.append(p.node(0)));
  ASSERT_TRUE(w.append(p.node(1)));
  w.clearAndRetainCapacity();
  EXPECT_EQ(w.dataLen(), 0u);
  EXPECT_EQ(w.pageCount(), 0u);
  ASSERT_TRUE(w.append(p.node(0)));
  EXPECT_EQ(drain(w).size(), 1u);
}

// Every allocation of init and append failing in turn: the error is reported, the
// window keeps what it held, and nothing leaks.
TEST(SlidingWindow, FailedAllocationsLeaveTheWindowAsItWas) {
  Pages p(80, 2);
  p.text(0, 0, 0, "abc");
  p.text(1, 0, 0, "abd");
  for (size_t budget = 0;; ++budget) {
    nuvix::testing::FailingAllocator failing(budget);
    bool done = false;
    {
      auto w = SlidingWindow::init(failing.allocator(), WindowDir::forward, "ab");
      if (w) {
        auto first = w->append(p.node(0));
        if (first) {
          const std::string before = w->text();
          auto second = w->append(p.node(1));
          if (!second) {
            EXPECT_EQ(w->text(), before) << budget;
          } else {
            EXPECT_EQ(drain(*w).size(), 2u);
            done = true;
          }
        }
      }
    }
    EXPECT_EQ(failing.live(), 0u) << budget;
    if (done) break;
  }
}

}  // namespace
}  // namespace nuvix::terminal::search
