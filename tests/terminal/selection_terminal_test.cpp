// Selection and formatting of what a terminal printed: soft wraps, wide characters and
// styles come from the printing code, and selections follow output that scrolls.
#include <gtest/gtest.h>

#include "terminal/format/formatter.h"
#include "terminal/page/page_invariants.h"
#include "terminal/terminal.h"
#include "terminal/terminal_fixture.h"

namespace nuvix::terminal {
namespace {

using Pin = page::PageList::Pin;

// Tests start on a fresh 10 x 4 terminal, narrow enough that a 16-character line takes two rows; a
// test that needs history calls make again with a scrollback limit.
class SelectionTerminal : public testing::TerminalFixture {
 protected:
  void SetUp() override { make(10, 4); }

  // A failed ASSERT returns from this helper only, so the test body goes on with whatever was
  // printed.
  void print(std::string_view s) { ASSERT_TRUE(t_.printString(s)); }
  // Dereferences the pin unchecked, so x and y must lie inside the active area.
  Pin at(uint16_t x, uint32_t y) { return *t_.screen().pages().pin(page::Point::active(x, y)); }

  std::string text(const std::optional<page::Selection>& sel, bool trim = true) {
    if (!sel) return "<none>";
    Screen::SelectionStringOptions o;
    o.sel = *sel;
    o.trim = trim;
    auto s = t_.screen().selectionString(Allocator::heap(), o);
    EXPECT_TRUE(s);
    if (!s) return "<error>";
    std::string out(s->view());
    s->deinit(Allocator::heap());
    return out;
  }
};

TEST_F(SelectionTerminal, PrintedSoftWrapsJoinInTheSelectionText) {
  print("echo hello world\nok");
  // "echo hello" / " world" soft-wrapped, then "ok".
  EXPECT_EQ(text(t_.screen().selectWord(at(7, 0))), "hello");
  Screen::SelectLine line;
  // Column 2 of row 1 is the "o" of "world", so selecting from the continuation row has to reach
  // back over the soft wrap to "echo".
  line.pin = at(2, 1);
  static constexpr uint32_t kWs[] = {0, ' ', '\t'};
  line.whitespace = std::span<const uint32_t>(kWs);
  EXPECT_EQ(text(t_.screen().selectLine(line)), "echo hello world");
  EXPECT_EQ(text(t_.screen().selectAll()), "echo hello world\nok");
  // Unlike selectionString, this call keeps the soft wrap as a line break.
  auto plain = format::plainText(t_.screen(), format::Area::active);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, "echo hello\n world\nok");
}

TEST_F(SelectionTerminal, WideCharactersAndStylesInVt) {
  print("a\xe6\x97\xa5");  // a, then the wide 日
  ansi::SgrAttribute bold = ansi::SgrAttribute::make(ansi::SgrAttribute::Tag::bold);
  ASSERT_TRUE(t_.setAttribute(bold));
  print("b");
  ASSERT_TRUE(t_.setAttribute(ansi::SgrAttribute::make(ansi::SgrAttribute::Tag::unset)));
  print("c");
  format::ScreenFormatter f;
  f.screen = &t_.screen();
  f.opts.emit = format::Format::vt;
  format::AllocatingWriter w;
  ASSERT_TRUE(f.format(w));
  // The wide character fills two cells but is written once, and the style change before "b" starts
  // with a reset.
  EXPECT_EQ(w.view(), "a\xe6\x97\xa5\x1b[0m\x1b[1mb\x1b[0mc");
}

TEST_F(SelectionTerminal, CellHyperlinksAreNotWritten) {
  ASSERT_TRUE(t_.screen().startHyperlink("http://example/", std::nullopt));
  print("ln");
  t_.screen().endHyperlink();
  print("k");
  for (auto emit : {format::Format::plain, format::Format::vt}) {
    format::ScreenFormatter f;
    f.screen = &t_.screen();
    f.opts.emit = emit;
    format::AllocatingWriter w;
    ASSERT_TRUE(f.format(w));
    EXPECT_EQ(w.view(), "lnk") << enumName(emit);
  }
}

TEST_F(SelectionTerminal, SelectionFollowsScrollingOutput) {
  // Three rows with room for history: after 21 line feeds "keep me" is far above the active area,
  // yet not pruned.
  make(10, 3, 10 * page::std_page_size);
  print("keep me\n");
  Screen& s = t_.screen();
  ASSERT_TRUE(s.select(s.selectWord(at(1, 0))));
  for (int i = 0; i < 20; ++i)
    print("line\n");
  ASSERT_TRUE(s.selection());
  EXPECT_EQ(text(s.selection()), "keep");
  // Screen coordinates count from the oldest kept row, so 0 shows that the selection's start
  // stayed with its row.
  EXPECT_EQ(page::screenCoordinate(s.pages(), s.selection()->start()).y, 0u);
  EXPECT_EQ(testing::checkList(s.pages(), {{s.cursor().page_pin->node, {}}}), "");
  // Clearing the scrollback takes the rows away; the pins stay on live rows.
  t_.eraseDisplay(ansi::EraseDisplayMode::scrollback, false);
  EXPECT_EQ(testing::checkList(s.pages(), {{s.cursor().page_pin->node, {}}}), "");
  s.clearSelection();
}

}  // namespace
}  // namespace nuvix::terminal
