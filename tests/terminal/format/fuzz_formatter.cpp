// Fuzzes selection and formatting: a small screen is filled from the input (text, wide
// characters, graphemes, styles, soft wraps, prompt marks), selections are built from
// positions the input names and made current, and the selection or the whole screen is
// formatted in all three forms with a byte-to-cell map. Nothing may crash, every map has
// one pin per byte on a row of the list, plain text never ends in a line break, and the
// pages keep their invariants.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <utility>

#include "os/log.h"
#include "terminal/format/formatter.h"
#include "terminal/page/page_invariants.h"
#include "terminal/screen.h"

using namespace nuvix;
using namespace nuvix::terminal;
using page::Cell;
using Pin = page::PageList::Pin;

namespace {

class Input {
 public:
  Input(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  bool more() const { return i_ < n_; }
  uint8_t byte() { return i_ < n_ ? d_[i_++] : 0; }

 private:
  const uint8_t* d_;
  size_t n_;
  size_t i_ = 0;
};

constexpr uint32_t kText[] = {'a', 'b',    ' ',    '\t',   '<',    '&',      '"', '(',
                              ')', 0x2502, 0x00E9, 0x2500, 0xD800, 0x10FFFF, '$', ':'};

void fail(const char* what) {
  (void)what;
  std::abort();
}

void put(const Pin& p, Cell c, uint16_t style_id) {
  page::Page& pg = p.node->data;
  pg.clearCells(p.row(), p.x, static_cast<uint16_t>(p.x + 1));
  if (style_id) {
    pg.styles.use(pg.memory, style_id);
    c.setStyleId(style_id);
    p.row()->set(page::Row::kStyled, true);
  }
  *p.cell() = c;
}

Pin pinAt(const Screen& s, Input& in) {
  const uint32_t rows = static_cast<uint32_t>(s.pages().totalRows());
  const uint16_t x = static_cast<uint16_t>(in.byte() % s.pages().cols());
  const uint32_t y = in.byte() % rows;
  return *s.pages().pin(page::Point::screen(x, y));
}

void checkOutput(const Screen& s, format::Format emit, std::string_view out,
                 const format::List<Pin>& map) {
  if (map.size() != out.size()) fail("map size");
  for (size_t i = 0; i < map.size(); ++i) {
    const Pin& p = map[i];
    bool found = false;
    for (const page::PageList::Node* n = s.pages().first(); n && !found; n = n->next)
      found = n == p.node;
    if (!found || p.y >= p.node->data.size.rows || p.x >= s.pages().cols()) fail("map pin");
  }
  if (emit == format::Format::plain && !out.empty() && out.back() == '\n') fail("trailing break");
}

// The screen of a size, made on first use and reset on every later one: making a screen
// per input (its pools and page blocks) costs more than the input. Reset screens are
// alike whatever came before, so an input still replays alone.
Screen* screenFor(uint16_t cols, uint16_t rows) {
  // Kept for the whole run, like the screens it holds.
  static auto* screens = new std::map<std::pair<uint16_t, uint16_t>, Screen*>();
  Screen*& s = (*screens)[{cols, rows}];
  if (s != nullptr) {
    s->reset();
    return s;
  }
  auto* created = new Screen();
  Screen::Options o;
  o.cols = cols;
  o.rows = rows;
  o.max_scrollback = 10 * page::std_page_size;
  if (!created->init(Allocator::heap(), o)) {
    delete created;
    return nullptr;
  }
  s = created;
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log::setDestinations(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const auto screen_cols = static_cast<uint16_t>(2 + in.byte() % 12);
  const auto screen_rows = static_cast<uint16_t>(1 + in.byte() % 6);
  Screen* const made = screenFor(screen_cols, screen_rows);
  if (made == nullptr) return 0;
  Screen& s = *made;
  for (uint8_t extra = in.byte() % 4; extra > 0; --extra)
    if (!s.pages().grow()) return 0;

  // A style to draw with, held by one reference per cell that uses it.
  page::Style bold;
  bold.flags = page::Style::kBold;
  bold.fg_color = page::Color::fromPalette(2);
  page::Page& first = s.pages().first()->data;
  auto added = first.styles.add(first.memory, {}, bold);
  if (!added) return 0;
  const uint16_t bold_id = *added;

  const uint8_t ops = in.byte() % 64;
  for (uint8_t i = 0; i < ops && in.more(); ++i) {
    const uint8_t op = in.byte();
    const Pin p = pinAt(s, in);
    const uint16_t cols = s.pages().cols();
    const uint16_t style_id = (op & 0x80) && p.node == s.pages().first() ? bold_id : 0;
    switch (op % 6) {
      case 0:
      case 1: {
        if (p.cell()->wide() != Cell::Wide::narrow) break;
        put(p, Cell::init(kText[in.byte() % std::size(kText)]), style_id);
        break;
      }
      case 2: {  // a wide character
        if (p.x + 1 >= cols || p.cell()->wide() != Cell::Wide::narrow ||
            p.right(1).cell()->wide() != Cell::Wide::narrow)
          break;
        Cell c = Cell::init(0x65E5);
        c.setWide(Cell::Wide::wide);
        put(p, c, style_id);
        Cell tail;
        tail.setWide(Cell::Wide::spacer_tail);
        put(p.right(1), tail, style_id);
        break;
      }
      case 3:  // a combining mark on a narrow text cell
        if (p.cell()->hasText() && p.cell()->wide() == Cell::Wide::narrow)
          (void)p.node->data.appendGrapheme(p.row(), p.cell(), 0x0301);
        break;
      case 4: {  // soft wrap into the row below
        auto below = p.down(1);
        if (!below) break;
        p.row()->set(page::Row::kWrap, true);
        below->row()->set(page::Row::kWrapContinuation, true);
        break;
      }
      case 5:
        p.row()->setSemanticPrompt(static_cast<page::Row::SemanticPrompt>(in.byte() % 5));
        break;
    }
  }
  // The style's own reference from add() is not a cell's.
  first.styles.release(first.memory, bold_id);

  // Builders and the current selection.
  static constexpr uint32_t kWs[] = {0, ' ', '\t'};
  const Pin a = pinAt(s, in);
  const Pin b = pinAt(s, in);
  std::optional<page::Selection> built;
  switch (in.byte() % 6) {
    case 0:
      built = s.selectWord(a);
      break;
    case 1: {
      Screen::SelectLine opts;
      opts.pin = a;
      if (in.byte() & 1) opts.whitespace = std::span<const uint32_t>(kWs);
      opts.semantic_prompt_boundary = in.byte() & 1;
      built = s.selectLine(opts);
      break;
    }
    case 2:
      built = s.selectOutput(a);
      break;
    case 3:
      built = s.selectAll();
      break;
    case 4:
      built = s.selectWordBetween(a, b);
      break;
    default:
      built = page::Selection(a, b, in.byte() & 1);
      break;
  }
  if (!s.select(built)) return 0;
  if (s.selection()) {
    for (uint8_t n = in.byte() % 4; n > 0; --n)
      s.adjustSelection(static_cast<page::Selection::Adjustment>(in.byte() % 10));
    const Pin tl = s.selection()->topLeft(s.pages());
    const Pin br = s.selection()->bottomRight(s.pages());
    const auto tp = page::screenCoordinate(s.pages(), tl);
    const auto bp = page::screenCoordinate(s.pages(), br);
    if (tp.y > bp.y || (tp.y == bp.y && tp.x > bp.x && !s.selection()->rectangle))
      fail("corners out of order");
    if (!s.selection()->contains(s.pages(), tl) || !s.selection()->contains(s.pages(), br))
      fail("corners outside");
  }

  for (auto emit : {format::Format::plain, format::Format::vt, format::Format::html}) {
    format::ScreenFormatter f;
    f.screen = &s;
    f.opts.emit = emit;
    f.opts.unwrap = in.byte() & 1;
    f.opts.trim = in.byte() & 1;
    f.extra.cursor = emit == format::Format::vt;
    if (s.selection()) f.content = format::ScreenFormatter::Content{*s.selection()};
    format::List<Pin> map;
    f.pin_map = &map;
    format::AllocatingWriter w;
    if (!f.format(w)) fail("format");
    checkOutput(s, emit, w.view(), map);
  }
  if (s.selection()) {
    Screen::SelectionStringOptions so;
    so.sel = *s.selection();
    so.trim = in.byte() & 1;
    page::SelectionStringMap map;
    so.map = &map;
    auto text = s.selectionString(Allocator::heap(), so);
    if (!text) fail("selection string");
    if (map.string.view() != text->view()) fail("map text");
    map.deinit(Allocator::heap());
    text->deinit(Allocator::heap());
  }

  std::map<const page::PageList::Node*, testing::ExternalRefs> refs;
  // `near`: a full check would read every untouched row of the screen's fresh pages.
  if (!testing::checkList(s.pages(), refs, testing::Depth::near).empty()) fail("invariants");
  s.clearSelection();
  return 0;
}
