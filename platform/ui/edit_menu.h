// An edit menu drawn by our own view layer: a dark rounded bar of titled actions
// ("Copy", "Select All") shown over a host view, above a target rectangle (below it where
// there is no room above), kept inside the host's bounds. A tap on an action dismisses
// the menu, then runs the action. The menu view takes its own touches.
//
//   EditMenuInteraction menu;
//   menu.menuForConfiguration = [](auto&) { return std::vector<EditMenuAction>{...}; };
//   menu.targetRectForConfiguration = [](auto& c) { return Rect{c.sourcePoint.x, ..., 1, 1}; };
//   menu.install(terminalView);
//   menu.presentEditMenu({.sourcePoint = {40, 80}});
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/view.h"

namespace platform::ui {

class GestureRecognizer;

struct EditMenuAction {
  std::string title;
  std::function<void()> perform;
};

struct EditMenuConfiguration {
  Point sourcePoint;
};

class EditMenuInteraction {
 public:
  // Points: the height of the bar, the padding around each title, the gap to the target.
  static constexpr double kHeight = 36;
  static constexpr double kItemPadding = 14;
  static constexpr double kGap = 8;
  static constexpr double kFontSize = 15;

  EditMenuInteraction() = default;
  ~EditMenuInteraction();
  EditMenuInteraction(const EditMenuInteraction&) = delete;
  EditMenuInteraction& operator=(const EditMenuInteraction&) = delete;

  // The delegate: the actions, and the rectangle to point at (none: the null rectangle,
  // and the menu is not shown).
  std::function<std::vector<EditMenuAction>(const EditMenuConfiguration&)> menuForConfiguration;
  std::function<std::optional<Rect>(const EditMenuConfiguration&)> targetRectForConfiguration;

  // The view the menu appears over (held weakly).
  void install(const std::shared_ptr<View>& host) { host_ = host; }
  // Shows the menu for `configuration`, replacing one shown already.
  void presentEditMenu(const EditMenuConfiguration& configuration);
  // Harmless when no menu is shown.
  void dismissMenu();

  bool visible() const { return menu_ != nullptr; }
  // The shown menu's view and action titles (none / empty when hidden).
  const std::shared_ptr<View>& menuView() const { return menu_; }
  std::vector<std::string> titles() const;
  // Dismisses, then runs the action with this title; false when none is shown.
  bool perform(const std::string& title);

  // A finger went down on `hit`: a menu shown over another view's tree goes, as a system
  // menu goes at a touch elsewhere (a key typed on the keyboard). Touches on the host's
  // own tree are the host's to handle. Main thread only.
  static void touchBegan(const View* hit);

 private:
  void tapped(Point inMenu);

  std::weak_ptr<View> host_;
  std::shared_ptr<View> menu_;
  std::vector<std::weak_ptr<GestureRecognizer>> menuTaps_;  // disconnected at the end
  std::vector<EditMenuAction> actions_;
  std::vector<double> itemEdges_;  // the right edge of each item, points
};

}  // namespace platform::ui
