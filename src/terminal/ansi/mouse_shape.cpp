/*
 * Maps mouse shapes to their names, and names back to shapes, from one constant table. A shape's
 * value indexes the table directly. For text, an index built at compile time groups the table by
 * name length, so a lookup compares just the few names as long as the text.
 */
#include "terminal/ansi/mouse_shape.h"

#include <array>
#include <span>

namespace nuvix::terminal::ansi {

namespace {

struct Entry {
  std::string_view name;
  MouseShape shape;
};

using S = MouseShape;

// Every accepted name: each shape's own name first, then the aliases.
constexpr Entry kNames[] = {
    {"default", S::default_},
    {"context-menu", S::context_menu},
    {"help", S::help},
    {"pointer", S::pointer},
    {"progress", S::progress},
    {"wait", S::wait},
    {"cell", S::cell},
    {"crosshair", S::crosshair},
    {"text", S::text},
    {"vertical-text", S::vertical_text},
    {"alias", S::alias},
    {"copy", S::copy},
    {"move", S::move},
    {"no-drop", S::no_drop},
    {"not-allowed", S::not_allowed},
    {"grab", S::grab},
    {"grabbing", S::grabbing},
    {"all-scroll", S::all_scroll},
    {"col-resize", S::col_resize},
    {"row-resize", S::row_resize},
    {"n-resize", S::n_resize},
    {"e-resize", S::e_resize},
    {"s-resize", S::s_resize},
    {"w-resize", S::w_resize},
    {"ne-resize", S::ne_resize},
    {"nw-resize", S::nw_resize},
    {"se-resize", S::se_resize},
    {"sw-resize", S::sw_resize},
    {"ew-resize", S::ew_resize},
    {"ns-resize", S::ns_resize},
    {"nesw-resize", S::nesw_resize},
    {"nwse-resize", S::nwse_resize},
    {"zoom-in", S::zoom_in},
    {"zoom-out", S::zoom_out},
    {"left_ptr", S::default_},
    {"question_arrow", S::help},
    {"hand", S::pointer},
    {"left_ptr_watch", S::progress},
    {"watch", S::wait},
    {"cross", S::crosshair},
    {"xterm", S::text},
    {"dnd-link", S::alias},
    {"dnd-copy", S::copy},
    {"dnd-move", S::move},
    {"dnd-no-drop", S::no_drop},
    {"crossed_circle", S::not_allowed},
    {"hand1", S::grab},
    {"fleur", S::all_scroll},
    {"top_side", S::n_resize},
    {"right_side", S::e_resize},
    {"bottom_side", S::s_resize},
    {"left_side", S::w_resize},
    {"top_right_corner", S::ne_resize},
    {"top_left_corner", S::nw_resize},
    {"bottom_right_corner", S::se_resize},
    {"bottom_left_corner", S::sw_resize},
};
constexpr size_t kNameCount = std::size(kNames);
static_assert(kNameCount == 56);

// The shortest and longest lengths in the table, such as "help" with 4 bytes and
// "bottom_right_corner" with 19. The assertions below stop the build if a new name falls outside
// them.
constexpr size_t kMinLen = 4;
constexpr size_t kMaxLen = 19;

// The names grouped by length: bucket L holds the indexes of the names of L bytes, so a
// lookup compares only names of the text's length.
struct Buckets {
  // Indexes into kNames; a byte is enough for 56 entries.
  std::array<uint8_t, kNameCount> order{};
  std::array<uint8_t, kMaxLen + 2> start{};  // bucket L is order[start[L], start[L + 1])
};

// Goes through the whole table once per length, so names of equal length keep their table order.
constexpr Buckets makeBuckets() {
  Buckets b;
  size_t n = 0;
  for (size_t len = 0; len <= kMaxLen; ++len) {
    b.start[len] = static_cast<uint8_t>(n);
    for (size_t i = 0; i < kNameCount; ++i)
      if (kNames[i].name.size() == len) b.order[n++] = static_cast<uint8_t>(i);
  }
  // The end mark of the longest bucket: start[19] is 55 and start[20] is 56, which leaves one name
  // of 19 bytes.
  b.start[kMaxLen + 1] = static_cast<uint8_t>(n);
  return b;
}

constexpr Buckets kBuckets = makeBuckets();
static_assert(kBuckets.start[kMaxLen + 1] == kNameCount, "every name is within the lengths");
static_assert(kBuckets.start[kMinLen] == 0, "no name is shorter than the minimum");

}  // namespace

// The first kMouseShapeCount entries must follow the enum's order; an alias placed among them
// would shift the names after it. A value past the enum gives "unknown", which
// mouseShapeFromString does not accept.
std::string_view name(MouseShape shape) {
  const auto i = static_cast<uint32_t>(shape);
  return i < kMouseShapeCount ? kNames[i].name : std::string_view("unknown");
}

std::string_view enumName(MouseShape shape) {
  return name(shape);
}

std::optional<MouseShape> mouseShapeFromString(std::string_view text) {
  const size_t len = text.size();
  // Must come before the bucket lookup: a longer text would index past the end of `start`.
  if (len < kMinLen || len > kMaxLen) return std::nullopt;
  for (size_t k = kBuckets.start[len]; k < kBuckets.start[len + 1]; ++k) {
    const Entry& e = kNames[kBuckets.order[k]];
    if (e.name == text) return e.shape;
  }
  return std::nullopt;
}

}  // namespace nuvix::terminal::ansi
