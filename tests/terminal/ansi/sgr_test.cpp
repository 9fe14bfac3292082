/*
 * Runs SGR parameter lists through `SgrParser` and compares the attributes it yields, written as
 * text by `testing::Recorder::attribute`. `Params` splits a string such as "38:5:196" into the
 * values and separator bits the parser takes. Each table row is then read three ways, with `next`,
 * with `nextGeneral` and with `nextInto` into one reused attribute, and all three must give the
 * same list.
 */
#include "terminal/ansi/sgr.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "terminal/vt/stream_recorder.h"

namespace nuvix::terminal::ansi {
namespace {

// Parameters written as between CSI and m: ';' and ':' separators.
struct Params {
  std::vector<uint16_t> values;
  // Bit i is set when a ':' follows value i; a ';' leaves it clear. "4:3;1" gives the values 4, 3,
  // 1 and only bit 0.
  uint32_t sep = 0;

  // An empty field before a separator counts as 0, so "38:2::10:20:30" gives 38, 2, 0, 10, 20, 30.
  // The text may hold only digits and the two separators.
  explicit Params(std::string_view text) {
    uint32_t acc = 0;
    bool digits = false;
    for (char c : text) {
      if (c == ';' || c == ':') {
        // Has to come before the push: the size is still the index of the value that the ':'
        // follows. The shift needs that index to stay below 32.
        if (c == ':') sep |= 1u << values.size();
        values.push_back(static_cast<uint16_t>(acc));
        acc = 0;
        digits = false;
      } else {
        acc = acc * 10 + static_cast<uint32_t>(c - '0');
        digits = true;
      }
    }
    // With nothing after the last separator no value is added, so "4:" gives one value with its
    // bit set, and "" gives none.
    if (digits) values.push_back(static_cast<uint16_t>(acc));
  }
};

// `read` is SgrParser::next or SgrParser::nextGeneral.
std::vector<std::string> parse(
    std::string_view text, std::optional<SgrAttribute> (SgrParser::*read)() = &SgrParser::next) {
  const Params params(text);
  SgrParser p(params.values, params.sep);
  std::vector<std::string> out;
  // `read` is a pointer to member, so the same loop serves both readers; the first nullopt ends
  // it.
  while (auto a = (p.*read)()) {
    out.push_back(testing::Recorder::attribute(*a));
    if (out.size() > 64) break;  // a parser that stops making progress
  }
  return out;
}

// Every attribute read into the same one, which keeps the payloads of earlier tags.
std::vector<std::string> parseIntoOne(std::string_view text) {
  const Params params(text);
  SgrParser p(params.values, params.sep);
  std::vector<std::string> out;
  SgrAttribute a;
  while (p.nextInto(a)) {
    out.push_back(testing::Recorder::attribute(a));
    if (out.size() > 64) break;
  }
  // The end stays the end.
  if (p.nextInto(a) || p.next()) out.push_back("read past the end");
  return out;
}

struct Case {
  const char* params;
  std::vector<std::string> attributes;
};

class SgrTest : public ::testing::TestWithParam<Case> {};

TEST_P(SgrTest, Attributes) {
  EXPECT_EQ(parse(GetParam().params), GetParam().attributes);
}

// The codes next() reads inline come out as the general reader gives them.
TEST_P(SgrTest, TheInlineCodesReadAsTheGeneralPathReadsThem) {
  EXPECT_EQ(parse(GetParam().params, &SgrParser::nextGeneral), GetParam().attributes);
}

TEST_P(SgrTest, ReadingIntoOneAttributeGivesEachAttributeAsItIs) {
  EXPECT_EQ(parseIntoOne(GetParam().params), GetParam().attributes);
}

// Some rows need working out. A value of 300 keeps its low eight bits: 300 - 256 = 44, or 0x2c. In
// "38:2:1:10:20:30" the 1 ahead of the three channels is skipped. After the incomplete
// "38;2;10;20" reading resumes at the very next value, so the 2 comes out as faint. Tests are
// named by row index, so a row inserted in the middle renames those after it.
INSTANTIATE_TEST_SUITE_P(
    Table, SgrTest,
    ::testing::Values(
        Case{"", {"unset"}}, Case{"0", {"unset"}}, Case{"1;31", {"bold", "8_fg 1"}},
        Case{"90", {"8_bright_fg 8"}}, Case{"107", {"8_bright_bg 15"}}, Case{"22", {"reset_bold"}},
        Case{"24", {"underline none"}}, Case{"21", {"underline double"}},
        Case{"5;6", {"blink", "blink"}},
        Case{"2;3;7;8;9", {"faint", "italic", "inverse", "invisible", "strikethrough"}},
        Case{"23;25;27;28;29;39;49",
             {"reset_italic", "reset_blink", "reset_inverse", "reset_invisible",
              "reset_strikethrough", "reset_fg", "reset_bg"}},
        Case{"4", {"underline single"}}, Case{"4:3", {"underline curly"}},
        Case{"4:0", {"underline none"}}, Case{"4:6", {"underline single"}},
        Case{"4:3:1", {"unknown [4,3,1]"}}, Case{"4:3:1;1", {"unknown [4,3,1,1]", "bold"}},
        Case{"4:", {"unknown [4]"}}, Case{"38;5;196", {"256_fg 196"}},
        Case{"38:5:196", {"256_fg 196"}}, Case{"38;5;300", {"256_fg 44"}},
        Case{"48;5;1", {"256_bg 1"}}, Case{"58;5;9", {"256_underline_color 9"}},
        Case{"38;5", {"unknown [38,5]", "blink"}}, Case{"38", {"unknown [38]"}},
        Case{"38;2;10;20;30", {"direct_color_fg #0a141e"}},
        Case{"38:2:10:20:30", {"direct_color_fg #0a141e"}},
        Case{"38:2::10:20:30", {"direct_color_fg #0a141e"}},
        Case{"38:2:1:10:20:30", {"direct_color_fg #0a141e"}},
        Case{"38:2:1:10:20:30;1", {"direct_color_fg #0a141e", "bold"}},
        Case{"38;2;10;20;30;1", {"direct_color_fg #0a141e", "bold"}},
        Case{"48;2;1;2;3", {"direct_color_bg #010203"}},
        Case{"38;2;300;0;0", {"direct_color_fg #2c0000"}},
        Case{"38;2;10;20", {"unknown [38,2,10,20]", "faint", "unknown [10,20]", "unknown [20]"}},
        Case{"38:2:10:20", {"unknown [38,2,10,20]", "unknown [2,10,20]"}},
        Case{"38:2:1:2:3:4:5", {"unknown [38,2,1,2,3,4,5]"}},
        Case{"38:2:1:2:3:4:5;3", {"unknown [38,2,1,2,3,4,5,3]", "italic"}},
        Case{"38;3;1", {"unknown [38,3,1]", "italic", "bold"}},
        Case{"1:2;3", {"unknown [1,2]", "italic"}},
        Case{"58:2:255:0:0", {"underline_color #ff0000"}}, Case{"59", {"reset_underline_color"}},
        Case{"53;55", {"overline", "reset_overline"}}, Case{"50;1", {"unknown [50,1]", "bold"}},
        Case{"1:", {"unknown [1]"}},
        Case{"30;37;40;47;97;100",
             {"8_fg 0", "8_fg 7", "8_bg 0", "8_bg 7", "8_bright_fg 15", "8_bright_bg 8"}},
        Case{"0;1;7;22;27;39;49",
             {"unset", "bold", "inverse", "reset_bold", "reset_inverse", "reset_fg", "reset_bg"}},
        Case{"38;5:1", {"256_fg 1"}},
        Case{"48;5;7;38;2;1;2;3;1", {"256_bg 7", "direct_color_fg #010203", "bold"}},
        Case{"1;38:5:2;7", {"bold", "256_fg 2", "inverse"}}),
    [](const auto& param_info) { return std::to_string(param_info.index); });

}  // namespace
}  // namespace nuvix::terminal::ansi
