/*
 * Builds the values a surface reads out of a config::Config. init copies the settings one by one,
 * converts units and turns the title and replacement texts into owned strings, then compiles the
 * link patterns and deep-copies the key bindings. link_patterns stays null when no pattern
 * compiled, and keybind is null when a clone failed.
 */
#include "surface/derived_config.h"

#include "os/log.h"

namespace nuvix::surface {

namespace {

// Compiles the configured link patterns; one that does not compile is logged and left
// out together with its entry.
void compileLinks(const config::Config& c, DerivedConfig& d) {
  std::vector<std::string_view> patterns;
  for (size_t i = 0; i < c.link.list.len; ++i) {
    const config::Link& link = c.link.list.items[i];
    patterns.push_back(link.regex);
    d.links.push_back({link.highlight, link.highlight_mods});
  }
  // Each failed try names one bad pattern, which is removed before the rest are tried again, so
  // there is at most one round per pattern. With patterns A, B, C and failed = 1, B goes and the
  // next round compiles A and C.
  while (!patterns.empty()) {
    size_t failed = 0;
    auto compiled = renderer::LinkPatterns::compile(patterns, &failed);
    if (compiled) {
      d.link_patterns = *compiled;
      return;
    }
    if (compiled.error() == renderer::LinkPatterns::Error::Unavailable) break;
    constexpr log::Scoped kLog{"surface"};
    kLog.warn("invalid link pattern, ignored pattern={}", log::Escaped{patterns[failed], 128});
    // Both lists lose the same index, which keeps entry i paired with pattern i. The warning comes
    // first because it reads the pattern that is erased here.
    patterns.erase(patterns.begin() + ptrdiff_t(failed));
    d.links.erase(d.links.begin() + ptrdiff_t(failed));
  }
  d.links.clear();
}

}  // namespace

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
  // Milliseconds to nanoseconds, widened before the product: 5000 gives 5,000,000,000, more than
  // 32 bits hold.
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
  d.mouse_reporting = c.mouse_reporting;
  d.mouse_shift_capture = c.mouse_shift_capture;
  d.cursor_click_to_move = c.cursor_click_to_move;
  d.right_click_action = c.right_click_action;
  d.mouse_scroll_multiplier = c.mouse_scroll_multiplier;
  d.link_previews = c.link_previews;
  compileLinks(c, d);

  d.keybind = KeyBindings::copyOf(c.keybind);
  d.macos_option_as_alt = c.macos_option_as_alt;
  d.vt_kam_allowed = c.vt_kam_allowed;
  d.scroll_to_bottom_keystroke = c.scroll_to_bottom.keystroke;
  d.selection_clear_on_copy = c.selection_clear_on_copy;
  d.macos_non_native_fullscreen = c.macos_non_native_fullscreen;
  return d;
}

std::shared_ptr<const KeyBindings> KeyBindings::copyOf(const config::Keybinds& keybinds) {
  auto out = std::make_shared<KeyBindings>();
  out->arena = std::make_unique<std::pmr::monotonic_buffer_resource>();
  std::pmr::memory_resource* mr = out->arena.get();
  const auto copy = [&](const input::Binding::Set* from) -> std::unique_ptr<input::Binding::Set> {
    // A missing source set becomes an empty one, so a null result from copy means only that the
    // clone failed.
    if (from == nullptr) return std::make_unique<input::Binding::Set>(mr);
    auto cloned = from->clone(mr);
    if (!cloned) return nullptr;
    return std::make_unique<input::Binding::Set>(std::move(*cloned));
  };
  out->set = copy(keybinds.set);
  if (!out->set) return nullptr;
  for (const auto& t : keybinds.tables) {
    auto set = copy(t.set);
    // A partial copy is never returned: leaving here releases the arena and the tables copied so
    // far.
    if (!set) return nullptr;
    out->tables.push_back({std::string(t.name), std::move(set)});
  }
  return out;
}

// The first of several tables with the same name wins. The pointer is into tables, so it is valid
// only while this object lives.
const KeyBindings::Table* KeyBindings::table(std::string_view name) const {
  for (const Table& t : tables)
    if (t.name == name) return &t;
  return nullptr;
}

}  // namespace nuvix::surface
