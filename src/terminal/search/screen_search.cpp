#include "terminal/search/screen_search.h"

#include <algorithm>
#include <new>

#include "os/log.h"

namespace nuvix::terminal::search {

namespace {

constexpr log::Scoped kLog{"search_screen"};

// push_back that reports a failed allocation as a value.
template <class T>
bool pushBack(std::vector<T>& v, const T& item) {
  try {
    v.push_back(item);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Appends a deep copy of `m` to `out`.
Result<void, AllocError> keepCopy(Allocator alloc, std::vector<highlight::Flattened>& out,
                                  const highlight::Flattened& m) {
  auto copy = m.clone(alloc);
  if (!copy) return Err(copy.error());
  if (!pushBack(out, *copy)) {
    copy->deinit(alloc);
    return Err(AllocError::OutOfMemory);
  }
  return ok();
}

}  // namespace

void PageListSearch::deinit() {
  window.deinit();
  if (pin != nullptr && list != nullptr) list->untrackPin(pin);
  pin = nullptr;
}

void PageListSearch::moveTo(page::PageList::Node* node) {
  *pin = page::PageList::Pin{node, static_cast<uint16_t>(node->data.size.rows - 1),
                             static_cast<uint16_t>(list->cols() - 1), false};
  page = node;
  serial = node->serial;
}

bool PageListSearch::pageErased() const {
  // The pin stands on a live page: only when it is the recorded one may that be read.
  return !pin->garbage && (pin->node != page || page->serial != serial);
}

page::PageList::Node* activeTopPage(const page::PageList& pages) {
  size_t remaining = pages.rows();
  for (page::PageList::Node* n = pages.last(); n != nullptr; n = n->prev) {
    if (n->data.size.rows >= remaining) return n;
    remaining -= n->data.size.rows;
  }
  return pages.first();
}

Result<std::unique_ptr<ScreenSearch>, AllocError> ScreenSearch::init(Allocator alloc,
                                                                     Screen& screen,
                                                                     std::string_view needle) {
  auto window = SlidingWindow::init(alloc, SlidingWindow::Direction::forward, needle);
  if (!window) return Err(window.error());
  std::unique_ptr<ScreenSearch> s(new (std::nothrow)
                                      ScreenSearch(alloc, screen, std::move(*window)));
  if (!s) return Err(AllocError::OutOfMemory);
  try {
    s->needle_.assign(needle);
  } catch (const std::bad_alloc&) {
    return Err(AllocError::OutOfMemory);
  }
  s->rows = screen.pages().rows();
  s->cols = screen.pages().cols();
  if (auto r = s->reloadActive(); !r) return Err(r.error());
  return s;
}

bool ScreenSearch::pinsTrackedBy(const Screen& s) const {
  const auto& tracked = s.pages().trackedPins();
  auto has = [&](const page::PageList::Pin* p) {
    return p == nullptr || std::find(tracked.begin(), tracked.end(), p) != tracked.end();
  };
  if (history && (!has(history->searcher.pin) || !has(history->start_pin))) return false;
  if (selected && (!has(selected->highlight.start) || !has(selected->highlight.end))) return false;
  return true;
}

void ScreenSearch::detach() {
  detached_ = true;
  if (history) {
    history->searcher.pin = nullptr;
    history->searcher.list = nullptr;
    history->start_pin = nullptr;
  }
  selected.reset();
}

void ScreenSearch::deinit() {
  if (screen == nullptr) return;
  active.deinit();
  freeHistory();
  dropSelection();
  freeResults(alloc_, history_results);
  freeResults(alloc_, active_results);
  history_overflow.clear();
  screen = nullptr;
}

uint64_t ScreenSearch::total() const {
  uint64_t n = kept() + active_overflow;
  for (const PageCount& c : history_overflow)
    n += c.count;
  return n;
}

void ScreenSearch::freeResults(Allocator alloc, std::vector<highlight::Flattened>& results) {
  for (auto& r : results)
    r.deinit(alloc);
  results.clear();
}

void ScreenSearch::freeHistory() {
  if (!history) return;
  history->searcher.deinit();
  if (history->start_pin && !detached_) screen->pages().untrackPin(history->start_pin);
  history.reset();
}

void ScreenSearch::dropHistoryResults() {
  if (selected && selected->idx >= active_results.size()) loseSelection(Reselect::topmost);
  freeResults(alloc_, history_results);
  history_overflow.clear();
}

void ScreenSearch::dropSelection() {
  if (!selected) return;
  if (!detached_) selected->deinit(screen->pages());
  selected.reset();
}

void ScreenSearch::loseSelection(Reselect how) {
  dropSelection();
  reselect_ = how;
}

const highlight::Flattened& ScreenSearch::match(size_t i) const {
  const size_t a = active_results.size();
  return i < a ? active_results[a - 1 - i] : history_results[i - a];
}

void ScreenSearch::selectLogged(Direction d) {
  auto r = d == Direction::next ? selectNext() : selectPrev();
  if (!r) kLog.info("reload failed to reset search selection err={}", r.error());
}

Result<void, AllocError> ScreenSearch::reloadActive() {
  if (selected && (selected->highlight.start->garbage || selected->highlight.end->garbage)) {
    // Its page left the top of the scrollback: its nearest neighbour is the new topmost
    // match.
    loseSelection(Reselect::topmost);
  }
  auto r = reloadWindows();
  // Also after an error: results on pages that went are dropped first, so that a lost
  // selection is made again on a match that is still there.
  pruneHistory();
  return r;
}

Result<void, AllocError> ScreenSearch::reloadWindows() {
  active.clearAndRetainCapacity();
  page::PageList& pages = screen->pages();
  page::PageList::Node* top = activeTopPage(pages);
  active_top_ = top;
  active_top_serial_ = top->serial;

  // The run above the top page that soft-wraps into it, as far as a match reaching the
  // top page can start.
  const size_t n = active.needle().size();
  page::PageList::Node* run = top;
  for (page::PageList::Node* p = top->prev; p != nullptr && p->lastRowWraps(); p = p->prev) {
    run = p;
    if (n > 0 && SlidingWindow::textLength(p) >= n - 1) break;
  }
  for (page::PageList::Node* p = run; p != nullptr; p = p->next)
    if (auto a = active.append(p); !a) return Err(a.error());

  if (auto h = updateHistory(top); !h) return h;

  // Search the active area again, keeping the state.
  const bool had_selection = selected.has_value();
  const size_t old_idx = had_selection ? selected->idx : 0;
  const size_t a_old = active_results.size();
  freeResults(alloc_, active_results);
  active_overflow = 0;
  const State saved = state;
  if (auto t = tickActive(); !t) {
    if (had_selection && old_idx < a_old) loseSelection(Reselect::lowest);
    return t;
  }
  if (saved != State::search_active) state = saved;

  if (had_selection && selected) {
    const size_t a_new = active_results.size();
    if (old_idx < a_old) {
      const highlight::Untracked want = selected->highlight.untracked();
      std::optional<size_t> found;
      for (size_t k = 0; k < a_new && !found; ++k)
        if (active_results[k].untracked().eql(want)) found = k;
      if (found) {
        selected->idx = a_new - 1 - *found;
      } else {
        // The text under it changed: select the lowest match instead.
        loseSelection(Reselect::lowest);
      }
    } else {
      selected->idx = selected->idx - a_old + a_new;
    }
  }
  return enforceCap();
}

Result<void, AllocError> ScreenSearch::updateHistory(page::PageList::Node* top) {
  page::PageList& pages = screen->pages();
  if (history && (history->start_pin->garbage || historyErased())) {
    // The boundary page was recycled, or the scrollback erased: start over from the top
    // page.
    freeHistory();
    dropHistoryResults();
  }
  if (!history) {
    auto window = SlidingWindow::init(alloc_, SlidingWindow::Direction::reverse, needle());
    if (!window) return Err(window.error());
    auto pin = pages.trackPin(page::PageList::Pin{top, 0, 0, false});
    if (!pin) return Err(AllocError::OutOfMemory);
    HistorySearch h{PageListSearch{&pages, std::move(*window), *pin}, nullptr, top, top->serial};
    h.searcher.moveTo(top);
    if (auto a = h.searcher.window.append(top); !a) {
      h.searcher.deinit();
      return Err(a.error());
    }
    auto start = pages.trackPin(page::PageList::Pin{top, 0, 0, false});
    if (!start) {
      h.searcher.deinit();
      return Err(AllocError::OutOfMemory);
    }
    h.start_pin = *start;
    history.emplace(std::move(h));
    return ok();
  }
  if (history->start_pin->node == top) return ok();
  return catchUpHistory(top);
}

// Output pushed the active area down: the pages between the old boundary and the new
// top page left the active area for the scrollback, and their matches become the
// newest history results.
Result<void, AllocError> ScreenSearch::catchUpHistory(page::PageList::Node* top) {
  auto window = SlidingWindow::init(alloc_, SlidingWindow::Direction::forward, needle());
  if (!window) return Err(window.error());
  page::PageList::Pin* start = history->start_pin;
  if (auto a = window->append(start->node); !a) return Err(a.error());
  while (start->node != top && start->node->next != nullptr) {
    *start = page::PageList::Pin{start->node->next, 0, 0, false};
    if (auto a = window->append(start->node); !a) return Err(a.error());
  }

  std::vector<highlight::Flattened> moved;
  while (auto m = window->next()) {
    if (m->chunk(0).node == top) continue;  // the active search's
    if (auto k = keepCopy(alloc_, moved, *m); !k) {
      freeResults(alloc_, moved);
      return k;
    }
  }
  std::reverse(moved.begin(), moved.end());
  try {
    history_results.insert(history_results.begin(), moved.begin(), moved.end());
  } catch (const std::bad_alloc&) {
    freeResults(alloc_, moved);
    return Err(AllocError::OutOfMemory);
  }
  if (selected && selected->idx >= active_results.size()) selected->idx += moved.size();
  return ok();
}

Result<void, AllocError> ScreenSearch::tickActive() {
  while (auto m = active.next()) {
    if (startsAboveActiveTop(*m)) continue;
    if (auto k = keepCopy(alloc_, active_results, *m); !k) return k;
    // The lowest matches are the ones kept: the highest go in batches.
    if (active_results.size() >= 2 * kMaxKeptMatches) keepLowestActive();
  }
  keepLowestActive();
  state = State::search_history;
  return ok();
}

void ScreenSearch::keepLowestActive() {
  if (active_results.size() <= kMaxKeptMatches) return;
  const size_t extra = active_results.size() - kMaxKeptMatches;
  for (size_t i = 0; i < extra; ++i)
    active_results[i].deinit(alloc_);
  active_results.erase(active_results.begin(), active_results.begin() + static_cast<long>(extra));
  active_overflow += extra;
}

bool ScreenSearch::keepsHistoryMatch() const {
  return active_overflow == 0 && history_overflow.empty() && kept() < kMaxKeptMatches;
}

Result<void, AllocError> ScreenSearch::countOverflow(const highlight::Flattened& m) {
  const auto first = m.chunk(0);
  if (!history_overflow.empty() && history_overflow.back().node == first.node &&
      history_overflow.back().serial == first.serial) {
    ++history_overflow.back().count;
    return ok();
  }
  if (!pushBack(history_overflow, PageCount{first.node, first.serial, 1}))
    return Err(AllocError::OutOfMemory);
  return ok();
}

Result<void, AllocError> ScreenSearch::enforceCap() {
  const size_t a = active_results.size();
  const size_t budget = active_overflow > 0 || a >= kMaxKeptMatches ? 0 : kMaxKeptMatches - a;
  if (history_results.size() <= budget) return ok();
  // The spilled results are nearer the boundary than every count already kept.
  std::vector<PageCount> spilled;
  try {
    for (size_t i = budget; i < history_results.size(); ++i) {
      const auto first = history_results[i].chunk(0);
      if (!spilled.empty() && spilled.back().node == first.node &&
          spilled.back().serial == first.serial)
        ++spilled.back().count;
      else
        spilled.push_back(PageCount{first.node, first.serial, 1});
    }
    if (!history_overflow.empty() && history_overflow.front().node == spilled.back().node &&
        history_overflow.front().serial == spilled.back().serial) {
      spilled.back().count += history_overflow.front().count;
      spilled.insert(spilled.end(), history_overflow.begin() + 1, history_overflow.end());
    } else {
      spilled.insert(spilled.end(), history_overflow.begin(), history_overflow.end());
    }
  } catch (const std::bad_alloc&) {
    return Err(AllocError::OutOfMemory);  // kept as they are until the next reload
  }
  history_overflow = std::move(spilled);
  if (selected && selected->idx >= a + budget) loseSelection(Reselect::topmost);
  for (size_t i = budget; i < history_results.size(); ++i)
    history_results[i].deinit(alloc_);
  history_results.erase(history_results.begin() + static_cast<long>(budget), history_results.end());
  return ok();
}

bool ScreenSearch::startsAboveActiveTop(const highlight::Flattened& m) const {
  const auto first = m.chunk(0);
  // The window holds its pages in list order: a match begins above the top page when
  // its page comes before the top page. Once the top page has gone from the window (the
  // window drops the pages it has searched past), every match left lies below it.
  bool seen_first = false;
  for (size_t i = 0; i < active.pageCount(); ++i) {
    const SlidingWindow::Meta& p = active.meta(i);
    if (p.node == active_top_ && p.serial == active_top_serial_) return seen_first;
    seen_first = seen_first || (p.node == first.node && p.serial == first.serial);
  }
  return false;
}

Result<void, AllocError> ScreenSearch::tickHistory() {
  if (!history) {
    state = State::complete;
    return ok();
  }
  while (auto m = history->searcher.window.next()) {
    const auto first = m->chunk(0);
    if (first.node == history->first_page && first.serial == history->first_page_serial) continue;
    auto k = keepsHistoryMatch() ? keepCopy(alloc_, history_results, *m) : countOverflow(*m);
    if (!k) return k;
  }
  state = State::feed_history;
  return ok();
}

void ScreenSearch::pruneHistory() {
  // History results (and the counts past them) run upwards from the boundary, so a walk
  // up the list from its last page meets their pages in order. The first result whose
  // page the walk does not meet lay on a page that went (recycled at the top, or erased
  // with the scrollback), and so did every result above it.
  const page::PageList::Node* p = screen->pages().last();
  auto reaches = [&p](const page::PageList::Node* node, uint64_t serial) {
    while (p != nullptr && !(p == node && p->serial == serial))
      p = p->prev;
    return p != nullptr;
  };
  size_t live = 0;
  while (live < history_results.size() &&
         reaches(history_results[live].nodes[0], history_results[live].serials[0]))
    ++live;
  if (live < history_results.size()) {
    if (selected && selected->idx >= active_results.size() + live) loseSelection(Reselect::topmost);
    for (size_t i = live; i < history_results.size(); ++i)
      history_results[i].deinit(alloc_);
    history_results.erase(history_results.begin() + static_cast<long>(live), history_results.end());
    history_overflow.clear();
    try {
      history_results.shrink_to_fit();
    } catch (const std::bad_alloc&) {
      // Keeping the larger buffer is harmless.
    }
  } else {
    size_t counted = 0;
    while (counted < history_overflow.size() &&
           reaches(history_overflow[counted].node, history_overflow[counted].serial))
      ++counted;
    history_overflow.resize(counted);
  }
  // A selection whose match went moves to its nearest neighbour still there.
  if (reselect_ != Reselect::none) {
    const Reselect how = reselect_;
    reselect_ = Reselect::none;
    if (!selected) selectLogged(how == Reselect::lowest ? Direction::next : Direction::prev);
  }
}

Result<bool, AllocError> ScreenSearch::selectNext() {
  size_t j = 0;
  if (selected) {
    j = selected->idx + 1;
    if (j >= kept()) return false;
  } else if (kept() == 0) {
    return false;
  }
  auto tracked = highlight::track(match(j).untracked(), *screen);
  if (!tracked) return Err(tracked.error());
  dropSelection();
  selected = SelectedMatch{j, *tracked};
  return true;
}

Result<bool, AllocError> ScreenSearch::selectPrev() {
  size_t j = 0;
  if (selected) {
    if (selected->idx == 0) return false;
    j = selected->idx - 1;
  } else {
    if (kept() == 0) return false;
    j = kept() - 1;
  }
  auto tracked = highlight::track(match(j).untracked(), *screen);
  if (!tracked) return Err(tracked.error());
  dropSelection();
  selected = SelectedMatch{j, *tracked};
  return true;
}

Result<bool, AllocError> ScreenSearch::select(Direction d) {
  if (auto r = reloadActive(); !r) return Err(r.error());
  pruneHistory();
  return d == Direction::next ? selectNext() : selectPrev();
}

}  // namespace nuvix::terminal::search
