// The window scene's chrome over the terminal and the keyboard: at the top right the
// tmux window indicator and the settings button side by side, the in-app banner 12 pt
// below them; the settings sheet and the dictation alert over everything. It joins the
// app delegate to the shell state: a tapped notification navigates to its window, a
// banner whose window becomes active goes, a banner for another window marks it unread,
// and a tapped banner opens its window.
//
//   AppScene scene({queue, animator, defaults, delegate, shellState});
//   scene.install(root);            // above the terminal and the keyboard
//   scene.layout(windowSize, 0);    // on every size change
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/main_queue.h"
#include "platform/ui/animator.h"
#include "platform/ui/view.h"
#include "shell/alert_view.h"
#include "shell/app_delegate.h"
#include "shell/in_app_notification_banner.h"
#include "shell/shell_indicator_state.h"
#include "shell/shell_indicator_view.h"
#include "shell/terminal_settings.h"

namespace velmoterm::shell {

// The layout constants of the window content, points.
struct TerminalLayout {
  static constexpr double topSafeAreaTrim = 10;
  static constexpr double horizontalInset = 3;
  static constexpr double verticalOffset = 3;
  static constexpr double overlayTopInset = 6;
  static constexpr double overlayTrailingInset = 14;
  static constexpr double overlaySpacing = 12;  // between the indicator row and the banner
  static constexpr double rowSpacing = 8;       // between the indicator and the button
  // The content begins 10 pt inside the top safe area, never above the window.
  static double contentTopInset(double safeAreaTop);
};

class AppScene {
 public:
  // The banner's arrival and departure: a spring of 0.35 s without bounce.
  static constexpr double bannerTransitionDuration = 0.35;

  struct Services {
    platform::dispatch::MainQueue& queue;
    platform::ui::Animator* animator;  // none: changes happen at once
    platform::defaults::UserDefaults& defaults;
    VelmoTermAppDelegate& delegate;
    ShellIndicatorState& shellState;
  };

  explicit AppScene(Services services);
  ~AppScene();
  AppScene(const AppScene&) = delete;
  AppScene& operator=(const AppScene&) = delete;

  // Adds the chrome to `root` (above what is there) and hands the shell state to the
  // delegate, as the content's first appearance does.
  void install(const std::shared_ptr<platform::ui::View>& root);
  void layout(platform::ui::Size window, double safeAreaTop);

  // Told of each font size the settings sheet stores.
  std::function<void(double)> onFontSizeChanged;

  // While the terminal's top-right cells hold text to read (the connection's status lines,
  // tmux's copy-mode position), the indicator and the settings button yield: they are
  // hidden and take no touches, and come back when the cells are free.
  void setTerminalTopRightInUse(bool inUse);
  bool chromeYields() const { return chromeYields_; }

  // The dictation alert: shown while `error` holds a text; its dismissal runs `cleared`.
  void showDictationError(const std::optional<std::string>& error, std::function<void()> cleared);

  ShellIndicatorView& indicator() { return indicator_; }
  TerminalSettingsButton& settingsButton() { return button_; }
  TerminalSettingsSheet& settingsSheet() { return sheet_; }
  AlertView& alert() { return alert_; }
  // The banner on screen (also while it leaves), if any.
  InAppNotificationBanner* banner() const { return banner_.get(); }

 private:
  // Runs the change handlers for whatever changed since the last run, then puts the
  // banner slot in step with the delegate.
  void sync();
  void runChangeHandlers();
  void syncBanner();
  InAppNotificationBanner::Callbacks bannerCallbacks(const InAppNotification& n);
  void placeChrome();
  void slideBanner(bool in, std::function<void()> done);

  Services s_;
  ShellIndicatorView indicator_;
  TerminalSettingsButton button_;
  TerminalSettingsSheet sheet_;
  AlertView alert_;
  std::weak_ptr<platform::ui::View> root_;
  platform::ui::Size window_;
  double topInset_ = 0;
  bool chromeYields_ = false;

  // What the change handlers saw last.
  std::optional<int64_t> seenPending_;
  std::optional<int64_t> seenActive_;
  std::optional<InAppNotification> seenNotification_;
  bool syncing_ = false;
  bool syncAgain_ = false;

  std::unique_ptr<InAppNotificationBanner> banner_;
  bool bannerLeaving_ = false;
  std::optional<platform::ui::Animator::Id> bannerAnimation_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmoterm::shell
