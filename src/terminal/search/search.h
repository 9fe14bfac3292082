// Search: one running search over a terminal: a ScreenSearch for each of its screens and
// a window over the pages the viewport shows, whose matches the renderer highlights.
// `feed` is where it reads the terminal, always under the terminal lock; the search
// thread drains its windows without the lock and reports what changed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datastruct/alloc_error.h"
#include "datastruct/allocator.h"
#include "datastruct/result.h"
#include "terminal/page/page_list.h"
#include "terminal/search/screen_search.h"
#include "terminal/search/sliding_window.h"
#include "terminal/terminal.h"

namespace nuvix::terminal::search {

class Search {
 public:
  // The selected match last reported.
  struct LastSelected {
    uint64_t idx = 0;
    page::PageList::Pin start;
    page::PageList::Pin end;
  };

  static Result<std::unique_ptr<Search>, AllocError> init(Allocator alloc, std::string_view needle);
  ~Search();
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;

  // Brings every screen's search and the viewport window up to date. Never fails:
  // problems are logged and retried at the next feed. The caller holds the terminal lock.
  void feed(Terminal& t);

  // Drops the ScreenSearch of every screen the terminal no longer has (or has replaced),
  // without touching the freed screen. The caller holds the terminal lock.
  void dropRemovedScreens(const Terminal& t);

  // A next/previous request on the active screen's search: moves the selection and
  // scrolls the viewport to it. Whether the selection changed. The caller holds the
  // terminal lock.
  Result<bool, AllocError> select(Terminal& t, ScreenSearch::Direction d);

  ScreenSearch* screen(ScreenSet::Key key) const {
    return screens[static_cast<uint8_t>(key)].get();
  }
  std::string_view needle() const { return needle_; }
  // Every ScreenSearch (at least one) is complete.
  bool allComplete() const;
  // Some ScreenSearch still has work to do.
  bool anyIncomplete() const;

  SlidingWindow viewport;
  std::optional<std::vector<page::PageList::Node*>> viewport_nodes;
  bool active_dirty = true;
  std::array<std::unique_ptr<ScreenSearch>, 2> screens;
  std::optional<uint64_t> last_total;
  std::optional<LastSelected> last_selected;
  ScreenSet::Key active_key = ScreenSet::Key::primary;
  bool complete_reported = false;
  bool viewport_changed = true;

 private:
  Search(Allocator alloc, SlidingWindow w) : viewport(std::move(w)), alloc_(alloc) {}
  void refreshViewport(Terminal& t);
  Result<void, AllocError> refillViewport(std::vector<page::PageList::Node*>& nodes);
  void feedHistory(ScreenSet::Key key);

  Allocator alloc_;
  std::string needle_;
};

}  // namespace nuvix::terminal::search
