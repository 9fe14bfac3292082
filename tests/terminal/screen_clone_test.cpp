// Screen::clone: the copy reads back the same cells (text, graphemes, widths, styles,
// hyperlinks), lives on its own pages, carries the cursor and the selection, and refuses
// ranges outside the screen; a failed clone leaves nothing allocated.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/failing_allocator.h"
#include "terminal/handlers/readonly.h"
#include "terminal/screen.h"
#include "terminal/terminal.h"
#include "terminal/terminal_check.h"
#include "terminal/vt/stream.h"

namespace nuvix::terminal::testing {
namespace {

using page::Point;

// Everything a cell shows, read through its own page.
struct ClonedCellView {
  uint32_t codepoint = 0;
  std::vector<uint32_t> graphemes;
  page::Cell::Wide wide = page::Cell::Wide::narrow;
  page::Style style;
  std::optional<std::string> uri;
  friend bool operator==(const ClonedCellView&, const ClonedCellView&) = default;
};

// The view holds resolved values instead of ids, because a style or hyperlink id only means
// something in the tables of the cell's own page. A point without a cell records a failure and
// gives a default view, so two missing cells compare equal but the test still fails.
ClonedCellView cloneViewOf(const Screen& s, Point pt) {
  ClonedCellView v;
  const auto pin = s.pages().pin(pt);
  EXPECT_TRUE(pin) << pt.coord.x << "," << pt.coord.y;
  if (!pin) return v;
  const page::Page& p = pin->node->readable();
  const page::Cell& c = *pin->cell();
  // A cell without text counts as code point 0, so its other contents are never read as a
  // character.
  v.codepoint = c.hasText() ? c.codepoint() : 0;
  if (c.hasGrapheme())
    for (uint32_t g : p.lookupGrapheme(&c))
      v.graphemes.push_back(g);
  v.wide = c.wide();
  // Style id 0 means the default style, which the view already holds, so the table is asked only
  // for other ids.
  if (c.styleId() != 0) v.style = p.styles.get(p.memory, c.styleId());
  if (const auto id = p.lookupHyperlink(&c))
    v.uri = std::string(p.hyperlink_set.get(p.memory, *id).uriIn(p.memory));
  return v;
}

class ScreenCloneTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(t_.init(Allocator::heap(), terminalOptions(20, 5, 10000))); }

  // Each call parses with a new stream, so an escape sequence must be complete within one call.
  // The pen, the modes and an open hyperlink belong to the terminal and carry over to the next
  // call. A failed assertion here returns from the helper only.
  void write(std::string_view bytes) {
    vt::Stream<handlers::ReadonlyHandler> stream(handlers::ReadonlyHandler{&t_}, Allocator::heap());
    ASSERT_TRUE(stream.nextSlice(bytes));
  }

  // Two rows of history, then five rows with a bold palette colour, an RGB background,
  // an e with a combining acute, a wide character, a hyperlink and (with grapheme
  // clustering on) an emoji with a skin-tone modifier.
  void writeContent() {
    // Seven lines go onto five rows, so both "old" lines end up in history. The "red" line is then
    // active row 0 and the "last" line is active row 4.
    write("old 1\r\nold 2\r\n");
    // Columns: "red" takes 0 to 2, the accented e is at 4, and the wide character takes 6 and 7.
    // The tests look cells up by these numbers.
    write("\x1b[1;38;5;196mred\x1b[0m e\xcc\x81 \xe4\xb8\x80!\r\n");
    write("\x1b]8;;https://example.com/a\x07link\x1b]8;;\x07 plain\r\n");
    write("\x1b[48;2;20;40;60mbg\x1b[0m\r\n");
    // The italic set here is never reset, so the pen ends up italic and, after the next line,
    // underlined too. The tests rely on that non-default pen.
    write("\x1b[?2027h\x1b[3m\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd after\r\n");
    write("last \x1b[4mpen\x1b]8;;https://open.example\x07");  // a link left open
  }

  const Screen& screen() const { return t_.screen(); }
  Point viewportBottomRight() const {
    return Point::viewport(static_cast<uint16_t>(t_.cols() - 1), t_.rows() - 1u);
  }

  // Both screens are read in active coordinates, so this works whether or not the copy has history
  // above its active area.
  void expectSameActiveCells(const Screen& copy) {
    for (uint32_t y = 0; y < t_.rows(); ++y)
      for (uint16_t x = 0; x < t_.cols(); ++x)
        EXPECT_EQ(cloneViewOf(copy, Point::active(x, y)),
                  cloneViewOf(screen(), Point::active(x, y)))
            << "cell " << x << "," << y;
  }

  Terminal t_;
};

TEST_F(ScreenCloneTest, TheViewportCopyReadsBackTheSameCells) {
  writeContent();
  Screen copy;
  ASSERT_TRUE(
      screen().clone(Allocator::heap(), Point::viewport(0, 0), viewportBottomRight(), copy));
  EXPECT_EQ(checkScreen(copy), "");
  EXPECT_EQ(copy.pages().cols(), 20);
  EXPECT_EQ(copy.pages().rows(), 5);
  // The two history rows lie above the viewport, so they are outside the range and the total stays
  // at five.
  EXPECT_EQ(copy.pages().totalRows(), 5u);
  expectSameActiveCells(copy);
  // The fixture really holds what is being compared.
  EXPECT_EQ(cloneViewOf(copy, Point::active(0, 0)).style.fg_color.tag, page::Color::Tag::palette);
  // The base letter is the cell's code point; only the combining mark that follows it is kept in
  // the grapheme list.
  EXPECT_EQ(cloneViewOf(copy, Point::active(4, 0)).graphemes, std::vector<uint32_t>{0x301});
  EXPECT_EQ(cloneViewOf(copy, Point::active(6, 0)).wide, page::Cell::Wide::wide);
  EXPECT_EQ(cloneViewOf(copy, Point::active(0, 1)).uri, "https://example.com/a");
  EXPECT_EQ(cloneViewOf(copy, Point::active(0, 2)).style.bg_color.tag, page::Color::Tag::rgb);
  // The modifier shares the cell of the emoji before it because clustering was on when it was
  // written.
  EXPECT_EQ(cloneViewOf(copy, Point::active(0, 3)).graphemes, std::vector<uint32_t>{0x1F3FD});
  // The cursor keeps its cell and its pen.
  EXPECT_EQ(copy.cursor().x, screen().cursor().x);
  EXPECT_EQ(copy.cursor().y, screen().cursor().y);
  EXPECT_EQ(copy.cursor().style, screen().cursor().style);
  // A pen other than the default needs an entry in the style table of the copy's page, hence an id
  // other than 0.
  EXPECT_NE(copy.cursor().style_id, 0);
  // The source must have an open link here, or the next check would prove nothing. The clone does
  // not take the open link over; links already on cells are copied.
  ASSERT_TRUE(screen().cursor().hyperlink);
  EXPECT_FALSE(copy.cursor().hyperlink);
  EXPECT_EQ(copy.kitty_images.total_limit, Screen::kDefaultImageStorageLimit);
}

TEST_F(ScreenCloneTest, TheCopyOutlivesAndIgnoresTheOriginal) {
  writeContent();
  Screen copy;
  ASSERT_TRUE(
      screen().clone(Allocator::heap(), Point::viewport(0, 0), viewportBottomRight(), copy));
  std::vector<std::string> before;
  for (uint32_t y = 0; y < 5; ++y)
    before.push_back(rowText(copy, y));
  EXPECT_EQ(before[1], "link plain");

  // Clears the screen and rewrites its first row with a new link, so the source changes its cells
  // and its tables while the copy is still in use.
  write("\x1b[2J\x1b[Hchanged\x1b]8;;https://other\x07x");
  EXPECT_EQ(rowText(screen(), 0), "changedx");
  for (uint32_t y = 0; y < 5; ++y)
    EXPECT_EQ(rowText(copy, y), before[y]) << y;

  // The copy holds nothing of the original's: it survives it.
  t_.deinit();
  for (uint32_t y = 0; y < 5; ++y)
    EXPECT_EQ(rowText(copy, y), before[y]) << y;
  // The URI is read from the copy's own page memory, which has to outlast the terminal that was
  // just torn down.
  EXPECT_EQ(cloneViewOf(copy, Point::active(0, 1)).uri, "https://example.com/a");
  EXPECT_EQ(checkScreen(copy), "");
}

TEST_F(ScreenCloneTest, RangesOfOtherSizesAreCopiedWholeRowsAndMadeUpWithBlankRows) {
  writeContent();
  // Two rows in the middle: the copy has the screen's five rows, the two first.
  Screen part;
  // Only the rows of the two points count. Columns 7 and 2 do not cut the text, and a start column
  // right of the end column is accepted.
  ASSERT_TRUE(screen().clone(Allocator::heap(), Point::active(7, 1), Point::active(2, 2), part));
  EXPECT_EQ(checkScreen(part), "");
  // Two copied rows and three blank ones make up the five rows an active area needs.
  EXPECT_EQ(part.pages().totalRows(), 5u);
  EXPECT_EQ(rowText(part, 0), "link plain");
  EXPECT_EQ(rowText(part, 1), "bg");
  for (uint32_t y = 2; y < 5; ++y)
    EXPECT_EQ(rowText(part, y), "") << y;
  // The cursor's row was not copied: it stands home, with its pen.
  EXPECT_EQ(part.cursor().x, 0);
  EXPECT_EQ(part.cursor().y, 0);
  EXPECT_EQ(part.cursor().style, screen().cursor().style);

  // History and active area: the copy has the same history above the same active area.
  Screen all;
  const auto bottom = Point::active(19, 4);
  ASSERT_TRUE(screen().clone(Allocator::heap(), Point::screen(0, 0), bottom, all));
  EXPECT_EQ(checkScreen(all), "");
  // Seven rows in all: the two in history and the five active ones.
  EXPECT_EQ(all.pages().totalRows(), screen().pages().totalRows());
  EXPECT_EQ(rowText(all.pages(), 0, page::Tag::screen), "old 1");
  expectSameActiveCells(all);
  EXPECT_EQ(all.cursor().x, screen().cursor().x);
  EXPECT_EQ(all.cursor().y, screen().cursor().y);
}

TEST_F(ScreenCloneTest, AHistoryOverManyPagesIsCopiedPageByPage) {
  // SetUp has already initialised the terminal with a small history limit, so it is torn down
  // before it gets a larger one.
  t_.deinit();
  ASSERT_TRUE(t_.init(Allocator::heap(), terminalOptions(20, 5, size_t{16} << 20)));
  std::string lines;
  for (int i = 0; i < 8000; ++i)
    lines += "\x1b[" + std::to_string(31 + i % 7) + "mline " + std::to_string(i) + "\r\n";
  write(lines);
  const page::PageList& source = screen().pages();
  size_t pages = 0;
  for (auto* n = source.first(); n != nullptr; n = n->next)
    ++pages;
  // With more than two pages the range can leave out the first page, start ten rows into the
  // second and still run over at least one further page boundary.
  ASSERT_GT(pages, 2u);
  // From the middle of the second page to the active area's last row.
  const uint32_t first = source.first()->data.size.rows + 10;
  Screen copy;
  ASSERT_TRUE(
      screen().clone(Allocator::heap(), Point::screen(0, first), Point::active(19, 4), copy));
  EXPECT_EQ(checkScreen(copy), "");
  // Copy row y corresponds to source row first + y, so exactly the skipped rows are missing from
  // the total.
  ASSERT_EQ(copy.pages().totalRows(), source.totalRows() - first);
  for (uint32_t y = 0; y < copy.pages().totalRows(); ++y) {
    // These are assertions so that a shifted copy stops at its first wrong row and does not report
    // thousands of them.
    ASSERT_EQ(rowText(copy.pages(), y, page::Tag::screen),
              rowText(source, first + y, page::Tag::screen))
        << y;
    // Column 0 is enough for the style, since a line has one colour throughout; rowText has
    // already compared the text.
    ASSERT_EQ(cloneViewOf(copy, Point::screen(0, y)),
              cloneViewOf(screen(), Point::screen(0, first + y)))
        << y;
  }
}

TEST_F(ScreenCloneTest, TheSelectionIsCarriedAndClippedToTheCopiedRows) {
  writeContent();
  auto& s = t_.screen();
  const auto pinAt = [&](Point pt) { return *s.pages().pin(pt); };
  struct Case {
    const char* name;
    Point start, end;
    bool rectangle;
    Point top, bottom;  // the copied range
    // Expected ends in active coordinates of the copy; both are empty when no selection should be
    // carried over.
    std::optional<page::Coordinate> start_in_copy, end_in_copy;
  };
  // A linear selection cut at the top starts at column 0 of the first copied row, and one cut at
  // the bottom ends at the last column, 19, of the last copied row, because it covers whole lines
  // in between. A rectangle keeps its columns, so its start stays at 2.
  const Case cases[] = {
      {"inside", Point::active(1, 1), Point::active(3, 2), false, Point::active(0, 0),
       Point::active(19, 4), page::Coordinate{1, 1}, page::Coordinate{3, 2}},
      {"from history", Point::screen(2, 0), Point::active(3, 1), false, Point::active(0, 0),
       Point::active(19, 4), page::Coordinate{0, 0}, page::Coordinate{3, 1}},
      {"rectangle from history", Point::screen(2, 0), Point::active(3, 1), true,
       Point::active(0, 0), Point::active(19, 4), page::Coordinate{2, 0}, page::Coordinate{3, 1}},
      {"below the range", Point::active(5, 0), Point::active(6, 4), false, Point::active(0, 0),
       Point::active(19, 1), page::Coordinate{5, 0}, page::Coordinate{19, 1}},
      {"wholly above", Point::screen(0, 0), Point::screen(3, 1), false, Point::active(0, 0),
       Point::active(19, 4), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(s.select(page::Selection(pinAt(c.start), pinAt(c.end), c.rectangle))) << c.name;
    Screen copy;
    ASSERT_TRUE(s.clone(Allocator::heap(), c.top, c.bottom, copy)) << c.name;
    EXPECT_EQ(checkScreen(copy), "") << c.name;
    // An assertion, because the code below dereferences the copy's selection.
    ASSERT_EQ(copy.selection().has_value(), c.start_in_copy.has_value()) << c.name;
    if (!c.start_in_copy) continue;
    // Each copy is exactly five rows high, so active row 0 is the first copied row.
    const auto start = copy.pages().pointFromPin(page::Tag::active, copy.selection()->start());
    const auto end = copy.pages().pointFromPin(page::Tag::active, copy.selection()->end());
    ASSERT_TRUE(start && end) << c.name;
    EXPECT_EQ(start->coord, *c.start_in_copy) << c.name;
    EXPECT_EQ(end->coord, *c.end_in_copy) << c.name;
    EXPECT_EQ(copy.selection()->rectangle, c.rectangle) << c.name;
  }
}

TEST_F(ScreenCloneTest, RangesOutsideTheScreenAreRefused) {
  writeContent();
  struct Case {
    Point top, bottom;
  };
  // The screen is 20 by 5 with two rows of history, so the last column is 19, the last viewport
  // row is 4 and screen row 99 does not exist.
  const Case cases[] = {
      {Point::viewport(0, 0), Point::viewport(20, 4)},  // past the last column
      {Point::viewport(0, 0), Point::viewport(19, 5)},  // past the last row
      {Point::screen(0, 99), Point::active(19, 4)},
      {Point::active(0, 3), Point::active(19, 2)},  // bottom above top
  };
  for (const auto& c : cases) {
    Screen copy;
    auto r = screen().clone(Allocator::heap(), c.top, c.bottom, copy);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Screen::CloneError::InvalidRange);
    // A refused range leaves the copy without a single page.
    EXPECT_EQ(copy.pages().first(), nullptr);
  }
  EXPECT_EQ(errorName(Screen::CloneError::InvalidRange), "InvalidRange");
}

TEST_F(ScreenCloneTest, AFailedAllocationLeavesNothingAllocatedAndTheSourceAsItWas) {
  writeContent();
  auto& s = t_.screen();
  // With a selection set, the clone has to carry that as well, so failures are tried with it
  // present.
  ASSERT_TRUE(s.select(page::Selection(*s.pages().pin(Point::active(0, 0)),
                                       *s.pages().pin(Point::active(4, 1)), false)));
  const std::string rows_before = rowText(screen(), 1);
  bool succeeded = false;
  // Each round allows one allocation more than the last, so the failure moves step by step through
  // the clone until one succeeds. The limit of 64 only keeps the loop finite.
  for (size_t budget = 0; budget < 64 && !succeeded; ++budget) {
    ::nuvix::testing::FailingAllocator failing(budget);
    Screen copy;
    auto r =
        screen().clone(failing.allocator(), Point::viewport(0, 0), viewportBottomRight(), copy);
    if (r) {
      succeeded = true;
      EXPECT_EQ(checkScreen(copy), "");
      // The copy has to give its memory back before the live count is read, or a successful clone
      // would look like a leak.
      copy.deinit();
    } else {
      EXPECT_EQ(r.error(), Screen::CloneError::OutOfMemory) << budget;
      EXPECT_EQ(copy.pages().first(), nullptr) << budget;
    }
    EXPECT_EQ(failing.live(), 0u) << budget;
    EXPECT_EQ(rowText(screen(), 1), rows_before);
    EXPECT_EQ(checkTerminal(t_), "");
  }
  // Without this the test would also pass if all 64 rounds had failed.
  EXPECT_TRUE(succeeded);
}

TEST_F(ScreenCloneTest, CloningAgainIntoTheSameScreenReplacesItsContent) {
  writeContent();
  Screen copy;
  ASSERT_TRUE(screen().clone(Allocator::heap(), Point::active(0, 0), Point::active(0, 0), copy));
  EXPECT_EQ(rowText(copy, 0), "red e\xcc\x81 \xe4\xb8\x80!");
  // The target still holds the first copy and is not torn down by the caller; the second clone has
  // to replace it.
  ASSERT_TRUE(screen().clone(Allocator::heap(), Point::active(0, 4), Point::active(0, 4), copy));
  EXPECT_EQ(rowText(copy, 0), "last pen");
  EXPECT_EQ(checkScreen(copy), "");
}

}  // namespace
}  // namespace nuvix::terminal::testing
