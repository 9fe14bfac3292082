// The terminal settings: a round gear button on a glass bar, and the sheet it presents,
// which edits the one user setting, the terminal font size ("terminalFontSize" in the
// user defaults), in steps of 0.1 pt between 4.0 and 24.0. The sheet only writes the
// setting and says so; whoever shows the terminal applies the new size at once.
//
// The sheet rises from the bottom at half the window's height and can be dragged to the
// full height and back; "Done", a drag down from half height or a tap beside it closes it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/defaults/user_defaults.h"
#include "platform/ui/animator.h"
#include "platform/ui/gesture.h"
#include "platform/ui/view.h"

namespace velmoterm::shell {

class TerminalSettingsButton {
 public:
  static constexpr double iconSize = 17;

  explicit TerminalSettingsButton(std::function<void()> onTap);
  ~TerminalSettingsButton();
  TerminalSettingsButton(const TerminalSettingsButton&) = delete;
  TerminalSettingsButton& operator=(const TerminalSettingsButton&) = delete;

  // 38 × 38 pt: the bar of one unit height without side padding, a circle.
  const std::shared_ptr<platform::ui::View>& view() const { return view_; }
  platform::ui::Size size() const;
  // The round tappable area: inside the 19 pt circle.
  static bool hits(platform::ui::Point inButton);

 private:
  std::shared_ptr<platform::ui::View> view_;
  std::shared_ptr<platform::ui::TapGestureRecognizer> tap_;
};

// The sheet's font-size row: the stored value, and one step down or up.
class FontSizeStepper {
 public:
  explicit FontSizeStepper(platform::defaults::UserDefaults& defaults) : defaults_(defaults) {}
  // The stored size (7.0 when nothing is stored).
  double value() const;
  // "7.0 pt".
  std::string valueText() const;
  // One step; nothing at the limit. True when a new value was stored.
  bool decrement();
  bool increment();
  // Told of each stored value.
  std::function<void(double)> onChange;

 private:
  bool store(double v);
  platform::defaults::UserDefaults& defaults_;
};

class TerminalSettingsSheet {
 public:
  enum class Detent : uint8_t { medium, large };
  enum class Control : uint8_t { done, decrease, increase };
  struct Layout {
    platform::ui::Rect sheet;  // in the host's coordinates
    // In the sheet's coordinates.
    platform::ui::Rect grabber, title, done, row, label, decrease, value, increase, footer;
  };
  static constexpr double rowHeight = 52;  // a 44 pt row padded 4 pt above and below
  static constexpr double stepperSpacing = 16;
  static constexpr double valueMinWidth = 44;
  static constexpr double symbolSize = 24;
  // Of a drag on the sheet that changes its height, points.
  static constexpr double detentDragThreshold = 56;

  TerminalSettingsSheet(platform::defaults::UserDefaults& defaults,
                        platform::ui::Animator* animator);
  ~TerminalSettingsSheet();
  TerminalSettingsSheet(const TerminalSettingsSheet&) = delete;
  TerminalSettingsSheet& operator=(const TerminalSettingsSheet&) = delete;

  // The dimmed backdrop and the sheet over it; the scene adds it on top of everything
  // and sizes it to the window.
  const std::shared_ptr<platform::ui::View>& view() const { return backdrop_; }
  FontSizeStepper& stepper() { return stepper_; }

  bool presented() const { return presented_; }
  Detent detent() const { return detent_; }
  void present();
  void dismiss();
  void setDetent(Detent detent);
  // Lays the sheet out in a host of `size`.
  void layout(platform::ui::Size size);
  static Layout layoutFor(platform::ui::Size host, Detent detent);
  // What a tap at `inSheet` presses, if anything.
  std::optional<Control> controlAt(platform::ui::Point inSheet) const;
  void press(Control control);
  // Told when the sheet closes.
  std::function<void()> onDismiss;

 private:
  void paint(cairo_t* cr, platform::ui::Size size) const;
  void slide(double fromY, double toY, std::function<void()> done);
  void dragEnded(double translationY);

  FontSizeStepper stepper_;
  platform::ui::Animator* animator_;
  std::shared_ptr<platform::ui::View> backdrop_;
  std::shared_ptr<platform::ui::View> sheet_;
  std::vector<std::shared_ptr<platform::ui::GestureRecognizer>> recognizers_;
  platform::ui::Size host_;
  Layout layout_;
  Detent detent_ = Detent::medium;
  bool presented_ = false;
  double dragBaseY_ = 0;
  bool draggingSheet_ = false;
  std::optional<platform::ui::Animator::Id> animation_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmoterm::shell
