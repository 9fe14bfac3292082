/*
 * Turns a tmux layout text into a tree of cells. The checksum is compared first, then a recursive
 * descent reads one cell per call, with all levels advancing the same position through the text.
 * Child lists live in the caller's arena, so a tree is usable only until that arena is reset or
 * freed. The first error ends the parse and travels up unchanged.
 */
#include "terminal/tmux/layout.h"

#include <optional>

#include "terminal/tmux/number.h"

namespace nuvix::terminal::tmux {

namespace {
using Error = Layout::Error;

// The text from `pos` up to the first of `stops` (not consumed); none when no stop follows.
std::optional<std::string_view> fieldUntil(std::string_view text, size_t& pos,
                                           std::string_view stops) {
  const size_t end = text.find_first_of(stops, pos);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view field = text.substr(pos, end - pos);
  // Left on the stop itself, so the caller can see which one ended the field.
  pos = end;
  return field;
}

Result<uint64_t, Error> number(std::optional<std::string_view> field) {
  if (!field) return Err(Error::SyntaxError);
  const auto v = parseNumber(*field);
  if (!v) return Err(Error::SyntaxError);
  return *v;
}
}  // namespace

std::string_view errorName(Layout::Error e) {
  switch (e) {
    case Error::SyntaxError:
      return "SyntaxError";
    case Error::ChecksumMismatch:
      return "ChecksumMismatch";
    case Error::OutOfMemory:
      return "OutOfMemory";
  }
  return "?";
}

uint16_t Layout::checksum(std::string_view body) {
  uint16_t sum = 0;
  for (char c : body) {
    // Rotates right by one bit, then adds the byte modulo 65536. For "ab": 97 rotates to 32816,
    // and adding 98 gives 32914, written 8092.
    sum = static_cast<uint16_t>((sum >> 1) | ((sum & 1) << 15));
    sum = static_cast<uint16_t>(sum + static_cast<uint8_t>(c));
  }
  return sum;
}

Result<Layout, Error> Layout::parseWithChecksum(Arena& arena, std::string_view text) {
  if (text.size() < 5 || text[4] != ',') return Err(Error::SyntaxError);
  const std::string_view body = text.substr(5);
  const uint16_t sum = checksum(body);
  constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 4; ++i)
    if (text[static_cast<size_t>(i)] != kHex[(sum >> (12 - 4 * i)) & 0xf])
      return Err(Error::ChecksumMismatch);
  size_t offset = 0;
  auto layout = parseNext(arena, body, offset);
  if (!layout) return layout;
  if (offset != body.size()) return Err(Error::SyntaxError);
  return layout;
}

Result<Layout, Error> Layout::parseNext(Arena& arena, std::string_view text, size_t& pos,
                                        size_t depth) {
  if (pos >= text.size()) return Err(Error::SyntaxError);
  Layout out;
  // Geometry: WIDTHxHEIGHT,X,Y then the separator that says what follows.
  const size_t x_at = text.find('x', pos);
  if (x_at == std::string_view::npos) return Err(Error::SyntaxError);
  auto width = number(text.substr(pos, x_at - pos));
  pos = x_at + 1;
  if (!width) return Err(width.error());
  auto height = number(fieldUntil(text, pos, ","));
  if (!height) return Err(height.error());
  ++pos;
  auto x = number(fieldUntil(text, pos, ","));
  if (!x) return Err(x.error());
  ++pos;
  auto y = number(fieldUntil(text, pos, ",{["));
  if (!y) return Err(y.error());
  out.width = *width;
  out.height = *height;
  out.x = *x;
  out.y = *y;

  // In range, because `fieldUntil` succeeded only by finding a stop at `pos`. A text that ends
  // right after Y has already failed.
  const char separator = text[pos];
  if (separator == ',') {
    ++pos;
    // Unlike the geometry fields, a pane number may run to the end of the text, as in
    // "80x24,0,0,5". A comma found here is left for the parent's loop, which takes it as the start
    // of the next sibling.
    const size_t end = std::min(text.find_first_of(",]}", pos), text.size());
    auto pane = number(text.substr(pos, end - pos));
    if (!pane) return Err(pane.error());
    pos = end;
    out.kind = Kind::pane;
    out.pane = *pane;
    return out;
  }

  // Checked only when a list opens: a pane at depth 64 is still accepted, a list there is not.
  if (depth >= kMaxDepth) return Err(Error::SyntaxError);
  const char close = separator == '{' ? '}' : ']';
  out.kind = separator == '{' ? Kind::horizontal : Kind::vertical;
  // Children are collected in a list that doubles, in the arena; the final list is the
  // used prefix of the last one (an arena gives nothing back one piece at a time).
  Layout* items = nullptr;
  size_t len = 0;
  size_t capacity = 0;
  for (;;) {
    ++pos;  // over the opening bracket or the comma
    auto child = parseNext(arena, text, pos, depth + 1);
    if (!child) return Err(child.error());
    if (len == capacity) {
      const size_t cap = capacity == 0 ? 4 : capacity * 2;
      auto* grown = arena.allocArray<Layout>(cap);
      if (grown == nullptr) return Err(Error::OutOfMemory);
      // Copies each child's span but not what it points to; grandchildren stay where they are in
      // the arena, so those spans remain valid.
      for (size_t i = 0; i < len; ++i)
        grown[i] = items[i];
      items = grown;
      capacity = cap;
    }
    items[len++] = *child;
    if (pos >= text.size()) return Err(Error::SyntaxError);
    if (text[pos] == ',') continue;
    // The bracket must match the one that opened this list, so "{" closed by "]" is refused.
    if (text[pos] != close) return Err(Error::SyntaxError);
    ++pos;
    break;
  }
  out.children = {items, len};
  return out;
}

}  // namespace nuvix::terminal::tmux
