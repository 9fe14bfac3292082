// The values a running surface reads from its configuration, copied when it is created
// and replaced whole on every configuration change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "font/grid_key.h"
#include "surface/size.h"

namespace nuvix::surface {

struct DerivedConfig {
  float font_size = 12;
  font::FontConfig font;
  uint32_t abnormal_command_exit_runtime_ms = 250;
  config::ClipboardRead clipboard_read = config::ClipboardRead::ask;
  config::ClipboardWrite clipboard_write = config::ClipboardWrite::ask;
  bool clipboard_paste_protection = true;
  bool clipboard_paste_bracketed_safe = true;
  bool clipboard_trim_trailing_spaces = true;
  // Replacements applied when the selection is copied; the texts are owned here.
  struct ClipboardReplacement {
    uint32_t first = 0;
    uint32_t last = 0;
    bool is_text = false;
    uint32_t codepoint = 0;
    std::string text;
  };
  std::vector<ClipboardReplacement> clipboard_codepoint_map;
  config::CopyOnSelect copy_on_select = config::CopyOnSelect::false_;
  config::ConfirmCloseSurface confirm_close_surface = config::ConfirmCloseSurface::true_;
  bool desktop_notifications = true;
  uint64_t click_repeat_interval_ns = 0;
  bool mouse_hide_while_typing = false;
  bool selection_clear_on_typing = true;
  bool wait_after_command = false;
  PaddingPoints padding;
  bool window_padding_balance = false;
  uint32_t window_width = 0;
  uint32_t window_height = 0;
  std::optional<std::string> title;
  bool title_report = false;

  static DerivedConfig init(const config::Config& config);
};

}  // namespace nuvix::surface
