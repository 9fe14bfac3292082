/*
 * Keeps one search per terminal screen, and one window over the viewport, in step with the
 * terminal. Each feed runs in a fixed order: searches of vanished screens go, missing ones are
 * created, a changed active area is reloaded, the viewport window is refilled, and then older
 * pages are handed to each history search. The later steps read the screen slots and
 * `active_dirty` as the earlier ones left them. A failed creation leaves its slot empty and a
 * failed refill leaves `viewport_nodes` unset, so the next feed tries both again.
 */
#include "terminal/search/search.h"

#include <new>

#include "os/log.h"

namespace nuvix::terminal::search {

namespace {

constexpr log::Scoped kLog{"search_thread"};
constexpr std::array<ScreenSet::Key, 2> kKeys = {ScreenSet::Key::primary,
                                                 ScreenSet::Key::alternate};

}  // namespace

// The needle is stored as given because `feed` and `feedHistory` pass it to new ScreenSearch
// objects later; the viewport window holds its own folded copy. The string copy can throw, so it
// is made after construction, where the exception can be turned into an error result.
Result<std::unique_ptr<Search>, AllocError> Search::init(Allocator alloc, std::string_view needle) {
  auto w = SlidingWindow::init(alloc, SlidingWindow::Direction::forward, needle);
  if (!w) return Err(w.error());
  std::unique_ptr<Search> s(new (std::nothrow) Search(alloc, std::move(*w)));
  if (!s) return Err(AllocError::OutOfMemory);
  try {
    s->needle_.assign(needle);
  } catch (const std::bad_alloc&) {
    return Err(AllocError::OutOfMemory);
  }
  return s;
}

Search::~Search() {
  for (auto& s : screens)
    s.reset();
}

void Search::dropRemovedScreens(const Terminal& t) {
  for (ScreenSet::Key key : kKeys) {
    auto& s = screens[static_cast<uint8_t>(key)];
    if (!s) continue;
    // The address comparison must come first: `s->screen` may point to a freed screen and is
    // dereferenced only once the terminal is known to hold a screen at that address. The pin test
    // then catches a different screen that was given the same address.
    if (t.screens().has(key) && t.screens().get(key) == s->screen && s->pinsTrackedBy(*s->screen))
      continue;
    s->detach();
    s.reset();
  }
}

// Not the opposite of `anyIncomplete`: with no ScreenSearch at all, both return false.
bool Search::allComplete() const {
  bool any = false;
  for (const auto& s : screens) {
    if (!s) continue;
    any = true;
    if (s->state != ScreenSearch::State::complete) return false;
  }
  return any;
}

bool Search::anyIncomplete() const {
  for (const auto& s : screens)
    if (s && s->state != ScreenSearch::State::complete) return true;
  return false;
}

void Search::feed(Terminal& t) {
  // The last reported total and selection belong to the screen that was active before, so they are
  // forgotten when the key changes.
  if (t.screens().activeKey() != active_key) {
    active_key = t.screens().activeKey();
    last_total.reset();
    last_selected.reset();
  }
  dropRemovedScreens(t);
  for (ScreenSet::Key key : kKeys) {
    auto& s = screens[static_cast<uint8_t>(key)];
    if (s || !t.screens().has(key)) continue;
    auto made = ScreenSearch::init(alloc_, *t.screens().get(key), needle_);
    if (!made) {
      kLog.warn("error initializing screen search for key={} err={}", key, made.error());
      continue;
    }
    s = std::move(*made);
  }

  if (t.flags().get(Terminal::Flags::kSearchViewportDirty)) {
    t.setSearchViewportDirty(false);
    // Has to be set before `refreshViewport` runs below: output can change text without changing
    // the list of nodes, and this flag is then the only sign that a refill is needed.
    active_dirty = true;
    if (ScreenSearch* s = screen(t.screens().activeKey())) {
      if (auto r = s->reloadActive(); !r)
        kLog.warn("error reloading active area for screen key={} err={}", t.screens().activeKey(),
                  r.error());
    }
  }

  refreshViewport(t);

  for (ScreenSet::Key key : kKeys) {
    feedHistory(key);
    // The pages just read were copied into the windows.
    if (t.screens().has(key)) t.screens().get(key)->pages().compactHistory();
  }
}

Result<bool, AllocError> Search::select(Terminal& t, ScreenSearch::Direction d) {
  // A screen freed since the last feed (a full reset frees the alternate one) is
  // dropped before anything reads it.
  dropRemovedScreens(t);
  // Uses the key `feed` recorded, not the terminal's current one, so the selection moves in the
  // same search that `last_total` and `last_selected` were kept for.
  ScreenSearch* s = screen(active_key);
  if (s == nullptr) return false;
  auto changed = s->select(d);
  if (!changed) return changed;
  if (*changed && s->selected) {
    // The renderer lays image placements out again for the new viewport.
    s->screen->kitty_images.dirty = true;
    s->screen->pages().scroll(page::PageList::Scroll::toPin(*s->selected->highlight.start));
  }
  return changed;
}

void Search::refreshViewport(Terminal& t) {
  const page::PageList& pages = t.screen().pages();
  std::vector<page::PageList::Node*> nodes;
  try {
    auto it =
        pages.pageIterator(page::PageList::Direction::right_down, page::Point::viewport(0, 0));
    for (auto chunk = it.next(); chunk; chunk = it.next())
      nodes.push_back(chunk->node);
  } catch (const std::bad_alloc&) {
    viewport_nodes.reset();
    kLog.warn("error updating viewport search err={}", AllocError::OutOfMemory);
    return;
  }
  // The same nodes as last time mean the window already holds the right pages, so only changed
  // text can call for a refill. An unset `viewport_nodes`, as at the start or after a failure,
  // skips this test and forces one.
  if (viewport_nodes && *viewport_nodes == nodes) {
    if (!active_dirty) return;
    // The flag is used up even when no refill follows. A viewport that later moves onto the active
    // area has a different node list and is refilled for that reason.
    active_dirty = false;
    // Output changes text only in the active area: refill only when the viewport shows
    // part of it.
    const page::PageList::Node* top = activeTopPage(pages);
    bool shows_active = false;
    for (const auto* n : nodes)
      shows_active = shows_active || n == top || n == pages.last();
    if (!shows_active) return;
  }
  if (auto r = refillViewport(nodes); !r) {
    viewport_nodes.reset();
    kLog.warn("error updating viewport search err={}", r.error());
  }
}

Result<void, AllocError> Search::refillViewport(std::vector<page::PageList::Node*>& nodes) {
  active_dirty = false;
  viewport.clearAndRetainCapacity();
  // A match that touches a viewport page can reach at most needle length - 1 bytes beyond it. For
  // a needle of 5 bytes 4 are wanted on each side: if the wrapping pages above hold 3 and 80
  // bytes, the walk takes both, as 3 is still too few.
  const size_t want = needle_.empty() ? 0 : needle_.size() - 1;
  if (nodes.empty()) {
    viewport_nodes = std::move(nodes);
    viewport_changed = true;
    return ok();
  }
  // The pages above that soft-wrap into the first viewport page.
  page::PageList::Node* first = nodes.front();
  size_t taken = 0;
  for (page::PageList::Node* p = first->prev; p != nullptr && p->lastRowWraps() && taken < want;
       p = p->prev) {
    taken += SlidingWindow::textLength(p);
    first = p;
  }
  // The walk above went upwards, but a forward window needs its pages oldest first, so they are
  // appended from `first` down.
  for (page::PageList::Node* p = first; p != nodes.front(); p = p->next)
    if (auto a = viewport.append(p); !a) return Err(a.error());
  for (page::PageList::Node* p : nodes)
    if (auto a = viewport.append(p); !a) return Err(a.error());
  // The pages below that the last viewport page soft-wraps into.
  size_t following = 0;
  for (page::PageList::Node* p = nodes.back();
       p->lastRowWraps() && p->next != nullptr && following < want;) {
    p = p->next;
    auto a = viewport.append(p);
    if (!a) return Err(a.error());
    following += *a;
  }
  // Recorded only after every append succeeded. On an early error return the caller unsets
  // `viewport_nodes`, so a half-filled window is not taken for a current one.
  viewport_nodes = std::move(nodes);
  viewport_changed = true;
  return ok();
}

void Search::feedHistory(ScreenSet::Key key) {
  auto& slot = screens[static_cast<uint8_t>(key)];
  if (!slot) return;
  // The other states are left alone here. A complete search is still let through, because older
  // pages may have appeared in front of it.
  if (slot->state != ScreenSearch::State::feed_history &&
      slot->state != ScreenSearch::State::complete)
    return;
  Screen& screen = *slot->screen;
  if (screen.pages().rows() != slot->rows || screen.pages().cols() != slot->cols) {
    // Reflow rewrote every page: start this screen over.
    auto fresh = ScreenSearch::init(slot->allocator(), screen, needle_);
    if (!fresh) {
      kLog.warn("error feeding screen search key={} err={}", key, fresh.error());
      return;
    }
    // `screen` stays valid across this assignment: it refers to the terminal's Screen, not to
    // anything the replaced ScreenSearch owns.
    slot = std::move(*fresh);
  }
  ScreenSearch& s = *slot;
  if (s.historyErased()) {
    // The scrollback was erased: the reload drops its results and starts the history
    // over.
    if (auto r = s.reloadActive(); !r) {
      kLog.warn("error reloading active area for screen key={} err={}", key, r.error());
      return;
    }
  }
  if (!s.history) {
    s.state = ScreenSearch::State::complete;
    return;
  }
  PageListSearch& searcher = s.history->searcher;
  if (searcher.pin->garbage || searcher.pin->node->prev == nullptr) {
    s.state = ScreenSearch::State::complete;
    s.pruneHistory();
    return;
  }
  size_t added = 0;
  // Takes pages until at least a needle's length of new text is there. With a needle of 5 bytes
  // and older pages of 3 and 40 bytes, both are taken in one feed. An empty needle takes none and
  // ends in complete.
  while (added < needle_.size()) {
    page::PageList::Node* older = searcher.pin->node->prev;
    if (older == nullptr) break;
    auto a = searcher.window.append(older);
    if (!a) {
      kLog.warn("error feeding screen search key={} err={}", key, a.error());
      return;
    }
    added += *a;
    // Moved only after the append succeeded, so the pin stays on the oldest page taken. If a later
    // append fails, the next feed goes on from there without adding a page twice.
    searcher.moveTo(older);
  }
  if (added > 0) {
    // Also from complete: a history that started over below recycled pages, or rows put
    // in front of the scrollback, brings older pages to search again.
    s.state = ScreenSearch::State::search_history;
  } else {
    s.state = ScreenSearch::State::complete;
    s.pruneHistory();
  }
}

}  // namespace nuvix::terminal::search
