// Touch selection on the terminal view: a long press (0.35 s, within 36 pt) and drag select
// text through the core's own selection (shift-left mouse events), a tap clears it, and an
// edit menu offers "Copy" and "Select All". The controller keeps no selection of its own;
// it reads the core's when the menu needs it. Main thread only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "nuvix.h"
#include "platform/ui/edit_menu.h"
#include "platform/ui/gesture.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/view.h"
#include "view/surface_input_calls.h"

namespace velmoterm::view {

class TerminalTouchSelectionHost {
 public:
  virtual ~TerminalTouchSelectionHost() = default;
  virtual nuvix_surface_t nuvixSurface() const = 0;
  virtual platform::ui::Rect surfaceBounds() const = 0;
  virtual void setSurfaceFocus(bool focused, std::string_view reason) = 0;
  virtual void cancelScrollMomentumForSelection() = 0;
};

class TerminalTouchSelectionController {
 public:
  static constexpr std::chrono::milliseconds minimumPressDuration{350};
  static constexpr double allowableMovement = 36;  // points

  // `selectionStartHaptic` plays the selection-start haptic (none: no haptic).
  TerminalTouchSelectionController(std::weak_ptr<TerminalTouchSelectionHost> host,
                                   platform::ui::Pasteboard& pasteboard,
                                   std::function<void()> selectionStartHaptic,
                                   SurfaceInputCalls calls = {});
  ~TerminalTouchSelectionController();
  TerminalTouchSelectionController(const TerminalTouchSelectionController&) = delete;
  TerminalTouchSelectionController& operator=(const TerminalTouchSelectionController&) = delete;

  // Adds the tap-to-clear recogniser, then the long press (the tap waits for it to fail),
  // and installs the edit menu over `view`.
  void installInteractions(const std::shared_ptr<platform::ui::View>& view);
  // Ends a selection gesture without telling the core, and dismisses the menu.
  void cancelInteraction();

  bool selectionGestureActive() const { return selectionGestureActive_; }
  std::optional<platform::ui::Point> selectionMenuAnchorPoint() const {
    return selectionMenuAnchorPoint_;
  }
  platform::ui::EditMenuInteraction& editMenu() { return editMenu_; }

 private:
  struct SelectionSnapshot {
    std::string text;
    std::optional<platform::ui::Point> anchorPoint;
    // From the anchor's x, the selected rows' height: the top of the first row to the
    // bottom of the last one (a little more, never less), in the view's points.
    std::optional<platform::ui::Rect> rows;
  };

  void handleLongPressSelection(platform::ui::GestureRecognizer& r);
  std::optional<platform::ui::Rect> selectedRows(const nuvix_text_s& record,
                                                 const nuvix_surface_size_s& size) const;
  void handleTapToClearSelection(platform::ui::GestureRecognizer& r);
  void beginSelection(platform::ui::Point p);
  void updateSelection(platform::ui::Point p);
  void endSelection(platform::ui::Point p, bool cancelled);
  void clearSelection(platform::ui::Point p);
  void applyMousePosition(platform::ui::Point p, nuvix_input_mods_e mods);
  static platform::ui::Point clampedPoint(platform::ui::Point p, platform::ui::Rect r);
  bool hasSelection() const;
  std::optional<SelectionSnapshot> currentSelectionSnapshot() const;
  void presentEditMenuIfSelectionExists(platform::ui::Point preferredPoint);
  void logEditMenuPlacement() const;
  void dismissEditMenu() { editMenu_.dismissMenu(); }
  void copyCurrentSelectionToPasteboard();
  void selectAll();
  bool performBindingAction(std::string_view action);
  std::optional<platform::ui::Rect> targetRect(const platform::ui::EditMenuConfiguration& c) const;

  std::weak_ptr<TerminalTouchSelectionHost> host_;
  platform::ui::Pasteboard& pasteboard_;
  std::function<void()> selectionStartHaptic_;
  SurfaceInputCalls calls_;
  bool selectionGestureActive_ = false;
  std::optional<platform::ui::Point> lastGesturePoint_;
  std::optional<platform::ui::Point> selectionMenuAnchorPoint_;
  std::optional<platform::ui::Rect> selectionMenuRows_;
  std::weak_ptr<platform::ui::GestureRecognizer> tapGesture_;
  std::weak_ptr<platform::ui::GestureRecognizer> longPressGesture_;
  platform::ui::EditMenuInteraction editMenu_;
  // Held by the menu's actions: once the controller is gone they do nothing.
  std::shared_ptr<TerminalTouchSelectionController*> self_ =
      std::make_shared<TerminalTouchSelectionController*>(this);
};

}  // namespace velmoterm::view
