// Reading text and state back from the terminal for the host, and inserting history
// before the scrollback. Every call holds the renderer-state lock for its duration.
#include <algorithm>
#include <shared_mutex>

#include "os/log.h"
#include "surface/surface.h"
#include "terminal/handlers/readonly.h"
#include "terminal/vt/stream.h"

namespace nuvix::surface {

namespace {

// Copies text, positions and modes out of the terminal for the host, and puts rendered history in
// front of the primary screen. The text readers each settle on a selection, from the screen, from
// host points or from the word under the pointer, and pass it to readTextLocked, which extracts
// the text and works out where it shows. Positions go out divided by the content scale, the
// reverse of what is done to pointer input. Font details come from the font grid, under that
// grid's own lock.
constexpr log::Scoped kWindowLog{"embedded_window"};

using terminal::page::PageList;
using terminal::page::Point;
using terminal::page::Tag;

// A C point as a pin of the active screen: exact points clamped to the last column and
// row of the active area first; the corners of the point's area otherwise.
std::optional<PageList::Pin> pinOf(const terminal::Terminal& t, const nuvix_point_s& p) {
  // The mask keeps the tag within 0 to 3 whatever the host passes, so 5 is read as 1.
  const auto tag = static_cast<Tag>(p.tag & 0x3);
  const PageList& pages = t.screen().pages();
  switch (p.coord) {
    case NUVIX_POINT_COORD_EXACT: {
      // On an 80-column screen an x of 200 becomes 79. The clamp comes before the narrowing cast,
      // which would otherwise wrap large values.
      const auto x = static_cast<uint16_t>(std::min<uint32_t>(p.x, t.cols() - 1u));
      const uint32_t y = std::min<uint32_t>(p.y, t.rows() - 1u);
      return pages.pin({tag, {x, y}});
    }
    case NUVIX_POINT_COORD_TOP_LEFT:
      return pages.getTopLeft(tag);
    default:
      // A coord value that is neither of the above also ends up here, and p.x and p.y are ignored.
      return pages.getBottomRight(tag);
  }
}

}  // namespace

// The caller holds renderer_state_lock_. On failure out is left untouched.
bool Surface::readTextLocked(const terminal::page::Selection& sel, nuvix_text_s* out) {
  const terminal::Screen& screen = terminal_.screen();
  auto text = screen.selectionString(Allocator::heap(), {sel, false, nullptr});
  if (!text) {
    kWindowLog.warn("error reading text err={}", text.error());
    return false;
  }
  const PageList& pages = screen.pages();
  const auto vp_top = terminal::page::screenCoordinate(pages, pages.getTopLeft(Tag::viewport)).y;
  // Added in 64 bits so that a large top row cannot wrap around.
  const uint64_t vp_bottom = uint64_t{vp_top} + terminal_.rows() - 1;
  const terminal::page::Coordinate tl = terminal::page::screenCoordinate(pages, sel.topLeft(pages));
  const terminal::page::Coordinate br =
      terminal::page::screenCoordinate(pages, sel.bottomRight(pages));

  nuvix_text_s r{};
  // A selection wholly outside the viewport still returns its text; the -1 positions say that it
  // is not showing, and the offsets stay 0.
  if (br.y < vp_top || tl.y > vp_bottom) {
    r.start_x = r.start_y = r.end_x = r.end_y = -1;
  } else {
    // The selection is cut to the visible rows. With the viewport on rows 100 to 123, a selection
    // from row 95 to row 130 starts at row 0, column 0 and ends at row 23 in the last column.
    const uint32_t start_row = tl.y < vp_top ? 0 : tl.y - vp_top;
    const uint32_t start_col = tl.y < vp_top ? 0 : tl.x;
    const uint32_t end_row =
        br.y > vp_bottom ? terminal_.rows() - 1u : static_cast<uint32_t>(br.y - vp_top);
    const uint32_t end_col = br.y > vp_bottom ? terminal_.cols() - 1u : br.x;
    const double cw = size_.cell_width;
    const double ch = size_.cell_height;
    const double baseline = grid_->metrics().cell_baseline;
    const double left = size_.padding.left;
    const double top = size_.padding.top;
    r.start_x = (cw * start_col + left) / content_scale_x_;
    // The y values lie on the text baseline, which is measured up from the bottom of the cell. For
    // row 0 with a cell height of 20, a baseline of 4 and a top padding of 2 this is 20 - 4 + 2 =
    // 18, or 9 at scale 2.
    r.start_y = ((start_row + 1) * ch - baseline + top) / content_scale_y_;
    r.end_x = (cw * (end_col + 1) + left) / content_scale_x_;
    r.end_y = ((end_row + 1) * ch - baseline + top) / content_scale_y_;
    // Offsets count cells row by row from the top left of the viewport: with 80 columns, row 2,
    // column 5 is 165.
    r.offset_start = start_row * terminal_.cols() + start_col;
    r.offset_len = end_row * terminal_.cols() + end_col - r.offset_start;
  }
  r.text = text->ptr;
  r.text_len = text->len;
  *out = r;
  return true;
}

bool Surface::hasSelection() {
  std::lock_guard lock(renderer_state_lock_);
  return terminal_.screen().selection().has_value();
}

bool Surface::readSelection(nuvix_text_s* out) {
  std::lock_guard lock(renderer_state_lock_);
  const std::optional<terminal::page::Selection>& sel = terminal_.screen().selection();
  if (!sel) return false;
  return readTextLocked(sel->untracked(), out);
}

bool Surface::readText(const nuvix_selection_s& selection, nuvix_text_s* out) {
  std::lock_guard lock(renderer_state_lock_);
  const std::optional<PageList::Pin> tl = pinOf(terminal_, selection.top_left);
  const std::optional<PageList::Pin> br = pinOf(terminal_, selection.bottom_right);
  // A point that has no pin in its area makes the whole read fail.
  if (!tl || !br) return false;
  return readTextLocked(terminal::page::Selection(*tl, *br, selection.rectangle), out);
}

bool Surface::quicklookWord(nuvix_text_s* out) {
  std::lock_guard lock(renderer_state_lock_);
  if (mouse_.x < 0 || mouse_.y < 0) return false;  // the pointer is outside
  const std::optional<PageList::Pin> pin = viewportPinLocked(pointerCell(mouse_.x, mouse_.y));
  if (!pin) return false;
  // The word is only read; the screen's own selection does not change.
  const std::optional<terminal::page::Selection> word = terminal_.screen().selectWord(*pin);
  if (!word) return false;
  return readTextLocked(*word, out);
}

std::optional<Surface::QuicklookFont> Surface::quicklookFont() {
  std::shared_lock lock(grid_->lock);
  font::Collection& faces = grid_->resolver().collection;
  if (faces.count(font::Style::regular) == 0) return std::nullopt;
  auto entry = faces.getEntry(font::Collection::Index(font::Style::regular, 0));
  if (!entry) return std::nullopt;
  const platform::text::Font& font = (*entry)->font();
  // A font without a positive size is reported as 12 before scaling. A size of 24 at scale 2 goes
  // out as 12.
  const double size = font.size() > 0 ? font.size() : 12.0;
  return QuicklookFont{font.familyName(), font.styleName(), size / content_scale_y_};
}

Surface::ImeRect Surface::imePoint() {
  std::lock_guard lock(renderer_state_lock_);
  const terminal::Screen::Cursor& cursor = terminal_.screen().cursor();
  double cells = 0;
  for (const PreeditEntry& e : preeditLocked())
    cells += e.wide ? 2 : 1;
  const double cw = size_.cell_width;
  const double ch = size_.cell_height;
  const renderer::Padding& p = size_.padding;
  const double inner = std::max(0.0, double(size_.screen_width) - double(p.left) - double(p.right));
  ImeRect r;
  // The point is the middle of the cursor's cell across and its bottom edge down: column 3 with a
  // cell width of 10 and a left padding of 2 gives 30 + 2 + 5 = 37 at scale 1.
  r.x = (cw * cursor.x + p.left + cw / 2) / content_scale_x_;
  r.y = (ch * cursor.y + p.top + ch) / content_scale_y_;
  r.height = ch / content_scale_y_;
  // The composition's width is cut to the room right of the cursor's cell. Five cells of 10 with
  // the cursor in column 78 of an 800-wide area get 800 - 790 = 10; with no composition the width
  // is 0.
  r.width = std::min(cells * cw, inner - cw * (cursor.x + 1)) / content_scale_x_;
  return r;
}

size_t Surface::scrollbackOffset() {
  std::lock_guard lock(renderer_state_lock_);
  const PageList& pages = terminal_.screen().pages();
  return terminal::page::screenCoordinate(pages, pages.getTopLeft(Tag::viewport)).y;
}

bool Surface::bracketedPasteEnabled() {
  std::lock_guard lock(renderer_state_lock_);
  return terminal_.modes().get(terminal::ansi::Mode::bracketed_paste);
}

// The bytes are rendered on a scratch terminal of the same size, whose rows then go in
// front of the primary screen's pages. A failure part-way leaves the history as it was.
bool Surface::prependScrollback(std::span<const uint8_t> bytes) {
  std::lock_guard lock(renderer_state_lock_);
  terminal::Terminal scratch;
  terminal::Terminal::Options opts;
  // Equal widths make lines wrap in the scratch terminal where they would wrap in the real one.
  opts.cols = terminal_.cols();
  opts.rows = terminal_.rows();
  opts.max_scrollback = 0;
  if (!scratch.init(Allocator::heap(), opts)) return false;
  {
    terminal::vt::Stream<terminal::handlers::ReadonlyHandler> stream(
        terminal::handlers::ReadonlyHandler{&scratch});
    if (!stream.nextSlice(bytes)) return false;
  }
  // The rows go to the primary screen even while the alternate screen is active.
  return terminal_.primaryScreen().pages().prependRowsOf(scratch.primaryScreen().pages()).ok();
}

}  // namespace nuvix::surface
