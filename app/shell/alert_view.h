// A modal alert over the window: a dimmed backdrop, a box with a title, a message and a
// row of buttons ("OK" alone, or a choice such as "Deny" and "Allow"). A button runs its
// action; a tap beside the box counts as the cancelling button. Either way the alert
// hides first.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/gesture.h"
#include "platform/ui/view.h"

namespace velmoterm::shell {

struct AlertAction {
  std::string title;
  std::function<void()> perform;
};

class AlertView {
 public:
  static constexpr double boxWidth = 270;

  AlertView();
  ~AlertView();
  AlertView(const AlertView&) = delete;
  AlertView& operator=(const AlertView&) = delete;

  const std::shared_ptr<platform::ui::View>& view() const { return backdrop_; }
  // One "OK" button; any dismissal runs `onDismiss`.
  void present(std::string title, std::string message, std::function<void()> onDismiss);
  // The buttons left to right; a tap beside the box presses `actions[cancelIndex]`.
  void present(std::string title, std::string message, std::vector<AlertAction> actions,
               size_t cancelIndex);
  // Hides it without running any action.
  void hide();
  bool presented() const { return !backdrop_->hidden(); }
  const std::string& title() const { return title_; }
  const std::string& message() const { return message_; }
  std::vector<std::string> buttonTitles() const;
  // The button's frame in the backdrop's (the window's) coordinates.
  platform::ui::Rect buttonFrame(size_t index) const;
  void layout(platform::ui::Size window);
  // What the cancelling button does (tests press it).
  void pressOK();
  // Presses the button with this title; false when none is shown.
  bool press(const std::string& title);

 private:
  void pressAt(size_t index);
  void paint(cairo_t* cr, platform::ui::Size size) const;
  platform::ui::Rect boxRect() const;
  platform::ui::Rect buttonRowRect() const;

  std::shared_ptr<platform::ui::View> backdrop_;
  std::shared_ptr<platform::ui::TapGestureRecognizer> tap_;
  std::string title_;
  std::string message_;
  std::vector<std::string> messageLines_;
  std::vector<AlertAction> actions_;
  size_t cancelIndex_ = 0;
};

}  // namespace velmoterm::shell
