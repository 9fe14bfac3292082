/*
 * Walks a row from i_ and gathers cells until a selection edge, a cursor edge, a letter pair, a
 * style change or a different face ends the run. For each cell it settles on a face first, then
 * adds codepoints to the shaper's run state and to the hash in one step, so the two describe the
 * same input. Face lookups go through the grid, which locks itself, and through the caller's
 * AsciiFaces where one is set. The run state is cleared at the start of each new run, so a run has
 * to be shaped before the next is requested.
 */
#include "font/shaper/run.h"

#include <mutex>
#include <shared_mutex>
#include <vector>

#include "datastruct/wyhash.h"

namespace nuvix::font::shaper {
namespace {

using Index = Collection::Index;
using Mode = Collection::PresentationMode;

constexpr uint32_t kReplacement = 0xFFFD;
constexpr uint32_t kPlaceholder = 0x10EEEE;  // the kitty image placeholder
constexpr uint32_t kTextSelector = 0xFE0E, kEmojiSelector = 0xFE0F, kZwj = 0x200D;

bool regionalIndicator(uint32_t cp) {
  return cp >= 0x1F1E6 && cp <= 0x1F1FF;
}

// A cell holding one regional indicator and nothing else (grapheme clustering off).
bool loneIndicator(const RowCell& c) {
  return c.content == RowCell::Content::codepoint && regionalIndicator(c.codepoint);
}

bool spacer(const RowCell& c);

// Whether a lone indicator's cell is one of a flag's two cells: the indicators of a row
// pair up from the left, as a grapheme cluster would pair them. Spacers of wide cells
// between them do not count.
bool flagCell(std::span<const RowCell> cells, size_t j) {
  size_t before = 0;
  for (size_t k = j; k > 0 && (spacer(cells[k - 1]) || loneIndicator(cells[k - 1])); --k)
    if (!spacer(cells[k - 1])) ++before;
  // With indicators in columns 0, 1 and 2, column 1 counts one before it and column 0 finds a
  // neighbour on its right, so both are flag cells. Column 2 counts two before it and has no
  // neighbour, so it stays a lone indicator.
  if (before % 2 == 1) return true;  // the second of a pair
  size_t next = j + 1;
  while (next < cells.size() && spacer(cells[next]))
    ++next;
  return next < cells.size() && loneIndicator(cells[next]);
}

bool spacer(const RowCell& c) {
  return c.wide == RowCell::Wide::spacer_tail || c.wide == RowCell::Wide::spacer_head;
}

bool background(const RowCell& c) {
  return c.content == RowCell::Content::bg_palette || c.content == RowCell::Content::bg_rgb;
}

// Style id 0 and a column beyond the styles span both give the default style. The default is
// static because callers keep the returned reference.
const CellStyle& styleOf(const Row& row, size_t j) {
  static const CellStyle kDefault{};
  if (row.cells[j].style_id == 0 || j >= row.styles.size()) return kDefault;
  return row.styles[j];
}

bool ligatureBreak(uint32_t prev, uint32_t cur) {
  return (prev == 'f' && (cur == 'i' || cur == 'l')) || (prev == 's' && cur == 't');
}

void hashU32(datastruct::Wyhash& h, uint32_t v) {
  const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  h.update(b, 4);
}

}  // namespace

Result<std::optional<Index>, Error> RunIterator::lookup(uint32_t cp, Style style,
                                                        std::optional<Presentation> p) {
  // AsciiFaces is keyed by codepoint and style alone, so a lookup that asks for a presentation
  // must go past it or it would be given the wrong face.
  if (ascii_faces == nullptr || p) return grid_->getIndex(cp, style, p);
  if (const auto* known = ascii_faces->find(cp, style)) return *known;
  auto face = grid_->getIndex(cp, style, p);
  // A codepoint that no face has is remembered too; an error is not, so the next lookup asks the
  // grid again.
  if (face) ascii_faces->remember(cp, style, *face);
  return face;
}

// Takes the grid's lock for this one question and lets it go on return. Holding it longer would
// block getIndex, which takes the same lock itself. An index without an entry counts as not having
// the codepoint.
bool RunIterator::hasCodepoint(Index index, uint32_t cp, Mode mode) {
  std::shared_lock read(grid_->lock);
  auto entry = grid_->resolver().collection.getEntry(index);
  return entry && (*entry)->hasCodepoint(cp, mode);
}

Result<std::optional<TextRun>, Error> RunIterator::next() {
  const auto& cells = row_.cells;
  size_t end = 0;
  // Trailing blank cells are cut off, but a coloured background or any part of a wide character
  // still counts as content.
  for (size_t j = cells.size(); j > 0; --j) {
    const RowCell& c = cells[j - 1];
    if (c.codepoint != 0 || background(c) || c.wide != RowCell::Wide::narrow) {
      end = j;
      break;
    }
  }
  // Invisible cells are skipped only in front of a run. In the middle of one the changed flags end
  // the run, and the following call skips them here.
  uint64_t i = i_;
  while (i < end && cells[i].style_id != 0 && (styleOf(row_, i).flags & CellStyle::kInvisible))
    ++i;
  if (i >= end) {
    // Storing the position makes further calls on a finished row return nothing at once.
    i_ = i;
    return std::optional<TextRun>();
  }

  const size_t start = i;
  Shaper::RunState& state = shaper_->run_state;
  state.clear();
  datastruct::Wyhash hasher(0);
  // Later cells are compared with the run's first style, not with their neighbour's.
  const CellStyle& ref = styleOf(row_, start);
  const bool bold = ref.flags & CellStyle::kBold, italic = ref.flags & CellStyle::kItalic;
  const Style font_style = bold && italic ? Style::bold_italic
                           : bold         ? Style::bold
                           : italic       ? Style::italic
                                          : Style::regular;
  // Text and hash are fed together. Clusters count from the run's start, so "ab" hashes the same
  // at column 0 as at column 10.
  auto add = [&](uint32_t cp, uint32_t cluster) {
    hashU32(hasher, cp);
    hashU32(hasher, cluster);
    state.add(cp, cluster);
  };

  std::optional<Index> run_face;
  size_t j = start;
  for (; j < end; ++j) {
    const RowCell& cell = cells[j];
    // The j > start test leaves a run at least one cell, so the iterator moves forward. A
    // selection from 3 to 5 cuts before column 3 and before column 6.
    if (selection && j > start) {
      const auto [first, last] = *selection;
      if (first != 0 && j == first) break;
      if (last != 0 && j == uint16_t(last + 1)) break;
    }
    // A spacer adds no text but still counts in the run's length, so the columns of a wide
    // character stay covered.
    if (spacer(cell)) continue;
    if (j > start) {
      const RowCell& prev = cells[j - 1];
      if (prev.content == RowCell::Content::codepoint &&
          cell.content == RowCell::Content::codepoint &&
          ligatureBreak(prev.codepoint, cell.codepoint))
        break;
      // Equal style ids spare the comparison. The background is not compared, so a change of
      // background alone does not cut the run.
      if (prev.style_id != cell.style_id) {
        const CellStyle& s = styleOf(row_, j);
        if (s.flags != ref.flags || !(s.fg == ref.fg) || !(s.underline == ref.underline)) break;
      }
    }
    std::optional<Presentation> wanted;
    const bool grapheme = cell.content == RowCell::Content::grapheme && !cell.grapheme.empty();
    if (grapheme) {
      if (cell.grapheme[0] == kTextSelector) wanted = Presentation::text;
      if (cell.grapheme[0] == kEmojiSelector) wanted = Presentation::emoji;
    } else if (cursor_x) {
      // With the cursor at 4, a run from 0 stops before 4 and the run from 4 stops before 5, which
      // gives the cursor's cell a run of its own. Grapheme cells take the branch above and are not
      // tested here.
      if (start == *cursor_x && j == start + 1) break;
      if (start < *cursor_x && j == *cursor_x) break;
    }
    const auto cluster = uint32_t(j - start);

    // The face, and what the cell adds: itself, a space, or a replacement character.
    enum class Adds { space, own, replacement } adds = Adds::own;
    std::optional<Index> face;
    uint32_t replacement = kReplacement;
    // Blank cells become spaces, so a gap between words does not cut the run while the space comes
    // from the same face. The placeholder's own codepoint never reaches the shaper.
    if (cell.codepoint == 0 || background(cell) || cell.codepoint == kPlaceholder) {
      adds = Adds::space;
      auto f = lookup(' ', font_style, wanted);
      if (!f) return Err(f.error());
      face = *f;
    } else {
      // A pair of regional indicators is a flag: its face is looked for among the emoji
      // faces first (a lone indicator keeps the text default). The pair is one grapheme
      // cell, or, with grapheme clustering off, two neighbouring cells that then share the
      // emoji face, so they fall into one run and shape into the one flag glyph.
      const bool flag = !wanted && regionalIndicator(cell.codepoint) &&
                        (grapheme ? regionalIndicator(cell.grapheme[0]) : flagCell(cells, j));
      auto f = lookup(cell.codepoint, font_style, flag ? Presentation::emoji : wanted);
      if (!f) return Err(f.error());
      face = *f;
      if (grapheme && face) {
        // One face has to draw the whole cluster. For e followed by U+0301 the candidates are the
        // face of e and then the face of the accent, and the first that has both wins. If neither
        // does, or a part has no face at all, the cell becomes a replacement character.
        std::vector<Index> candidates{*face};
        bool all_found = true;
        for (uint32_t extra : cell.grapheme) {
          if (extra == kTextSelector || extra == kEmojiSelector || extra == kZwj) continue;
          auto e = lookup(extra, font_style, std::nullopt);
          if (!e) return Err(e.error());
          if (!*e) {
            all_found = false;
            break;
          }
          candidates.push_back(**e);
        }
        std::optional<Index> chosen;
        if (all_found) {
          // A variation selector binds only the base codepoint to the wanted presentation; the
          // extras are accepted in any.
          const Mode base_mode = wanted ? Mode{Mode::Kind::explicit_, *wanted}
                                        : Mode{Mode::Kind::any, Presentation::text};
          for (Index c : candidates) {
            // Special indices have no face in the collection that could be asked.
            if (c.special()) continue;
            bool ok = hasCodepoint(c, cell.codepoint, base_mode);
            for (uint32_t extra : cell.grapheme) {
              if (!ok) break;
              if (extra == kTextSelector || extra == kEmojiSelector || extra == kZwj) continue;
              ok = hasCodepoint(c, extra, Mode{Mode::Kind::any, Presentation::text});
            }
            if (ok) {
              chosen = c;
              break;
            }
          }
        }
        face = chosen;
        if (!chosen) adds = Adds::replacement;
      } else if (!face) {
        adds = Adds::replacement;
      }
      // The fallback goes in two steps: U+FFFD, then a space if no face has that either.
      if (adds == Adds::replacement) {
        auto r = lookup(kReplacement, font_style, wanted);
        if (!r) return Err(r.error());
        face = *r;
        if (!face) {
          auto s = lookup(' ', font_style, wanted);
          if (!s) return Err(s.error());
          face = *s;
          replacement = ' ';
        }
      }
    }
    // Every cell needs a face: a grid whose faces lack even a space is an error, never a
    // read of an unset index.
    if (!face) return Err(Error::NoFaceForCell);

    if (j == start)
      run_face = face;
    else if (*face != *run_face)
      break;

    switch (adds) {
      case Adds::space:
        add(' ', cluster);
        break;
      case Adds::replacement:
        add(replacement, cluster);
        break;
      case Adds::own:
        add(cell.codepoint, cluster);
        // The selectors have done their work in choosing the face and are left out, while
        // zero-width joiners are passed on because fonts need them to form joined emoji. All parts
        // share the cell's cluster, so their glyphs map back to one column.
        if (grapheme)
          for (uint32_t extra : cell.grapheme)
            if (extra != kTextSelector && extra != kEmojiSelector) add(extra, cluster);
        break;
    }
  }

  // Length and face complete the hash: the same text in another face must not share a key. The
  // grid and the offset are not hashed.
  const uint64_t length = j - start;
  hasher.updateU64(length);
  const uint8_t index_bytes[2] = {uint8_t(run_face->value), uint8_t(run_face->value >> 8)};
  hasher.update(index_bytes, 2);
  // The position moves only here, so an error above leaves the iterator at the same run, although
  // the run state may already hold part of it.
  i_ = j;
  TextRun run;
  run.hash = hasher.final();
  run.grid = grid_;
  run.offset = uint16_t(start);
  run.cells = uint16_t(length);
  run.font_index = *run_face;
  return std::optional<TextRun>(run);
}

}  // namespace nuvix::font::shaper
