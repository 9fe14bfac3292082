// The renderer thread's mailbox messages.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "datastruct/allocator.h"
#include "renderer/renderer.h"
#include "renderer/size.h"
#include "terminal/highlight.h"

namespace nuvix::config {
struct Config;
}

namespace nuvix::font {
class SharedGrid;
class SharedGridSet;
struct GridKey;
}  // namespace nuvix::font

namespace nuvix::renderer {

enum class PowerMode : int32_t { normal = 0, low_power = 1 };
std::string_view enumName(PowerMode mode);

enum class CustomShaderAnimation : uint32_t { off = 0, on = 1, always = 2 };

// The renderer thread's own configuration.
struct ThreadConfig {
  CustomShaderAnimation custom_shader_animation = CustomShaderAnimation::on;

  // The renderer thread's copy of `config`'s values.
  static ThreadConfig init(const config::Config& config);
};

// Search matches on their way to the renderer thread: copies made by the search's
// callback, owned by the message and freed as a whole when it has been handled.
struct SearchMatches {
  explicit SearchMatches(Allocator a) : alloc(a) {}
  ~SearchMatches() {
    for (terminal::highlight::Flattened& m : list)
      m.deinit(alloc);
  }
  SearchMatches(const SearchMatches&) = delete;
  SearchMatches& operator=(const SearchMatches&) = delete;

  Allocator alloc;
  std::vector<terminal::highlight::Flattened> list;
};

struct Message {
  enum class Tag : uint8_t {
    crash = 0,
    focus = 1,
    visible = 2,
    reset_cursor_blink = 3,
    font_grid = 4,
    resize = 5,
    change_config = 6,
    inspector = 9,
    display_id = 10,
    power_mode = 11,
    search_viewport_matches = 12,
    search_selected_match = 13,
  };

  Tag tag = Tag::crash;
  bool flag = false;  // focus, visible, inspector
  Size size;          // resize
  uint32_t display_id = 0;
  PowerMode power_mode = PowerMode::normal;
  // change_config: owned by the message until the thread handles it; a sender whose push
  // failed frees them with `deinit`.
  ThreadConfig* thread_config = nullptr;
  DerivedConfig* renderer_config = nullptr;
  // search_viewport_matches: every match in the viewport; search_selected_match: the
  // selected one, or null for none. Owned by the message like the records above.
  SearchMatches* matches = nullptr;
  // font_grid: the grid to draw with from now on, and the reference to the grid it
  // replaces, which the renderer thread gives back to `grid_set` once it has switched
  // (`deinit` gives it back when the message is never handled).
  font::SharedGrid* grid = nullptr;
  font::SharedGridSet* grid_set = nullptr;
  const font::GridKey* old_key = nullptr;

  static Message focus(bool v) { return withFlag(Tag::focus, v); }
  static Message visible(bool v) { return withFlag(Tag::visible, v); }
  static Message inspector(bool v) { return withFlag(Tag::inspector, v); }
  static Message resetCursorBlink() { return withTag(Tag::reset_cursor_blink); }
  static Message resize(const Size& s) {
    Message m = withTag(Tag::resize);
    m.size = s;
    return m;
  }
  static Message powerMode(PowerMode mode) {
    Message m = withTag(Tag::power_mode);
    m.power_mode = mode;
    return m;
  }
  static Message searchViewportMatches(SearchMatches* matches) {
    Message m = withTag(Tag::search_viewport_matches);
    m.matches = matches;
    return m;
  }
  static Message searchSelectedMatch(SearchMatches* match) {
    Message m = withTag(Tag::search_selected_match);
    m.matches = match;
    return m;
  }
  static Message fontGrid(font::SharedGrid* grid, font::SharedGridSet* set,
                          const font::GridKey* old_key) {
    Message m = withTag(Tag::font_grid);
    m.grid = grid;
    m.grid_set = set;
    m.old_key = old_key;
    return m;
  }
  static Message changeConfig(const ThreadConfig& thread, const DerivedConfig& renderer) {
    Message m = withTag(Tag::change_config);
    m.thread_config = new ThreadConfig(thread);
    m.renderer_config = new DerivedConfig(renderer);
    return m;
  }

  // Frees what the message owns.
  void deinit();

 private:
  static Message withTag(Tag tag) {
    Message m;
    m.tag = tag;
    return m;
  }
  static Message withFlag(Tag tag, bool v) {
    Message m = withTag(tag);
    m.flag = v;
    return m;
  }
};

}  // namespace nuvix::renderer
