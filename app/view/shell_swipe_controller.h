// The tmux window swipe's recogniser: a one-finger horizontal pan that may begin when the
// host says the direction is possible, reporting its phases to the host (the terminal
// view, which slides a snapshot and switches the window). Main thread only.
#pragma once

#include <memory>
#include <string_view>

#include "platform/ui/gesture.h"
#include "platform/ui/view.h"
#include "ssh/terminal_shell_swipe_direction.h"

namespace velmoterm::view {

class TerminalShellSwipeHost {
 public:
  virtual ~TerminalShellSwipeHost() = default;
  virtual void setSurfaceFocus(bool focused, std::string_view reason) = 0;
  virtual bool canSwipeShell(ssh::TerminalShellSwipeDirection direction) const = 0;
  virtual void beginShellSwipePan() = 0;
  // Points since the swipe began.
  virtual void updateShellSwipePan(double translationX) = 0;
  // Points, and points per second.
  virtual void endShellSwipePan(double translationX, double velocityX) = 0;
};

class TerminalShellSwipeController {
 public:
  explicit TerminalShellSwipeController(std::weak_ptr<TerminalShellSwipeHost> host)
      : host_(std::move(host)) {}
  ~TerminalShellSwipeController() {
    if (auto pan = panGesture_.lock()) pan->disconnect();
  }
  TerminalShellSwipeController(const TerminalShellSwipeController&) = delete;
  TerminalShellSwipeController& operator=(const TerminalShellSwipeController&) = delete;

  void installGestures(platform::ui::View& view);
  bool isPanning() const { return isPanning_; }

 private:
  bool shouldBegin(platform::ui::GestureRecognizer& r) const;
  void handlePan(platform::ui::PanGestureRecognizer& pan);

  std::weak_ptr<TerminalShellSwipeHost> host_;
  std::weak_ptr<platform::ui::GestureRecognizer> panGesture_;
  bool isPanning_ = false;
};

}  // namespace velmoterm::view
