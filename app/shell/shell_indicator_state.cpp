#include "shell/shell_indicator_state.h"

namespace velmoterm::shell {

void ShellIndicatorState::update(int64_t windowCount, int64_t activePosition,
                                 std::vector<int64_t> windowIds) {
  window_count_ = windowCount;
  active_position_ = activePosition;
  window_ids_ = std::move(windowIds);
  if (activePosition >= 0 && static_cast<uint64_t>(activePosition) < window_ids_.size()) {
    unread_ids_.erase(window_ids_[static_cast<size_t>(activePosition)]);
  }
  recomputeUnreadPositions();
  publish();
}

void ShellIndicatorState::markUnread(int64_t windowId) {
  unread_ids_.insert(windowId);
  recomputeUnreadPositions();
  publish();
}

void ShellIndicatorState::navigateAndClearUnread(int64_t windowId) {
  if (navigateToWindow) navigateToWindow(windowId);
  unread_ids_.erase(windowId);
  recomputeUnreadPositions();
  publish();
}

std::optional<int64_t> ShellIndicatorState::windowId(int64_t position) const {
  if (position < 0 || static_cast<uint64_t>(position) >= window_ids_.size()) return std::nullopt;
  return window_ids_[static_cast<size_t>(position)];
}

void ShellIndicatorState::recomputeUnreadPositions() {
  unread_positions_.clear();
  for (size_t i = 0; i < window_ids_.size(); ++i) {
    if (unread_ids_.count(window_ids_[i]) != 0) unread_positions_.insert(static_cast<int64_t>(i));
  }
}

void ShellIndicatorState::publish() {
  for (const Observer& o : observers_)
    o();
}

}  // namespace velmoterm::shell
