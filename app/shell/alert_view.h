// A modal alert over the window: a dimmed backdrop, a box with a title, a message and
// one "OK" button. Any dismissal (the button, a tap beside the box) runs `onDismiss`.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/gesture.h"
#include "platform/ui/view.h"

namespace velmoterm::shell {

class AlertView {
 public:
  static constexpr double boxWidth = 270;

  AlertView();
  ~AlertView();
  AlertView(const AlertView&) = delete;
  AlertView& operator=(const AlertView&) = delete;

  const std::shared_ptr<platform::ui::View>& view() const { return backdrop_; }
  void present(std::string title, std::string message, std::function<void()> onDismiss);
  // Hides it without running `onDismiss`.
  void hide();
  bool presented() const { return !backdrop_->hidden(); }
  const std::string& message() const { return message_; }
  void layout(platform::ui::Size window);
  // What the button does (tests press it).
  void pressOK();

 private:
  void paint(cairo_t* cr, platform::ui::Size size) const;
  platform::ui::Rect boxRect() const;
  platform::ui::Rect buttonRect() const;

  std::shared_ptr<platform::ui::View> backdrop_;
  std::shared_ptr<platform::ui::TapGestureRecognizer> tap_;
  std::string title_;
  std::string message_;
  std::vector<std::string> messageLines_;
  std::function<void()> onDismiss_;
};

}  // namespace velmoterm::shell
