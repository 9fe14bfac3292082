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
  screen = nullptr;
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

void ScreenSearch::dropSelection() {
  if (!selected) return;
  if (!detached_) selected->deinit(screen->pages());
  selected.reset();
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
  bool reset_selection = false;
  if (selected && (selected->highlight.start->garbage || selected->highlight.end->garbage)) {
    // Its page left the top of the scrollback: its nearest neighbour is the new topmost
    // match.
    dropSelection();
    reset_selection = true;
  }
  auto r = reloadWindows();
  if (reset_selection) selectLogged(Direction::prev);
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
  for (page::PageList::Node* p = top->prev; p != nullptr && p->data.lastRowWraps(); p = p->prev) {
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
  const State saved = state;
  if (auto t = tickActive(); !t) {
    if (had_selection && old_idx < a_old) {
      dropSelection();
      selectLogged(Direction::next);
    }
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
        dropSelection();
        selectLogged(Direction::next);
      }
    } else {
      selected->idx = selected->idx - a_old + a_new;
    }
  }
  return ok();
}

Result<void, AllocError> ScreenSearch::updateHistory(page::PageList::Node* top) {
  page::PageList& pages = screen->pages();
  if (history && history->start_pin->garbage) {
    freeHistory();
    freeResults(alloc_, history_results);
  }
  if (!history) {
    auto window = SlidingWindow::init(alloc_, SlidingWindow::Direction::reverse, needle());
    if (!window) return Err(window.error());
    const page::PageList::Pin last_cell{top, static_cast<uint16_t>(top->data.size.rows - 1),
                                        static_cast<uint16_t>(pages.cols() - 1), false};
    auto pin = pages.trackPin(last_cell);
    if (!pin) return Err(AllocError::OutOfMemory);
    HistorySearch h{PageListSearch{&pages, std::move(*window), *pin}, nullptr, top, top->serial};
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
  }
  state = State::search_history;
  return ok();
}

bool ScreenSearch::startsAboveActiveTop(const highlight::Flattened& m) const {
  const auto first = m.chunk(0);
  // The window holds its pages in list order; once the top page has gone from it, so
  // have the pages above it.
  for (size_t i = 0; i < active.pageCount(); ++i) {
    const SlidingWindow::Meta& p = active.meta(i);
    if (p.node == active_top_ && p.serial == active_top_serial_) return false;
    if (p.node == first.node && p.serial == first.serial) return true;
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
    if (auto k = keepCopy(alloc_, history_results, *m); !k) return k;
  }
  state = State::feed_history;
  return ok();
}

void ScreenSearch::pruneHistory() {
  const uint64_t min = screen->pages().pageSerialMin();
  auto stale = std::find_if(history_results.begin(), history_results.end(),
                            [&](const highlight::Flattened& f) { return f.serials[0] < min; });
  if (stale == history_results.end()) return;
  for (auto it = stale; it != history_results.end(); ++it)
    it->deinit(alloc_);
  history_results.erase(stale, history_results.end());
  try {
    history_results.shrink_to_fit();
  } catch (const std::bad_alloc&) {
    // Keeping the larger buffer is harmless.
  }
}

Result<bool, AllocError> ScreenSearch::selectNext() {
  size_t j = 0;
  if (selected) {
    j = selected->idx + 1;
    if (j >= total()) return false;
  } else if (total() == 0) {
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
    if (total() == 0) return false;
    j = total() - 1;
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
