#include "surface/derived_config.h"

namespace nuvix::surface {

DerivedConfig DerivedConfig::init(const config::Config& c) {
  DerivedConfig d;
  d.font_size = c.font_size;
  d.font = font::FontConfig::fromConfig(c);
  d.abnormal_command_exit_runtime_ms = c.abnormal_command_exit_runtime;
  d.clipboard_read = c.clipboard_read;
  d.clipboard_write = c.clipboard_write;
  d.clipboard_paste_protection = c.clipboard_paste_protection;
  d.clipboard_paste_bracketed_safe = c.clipboard_paste_bracketed_safe;
  d.clipboard_trim_trailing_spaces = c.clipboard_trim_trailing_spaces;
  for (const config::ClipboardCodepointMapEntry& e : c.clipboard_codepoint_map.list) {
    const bool text = e.replacement.tag == config::ClipboardReplacement::Tag::text;
    d.clipboard_codepoint_map.push_back({e.first, e.last, text, e.replacement.codepoint,
                                         text ? std::string(e.replacement.text) : std::string()});
  }
  d.copy_on_select = c.copy_on_select;
  d.confirm_close_surface = c.confirm_close_surface;
  d.desktop_notifications = c.desktop_notifications;
  d.click_repeat_interval_ns = uint64_t{c.click_repeat_interval} * 1'000'000;
  d.mouse_hide_while_typing = c.mouse_hide_while_typing;
  d.selection_clear_on_typing = c.selection_clear_on_typing;
  d.wait_after_command = c.wait_after_command;
  d.padding = {c.window_padding_x.top_left, c.window_padding_x.bottom_right,
               c.window_padding_y.top_left, c.window_padding_y.bottom_right};
  d.window_padding_balance = c.window_padding_balance;
  d.window_width = c.window_width;
  d.window_height = c.window_height;
  if (c.title) d.title = std::string(*c.title);
  d.title_report = c.title_report;
  return d;
}

}  // namespace nuvix::surface
