// The delete selectors of the image store: by id, by number, by cell, column, row, z and
// id range. Positions are cells of the active area; a placement covers the cells of its
// rectangle, computed on demand.
#include "os/log.h"
#include "terminal/kitty/graphics_storage.h"

namespace nuvix::terminal::kitty {
namespace {

// Turns one parsed delete command into removals from the store's placement map. delete_ checks the
// selector's parameters, converts 1-based cells to 0-based ones and then hands over to deleteAll,
// deleteById or removePlacementsIf, the last with a predicate that picks the placements. The
// geometric selectors compute each placement's rectangle from its image and the screen size, then
// compare it with a column or a pinned position. Commands rejected by these checks return before
// anything is removed or dirty is set.
constexpr log::Scoped kLog{"kitty_gfx"};

using Selector = Delete::Selector;

// The largest 0-based cell coordinate a delete command can name.
constexpr uint32_t kMaxCoordinate = 65'535;

// True when `p` lies on one of the rows from `top` down to `bottom`, following the
// page list.
bool rowBetween(const page::PageList::Pin& top, const page::PageList::Pin& bottom,
                const page::PageList::Pin& p) {
  // Row numbers are local to a node, so the answer depends on which node holds `p`. With `top` at
  // row 20 of a 24-row node and `bottom` at row 3 of the next, rows 20 to 23 of the first and 0 to
  // 3 of the second match.
  for (const page::PageList::Node* n = top.node; n != nullptr; n = n->next) {
    if (n == p.node) {
      const uint16_t lo = n == top.node ? top.y : 0;
      const uint16_t hi =
          n == bottom.node ? bottom.y : static_cast<uint16_t>(n->data.size.rows - 1);
      return p.y >= lo && p.y <= hi;
    }
    // Tested after the comparison with p.node, so the bottom node itself is still searched but
    // nothing beyond it.
    if (n == bottom.node) break;
  }
  return false;
}

bool contains(const ImageStorage::Rect& r, const page::PageList::Pin& p) {
  // Both edges are inclusive. The column test comes first and spares the walk along the page list
  // when it fails.
  return p.x >= r.top_left.x && p.x <= r.bottom_right.x &&
         rowBetween(r.top_left, r.bottom_right, p);
}

}  // namespace

// Removes each placement `match` accepts. `match` runs in the middle of the iteration, so it must
// not change `placements` itself. dirty is set even when nothing matched.
template <class Match>
void ImageStorage::removePlacementsIf(page::PageList& pages, bool delete_data, Match match) {
  for (auto it = placements.begin(); it != placements.end();) {
    if (!match(it->first, it->second)) {
      ++it;
      continue;
    }
    // Copied out because the entry `it` refers to is gone after removePlacement, while
    // deleteIfUnused must run after that removal.
    const uint32_t image_id = it->first.image_id;
    it = removePlacement(pages, it);
    if (delete_data) deleteIfUnused(image_id);
  }
  dirty = true;
}

// A `placement_id` of 0 selects every placement of the image; any other value is looked up only
// under the external tag. The data step runs even if no placement was found.
void ImageStorage::deleteById(page::PageList& pages, uint32_t image_id, uint32_t placement_id,
                              bool delete_data) {
  if (placement_id != 0) {
    auto it = placements.find({image_id, PlacementKey::Tag::external, placement_id});
    if (it != placements.end()) removePlacement(pages, it);
  } else {
    for (auto it = placements.begin(); it != placements.end();)
      it = it->first.image_id == image_id ? removePlacement(pages, it) : std::next(it);
  }
  if (delete_data) deleteIfUnused(image_id);
  dirty = true;
}

void ImageStorage::deleteIntersecting(const ScreenView& screen, page::Point point, bool delete_data,
                                      std::optional<int32_t> z) {
  // Resolved once for all placements; a point without a pin ends the command with the store
  // untouched.
  const std::optional<page::PageList::Pin> target = screen.pages.pin(point);
  if (!target) return;
  removePlacementsIf(screen.pages, delete_data, [&](const PlacementKey& key, const Placement& p) {
    if (z && p.z != *z) return false;
    const Image* image = find(key.image_id);
    if (image == nullptr) return false;
    const auto r = p.rect(*image, screen.size);
    return r && contains(*r, *target);
  });
}

void ImageStorage::delete_(const ScreenView& screen, const Delete& d) {
  const bool data = d.delete_data;
  page::PageList& pages = screen.pages;
  switch (d.selector) {
    case Selector::all:
      return deleteAll(pages, data);
    case Selector::id:
      return deleteById(pages, d.image_id, d.placement_id, data);
    case Selector::newest: {
      // The number is resolved to a single image first, and from there the deletion goes by that
      // image's id.
      const Image* image = newest(d.image_number);
      if (image != nullptr) deleteById(pages, image->id, d.placement_id, data);
      return;
    }
    case Selector::intersect_cursor:
      return deleteIntersecting(screen, page::Point::active(screen.cursor.x, screen.cursor.y),
                                data);
    case Selector::animation_frames:
      return;
    case Selector::intersect_cell:
    case Selector::intersect_cell_z: {
      if (d.x == 0 || d.y == 0) {
        kLog.warn("delete intersect cell coords must be at least 1");
        return;
      }
      // Must precede the cast below: x = 65537 would otherwise narrow from 65536 to 0 and hit the
      // first column.
      if (d.x - 1 > kMaxCoordinate || d.y - 1 > kMaxCoordinate) return;
      const auto at = page::Point::active(static_cast<uint16_t>(d.x - 1), d.y - 1);
      if (d.selector == Selector::intersect_cell) return deleteIntersecting(screen, at, data);
      return deleteIntersecting(screen, at, data, d.z);
    }
    case Selector::range:
      if (d.first == 0 || d.last == 0) {
        kLog.warn("delete range values must be greater than zero");
        return;
      }
      // Equal bounds are valid and select one id; 3 to 5 selects 3, 4 and 5.
      if (d.first > d.last) {
        kLog.warn("delete range 'x' ({}) must be less than or equal to 'y' ({})", d.first, d.last);
        return;
      }
      return removePlacementsIf(pages, data, [&](const PlacementKey& key, const Placement&) {
        return key.image_id >= d.first && key.image_id <= d.last;
      });
    case Selector::column: {
      if (d.x == 0) {
        kLog.warn("delete column must be greater than zero");
        return;
      }
      // Stays 32 bits wide, so a huge column needs no upper check: it simply lies right of every
      // rectangle.
      const uint32_t col = d.x - 1;
      return removePlacementsIf(pages, data, [&](const PlacementKey& key, const Placement& p) {
        const Image* image = find(key.image_id);
        const auto r = image ? p.rect(*image, screen.size) : std::nullopt;
        return r && r->top_left.x <= col && col <= r->bottom_right.x;
      });
    }
    case Selector::row: {
      if (d.y == 0) {
        kLog.warn("delete row must be greater than zero");
        return;
      }
      if (d.y - 1 > kMaxCoordinate) return;
      // Column 0 is only a carrier for the row, since rowBetween ignores x.
      const std::optional<page::PageList::Pin> row = pages.pin(page::Point::active(0, d.y - 1));
      if (!row) return;
      return removePlacementsIf(pages, data, [&](const PlacementKey& key, const Placement& p) {
        const Image* image = find(key.image_id);
        const auto r = image ? p.rect(*image, screen.size) : std::nullopt;
        return r && rowBetween(r->top_left, r->bottom_right, *row);
      });
    }
    case Selector::z:
      return removePlacementsIf(pages, data, [&](const PlacementKey&, const Placement& p) {
        // Unlike the range selector, which goes by image id alone, this one passes over placements
        // that are not pinned.
        return p.pinned() && p.z == d.z;
      });
  }
}

}  // namespace nuvix::terminal::kitty
