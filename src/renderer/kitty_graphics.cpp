// The renderer's preparation of kitty graphics: the visible placements of the active
// screen's image storage, pinned and virtual, become the sorted draw list and the images
// they show are copied into the image map.
#include <cstdio>

#include "os/log.h"
#include "renderer/glyph.h"
#include "renderer/kitty_placement.h"
#include "renderer/renderer.h"
#include "terminal/terminal.h"

namespace nuvix::renderer {

namespace {

namespace kp = kitty_placement;
using terminal::kitty::ImageStorage;
using terminal::page::PageList;

constexpr log::Scoped kLog{"generic_renderer"};
constexpr log::Scoped kKittyLog{"kitty_gfx"};

// Packs a colour into one number so that cells can carry ids in it: palette entry 5 gives 5, and
// rgb 1, 2, 3 gives 0x010203. No colour gives 0.
uint32_t colorValue(const terminal::page::Color& c) {
  switch (c.tag) {
    case terminal::page::Color::Tag::none:
      return 0;
    case terminal::page::Color::Tag::palette:
      return c.index;
    case terminal::page::Color::Tag::rgb:
      return uint32_t{c.rgb.r} << 16 | uint32_t{c.rgb.g} << 8 | c.rgb.b;
  }
  return 0;
}

image::PixelFormat pixelFormat(terminal::kitty::Transmission::Format f) {
  using F = terminal::kitty::Transmission::Format;
  switch (f) {
    case F::rgb:
      return image::PixelFormat::rgb;
    case F::gray:
      return image::PixelFormat::gray;
    case F::gray_alpha:
      return image::PixelFormat::gray_alpha;
    case F::rgba:
    case F::png:  // the storage holds decoded pixels only
      return image::PixelFormat::rgba;
  }
  return image::PixelFormat::rgba;
}

// A code point as log lines write it: upper-case hexadecimal without a prefix.
struct Hex {
  // A 32-bit value needs at most eight digits and the terminator, so snprintf never truncates
  // here.
  char text[12] = {};
  std::string_view view() const { return text; }
};
Hex hexUpper(uint32_t v) {
  Hex h;
  std::snprintf(h.text, sizeof h.text, "%X", v);
  return h;
}

// A placeholder cell's ids and marks; a mark not in the table counts as absent.
kp::PlaceholderCell readPlaceholder(const terminal::page::Page& page,
                                    const terminal::page::Cell& cell) {
  kp::PlaceholderCell out;
  // An unstyled cell keeps the default ids of PlaceholderCell.
  if (cell.styleId() != 0) {
    const auto& style = page.styles.get(page.memory, cell.styleId());
    // The foreground colour carries the low 24 bits of the image id.
    out.image_id_low = colorValue(style.fg_color) & 0xFFFFFF;
    const uint32_t pid = colorValue(style.underline_color);
    // An underline value of 0 leaves the placement id empty, which later matches any virtual
    // placement of the image.
    if (pid != 0) out.placement_id = pid;
  }
  if (!cell.hasGrapheme()) return out;
  const std::span<const uint32_t> marks = page.lookupGrapheme(&cell);
  static constexpr const char* kWhich[] = {"row", "col", "high"};
  // Marks count by position: row, column, then high byte, with further ones ignored. An invalid
  // mark still uses up its position, so the next one is not taken for it.
  for (size_t i = 0; i < marks.size() && i < 3; ++i) {
    const auto index = kp::diacriticIndex(marks[i]);
    if (!index) {
      kKittyLog.warn("virtual placement with invalid {} diacritic cp={}", kWhich[i],
                     hexUpper(marks[i]).view());
    } else if (i == 0) {
      out.row = *index;
    } else if (i == 1) {
      // The diacritic table has 297 entries, so indices 256 to 296 are valid marks but do not fit
      // the 8-bit high part.
      out.col = *index;
    } else if (*index >= 256) {
      kKittyLog.warn("virtual placement with invalid high diacritic cp={} value={}",
                     hexUpper(marks[i]).view(), *index);
    } else {
      out.high = static_cast<uint8_t>(*index);
    }
  }
  return out;
}

}  // namespace

// Brings the map entry for one image up to date, copying pixels only when the entry is new or its
// transmit time differs. Several placements of one image therefore share a single copy.
Result<void, image::ImageError> Renderer::prepKittyImage(const terminal::kitty::Image& img) {
  // An existing entry is left untouched. A new one starts with empty pixels, and `added` keeps it
  // from passing as current should its initial time happen to equal the image's.
  auto [it, added] = image_map_.try_emplace(img.id, image::MapEntry{image::Image::pending({}), {}});
  const image::MapEntry::Instant time{img.transmit_time.sec, img.transmit_time.nsec};
  if (!added && it->second.transmit_time == time) return ok();

  image::Pending pixels;
  pixels.width = img.width;
  pixels.height = img.height;
  pixels.format = pixelFormat(img.format);
  try {
    pixels.data.assign(img.data.data(), img.data.data() + img.data.size());
  } catch (const std::bad_alloc&) {
    // Only an entry made by this call is removed; an older one keeps the picture it had.
    if (added) image_map_.erase(it);
    return Err(image::ImageError::OutOfMemory);
  }
  it->second.image.markForReplace(std::move(pixels));
  if (auto r = it->second.image.prepForUpload(); !r) {
    // No entry may keep pixels that cannot be shown.
    image_map_.erase(it);
    return r;
  }
  // Recorded last, so that an entry counts as current only once its pixels are ready for upload.
  it->second.transmit_time = time;
  return ok();
}

// Rebuilds the whole placement list for the current viewport. The lock spans the rebuild, so no
// other holder of draw_mutex_ sees a list that is cleared, half filled or unsorted.
Result<void, image::ImageError> Renderer::prepKittyGraphics(terminal::Terminal& t) {
  std::lock_guard lock(draw_mutex_);
  ImageStorage& storage = t.screen().kitty_images;
  PageList& pages = t.screen().pages();
  // The flag is cleared on every way out, errors included.
  // A failed preparation leaves no partial list behind.
  struct Finish {
    ImageStorage& storage;
    Renderer& r;
    bool done = false;
    ~Finish() {
      storage.dirty = false;
      if (done) return;
      r.image_placements_.clear();
      r.image_bg_end_ = r.image_text_end_ = 0;
    }
  } finish{storage, *this};

  image_virtual_ = false;
  image_placements_.clear();
  image_bg_end_ = image_text_end_ = 0;
  // Entries are only marked here; syncImages erases them on its next sweep.
  for (auto& [id, entry] : image_map_)
    if (!storage.images.contains(id)) entry.image.markForUnload();

  // Viewport and placement rows are both converted to screen coordinates, so they can be compared
  // and subtracted. The signed 64-bit type lets a difference go below zero.
  const auto rowOf = [&](const PageList::Pin& pin) -> std::optional<int64_t> {
    auto p = pages.pointFromPin(terminal::page::Tag::screen, pin);
    if (!p) return std::nullopt;
    return int64_t{p->coord.y};
  };
  const auto top = rowOf(pages.getTopLeft(terminal::page::Tag::viewport));
  const auto br = pages.getBottomRight(terminal::page::Tag::viewport);
  const auto bottom = br ? rowOf(*br) : std::nullopt;
  // With no resolvable viewport the result is success with an empty list.
  if (!top || !bottom) return ok();

  const terminal::kitty::GridSize size{t.cols(), t.rows(), t.widthPx(), t.heightPx()};
  const kp::Grid grid{t.cols(), t.rows(), t.widthPx(), t.heightPx()};
  for (auto& [key, placement] : storage.placements) {
    // A virtual placement has no position of its own. It is drawn wherever placeholder cells refer
    // to it, so here it only switches on the cell scan below.
    if (!placement.pinned()) {
      image_virtual_ = true;
      continue;
    }
    auto found = storage.images.find(key.image_id);
    if (found == storage.images.end()) {
      kLog.warn("missing image for placement, ignoring image_id={}", key.image_id);
      continue;
    }
    const auto& img = found->second;
    auto rect = placement.rect(img, size);
    if (!rect) continue;
    const auto first = rowOf(rect->top_left);
    const auto last = rowOf(rect->bottom_right);
    // Keeps a placement when its rows overlap the viewport at all. With the viewport on rows 5 to
    // 28, an image on rows 3 to 8 stays and gets y = 3 - 5 = -2. The test comes before the pixel
    // copy, so that images out of view are not copied for it.
    if (!first || !last || *first > *bottom || *last < *top) continue;
    if (auto r = prepKittyImage(img); !r) return r;
    const kp::PinnedRequest request{
        placement.source_x,      placement.source_y, placement.source_width,
        placement.source_height, placement.columns,  placement.rows,
        placement.x_offset,      placement.y_offset, placement.z};
    auto drawn = kp::pinned(img.id, img.width, img.height, request, grid, rect->top_left.x,
                            static_cast<int32_t>(*first - *top));
    if (!drawn) continue;
    try {
      image_placements_.push_back(*drawn);
    } catch (const std::bad_alloc&) {
      return Err(image::ImageError::OutOfMemory);
    }
  }
  if (image_virtual_)
    if (auto r = prepVirtualPlacements(t); !r) return r;
  // Has to follow both kinds of placement, because the bounds are indices into the complete sorted
  // list.
  kp::sortAndSplit(image_placements_, image_bg_end_, image_text_end_);
  cells_rebuilt_ = true;  // the next draw shows them
  // Set after the last step that can fail; on an earlier return the destructor empties the list
  // and zeroes the bounds.
  finish.done = true;
  return ok();
}

// Scans the viewport cell by cell, joins neighbouring placeholder cells into runs and turns each
// run into one placement. Missing images, missing placements and oversized grids are logged and
// skipped; only a failure to prepare an image or grow the list ends the scan.
Result<void, image::ImageError> Renderer::prepVirtualPlacements(terminal::Terminal& t) {
  ImageStorage& storage = t.screen().kitty_images;
  PageList& pages = t.screen().pages();
  const auto draw = [&](const kp::Run& run) -> Result<void, image::ImageError> {
    const uint32_t id = run.imageId();
    auto found = storage.images.find(id);
    if (found == storage.images.end()) {
      kLog.warn("missing image for virtual placement, ignoring image_id={}", id);
      return ok();
    }
    const ImageStorage::Placement* placement = nullptr;
    for (const auto& [key, p] : storage.placements) {
      if (key.image_id != id || p.pinned()) continue;
      // Without an id the first virtual placement met in the storage is used. With one, only an
      // external placement of that id will do.
      if (run.placement_id) {
        if (key.tag != ImageStorage::PlacementKey::Tag::external || key.id != *run.placement_id)
          continue;
      }
      placement = &p;
      break;
    }
    if (placement == nullptr) {
      kLog.warn("error rendering virtual placement err={}", kp::Error::PlacementMissingPlacement);
      return ok();
    }
    const auto& img = found->second;
    auto slice = kp::virtualSlice(run, img.width, img.height, placement->columns, placement->rows,
                                  cell_width_, cell_height_);
    if (!slice) {
      kLog.warn("error rendering virtual placement err={}", slice.error());
      return ok();
    }
    // The run shows nothing but padding, so the image is not copied for its sake.
    if (!*slice) return ok();
    if (auto r = prepKittyImage(img); !r) return r;
    try {
      image_placements_.push_back(**slice);
    } catch (const std::bad_alloc&) {
      return Err(image::ImageError::OutOfMemory);
    }
    return ok();
  };

  for (uint32_t y = 0; y < t.rows(); ++y) {
    auto pin = pages.pin(terminal::page::Point::viewport(0, y));
    // The row flag spares the cell scan for rows without placeholders.
    if (!pin || !pin->row()->kittyVirtualPlaceholder()) continue;
    const terminal::page::Page& page = pin->node->data;
    std::optional<kp::Run> run;
    for (uint16_t x = 0; x < t.cols(); ++x) {
      const terminal::page::Cell& cell = *page.getCell(pin->y, x);
      // By its tag: a colour cell keeps its colour where a codepoint cell keeps text.
      if (cellCodepoint(cell) != kp::kPlaceholder) {
        if (run)
          if (auto r = draw(*run); !r) return r;
        // Without the reset, the flush after the loop would draw the same run again.
        run.reset();
        continue;
      }
      const kp::PlaceholderCell read = readPlaceholder(page, cell);
      // A cell marked row 0, column 0 followed by two unmarked cells with the same ids becomes one
      // run of width 3.
      if (run && kp::continues(*run, read, x)) {
        ++run->width;
        continue;
      }
      if (run)
        if (auto r = draw(*run); !r) return r;
      run = kp::startRun(read, x, static_cast<int32_t>(y));
    }
    // Draws a run that reaches the last column. Runs never cross rows, as each row starts with an
    // empty one.
    if (run)
      if (auto r = draw(*run); !r) return r;
  }
  return ok();
}

}  // namespace nuvix::renderer
