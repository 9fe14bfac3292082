// The value types of the configuration keys. Values own no memory of their own: texts and
// list buffers live in the record's arena.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "config/arena.h"
#include "input/binding.h"
#include "input/command.h"
#include "terminal/ansi/color.h"

namespace nuvix::config {

using Color = terminal::ansi::RGB;
using Palette = terminal::ansi::Palette;

constexpr Color rgb(uint32_t hex) {
  return {static_cast<uint8_t>(hex >> 16), static_cast<uint8_t>(hex >> 8),
          static_cast<uint8_t>(hex)};
}

// A colour, or one of the cell's own colours (the renderer resolves those).
struct TerminalColor {
  enum class Tag : uint8_t { color, cell_foreground, cell_background };
  Tag tag = Tag::color;
  Color color;
  static constexpr TerminalColor of(Color c) { return {Tag::color, c}; }
  friend bool operator==(const TerminalColor&, const TerminalColor&) = default;
};

struct BoldColor {
  enum class Tag : uint8_t { color, bright };
  Tag tag = Tag::color;
  Color color;
  friend bool operator==(const BoldColor&, const BoldColor&) = default;
};

// Nanoseconds.
struct Duration {
  uint64_t ns = 0;
  static constexpr Duration millis(uint64_t ms) { return {ms * 1'000'000}; }
  static constexpr Duration seconds(uint64_t s) { return {s * 1'000'000'000}; }
  friend bool operator==(const Duration&, const Duration&) = default;
};

// Top-left then bottom-right padding.
struct WindowPadding {
  uint32_t top_left = 2;
  uint32_t bottom_right = 2;
  friend bool operator==(const WindowPadding&, const WindowPadding&) = default;
};

struct BackgroundBlur {
  enum class Tag : uint8_t { false_, true_, macos_glass_regular, macos_glass_clear, radius };
  Tag tag = Tag::false_;
  uint8_t radius = 0;
  friend bool operator==(const BackgroundBlur&, const BackgroundBlur&) = default;
};

struct QuickTerminalSize {
  struct Size {
    enum class Tag : uint8_t { percentage, pixels };
    Tag tag = Tag::percentage;
    float percentage = 0;
    uint32_t pixels = 0;
    friend bool operator==(const Size&, const Size&) = default;
  };
  std::optional<Size> primary;
  std::optional<Size> secondary;
  friend bool operator==(const QuickTerminalSize&, const QuickTerminalSize&) = default;
};

// The face's default style, no style at all, or a named style (zero-terminated).
struct FontStyle {
  enum class Tag : uint8_t { default_, false_, name };
  Tag tag = Tag::default_;
  std::string_view name;
};

// An adjustment of one font metric: a factor, or an absolute amount.
struct MetricModifier {
  enum class Tag : uint8_t { percent, absolute };
  Tag tag = Tag::percent;
  double percent = 0;
  int32_t absolute = 0;
  friend bool operator==(const MetricModifier&, const MetricModifier&) = default;
};

// Zero-terminated texts, and the mark that makes the next value replace the list.
struct RepeatableString {
  ArenaList<std::string_view> list;
  bool replace_next = false;
};

struct FontVariation {
  uint32_t id = 0;  // the four tag characters, the first in the most significant byte
  double value = 0;
};
struct RepeatableFontVariation {
  ArenaList<FontVariation> list;
};

struct CodepointMapEntry {
  uint32_t first = 0;
  uint32_t last = 0;
  std::string_view family;  // zero-terminated
};
struct RepeatableCodepointMap {
  ArenaList<CodepointMapEntry> list;
};

struct ClipboardReplacement {
  enum class Tag : uint8_t { codepoint, text };
  Tag tag = Tag::codepoint;
  uint32_t codepoint = 0;
  std::string_view text;
};
struct ClipboardCodepointMapEntry {
  uint32_t first = 0;
  uint32_t last = 0;
  ClipboardReplacement replacement;
};
struct RepeatableClipboardCodepointMap {
  ArenaList<ClipboardCodepointMapEntry> list;
};

// Insertion-ordered map of zero-terminated texts, with a hash index over the keys so
// that many distinct keys load in linear time.
struct RepeatableStringMap {
  struct Entry {
    std::string_view key;
    std::string_view value;
  };
  ArenaList<Entry> list;

  const std::string_view* get(std::string_view key) const;
  // The position of the key's entry.
  std::optional<size_t> find(std::string_view key) const;
  // Sets the key's value: replaced in place, or appended as a new last entry.
  // False when memory runs out; the map is unchanged then.
  bool put(Arena& arena, std::string_view key, std::string_view value);
  void erase(size_t index);

 private:
  // Open addressing: each slot holds an entry's position + 1, or 0 when free; the
  // table is a power of two at most half full. It describes the list only while the
  // list still has the buffer and length it was built for (a copied or changed list
  // is indexed again on the next put).
  bool indexed() const {
    return slots_ != nullptr && indexed_items_ == list.items && indexed_len_ == list.len;
  }
  bool reindex(Arena& arena, size_t want);
  void enter(size_t position);

  uint32_t* slots_ = nullptr;
  size_t slot_count_ = 0;
  const Entry* indexed_items_ = nullptr;
  size_t indexed_len_ = 0;
};

struct ReadableIO {
  enum class Tag : uint8_t { raw, path };
  Tag tag = Tag::raw;
  std::string_view text;  // zero-terminated, escapes undecoded
};
struct RepeatableReadableIO {
  ArenaList<ReadableIO> list;
};

struct Command {
  enum class Tag : uint8_t { direct, shell };
  Tag tag = Tag::shell;
  ArenaList<std::string_view> args;  // direct
  std::string_view shell;            // shell command line
};

struct Path {
  enum class Kind : uint8_t { optional, required };
  Kind kind = Kind::required;
  std::string_view path;  // zero-terminated
};
struct RepeatablePath {
  ArenaList<Path> list;
};

// At most 64 colours.
struct ColorList {
  static constexpr size_t kMax = 64;
  ArenaList<Color> colors;
};

struct Theme {
  std::string_view light;
  std::string_view dark;
};

struct MouseScrollMultiplier {
  double precision = 1.0;
  double discrete = 3.0;
  friend bool operator==(const MouseScrollMultiplier&, const MouseScrollMultiplier&) = default;
};

// The main binding set and the named key tables.
struct Keybinds {
  struct Table {
    std::string_view name;
    input::Binding::Set* set = nullptr;
  };
  input::Binding::Set* set = nullptr;
  ArenaList<Table> tables;

  input::Binding::Set* table(std::string_view name) const {
    for (const auto& t : tables)
      if (t.name == name) return t.set;
    return nullptr;
  }
};

struct RepeatableCommand {
  ArenaList<input::Command> list;
};

struct Link {
  enum class Action : uint8_t { open };
  enum class Highlight : uint8_t { always, hover, always_mods, hover_mods };
  std::string_view regex;
  Action action = Action::open;
  Highlight highlight = Highlight::hover;
  input::Mods highlight_mods = 0;
};
struct RepeatableLink {
  ArenaList<Link> list;
};

}  // namespace nuvix::config
