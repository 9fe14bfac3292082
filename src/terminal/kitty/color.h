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

namespace nuvix::terminal::kitty::color {

enum class Special : uint8_t {
  foreground,
  background,
  selection_foreground,
  selection_background,
  cursor,
  cursor_text,
  visual_bell,
  second_transparent_background,
};
std::string_view enumName(Special s);

// The key of an item: a palette index or one of the named colours.
struct Kind {
  enum class Tag : uint8_t { palette, special };
  Tag tag = Tag::palette;
  uint8_t value = 0;  // palette index or Special

  static constexpr Kind palette(uint8_t i) { return {Tag::palette, i}; }
  static constexpr Kind special(Special s) { return {Tag::special, static_cast<uint8_t>(s)}; }
  friend constexpr bool operator==(const Kind&, const Kind&) = default;

  // A named key (exact, case-sensitive) or a palette index 0-255; none otherwise.
  static std::optional<Kind> parse(std::string_view key);
};

struct Request {
  enum class Tag : uint8_t { query, set, reset };
  Tag tag = Tag::query;
  Kind key;
  terminal::ansi::RGB color;  // set
  friend constexpr bool operator==(const Request&, const Request&) = default;
};

enum class Error : uint8_t { OutOfMemory };
std::string_view errorName(Error e);

// The items of one OSC 21: one contiguous array that grows geometrically, at most
// kMax requests.
class RequestList {
 public:
  static constexpr size_t kMax = 526;

  RequestList() = default;
  RequestList(const RequestList&) = delete;
  RequestList& operator=(const RequestList&) = delete;
  ~RequestList() { clear(); }

  void init(Allocator allocator) {
    clear();
    allocator_ = allocator;
  }
  Result<void, Error> append(const Request& r);
  void clear();

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const Request& operator[](size_t i) const { return items_[i]; }
  const Request* begin() const { return items_; }
  const Request* end() const { return items_ + count_; }

 private:
  Allocator allocator_{};
  Request* items_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
};

}  // namespace nuvix::terminal::kitty::color
