// The kitty colour protocol (OSC 21): key[=value] items that query, set or reset one
// colour each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "datastruct/allocator.h"
#include "datastruct/result.h"
#include "terminal/ansi/color.h"

namespace nuvix::terminal::kitty {

enum class ColorSpecial : uint8_t {
  foreground,
  background,
  selection_foreground,
  selection_background,
  cursor,
  cursor_text,
  visual_bell,
  second_transparent_background,
};
std::string_view enumName(ColorSpecial s);

// The key of an item: a palette index or one of the named colours.
struct ColorKind {
  enum class Tag : uint8_t { palette, special };
  Tag tag = Tag::palette;
  uint8_t value = 0;  // palette index or ColorSpecial

  static constexpr ColorKind palette(uint8_t i) { return {Tag::palette, i}; }
  static constexpr ColorKind special(ColorSpecial s) {
    return {Tag::special, static_cast<uint8_t>(s)};
  }
  friend constexpr bool operator==(const ColorKind&, const ColorKind&) = default;

  // A named key (exact, case-sensitive) or a palette index 0-255; none otherwise.
  static std::optional<ColorKind> parse(std::string_view key);
};

struct ColorRequest {
  enum class Tag : uint8_t { query, set, reset };
  Tag tag = Tag::query;
  ColorKind key;
  terminal::ansi::RGB color;  // set
  friend constexpr bool operator==(const ColorRequest&, const ColorRequest&) = default;
};

enum class ColorError : uint8_t { OutOfMemory };
std::string_view errorName(ColorError e);

// The items of one OSC 21: one contiguous array that grows geometrically, at most
// kMax requests.
class ColorRequestList {
 public:
  static constexpr size_t kMax = 526;

  ColorRequestList() = default;
  ColorRequestList(const ColorRequestList&) = delete;
  ColorRequestList& operator=(const ColorRequestList&) = delete;
  ~ColorRequestList() { clear(); }

  void init(Allocator allocator) {
    clear();
    allocator_ = allocator;
  }
  Result<void, ColorError> append(const ColorRequest& r);
  void clear();

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const ColorRequest& operator[](size_t i) const { return items_[i]; }
  const ColorRequest* begin() const { return items_; }
  const ColorRequest* end() const { return items_ + count_; }

 private:
  Allocator allocator_{};
  ColorRequest* items_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
};

}  // namespace nuvix::terminal::kitty
