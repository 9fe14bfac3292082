// The read-only handler takes runs of printable text in one call (Terminal::printRun).
// Every case here is fed twice, once through it and once through a handler that has only
// the per-code-point print action, and the two terminals must end alike cell for cell.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "terminal/handlers/readonly.h"
#include "terminal/terminal_check.h"
#include "terminal/vt/stream.h"

namespace nuvix::terminal::handlers {
namespace {

using testing::checkTerminal;
using testing::rowText;

// The read-only handler without printRun: the stream prints code point by code point.
struct OneByOne {
  using Error = Terminal::Error;
  ReadonlyHandler inner;
  template <stream::Action A>
  Result<void, Error> vt(const stream::Payload<A>& p) {
    return inner.template vt<A>(p);
  }
};

template <class H>
struct Fed {
  Terminal term;
  stream::Stream<H> s{H{&term}, Allocator::heap()};
  explicit Fed(std::string_view bytes) {
    Terminal::Options o;
    o.cols = 20;
    o.rows = 6;
    o.max_scrollback = 100'000;
    EXPECT_TRUE(term.init(Allocator::heap(), o).ok());
    (void)s.nextSlice(bytes);
  }
};

struct Case {
  std::string name;
  std::string input;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class PrintRunTest : public ::testing::TestWithParam<Case> {};

TEST_P(PrintRunTest, EndsAsPrintingOneByOne) {
  Fed<ReadonlyHandler> run(GetParam().input);
  Fed<OneByOne> single(GetParam().input);
  const Screen& a = run.term.screen();
  const Screen& b = single.term.screen();
  EXPECT_EQ(checkTerminal(run.term), "");
  EXPECT_EQ(a.cursor.x, b.cursor.x);
  EXPECT_EQ(a.cursor.y, b.cursor.y);
  EXPECT_EQ(a.cursor.pending_wrap, b.cursor.pending_wrap);
  EXPECT_EQ(a.cursor.page_cell, a.cursor.page_pin->cell());
  EXPECT_EQ(run.term.previous_char, single.term.previous_char);
  EXPECT_EQ(a.charset.single_shift, b.charset.single_shift);
  for (uint16_t y = 0; y < run.term.rows; ++y) {
    EXPECT_EQ(rowText(a, y), rowText(b, y)) << "row " << y;
    const page::Row& ra = *a.pages.pin(page::Point::active(0, y))->row();
    const page::Row& rb = *b.pages.pin(page::Point::active(0, y))->row();
    EXPECT_EQ(ra.bits, rb.bits) << "row " << y;
    for (uint16_t x = 0; x < run.term.cols; ++x) {
      const page::Cell& ca = *a.pages.pin(page::Point::active(x, y))->cell();
      const page::Cell& cb = *b.pages.pin(page::Point::active(x, y))->cell();
      EXPECT_EQ(ca.bits, cb.bits) << "cell " << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintRunTest,
    ::testing::Values(
        Case{"WrapsPastTheEdge", "abcdefghijklmnopqrstuvwxyz0123456789-ABCDEFGHIJKLMNOPQRS"},
        Case{"StopsAtTheEdgeWithoutAutowrap", "\x1b[?7labcdefghijklmnopqrstuvwxyz"},
        Case{"PendingWrapThenMore", "abcdefghijklmnopqrst\x1b[Kuv"},
        Case{"DecSpecialGraphics", "\x1b(0lqqqk\x1b(B plain"},
        Case{"BritishCharset", "\x1b(A#1 \x1b(B#2"},
        Case{"SingleShiftTakesOneCharacter", "\x1b*0\x1bNqqq"},
        Case{"InsertModeShiftsText", "0123456789\r\x1b[4hab\x1b[4lcd"},
        Case{"OverCellsOfAnotherStyle", "\x1b[32mgreen text\r\x1b[31mred"},
        Case{"StyledOverBlank", "\x1b[1;4;38;2;1;2;3mstyled\x1b[m plain"},
        Case{"OverAWideCharacter", "\xe4\xb8\xad\xe6\x96\x87 x\rab"},
        Case{"WideAndCombiningInOneRun",
             "a\xe4\xb8\xad"
             "b e\xcc\x81 \xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd z"
             "\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad"},
        Case{"WideAtTheLastColumnWraps", "abcdefghijklmnopqrs\xe4\xb8\xad\xe6\x96\x87"},
        Case{"WideWithoutAutowrapAtTheEdge", "\x1b[?7labcdefghijklmnopqrs\xe4\xb8\xad"},
        Case{"WideOverHalfAWideCharacter",
             "\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\r \xe6\x96\x87\xe4\xb8\xad"},
        Case{"WideInsideMargins",
             "\x1b[?69h\x1b[3;9s\x1b[3G\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87x"},
        Case{"StyledWideOverStyledText",
             "\x1b[44mblue text\r\x1b[45m\xe4\xb8\xad\xe6\x96\x87\x1b[m\xe4\xb8\xad"},
        Case{"WideUnderDecSpecialGraphics", "\x1b(0\xe4\xb8\xadq\x1b(B\xe4\xb8\xad"},
        Case{"GraphemeClusteringMode",
             "\x1b[?2027hx\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9 y"},
        Case{"InsideLeftAndRightMargins", "\x1b[?69h\x1b[5;12s\x1b[5Gabcdefghijklmnop"},
        Case{"RightOfTheRightMargin", "\x1b[?69h\x1b[2;8s\x1b[12Gabcdefghijklmnop"},
        Case{"UnderAHyperlink", "\x1b]8;;http://example.test/\x1b\\linked\x1b]8;;\x1b\\ not"},
        Case{"ProtectedCharacters", "\x1b[1\"qkept\x1b[0\"q free"},
        Case{"LatinOneAndDelete", "caf\xc3\xa9 \xc2\xa0\xc3\xbf\x7f end"},
        Case{"ScrollsWithLineFeeds", "one\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix\r\nseven"},
        Case{"StatusLineTakesNothing", "\x1b[2$~\x1b[1$}status\x1b[0$}main"}),
    [](const ::testing::TestParamInfo<Case>& p) { return p.param.name; });

}  // namespace
}  // namespace nuvix::terminal::handlers
