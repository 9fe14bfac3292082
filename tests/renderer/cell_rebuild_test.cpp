/*
 * Checks what CellBuilder writes into the cell buffers and uniforms for a given terminal state. A
 * test feeds bytes to a small terminal, update() copies that state into a snapshot, and rebuild()
 * turns the snapshot into text entries, background colours and cursor data. The order matters: fed
 * bytes reach the buffers only after an update, and the snapshot's dirty state decides which rows
 * a rebuild visits. Snapshot, buffers and uniforms persist between the calls of one test, which
 * lets tests look for stale entries and for rows left alone.
 */
#include "renderer/cell_rebuild.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "renderer/terminal_frame.h"

namespace nuvix::renderer {
namespace {

using terminal::render::RenderState;

// These sprite codepoints lie above U+10FFFF, the end of Unicode, so no character fed to the
// terminal can share one.
constexpr uint32_t kUnderline = 0x200000, kUnderlineDouble = 0x200001, kUnderlineCurly = 0x200004,
                   kStrikethrough = 0x200005, kOverline = 0x200006;
constexpr uint32_t kCursorRect = 0x200007, kCursorHollow = 0x200008, kCursorBar = 0x200009;

// Holds one 12 by 4 terminal with its snapshot, builder and output. GoogleTest makes a new fixture
// for each test, so nothing carries over from one test to another.
class CellRebuild : public ::testing::Test {
 protected:
  static constexpr uint16_t kCols = 12, kRows = 4;

  CellRebuild() : t_(kCols, kRows), builder_(&fonts_.grid()) {}
  // The snapshot's memory is released by hand, with the same allocator that update() passes in.
  ~CellRebuild() override { snapshot_.deinit(Allocator::heap()); }

  void feed(std::string_view bytes) { t_.feed(bytes); }
  // A failed ASSERT returns from this helper only, so the calling test goes on after it.
  void update() { ASSERT_TRUE(snapshot_.update(Allocator::heap(), t_.term)); }
  void rebuild(const CellFrame& frame) {
    auto r = builder_.rebuildCells(snapshot_, buffers_, uniforms_, frame);
    ASSERT_TRUE(r) << font::errorName(r.error());
  }
  void rebuild() { rebuild(frameWith(CursorStyle::block)); }
  void updateAndRebuild(const CellFrame& frame) {
    update();
    rebuild(frame);
  }
  // The frame points at links_, so cells added to that set before a rebuild count as links; a test
  // that adds none has no link cells.
  CellFrame frameWith(std::optional<CursorStyle> cursor) {
    CellFrame f;
    f.cursor = cursor;
    f.links = &links_;
    return f;
  }

  // Asks the font grid for a sprite with options meant to match those of the builder. As the grid
  // is shared, the same request leads to the same place in the atlas, and that place then serves
  // as the sprite's identity.
  font::SharedGrid::Render sprite(uint32_t cp, uint8_t cells = 1) {
    font::RenderOptions o;
    o.grid_metrics = fonts_.grid().metrics();
    o.cell_count = cells;
    o.constraint_width = 1;
    auto r =
        fonts_.grid().renderGlyph(font::Collection::Index(font::Collection::Index::kSprite), cp, o);
    EXPECT_TRUE(r);
    return r ? *r : font::SharedGrid::Render{};
  }
  // Compares atlas position and size only, so colour and column have to be checked separately. The
  // cells argument matters for wide sprites, since a cursor over two cells is another atlas entry
  // than one over a single cell.
  bool is(const CellText& t, uint32_t sprite_cp, uint8_t cells = 1) {
    const auto r = sprite(sprite_cp, cells);
    return t.glyph_pos[0] == r.glyph.atlas_x && t.glyph_pos[1] == r.glyph.atlas_y &&
           t.glyph_size[0] == r.glyph.width && t.glyph_size[1] == r.glyph.height;
  }
  // Each entry of a list at a column: the sprite it is, or "glyph".
  std::vector<std::string> kinds(const std::vector<CellText>& list, uint16_t x) {
    const std::pair<uint32_t, const char*> names[] = {
        {kUnderline, "underline"},         {kUnderlineDouble, "double"}, {kUnderlineCurly, "curly"},
        {kStrikethrough, "strikethrough"}, {kOverline, "overline"},
    };
    std::vector<std::string> out;
    for (const CellText& t : list) {
      if (t.grid_pos[0] != x) continue;
      std::string name = "glyph";
      for (auto [cp, n] : names)
        if (is(t, cp)) name = n;
      out.push_back(name);
    }
    return out;
  }
  // Indexes with kCols, so it holds only while the buffers have the width of the fixture's grid.
  uint32_t bg(uint16_t x, uint16_t y) const { return buffers_.bg_colors[size_t{y} * kCols + x]; }

  // Has to stay above builder_: members are constructed in declaration order, and the builder
  // takes a pointer to this object's grid.
  testing::GridFixture fonts_;
  testing::FedTerminal t_;
  RenderState snapshot_;
  CellBuilder builder_;
  CellBuffers buffers_;
  CellUniforms uniforms_;
  LinkSet links_;
};

TEST_F(CellRebuild, DecorationsInTheirOrder) {
  // SGR 4, 9 and 53 turn on underline, strikethrough and overline. The first and last of the list
  // differ in place: both lines above and below go before the glyph, the strikethrough after it.
  feed("\x1b[4;9;53mA");
  update();
  rebuild();
  EXPECT_EQ(kinds(buffers_.row(0), 0),
            (std::vector<std::string>{"underline", "overline", "glyph", "strikethrough"}));
}

TEST_F(CellRebuild, LinkCellsAreUnderlinedOnceOrTwice) {
  // Columns 0 and 1 are plain, column 2 has a single underline and column 3 a curly one. The link
  // rule turns the single one into a double, so a link still stands out in underlined text.
  feed("ab\x1b[4mc\x1b[4:3md");
  update();
  links_.reset(kCols, kRows);
  for (uint16_t x = 0; x < 4; ++x)
    links_.add(x, 0);
  rebuild();
  EXPECT_EQ(kinds(buffers_.row(0), 0), (std::vector<std::string>{"underline", "glyph"}));
  EXPECT_EQ(kinds(buffers_.row(0), 2), (std::vector<std::string>{"double", "glyph"}));
  // The link rule replaces a curly underline with a single one.
  EXPECT_EQ(kinds(buffers_.row(0), 3), (std::vector<std::string>{"underline", "glyph"}));
}

TEST_F(CellRebuild, UnderlineColourIsForTheUnderlineOnly) {
  // SGR 31 sets a red foreground, and 58;2;0;255;0 a green underline colour. Entry 0 is the
  // underline; overline, glyph and strikethrough follow and stay red.
  feed("\x1b[31;4;9;53;58;2;0;255;0mA");
  update();
  rebuild();
  const auto& list = buffers_.row(0);
  ASSERT_EQ(list.size(), 4u);
  const auto palette_red = terminal::ansi::kDefaultPalette[1];
  EXPECT_EQ((std::vector<uint8_t>{list[0].color[0], list[0].color[1], list[0].color[2]}),
            (std::vector<uint8_t>{0, 255, 0}));
  for (size_t i = 1; i < 4; ++i)
    EXPECT_EQ((std::vector<uint8_t>{list[i].color[0], list[i].color[1], list[i].color[2]}),
              (std::vector<uint8_t>{palette_red.r, palette_red.g, palette_red.b}))
        << i;
}

TEST_F(CellRebuild, FaintDecorationsCarryTheFaintAlpha) {
  feed("\x1b[2;4mA");
  update();
  rebuild();
  ASSERT_EQ(buffers_.row(0).size(), 2u);
  for (const CellText& t : buffers_.row(0))
    EXPECT_EQ(t.color[3], 128);
  // packRgba keeps alpha in the top byte, so shifting by 24 leaves the alpha alone.
  EXPECT_EQ(bg(0, 0) >> 24, 0u) << "no own background: transparent, not faint";
}

TEST_F(CellRebuild, UnderlineKindsSixAndSevenDrawNothing) {
  feed("\x1b[4mAB");
  update();
  // The kinds are written straight into the snapshot, after update() and before rebuild(). The row
  // is still dirty from the update, so the rebuild visits it and sees them.
  auto& style = snapshot_.row_data[0].cells.style;
  style[0].setUnderline(static_cast<terminal::page::Underline>(6));
  style[1].setUnderline(static_cast<terminal::page::Underline>(7));
  rebuild();
  EXPECT_EQ(kinds(buffers_.row(0), 0), (std::vector<std::string>{"glyph"}));
  EXPECT_EQ(kinds(buffers_.row(0), 1), (std::vector<std::string>{"glyph"}));
}

TEST_F(CellRebuild, InvisibleCellKeepsOnlyItsBackground) {
  // SGR 8 hides the text. The underline asked for by 4 goes with it, and only the red background
  // from 41 is left.
  feed("\x1b[8;4;41mA\x1b[0m");
  update();
  rebuild();
  EXPECT_TRUE(buffers_.row(0).empty());
  const auto palette_red = terminal::ansi::kDefaultPalette[1];
  EXPECT_EQ(bg(0, 0), packRgba(palette_red.r, palette_red.g, palette_red.b, 255));
}

TEST_F(CellRebuild, SpacesAddNoEntryAndBoxDrawingSkipsContrast) {
  // The bytes after the space are U+2500, a horizontal box line in column 2. The two entries sit
  // in columns 0 and 2, so the space between them added none.
  feed("a \xe2\x94\x80");
  update();
  rebuild();
  const auto& list = buffers_.row(0);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].grid_pos[0], 0);
  EXPECT_EQ(list[0].bools, 0);
  EXPECT_EQ(list[1].grid_pos[0], 2);
  EXPECT_EQ(list[1].bools, CellText::kNoMinContrast);
}

TEST_F(CellRebuild, AFlagIsAColourGlyphAndALoneIndicatorIsNot) {
  // U+1F1E9 U+1F1EA (a flag), a space, then U+1F1E9 alone: with grapheme clustering the
  // flag is one wide cell, without it two wide cells of one indicator each. Either way the
  // flag is one colour glyph, as wide in both, in column 0, and the lone indicator is a
  // text glyph.
  constexpr std::string_view kFlags = "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa \xf0\x9f\x87\xa9";
  // Indexed by the clustering flag: element 1 is the width with it on, element 0 with it off.
  uint32_t flag_width[2] = {};
  for (const bool clustering : {true, false}) {
    // With clustering the flag takes columns 0 and 1 and the space column 2, so the lone indicator
    // lands in 3. Without it the two indicators take columns 0 to 3 and the space 4, which gives
    // 5.
    const uint16_t lone = clustering ? 3 : 5;
    SCOPED_TRACE(clustering ? "grapheme clustering on" : "grapheme clustering off");
    testing::FedTerminal term(kCols, kRows);
    // The mode has to be set before the text is fed, as it affects how codepoints are put into
    // cells when they arrive.
    term.feed(clustering ? "\x1b[?2027h" : "\x1b[?2027l");
    term.feed(kFlags);
    RenderState snapshot;
    ASSERT_TRUE(snapshot.update(Allocator::heap(), term.term));
    CellBuffers buffers;
    auto r = builder_.rebuildCells(snapshot, buffers, uniforms_, frameWith(std::nullopt));
    // Released before the assertion, because a failing ASSERT leaves the function at once. The
    // checks below read only the buffers.
    snapshot.deinit(Allocator::heap());
    ASSERT_TRUE(r) << font::errorName(r.error());
    std::vector<std::pair<uint16_t, uint8_t>> glyphs;  // column, atlas
    for (const CellText& t : buffers.row(0)) {
      glyphs.emplace_back(t.grid_pos[0], t.atlas);
      if (t.atlas == CellText::kColorAtlas) flag_width[clustering] = t.glyph_size[0];
    }
    EXPECT_EQ(glyphs, (std::vector<std::pair<uint16_t, uint8_t>>{
                          {0, CellText::kColorAtlas}, {lone, CellText::kGrayscaleAtlas}}));
  }
  EXPECT_EQ(flag_width[false], flag_width[true]);
}

TEST_F(CellRebuild, OnlyDirtyRowsAreRebuilt) {
  feed("one\r\ntwo");
  update();
  rebuild();
  ASSERT_EQ(buffers_.row(0).size(), 3u);
  // A row the rebuild does not visit keeps its entries; poison one to see that.
  buffers_.row(0)[0].color[0] = 7;
  // Writes to the third row only, which leaves row 0 clean and the snapshot partially dirty; the
  // assertion below makes sure of that before anything is concluded from it.
  feed("\r\n3");
  update();
  ASSERT_EQ(snapshot_.dirty, RenderState::Dirty::partial);
  rebuild();
  EXPECT_EQ(buffers_.row(0)[0].color[0], 7);
  EXPECT_EQ(buffers_.row(2).size(), 1u);
  // The rebuild also clears the snapshot's dirty state, so a further rebuild without an update
  // finds no changed rows.
  EXPECT_EQ(snapshot_.dirty, RenderState::Dirty::false_);
}

TEST_F(CellRebuild, NewSizeMakesNewBuffersAndRebuildsEverything) {
  feed("x");
  update();
  rebuild();
  ASSERT_EQ(buffers_.size, (GridSize{kCols, kRows}));
  // A partial snapshot of another size still rebuilds every row.
  buffers_.row(0).clear();
  // Fakes buffers of another size. With the row flags cleared as well, only the size mismatch can
  // bring back the entry of row 0 that was just removed.
  buffers_.size = {kCols, 2};
  snapshot_.dirty = RenderState::Dirty::partial;
  for (size_t y = 0; y < snapshot_.row_data.size(); ++y)
    snapshot_.row_data[y].dirty = false;
  rebuild();
  EXPECT_EQ(buffers_.size, (GridSize{kCols, kRows}));
  // One list for each of the four rows and two more for the cursor lists, six in all.
  EXPECT_EQ(buffers_.text_lists.size(), size_t{kRows} + 2);
  EXPECT_EQ(buffers_.row(0).size(), 1u);
  EXPECT_EQ(uniforms_.grid_size[0], kCols);
  EXPECT_EQ(uniforms_.grid_size[1], kRows);
}

TEST_F(CellRebuild, PaddingExtendIsWorkedOutAgainOnEveryFullRebuild) {
  CellConfig config;
  config.padding_color = config::WindowPaddingColor::extend;
  builder_.setConfig(config);
  // A top row entirely in a colour other than the default background extends upwards.
  feed("\x1b[44m\x1b[2K\x1b[0m");
  update();
  rebuild();
  EXPECT_EQ(uniforms_.padding_extend, 15 & ~padding_extend::down);
  config.padding_color = config::WindowPaddingColor::background;
  builder_.setConfig(config);
  // The rebuild above has used up the dirty state, so a full rebuild is asked for by hand. The
  // mask must then drop to 0 instead of keeping its former bits.
  snapshot_.dirty = RenderState::Dirty::full;
  rebuild();
  EXPECT_EQ(uniforms_.padding_extend, 0);
}

TEST_F(CellRebuild, BlockCursorGoesFirstAndRecoloursTheTextUnderIt) {
  feed("ab");
  update();
  rebuild(frameWith(CursorStyle::block));
  ASSERT_EQ(buffers_.blockCursor().size(), 1u);
  EXPECT_TRUE(buffers_.otherCursor().empty());
  const CellText& c = buffers_.blockCursor()[0];
  EXPECT_TRUE(is(c, kCursorRect));
  EXPECT_EQ(c.grid_pos[0], 2);
  EXPECT_EQ(c.bools, CellText::kIsCursorGlyph);
  EXPECT_EQ(c.color[0], testing::kTestForeground.r);
  EXPECT_EQ(uniforms_.cursor.pos[0], 2);
  EXPECT_EQ(uniforms_.cursor.pos[1], 0);
  // cursor-text unset: the text under the block is drawn in the default background.
  EXPECT_EQ(uniforms_.cursor.color[0], testing::kTestBackground.r);
  EXPECT_EQ(uniforms_.cursor.color[3], 255);

  // No update comes before this rebuild, so the rows are clean; the cursor lists and the cursor
  // uniform are still worked out anew. Position 0xFFFF lies outside the grid, so no cell's text is
  // recoloured.
  rebuild(frameWith(CursorStyle::bar));
  EXPECT_TRUE(buffers_.blockCursor().empty());
  ASSERT_EQ(buffers_.otherCursor().size(), 1u);
  EXPECT_TRUE(is(buffers_.otherCursor()[0], kCursorBar));
  EXPECT_EQ(uniforms_.cursor.pos[0], 0xFFFF);

  rebuild(frameWith(std::nullopt));
  EXPECT_TRUE(buffers_.blockCursor().empty());
  EXPECT_TRUE(buffers_.otherCursor().empty());
}

TEST_F(CellRebuild, CursorOnTheRightHalfOfAWideCharacterCoversBoth) {
  feed("a\xe4\xb8\x80\x1b[D");  // U+4E00, then back onto its right half
  update();
  ASSERT_TRUE(snapshot_.cursor.viewport);
  // The viewport position is optional, hence the check before it is dereferenced. The wide
  // character fills columns 1 and 2 and the cursor is on 2, so the block has to start at 1 and be
  // two cells wide.
  ASSERT_TRUE(snapshot_.cursor.viewport->wide_tail);
  rebuild(frameWith(CursorStyle::block));
  ASSERT_EQ(buffers_.blockCursor().size(), 1u);
  EXPECT_EQ(buffers_.blockCursor()[0].grid_pos[0], 1);
  EXPECT_TRUE(is(buffers_.blockCursor()[0], kCursorRect, 2));
  EXPECT_EQ(uniforms_.cursor.pos[0], 1);
  EXPECT_TRUE(uniforms_.cursor.wide);
}

TEST_F(CellRebuild, UnfocusedHollowCursorIsOpaqueAndProgramColourWins) {
  CellConfig config;
  config.cursor.opacity = 0.5;
  config.cursor.color = config::TerminalColor::of({0, 0, 255});
  builder_.setConfig(config);
  update();
  CellFrame f = frameWith(CursorStyle::block_hollow);
  // The configured opacity of 0.5 does not reach this cursor, whose alpha is 255; the focused
  // block further down does get it.
  f.focused = false;
  rebuild(f);
  ASSERT_EQ(buffers_.otherCursor().size(), 1u);
  EXPECT_TRUE(is(buffers_.otherCursor()[0], kCursorHollow));
  EXPECT_EQ(buffers_.otherCursor()[0].color[3], 255);
  EXPECT_EQ(buffers_.otherCursor()[0].color[2], 255);

  f.focused = true;
  f.cursor = CursorStyle::block;
  rebuild(f);
  EXPECT_EQ(buffers_.blockCursor()[0].color[3], 128);  // ceil(0.5 × 255)

  // OSC 12 sets the cursor colour from within the terminal. It beats the configured blue, so the
  // red channel becomes 255 and the blue one 0.
  feed("\x1b]12;#ff0000\x1b\\");
  update();
  ASSERT_TRUE(snapshot_.colors.cursor);
  rebuild(f);
  EXPECT_EQ(buffers_.blockCursor()[0].color[0], 255);
  EXPECT_EQ(buffers_.blockCursor()[0].color[2], 0);
}

TEST_F(CellRebuild, PreeditReplacesTheCursorAndLeavesNoTraceWhenGone) {
  feed("abc");
  update();
  // One narrow and one wide codepoint, three cells together. The cursor is in column 3 after
  // "abc", so the preedit fills columns 3 to 5. The frame holds only a span, so this vector has to
  // outlive its use.
  const std::vector<PreeditCodepoint> preedit = {{'x', false}, {0x1F600, true}};
  CellFrame f = frameWith(CursorStyle::block);
  f.preedit = std::span<const PreeditCodepoint>(preedit);
  rebuild(f);
  EXPECT_TRUE(buffers_.blockCursor().empty());
  EXPECT_EQ(uniforms_.cursor.pos[0], 0xFFFF);
  const auto fg = testing::kTestForeground;
  const uint32_t inverted = packRgba(fg.r, fg.g, fg.b, 255);
  EXPECT_EQ(bg(3, 0), inverted);
  EXPECT_EQ(bg(4, 0), inverted);
  EXPECT_EQ(bg(5, 0), inverted);
  EXPECT_NE(bg(6, 0), inverted);
  std::vector<uint16_t> columns;
  for (const CellText& t : buffers_.row(0))
    columns.push_back(t.grid_pos[0]);
  // The wide codepoint covers columns 4 and 5 but adds a single entry, at 4.
  EXPECT_EQ(columns, (std::vector<uint16_t>{0, 1, 2, 3, 4}));
  // Drawn again: the row does not collect the previous frame's preedit entries.
  rebuild(f);
  EXPECT_EQ(buffers_.row(0).size(), 5u);
  // Gone: the row is drawn without it, the cursor comes back.
  rebuild(frameWith(CursorStyle::block));
  EXPECT_EQ(buffers_.row(0).size(), 3u);
  EXPECT_EQ(bg(3, 0) >> 24, 0u);
  EXPECT_EQ(buffers_.blockCursor().size(), 1u);
}

TEST_F(CellRebuild, TextAfterAPreeditIsStillDrawn) {
  // The escape moves the cursor to the second column, counted from 1, which is grid column 1.
  feed("abcdef\x1b[2G");
  update();
  const std::vector<PreeditCodepoint> preedit = {{'x', false}};
  CellFrame f = frameWith(CursorStyle::block);
  f.preedit = std::span<const PreeditCodepoint>(preedit);
  // One run across the preedit, or runs cut at the cursor.
  for (const bool cut_at_cursor : {false, true}) {
    CellConfig config;
    config.shaping_break_cursor = cut_at_cursor;
    builder_.setConfig(config);
    // Both passes use the same snapshot, so it is marked full again to have the row shaped under
    // the new setting.
    snapshot_.dirty = RenderState::Dirty::full;
    rebuild(f);
    // The span is columns 1 and 2: the glyphs there are passed over, the rest drawn.
    std::vector<uint16_t> columns;
    for (const CellText& t : buffers_.row(0))
      columns.push_back(t.grid_pos[0]);
    // Column 1 is last because the preedit entry is added after the row's own text.
    EXPECT_EQ(columns, (std::vector<uint16_t>{0, 3, 4, 5, 1})) << cut_at_cursor;
  }
}

TEST_F(CellRebuild, PreeditWiderThanTheRowStaysInsideIt) {
  update();
  const std::vector<PreeditCodepoint> preedit(20, PreeditCodepoint{'w', false});
  CellFrame f = frameWith(CursorStyle::block);
  f.preedit = std::span<const PreeditCodepoint>(preedit);
  rebuild(f);
  for (const CellText& t : buffers_.row(0))
    EXPECT_LT(t.grid_pos[0], kCols);
  // The terminal is empty and its cursor in column 0, so of the 20 narrow codepoints exactly 12
  // fit and add an entry.
  EXPECT_EQ(buffers_.row(0).size(), size_t{kCols});
}

}  // namespace
}  // namespace nuvix::renderer
