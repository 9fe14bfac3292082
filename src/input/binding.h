// Key bindings: triggers (modifiers plus one key), binding actions, and the binding set
// that maps triggers to actions, with the text syntax of each.
//
//   Binding::Set set;
//   set.parseAndPut("ctrl+shift+t=new_tab");
//   set.parseAndPut("ctrl+a>n=new_window");       // a sequence: ctrl+a, then n
//   set.parseAndPut("performable:super+c=copy_to_clipboard");
//
// Equality of triggers and of actions compares values (the key after case folding, the
// action's parameter), and the hashes follow the same rule; a hash match alone never
// makes two keys equal.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "datastruct/result.h"
#include "input/key.h"

namespace nuvix::input {

// The 16-bit modifier set of key events and triggers.
using Mods = uint16_t;
namespace mods {
inline constexpr Mods shift = 1 << 0;
inline constexpr Mods ctrl = 1 << 1;
inline constexpr Mods alt = 1 << 2;
inline constexpr Mods super = 1 << 3;
inline constexpr Mods caps_lock = 1 << 4;
inline constexpr Mods num_lock = 1 << 5;
// The modifiers that take part in binding matching.
inline constexpr Mods binding_mask = 0xF;
}  // namespace mods

// The full Unicode case folding of a code point (status C and F): writes one to three
// code points to `out` and returns how many; a code point without a folding is itself.
size_t caseFold(uint32_t cp, uint32_t out[3]);

// X(enumerator, name, parameter kind, scope), in tag order from 0.
#define NUVIX_BINDING_ACTIONS(X)                                             \
  X(ignore, "ignore", none, app)                                             \
  X(unbind, "unbind", none, app)                                             \
  X(csi, "csi", string, surface)                                             \
  X(esc, "esc", string, surface)                                             \
  X(text, "text", string, surface)                                           \
  X(cursor_key, "cursor_key", cursor_key, surface)                           \
  X(reset, "reset", none, surface)                                           \
  X(copy_to_clipboard, "copy_to_clipboard", copy_format, surface)            \
  X(paste_from_clipboard, "paste_from_clipboard", none, surface)             \
  X(paste_from_selection, "paste_from_selection", none, surface)             \
  X(copy_url_to_clipboard, "copy_url_to_clipboard", none, surface)           \
  X(copy_title_to_clipboard, "copy_title_to_clipboard", none, surface)       \
  X(increase_font_size, "increase_font_size", f32, surface)                  \
  X(decrease_font_size, "decrease_font_size", f32, surface)                  \
  X(reset_font_size, "reset_font_size", none, surface)                       \
  X(set_font_size, "set_font_size", f32, surface)                            \
  X(search, "search", string, surface)                                       \
  X(navigate_search, "navigate_search", previous_next, surface)              \
  X(start_search, "start_search", none, surface)                             \
  X(end_search, "end_search", none, surface)                                 \
  X(clear_screen, "clear_screen", none, surface)                             \
  X(select_all, "select_all", none, surface)                                 \
  X(scroll_to_top, "scroll_to_top", none, surface)                           \
  X(scroll_to_bottom, "scroll_to_bottom", none, surface)                     \
  X(scroll_to_selection, "scroll_to_selection", none, surface)               \
  X(scroll_to_row, "scroll_to_row", u64, surface)                            \
  X(scroll_page_up, "scroll_page_up", none, surface)                         \
  X(scroll_page_down, "scroll_page_down", none, surface)                     \
  X(scroll_page_fractional, "scroll_page_fractional", f32, surface)          \
  X(scroll_page_lines, "scroll_page_lines", i16, surface)                    \
  X(adjust_selection, "adjust_selection", adjust_selection, surface)         \
  X(jump_to_prompt, "jump_to_prompt", i16, surface)                          \
  X(write_scrollback_file, "write_scrollback_file", write_screen, surface)   \
  X(write_screen_file, "write_screen_file", write_screen, surface)           \
  X(write_selection_file, "write_selection_file", write_screen, surface)     \
  X(new_window, "new_window", none, app)                                     \
  X(new_tab, "new_tab", none, surface)                                       \
  X(previous_tab, "previous_tab", none, surface)                             \
  X(next_tab, "next_tab", none, surface)                                     \
  X(last_tab, "last_tab", none, surface)                                     \
  X(goto_tab, "goto_tab", u64, surface)                                      \
  X(move_tab, "move_tab", i64, surface)                                      \
  X(toggle_tab_overview, "toggle_tab_overview", none, surface)               \
  X(prompt_surface_title, "prompt_surface_title", none, surface)             \
  X(prompt_tab_title, "prompt_tab_title", none, surface)                     \
  X(new_split, "new_split", split_direction, surface)                        \
  X(goto_split, "goto_split", split_focus, surface)                          \
  X(goto_window, "goto_window", previous_next, surface)                      \
  X(toggle_split_zoom, "toggle_split_zoom", none, surface)                   \
  X(toggle_readonly, "toggle_readonly", none, surface)                       \
  X(resize_split, "resize_split", resize_split, surface)                     \
  X(equalize_splits, "equalize_splits", none, surface)                       \
  X(reset_window_size, "reset_window_size", none, surface)                   \
  X(inspector, "inspector", inspector, surface)                              \
  X(show_gtk_inspector, "show_gtk_inspector", none, app)                     \
  X(show_on_screen_keyboard, "show_on_screen_keyboard", none, surface)       \
  X(open_config, "open_config", none, app)                                   \
  X(reload_config, "reload_config", none, app)                               \
  X(close_surface, "close_surface", none, surface)                           \
  X(close_tab, "close_tab", close_tab, surface)                              \
  X(close_window, "close_window", none, surface)                             \
  X(close_all_windows, "close_all_windows", none, app)                       \
  X(toggle_maximize, "toggle_maximize", none, surface)                       \
  X(toggle_fullscreen, "toggle_fullscreen", none, surface)                   \
  X(toggle_window_decorations, "toggle_window_decorations", none, surface)   \
  X(toggle_window_float_on_top, "toggle_window_float_on_top", none, surface) \
  X(toggle_secure_input, "toggle_secure_input", none, surface)               \
  X(toggle_mouse_reporting, "toggle_mouse_reporting", none, surface)         \
  X(toggle_command_palette, "toggle_command_palette", none, surface)         \
  X(toggle_quick_terminal, "toggle_quick_terminal", none, app)               \
  X(toggle_visibility, "toggle_visibility", none, app)                       \
  X(toggle_background_opacity, "toggle_background_opacity", none, surface)   \
  X(check_for_updates, "check_for_updates", none, app)                       \
  X(undo, "undo", none, app)                                                 \
  X(redo, "redo", none, app)                                                 \
  X(activate_key_table, "activate_key_table", string, surface)               \
  X(activate_key_table_once, "activate_key_table_once", string, surface)     \
  X(deactivate_key_table, "deactivate_key_table", none, surface)             \
  X(deactivate_all_key_tables, "deactivate_all_key_tables", none, surface)   \
  X(quit, "quit", none, app)                                                 \
  X(crash, "crash", crash, surface)

struct Binding {
  enum class Error : uint8_t { InvalidFormat, InvalidAction, OutOfMemory };

  // A key and a modifier set. Only the four binding modifiers take part in equality.
  struct Trigger {
    enum class Tag : uint32_t { physical = 0, unicode = 1, catch_all = 2 };
    Tag tag = Tag::physical;
    uint32_t key = 0;  // physical: a key::Key value; unicode: a code point
    Mods mods = 0;

    static Trigger physical(key::Key k, Mods m = 0) {
      return {Tag::physical, static_cast<uint32_t>(k), m};
    }
    static Trigger unicode(uint32_t cp, Mods m = 0) { return {Tag::unicode, cp & 0x1FFFFF, m}; }
    static Trigger catchAll(Mods m = 0) { return {Tag::catch_all, 0, m}; }

    // One element of a trigger text (no ">"): modifiers and a key joined by "+".
    static Result<Trigger, Error> parse(std::string_view element);
    // "super+", "ctrl+", "alt+", "shift+" as set, then the key's name, the code point in
    // UTF-8, or "catch_all".
    void format(std::string& out) const;
    std::string toString() const {
      std::string s;
      format(s);
      return s;
    }

    uint64_t hash() const;
    // The same key (code points after case folding) and the same binding modifiers.
    friend bool operator==(const Trigger& a, const Trigger& b);
  };

  struct Action {
    enum class Tag : uint8_t {
#define NUVIX_ACTION_ENUMERATOR(ident, name, param, scope) ident,
      NUVIX_BINDING_ACTIONS(NUVIX_ACTION_ENUMERATOR)
#undef NUVIX_ACTION_ENUMERATOR
    };
    static constexpr size_t kCount = 81;

    // The kind of parameter an action takes.
    enum class Param : uint8_t {
      none,
      string,
      cursor_key,
      copy_format,
      f32,
      u64,
      i64,
      i16,
      previous_next,
      adjust_selection,
      write_screen,
      split_direction,
      split_focus,
      resize_split,
      inspector,
      close_tab,
      crash,
    };
    enum class Scope : uint8_t { app, surface };

    enum class CopyFormat : uint8_t { plain, vt, html, mixed };
    enum class PreviousNext : uint8_t { previous, next };
    enum class AdjustSelection : uint8_t {
      left,
      right,
      up,
      down,
      page_up,
      page_down,
      home,
      end,
      beginning_of_line,
      end_of_line
    };
    enum class WriteScreenAction : uint8_t { copy, paste, open };
    enum class WriteScreenFormat : uint8_t { plain, vt, html };
    enum class SplitDirection : uint8_t { right, down, left, up, auto_ };
    enum class SplitFocus : uint8_t { previous, next, up, left, down, right };
    enum class ResizeDirection : uint8_t { up, down, left, right };
    enum class InspectorMode : uint8_t { toggle, show, hide };
    enum class CloseTabMode : uint8_t { this_, other, right };
    enum class CrashThread : uint8_t { main, io, render };

    Tag tag = Tag::ignore;
    // string parameters (not owned unless cloned); cursor_key: normal, application
    std::string_view str;
    std::string_view str2;
    float f32 = 0;
    uint64_t u64 = 0;
    int64_t i64 = 0;  // also the signed 16-bit parameters
    // enumerations; write_screen: action, format; resize_split: direction
    uint8_t choice = 0;
    uint8_t choice2 = 0;
    uint16_t amount = 0;  // resize_split

    static Action of(Tag t) {
      Action a;
      a.tag = t;
      return a;
    }
    static std::string_view name(Tag t);
    static Param paramOf(Tag t);
    static Scope scopeOf(Tag t);
    static std::optional<Tag> fromName(std::string_view name);
    // The action's place among the 13 app-scoped or the 68 surface-scoped actions.
    struct Scoped {
      Scope scope;
      uint8_t index;
    };
    static Scoped scoped(Tag t);
    // The accepted names of an enumeration parameter, in value order (none for other kinds).
    static std::span<const std::string_view> choiceNames(Param p);

    // "name" or "name:parameter". String parameters point into `text`.
    static Result<Action, Error> parse(std::string_view text);
    // The text form; strings escaped, defaulted parameters always written.
    void format(std::string& out) const;
    std::string toString() const {
      std::string s;
      format(s);
      return s;
    }

    uint64_t hash() const;
    friend bool operator==(const Action& a, const Action& b);

    // A copy whose strings live in `mr`; OutOfMemory when the copy fails.
    Result<Action, Error> clone(std::pmr::memory_resource* mr) const;
  };

  struct Flags {
    bool consumed = true;
    bool all = false;
    bool global = false;
    bool performable = false;

    uint8_t bits() const {
      return static_cast<uint8_t>((consumed ? 1 : 0) | (all ? 2 : 0) | (global ? 4 : 0) |
                                  (performable ? 8 : 0));
    }
    friend bool operator==(const Flags&, const Flags&) = default;
  };

  struct TriggerHash {
    size_t operator()(const Trigger& t) const { return t.hash(); }
  };
  struct ActionHash {
    size_t operator()(const Action& a) const { return a.hash(); }
  };

  // Reads a trigger text element by element; the last element is the leaf.
  class Parser {
   public:
    struct Element {
      bool leaf = false;
      Trigger trigger;
      Action action;
      Flags flags;
    };

    // Splits a binding text into its prefixes, trigger and action, and parses the action.
    static Result<Parser, Error> init(std::string_view text);
    // The next element; nullopt when none is left.
    Result<std::optional<Element>, Error> next();
    void reset() { index_ = 0; }

    const Action& action() const { return action_; }
    const Flags& flags() const { return flags_; }

   private:
    std::string_view trigger_;
    size_t index_ = 0;
    Action action_;
    Flags flags_;
  };

  class Set {
   public:
    struct Leaf {
      Action action;
      Flags flags;
    };
    struct Value {
      Set* leader = nullptr;  // owned nested set of a sequence, or null for a leaf
      Leaf leaf;
      bool isLeader() const { return leader != nullptr; }
    };
    using Bindings = std::pmr::unordered_map<Trigger, Value, TriggerHash>;
    using Reverse = std::pmr::unordered_map<Action, Trigger, ActionHash>;

    explicit Set(std::pmr::memory_resource* mr = std::pmr::get_default_resource());
    ~Set();
    Set(Set&& other) noexcept;
    Set& operator=(Set&& other) noexcept;
    Set(const Set&) = delete;
    Set& operator=(const Set&) = delete;

    // Parses one binding text ("[prefix:]...trigger[>trigger...]=action") and stores it.
    // Nothing changes when the text is invalid. Action strings point into `text`.
    Result<void, Error> parseAndPut(std::string_view text);
    Result<void, Error> putFlags(const Trigger& trigger, const Action& action, Flags flags);
    Result<void, Error> put(const Trigger& trigger, const Action& action) {
      return putFlags(trigger, action, Flags{});
    }
    void remove(const Trigger& trigger);
    void clear();

    const Value* get(const Trigger& trigger) const;
    // The binding a key press matches: its physical key, then the one code point of its
    // text, then its unshifted code point (when not 0), then the catch-all key, each
    // with the event's binding modifiers; last the catch-all key without modifiers.
    struct Match {
      Trigger trigger;
      const Value* value;
    };
    std::optional<Match> getEvent(key::Key physical, std::string_view text,
                                  uint32_t unshifted_codepoint, Mods event_mods) const;
    // The trigger most recently bound to an equal action (performable bindings excluded).
    std::optional<Trigger> getTrigger(const Action& action) const;

    // A deep copy in `mr`: nested sets and action strings copied. The copied strings are
    // not freed with the set: clone into an arena that is released whole.
    Result<Set, Error> clone(std::pmr::memory_resource* mr) const;

    size_t size() const { return bindings_.size(); }
    bool empty() const { return bindings_.empty(); }
    const Bindings& bindings() const { return bindings_; }
    const Reverse& reverse() const { return reverse_; }
    std::pmr::memory_resource* resource() const { return mr_; }

   private:
    enum class PutResult : uint8_t { ok, sequence_unbind, out_of_memory };
    PutResult putSequence(Parser& parser);
    Set* newLeader();  // an empty set in mr_, or null when memory runs out
    static void freeLeader(Set* set);
    void freeAll();
    Result<void, Error> cloneInto(Set& out) const;

    std::pmr::memory_resource* mr_;
    Bindings bindings_;
    Reverse reverse_;
    Set* next_free_ = nullptr;  // the list of sets still to free while a tree is freed
  };
};

std::string_view errorName(Binding::Error e);

}  // namespace nuvix::input
