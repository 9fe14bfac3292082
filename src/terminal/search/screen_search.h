// ScreenSearch: every match of a needle on one screen, in the active area and in the
// scrollback above it, kept correct while the terminal changes, with one match selected
// for next/previous navigation.
//
// The active area is searched at once (in a forward window, again on every reload); the
// scrollback is searched in slices of about one page, newest first, in a reverse window
// that the feed extends towards older pages. The page that was the active area's top
// page when the history was last brought up to date is the boundary: matches that begin
// in it belong to the active search.
//
// Matches are numbered from the bottom of the screen upwards: with A active and H history
// results, index i < A is active_results[A - 1 - i] and index A <= i < A + H is
// history_results[i - A]. Index 0 is the lowest match of the active area.
//
// At most kMaxKeptMatches (100 000, about 13 MB) matches are kept, the ones nearest the
// bottom of the screen; of every match above them only a count per page is kept, so the
// total goes on while memory stays bounded. Navigation and the selection reach the kept
// matches only.
//
// Results whose pages went (recycled at the top of a full scrollback, or erased with the
// scrollback) are dropped, and a selection on one of them moves to the topmost match left.
//
// Operations marked "lock" read or track terminal memory and need the terminal lock;
// tickActive and tickHistory work on the windows' own copies and run without it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "datastruct/alloc_error.h"
#include "datastruct/allocator.h"
#include "datastruct/result.h"
#include "terminal/highlight.h"
#include "terminal/page/page_list.h"
#include "terminal/screen.h"
#include "terminal/search/sliding_window.h"

namespace nuvix::terminal::search {

// The scrollback search: a reverse window and the pin of the page most recently added
// to it, from which it proceeds towards older pages.
struct PageListSearch {
  page::PageList* list = nullptr;
  SlidingWindow window;
  page::PageList::Pin* pin = nullptr;
  // The page `pin` was put on, with its serial then. The page list moves a pin to
  // another page only when its page is erased (or replaced, or recycled: that one marks
  // it garbage).
  page::PageList::Node* page = nullptr;
  uint64_t serial = 0;

  // Frees the window and untracks the pin.
  void deinit();
  // Puts the pin on the last cell of `node`. lock.
  void moveTo(page::PageList::Node* node);
  // Whether the page the pin was put on went without the pin being recycled with it:
  // the scrollback was erased under it. lock.
  bool pageErased() const;
};

class ScreenSearch {
 public:
  enum class State : uint8_t {
    search_active = 0,
    search_history = 1,
    feed_history = 2,
    complete = 3
  };
  enum class Direction : uint8_t { next = 0, prev = 1 };

  struct HistorySearch {
    PageListSearch searcher;
    page::PageList::Pin* start_pin = nullptr;  // row 0, column 0 of the boundary page
    // The page the reverse window began with: the boundary page when the history was
    // made. Its matches were the active search's then and later come in with the pages
    // that leave the active area, so the reverse window leaves them out even after the
    // boundary has moved on. Recorded under the lock, so that tickHistory never reads a
    // tracked pin while output moves it.
    page::PageList::Node* first_page = nullptr;
    uint64_t first_page_serial = 0;
  };

  // The matches beyond the kept ones on one page.
  struct PageCount {
    page::PageList::Node* node = nullptr;
    uint64_t serial = 0;
    uint64_t count = 0;
  };

  static constexpr size_t kMaxKeptMatches = 100'000;

  struct SelectedMatch {
    size_t idx = 0;
    highlight::Tracked highlight;
    void deinit(page::PageList& pages) { highlight.untrack(pages); }
  };

  // lock. Searches the active area before it returns (the state is then search_history).
  static Result<std::unique_ptr<ScreenSearch>, AllocError> init(Allocator alloc, Screen& screen,
                                                                std::string_view needle);
  ~ScreenSearch() { deinit(); }
  ScreenSearch(const ScreenSearch&) = delete;
  ScreenSearch& operator=(const ScreenSearch&) = delete;

  // lock. Searches the active area again and brings the history up to date; keeps the
  // state and repairs the selection.
  Result<void, AllocError> reloadActive();
  Result<void, AllocError> tickActive();
  Result<void, AllocError> tickHistory();
  // lock. Drops history results whose page has been recycled.
  void pruneHistory();
  // lock. Whether the selection changed.
  Result<bool, AllocError> selectNext();
  Result<bool, AllocError> selectPrev();
  Result<bool, AllocError> select(Direction d);

  // Whether every pin this search tracks is still tracked by `s`'s page list: false once
  // the screen it was made for has been freed, even when another screen now stands at
  // the same address. lock.
  bool pinsTrackedBy(const Screen& s) const;
  // Whether the scrollback the history searched has been erased (it is then started
  // over by the next reload). lock.
  bool historyErased() const { return history && history->searcher.pageErased(); }
  // Forgets the tracked pins without returning them, for a screen that has been freed
  // along with its page list; the search must then be dropped.
  void detach();

  // The matches kept (those navigation reaches), and every match found.
  size_t kept() const { return active_results.size() + history_results.size(); }
  uint64_t total() const;
  // The match with index i (numbered from the bottom); i < kept().
  const highlight::Flattened& match(size_t i) const;
  Allocator allocator() const { return alloc_; }
  std::string_view needle() const { return {needle_.data(), needle_.size()}; }

  Screen* screen = nullptr;
  SlidingWindow active;
  std::optional<HistorySearch> history;
  std::optional<SelectedMatch> selected;
  std::vector<highlight::Flattened> history_results;  // nearest the boundary first
  std::vector<highlight::Flattened> active_results;   // top to bottom
  // Beyond the kept matches: the active area's lowest kept ones leave `active_overflow`
  // matches above them uncopied, and history matches past the cap are counted per page,
  // nearest the boundary first.
  uint64_t active_overflow = 0;
  std::vector<PageCount> history_overflow;
  uint16_t rows = 0;
  uint16_t cols = 0;
  State state = State::search_active;

 private:
  // How a selection whose match went is made again.
  enum class Reselect : uint8_t { none, lowest, topmost };

  ScreenSearch(Allocator alloc, Screen& s, SlidingWindow w)
      : screen(&s), active(std::move(w)), alloc_(alloc) {}
  void deinit();
  Result<void, AllocError> reloadWindows();
  Result<void, AllocError> updateHistory(page::PageList::Node* top);
  Result<void, AllocError> catchUpHistory(page::PageList::Node* top);
  // Whether a match of the active window begins in one of the pages above the top page
  // that soft-wrap into it: those matches are the history's.
  bool startsAboveActiveTop(const highlight::Flattened& m) const;
  void freeHistory();
  // Frees every history result and count; a selection among them is lost.
  void dropHistoryResults();
  void dropSelection();
  // Drops the selection, to be made again `how` once stale results are pruned.
  void loseSelection(Reselect how);
  void selectLogged(Direction d);
  // Whether a history match found now is copied (else it is counted): the kept matches
  // are always the lowest ones.
  bool keepsHistoryMatch() const;
  Result<void, AllocError> countOverflow(const highlight::Flattened& m);
  // Frees the highest active results, leaving the kMaxKeptMatches lowest.
  void keepLowestActive();
  // Turns kept history results past the cap into counts.
  Result<void, AllocError> enforceCap();
  static void freeResults(Allocator alloc, std::vector<highlight::Flattened>& results);

  Allocator alloc_;
  // The active area's top page when the active window was filled, recorded under the
  // lock for tickActive.
  page::PageList::Node* active_top_ = nullptr;
  uint64_t active_top_serial_ = 0;
  std::string needle_;
  Reselect reselect_ = Reselect::none;
  bool detached_ = false;
};

// The top page of a screen's active area: the page holding its first row.
page::PageList::Node* activeTopPage(const page::PageList& pages);

}  // namespace nuvix::terminal::search
