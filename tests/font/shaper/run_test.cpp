#include "font/shaper/run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "font/grid_fixture.h"

namespace nuvix::font::shaper {
namespace {

// A row built from text: one cell per character; '_' is an empty cell.
struct RowBuilder {
  std::vector<RowCell> cells;
  std::vector<CellStyle> styles;
  std::vector<std::vector<uint32_t>> graphemes;

  explicit RowBuilder(std::u32string_view text) {
    for (char32_t c : text) {
      RowCell cell;
      cell.codepoint = c == U'_' ? 0 : uint32_t(c);
      cells.push_back(cell);
      styles.emplace_back();
    }
  }
  RowBuilder& style(size_t from, size_t to, CellStyle s, uint16_t id) {
    for (size_t j = from; j < to; ++j) {
      cells[j].style_id = id;
      styles[j] = s;
    }
    return *this;
  }
  Row row() const { return Row{cells, styles}; }
};

CellStyle flags(uint16_t f) {
  CellStyle s;
  s.flags = f;
  return s;
}
CellStyle fg(uint32_t rgb) {
  CellStyle s;
  s.fg = {Colour::Tag::rgb, rgb};
  return s;
}
CellStyle bg(uint32_t rgb) {
  CellStyle s;
  s.bg = {Colour::Tag::rgb, rgb};
  return s;
}
CellStyle underline(uint32_t rgb) {
  CellStyle s;
  s.underline = {Colour::Tag::rgb, rgb};
  return s;
}

class RunIteratorTest : public testing::GridTest {
 protected:
  // The runs of a row as "offset+cells" items.
  std::string runs(const RowBuilder& b, std::optional<uint64_t> cursor = std::nullopt,
                   std::optional<std::pair<uint16_t, uint16_t>> selection = std::nullopt) {
    if (!g) g = &grid();
    RunIterator it(&shaper, g, b.row());
    it.cursor_x = cursor;
    it.selection = selection;
    std::string out;
    for (;;) {
      auto run = it.next();
      EXPECT_TRUE(run);
      if (!run || !*run) break;
      if (!out.empty()) out += ' ';
      out += std::to_string((*run)->offset) + "+" + std::to_string((*run)->cells);
      last_codepoints.clear();
      for (const auto& c : shaper.run_state.codepoints)
        last_codepoints.push_back(c.codepoint);
    }
    return out;
  }

  Shaper shaper;
  SharedGrid* g = nullptr;
  std::vector<uint32_t> last_codepoints;
};

struct BreakCase {
  const char* name;
  std::u32string text;
  std::optional<uint64_t> cursor;
  std::optional<std::pair<uint16_t, uint16_t>> selection;
  const char* expected;
};

TEST_F(RunIteratorTest, BreaksAtLigaturePairsCursorAndSelection) {
  const BreakCase cases[] = {
      {"f i breaks", U"fi", {}, {}, "0+1 1+1"},
      {"f l breaks", U"fl", {}, {}, "0+1 1+1"},
      {"s t breaks", U"st", {}, {}, "0+1 1+1"},
      {"f f, f t, t s do not", U"fffts", {}, {}, "0+5"},
      {"cursor in the middle", U"abc", 1, {}, "0+1 1+1 2+1"},
      {"cursor at the start", U"abc", 0, {}, "0+1 1+2"},
      {"selection 3 to 5", U"abcdefgh", {}, std::pair<uint16_t, uint16_t>{3, 5}, "0+3 3+3 6+2"},
      {"selection from 0", U"abcd", {}, std::pair<uint16_t, uint16_t>{0, 1}, "0+2 2+2"},
      {"selection ending at 0", U"abcd", {}, std::pair<uint16_t, uint16_t>{0, 0}, "0+4"},
      {"trailing empty cells are not shaped", U"a b__", {}, {}, "0+3"},
      {"spaces then empty cells", U"   __", {}, {}, "0+3"},
      {"an empty row", U"____", {}, {}, ""},
      {"box drawing is its own face", U"a\u2500\u2500b", {}, {}, "0+1 1+2 3+1"},
  };
  for (const BreakCase& c : cases)
    EXPECT_EQ(runs(RowBuilder(c.text), c.cursor, c.selection), c.expected) << c.name;
}

TEST_F(RunIteratorTest, StyleBreaksIgnoreTheBackground) {
  struct Case {
    const char* name;
    CellStyle style;
    const char* expected;
  };
  const Case cases[] = {
      {"background alone", bg(0x123456), "0+4"},
      {"foreground", fg(0x123456), "0+2 2+2"},
      {"underline colour", underline(0x123456), "0+2 2+2"},
      {"bold", flags(CellStyle::kBold), "0+2 2+2"},
      {"italic", flags(CellStyle::kItalic), "0+2 2+2"},
  };
  for (const Case& c : cases) {
    RowBuilder b(U"abcd");
    b.style(2, 4, c.style, 7);
    EXPECT_EQ(runs(b), c.expected) << c.name;
  }
}

TEST_F(RunIteratorTest, InvisibleCellsAreSkipped) {
  RowBuilder all(U"abc");
  all.style(0, 3, flags(CellStyle::kInvisible), 3);
  EXPECT_EQ(runs(all), "");
  RowBuilder tail(U"abcd");
  tail.style(2, 3, flags(CellStyle::kInvisible), 3);
  EXPECT_EQ(runs(tail), "0+2 3+1");
}

TEST_F(RunIteratorTest, WideCharactersAndGraphemes) {
  // A wide character's spacer adds nothing and the run goes on after it.
  RowBuilder wide(U"ab_c");
  wide.cells[1].wide = RowCell::Wide::wide;
  wide.cells[2].wide = RowCell::Wide::spacer_tail;
  EXPECT_EQ(runs(wide), "0+4");
  EXPECT_EQ(last_codepoints, (std::vector<uint32_t>{'a', 'b', 'c'}));
  EXPECT_EQ(shaper.run_state.codepoints.back().cluster, 3u);

  // An emoji with U+FE0F asks for emoji; the selector is not added, a joiner is.
  RowBuilder emoji(U"\u2764a");
  const std::vector<uint32_t> extra = {0xFE0F};
  emoji.cells[0].content = RowCell::Content::grapheme;
  emoji.cells[0].grapheme = extra;
  emoji.cells[0].wide = RowCell::Wide::wide;
  EXPECT_EQ(runs(emoji), "0+1 1+1");

  RowBuilder family(U"\U0001F468");
  const std::vector<uint32_t> zwj = {0x200D, 0x1F469};
  family.cells[0].content = RowCell::Content::grapheme;
  family.cells[0].grapheme = zwj;
  EXPECT_EQ(runs(family), "0+1");
  EXPECT_EQ(last_codepoints, (std::vector<uint32_t>{0x1F468, 0, 0x200D, 0x1F469, 0}));
}

// With grapheme clustering off each regional indicator has a cell of its own. The
// indicators of a row pair up from the left into flags: both cells of a pair take the
// emoji face, so they are one run and the emoji font shapes them into one flag glyph; an
// indicator left over keeps the text face.
TEST_F(RunIteratorTest, RegionalIndicatorsInNeighbouringCellsPairIntoFlags) {
  struct Case {
    const char* name;
    std::u32string text;
    const char* expected_runs;
    std::vector<uint16_t> flags;  // the columns where a run of one flag glyph starts
  };
  const Case cases[] = {
      {"a flag", U"🇩🇪", "0+2", {0}},
      {"a flag between letters", U"a🇩🇪b", "0+1 1+2 3+1", {1}},
      {"two flags", U"🇯🇵🇩🇪", "0+4", {}},
      {"the third is left over", U"🇩🇪🇫", "0+2 2+1", {0}},
      {"the first is left over", U"🇫x🇩🇪", "0+1 1+1 2+2", {2}},
  };
  g = &grid();
  for (const Case& c : cases) {
    EXPECT_EQ(runs(RowBuilder(c.text)), c.expected_runs) << c.name;
    const RowBuilder row(c.text);
    RunIterator it(&shaper, g, row.row());
    std::vector<uint16_t> flags;
    std::vector<size_t> glyphs;
    for (;;) {
      auto run = it.next();
      ASSERT_TRUE(run) << c.name;
      if (!*run) break;
      const bool indicator = row.cells[(*run)->offset].codepoint >= 0x1F1E6;
      const std::string face = family(*g, (*run)->font_index);
      auto shaped = shaper.shape(**run);
      ASSERT_TRUE(shaped) << c.name;
      if (indicator && (*run)->cells >= 2) {
        EXPECT_EQ(face, "Noto Color Emoji") << c.name;
        EXPECT_EQ(shaped->size(), size_t{(*run)->cells} / 2) << c.name << ": one glyph a flag";
        if ((*run)->cells == 2) flags.push_back((*run)->offset);
      } else if (indicator) {
        EXPECT_NE(face, "Noto Color Emoji") << c.name << ": a lone indicator is text";
      }
    }
    EXPECT_EQ(flags, c.flags) << c.name;
  }

  // The terminal gives each indicator a wide cell: the spacers between them do not part
  // the pair.
  RowBuilder wide(U"\U0001F1E9_\U0001F1EA_\U0001F1EB_");
  for (size_t j = 0; j < wide.cells.size(); ++j)
    wide.cells[j].wide = j % 2 == 0 ? RowCell::Wide::wide : RowCell::Wide::spacer_tail;
  EXPECT_EQ(runs(wide), "0+4 4+2");
  RunIterator it(&shaper, g, wide.row());
  auto flag = it.next();
  ASSERT_TRUE(flag && *flag);
  EXPECT_EQ(family(*g, (*flag)->font_index), "Noto Color Emoji");
  auto shaped = shaper.shape(**flag);
  ASSERT_TRUE(shaped);
  EXPECT_EQ(shaped->size(), 1u);
}

TEST_F(RunIteratorTest, AGraphemeNoFaceCoversIsAReplacementCharacter) {
  // Hebrew alef is only in DejaVu Sans (a fallback face), the G clef only in Symbola: no
  // single face has both.
  RowBuilder b(U"\u05D0");
  const std::vector<uint32_t> extra = {0x1D11E};
  b.cells[0].content = RowCell::Content::grapheme;
  b.cells[0].grapheme = extra;
  EXPECT_EQ(runs(b), "0+1");
  ASSERT_EQ(last_codepoints.size(), 1u);
  EXPECT_EQ(last_codepoints[0], 0xFFFDu);
}

TEST(RunIterator, ACellWithoutAnyFaceIsAnErrorNotAnUnsetIndex) {
  // A grid without faces: not even a space resolves.
  auto empty = SharedGrid::init(CodepointResolver{}, Metrics{});
  ASSERT_TRUE(empty);
  Shaper shaper;
  RowBuilder b(U"a");
  RunIterator it(&shaper, empty->get(), b.row());
  auto run = it.next();
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), Error::NoFaceForCell);
}

TEST_F(RunIteratorTest, EqualRunsHashEquallyAndDifferentOnesDoNot) {
  g = &grid();
  auto hashOf = [&](std::u32string_view text) {
    RowBuilder b(text);
    RunIterator it(&shaper, g, b.row());
    auto run = it.next();
    EXPECT_TRUE(run && *run);
    return (*run)->hash;
  };
  EXPECT_EQ(hashOf(U"hello"), hashOf(U"hello"));
  EXPECT_NE(hashOf(U"hello"), hashOf(U"hellp"));
  EXPECT_NE(hashOf(U"hello"), hashOf(U"hell"));
}

TEST_F(RunIteratorTest, IteratedRunsShapeToTheirCells) {
  g = &grid({{"font-family", "DejaVu Sans"}});
  RowBuilder b(U"office");
  RunIterator it(&shaper, g, b.row());
  std::vector<uint16_t> columns;  // of every glyph, in the row
  for (;;) {
    auto run = it.next();
    ASSERT_TRUE(run);
    if (!*run) break;
    auto cells = shaper.shape(**run);
    ASSERT_TRUE(cells);
    for (const Cell& c : *cells)
      columns.push_back(uint16_t((*run)->offset + c.x));
  }
  // "office" is cut between f and i, so the ffi ligature cannot form: the ff ligature sits
  // in column 1 and column 2 has no glyph of its own; i, c, e follow in their columns.
  EXPECT_EQ(columns, (std::vector<uint16_t>{0, 1, 3, 4, 5}));
}

}  // namespace
}  // namespace nuvix::font::shaper
