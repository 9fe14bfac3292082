// Fuzzes the text search over a terminal whose text moves under it: output (lines of a
// few words, soft-wrapped runs, bytes through the stream), full resets, erasing the
// scrollback (ED 3 and the clear-screen action), resizes, the alternate screen, viewport
// scrolls, new needles, feeds, slices of work and select requests, in the order the
// input gives, on a terminal whose scrollback budget of two pages recycles its oldest
// page often. The fuzzer plays the search thread: one thread, so the terminal lock is not
// taken.
//
// After every select, each kept result lies on pages still in the list and the selection
// sits on its match. At the end the search runs to completion, and the active screen's total
// is what one window sliding over every page of the screen counts.
//
// Work per input is bounded: kMaxSteps operations, kMaxLines lines of output in all,
// kMaxSearchSteps steps of the search and kMaxResizes resizes (each rewrites every page
// and starts the search over); the budget bounds the pages a search walks. The cap on
// kept matches lies beyond what an input reaches at this cost; the unit tests cover it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "terminal/handlers/readonly.h"
#include "terminal/search/search.h"
#include "terminal/search/sliding_window.h"
#include "terminal/terminal_fuzzing.h"
#include "terminal/vt/stream.h"

using namespace nuvix;
using namespace nuvix::terminal;
using search::ScreenSearch;
using search::Search;
using search::SlidingWindow;

namespace {

constexpr unsigned kMaxSteps = 64;
// Enough to push two pages through a two-page budget (about 600 rows a page at 80
// columns): every search step renders whole pages, so pages are what an input costs.
constexpr unsigned kMaxLines = 2000;
constexpr unsigned kMaxSearchSteps = 24;  // new needles, feeds, slices and selects
constexpr unsigned kMaxResizes = 2;
// Iterations of running a search to completion: each feed adds at least one page.
constexpr unsigned kMaxCompletionTurns = 20000;

constexpr std::string_view kWords[] = {
    "match", "MATCH",      "ma", "tch",
    "x",     "matchmatch", " ",  "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"};
constexpr std::string_view kNeedles[] = {
    "match",
    "a",
    "Match",
    "tch m",
    "h\nm",
    "x\nx",
    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"};
constexpr uint16_t kCols[] = {20, 40, 79, 80, 120};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "search fuzz: %s\n", what);
  std::abort();
}

// Every (page, serial) of a screen's list.
std::set<std::pair<const page::PageList::Node*, uint64_t>> livePages(const page::PageList& l) {
  std::set<std::pair<const page::PageList::Node*, uint64_t>> pages;
  for (const page::PageList::Node* n = l.first(); n != nullptr; n = n->next)
    pages.emplace(n, n->serial);
  return pages;
}

void checkLive(const std::set<std::pair<const page::PageList::Node*, uint64_t>>& pages,
               const highlight::Flattened& m) {
  for (size_t i = 0; i < m.len; ++i)
    if (!pages.count({m.nodes[i], m.serials[i]})) fail("a kept result lies on a page that went");
}

// What a select leaves: kept results on live pages, the selection on its match.
void checkAfterSelect(const ScreenSearch& s) {
  if (s.kept() > ScreenSearch::kMaxKeptMatches) fail("more matches kept than the cap");
  const auto pages = livePages(s.screen->pages());
  for (const auto& r : s.active_results)
    checkLive(pages, r);
  for (const auto& r : s.history_results)
    checkLive(pages, r);
  if (!s.selected) return;
  if (s.selected->idx >= s.kept()) fail("the selection is past the kept matches");
  if (!s.match(s.selected->idx).untracked().eql(s.selected->highlight.untracked()))
    fail("the selection is not on its match");
}

// One slice of work, as the search thread does it.
void slice(Search& s, Terminal& t) {
  bool worked = false;
  bool feed = false;
  for (auto& ss : s.screens) {
    if (!ss) continue;
    switch (ss->state) {
      case ScreenSearch::State::search_active:
        worked = ss->tickActive() || worked;
        feed = false;
        break;
      case ScreenSearch::State::search_history:
        worked = ss->tickHistory() || worked;
        feed = false;
        break;
      case ScreenSearch::State::feed_history:
        if (!worked) feed = true;
        break;
      case ScreenSearch::State::complete:
        break;
    }
  }
  if (feed) s.feed(t);
}

// Matches of `needle` in every page of `l`, by one forward window.
uint64_t referenceCount(const page::PageList& l, std::string_view needle) {
  auto w = SlidingWindow::init(Allocator::heap(), SlidingWindow::Direction::forward, needle);
  if (!w) fail("reference window");
  uint64_t n = 0;
  for (page::PageList::Node* p = l.first(); p != nullptr; p = p->next) {
    if (!w->append(p)) fail("reference window append");
    while (w->next())
      ++n;
  }
  return n;
}

void checkComplete(Search& s, Terminal& t) {
  t.setSearchViewportDirty(true);
  s.feed(t);
  for (unsigned turn = 0; turn < kMaxCompletionTurns && !s.allComplete(); ++turn)
    slice(s, t);
  if (!s.allComplete()) fail("the search did not complete");
  // The feed reloads the active screen only: the other one changed last while it was
  // active, and is reloaded when it is active again and the renderer reports a change.
  const ScreenSearch* ss = s.screen(t.screens().activeKey());
  if (ss == nullptr) return;
  const uint64_t want = referenceCount(ss->screen->pages(), s.needle());
  if (ss->total() != want) {
    std::fprintf(stderr, "total %llu, the pages hold %llu\n",
                 static_cast<unsigned long long>(ss->total()),
                 static_cast<unsigned long long>(want));
    fail("the total differs from the text");
  }
  checkAfterSelect(*ss);
}

// Drops a search as the search thread does: its pins go back to the screens still there.
void drop(std::unique_ptr<Search>& s, const Terminal& t) {
  if (!s) return;
  s->dropRemovedScreens(t);
  s.reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Terminal& t = testing::beginInput(80, 6, 2 * page::std_page_size);
  size_t i = 0;
  auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
  std::unique_ptr<Search> search;
  {
    vt::Stream<handlers::ReadonlyHandler> stream(handlers::ReadonlyHandler{&t}, Allocator::heap());
    auto bytes = [&](std::string_view b) { (void)stream.nextSlice(b); };
    unsigned lines = 0;
    unsigned resizes = 0;
    unsigned search_steps = 0;
    for (unsigned step = 0; step < kMaxSteps && i < size; ++step) {
      const uint8_t op = next() % 13;
      if (op >= 9 && search_steps++ >= kMaxSearchSteps) continue;
      switch (op) {
        case 0:
        case 1: {  // lines of words; a long line soft-wraps
          const unsigned n = std::min<unsigned>(1u + next() * 8u, kMaxLines - lines);
          const uint8_t pattern = next();
          std::string out;
          for (unsigned l = 0; l < n; ++l) {
            const unsigned words = 1 + (pattern + l) % (pattern % 7 == 0 ? 9 : 3);
            for (unsigned w = 0; w < words; ++w)
              out += kWords[(pattern * 31u + l * 7u + w) % std::size(kWords)];
            out += "\r\n";
          }
          lines += n;
          bytes(out);
          break;
        }
        case 2: {  // bytes as they come, through the stream
          const size_t n = std::min<size_t>(next() % 48, size - i);
          bytes(std::string_view(reinterpret_cast<const char*>(data + i), n));
          i += n;
          break;
        }
        case 3:
          bytes(
              "\x1b"
              "c");  // full reset
          break;
        case 4:
          bytes("\x1b[3J");  // erase the scrollback
          break;
        case 5: {  // the clear-screen action: the scrollback, then the rows above the cursor
          if (t.isAlternateActive()) break;
          t.eraseDisplay(ansi::EraseDisplayMode::scrollback, false);
          Screen& s = t.screen();
          if (s.cursor().y > 0) {
            (void)s.pages().eraseRows(page::Point::active(0, 0),
                                      page::Point::active(0, s.cursor().y - 1u));
            s.cursorReload();
          }
          break;
        }
        case 6: {
          const uint8_t arg = next();
          if (resizes++ >= kMaxResizes) break;
          (void)t.resize(kCols[arg % std::size(kCols)], static_cast<uint16_t>(3 + (arg >> 5)));
          break;
        }
        case 7:
          bytes(next() & 1 ? "\x1b[?1049h" : "\x1b[?1049l");
          break;
        case 8: {
          const uint8_t arg = next();
          if (arg % 3 == 0)
            t.scrollViewport(Terminal::ScrollViewport::toTop());
          else if (arg % 3 == 1)
            t.scrollViewport(Terminal::ScrollViewport::toBottom());
          else
            t.scrollViewport(Terminal::ScrollViewport::byDelta(static_cast<int8_t>(arg)));
          break;
        }
        case 9: {  // a new needle: the old search goes, as the search thread drops it
          const uint8_t arg = next();
          drop(search, t);
          auto made = Search::init(Allocator::heap(), kNeedles[arg % std::size(kNeedles)]);
          if (!made) fail("search init");
          search = std::move(*made);
          search->feed(t);
          break;
        }
        case 10:
          if (search) {
            t.setSearchViewportDirty((next() & 1) != 0);
            search->feed(t);
          }
          break;
        case 11:
          if (search) slice(*search, t);
          break;
        case 12:
          if (search) {
            const auto d =
                next() & 1 ? ScreenSearch::Direction::prev : ScreenSearch::Direction::next;
            (void)search->select(t, d);
            if (const ScreenSearch* ss = search->screen(search->active_key)) checkAfterSelect(*ss);
          }
          break;
      }
    }
  }
  if (search) checkComplete(*search, t);
  drop(search, t);
  testing::endInput(t);
  return 0;
}
