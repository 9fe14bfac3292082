// The values a running surface reads from its configuration, copied when it is created
// and replaced whole on every configuration change.
#pragma once

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "font/grid_key.h"
#include "input/binding.h"
#include "renderer/link_search.h"
#include "surface/size.h"

namespace nuvix::surface {

// The surface's own deep copy of the configuration's key bindings: the binding set and
// the named key tables, with every action string in one arena released with it. Pending
// key sequences and active key tables point into it.
struct KeyBindings {
  struct Table {
    std::string name;
    std::unique_ptr<input::Binding::Set> set;
  };
  // Declared first so that it outlives the sets whose strings it holds.
  std::unique_ptr<std::pmr::monotonic_buffer_resource> arena;
  std::unique_ptr<input::Binding::Set> set;
  std::vector<Table> tables;

  // Null when memory runs out.
  static std::shared_ptr<const KeyBindings> copyOf(const config::Keybinds& keybinds);
  const Table* table(std::string_view name) const;
};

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

  // ---- mouse and links ----
  bool mouse_reporting = true;
  config::MouseShiftCapture mouse_shift_capture = config::MouseShiftCapture::false_;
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

  // ---- key input and binding actions ----
  std::shared_ptr<const KeyBindings> keybind;
  std::optional<config::MacosOptionAsAlt> macos_option_as_alt;
  bool vt_kam_allowed = false;
  bool scroll_to_bottom_keystroke = true;
  bool selection_clear_on_copy = false;
  config::MacosNonNativeFullscreen macos_non_native_fullscreen =
      config::MacosNonNativeFullscreen::false_;

  static DerivedConfig init(const config::Config& config);
};

}  // namespace nuvix::surface
