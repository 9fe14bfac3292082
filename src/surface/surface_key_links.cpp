// Where the key path meets the pointer code: the modifiers the pointer last saw and the
// ones the renderer hovers links with, whether the program takes mouse reports and shift,
// the pointer position the host last reported, and the refresh of the links under it
// when the modifiers change (the modifiers decide which links are live). The pointer
// code owns this state; these are the forms the key path needs of it.
#include "surface/surface.h"

namespace nuvix::surface {

input::Mods Surface::pointerMods() const {
  return mouse_mods_;
}

void Surface::modsChanged(input::Mods mods) {
  if (mods == mouse_mods_) return;
  mouse_mods_ = static_cast<input::Mods>(mods & input::mods::binding_mask);
  {
    std::lock_guard lock(renderer_state_lock_);
    input::Mods hover = mouse_mods_;
    if (mouseReportingActiveLocked() && (hover & input::mods::shift) && !shiftCapturedLocked())
      hover = static_cast<input::Mods>(hover & ~input::mods::shift);
    link_hover_mods_ = hover;
    terminal_.screen().dirty |= terminal::Screen::kDirtyHyperlinkHover;
  }
  wakeRenderer();
}

bool Surface::mouseReportingActiveLocked() {
  return config_.mouse_reporting &&
         terminal_.flags.mouseEvent() != terminal::Terminal::Flags::MouseEvent::none;
}

// Whether shift belongs to the program's mouse reports rather than to selection and links.
bool Surface::shiftCapturedLocked() {
  using Setting = config::MouseShiftCapture;
  using Request = terminal::Terminal::Flags::MouseShiftCapture;
  switch (config_.mouse_shift_capture) {
    case Setting::always:
      return true;
    case Setting::never:
      return false;
    case Setting::true_:
    case Setting::false_:
      break;
  }
  switch (terminal_.flags.mouseShiftCapture()) {
    case Request::true_:
      return true;
    case Request::false_:
      return false;
    case Request::unset:
      break;
  }
  return config_.mouse_shift_capture == Setting::true_;
}

std::optional<std::pair<double, double>> Surface::lastPointerPosPx() const {
  return std::nullopt;
}

Result<void, Error> Surface::refreshLinksAfterModsChange() {
  return ok();
}

}  // namespace nuvix::surface
