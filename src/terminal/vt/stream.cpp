/*
 * Turns stream enums and parsed sequences into readable text. The enumName overloads look a value
 * up by position in a constant table, while the detail formatters write a CSI or ESC command into
 * a buffer the caller supplies. Nothing here keeps state between calls.
 */
#include "terminal/vt/stream.h"

namespace nuvix::terminal::vt {

// The value is the index, so the names must stand in the order Action declares them; a new action
// needs its name at the same position.
std::string_view enumName(Action a) {
  static constexpr std::string_view kNames[] = {
      "print",
      "print_repeat",
      "bell",
      "backspace",
      "horizontal_tab",
      "horizontal_tab_back",
      "linefeed",
      "carriage_return",
      "enquiry",
      "invoke_charset",
      "configure_charset",
      "cursor_up",
      "cursor_down",
      "cursor_right",
      "cursor_left",
      "cursor_col",
      "cursor_row",
      "cursor_col_relative",
      "cursor_row_relative",
      "cursor_pos",
      "erase_display",
      "erase_line",
      "insert_blanks",
      "insert_lines",
      "delete_lines",
      "delete_chars",
      "erase_chars",
      "scroll_up",
      "scroll_down",
      "tab_set",
      "tab_clear_current",
      "tab_clear_all",
      "tab_reset",
      "set_mode",
      "reset_mode",
      "save_mode",
      "restore_mode",
      "request_mode",
      "request_mode_unknown",
      "top_and_bottom_margin",
      "left_and_right_margin",
      "left_and_right_margin_ambiguous",
      "save_cursor",
      "restore_cursor",
      "set_attribute",
      "modify_key_format",
      "mouse_shift_capture",
      "protected_mode",
      "cursor_style",
      "active_status_display",
      "device_attributes",
      "device_status",
      "xtversion",
      "size_report",
      "kitty_keyboard_query",
      "kitty_keyboard_push",
      "kitty_keyboard_pop",
      "kitty_keyboard_set",
      "kitty_keyboard_set_or",
      "kitty_keyboard_set_not",
      "decaln",
      "index",
      "next_line",
      "reverse_index",
      "full_reset",
      "change_window_title",
      "prompt_start",
      "prompt_end",
      "end_of_input",
      "end_of_command",
      "clipboard_contents",
      "report_pwd",
      "mouse_shape",
      "color_operation",
      "kitty_color_protocol",
      "show_desktop_notification",
      "hyperlink_start",
      "hyperlink_end",
      "conemu_progress_report",
      "dcs_hook",
      "dcs_put",
      "dcs_unhook",
      "apc_start",
      "apc_put",
      "apc_end",
  };
  // Stops the build on a missing or extra name as long as apc_end stays the last action; two
  // swapped names would still compile.
  static_assert(std::size(kNames) == static_cast<size_t>(Action::apc_end) + 1);
  return kNames[static_cast<size_t>(a)];
}

// This table and the two below are kept in step with their enums by hand, as no assertion compares
// their sizes.
std::string_view enumName(ModifyKeyFormat v) {
  static constexpr std::string_view kNames[] = {"legacy", "cursor_keys", "function_keys",
                                                "other_keys_none", "other_keys_numeric"};
  return kNames[static_cast<size_t>(v)];
}
std::string_view enumName(DeviceAttributeReq v) {
  static constexpr std::string_view kNames[] = {"primary", "secondary", "tertiary"};
  return kNames[static_cast<size_t>(v)];
}
std::string_view enumName(SizeReportStyle v) {
  static constexpr std::string_view kNames[] = {"csi_14_t", "csi_16_t", "csi_18_t", "csi_21_t"};
  return kNames[static_cast<size_t>(v)];
}

namespace detail {

// Views the span's bytes in place without copying, so the result lasts only as long as their
// storage.
std::string_view intermediatesText(std::span<const uint8_t> i) {
  return {reinterpret_cast<const char*>(i.data()), i.size()};
}

// The text returned is a view of out, so the buffer must outlive its use; Stream::csiWarn keeps it
// in a local until the line is logged.
std::string_view formatCsi(const CSI& csi, TextBuffer<256>& out) {
  out.put("ESC [ ");
  out.put(intermediatesText(csi.intermediates));
  // Written even when there are no intermediates, which leaves two spaces after the bracket.
  out.put(" ");
  out.putNumberList(csi.params);
  out.put(" ");
  out.putChar(static_cast<char>(csi.final));
  return out.view();
}

// An intermediate '(' with final 'B' gives "ESC ( B"; with no intermediates, two spaces precede
// the final byte.
std::string_view formatEsc(const ESC& esc, TextBuffer<32>& out) {
  out.put("ESC ");
  out.put(intermediatesText(esc.intermediates));
  out.put(" ");
  out.putChar(static_cast<char>(esc.final));
  return out.view();
}

}  // namespace detail
}  // namespace nuvix::terminal::vt
