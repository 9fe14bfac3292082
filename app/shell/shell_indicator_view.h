// The tmux windows as a row of small numbered squares on a glass capsule: one per window
// in list order (at least one), the active one highlighted, a red dot on each window with
// an unread notification. It only displays; changes of the count, the active position or
// the unread marks cross-fade over 0.2 s (ease-in-out).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "platform/ui/animator.h"
#include "platform/ui/view.h"
#include "shell/shell_indicator_state.h"

namespace velmoterm::shell {

// The row's geometry, in the capsule's coordinates.
struct ShellIndicatorGeometry {
  static constexpr double dotSize = 17;
  static constexpr double cornerRadius = 4.2;
  static constexpr double spacing = 7;
  static constexpr double fontSize = 11;
  static constexpr double activeStrokeWidth = 1;
  static constexpr double inactiveStrokeWidth = 0.5;
  static constexpr double unreadDotSize = 5;
  static constexpr double unreadDotShift = 2;

  int64_t count = 1;   // squares drawn: max(1, window count)
  int64_t active = 0;  // the highlighted one: the active position clamped into the row
  double rowWidth = 0;
  platform::ui::Size capsule;
  std::vector<platform::ui::Rect> squares;
  // The unread dots, with the positions they mark (only those inside the row).
  std::vector<std::pair<int64_t, platform::ui::Rect>> dots;

  static ShellIndicatorGeometry of(int64_t windowCount, int64_t activePosition,
                                   const std::set<int64_t>& unreadPositions);
};

// Paints the capsule and its row.
void paintShellIndicator(cairo_t* cr, const ShellIndicatorGeometry& g, double rowOpacity = 1,
                         bool withGlass = true);

class ShellIndicatorView {
 public:
  static constexpr double animationDuration = 0.2;

  // `animator` may be null (no animation: tests of the still picture).
  ShellIndicatorView(ShellIndicatorState& state, platform::ui::Animator* animator);
  ~ShellIndicatorView();
  ShellIndicatorView(const ShellIndicatorView&) = delete;
  ShellIndicatorView& operator=(const ShellIndicatorView&) = delete;

  const std::shared_ptr<platform::ui::View>& view() const { return view_; }
  // The capsule's size now (the scene places the view at the top right).
  platform::ui::Size size() const;
  const ShellIndicatorGeometry& geometry() const { return current_; }
  // Called when the capsule's size changed.
  std::function<void()> onSizeChange;
  // Reads the state again (the state's observer calls it).
  void refresh();

 private:
  struct Key {
    int64_t windowCount;
    int64_t activePosition;
    std::set<int64_t> unread;
    bool operator==(const Key&) const = default;
  };
  void paint(cairo_t* cr, platform::ui::Size size) const;

  ShellIndicatorState& state_;
  platform::ui::Animator* animator_;
  std::shared_ptr<platform::ui::View> view_ = std::make_shared<platform::ui::View>();
  Key key_;
  ShellIndicatorGeometry previous_;
  ShellIndicatorGeometry current_;
  double progress_ = 1;  // of the cross-fade from previous_ to current_
  std::optional<platform::ui::Animator::Id> animation_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmoterm::shell
