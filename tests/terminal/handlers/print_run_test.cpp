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
  template <vt::Action A>
  Result<void, Error> vt(const vt::Payload<A>& p) {
    return inner.template vt<A>(p);
  }
};

template <class H>
struct Fed {
  Terminal term;
  vt::Stream<H> s{H{&term}, Allocator::heap()};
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
  EXPECT_EQ(a.cursor().x, b.cursor().x);
  EXPECT_EQ(a.cursor().y, b.cursor().y);
  EXPECT_EQ(a.cursor().pending_wrap, b.cursor().pending_wrap);
  EXPECT_EQ(a.cursor().page_cell, a.cursor().page_pin->cell());
  EXPECT_EQ(run.term.previousChar(), single.term.previousChar());
  EXPECT_EQ(a.charset().single_shift, b.charset().single_shift);
  for (uint16_t y = 0; y < run.term.rows(); ++y) {
    EXPECT_EQ(rowText(a, y), rowText(b, y)) << "row " << y;
    const page::Row& ra = *a.pages().pin(page::Point::active(0, y))->row();
    const page::Row& rb = *b.pages().pin(page::Point::active(0, y))->row();
    EXPECT_EQ(ra.bits, rb.bits) << "row " << y;
    for (uint16_t x = 0; x < run.term.cols(); ++x) {
      const auto pa = *a.pages().pin(page::Point::active(x, y));
      const auto pb = *b.pages().pin(page::Point::active(x, y));
      const page::Cell& ca = *pa.cell();
      const page::Cell& cb = *pb.cell();
      // The style sets may number the same styles differently (one SGR sequence
      // interned at once, or attribute by attribute): the cells must hold equal styles.
      EXPECT_EQ(ca.bits & ~page::Cell::kStyleMask, cb.bits & ~page::Cell::kStyleMask)
          << "cell " << x << "," << y;
      EXPECT_EQ(ca.styleId() == 0, cb.styleId() == 0) << "cell " << x << "," << y;
      if (ca.styleId() != 0 && cb.styleId() != 0) {
        const page::Page& qa = pa.node->data;
        const page::Page& qb = pb.node->data;
        EXPECT_EQ(qa.styles.get(qa.memory, ca.styleId()), qb.styles.get(qb.memory, cb.styleId()))
            << "cell " << x << "," << y;
      }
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
        // Cells of other styles, and cells holding only a background colour, are
        // overwritten in the run: each gives its style's reference back.
        Case{"DefaultStyleOverStyledText", "\x1b[1;31mbold red\r\x1b[mplain"},
        Case{"OverBackgroundColourCells", "\x1b[44m\x1b[K\x1b[m\rover blue\x1b[33m too"},
        Case{"BoxCharactersOverStyledText",
             "\x1b[32mgreen text\r\x1b[33m\xe2\x94\x80\xe2\x94\x80\xe2\x94\x82\x1b[m\xe2\x94\x82"},
        Case{"WideOverStyledText",
             "\x1b[31mabcdef\r\x1b[32m\xe4\xb8\xad\xe6\x96\x87\x1b[m\xe4\xb8\xad"},
        Case{"WideOverBackgroundColourCells",
             "\x1b[41m\x1b[K\x1b[m\xe4\xb8\xad\x1b[35m\xe6\x96\x87"},
        Case{"StyledOverACluster", "ae\xcc\x81 x\r\x1b[31mabcd"},
        Case{"StyledOverProtectedText", "\x1b[1\"q\x1b[36mkept\x1b[0\"q\r\x1b[mfree"},
        Case{"StyledOverBlank", "\x1b[1;4;38;2;1;2;3mstyled\x1b[m plain"},
        Case{"OverAWideCharacter", "\xe4\xb8\xad\xe6\x96\x87 x\rab"},
        // A long run whose cells are all plain but one near its end: the run goes cell
        // by cell and that cell's style is given back.
        Case{"RunOverOneStyledCellNearItsEnd", "\x1b[18G\x1b[31mx\x1b[m\r0123456789abcdefghij"},
        Case{"RunOverAWideCharacterNearItsEnd", "\x1b[17G\xe4\xb8\xad\r0123456789abcdefghij"},
        // The same inside the run's second eight cells, which a vector step tests at once;
        // a run ending on the first half of a wide character leaves its second half.
        Case{"RunOverOneStyledCellInItsMiddle", "\x1b[11G\x1b[31mx\x1b[m\r0123456789abcdefghij"},
        Case{"RunEndingOnHalfAWideCharacter", "\x1b[16G\xe4\xb8\xad\r0123456789abcdef"},
        Case{"RunOverALinkedCellInItsMiddle",
             "\x1b[10G\x1b]8;;http://example.test/\x1b\\L\x1b]8;;\x1b\\\r0123456789abcdefghij"},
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
        Case{"LatinBetweenWideOverStyledAndWideCells",
             "\x1b[31m0123456789\x1b[m\xe4\xb8\xad\xe6\x96\x87"
             "e\xcc\x81\xe4\xb8\xad\r"
             "a \xe4\xb8\xad b\xe6\x96\x87 cd \xe5\xad\x97 \xea\xb0\x80"
             "x"},
        Case{"ClusteredEmojiOverStyledText",
             "\x1b[?2027h\x1b[32m0123456789abcdefghij\r\x1b[m"
             "\xf0\x9f\x98\x80"
             "a\xe2\x9c\xa8\xf0\x9f\x90\x8d b\xe2\x9d\xa4\xef\xb8\x8f"
             "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5"},
        Case{"InsideLeftAndRightMargins", "\x1b[?69h\x1b[5;12s\x1b[5Gabcdefghijklmnop"},
        Case{"RightOfTheRightMargin", "\x1b[?69h\x1b[2;8s\x1b[12Gabcdefghijklmnop"},
        Case{"UnderAHyperlink", "\x1b]8;;http://example.test/\x1b\\linked\x1b]8;;\x1b\\ not"},
        // Distinct links, wide characters and styles under them, until the page's map is
        // crowded and the page grows in the middle of a run.
        Case{
            "ManyLinksGrowThePageMidRun",
            "\x1b]8;;http://l0.test/\x1b\\lnk0 \x1b]8;;\x1b\\\r\n\x1b]8;;http://l1.test/\x1b\\lnk1 "
            "x\x1b]8;;\x1b\\\r\n\x1b]8;;http://l2.test/\x1b\\lnk2 "
            "xx\x1b]8;;\x1b\\\r\n\x1b]8;;http://l3.test/\x1b\\lnk3 "
            "xxx\x1b]8;;\x1b\\\r\n\x1b]8;;http://l4.test/\x1b\\lnk4 "
            "xxxx\x1b]8;;\x1b\\\r\n\x1b]8;;http://l5.test/\x1b\\lnk5 "
            "xxxxx\x1b]8;;\x1b\\\r\n\x1b]8;;http://l6.test/\x1b\\lnk6 "
            "xxxxxx\x1b]8;;\x1b\\\r\n\x1b]8;;http://l7.test/\x1b\\lnk7 "
            "xxxxxxx\x1b]8;;\x1b\\\r\n\x1b]8;;http://l8.test/\x1b\\lnk8 "
            "xxxxxxxx\x1b]8;;\x1b\\\r\n\x1b]8;;http://l9.test/\x1b\\lnk9 "
            "\x1b]8;;\x1b\\\r\n\x1b]8;;http://l10.test/\x1b\\lnk10 "
            "x\x1b]8;;\x1b\\\r\n\x1b]8;;http://l11.test/\x1b\\lnk11 "
            "xx\x1b]8;;\x1b\\\r\n\x1b]8;;http://l12.test/\x1b\\lnk12 "
            "xxx\x1b]8;;\x1b\\\r\n\x1b]8;;http://l13.test/\x1b\\lnk13 "
            "xxxx\x1b]8;;\x1b\\\r\n\x1b]8;;http://l14.test/\x1b\\lnk14 "
            "xxxxx\x1b]8;;\x1b\\\r\n\x1b]8;;http://l15.test/\x1b\\lnk15 "
            "xxxxxx\x1b]8;;\x1b\\\r\n\x1b]8;;http://l16.test/\x1b\\lnk16 "
            "xxxxxxx\x1b]8;;\x1b\\\r\n\x1b]8;;http://l17.test/\x1b\\lnk17 "
            "xxxxxxxx\x1b]8;;\x1b\\\r\n\x1b]8;;http://l18.test/\x1b\\lnk18 "
            "\x1b]8;;\x1b\\\r\n\x1b]8;;http://l19.test/\x1b\\lnk19 "
            "x\x1b]8;;\x1b\\\r\n\x1b]8;;http://l20.test/\x1b\\lnk20 "
            "xx\x1b]8;;\x1b\\\r\n\x1b]8;;http://l21.test/\x1b\\lnk21 "
            "xxx\x1b]8;;\x1b\\\r\n\x1b]8;;http://l22.test/\x1b\\lnk22 "
            "xxxx\x1b]8;;\x1b\\\r\n\x1b]8;;http://l23.test/\x1b\\lnk23 "
            "xxxxx\x1b]8;;\x1b\\\r\n\x1b]8;;http://l24.test/\x1b\\lnk24 "
            "xxxxxx\x1b]8;;\x1b\\\r\n\x1b]8;;http://l25.test/\x1b\\lnk25 "
            "xxxxxxx\x1b]8;;\x1b\\\r\n\x1b]8;;http://l26.test/\x1b\\lnk26 "
            "xxxxxxxx\x1b]8;;\x1b\\\r\n\x1b]8;;http://l27.test/\x1b\\lnk27 "
            "\x1b]8;;\x1b\\\r\n\x1b]8;;http://l28.test/\x1b\\lnk28 "
            "x\x1b]8;;\x1b\\\r\n\x1b]8;;http://l29.test/\x1b\\lnk29 "
            "xx\x1b]8;;\x1b\\\r\n\x1b]8;;http://l30.test/\x1b\\lnk30 "
            "xxx\x1b]8;;\x1b\\\r\n\x1b]8;;http://l31.test/\x1b\\lnk31 "
            "xxxx\x1b]8;;\x1b\\\r\n\x1b]8;;http://l32.test/\x1b\\lnk32 "
            "xxxxx\x1b]8;;\x1b\\\r\n\x1b]8;;http://l33.test/\x1b\\lnk33 "
            "xxxxxx\x1b]8;;\x1b\\\r\n\x1b]8;;http://l34.test/\x1b\\lnk34 "
            "xxxxxxx\x1b]8;;\x1b\\\r\n\x1b]8;;http://l35.test/\x1b\\lnk35 "
            "xxxxxxxx\x1b]8;;\x1b\\\r\n\x1b]8;;http://l36.test/\x1b\\lnk36 "
            "\x1b]8;;\x1b\\\r\n\x1b]8;;http://l37.test/\x1b\\lnk37 "
            "x\x1b]8;;\x1b\\\r\n\x1b]8;;http://l38.test/\x1b\\lnk38 "
            "xx\x1b]8;;\x1b\\\r\n\x1b]8;;http://l39.test/\x1b\\lnk39 xxx\x1b]8;;\x1b\\\r\n"
            "\x1b]8;;http://w.test/\x1b\\\x1b[1mwide \xe4\xb8\xad\xe6\x96\x87\x1b[m"
            "\x1b]8;;\x1b\\"},
        Case{"LinkedOverLinkedText",
             "\x1b]8;;http://a.test/\x1b\\aaaaaaaa\r\x1b]8;;http://b.test/\x1b\\bb\x1b]8;;\x1b\\c"},
        Case{"ProtectedCharacters", "\x1b[1\"qkept\x1b[0\"q free"},
        Case{"LatinOneAndDelete", "caf\xc3\xa9 \xc2\xa0\xc3\xbf\x7f end"},
        Case{"ScrollsWithLineFeeds", "one\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix\r\nseven"},
        Case{"StatusLineTakesNothing", "\x1b[2$~\x1b[1$}status\x1b[0$}main"},
        // Styles that SGR sequences pass through die at once and come back, and erased
        // cells let the styles they held die too: the style a cell ends with must not
        // be one the set or the cursor's guess still remembers for another.
        Case{"PassingStylesComeBack",
             "\x1b[0;1m\x1b[34m\x1b[47mab\x1b[0;1m\x1b[37m\x1b[47mcd\x1b[0m\x1b[30m"
             "\x1b[47mef\r\x1b[2K\x1b[0;1m\x1b[37m\x1b[47mgh\x1b[0;1m\x1b[34m\x1b[47mij"
             "\x1b[39;49m\x1b(B\x1b[mkl\x1b[0;1m\x1b[34m\x1b[44mmn\x1b[J\r\x1b[0;1m"
             "\x1b[34mop\x1b[47mqr"},
        // More living styles than the first page's set holds, then the first ones again:
        // the set is rebuilt larger under the cursor, and every guess made before must
        // be checked against the rebuilt set.
        Case{"StylesOutgrowTheSetAndComeBack",
             [] {
               std::string out;
               for (int i = 0; i < 300; ++i) {
                 out.append("\x1b[38;5;").append(std::to_string(i % 256));
                 out.append("m\x1b[48;2;1;").append(std::to_string(i / 256));
                 out.append(";").append(std::to_string(i % 7)).append("mx");
                 if (i % 110 == 109) out += "\x1b[2J\x1b[H";
               }
               out += "\x1b[m\x1b[2J\x1b[H";
               for (int i = 0; i < 40; ++i) {
                 out.append("\x1b[38;5;").append(std::to_string(i));
                 out.append("m\x1b[48;2;1;0;").append(std::to_string(i % 7)).append("my");
               }
               return out;
             }()}),
    [](const ::testing::TestParamInfo<Case>& p) { return p.param.name; });

}  // namespace
}  // namespace nuvix::terminal::handlers
