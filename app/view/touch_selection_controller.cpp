/*
 * Lets a finger select terminal text and act on it through an edit menu. A long press is played to
 * the core as a left-button drag with shift held, and a tap while something is selected is played
 * as a plain click that clears it. The core owns the selection: it is read back afresh when the
 * menu is placed or text is copied, and the record it fills must be freed. selectionGestureActive_
 * ties press, moves and release together, while selectionMenuAnchorPoint_ and selectionMenuRows_
 * tell targetRect where the menu belongs, so they are set before it is presented.
 */
#include "view/touch_selection_controller.h"

#include <algorithm>

#include "runtime/text.h"
#include "runtime/velmo_log.h"

namespace velmoterm::view {

using platform::ui::GestureRecognizer;
using platform::ui::GestureState;
using platform::ui::Point;
using platform::ui::Rect;
using runtime::VelmoLog;

namespace {
constexpr auto kNoSelectionMods = static_cast<nuvix_input_mods_e>(0);
}  // namespace

TerminalTouchSelectionController::TerminalTouchSelectionController(
    std::weak_ptr<TerminalTouchSelectionHost> host, platform::ui::Pasteboard& pasteboard,
    std::function<void()> selectionStartHaptic, SurfaceInputCalls calls)
    : host_(std::move(host)),
      pasteboard_(pasteboard),
      selectionStartHaptic_(std::move(selectionStartHaptic)),
      calls_(calls) {
  editMenu_.menuForConfiguration = [weak = std::weak_ptr<TerminalTouchSelectionController*>(self_)](
                                       const platform::ui::EditMenuConfiguration&) {
    // The member to call is bound behind a weak handle, so an action chosen after the handle has
    // expired does nothing.
    const auto action = [weak](void (TerminalTouchSelectionController::*member)()) {
      return [weak, member] {
        if (auto self = weak.lock()) ((*self)->*member)();
      };
    };
    return std::vector<platform::ui::EditMenuAction>{
        {"Copy", action(&TerminalTouchSelectionController::copyCurrentSelectionToPasteboard)},
        {"Select All", action(&TerminalTouchSelectionController::selectAll)},
    };
  };
  editMenu_.targetRectForConfiguration = [this](const platform::ui::EditMenuConfiguration& c) {
    return targetRect(c);
  };
}

TerminalTouchSelectionController::~TerminalTouchSelectionController() {
  if (auto tap = tapGesture_.lock()) tap->disconnect();
  if (auto press = longPressGesture_.lock()) press->disconnect();
}

void TerminalTouchSelectionController::installInteractions(
    const std::shared_ptr<platform::ui::View>& view) {
  auto longPress = std::make_shared<platform::ui::LongPressGestureRecognizer>(
      [this](GestureRecognizer& r) { handleLongPressSelection(r); }, minimumPressDuration,
      allowableMovement);
  auto tap = std::make_shared<platform::ui::TapGestureRecognizer>(
      [this](GestureRecognizer& r) { handleTapToClearSelection(r); });
  // Only while there is a selection: otherwise the tap is left to the other recognisers.
  tap->shouldReceiveTouch = [this](GestureRecognizer&) { return hasSelection(); };
  tap->requireToFail(longPress);
  view->addGestureRecognizer(tap);
  view->addGestureRecognizer(longPress);
  editMenu_.install(view);
  tapGesture_ = tap;
  longPressGesture_ = longPress;
}

// lastGesturePoint_ is kept, so targetRect and selectAll still have a point to fall back on.
void TerminalTouchSelectionController::cancelInteraction() {
  selectionGestureActive_ = false;
  selectionMenuAnchorPoint_.reset();
  dismissEditMenu();
}

// A point past an edge is moved onto it: in a 300 pt wide view, x = 320 becomes 300. For an empty
// rect the result is its origin.
Point TerminalTouchSelectionController::clampedPoint(Point p, Rect r) {
  return {std::min(std::max(p.x, r.minX()), r.maxX()), std::min(std::max(p.y, r.minY()), r.maxY())};
}

void TerminalTouchSelectionController::applyMousePosition(Point p, nuvix_input_mods_e mods) {
  auto host = host_.lock();
  if (!host || host->nuvixSurface() == nullptr) return;
  calls_.mousePos(host->nuvixSurface(), p.x, p.y, mods);
}

void TerminalTouchSelectionController::handleLongPressSelection(GestureRecognizer& r) {
  auto host = host_.lock();
  if (!host || r.view() == nullptr) return;
  const Point p = clampedPoint(r.location(), host->surfaceBounds());
  lastGesturePoint_ = p;
  switch (r.state()) {
    case GestureState::began:
      // The old menu and any running scroll end before the press goes out, so the text doesn't
      // move under the start of the new selection.
      dismissEditMenu();
      host->cancelScrollMomentumForSelection();
      host->setSurfaceFocus(true, "selectionLongPressBegan");
      beginSelection(p);
      break;
    case GestureState::changed:
      updateSelection(p);
      break;
    case GestureState::ended:
      endSelection(p, false);
      break;
    case GestureState::cancelled:
    case GestureState::failed:
      endSelection(p, true);
      break;
    case GestureState::possible:
      break;
  }
}

void TerminalTouchSelectionController::beginSelection(Point p) {
  auto host = host_.lock();
  if (!host || host->nuvixSurface() == nullptr) return;
  applyMousePosition(p, NUVIX_MODS_SHIFT);
  const bool consumed = calls_.mouseButton(host->nuvixSurface(), NUVIX_MOUSE_PRESS,
                                           NUVIX_MOUSE_LEFT, NUVIX_MODS_SHIFT);
  // The gesture counts as active whatever the press answered, since the release has to follow it;
  // the answer is only logged.
  selectionGestureActive_ = true;
  if (selectionStartHaptic_) selectionStartHaptic_();
  VelmoLog::terminal.info("touch selection began event_consumed={}", consumed);
}

void TerminalTouchSelectionController::updateSelection(Point p) {
  if (selectionGestureActive_) applyMousePosition(p, NUVIX_MODS_SHIFT);
}

void TerminalTouchSelectionController::endSelection(Point p, bool cancelled) {
  if (!selectionGestureActive_) {
    // No press was sent for this gesture, or the interaction was cancelled meanwhile; a normal
    // lift still offers the menu for text already selected.
    if (!cancelled) presentEditMenuIfSelectionExists(p);
    return;
  }
  auto host = host_.lock();
  if (!host || host->nuvixSurface() == nullptr) {
    selectionGestureActive_ = false;
    return;
  }
  applyMousePosition(p, NUVIX_MODS_SHIFT);
  // The release goes out for a cancelled gesture too, so the core isn't left with the button down.
  // The text selected up to then isn't cleared here.
  calls_.mouseButton(host->nuvixSurface(), NUVIX_MOUSE_RELEASE, NUVIX_MOUSE_LEFT, NUVIX_MODS_SHIFT);
  selectionGestureActive_ = false;
  if (cancelled) {
    dismissEditMenu();
    return;
  }
  presentEditMenuIfSelectionExists(p);
  VelmoLog::terminal.info("touch selection ended");
}

void TerminalTouchSelectionController::handleTapToClearSelection(GestureRecognizer& r) {
  if (r.state() != GestureState::ended) return;
  auto host = host_.lock();
  if (!host || r.view() == nullptr || !hasSelection()) return;
  const Point p = clampedPoint(r.location(), host->surfaceBounds());
  lastGesturePoint_ = p;
  selectionMenuAnchorPoint_.reset();
  dismissEditMenu();
  host->cancelScrollMomentumForSelection();
  host->setSurfaceFocus(true, "selectionTapClear");
  clearSelection(p);
  VelmoLog::terminal.info("touch selection cleared by tap");
}

void TerminalTouchSelectionController::clearSelection(Point p) {
  auto host = host_.lock();
  if (!host || host->nuvixSurface() == nullptr) return;
  // There is no separate call here for clearing: a click without modifiers does it, and the move
  // puts that click under the finger.
  applyMousePosition(p, kNoSelectionMods);
  calls_.mouseButton(host->nuvixSurface(), NUVIX_MOUSE_PRESS, NUVIX_MOUSE_LEFT, kNoSelectionMods);
  calls_.mouseButton(host->nuvixSurface(), NUVIX_MOUSE_RELEASE, NUVIX_MOUSE_LEFT, kNoSelectionMods);
}

bool TerminalTouchSelectionController::hasSelection() const {
  auto host = host_.lock();
  return host && host->nuvixSurface() != nullptr && calls_.hasSelection(host->nuvixSurface());
}

// The core gives each end of the selection at its row's baseline, which lies in the
// lower half of the row: from a cell height above the first to half of one below the last
// covers the rows.
std::optional<Rect> TerminalTouchSelectionController::selectedRows(
    const nuvix_text_s& record, const nuvix_surface_size_s& size) const {
  auto host = host_.lock();
  if (!host || size.height_px == 0 || size.cell_height_px == 0) return std::nullopt;
  const Rect bounds = host->surfaceBounds();
  if (!(bounds.height > 0)) return std::nullopt;
  // Turns the cell height into points: 40 px in a 1200 px surface shown 600 pt high is 20 pt.
  // Baselines at 115 and 155 then give top 95, bottom 165 and height 70. The max copes with an end
  // above the start.
  const double cell = size.cell_height_px * bounds.height / size.height_px;
  const double top = record.start_y - cell;
  const double bottom = std::max(record.end_y, record.start_y) + cell / 2;
  return Rect{record.start_x, top, 1, bottom - top};
}

std::optional<TerminalTouchSelectionController::SelectionSnapshot>
TerminalTouchSelectionController::currentSelectionSnapshot() const {
  if (!hasSelection()) return std::nullopt;
  nuvix_surface_t surface = host_.lock()->nuvixSurface();
  nuvix_text_s record{};
  // Once this succeeds there must be no early return before freeText: the record has to be handed
  // back, and the text is copied out before that.
  if (!calls_.readSelection(surface, &record)) return std::nullopt;
  std::optional<SelectionSnapshot> snapshot;
  if (record.text != nullptr && record.text_len > 0) {
    std::string text = runtime::repairUtf8(std::string_view(record.text, record.text_len));
    if (!text.empty()) {
      snapshot = SelectionSnapshot{std::move(text), std::nullopt, std::nullopt};
      // Negative coordinates are taken as no position; the text is still usable, and the menu then
      // falls back to the caller's point.
      if (record.start_x >= 0 && record.start_y >= 0) {
        snapshot->anchorPoint = Point{record.start_x, record.start_y};
        snapshot->rows = selectedRows(record, calls_.size(surface));
      }
    }
  }
  calls_.freeText(surface, &record);
  return snapshot;
}

void TerminalTouchSelectionController::presentEditMenuIfSelectionExists(Point preferredPoint) {
  const std::optional<SelectionSnapshot> snapshot = currentSelectionSnapshot();
  if (!snapshot) {
    dismissEditMenu();
    return;
  }
  auto host = host_.lock();
  const Rect bounds = host ? host->surfaceBounds() : Rect{};
  const Point p = clampedPoint(snapshot->anchorPoint.value_or(preferredPoint), bounds);
  // The clamped point is what gets stored, because targetRect compares it with its own clamped
  // result.
  selectionMenuAnchorPoint_ = p;
  // The menu keeps clear of the selected rows, above or below them.
  selectionMenuRows_ = snapshot->rows;
  editMenu_.presentEditMenu({p});
  logEditMenuPlacement();
}

void TerminalTouchSelectionController::logEditMenuPlacement() const {
  const std::shared_ptr<platform::ui::View>& menu = editMenu_.menuView();
  if (!menu) return;
  // In window points, with the actions left to right: what a pointer driving the app from
  // outside needs to tap one of them.
  const Point inMenu = menu->convertFromWindow({0, 0});
  std::string titles;
  for (const std::string& title : editMenu_.titles())
    titles.append(titles.empty() ? "" : ",").append(title);
  // The window's origin seen from the menu is minus the menu's position: (-40, -200) means it sits
  // at 40, 200. Subtracting from 0.0 instead of negating avoids printing a negative zero.
  VelmoLog::terminal.debug("touch selection menu shown x={} y={} width={} height={} actions={}",
                           0.0 - inMenu.x, 0.0 - inMenu.y, menu->frame().width,
                           menu->frame().height, platform::log::pub(titles));
}

std::optional<Rect> TerminalTouchSelectionController::targetRect(
    const platform::ui::EditMenuConfiguration& c) const {
  auto host = host_.lock();
  if (!host) return std::nullopt;
  const Point p =
      clampedPoint(selectionMenuAnchorPoint_.value_or(lastGesturePoint_.value_or(c.sourcePoint)),
                   host->surfaceBounds());
  // The rows are used only if clamping leaves the stored anchor where it was. With no anchor, or
  // with one that now lies outside the view's bounds, the target is a single point.
  if (selectionMenuRows_ && selectionMenuAnchorPoint_ == p)
    return Rect{p.x, selectionMenuRows_->y, 1, selectionMenuRows_->height};
  return Rect{p.x, p.y, 1, 1};
}

void TerminalTouchSelectionController::copyCurrentSelectionToPasteboard() {
  // The selection is read again when Copy is chosen, so the clipboard gets what is selected then;
  // with nothing selected it keeps its old content.
  const std::optional<SelectionSnapshot> snapshot = currentSelectionSnapshot();
  if (!snapshot) return;
  pasteboard_.setText(platform::ui::PasteboardKind::Clipboard, snapshot->text);
}

void TerminalTouchSelectionController::selectAll() {
  if (!performBindingAction("select_all")) return;
  // The point only matters if the new selection reports no position. With neither point known the
  // text stays selected but the menu isn't presented again.
  const std::optional<Point> p =
      selectionMenuAnchorPoint_ ? selectionMenuAnchorPoint_ : lastGesturePoint_;
  if (!p) return;
  presentEditMenuIfSelectionExists(*p);
}

bool TerminalTouchSelectionController::performBindingAction(std::string_view action) {
  auto host = host_.lock();
  if (!host || host->nuvixSurface() == nullptr) return false;
  // The length goes along, so the action need not end in a null character.
  return calls_.bindingAction(host->nuvixSurface(), action.data(), action.size());
}

}  // namespace velmoterm::view
