/*
 * Turns the text in run_state into cells: fontFor supplies the shaping font of the run's face, the
 * font yields glyphs with advances, and shape maps each glyph back to a column and makes its
 * offset relative to that column. The link between text and glyphs is that codepoints has one
 * entry per UTF-16 unit, so a glyph's cluster serves as an index into it. Special faces skip the
 * font altogether.
 */
#include "font/shaper/shaper.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <shared_mutex>

namespace nuvix::font::shaper {
namespace {

int16_t roundTo16(double v) {
  if (v == 0) return 0;                     // most glyphs: no library call
  return int16_t(int32_t(std::lround(v)));  // halves away from zero, kept in 16 bits
}

}  // namespace

void Shaper::RunState::add(uint32_t codepoint, uint32_t cluster) {
  if (codepoint > 0xFFFF) {
    // U+1F600 gives v = 0xF600 and so the units 0xD83D and 0xDE00. The extra entry with codepoint
    // 0 keeps both vectors equally long, without which later clusters would point at the wrong
    // column.
    const uint32_t v = codepoint - 0x10000;
    unichars.push_back(uint16_t(0xD800 + (v >> 10)));
    unichars.push_back(uint16_t(0xDC00 + (v & 0x3FF)));
    codepoints.push_back({codepoint, cluster});
    codepoints.push_back({0, cluster});
  } else {
    unichars.push_back(uint16_t(codepoint));
    codepoints.push_back({codepoint, cluster});
  }
}

Shaper::Shaper(std::span<const std::string_view> font_features)
    : features_(featureList(font_features)) {}

Result<platform::text::ShapingFont*, Error> Shaper::fontFor(const TextRun& run) {
  // Slots are face indices, which mean something only within one grid, so a different grid empties
  // the cache.
  if (run.grid != cached_font_grid_) {
    cached_fonts_.clear();
    cached_font_grid_ = run.grid;
  }
  const size_t slot = run.font_index.value;
  if (cached_fonts_.size() <= slot) cached_fonts_.resize(slot + 1);
  if (!cached_fonts_[slot]) {
    auto font = std::make_unique<platform::text::ShapingFont>();
    auto copy = [&]() -> Result<void, Error> {
      auto face = run.grid->resolver().collection.getFace(run.font_index);
      if (!face) return Err(face.error());
      if (platform::text::ShapingFont::create((*face)->font(), *font) !=
          platform::text::Error::none)
        return Err(Error::OutOfMemory);
      return ok();
    };
    Collection& faces = run.grid->resolver().collection;
    std::shared_lock read(run.grid->lock);
    auto entry = faces.getEntry(run.font_index);
    if (!entry) return Err(entry.error());
    if ((*entry)->loaded()) {
      if (auto r = copy(); !r) return Err(r.error());
    } else {
      // A face the grid has not loaded yet (an index that did not come from getIndex):
      // loading it changes the collection, so it needs the lock exclusively.
      read.unlock();
      std::unique_lock write(run.grid->lock);
      if (auto r = copy(); !r) return Err(r.error());
    }
    // Stored only after success, so a failed face is tried again next time.
    cached_fonts_[slot] = std::move(font);
  }
  return cached_fonts_[slot].get();
}

Result<std::span<const Cell>, Error> Shaper::shape(const TextRun& run) {
  cell_buf_.clear();
  // The codepoint itself serves as the glyph index here. Zero entries are the second halves of
  // surrogate pairs and would give a false extra cell.
  if (run.font_index.special()) {
    for (const Codepoint& c : run_state.codepoints)
      if (c.codepoint != 0) cell_buf_.push_back({uint16_t(c.cluster), 0, 0, c.codepoint});
    return std::span<const Cell>(cell_buf_);
  }
  auto font = fontFor(run);
  if (!font) return Err(font.error());
  if ((*font)->shape(run_state.unichars, features_, glyphs_) != platform::text::Error::none)
    return Err(Error::OutOfMemory);

  cell_buf_.reserve(glyphs_.size());
  uint32_t current = 0;
  double pen_x = 0, pen_y = 0, start_x = 0, start_y = 0;
  bool monotonic = true;
  for (const platform::text::ShapedGlyph& g : glyphs_) {
    // With no codepoints the size minus one wraps to the largest 32-bit value, the clamp does
    // nothing, and the next line picks cluster 0 without indexing.
    const uint32_t index = std::min<uint32_t>(g.cluster, uint32_t(run_state.codepoints.size() - 1));
    const uint32_t cluster = run_state.codepoints.empty() ? 0 : run_state.codepoints[index].cluster;
    // The pen position where a column begins becomes its origin. If column 1 begins at pen 8 and
    // its base advances by 8, a mark with offset -6 lands at 16 - 6 - 8 = 2.
    if (cluster > current) {
      current = cluster;
      start_x = pen_x;
      start_y = pen_y;
    }
    if (!cell_buf_.empty() && cluster < cell_buf_.back().x) monotonic = false;
    cell_buf_.push_back({uint16_t(cluster), roundTo16(pen_x + g.x_offset - start_x),
                         roundTo16(pen_y + g.y_offset - start_y), g.glyph});
    pen_x += g.x_advance;
    pen_y += g.y_advance;
  }
  // Glyphs can come back out of column order, as in right-to-left text. The stable sort keeps the
  // order of glyphs within a column, so a mark stays behind its base.
  if (!monotonic)
    std::stable_sort(cell_buf_.begin(), cell_buf_.end(),
                     [](const Cell& a, const Cell& b) { return a.x < b.x; });
  return std::span<const Cell>(cell_buf_);
}

}  // namespace nuvix::font::shaper
