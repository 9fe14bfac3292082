// The values a running surface reads from its configuration, copied when it is created
// and replaced whole on every configuration change.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "font/grid_key.h"
#include "input/binding.h"
#include "renderer/link_search.h"
#include "surface/size.h"

namespace nuvix::surface {

struct DerivedConfig {
  float font_size = 12;
  font::FontConfig font;
  uint32_t abnormal_command_exit_runtime_ms = 250;
  config::ClipboardRead clipboard_read = config::ClipboardRead::ask;
  config::ClipboardWrite clipboard_write = config::ClipboardWrite::allow;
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

  // ---- mouse and links ----
  bool mouse_reporting = true;
  config::MouseShiftCapture mouse_shift_capture = config::MouseShiftCapture::false_;
  config::CopyOnSelect copy_on_select = config::CopyOnSelect::false_;
  bool cursor_click_to_move = true;
  config::RightClickAction right_click_action = config::RightClickAction::context_menu;
  config::MouseScrollMultiplier mouse_scroll_multiplier;
  config::LinkPreviews link_previews = config::LinkPreviews::true_;
  // The link entries whose pattern compiled, in configuration order; entry i is pattern
  // i of `link_patterns` (none when no pattern compiled).
  struct Link {
    config::Link::Highlight highlight = config::Link::Highlight::hover;
    input::Mods highlight_mods = 0;
  };
  std::vector<Link> links;
  std::shared_ptr<const renderer::LinkPatterns> link_patterns;

  static DerivedConfig init(const config::Config& config);
};

}  // namespace nuvix::surface
