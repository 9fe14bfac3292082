// What the core asks of its host: an action for the app or one surface, in the core's own
// form, and its conversion to the C record the host's action callback receives.
//
//   host.performAction(Target::ofSurface(s), HostAction::cellSize(9, 18));
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "input/binding.h"
#include "nuvix.h"

namespace nuvix::surface {

class Surface;

// Who an action is for: the app (surface null) or one surface.
struct Target {
  Surface* surface = nullptr;
  static Target app() { return {}; }
  static Target ofSurface(Surface* s) { return {s}; }
};

struct HostAction {
  // The C numbering of nuvix_action_tag_e.
  enum class Tag : uint32_t {
    quit = 0,
    new_window = 1,
    new_tab = 2,
    close_tab = 3,
    new_split = 4,
    close_all_windows = 5,
    toggle_maximize = 6,
    toggle_fullscreen = 7,
    toggle_tab_overview = 8,
    toggle_window_decorations = 9,
    toggle_quick_terminal = 10,
    toggle_command_palette = 11,
    toggle_visibility = 12,
    toggle_background_opacity = 13,
    move_tab = 14,
    goto_tab = 15,
    goto_split = 16,
    goto_window = 17,
    resize_split = 18,
    equalize_splits = 19,
    toggle_split_zoom = 20,
    present_surface = 21,
    size_limit = 22,
    reset_window_size = 23,
    initial_size = 24,
    cell_size = 25,
    scrollbar = 26,
    render = 27,
    inspector = 28,
    show_platform_inspector = 29,
    render_inspector = 30,
    desktop_notification = 31,
    set_title = 32,
    prompt_title = 33,
    pwd = 34,
    mouse_shape = 35,
    mouse_visibility = 36,
    mouse_over_link = 37,
    renderer_health = 38,
    open_config = 39,
    quit_timer = 40,
    float_window = 41,
    secure_input = 42,
    key_sequence = 43,
    key_table = 44,
    color_change = 45,
    reload_config = 46,
    config_change = 47,
    close_window = 48,
    ring_bell = 49,
    undo = 50,
    redo = 51,
    check_for_updates = 52,
    open_url = 53,
    show_child_exited = 54,
    progress_report = 55,
    show_on_screen_keyboard = 56,
    command_finished = 57,
    start_search = 58,
    end_search = 59,
    search_total = 60,
    search_selected = 61,
    readonly = 62,
  };
  static constexpr uint32_t kCount = 63;

  enum class QuitTimer : uint32_t { start = 0, stop = 1 };
  enum class MouseVisibility : uint32_t { visible = 0, hidden = 1 };
  enum class SecureInput : uint32_t { on = 0, off = 1, toggle = 2 };
  enum class KeyTable : uint32_t { activate = 0, deactivate = 1, deactivate_all = 2 };

  Tag tag = Tag::quit;
  // The one number of the enumeration and count cases (modes, directions, kinds, shapes,
  // health, the tab to go to); color_change: the colour's kind (−3..255).
  int64_t value = 0;
  // Two or four sizes in pixels, or the scrollbar's three counts.
  uint64_t a = 0, b = 0, c = 0, d = 0;
  // Texts; where the C form is a bare pointer they are NUL-terminated.
  std::string_view text;   // title, pwd, url, needle, key-table name, notification title
  std::string_view text2;  // notification body
  bool flag = false;       // reload_config soft; key_sequence active
  input::Binding::Trigger trigger;
  uint8_t r = 0, g = 0, b8 = 0;
  // search_total, search_selected, command_finished (exit code), progress_report.
  std::optional<uint64_t> count;
  nuvix_config_t config = nullptr;

  static HostAction of(Tag t) {
    HostAction h;
    h.tag = t;
    return h;
  }
  static HostAction withValue(Tag t, int64_t v) {
    HostAction h = of(t);
    h.value = v;
    return h;
  }
  static HostAction withText(Tag t, std::string_view s) {
    HostAction h = of(t);
    h.text = s;
    return h;
  }
  static HostAction quitTimer(QuitTimer q) {
    return withValue(Tag::quit_timer, static_cast<int64_t>(q));
  }
  static HostAction mouseVisibility(MouseVisibility v) {
    return withValue(Tag::mouse_visibility, static_cast<int64_t>(v));
  }
  static HostAction cellSize(uint32_t w, uint32_t h);
  static HostAction initialSize(uint32_t w, uint32_t h);
  static HostAction sizeLimit(uint32_t min_w, uint32_t min_h, uint32_t max_w, uint32_t max_h);
  static HostAction scrollbar(uint64_t total, uint64_t offset, uint64_t len);
  static HostAction reloadConfig(bool soft);
  static HostAction configChange(nuvix_config_t config);
  static HostAction colorChange(int32_t kind, uint8_t r, uint8_t g, uint8_t b);
  static HostAction childExited(uint32_t exit_code, uint64_t runtime_ms);
  static HostAction progressReport(uint32_t state, std::optional<uint8_t> progress);
  static HostAction commandFinished(std::optional<uint8_t> exit_code, uint64_t duration_ns);
  static HostAction searchTotal(std::optional<uint64_t> total);
  static HostAction searchSelected(std::optional<uint64_t> selected);
  static HostAction desktopNotification(std::string_view title, std::string_view body);
  static HostAction keySequenceStart(input::Binding::Trigger trigger);
  static HostAction keySequenceEnd() { return of(Tag::key_sequence); }
  static HostAction keyTable(KeyTable kind, std::string_view name = {});
  static HostAction openUrl(uint32_t kind, std::string_view url);
  static HostAction resizeSplit(uint16_t amount, uint32_t direction);

  // The C record: the payload in the C layout, all zero for cases without one.
  nuvix_action_s cval() const;
};

}  // namespace nuvix::surface
