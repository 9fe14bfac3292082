// tmux window layouts: the "#{window_layout}" field of a window listing and the layout
// of a %layout-change notification, such as
//
//   7de0,159x48,0,0{79x48,0,0[79x24,0,0,1,79x23,0,25,3],79x48,80,0,2}
//
// four checksum digits, then one cell: its size and position, and either a pane number
// or a list of cells side by side ("{…}") or stacked ("[…]"). The parser checks the
// checksum and builds the tree in the allocator it is given (callers pass an arena and
// drop a tree by resetting it); it keeps no state, logs nothing and never checks the
// geometry (children need not tile their parent, the same pane may appear twice).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "datastruct/result.h"
#include "terminal/tmux/memory.h"

namespace nuvix::terminal::tmux {

struct Layout {
  enum class Error : uint8_t { SyntaxError, ChecksumMismatch, OutOfMemory };
  enum class Kind : uint8_t { pane, horizontal, vertical };

  // Lists deeper than this are refused (SyntaxError): the parse recurses once per level,
  // and a layout tmux writes never comes near it.
  static constexpr size_t kMaxDepth = 64;

  uint64_t width = 0;
  uint64_t height = 0;
  uint64_t x = 0;
  uint64_t y = 0;
  Kind kind = Kind::pane;
  uint64_t pane = 0;                 // pane: the N of %N
  std::span<const Layout> children;  // horizontal (left to right), vertical (top to bottom)

  // A complete layout text: the checksum, a comma, one layout and nothing after it.
  static Result<Layout, Error> parseWithChecksum(Arena& arena, std::string_view text);
  // One layout starting at `offset`, which is left just behind it: on the byte that
  // ended a pane number (or the end), or behind a list's closing bracket.
  static Result<Layout, Error> parseNext(Arena& arena, std::string_view text, size_t& offset,
                                         size_t depth = 0);
  // tmux's checksum of a layout body.
  static uint16_t checksum(std::string_view body);
};

std::string_view errorName(Layout::Error e);

}  // namespace nuvix::terminal::tmux
