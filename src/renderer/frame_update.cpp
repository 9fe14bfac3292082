/*
 * Turns the shared terminal state into the cells a renderer draws, one update per frame. Under the
 * shared lock an update refreshes a private snapshot and takes whatever else depends on live
 * pages: scrollbar, preedit text, highlights, hovered links and images. After the lock is released
 * it works from the snapshot: it finds regex links, marks rows whose links changed, picks the
 * cursor, and has the renderer rebuild its cells. The setters only store state and mark it
 * changed, so their effect shows at the next update that is not held back.
 */
#include "renderer/frame_update.h"

#include <algorithm>
#include <cmath>

#include "os/log.h"

namespace nuvix::renderer {

namespace {

constexpr log::Scoped kLog{"generic_renderer"};

using terminal::page::Cell;
using terminal::render::RenderState;

// Only running out of memory keeps its identity; every other font error becomes FontFailure.
FrameError fromFont(font::Error e) {
  return e == font::Error::OutOfMemory ? FrameError::OutOfMemory : FrameError::FontFailure;
}

// Reads the live page list, so the caller holds the shared lock. The offset counts rows from the
// top of the whole list.
Scrollbar scrollbarOf(const terminal::page::PageList& pages) {
  Scrollbar s;
  s.total = pages.totalRows();
  s.len = pages.rows();
  switch (pages.viewport()) {
    case terminal::page::PageList::Viewport::active:
      // At the bottom the offset is what lies above the last screenful: 100 rows in total with 24
      // shown give 76. The comparison keeps an unsigned difference from wrapping when there are
      // fewer rows than the screen holds.
      s.offset = s.total >= s.len ? s.total - s.len : 0;
      break;
    case terminal::page::PageList::Viewport::top:
      s.offset = 0;
      break;
    case terminal::page::PageList::Viewport::pin:
      // With no pin, or a pin that has no point on the screen, the offset keeps its default.
      if (pages.viewportPin() != nullptr) {
        if (auto p = pages.pointFromPin(terminal::page::Tag::screen, *pages.viewportPin()))
          s.offset = p->coord.y;
      }
      break;
  }
  return s;
}

// The hyperlink entry of a cell of a snapshot row, read from its page.
const terminal::page::HyperlinkEntry* hyperlinkOf(const RenderState::Row& row, uint16_t x,
                                                  const uint8_t** base) {
  // The row's pin leads into live page memory, so this may run only under the shared lock. `base`
  // is written only when the cell resolves to an entry; the caller needs it to compare entries
  // from different pages.
  if (row.pin.node == nullptr) return nullptr;
  const terminal::page::Page& page = row.pin.node->data;
  const Cell* cell = page.getCell(row.pin.y, x);
  const auto id = page.lookupHyperlink(cell);
  if (!id) return nullptr;
  *base = page.memory;
  return &page.hyperlink_set.get(page.memory, *id);
}

}  // namespace

std::string_view errorName(FrameError e) {
  switch (e) {
    case FrameError::OutOfMemory:
      return "OutOfMemory";
    case FrameError::FontFailure:
      return "FontFailure";
    case FrameError::WuffsError:
      return "WuffsError";
  }
  return "unknown";
}

// The builder gets the features here and the cell settings in the body; changeConfig later updates
// the two separately.
FrameUpdate::FrameUpdate(font::SharedGrid* grid, const DerivedConfig& config)
    : builder_(grid, config.font_features), config_(config) {
  builder_.setConfig(config.cells);
}

// The matches and the snapshot hold storage from alloc_, so it is handed back here, before the
// members themselves are destroyed.
FrameUpdate::~FrameUpdate() {
  clearMatches();
  snapshot_->deinit(alloc_);
}

void FrameUpdate::setGrid(font::SharedGrid* grid) {
  // Clearing the flag below makes syncAtlases hand the new grid's atlases to the renderer after
  // the next successful rebuild.
  builder_.setGrid(grid);
  atlases_given_ = false;
  // Every row is drawn again with the new grid's glyphs.
  snapshot_->dirty = RenderState::Dirty::full;
}

void FrameUpdate::changeConfig(const DerivedConfig& config) {
  // Compared before config_ is overwritten, since afterwards both sides would be equal.
  const bool features_changed = config.font_features != config_.font_features;
  config_ = config;
  builder_.setConfig(config.cells);
  if (features_changed) builder_.setFeatures(config_.font_features);
  snapshot_->dirty = RenderState::Dirty::full;
}

// The stored matches are clones owned by this object, so each is released with alloc_ before its
// container forgets it.
void FrameUpdate::clearMatches() {
  for (auto& m : viewport_matches_)
    m.deinit(alloc_);
  viewport_matches_.clear();
  has_viewport_matches_ = false;
  if (selected_match_) selected_match_->deinit(alloc_);
  selected_match_.reset();
}

// Replaces the stored matches with clones. No value means no search highlights at all, while an
// empty span still counts as given. A match whose clone fails is left out and the others are kept.
void FrameUpdate::setViewportMatches(
    std::optional<std::span<const terminal::highlight::Flattened>> matches) {
  for (auto& m : viewport_matches_)
    m.deinit(alloc_);
  viewport_matches_.clear();
  has_viewport_matches_ = matches.has_value();
  if (matches) {
    for (const auto& m : *matches) {
      auto copy = m.clone(alloc_);
      if (copy) viewport_matches_.push_back(*copy);
    }
  }
  search_changed_ = true;
}

void FrameUpdate::setSelectedMatch(std::optional<terminal::highlight::Flattened> match) {
  if (selected_match_) selected_match_->deinit(alloc_);
  selected_match_.reset();
  if (match) {
    auto copy = match->clone(alloc_);
    if (copy) selected_match_ = *copy;
  }
  // Set even when the match was removed, so that the next update clears the old highlight from its
  // rows.
  search_changed_ = true;
}

Result<void, FrameError> FrameUpdate::updateFrame(Renderer& renderer, SharedState& shared,
                                                  bool cursor_blink_visible,
                                                  std::chrono::steady_clock::time_point now) {
  // Now and then the snapshot starts over, so storage grown for an unusual frame is
  // given back.
  if (update_count_ >= kResetInterval) {
    snapshot_->deinit(alloc_);
    snapshot_.emplace();
    update_count_ = 0;
  }
  ++update_count_;

  Scrollbar scrollbar;
  bool has_preedit = false;
  {
    std::lock_guard lock(shared.mutex);
    terminal::Terminal& t = *shared.terminal;
    if (t.modes().get(terminal::ansi::Mode::synchronized_output)) {
      if (!sync_held_since_) sync_held_since_ = now;
      // While synchronized output holds the screen, the update ends here and the frame before
      // stands; search_changed_ stays set for later. Once the limit has passed one update goes
      // through and the reset below starts a new hold, so a program that never ends the mode still
      // gets a frame about once per limit.
      if (now - *sync_held_since_ < kSyncHoldLimit) return ok();
    }
    sync_held_since_.reset();
    if (auto r = snapshot_->update(alloc_, t); !r) return Err(FrameError::OutOfMemory);
    const bool dirty = snapshot_->dirty != RenderState::Dirty::false_;
    if (dirty) t.setSearchViewportDirty(true);
    scrollbar = scrollbarOf(t.screen().pages());
    has_preedit = shared.preedit.has_value();
    if (has_preedit) {
      try {
        // Copied because rebuildCells reads the text after the lock is released, when the shared
        // string may already change.
        preedit_.assign(shared.preedit->begin(), shared.preedit->end());
      } catch (const std::bad_alloc&) {
        return Err(FrameError::OutOfMemory);
      }
    }
    // Highlights are applied under the lock: their page nodes must still be valid.
    if (search_changed_ || dirty) applyHighlights();
    links_.reset(snapshot_->cols, snapshot_->rows);
    // Needs the lock, as it follows row pins into the pages, and needs links_ already reset to the
    // snapshot's size.
    findHoverLinks(shared);
    // Kitty images change without the text: they are prepared when the storage says so,
    // and on every frame while a virtual placement may show through placeholder cells.
    if (t.screen().kitty_images.dirty || renderer.imageVirtual()) {
      if (auto r = renderer.prepKittyGraphics(t); !r)
        return Err(r.error() == image::ImageError::OutOfMemory ? FrameError::OutOfMemory
                                                               : FrameError::WuffsError);
    }
  }
  // The regex links change only with the text: a clean snapshot keeps the ones found before.
  if (snapshot_->dirty != RenderState::Dirty::false_) findRegexLinks();
  // Hovered and regex links must be together before the comparison with the last frame, and that
  // comparison must come before the rebuild, which is given the rows it marks.
  links_.merge(regex_links_);
  redrawRowsWhoseLinksChanged();

  const auto cursor = cursorStyle(has_preedit, cursor_blink_visible);
  last_cursor_ = cursor;
  CellFrame frame;
  if (has_preedit) frame.preedit = std::span<const PreeditCodepoint>(preedit_);
  frame.cursor = cursor;
  frame.links = &links_;
  frame.focused = focused_;
  if (auto r = renderer.rebuildCells(builder_, *snapshot_, frame); !r)
    return Err(fromFont(r.error()));
  // Reached only after a successful rebuild; when one fails, atlases_given_ is unchanged and a
  // later frame hands them over.
  syncAtlases(renderer);

  renderer.setScrollbar(scrollbar);
  const RGB bg = snapshot_->colors.background;
  // Clamped so that the scaled value fits a byte: 0.5 becomes 127.5 and rounds to 128, and 1.7 is
  // held to 255.
  const double opacity = std::clamp(config_.background_opacity, 0.0, 1.0);
  renderer.setFrameBackground(bg.r, bg.g, bg.b, static_cast<uint8_t>(std::lround(opacity * 255)));
  return ok();
}

// Old highlights are dropped and their rows marked before new ones are applied, so a row that lost
// its match is redrawn too. A failure to apply is logged and the frame goes on without those
// highlights.
void FrameUpdate::applyHighlights() {
  search_changed_ = false;
  bool marked = false;
  for (size_t y = 0; y < snapshot_->row_data.size(); ++y) {
    RenderState::Row& row = snapshot_->row_data[y];
    if (row.highlights.empty()) continue;
    row.highlights.clear();
    row.dirty = true;
    marked = true;
  }
  // Raised only from clean, so that a full redraw is never lowered to a partial one.
  if (marked && snapshot_->dirty == RenderState::Dirty::false_)
    snapshot_->dirty = RenderState::Dirty::partial;
  // The selected match first: the first covering highlight of a cell wins.
  if (selected_match_) {
    if (auto r =
            snapshot_->updateHighlightsFlattened(alloc_, kSelectedMatch, {&*selected_match_, 1});
        !r)
      kLog.warn("error updating search selected highlight err={}", r.error());
  }
  if (has_viewport_matches_) {
    if (auto r = snapshot_->updateHighlightsFlattened(alloc_, kSearchMatch, viewport_matches_); !r)
      kLog.warn("error updating search highlights err={}", r.error());
  }
}

// Marks every cell on screen whose hyperlink equals the one under the pointer, not just the
// neighbouring cells, so a link split over several rows lights up as a whole.
void FrameUpdate::findHoverLinks(const SharedState& shared) {
  // The modifiers must match exactly: a further key held together with them shows no link.
  if (!shared.mouse.point || shared.mouse.mods != kSuperMods) return;
  const auto point = *shared.mouse.point;
  // The pointer's position may be older than the snapshot's size, so both coordinates are checked
  // before they index it.
  if (point.y >= snapshot_->row_data.size() || point.x >= snapshot_->cols) return;
  const RenderState::Row& hovered_row = snapshot_->row_data[point.y];
  if (point.x >= hovered_row.cells.size() || !hovered_row.cells.raw[point.x].hyperlink()) return;
  const uint8_t* hovered_base = nullptr;
  const auto* hovered = hyperlinkOf(hovered_row, point.x, &hovered_base);
  if (hovered == nullptr) return;
  for (uint32_t y = 0; y < snapshot_->row_data.size(); ++y) {
    const RenderState::Row& row = snapshot_->row_data[y];
    for (uint16_t x = 0; x < row.cells.size(); ++x) {
      if (!row.cells.raw[x].hyperlink()) continue;
      const uint8_t* base = nullptr;
      const auto* entry = hyperlinkOf(row, x, &base);
      if (entry != nullptr &&
          terminal::page::HyperlinkEntry::eql(*entry, base, *hovered, hovered_base))
        links_.add(x, y);
    }
  }
}

// A row whose link cells differ from the frame before is drawn again (a link hovered or
// left on an unchanged screen).
void FrameUpdate::redrawRowsWhoseLinksChanged() {
  if (!links_.empty() || !shown_links_.empty()) {
    bool marked = false;
    for (uint32_t y = 0; y < snapshot_->row_data.size(); ++y) {
      if (links_.sameRow(shown_links_, y)) continue;
      snapshot_->row_data[y].dirty = true;
      marked = true;
    }
    if (marked && snapshot_->dirty == RenderState::Dirty::false_)
      snapshot_->dirty = RenderState::Dirty::partial;
  }
  // Kept for the next frame's comparison; a link just left is in this set but no longer in links_,
  // which is what marks its row.
  shown_links_ = links_;
}

void FrameUpdate::findRegexLinks() {
  // Reset before any early return, so that without configured links, or after a failed append, no
  // positions from older text remain.
  regex_links_.reset(snapshot_->cols, snapshot_->rows);
  if (!config_.links || config_.links->size() == 0) return;
  text_.clear();
  for (uint32_t y = 0; y < snapshot_->row_data.size(); ++y) {
    const RenderState::Row& row = snapshot_->row_data[y];
    for (uint16_t x = 0; x < row.cells.size(); ++x) {
      const Cell cell = row.cells.raw[x];
      if (auto r = text_.appendCell(cellCodepoint(cell), row.grapheme(x), x, y); !r) {
        kLog.warn("error searching for regex links err={}", r.error());
        return;
      }
    }
    // The row's wrap flag goes along with its end, so the text knows which rows continue on the
    // next.
    text_.endRow(uint16_t(row.cells.size()), y, row.raw.wrap());
  }
  text_.joinUrlContinuations();
  if (auto r = scanLinks(*config_.links, text_, regex_links_); !r)
    kLog.warn("error searching for regex links err={}", r.error());
}

// The order of the checks decides. Preedit gives a block even when the cursor is hidden or the
// window unfocused, and password input shows the lock in the same cases. Focus is tested before
// blinking, so the hollow cursor of an unfocused window stays on through the blink's off phase.
std::optional<CursorStyle> FrameUpdate::cursorStyle(bool has_preedit, bool blink_visible) const {
  const auto& c = snapshot_->cursor;
  if (!c.viewport) return std::nullopt;
  if (has_preedit) return CursorStyle::block;
  if (c.password_input) return CursorStyle::lock;
  if (!c.visible) return std::nullopt;
  if (!focused_) return CursorStyle::block_hollow;
  if (c.blinking && !blink_visible) return std::nullopt;
  using Shape = terminal::Screen::CursorShape;
  switch (c.visual_style) {
    case Shape::bar:
      return CursorStyle::bar;
    case Shape::block:
      return CursorStyle::block;
    case Shape::underline:
      return CursorStyle::underline;
    case Shape::block_hollow:
      return CursorStyle::block_hollow;
  }
  return CursorStyle::block;
}

// Hands over the atlases once per grid; setGrid clears the flag. Without a grid nothing is given
// and the flag stays clear.
void FrameUpdate::syncAtlases(Renderer& renderer) {
  font::SharedGrid* grid = builder_.grid();
  if (grid == nullptr || atlases_given_) return;
  // The draw uploads from the grid's own atlases, what the rebuilds say changed.
  renderer.setAtlases(*grid);
  atlases_given_ = true;
}

}  // namespace nuvix::renderer
