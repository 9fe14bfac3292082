// Small drawing helpers shared by the inspector's windows: label-value table rows and
// the rows that describe a cursor or a style.
#pragma once

#include <imgui.h>

#include <cstdarg>
#include <cstdint>
#include <string_view>

#include "inspector/vt_event.h"
#include "terminal/page/style.h"
#include "terminal/terminal.h"

namespace nuvix::inspector::widgets {

// Options used throughout the windows.
inline constexpr ImGuiWindowFlags kWindowFlags = ImGuiWindowFlags_NoFocusOnAppearing;
inline constexpr ImGuiTreeNodeFlags kHeaderFlags = ImGuiTreeNodeFlags_DefaultOpen;
inline constexpr ImGuiColorEditFlags kColorFlags =
    ImGuiColorEditFlags_DisplayHex | ImGuiColorEditFlags_NoLabel | ImGuiColorEditFlags_NoPicker;

// A text of `s`, which need not end in NUL.
inline void text(std::string_view s) {
  ImGui::TextUnformatted(s.data(), s.data() + s.size());
}
// A new row: the label in the first cell, the second cell current.
inline void row(const char* label) {
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::TextUnformatted(label);
  ImGui::TableSetColumnIndex(1);
}
// A row whose value is formatted.
[[gnu::format(printf, 2, 3)]] inline void rowf(const char* label, const char* format, ...) {
  row(label);
  va_list args;
  va_start(args, format);
  ImGui::TextV(format, args);
  va_end(args);
}
// A heading line (this ImGui has no separator with text): a separator and the text.
inline void separatorText(const char* label) {
  ImGui::Separator();
  ImGui::TextUnformatted(label);
}

// "Foreground Color" or "Background Color" rows of a style colour; `id` names the
// colour editor ("color_fg", "color_bg"). The editor shows a copy.
void colorRow(const char* label, const char* id, const terminal::page::Color& color,
              const terminal::Terminal& terminal);
// One "true" row per set style flag, in the windows' order.
void styleFlagRows(uint16_t flags);
// The rows of a cursor.
void cursorRows(const terminal::Terminal& terminal, const termio::CursorCopy& cursor);

}  // namespace nuvix::inspector::widgets
