// The app's model of the remote tmux windows: how many there are, which one is active, and
// which ones have news the user has not looked at. The terminal bridge updates it from its
// window polls; the terminal view reads it to decide where a swipe may go; the app shell
// observes it to draw its indicator and asks it to navigate when a notification is opened.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace velmoterm::shell {

class ShellIndicatorState {
 public:
  using Observer = std::function<void()>;

  int64_t windowCount() const { return window_count_; }
  int64_t activePosition() const { return active_position_; }
  const std::vector<int64_t>& windowIds() const { return window_ids_; }
  const std::set<int64_t>& unreadPositions() const { return unread_positions_; }
  // The id at `position` of the last reported list; none outside it.
  std::optional<int64_t> windowId(int64_t position) const;
  // The id of the window on screen: the one at the active position, when that lies in the
  // list.
  std::optional<int64_t> activeWindowId() const { return windowId(active_position_); }

  // Sets the window count, the active position (0-based) and the window ids in the
  // bridge's list order. Observers are told of every call, even when nothing changed. The
  // active window's id is read from then on.
  void update(int64_t windowCount, int64_t activePosition, std::vector<int64_t> windowIds);

  // Marks a window id as having news (a notification about that window arrived).
  void markUnread(int64_t windowId);

  // Asks the installed navigator to show the window, then clears its news.
  void navigateAndClearUnread(int64_t windowId);

  // Installed by the terminal view: selects the tmux window with the given id.
  std::function<void(int64_t)> navigateToWindow;

  // Called after every published change; observers live as long as the state.
  void observe(Observer observer) { observers_.push_back(std::move(observer)); }

 private:
  void recomputeUnreadPositions();
  void publish();

  int64_t window_count_ = 0;
  int64_t active_position_ = 0;
  std::vector<int64_t> window_ids_;
  std::set<int64_t> unread_ids_;
  std::set<int64_t> unread_positions_;
  std::vector<Observer> observers_;
};

}  // namespace velmoterm::shell
