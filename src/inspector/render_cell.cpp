// The "Cell" window (the cell picker) and the "Surface Info" window (geometry, font and
// mouse state of the surface).
#include <algorithm>
#include <cstdio>

#include "inspector/inspector.h"
#include "inspector/widgets.h"

namespace nuvix::inspector {

namespace {

using widgets::row;
using widgets::rowf;

const char* wideName(terminal::page::Cell::Wide w) {
  switch (w) {
    case terminal::page::Cell::Wide::narrow:
      return "narrow";
    case terminal::page::Cell::Wide::wide:
      return "wide";
    case terminal::page::Cell::Wide::spacer_tail:
      return "spacer_tail";
    case terminal::page::Cell::Wide::spacer_head:
      return "spacer_head";
  }
  return "narrow";
}

// Shows the code point in hex without padding, so the letter A reads "U+41".
void codepointSelectable(uint32_t cp) {
  char label[256];
  const int n = std::snprintf(label, sizeof label, "U+%X", cp);
  // snprintf returns a negative number on error and the full length it wanted on truncation, so
  // both are checked before the label is used.
  ImGui::Selectable(n >= 0 && static_cast<size_t>(n) < sizeof label ? label : "<internal error>");
}

// A pin as a row and column below the top of the active area; 0, 0 when there is none
// or it lies above the active area.
void gridRow(const char* label, const terminal::page::PageList& pages,
             const terminal::page::PageList::Pin* pin) {
  uint32_t r = 0, c = 0;
  if (pin != nullptr) {
    if (auto pt = pages.pointFromPin(terminal::page::Tag::active, *pin)) {
      r = pt->coord.y;
      c = pt->coord.x;
    }
  }
  rowf(label, "row=%u, col=%u", r, c);
}

}  // namespace

// Runs the picker and shows its result. The button asks for a pick and opens the popup; the popup
// then looks at cell_pick_ every frame, and once that reads `selected` it closes and the table
// below takes over.
void Inspector::renderCell() {
  if (ImGui::Button("Picker")) {
    requestCellPick();
    // OpenPopup() and BeginPopupModal() must be called with the same name at the same level of the
    // ID stack, or the popup does not appear.
    ImGui::OpenPopup("Cell Picker");
  }
  if (ImGui::BeginPopupModal("Cell Picker", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    if (cell_pick_ == CellPickState::selected) {
      ImGui::CloseCurrentPopup();
    } else {
      ImGui::TextUnformatted(
          "Click on a cell in the terminal to inspect it.\nThe click will be intercepted by "
          "the picker, \nso it won't be sent to the terminal.");
      ImGui::Separator();
      if (ImGui::Button("Cancel")) ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
  ImGui::Separator();
  if (cell_pick_ != CellPickState::selected) {
    ImGui::TextUnformatted("No cell selected.");
    return;
  }
  const surface::PickedCell& cell = picked_;
  if (!ImGui::BeginTable("table_cursor", 2)) return;
  rowf("Grid Position", "row=%u col=%u", cell.row, cell.col);
  row("Codepoints");
  if (ImGui::BeginListBox("##codepoints")) {
    // Code point 0 marks a cell without text; the extra code points are looked at only when there
    // is a base one.
    if (cell.codepoint == 0) {
      ImGui::Selectable("(empty)");
    } else {
      codepointSelectable(cell.codepoint);
      for (size_t i = 0; i < cell.extra_len; ++i)
        codepointSelectable(cell.extra_codepoints[i]);
    }
    ImGui::EndListBox();
  }
  rowf("Width Property", "%s", wideName(cell.wide));
  // The cell's contents come from picked_, while the terminal is needed only to resolve palette
  // indices to their present colours.
  const terminal::Terminal& t = surface_.terminalLocked();
  widgets::colorRow("Foreground Color", "color_fg", cell.style.fg_color, t);
  widgets::colorRow("Background Color", "color_bg", cell.style.bg_color, t);
  widgets::styleFlagRows(cell.style.flags);
  ImGui::EndTable();
  ImGui::TextDisabled("(Any styles not shown are not currently set)");
}

void Inspector::renderSurfaceInfo() {
  const renderer::Size& size = surface_.size();
  widgets::separatorText("Dimensions");
  if (ImGui::BeginTable("table_size", 2)) {
    rowf("Screen Size", "%upx x %upx", size.screen_width, size.screen_height);
    // Number of whole cells along one axis once the padding on both sides is taken off. A width of
    // 805 with padding 2 and 3 leaves 800, which at 10 pixels a cell makes 80 columns.
    const auto cells = [](uint32_t total, uint32_t a, uint32_t b, uint32_t cell) {
      // Added in 64 bits, as the sum of two 32-bit paddings could wrap.
      const uint64_t pad = uint64_t{a} + b;
      // Padding larger than the screen leaves no room instead of wrapping below zero. Together
      // with the check for a zero cell size and the minimum of 1, the result is defined for a
      // surface that has no size yet.
      const uint64_t room = total > pad ? total - pad : 0;
      const uint64_t n = cell > 0 ? room / cell : 0;
      return n > 0 ? n : 1;
    };
    rowf("Grid Size", "%lluc x %llur",
         static_cast<unsigned long long>(
             cells(size.screen_width, size.padding.left, size.padding.right, size.cell_width)),
         static_cast<unsigned long long>(
             cells(size.screen_height, size.padding.top, size.padding.bottom, size.cell_height)));
    rowf("Cell Size", "%upx x %upx", size.cell_width, size.cell_height);
    rowf("Window Padding", "T=%u B=%u L=%u R=%u px", size.padding.top, size.padding.bottom,
         size.padding.left, size.padding.right);
    ImGui::EndTable();
  }

  widgets::separatorText("Font");
  const font::RequestedSize font = surface_.fontSize();
  if (ImGui::BeginTable("table_font", 2)) {
    rowf("Size (Points)", "%.2f pt", static_cast<double>(font.points));
    // A point is 1/72 inch, so 12 points at 96 dpi are 16 pixels.
    rowf("Size (Pixels)", "%.2f px", static_cast<double>(font.points) * font.ydpi / 72.0);
    ImGui::EndTable();
  }

  widgets::separatorText("Mouse");
  const surface::Surface::MouseState& mouse = surface_.mouseState();
  const terminal::page::PageList& pages = surface_.terminalLocked().screen().pages();
  if (ImGui::BeginTable("table_mouse", 2)) {
    gridRow("Hover Grid", pages, hover_.pin ? &*hover_.pin : nullptr);
    // Relative to the top left of the grid, not of the surface. Over the padding the numbers go
    // negative: x = 3 with a left padding of 8 shows as -5px.
    rowf("Hover Point", "(%lldpx, %lldpx)",
         static_cast<long long>(hover_.x - static_cast<double>(size.padding.left)),
         static_cast<long long>(hover_.y - static_cast<double>(size.padding.top)));
    row("Click State");
    bool any = false;
    constexpr const char* kButtons[] = {"?",   "L",   "R",   "M",   "{4}", "{5}",
                                        "{6}", "{7}", "{8}", "{9}", "{10}"};
    for (size_t b = 0; b < mouse.button_states.size(); ++b) {
      if (mouse.button_states[b] == 0) continue;
      // SameLine() goes only between two labels, so the first one starts in the cell and the
      // others follow beside it.
      if (any) ImGui::SameLine();
      ImGui::TextUnformatted(kButtons[b]);
      any = true;
    }
    if (!any) ImGui::TextUnformatted("none");
    // The click pin counts while the page list still tracks it.
    const auto& tracked = pages.trackedPins();
    // The order of these tests matters. The pin is looked up by address among the tracked ones
    // first, and only a pin found there is dereferenced to read `garbage`; one that is no longer
    // tracked might not exist any more.
    const bool click_valid =
        mouse.click_pin != nullptr &&
        std::find(tracked.begin(), tracked.end(), mouse.click_pin) != tracked.end() &&
        !mouse.click_pin->garbage;
    gridRow("Click Grid", pages, click_valid ? mouse.click_pin : nullptr);
    // Negative positions are shown as 0, since they cannot be represented after the cast to an
    // unsigned type.
    rowf("Click Point", "(%llupx, %llupx)",
         static_cast<unsigned long long>(mouse.click_x > 0 ? mouse.click_x : 0),
         static_cast<unsigned long long>(mouse.click_y > 0 ? mouse.click_y : 0));
    ImGui::EndTable();
  }
}

}  // namespace nuvix::inspector
