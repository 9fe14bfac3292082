// The compact form of history holds whatever any writer leaves in a row. Each case here
// writes over rows that held a few cells (past them, at the last column, in colour, with
// links and clusters), then pushes those rows into history; the history read back from
// compact pages must be the history of a terminal whose pages never went compact.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/handlers/readonly.h"
#include "terminal/page/compact_twin.h"
#include "terminal/page/page_compact.h"
#include "terminal/terminal.h"
#include "terminal/terminal_check.h"
#include "terminal/vt/stream.h"

namespace nuvix::terminal::page {
namespace {

using WriterTwin = CompactTwin;

// Every row's cells, raw, with the text of its grapheme cluster and its link.
std::vector<std::string> rawRows(PageList& pages) {
  std::vector<std::string> rows;
  auto it = pages.rowIterator(PageList::Direction::right_down, Point::screen(0, 0));
  while (auto pin = it.next()) {
    const Page& p = pin->node->readable();
    const Row* row = pin->row();
    std::string out = std::to_string(row->bits >> 32 & 0xFFFF) + "|";
    const Cell* cs = p.getCells(row);
    for (uint16_t x = 0; x < p.capacity.cols; ++x) {
      if (cs[x].isZero()) {
        out += '.';
        continue;
      }
      out += "[" + std::to_string(cs[x].bits & ~Cell::kStyleMask);
      for (uint32_t g : p.lookupGrapheme(&cs[x]))
        out += "+" + std::to_string(g);
      if (auto id = p.lookupHyperlink(&cs[x]))
        out += "l" + std::string(p.hyperlink_set.get(p.memory, *id).uriIn(p.memory));
      out += "]";
    }
    rows.push_back(out);
  }
  pages.compactHistory();
  return rows;
}

struct WriterCase {
  const char* name;
  const char* bytes;  // written over a screen of short rows
};

class CompactWriters : public ::testing::TestWithParam<WriterCase> {};

TEST_P(CompactWriters, WhatEachWriterLeftSurvivesCompactHistory) {
  std::string out;
  for (int i = 0; i < 30; ++i)
    out += "r" + std::to_string(i) + "\r\n";
  // Back to the top: each row holds two or three cells.
  out += "\x1b[H";
  for (int i = 0; i < 8; ++i)
    out += GetParam().bytes + std::string("\x1b[0m\r\n");
  // Well past two pages of rows, so that the rows written go compact.
  for (int i = 0; i < 2500; ++i)
    out += "\r\n";
  WriterTwin compact(true), plain(false);
  compact.feed(out);
  plain.feed(out);
  ASSERT_GT(compact.pages().compactPages(), 1u);
  EXPECT_EQ(testing::checkTerminal(compact.term), "");
  EXPECT_EQ(testing::checkTerminal(plain.term), "");
  const std::vector<std::string> a = rawRows(compact.pages()), b = rawRows(plain.pages());
  ASSERT_EQ(a.size(), b.size());
  for (size_t y = 0; y < a.size(); ++y)
    ASSERT_EQ(a[y], b[y]) << "row " << y;
}

INSTANTIATE_TEST_SUITE_P(
    Writers, CompactWriters,
    ::testing::Values(
        WriterCase{"print_ascii", "abcdefghijklmnopqrstuvwxyz0123456789"},
        WriterCase{"print_after_a_jump", "\x1b[70Gtail"},
        WriterCase{"print_to_the_last_column", "\x1b[75Gabcdef"},
        WriterCase{"print_cjk", "\x1b[40G\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97"},
        WriterCase{"wide_at_the_last_column", "\x1b[80G\xe4\xb8\xad"},
        WriterCase{"print_in_insert_mode", "\x1b[4h\x1b[1Gxyz\x1b[4l"},
        WriterCase{"translated_charset", "\x1b(0\x1b[50Glqk\x1b(B"},
        WriterCase{"repeat", "\x1b[60Gx\x1b[15b"},
        WriterCase{"styled_text", "\x1b[1;31m\x1b[50Gred"},
        WriterCase{"erase_line_in_colour", "\x1b[44m\x1b[K"},
        WriterCase{"erase_chars_in_colour", "\x1b[30G\x1b[44m\x1b[20X"},
        WriterCase{"erase_display_in_colour", "\x1b[44m\x1b[J"},
        WriterCase{"insert_chars", "\x1b[1G\x1b[60@"},
        WriterCase{"insert_chars_in_colour", "\x1b[1G\x1b[45m\x1b[10@"},
        WriterCase{"delete_chars_in_colour", "\x1b[1G\x1b[46m\x1b[5P"},
        WriterCase{"insert_lines_in_colour", "\x1b[42m\x1b[L"},
        WriterCase{"delete_lines_in_colour", "\x1b[43m\x1b[M"},
        WriterCase{"scroll_region_in_colour", "\x1b[3;20r\x1b[20H\x1b[41m\n\x1b[r"},
        WriterCase{"reverse_index_in_colour", "\x1b[1H\x1b[41m\x1bM"},
        WriterCase{"left_right_margins",
                   "\x1b[?69h\x1b[10;70s\x1b[20G\x1b[30@\x1b[44m\x1b[2P\x1b[s\x1b[?69l"},
        WriterCase{"hyperlink", "\x1b]8;;https://example.org\x1b\\\x1b[60Glink\x1b]8;;\x1b\\"},
        WriterCase{"combining_mark", "\x1b[60Ge\xcc\x81"},
        WriterCase{"cluster_mode",
                   "\x1b[?2027h\x1b[60G\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9"
                   "\x1b[?2027l"},
        WriterCase{"placeholder", "\x1b[60G\xf4\x8e\xbb\xae"},
        WriterCase{"screen_alignment", "\x1b#8"},
        WriterCase{"protected_cells", "\x1b[1\"q\x1b[60Gprot\x1b[0\"q"},
        WriterCase{"wrap_into_the_next_row", "\x1b[79Gwrapped"}),
    [](const ::testing::TestParamInfo<WriterCase>& param) {
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace nuvix::terminal::page
