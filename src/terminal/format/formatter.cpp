#include "terminal/format/formatter.h"

#include <algorithm>
#include <charconv>
#include <new>

#include "terminal/ansi/charsets.h"
#include "unicode/utf8.h"

namespace nuvix::terminal {
namespace format {

namespace {

using page::Cell;
using page::Coordinate;
using page::Row;
using Pin = page::PageList::Pin;

constexpr std::string_view kEsc = "\x1b";
constexpr std::string_view kSt = "\x1b\\";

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

}  // namespace

std::string_view enumName(Format f) {
  switch (f) {
    case Format::plain:
      return "plain";
    case Format::vt:
      return "vt";
    case Format::html:
      return "html";
  }
  return "unknown";
}

std::string_view errorName(Error) {
  return "WriteFailed";
}

Result<void, Error> AllocatingWriter::write(std::string_view bytes) {
  if (!bytes_.appendSlice(bytes.data(), bytes.size())) return Err(Error::WriteFailed);
  return ok();
}

void StickyWriter::number(uint64_t n) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  put({buf, static_cast<size_t>(r.ptr - buf)});
}

void StickyWriter::hex2(uint8_t v) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const char buf[2] = {kDigits[v >> 4], kDigits[v & 0xF]};
  put({buf, 2});
}

void StickyWriter::spaces(size_t n) {
  static constexpr std::string_view kSpaces = "                                ";
  while (n > 0 && !error_) {
    const size_t k = std::min(n, kSpaces.size());
    put(kSpaces.substr(0, k));
    n -= k;
  }
}

// ---- colours ----

void VTFormatter::formatColor(const ansi::Palette* palette, StickyWriter& w, int code,
                              const page::Color& c) {
  ansi::RGB rgb = c.rgb;
  switch (c.tag) {
    case page::Color::Tag::none:
      return;
    case page::Color::Tag::palette:
      if (palette == nullptr) {
        w.write(kEsc, "[");
        w.number(static_cast<uint64_t>(code));
        w.write(";5;");
        w.number(c.index);
        w.write("m");
        return;
      }
      rgb = (*palette)[c.index];
      break;
    case page::Color::Tag::rgb:
      break;
  }
  w.write(kEsc, "[");
  w.number(static_cast<uint64_t>(code));
  w.write(";2;");
  w.number(rgb.r);
  w.write(";");
  w.number(rgb.g);
  w.write(";");
  w.number(rgb.b);
  w.write("m");
}

void HtmlFormatter::formatColor(const ansi::Palette* palette, StickyWriter& w,
                                std::string_view name, const page::Color& c) {
  ansi::RGB rgb = c.rgb;
  switch (c.tag) {
    case page::Color::Tag::none:
      return;
    case page::Color::Tag::palette:
      if (palette == nullptr) {
        w.write(name, ": var(--vt-palette-");
        w.number(c.index);
        w.write(");");
        return;
      }
      rgb = (*palette)[c.index];
      break;
    case page::Color::Tag::rgb:
      break;
  }
  w.write(name, ": rgb(");
  w.number(rgb.r);
  w.write(", ");
  w.number(rgb.g);
  w.write(", ");
  w.number(rgb.b);
  w.write(");");
}

// ---- cells and code points ----

void PageFormatter::writeCodepoint(Format emit, StickyWriter& w, uint32_t cp) {
  if (emit == Format::html) {
    switch (cp) {
      case 0x22:
        return w.write("&quot;");
      case 0x26:
        return w.write("&amp;");
      case 0x27:
        return w.write("&#39;");
      case 0x3C:
        return w.write("&lt;");
      case 0x3E:
        return w.write("&gt;");
      default:
        break;
    }
    if (cp > 0x7F) {
      w.write("&#");
      w.number(cp);
      w.write(";");
      return;
    }
    const char b = static_cast<char>(cp);
    return w.write(std::string_view(&b, 1));
  }
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  std::string buf;  // at most four bytes: stays in the string's inline storage
  unicode::appendUtf8(buf, cp);
  w.write(buf);
}

void PageFormatter::writeCodepointWithReplacement(StickyWriter& w, uint32_t cp) const {
  if (opts.codepoint_map) {
    const CodepointMap map = *opts.codepoint_map;
    for (size_t i = map.size(); i-- > 0;) {
      const CodepointMapEntry& e = map[i];
      if (cp < e.first || cp > e.last) continue;
      if (e.replacement.tag == Replacement::Tag::codepoint)
        return writeCodepoint(opts.emit, w, e.replacement.codepoint);
      std::string_view s = e.replacement.string;
      while (!s.empty()) {
        const auto d = unicode::decodeUtf8(s);
        writeCodepoint(opts.emit, w, d ? d->cp : 0xFFFD);
        s.remove_prefix(d ? d->len : 1);
      }
      return;
    }
  }
  writeCodepoint(opts.emit, w, cp);
}

void PageFormatter::writeCell(StickyWriter& w, const Cell& cell) const {
  writeCodepointWithReplacement(w, cell.codepoint());
  if (!cell.hasGrapheme()) return;
  for (uint32_t cp : page->lookupGrapheme(&cell))
    writeCodepointWithReplacement(w, cp);
}

// ---- styles ----

void PageFormatter::formatStyleOpen(StickyWriter& w, const page::Style& s,
                                    bool close_previous) const {
  using page::Style;
  using page::Underline;
  if (opts.emit == Format::vt) {
    w.write(kEsc, "[0m");
    static constexpr std::pair<uint16_t, std::string_view> kFlags[] = {
        {Style::kBold, "[1m"},          {Style::kFaint, "[2m"},     {Style::kItalic, "[3m"},
        {Style::kBlink, "[5m"},         {Style::kInverse, "[7m"},   {Style::kInvisible, "[8m"},
        {Style::kStrikethrough, "[9m"}, {Style::kOverline, "[53m"},
    };
    for (const auto& [flag, seq] : kFlags)
      if (s.flags & flag) w.write(kEsc, seq);
    // Indexed by the underline kind: none, single, double, curly, dotted, dashed.
    static constexpr std::string_view kUnderline[] = {"",      "[4m",   "[4:2m",
                                                      "[4:3m", "[4:4m", "[4:5m"};
    const auto kind = static_cast<size_t>(s.underline());
    const std::string_view underline = kind < std::size(kUnderline) ? kUnderline[kind] : "";
    if (!underline.empty()) w.write(kEsc, underline);
    VTFormatter::formatColor(opts.palette, w, 38, s.fg_color);
    VTFormatter::formatColor(opts.palette, w, 48, s.bg_color);
    VTFormatter::formatColor(opts.palette, w, 58, s.underline_color);
    return;
  }
  if (opts.emit != Format::html) return;

  if (close_previous) w.write("</div>");
  w.write("<div style=\"display: inline;");
  HtmlFormatter::formatColor(opts.palette, w, "color", s.fg_color);
  HtmlFormatter::formatColor(opts.palette, w, "background-color", s.bg_color);
  HtmlFormatter::formatColor(opts.palette, w, "text-decoration-color", s.underline_color);
  const bool underlined = s.underline() != Underline::none;
  const bool strike = s.flags & Style::kStrikethrough;
  const bool over = s.flags & Style::kOverline;
  const bool blink = s.flags & Style::kBlink;
  if (underlined || strike || over || blink) {
    w.write("text-decoration-line:");
    if (underlined) w.write(" underline");
    if (strike) w.write(" line-through");
    if (over) w.write(" overline");
    if (blink) w.write(" blink");
    w.write(";");
    // Indexed by the underline kind, as above.
    static constexpr std::string_view kStyle[] = {"",     "solid",  "double",
                                                  "wavy", "dotted", "dashed"};
    const auto u = static_cast<size_t>(s.underline());
    const std::string_view kind = u < std::size(kStyle) ? kStyle[u] : "";
    if (!kind.empty()) w.write("text-decoration-style: ", kind, ";");
  }
  static constexpr std::pair<uint16_t, std::string_view> kCss[] = {
      {Style::kBold, "font-weight: bold;"},       {Style::kItalic, "font-style: italic;"},
      {Style::kFaint, "opacity: 0.5;"},           {Style::kInvisible, "visibility: hidden;"},
      {Style::kInverse, "filter: invert(100%);"},
  };
  for (const auto& [flag, css] : kCss)
    if (s.flags & flag) w.write(css);
  w.write("\">");
}

Result<void, Error> PageFormatter::formatStyleOpen(Writer& out, const page::Style& s,
                                                   bool close_previous) const {
  StickyWriter w(out);
  formatStyleOpen(w, s, close_previous);
  return w.status();
}

void PageFormatter::formatStyleClose(StickyWriter& w) const {
  switch (opts.emit) {
    case Format::plain:
      return;
    case Format::vt:
      return w.write(kEsc, "[0m");
    case Format::html:
      return w.write("</div>");
  }
}

// ---- one page ----

Result<State, Error> PageFormatter::formatWithState(Writer& out) const {
  // A rectangle's chunks all start at its left column, so the state it carries from the
  // chunk above is taken whenever a chunk starts at the page's first row.
  const bool take_state = state && start_y == 0 && (start_x == 0 || rectangle);
  State st = take_state ? *state : State{};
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
  const Format emit = opts.emit;

  // Header.
  mapped.at = {};
  if (emit == Format::vt) {
    auto osc = [&](std::string_view code, ansi::RGB c) {
      w.write(kEsc, "]", code, ";rgb:");
      w.hex2(c.r);
      w.write("/");
      w.hex2(c.g);
      w.write("/");
      w.hex2(c.b);
      w.write(kSt);
    };
    if (opts.foreground) osc("10", *opts.foreground);
    if (opts.background) osc("11", *opts.background);
  } else if (emit == Format::html) {
    auto hex6 = [&](ansi::RGB c) {
      w.hex2(c.r);
      w.hex2(c.g);
      w.hex2(c.b);
    };
    w.write("<div style=\"font-family: monospace; white-space: pre;");
    if (opts.background) {
      w.write("background-color: #");
      hex6(*opts.background);
      w.write(";");
    }
    if (opts.foreground) {
      w.write("color: #");
      hex6(*opts.foreground);
      w.write(";");
    }
    w.write("\">");
  }

  // The columns of row y in the range; nothing for a row that starts at a spacer head.
  struct Span {
    uint16_t x0, x1;
  };
  auto span = [&](uint16_t y) -> std::optional<Span> {
    uint16_t x0 = (y == start_y || rectangle) ? start_x : 0;
    const uint16_t x1 = (y == last_y || rectangle) ? last_x : static_cast<uint16_t>(cols - 1);
    const Cell* cs = p.getCells(p.getRow(y));
    if (x0 < cols && cs[x0].wide() == Cell::Wide::spacer_tail && x0 > 0) --x0;
    if (x0 < cols && cs[x0].wide() == Cell::Wide::spacer_head) return std::nullopt;
    return Span{x0, x1};
  };
  auto rowWritable = [&](uint16_t y, const Span& s) {
    const Cell* cs = p.getCells(p.getRow(y));
    for (uint32_t x = s.x0; x <= s.x1; ++x)
      if (writable(cs[x], opts.trim)) return true;
    return false;
  };
  // Maps `n` owed blanks to the blank cells they stand for: first the `carried` ones owed
  // by the page above (they stand before this page's first cell), then the cells from
  // `origin` on, in order.
  auto mapBlanks = [&](size_t carried, std::optional<Coordinate> origin, size_t n,
                       Coordinate here) {
    if (!mapped.mapping()) return true;
    carried = std::min(carried, n);
    if (!point_map->appendN(Coordinate{}, carried)) return false;
    size_t done = carried;
    if (origin) {
      for (uint32_t y = origin->y; y <= here.y && done < n; ++y) {
        const auto s = span(static_cast<uint16_t>(y));
        if (!s || (y != origin->y && !rowWritable(static_cast<uint16_t>(y), *s))) continue;
        const Cell* cs = p.getCells(p.getRow(static_cast<uint16_t>(y)));
        const uint32_t from = y == origin->y ? origin->x : s->x0;
        for (uint32_t x = from; x <= s->x1 && done < n; ++x) {
          if (isSpacer(cs[x])) continue;
          if (!point_map->append({static_cast<uint16_t>(x), y})) return false;
          ++done;
        }
      }
    }
    return done == n || point_map->appendN(here, n - done);
  };

  page::Style current;
  size_t carried_blanks = st.pending_blanks;
  std::optional<Coordinate> blank_origin;
  for (uint16_t y = start_y; y <= last_y && !w.failed(); ++y) {
    const auto s = span(y);
    if (!s) continue;
    if (!rowWritable(y, *s)) {
      ++st.pending_newlines;
      continue;
    }
    const Row* row = p.getRow(y);
    if (st.pending_newlines > 0) {
      mapped.atLast({});
      const Coordinate first = mapped.at;
      const std::string_view br = emit == Format::vt ? "\r\n" : "\n";
      for (size_t k = 0; k < st.pending_newlines; ++k) {
        if (k > 0) mapped.at = {0, static_cast<uint32_t>(first.y + k)};
        w.write(br);
      }
    }
    st.pending_newlines = row->wrap() && opts.unwrap ? 0 : 1;
    if (!(row->wrapContinuation() && opts.unwrap)) {
      st.pending_blanks = 0;
      carried_blanks = 0;
      blank_origin.reset();
    }

    const Cell* cs = p.getCells(row);
    for (uint16_t x = s->x0; x <= s->x1; ++x) {
      const Cell& c = cs[x];
      if (isSpacer(c)) continue;
      if (!writable(c, opts.trim)) {
        if (!blank_origin) blank_origin = Coordinate{x, y};
        ++st.pending_blanks;
        continue;
      }
      const Coordinate here{x, y};
      if (st.pending_blanks > 0) {
        // The blanks stand for different cells: they are mapped once they are written.
        mapped.unmapped = true;
        w.spaces(st.pending_blanks);
        mapped.unmapped = false;
        if (!w.failed() && !mapBlanks(carried_blanks, blank_origin, st.pending_blanks, here))
          w.fail(Error::WriteFailed);
        st.pending_blanks = 0;
        carried_blanks = 0;
        blank_origin.reset();
      }
      if (emit != Format::plain) {
        if (c.styleId() == 0) {
          if (!current.isDefault()) {
            mapped.atLast({});
            formatStyleClose(w);
          }
          current = page::Style{};
        } else {
          const page::Style& cell_style = p.styles.get(p.memory, c.styleId());
          if (cell_style != current) {
            mapped.at = here;
            formatStyleOpen(w, cell_style, !current.isDefault());
            current = cell_style;
          }
        }
      }
      mapped.at = here;
      if (c.contentTag() == Cell::ContentTag::codepoint_grapheme)
        writeCell(w, c);
      else
        writeCodepointWithReplacement(w, c.codepoint());
    }
  }

  mapped.atLast({});
  if (!current.isDefault()) formatStyleClose(w);
  if (emit == Format::html) w.write("</div>");
  if (auto r = w.status(); !r) return Err(r.error());
  return st;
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
      pf.page = &node->data;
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
