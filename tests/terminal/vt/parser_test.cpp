/*
 * Feeds short byte strings to the parser and compares the actions it returns, rendered as text,
 * with a table of expected lines. `feed` steps the parser one byte at a time and passes each
 * action through `render`, and the parameterised test also compares the warnings logged on stderr
 * on the way. Two plain tests follow: one splits a sequence between two calls on the same parser,
 * the other checks that the state table's entries stay in range.
 */
#include "terminal/vt/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log_capture.h"
#include "terminal/vt/remote_log.h"

namespace nuvix::terminal::vt {
namespace {

using Tag = Parser::Action::Tag;

std::string bytes(std::span<const uint8_t> v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.size());
}

// The text keeps all that tells two actions apart: `sep` is the separator mask, with one bit for
// each colon, so 38:2:1:2:3 with its four colons gives 15 and a list with semicolons alone gives
// 0.
std::string render(const Parser::Action& a) {
  std::string out(enumName(a.tag));
  auto params = [](std::span<const uint16_t> p) {
    std::string s = "[";
    for (size_t i = 0; i < p.size(); ++i)
      s.append(i ? "," : "").append(std::to_string(p[i]));
    return s + "]";
  };
  switch (a.tag) {
    case Tag::print:
      return out + " " + std::to_string(a.codepoint);
    case Tag::execute:
    case Tag::dcs_put:
    case Tag::apc_put:
      return out + " " + std::to_string(a.byte);
    case Tag::csi_dispatch:
      return out + " '" + bytes(a.csi.intermediates) + "' " + params(a.csi.params) +
             " sep=" + std::to_string(a.csi.params_sep.mask) + " " + static_cast<char>(a.csi.final);
    case Tag::esc_dispatch:
      return out + " '" + bytes(a.esc.intermediates) + "' " + static_cast<char>(a.esc.final);
    case Tag::dcs_hook:
      return out + " '" + bytes(a.dcs.intermediates) + "' " + params(a.dcs.params) + " " +
             static_cast<char>(a.dcs.final);
    case Tag::osc_dispatch:
      // The command is reached through a pointer, so an osc_dispatch must carry one. Only its tag
      // is rendered; the title or other contents are not compared here.
      return out + " " + std::string(vt::enumName(a.osc->tag));
    // Actions such as dcs_unhook, apc_start and apc_end are compared by name alone.
    default:
      return out;
  }
}

std::vector<std::string> feed(Parser& p, std::string_view input) {
  std::vector<std::string> out;
  for (char c : input) {
    const Parser::Step s = p.next(static_cast<uint8_t>(c));
    // One byte can yield up to three actions, and their order is part of the expectation: in the
    // `pm` case byte 0x18 gives apc_end on leaving the string, then execute 24 for the transition.
    for (const auto* a : {&s.exit, &s.transition, &s.entry})
      if (*a) out.push_back(render(**a));
  }
  return out;
}

// `name` becomes part of the gtest name, so it must be unique in the table and hold only letters,
// digits and underscores. An empty `actions` or `warnings` is a real expectation: nothing may be
// dispatched, or nothing logged.
struct Case {
  const char* name;
  std::string input;
  std::vector<std::string> actions;
  std::vector<std::string> warnings;
};

class ParserTest : public ::testing::TestWithParam<Case> {};

TEST_P(ParserTest, ActionsAndWarnings) {
  const Case& c = GetParam();
  RemoteLog::resetForTesting();
  // The capture has to be in place before `feed` runs, because the warnings are logged while the
  // bytes are parsed.
  testing::LogCapture logs(log::kStderr);
  Parser p(Allocator::heap());
  EXPECT_EQ(feed(p, c.input), c.actions);
  EXPECT_EQ(logs.stderrLines(), c.warnings);
}

// Builds ESC [ 1;2;...;count m. Despite the name, `count` can move past 24, which is how the
// 25_params case gets one parameter too many.
std::string params24(bool trailing_semicolon, int count = 24) {
  std::string s = "\x1b[";
  for (int i = 0; i < count; ++i)
    s.append(i ? ";" : "").append(std::to_string(i + 1));
  // After 24 parameters this semicolon makes the whole sequence vanish without an action, whereas
  // the short "1;m" still dispatches [1].
  if (trailing_semicolon) s += ";";
  return s + "m";
}

// Compared as a whole line, so a change to the wording or to the way an action is formatted for
// the log must be made here too. The final byte appears as a number: 72 is 'H'.
const char* kColonWarning =
    "warning(parser): CSI colon or mixed separators only allowed for 'm' command, got: "
    "terminal.Parser.Action{ .csi_dispatch = .{ .intermediates = {  }, .params = { 1, 2 }, "
    ".params_sep = .{ .mask = 1 }, .final = 72 } }";

// Some inputs are split into two literals because a hex escape takes in every hex digit after it:
// "\x18A" would be read as one escape, not CAN and then 'A'. The table also pins the limits: 99999
// saturates to 65535, a 25th parameter drops the sequence, and a fifth intermediate is left out
// with a warning while the dispatch still happens.
INSTANTIATE_TEST_SUITE_P(
    Table, ParserTest,
    ::testing::Values(
        Case{"print", "ab", {"print 97", "print 98"}, {}},
        Case{"c0", "\r\n", {"execute 13", "execute 10"}, {}},
        Case{"utf8_in_ground_is_not_printed", "\xc3", {}, {}},
        Case{"sgr_colons", "\x1b[38:2:1:2:3m", {"csi_dispatch '' [38,2,1,2,3] sep=15 m"}, {}},
        Case{"colon_not_m", "\x1b[1:2H", {}, {kColonWarning}},
        Case{"colon_first", "\x1b[:5m", {}, {}},
        Case{"private_marker", "\x1b[?1049h", {"csi_dispatch '?' [1049] sep=0 h"}, {}},
        Case{"private_and_intermediate", "\x1b[?2026$p", {"csi_dispatch '?$' [2026] sep=0 p"}, {}},
        Case{"marker_after_param", "\x1b[1?hA", {"print 65"}, {}},
        Case{"empty_params", "\x1b[;1m", {"csi_dispatch '' [0,1] sep=0 m"}, {}},
        Case{"trailing_empty", "\x1b[1;m", {"csi_dispatch '' [1] sep=0 m"}, {}},
        Case{"saturate", "\x1b[99999X", {"csi_dispatch '' [65535] sep=0 X"}, {}},
        Case{"24_params",
             params24(false),
             {"csi_dispatch '' [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24] "
              "sep=0 m"},
             {}},
        Case{"25_params", params24(false, 25), {}, {}},
        Case{"24_and_semicolon", params24(true), {}, {}},
        Case{"five_intermediates",
             "\x1b[ !\"#$p",
             {"csi_dispatch ' !\"#' [] sep=0 p"},
             {"warning(parser): invalid intermediates count"}},
        Case{"can_aborts",
             "\x1b[1;2\x18"
             "A",
             {"execute 24", "print 65"},
             {}},
        Case{"bel_in_params", "\x1b[1\x07;2H", {"execute 7", "csi_dispatch '' [1,2] sep=0 H"}, {}},
        Case{"esc_esc", "\x1b\x1b[A", {"csi_dispatch '' [] sep=0 A"}, {}},
        Case{"esc_intermediate", "\x1b(B", {"esc_dispatch '(' B"}, {}},
        Case{"osc_bel", "\x1b]2;title\x07", {"osc_dispatch change_window_title"}, {}},
        Case{"osc_st",
             "\x1b]2;title\x1b\\",
             {"osc_dispatch change_window_title", "esc_dispatch '' \\"},
             {}},
        Case{"osc_c1_st_is_data",
             "\x1b]2;a\x9c"
             "b\x07",
             {"osc_dispatch change_window_title"},
             {}},
        Case{"dcs",
             "\x1bP1$qm\x1b\\",
             {"dcs_hook '$' [1] q", "dcs_put 109", "dcs_unhook", "esc_dispatch '' \\"},
             {}},
        Case{"dcs_8bit_data",
             "\x1bPq\xc3\xa9\x9c\x1b\\",
             {"dcs_hook '' [] q", "dcs_put 195", "dcs_put 169", "dcs_put 156", "dcs_unhook",
              "esc_dispatch '' \\"},
             {}},
        Case{"apc",
             "\x1b_Ga=q\x1b\\",
             {"apc_start", "apc_put 71", "apc_put 97", "apc_put 61", "apc_put 113", "apc_end",
              "esc_dispatch '' \\"},
             {}},
        Case{"apc_utf8",
             "\x1b_\xe2\x82\xac\x1b\\",
             {"apc_start", "apc_put 226", "apc_put 130", "apc_put 172", "apc_end",
              "esc_dispatch '' \\"},
             {}},
        Case{"sos",
             "\x1bXa\x1b\\",
             {"apc_start", "apc_put 97", "apc_end", "esc_dispatch '' \\"},
             {}},
        Case{"pm", "\x1b^a\x18", {"apc_start", "apc_put 97", "apc_end", "execute 24"}, {}},
        Case{"c1_csi",
             "\x9b"
             "5A",
             {"csi_dispatch '' [5] sep=0 A"},
             {}},
        Case{"c1_execute", "\x84", {"execute 132"}, {}},
        Case{"del_ignored_in_csi",
             "\x1b[1\x7f"
             "A",
             {"csi_dispatch '' [1] sep=0 A"},
             {}},
        Case{"csi_ignore_until_final", "\x1b[1<2;3mA", {"print 65"}, {}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The cut falls inside a number, so the parser must keep the unfinished value as well as its
// state: 3 from the first call and 8 from the second make 38.
TEST(ParserStateTest, SequenceContinuesAcrossCalls) {
  Parser p;
  EXPECT_TRUE(feed(p, "\x1b[3").empty());
  EXPECT_EQ(p.state(), ParserState::csi_param);
  EXPECT_EQ(feed(p, "8;5;1m"), std::vector<std::string>{"csi_dispatch '' [38,5,1] sep=0 m"});
  EXPECT_EQ(p.state(), ParserState::ground);
}

// The table is indexed by byte first and state second. States must lie below the count, while
// `apc_put` is itself a valid action, hence the two different comparisons.
TEST(ParseTableTest, EveryEntryNamesAStateAndAnAction) {
  for (int b = 0; b < 256; ++b) {
    for (int s = 0; s < kParserStateCount; ++s) {
      const Transition t = kParseTable[b][s];
      EXPECT_LT(t.state, kParserStateCount);
      EXPECT_LE(t.action, static_cast<uint8_t>(TransitionAction::apc_put));
    }
  }
  // Spot checks against the diagram.
  EXPECT_EQ(kParseTable[0x5b][1].next(), ParserState::csi_entry);
  // States are written here as plain numbers, so reordering ParserState would make these lines
  // check other entries. The osc_put for 0x9c agrees with the osc_c1_st_is_data case, where that
  // byte does not end the title.
  EXPECT_EQ(kParseTable[0x9d][0].next(), ParserState::osc_string);
  EXPECT_EQ(kParseTable[0x9c][12].act(), TransitionAction::osc_put);
  EXPECT_EQ(kParseTable[0xa5][0].act(), TransitionAction::none);
}

}  // namespace
}  // namespace nuvix::terminal::vt
