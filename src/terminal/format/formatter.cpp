#include "terminal/format/formatter.h"

#include <algorithm>
#include <new>

#include "terminal/ansi/charsets.h"
#include "terminal/format/sequences.h"

namespace nuvix::terminal {
namespace format {

namespace {

using page::Cell;
using page::Coordinate;
using page::Row;
using Pin = page::PageList::Pin;

// Forwards bytes to another writer and maps each of them to `at`.
template <class T>
class MappedWriter final : public Writer {
 public:
  MappedWriter(Writer& inner, List<T>* map) : inner_(inner), map_(map) {}
  Result<void, Error> write(std::string_view bytes) override {
    if (auto r = inner_.write(bytes); !r) return r;
    if (map_ && !unmapped && !map_->appendN(at, bytes.size())) return Err(Error::WriteFailed);
    return ok();
  }
  bool mapping() const { return map_ != nullptr; }
  // What the bytes that follow map to: the last entry so far, else `fallback`.
  void atLast(const T& fallback) { at = map_ && !map_->empty() ? map_->back() : fallback; }

  T at{};
  // Set while the caller maps the bytes itself.
  bool unmapped = false;

 private:
  Writer& inner_;
  List<T>* map_;
};

bool writable(const Cell& c, bool trim) {
  return c.hasText() && !(trim && c.codepoint() == 0x20);
}

bool isSpacer(const Cell& c) {
  return c.wide() == Cell::Wide::spacer_tail || c.wide() == Cell::Wide::spacer_head;
}

// The style a cell is shown in: its own, with the colour of a cell that holds only a
// background as its background.
page::Style shownStyle(const page::Page& p, const Cell& c) {
  page::Style s = c.styleId() == 0 ? page::Style{} : p.styles.get(p.memory, c.styleId());
  switch (c.contentTag()) {
    case Cell::ContentTag::bg_color_palette:
      s.bg_color = page::Color::fromPalette(c.colorPalette());
      break;
    case Cell::ContentTag::bg_color_rgb:
      s.bg_color = page::Color::fromRgb(c.colorRgb());
      break;
    default:
      break;
  }
  return s;
}

// A cell in the default style without a background colour: no style to look up.
bool unstyled(const Cell& c) {
  return c.styleId() == 0 && (c.contentTag() == Cell::ContentTag::codepoint ||
                              c.contentTag() == Cell::ContentTag::codepoint_grapheme);
}

// Whether a blank cell in this style looks different from an unstyled one.
bool showsOnBlank(const page::Style& s) {
  using page::Style;
  return s.bg_color.tag != page::Color::Tag::none || s.underline() != page::Underline::none ||
         (s.flags & (Style::kInverse | Style::kStrikethrough | Style::kOverline)) != 0;
}

void writeHeader(const Options& opts, StickyWriter& w) {
  // In reverse video the default colours trade places; vt sets the mode itself.
  const bool swap = opts.reverse_colors && opts.emit == Format::html;
  const std::optional<ansi::RGB> bg = swap ? opts.foreground : opts.background;
  const std::optional<ansi::RGB> fg = swap ? opts.background : opts.foreground;
  if (opts.emit == Format::vt) {
    auto osc = [&](std::string_view code, ansi::RGB c) {
      w.write(kEsc, "]", code, ";rgb:");
      w.hex2(c.r);
      w.write("/");
      w.hex2(c.g);
      w.write("/");
      w.hex2(c.b);
      w.write(kSt);
    };
    if (fg) osc("10", *fg);
    if (bg) osc("11", *bg);
    if (opts.reverse_colors) w.write(kEsc, "[?5h");
  } else if (opts.emit == Format::html) {
    auto hex6 = [&](ansi::RGB c) {
      w.hex2(c.r);
      w.hex2(c.g);
      w.hex2(c.b);
    };
    w.write("<div style=\"font-family: monospace; white-space: pre;");
    if (bg) {
      w.write("background-color: #");
      hex6(*bg);
      w.write(";");
    }
    if (fg) {
      w.write("color: #");
      hex6(*fg);
      w.write(";");
    }
    w.write("\">");
  }
}

// The columns of one row that a call formats.
struct ColumnSpan {
  uint16_t x0, x1;
};

// One call of formatWithState: the rows of the range, what is owed and the style the
// output is in.
class PageWalk {
 public:
  PageWalk(const PageFormatter& f, MappedWriter<Coordinate>& mapped, StickyWriter& w, State st,
           uint16_t last_x, uint16_t last_y)
      : f_(f),
        p_(*f.page),
        opts_(f.opts),
        mapped_(mapped),
        w_(w),
        styled_(f.opts.emit != Format::plain),
        last_x_(last_x),
        last_y_(last_y),
        st_(st),
        carried_blanks_(st.pending_blanks) {}

  State run() {
    for (uint16_t y = f_.start_y; y <= last_y_ && !w_.failed(); ++y)
      row(y);
    mapped_.atLast({});
    if (in_style_) f_.formatStyleClose(w_);
    if (opts_.emit == Format::html) w_.write("</div>");
    return st_;
  }

 private:
  // The columns of row y in the range; none for a row that starts at a spacer head.
  std::optional<ColumnSpan> span(uint16_t y) const {
    uint16_t x0 = (y == f_.start_y || f_.rectangle) ? f_.start_x : 0;
    const uint16_t x1 =
        (y == last_y_ || f_.rectangle) ? last_x_ : static_cast<uint16_t>(p_.size.cols - 1);
    const Cell* cs = p_.getCells(p_.getRow(y));
    if (cs[x0].wide() == Cell::Wide::spacer_tail && x0 > 0) --x0;
    if (cs[x0].wide() == Cell::Wide::spacer_head) return std::nullopt;
    return ColumnSpan{x0, x1};
  }

  // Whether the cell is written where it stands: it has text, or its style shows on a
  // blank. Any other cell is a blank that is owed until a written cell follows it.
  bool shown(const Cell& c) const {
    return writable(c, opts_.trim) || (styled_ && !unstyled(c) && showsOnBlank(shownStyle(p_, c)));
  }

  bool rowShown(uint16_t y, const ColumnSpan& s) const {
    const Cell* cs = p_.getCells(p_.getRow(y));
    for (uint32_t x = s.x0; x <= s.x1; ++x)
      if (!isSpacer(cs[x]) && shown(cs[x])) return true;
    return false;
  }

  // Calls fn(coordinate, cell) for the first `limit` blank cells owed on this page, in
  // order, from the first one on; returns how many it found.
  template <class Fn>
  size_t forOwedCells(Coordinate here, size_t limit, Fn&& fn) const {
    size_t done = 0;
    if (!blank_origin_) return done;
    const Coordinate origin = *blank_origin_;
    for (uint32_t y = origin.y; y <= here.y && done < limit; ++y) {
      const auto s = span(static_cast<uint16_t>(y));
      if (!s || (y != origin.y && !rowShown(static_cast<uint16_t>(y), *s))) continue;
      const Cell* cs = p_.getCells(p_.getRow(static_cast<uint16_t>(y)));
      const uint32_t from = y == origin.y ? origin.x : s->x0;
      for (uint32_t x = from; x <= s->x1 && done < limit; ++x) {
        if (isSpacer(cs[x])) continue;
        fn(Coordinate{static_cast<uint16_t>(x), y}, cs[x]);
        ++done;
      }
    }
    return done;
  }

  // Writes the owed blanks before the cell at `here`: the ones owed by the page above
  // stand before this page's first cell and are unstyled; each of this page's is written
  // in the style of the cell it stands for.
  void writeBlanks(Coordinate here) {
    const size_t n = st_.pending_blanks;
    const size_t carried = std::min(carried_blanks_, n);
    if (!owed_styled_) {
      // All unstyled: one piece of spaces, after the style is closed.
      if (in_style_) setStyle(page::Style{}, here);
      // The blanks stand for different cells: they are mapped once they are written.
      mapped_.unmapped = true;
      w_.spaces(n);
      mapped_.unmapped = false;
      if (!w_.failed() && mapped_.mapping() && !mapPlainBlanks(carried, n, here))
        w_.fail(Error::WriteFailed);
    } else {
      size_t run = 0;  // spaces not yet written, all in the current style
      auto blank = [&](Coordinate at, const page::Style& s) {
        if (in_style_ ? s != current_ : !s.isDefault()) {
          w_.spaces(run);
          run = 0;
          setStyle(s, at);
        }
        if (!mapped_.mapping()) return void(++run);
        mapped_.at = at;
        w_.write(" ");
      };
      for (size_t k = 0; k < carried; ++k)
        blank(Coordinate{}, page::Style{});
      size_t done = carried;
      done += forOwedCells(here, n - done, [&](Coordinate at, const Cell& c) {
        blank(at, unstyled(c) ? page::Style{} : shownStyle(p_, c));
      });
      for (; done < n; ++done)
        blank(here, page::Style{});
      w_.spaces(run);
    }
    st_.pending_blanks = 0;
    carried_blanks_ = 0;
    blank_origin_.reset();
    owed_styled_ = false;
  }

  // Maps `n` blanks written in one piece to the cells they stand for: the `carried` ones
  // to the page's origin, then this page's owed cells; any left over to `here`.
  bool mapPlainBlanks(size_t carried, size_t n, Coordinate here) {
    List<Coordinate>& map = *f_.point_map;
    if (!map.appendN(Coordinate{}, carried)) return false;
    bool grown = true;
    const size_t done = carried + forOwedCells(here, n - carried, [&](Coordinate at, const Cell&) {
                          grown = grown && map.append(at);
                        });
    return grown && (done == n || map.appendN(here, n - done));
  }

  // Brings the output's style up to `s` for the cell at `here`.
  void setStyle(const page::Style& s, Coordinate here) {
    if (in_style_ ? s == current_ : s.isDefault()) return;
    if (s.isDefault()) {
      mapped_.atLast({});
      f_.formatStyleClose(w_);
    } else {
      mapped_.at = here;
      f_.formatStyleOpen(w_, s, in_style_);
    }
    current_ = s;
    in_style_ = !s.isDefault();
  }

  // Where a run of cells in one background colour and nothing else reaches the right
  // margin at the end of the row, its first column: EL in that colour shows the same as
  // its spaces and is shorter. None when spaces are as short, in other forms, or when a
  // joined continuation follows on the same line.
  std::optional<uint16_t> eraseFrom(const Row& row, const ColumnSpan& s) const {
    if (opts_.emit != Format::vt || s.x1 != p_.size.cols - 1 || (row.wrap() && opts_.unwrap))
      return std::nullopt;
    const Cell* cs = p_.getCells(&row);
    // The colour of a blank that shows a background and nothing else.
    auto backgroundOnly = [&](const Cell& c) -> std::optional<page::Color> {
      if (isSpacer(c) || writable(c, opts_.trim)) return std::nullopt;
      if (c.styleId() == 0) {
        switch (c.contentTag()) {
          case Cell::ContentTag::bg_color_palette:
            return page::Color::fromPalette(c.colorPalette());
          case Cell::ContentTag::bg_color_rgb:
            return page::Color::fromRgb(c.colorRgb());
          default:
            return std::nullopt;
        }
      }
      const page::Style st = shownStyle(p_, c);
      if (st.flags != 0 || st.fg_color.tag != page::Color::Tag::none ||
          st.underline_color.tag != page::Color::Tag::none ||
          st.bg_color.tag == page::Color::Tag::none)
        return std::nullopt;
      return st.bg_color;
    };
    const auto bg = backgroundOnly(cs[s.x1]);
    if (!bg) return std::nullopt;
    uint16_t x = s.x1;
    while (x > s.x0 && backgroundOnly(cs[x - 1]) == bg)
      --x;
    constexpr size_t kEraseBytes = 3;  // ESC [ K
    if (size_t{s.x1} - x + 1 <= kEraseBytes) return std::nullopt;
    return x;
  }

  void row(uint16_t y) {
    const auto s = span(y);
    if (!s) return;
    if (!rowShown(y, *s)) {
      ++st_.pending_newlines;
      return;
    }
    const Row* r = p_.getRow(y);
    if (st_.pending_newlines > 0) {
      mapped_.atLast({});
      const Coordinate first = mapped_.at;
      const std::string_view br = opts_.emit == Format::vt ? "\r\n" : "\n";
      for (size_t k = 0; k < st_.pending_newlines; ++k) {
        if (k > 0) mapped_.at = {0, static_cast<uint32_t>(first.y + k)};
        w_.write(br);
      }
    }
    st_.pending_newlines = r->wrap() && opts_.unwrap ? 0 : 1;
    if (!(r->wrapContinuation() && opts_.unwrap)) {
      st_.pending_blanks = 0;
      carried_blanks_ = 0;
      blank_origin_.reset();
      owed_styled_ = false;
    }

    const std::optional<uint16_t> erase = eraseFrom(*r, *s);
    const Cell* cs = p_.getCells(r);
    for (uint16_t x = s->x0; x <= s->x1; ++x) {
      const Cell& c = cs[x];
      if (isSpacer(c)) continue;
      const bool text = writable(c, opts_.trim);
      const bool plain = !styled_ || unstyled(c);
      const page::Style style = plain ? page::Style{} : shownStyle(p_, c);
      if (!text && (plain || !showsOnBlank(style))) {
        if (!blank_origin_) blank_origin_ = Coordinate{x, y};
        ++st_.pending_blanks;
        owed_styled_ = owed_styled_ || !plain;
        continue;
      }
      const Coordinate here{x, y};
      if (st_.pending_blanks > 0) writeBlanks(here);
      if (!plain || in_style_) setStyle(style, here);
      mapped_.at = here;
      if (erase && x == *erase) {
        w_.write(kEsc, "[K");
        break;
      }
      if (!text)
        w_.write(" ");
      else if (c.contentTag() == Cell::ContentTag::codepoint_grapheme)
        f_.writeCell(w_, c);
      else
        f_.writeCodepointWithReplacement(w_, c.codepoint());
    }
  }

  const PageFormatter& f_;
  const page::Page& p_;
  const Options& opts_;
  MappedWriter<Coordinate>& mapped_;
  StickyWriter& w_;
  const bool styled_;
  const uint16_t last_x_;
  const uint16_t last_y_;
  State st_;
  // Of the owed blanks, those the page above owes: they stand before this page's first
  // cell. The rest start at `blank_origin_`.
  size_t carried_blanks_;
  std::optional<Coordinate> blank_origin_;
  // Whether an owed blank on this page has a style of its own (one that shows nothing).
  bool owed_styled_ = false;
  page::Style current_;
  // Whether the output is in a style other than the default one (`current_`).
  bool in_style_ = false;
};

}  // namespace

// ---- one page ----

Result<State, Error> PageFormatter::formatWithState(Writer& out) const {
  // A rectangle's chunks all start at its left column, so the state it carries from the
  // chunk above is taken whenever a chunk starts at the page's first row.
  const bool take_state = state && start_y == 0 && (start_x == 0 || rectangle);
  const State st = take_state ? *state : State{};
  const page::Page& p = *page;
  const uint16_t cols = p.size.cols;
  const uint16_t rows = p.size.rows;
  const State unchanged = state.value_or(State{});
  if (rows == 0 || cols == 0 || start_y >= rows || start_x >= cols) return unchanged;
  uint16_t last_y = std::min<uint16_t>(end_y.value_or(rows - 1), static_cast<uint16_t>(rows - 1));
  uint16_t last_x = std::min<uint16_t>(end_x.value_or(cols - 1), static_cast<uint16_t>(cols - 1));
  if (last_y < start_y || (last_y == start_y && last_x < start_x)) return unchanged;

  // A wide character that did not fit at the end of a soft-wrapped row continues on the
  // next row: take it in.
  if (opts.unwrap && !rectangle && last_y + 1 < rows &&
      p.getCell(last_y, last_x)->wide() == Cell::Wide::spacer_head) {
    ++last_y;
    last_x = 0;
  }

  MappedWriter<Coordinate> mapped(out, point_map);
  StickyWriter w(mapped);
  mapped.at = {};
  writeHeader(opts, w);
  const State left = PageWalk(*this, mapped, w, st, last_x, last_y).run();
  if (auto r = w.status(); !r) return Err(r.error());
  return left;
}

// ---- the screen ----

Result<void, Error> ScreenFormatter::format(Writer& out) const {
  const page::PageList& pages = screen->pages();
  if (content) {
    Pin tl{pages.first(), 0, 0, false};
    Pin br{pages.last(), static_cast<uint16_t>(pages.last()->data.size.rows - 1),
           static_cast<uint16_t>(pages.cols() - 1), false};
    bool rect = false;
    if (content->selection) {
      tl = content->selection->topLeft(pages);
      br = content->selection->bottomRight(pages);
      rect = content->selection->rectangle;
    }
    List<Coordinate> points(pin_map ? pin_map->allocator() : Allocator::heap());
    std::optional<State> st;
    for (page::PageList::Node* node = tl.node; node; node = node->next) {
      PageFormatter pf;
      pf.page = &node->readable();
      pf.opts = opts;
      pf.point_map = pin_map ? &points : nullptr;
      pf.state = st;
      pf.rectangle = rect;
      pf.start_y = node == tl.node ? tl.y : 0;
      if (node == br.node) pf.end_y = br.y;
      if (rect) {
        pf.start_x = tl.x;
        pf.end_x = br.x;
      } else {
        pf.start_x = node == tl.node ? tl.x : 0;
        if (node == br.node) pf.end_x = br.x;
      }
      points.clear();
      auto r = pf.formatWithState(out);
      if (!r) return Err(r.error());
      st = *r;
      if (pin_map) {
        for (size_t i = 0; i < points.size(); ++i) {
          const Coordinate c = points[i];
          if (!pin_map->append(Pin{node, static_cast<uint16_t>(c.y), c.x, false}))
            return Err(Error::WriteFailed);
        }
      }
      if (node == br.node) break;
    }
  }
  if (opts.emit == Format::vt && extra.any()) return formatExtra(out);
  return ok();
}

Result<void, Error> ScreenFormatter::formatExtra(Writer& out) const {
  const Screen& s = *screen;
  const Screen::Cursor& c = s.cursor();
  MappedWriter<Pin> mapped(out, pin_map);
  mapped.atLast(Pin{s.pages().first(), 0, 0, false});
  StickyWriter w(mapped);

  if (extra.style) {
    PageFormatter pf;
    pf.opts = opts;
    pf.formatStyleOpen(w, c.style, false);
  }
  if (extra.hyperlink && c.hyperlink) {
    const page::Hyperlink& link = *c.hyperlink;
    if (link.kind == page::HyperlinkIdKind::explicit_id)
      w.write(kEsc, "]8;id=", link.explicit_id.view(), ";", link.uri.view(), kSt);
    else
      w.write(kEsc, "]8;;", link.uri.view(), kSt);
  }
  if (extra.protection && c.protected_) w.write(kEsc, "[1\"q");
  if (extra.kitty_keyboard) {
    const uint8_t flags = s.kittyKeyboard().current() & 0x1F;
    if (flags != 0) {
      w.write(kEsc, "[=");
      w.number(flags);
      w.write(";1u");
    }
  }
  if (extra.charsets) {
    static constexpr char kSlot[] = {'(', ')', '*', '+'};
    for (size_t i = 0; i < 4; ++i) {
      char final = 0;
      switch (static_cast<ansi::Charset>(s.charset().charsets[i])) {
        case ansi::Charset::utf8:
          break;
        case ansi::Charset::ascii:
          final = 'B';
          break;
        case ansi::Charset::british:
          final = 'A';
          break;
        case ansi::Charset::dec_special:
          final = '0';
          break;
      }
      if (final == 0) continue;
      const char seq[2] = {kSlot[i], final};
      w.write(kEsc, std::string_view(seq, 2));
    }
    switch (s.charset().gl) {
      case 1:
        w.write("\x0e");
        break;
      case 2:
        w.write(kEsc, "n");
        break;
      case 3:
        w.write(kEsc, "o");
        break;
      default:
        break;
    }
    switch (s.charset().gr) {
      case 1:
        w.write(kEsc, "~");
        break;
      case 3:
        w.write(kEsc, "|");
        break;
      default:
        break;
    }
  }
  if (extra.cursor) {
    w.write(kEsc, "[");
    w.number(uint64_t{c.y} + 1);
    w.write(";");
    w.number(uint64_t{c.x} + 1);
    w.write("H");
  }
  return w.status();
}

Result<std::string, Error> plainText(const Screen& screen, Area area) {
  ScreenFormatter f;
  f.screen = &screen;
  f.opts.emit = Format::plain;
  f.opts.trim = true;
  if (area == Area::active) {
    const page::PageList& pages = screen.pages();
    auto br = pages.getBottomRight(page::Tag::active);
    if (!br) return std::string();
    f.content =
        ScreenFormatter::Content{page::Selection(pages.getTopLeft(page::Tag::active), *br, false)};
  }
  AllocatingWriter w;
  if (auto r = f.format(w); !r) return Err(r.error());
  try {
    return std::string(w.view());
  } catch (const std::bad_alloc&) {
    return Err(Error::WriteFailed);
  }
}

}  // namespace format

// ---- the selection's text ----

Result<page::OwnedText, page::SelectionStringError> Screen::selectionString(
    Allocator text_alloc, const SelectionStringOptions& o) const {
  using format::Format;
  format::AllocatingWriter w(text_alloc);
  format::List<page::PageList::Pin> pins(text_alloc);
  format::ScreenFormatter f;
  f.screen = this;
  f.opts.emit = Format::plain;
  f.opts.unwrap = true;
  f.opts.trim = o.trim;
  f.content = format::ScreenFormatter::Content{o.sel};
  f.pin_map = o.map ? &pins : nullptr;
  if (!f.format(w)) return Err(page::SelectionStringError::WriteFailed);

  const std::string_view text = w.view();
  if (o.map && pins.size() != text.size()) return Err(page::SelectionStringError::WriteFailed);
  auto copy = [&]() -> page::OwnedText {
    auto* p = static_cast<char*>(text_alloc.alloc(text.size() + 1, 1));
    if (p == nullptr) return {};
    if (!text.empty()) std::memcpy(p, text.data(), text.size());  // an empty view has no data
    p[text.size()] = '\0';
    return {p, text.size()};
  };
  page::OwnedText result = copy();
  if (result.ptr == nullptr) return Err(page::SelectionStringError::OutOfMemory);
  if (o.map) {
    page::OwnedText again = copy();
    page::PageList::Pin* map = nullptr;
    if (again.ptr && !text.empty()) {
      map = static_cast<page::PageList::Pin*>(text_alloc.alloc(
          text.size() * sizeof(page::PageList::Pin), alignof(page::PageList::Pin)));
      if (map)
        std::memcpy(static_cast<void*>(map), pins.data(),
                    text.size() * sizeof(page::PageList::Pin));
    }
    if (again.ptr == nullptr || (map == nullptr && !text.empty())) {
      again.deinit(text_alloc);
      result.deinit(text_alloc);
      return Err(page::SelectionStringError::OutOfMemory);
    }
    o.map->string = again;
    o.map->map = map;
  }
  return result;
}

}  // namespace nuvix::terminal
