/*
 * Drives the OSC parser byte by byte and compares the commands and log lines it produces with
 * expected text. render() turns a command into one line, run() feeds a body through a parser and
 * renders what end() returns, and the parameterised suite applies both to tables of input,
 * expected command and expected warnings. Later tests use the parser directly where a table cannot
 * express the setup: size limits, allocation failures, long lists and the release of memory.
 * Commands point into their parser, so tests read or render them before that parser is reset or
 * destroyed.
 */
#include "terminal/vt/osc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/failing_allocator.h"
#include "support/log_capture.h"
#include "terminal/vt/remote_log.h"
#include "terminal/vt/stream_recorder.h"

namespace nuvix::terminal::vt {
namespace {

// Keeps bytes 0x20 to 0x7e as they are and writes the others as \x followed by the decimal value,
// not hex. A newline (10) therefore becomes \x10, which is what the cmdline case with $'a\nb'
// expects. Quotes and backslashes inside the text are not escaped.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    // Without the cast, a byte from 0x80 up would be negative where char is signed, and to_string
    // would print a minus sign instead of 128 to 255.
    const auto u = static_cast<uint8_t>(c);
    if (u >= 0x20 && u < 0x7f)
      out += c;
    else
      out += "\\x" + std::to_string(u);
  }
  return out + "\"";
}
// An absent value prints as bare null and an empty one as a quoted empty string, so the tables can
// tell them apart: 133;A gives aid=null while 133;A;aid= gives aid="".
std::string opt(const std::optional<std::string_view>& s) {
  return s ? quoted(*s) : "null";
}

// One line per command, with the payload of its tag.
std::string render(const OscCommand& c) {
  using T = OscCommand::Tag;
  std::string out(enumName(c.tag));
  // Tags without a payload, such as hyperlink_end or prompt_end, reach the default and print just
  // their name. A new tag that carries data needs its own case, or the tables would pass without
  // comparing that data.
  switch (c.tag) {
    case T::change_window_title:
      return out + " " + quoted(c.title);
    case T::change_window_icon:
      return out + " " + quoted(c.icon);
    case T::prompt_start: {
      const auto& p = c.prompt_start;
      return out + " aid=" + opt(p.aid) + " kind=" + std::string(enumName(p.kind)) +
             " redraw=" + (p.redraw ? "1" : "0") + " special_key=" + (p.special_key ? "1" : "0") +
             " click_events=" + (p.click_events ? "1" : "0");
    }
    case T::end_of_input:
      return out + " cmdline=" + opt(c.end_of_input.cmdline);
    case T::end_of_command:
      return out + " exit=" +
             (c.end_of_command.exit_code ? std::to_string(*c.end_of_command.exit_code) : "null");
    case T::clipboard_contents:
      // The enum value of the clipboard kind is printed as a character, so it has to be the
      // selector letter itself. An empty selector, as in 52;;SGVsbG8=, is expected to show as c.
      return out + " " + static_cast<char>(c.clipboard.kind) + " " + quoted(c.clipboard.data);
    case T::report_pwd:
      return out + " " + quoted(c.pwd);
    case T::mouse_shape:
      return out + " " + quoted(c.mouse_shape);
    case T::color_operation: {
      out += " " + std::string(enumName(c.color_operation.op)) + " [";
      const auto& r = c.color_operation.requests;
      // The separator goes before each item except the first, so an empty list prints as [] and
      // stays distinct from "none", which means no command at all.
      for (size_t i = 0; i < r.size(); ++i)
        out += (i ? ", " : "") + nuvix::testing::Recorder::colorRequest(r[i]);
      return out + "] " + std::string(enumName(c.color_operation.terminator));
    }
    case T::kitty_color_protocol: {
      out += " [";
      const auto& l = c.kitty_color.list;
      for (size_t i = 0; i < l.size(); ++i)
        out += (i ? ", " : "") + nuvix::testing::Recorder::kittyRequest(l[i]);
      return out + "] " + std::string(enumName(c.kitty_color.terminator));
    }
    case T::show_desktop_notification:
      return out + " " + quoted(c.notification.title) + " " + quoted(c.notification.body);
    case T::hyperlink_start:
      return out + " id=" + opt(c.hyperlink.id) + " " + quoted(c.hyperlink.uri);
    case T::conemu_sleep:
      return out + " " + std::to_string(c.sleep.duration_ms);
    case T::conemu_show_message_box:
      return out + " " + quoted(c.message_box);
    case T::conemu_change_tab_title:
      // A reset prints the unquoted word, so it cannot be confused with a title whose text is
      // "reset", which would be quoted.
      return out + (c.tab_title.reset ? " reset" : " " + quoted(c.tab_title.value));
    case T::conemu_progress_report:
      return out + " " + std::string(enumName(c.progress.state)) + " " +
             (c.progress.progress ? std::to_string(*c.progress.progress) : "null");
    case T::conemu_guimacro:
      return out + " " + quoted(c.guimacro);
    default:
      return out;
  }
}

// Runs one OSC string (without introducer and terminator) through a parser.
std::string run(OscParser& p, std::string_view body, uint8_t terminator = 0x07) {
  // Resetting first lets a test reuse one parser for several strings. The final string stays
  // allocated inside the parser after the return, until the next reset or destruction.
  p.reset();
  for (char c : body)
    p.next(static_cast<uint8_t>(c));
  // The command belongs to the parser, so it is rendered into an owned string here. A null result
  // becomes "none", the same text as kNoCmd.
  OscCommand* cmd = p.end(terminator);
  return cmd ? render(*cmd) : "none";
}

// One table row. Leaving out logs means an empty list, so such a row also asserts that nothing is
// logged to stderr. With allocator set to false the parser runs on its fixed buffer, where
// commands that need a list are refused.
struct Case {
  std::string input;
  std::string expected;
  std::vector<std::string> logs = {};
  bool allocator = true;
};

class OscTest : public ::testing::TestWithParam<Case> {};

TEST_P(OscTest, Command) {
  const Case& c = GetParam();
  RemoteLog::resetForTesting();
  nuvix::testing::LogCapture logs(log::kStderr);
  OscParser p;
  // Rows without an allocator must leave the parser as default-constructed; this is what triggers
  // the "requires an allocator" lines in the colour table.
  if (c.allocator) p.setAllocator(Allocator::heap());
  EXPECT_EQ(run(p, c.input), c.expected) << c.input;
  // Comparing the whole vector makes a missing, extra or reordered line fail. A row with two
  // warnings therefore fixes their order as well, for example the unknown rxvt extension before
  // the invalid command.
  EXPECT_EQ(logs.stderrLines(), c.logs) << c.input;
}

const std::string kNoCmd = "none";

// Covers command selection, number handling and fallbacks. For 9;1 a value of 20000 is clamped to
// 10000, while 99999 yields the default of 100, as an empty value does. Progress 123 is clamped to
// 100, and exit code 300 wraps to 44 (300 - 256). Input that starts like a ConEmu command but does
// not complete one becomes a notification: 9;4;9 delivers the body "4;9". Rows are named by index,
// so inserting one renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Commands, OscTest,
    ::testing::Values(
        Case{"0;", "change_window_title \"\""},
        Case{"2;hello world", "change_window_title \"hello world\""},
        Case{"1;", kNoCmd, {"warning(osc): invalid OSC command: 1;"}},
        Case{"1;icon", "change_window_icon \"icon\""},
        Case{"22;", kNoCmd, {"warning(osc): invalid OSC command: 22;"}},
        Case{"22;pointer", "mouse_shape \"pointer\""}, Case{"7;", "report_pwd \"\""},
        Case{"7;file://host/tmp", "report_pwd \"file://host/tmp\""},
        Case{"", kNoCmd, {"warning(osc): invalid OSC command: "}},
        Case{"3;x", kNoCmd, {"warning(osc): invalid OSC command: 3;x"}},
        Case{"6;x", kNoCmd, {"warning(osc): invalid OSC command: 6;x"}},
        Case{"00;x", kNoCmd, {"warning(osc): invalid OSC command: 00;x"}},
        Case{"01;x", kNoCmd, {"warning(osc): invalid OSC command: 01;x"}},
        Case{"20;x", kNoCmd, {"warning(osc): invalid OSC command: 20;x"}},
        Case{"1000;x", kNoCmd, {"warning(osc): invalid OSC command: 1000;x"}},
        Case{"1041;x", kNoCmd, {"warning(osc): invalid OSC command: 1041;x"}},
        Case{"1050;x", kNoCmd, {"warning(osc): invalid OSC command: 1050;x"}},
        Case{"7777;x", kNoCmd, {"warning(osc): invalid OSC command: 7777;x"}},
        Case{"77;x", kNoCmd, {"warning(osc): invalid OSC command: 77;x"}},
        Case{"133x;A", kNoCmd, {"warning(osc): invalid OSC command: 133x;A"}},
        Case{"52;;SGVsbG8=", "clipboard_contents c \"SGVsbG8=\""},
        Case{"52;p;x", "clipboard_contents p \"x\""},
        Case{"52;p;x", "clipboard_contents p \"x\"", {}, false},
        Case{"52;pq;x", kNoCmd, {"warning(osc): invalid OSC command: 52;pq;x"}},
        Case{"8;;u", "hyperlink_start id=null \"u\""}, Case{"8;;", "hyperlink_end"},
        Case{"8;id=a;", kNoCmd, {"warning(osc): invalid OSC command: 8;id=a\\x00"}},
        Case{"8;id=a:foo=b;u",
             "hyperlink_start id=\"a\" \"u\"",
             {"info(osc): unknown hyperlink option: foo"}},
        Case{"8;id=;u", "hyperlink_start id=null \"u\""},
        Case{"8;id=x:id=y;u", "hyperlink_start id=\"y\" \"u\""},
        Case{"8;ID=x;u",
             "hyperlink_start id=null \"u\"",
             {"info(osc): unknown hyperlink option: ID"}},
        Case{"8;id=a;", kNoCmd, {"warning(osc): invalid OSC command: 8;id=a\\x00"}},
        Case{"777;notify;T;B", "show_desktop_notification \"T\" \"B\""},
        Case{"777;notify;T", kNoCmd, {"warning(osc): invalid OSC command: 777;notify;T"}},
        Case{"777;other;x",
             kNoCmd,
             {"warning(osc): unknown rxvt extension: other",
              "warning(osc): invalid OSC command: 777;other;x"}},
        Case{"777;Notify;x", kNoCmd, {"warning(osc): invalid OSC command: 777;Notify;x"}},
        Case{"9;hello", "show_desktop_notification \"\" \"hello\""},
        Case{"9;0", "show_desktop_notification \"\" \"0\""},
        Case{"9;1", "show_desktop_notification \"\" \"1\""}, Case{"9;1;250", "conemu_sleep 250"},
        Case{"9;1;99999", "conemu_sleep 100"}, Case{"9;1;20000", "conemu_sleep 10000"},
        Case{"9;1;1_000", "conemu_sleep 1000"}, Case{"9;1;", "conemu_sleep 100"},
        Case{"9;2;hi there", "conemu_show_message_box \"hi there\""},
        Case{"9;2;hi there", "conemu_show_message_box \"hi there\"", {}, false},
        Case{"9;3;", "conemu_change_tab_title reset"},
        Case{"9;3;abc", "conemu_change_tab_title \"abc\""},
        Case{"9;3;abc", "conemu_change_tab_title \"abc\"", {}, false},
        Case{"9;4;1;45", "conemu_progress_report set 45"},
        Case{"9;4;1;123", "conemu_progress_report set 100"},
        Case{"9;4;1", "conemu_progress_report set 0"},
        Case{"9;4;2", "conemu_progress_report error null"},
        Case{"9;4;0;77", "conemu_progress_report remove null"},
        Case{"9;4;9", "show_desktop_notification \"\" \"4;9\""},
        Case{"9;4;", "show_desktop_notification \"\" \"4;\""},
        Case{"9;5;anything", "conemu_wait_input"}, Case{"9;6;macro", "conemu_guimacro \"macro\""},
        Case{"133;D", "end_of_command exit=null"},
        Case{"133;D;", kNoCmd, {"warning(osc): invalid OSC command: 133;D;"}},
        Case{"133;D;300", "end_of_command exit=44"}, Case{"133;D;0;aid=x", "end_of_command exit=0"},
        Case{"133;A", "prompt_start aid=null kind=primary redraw=1 special_key=0 click_events=0"},
        Case{"133;Ax", kNoCmd, {"warning(osc): invalid OSC command: 133;Ax"}},
        Case{"133;Axy", kNoCmd, {"warning(osc): invalid OSC command: 133;Axy"}},
        Case{"133;B", "prompt_end"}, Case{"133;C", "end_of_input cmdline=null"}),
    [](const auto& param_info) { return std::to_string(param_info.index); });

// Options may come in any order, and bad values leave the defaults: k=x stays primary and redraw=2
// stays 1 with a log line. A key runs up to the next equals sign, so foo;aid=1 is one unknown key
// named foo;aid and aid stays null. A cmdline that cannot be decoded, such as an open quote or a
// cut-off %2, gives null but still delivers end_of_input. When cmdline and cmdline_url are both
// given, the later one wins.
INSTANTIATE_TEST_SUITE_P(
    Options, OscTest,
    ::testing::Values(
        Case{"133;A;aid=7;k=s;redraw=0",
             "prompt_start aid=\"7\" kind=secondary redraw=0 special_key=0 click_events=0"},
        Case{"133;A;redraw=0;k=s;aid=7",
             "prompt_start aid=\"7\" kind=secondary redraw=0 special_key=0 click_events=0"},
        Case{"133;A;redraw=2",
             "prompt_start aid=null kind=primary redraw=1 special_key=0 click_events=0",
             {"info(osc): OSC 133 A invalid redraw value: 2"}},
        Case{"133;A;special_key=1;click_events=1",
             "prompt_start aid=null kind=primary redraw=1 special_key=1 click_events=1"},
        Case{"133;A;k=x",
             "prompt_start aid=null kind=primary redraw=1 special_key=0 click_events=0"},
        Case{"133;A;k=ss",
             "prompt_start aid=null kind=primary redraw=1 special_key=0 click_events=0"},
        Case{"133;A;aid=",
             "prompt_start aid=\"\" kind=primary redraw=1 special_key=0 click_events=0"},
        Case{"133;A;foo=1",
             "prompt_start aid=null kind=primary redraw=1 special_key=0 click_events=0",
             {"info(osc): unknown semantic prompts option: foo"}},
        Case{"133;A;foo;aid=1",
             "prompt_start aid=null kind=primary redraw=1 special_key=0 click_events=0",
             {"info(osc): unknown semantic prompts option: foo;aid"}},
        Case{"133;C;cmdline=ls\\ -la", "end_of_input cmdline=\"ls -la\""},
        Case{"133;C;cmdline='a b'", "end_of_input cmdline=\"a b\""},
        Case{"133;C;cmdline=$'a\\nb'", "end_of_input cmdline=\"a\\x10b\""},
        Case{"133;C;cmdline=a\\qb", "end_of_input cmdline=null"},
        Case{"133;C;cmdline='abc", "end_of_input cmdline=null"},
        Case{"133;C;cmdline=", "end_of_input cmdline=\"\""},
        Case{"133;C;cmdline=a\\", "end_of_input cmdline=null"},
        Case{"133;C;cmdline_url=ls%20-la", "end_of_input cmdline=\"ls -la\""},
        Case{"133;C;cmdline_url=%41%62", "end_of_input cmdline=\"Ab\""},
        Case{"133;C;cmdline_url=a%2", "end_of_input cmdline=null"},
        Case{"133;C;cmdline_url=%zz", "end_of_input cmdline=null"},
        Case{"133;C;cmdline=x;cmdline_url=y", "end_of_input cmdline=\"y\""},
        Case{"133;A;cmdline=x",
             "prompt_start aid=null kind=primary redraw=1 special_key=0 click_events=0"}),
    [](const auto& param_info) { return std::to_string(param_info.index); });

// Palette numbers from 256 up address special colours, so 4;256 is special 0 and 104;257 is
// special 1, while 261 is past the last one. A bad item ends an OSC 4 list, keeping what came
// before, but OSC 104 skips it: 1;x;3 resets 1 and 3. OSC 10 to 19 move to the next target with
// each value, yet an empty field does not advance, so 11;;? still queries the background. In the
// kitty protocol a bad item is logged and parsing goes on.
INSTANTIATE_TEST_SUITE_P(
    Colors, OscTest,
    ::testing::Values(
        Case{"4;1;?", "color_operation osc_4 [query palette 1] bel"},
        Case{"4;1;#ff0000;2;?",
             "color_operation osc_4 [set palette 1 #ff0000, query palette 2] bel"},
        Case{"4;1;rgb:ff/80/0;2;?;3;?;4;?",
             "color_operation osc_4 [set palette 1 #ff8000, query palette 2, query palette 3, "
             "query palette 4] bel"},
        Case{"4;256;?", "color_operation osc_4 [query special 0] bel"},
        Case{"4;3;red;4;rgbi:1/0/0",
             "color_operation osc_4 [set palette 3 #ff0000, set palette 4 #ff0000] bel"},
        Case{"4;261;?", "color_operation osc_4 [] bel"},
        Case{"4;512;?", "color_operation osc_4 [] bel"},
        Case{"4;1;#ff0000;x;?;3;?", "color_operation osc_4 [set palette 1 #ff0000] bel"},
        Case{"4;1", "color_operation osc_4 [] bel"},
        Case{"4;+7;?", "color_operation osc_4 [query palette 7] bel"},
        Case{"4;1_0;?", "color_operation osc_4 [query palette 10] bel"},
        Case{"4;-0;?", "color_operation osc_4 [query palette 0] bel"},
        Case{"4;-1;?", "color_operation osc_4 [] bel"},
        Case{"5;2;?", "color_operation osc_5 [query special 2] bel"},
        Case{"5;5;?", "color_operation osc_5 [] bel"},
        Case{"10;?;?;?",
             "color_operation osc_10 [query foreground, query background, query cursor] bel"},
        Case{"19;?;?", "color_operation osc_19 [query highlight_foreground] bel"},
        Case{"11;;?", "color_operation osc_11 [query background] bel"},
        Case{"12;#ffffff", "color_operation osc_12 [set cursor #ffffff] bel"},
        Case{"10;#fff;bad;?", "color_operation osc_10 [set foreground #ffffff] bel"},
        Case{"104", "color_operation osc_104 [reset_palette] bel"},
        Case{"104;", "color_operation osc_104 [reset_palette] bel"},
        Case{"104;1;x;3", "color_operation osc_104 [reset palette 1, reset palette 3] bel"},
        Case{"104;257", "color_operation osc_104 [reset special 1] bel"},
        Case{"104;x", "color_operation osc_104 [reset_palette] bel"},
        Case{"112", "color_operation osc_112 [reset cursor] bel"},
        Case{"112;", "color_operation osc_112 [reset cursor] bel"},
        Case{"112;x", "color_operation osc_112 [] bel"},
        Case{"110", "color_operation osc_110 [reset foreground] bel"},
        Case{"105", "color_operation osc_105 [reset_special] bel"},
        Case{"105;", "color_operation osc_105 [reset_special] bel"},
        Case{"105;1;3", "color_operation osc_105 [reset special 1, reset special 3] bel"},
        Case{"4;1;?",
             kNoCmd,
             {"info(osc): OSC 4 requires an allocator, but none was provided",
              "warning(osc): invalid OSC command: 4;1;?"},
             false},
        Case{"10;?",
             kNoCmd,
             {"warning(osc): OSC 10 requires an allocator, but none was provided",
              "warning(osc): invalid OSC command: 10;?"},
             false},
        Case{"112",
             kNoCmd,
             {"warning(osc): OSC 112 requires an allocator, but none was provided",
              "warning(osc): invalid OSC command: 112"},
             false},
        Case{"104", kNoCmd, {"warning(osc): invalid OSC command: 104"}, false},
        Case{"21;foreground=?",
             kNoCmd,
             {"info(osc): OSC 21 requires an allocator, but none was provided",
              "warning(osc): invalid OSC command: 21;foreground=?"},
             false},
        Case{
            "21;foreground=?;background=#000000;1=",
            "kitty_color_protocol [query foreground, set background #000000, reset palette 1] bel"},
        Case{"21;cursor", "kitty_color_protocol [reset cursor] bel"},
        Case{"21;cursor= ? ", "kitty_color_protocol [query cursor] bel"},
        Case{"21;Foreground=?",
             "kitty_color_protocol [] bel",
             {"warning(osc): unknown key in kitty color protocol: Foreground"}},
        Case{"21;256=?",
             "kitty_color_protocol [] bel",
             {"warning(osc): unknown key in kitty color protocol: 256"}},
        Case{"21;=red",
             "kitty_color_protocol [] bel",
             {"warning(osc): zero length key in kitty color protocol"}},
        Case{"21;cursor=nope;2=?",
             "kitty_color_protocol [query palette 2] bel",
             {"warning(osc): invalid color format in kitty color protocol: nope"}}),
    [](const auto& param_info) { return std::to_string(param_info.index); });

// The terminator is recorded in the command, with 0x07 shown as bel and 0x1b as st. Both
// list-carrying commands are checked, and the first two runs differ in nothing but the ending
// byte.
TEST(OscParserTest, ColourTerminatorFollowsTheEndingByte) {
  OscParser p(Allocator::heap());
  EXPECT_EQ(run(p, "4;1;?", 0x07), "color_operation osc_4 [query palette 1] bel");
  EXPECT_EQ(run(p, "4;1;?", 0x1b), "color_operation osc_4 [query palette 1] st");
  EXPECT_EQ(run(p, "21;cursor=?", 0x1b), "kitty_color_protocol [query cursor] st");
}

// Pins the fixed buffer's limit from both sides, first with a body that just fits and then with
// longer ones in two different parser states.
TEST(OscParserTest, BufferLimit) {
  RemoteLog::resetForTesting();
  nuvix::testing::LogCapture logs(log::kStderr);
  OscParser p(Allocator::heap());
  const std::string exact = "2;" + std::string(2045, 'x');  // 2047 bytes
  EXPECT_EQ(run(p, exact), "change_window_title \"" + std::string(2045, 'x') + "\"");
  EXPECT_TRUE(logs.stderrLines().empty());

  // Four more bytes make 2051, past the limit of 2048. Several bytes arrive after the overflow,
  // yet it must be reported a single time.
  EXPECT_EQ(run(p, exact + "yyyy"), "none");
  // ASSERT stops the test on a wrong count, so the indexing below cannot run past the end.
  ASSERT_EQ(logs.stderrLines().size(), 2u);  // the overflow once, then the invalid command
  EXPECT_EQ(logs.stderrLines()[0],
            "warning(osc): OSC sequence too long (> 2048), ignoring. state=.string");
  // rfind with position 0 is a prefix test: it matches at the start or not at all. The rest of the
  // long logged body is left unchecked.
  EXPECT_EQ(logs.stderrLines()[1].rfind("warning(osc): invalid OSC command: 2;xxx", 0), 0u);

  // Earlier lines are dropped so that the count and index below refer to this run alone. The bytes
  // after 9;5 are swallowed rather than stored as a value, but they still count towards the limit.
  logs.clear();
  EXPECT_EQ(run(p, "9;5" + std::string(3000, 'z')), "none");
  ASSERT_EQ(logs.stderrLines().size(), 2u);
  EXPECT_EQ(logs.stderrLines()[0],
            "warning(osc): OSC sequence too long (> 2048), ignoring. state=.swallow");
}

// The value is far longer than the 2048-byte buffer, so it has to live in allocated memory.
// Comparing the complete text would expose bytes lost or repeated while that storage grows.
TEST(OscParserTest, LongClipboardValueIsKeptWhole) {
  OscParser p(Allocator::heap());
  const std::string data(100000, 'A');
  EXPECT_EQ(run(p, "52;c;" + data), "clipboard_contents c \"" + data + "\"");
  // Without an allocator the value is bounded by the buffer.
  OscParser q;
  EXPECT_EQ(run(q, "52;c;" + data), "none");
}

// Even with an allocator a value may not grow without bound. The cap is 4194304 bytes, as the
// expected log line shows, and going past it discards the command.
TEST(OscParserTest, LongValueIsCapped) {
  RemoteLog::resetForTesting();
  nuvix::testing::LogCapture logs(log::kStderr);
  OscParser p(Allocator::heap());
  p.reset();
  for (char c : std::string_view("52;c;"))
    p.next(static_cast<uint8_t>(c));
  // Bytes go straight to next(), so no four-megabyte string has to be built. Ten bytes beyond the
  // cap also show that the overflow is logged once and not per byte.
  for (size_t i = 0; i < OscParser::kMaxLongValue + 10; ++i)
    p.next('A');
  EXPECT_EQ(p.end(0x07), nullptr);
  ASSERT_EQ(logs.stderrLines().size(), 2u);
  EXPECT_EQ(logs.stderrLines()[0],
            "warning(osc): OSC sequence too long (> 4194304), ignoring. state=.allocable_string");
  // The invalid-command line holds the prefix and nine A's, not the millions of bytes collected
  // before the cap was hit.
  EXPECT_EQ(logs.stderrLines()[1],
            "warning(osc): invalid OSC command: 52;c;" + std::string(9, 'A'));
}

// Makes the last allocation fail, the one end() needs to terminate a value that already fills its
// block. The allocator is declared before the parser, so it outlives it.
TEST(OscParserTest, FailedTerminationDeliversNothing) {
  RemoteLog::resetForTesting();
  nuvix::testing::LogCapture logs(log::kStderr);
  nuvix::testing::FailingAllocator alloc;
  OscParser p(alloc.allocator());
  p.reset();
  for (char c : std::string_view("52;c;"))
    p.next(static_cast<uint8_t>(c));
  for (int i = 0; i < 256; ++i)
    p.next('A');  // fills the first block exactly
  // The budget is cut after the value is stored; cutting it earlier would make next() fail and
  // test a different path.
  alloc.setBudget(0);
  EXPECT_EQ(p.end(0x07), nullptr);
  // Exactly one line is expected: a failed termination is reported by itself, without the usual
  // invalid-command warning after it.
  EXPECT_EQ(logs.stderrLines(),
            (std::vector<std::string>{
                "warning(osc): allocation failed on allocable string termination"}));
  // The parser is still alive here, so reset() and not the destructor has to give the block back.
  p.reset();
  EXPECT_EQ(alloc.live(), 0u);
}

// With a budget of zero the first append to the request list fails. The command is still delivered
// with an empty list, and the failure is logged once with the full request text, not once per
// request.
TEST(OscParserTest, ColourListOutOfMemoryKeepsTheCommand) {
  RemoteLog::resetForTesting();
  nuvix::testing::LogCapture logs(log::kStderr);
  nuvix::testing::FailingAllocator alloc(0);
  OscParser p(alloc.allocator());
  EXPECT_EQ(run(p, "4;1;?;2;?;3;?"), "color_operation osc_4 [] bel");
  EXPECT_EQ(
      logs.stderrLines(),
      (std::vector<std::string>{
          "info(osc): failed to parse OSC color request err=error.OutOfMemory data=1;?;2;?;3;?"}));
  EXPECT_EQ(alloc.live(), 0u);
}

// Enough requests to make the list grow well beyond a few entries. The body is 1091 bytes (1 +
// 10*4 + 90*5 + 100*6), so it stays under the buffer limit, and the indices 0 to 199 are valid
// palette entries.
TEST(OscParserTest, ManyColourRequestsKeepTheirOrder) {
  OscParser p(Allocator::heap());
  std::string body = "4";
  for (int i = 0; i < 200; ++i)
    body.append(";").append(std::to_string(i)).append(";?");
  p.reset();
  for (char c : body)
    p.next(static_cast<uint8_t>(c));
  OscCommand* cmd = p.end(0x07);
  ASSERT_NE(cmd, nullptr);
  const auto& r = cmd->color_operation.requests;
  ASSERT_EQ(r.size(), 200u);
  // Request i must target palette entry i, so an item lost, doubled or moved during growth shows
  // up at its position.
  for (size_t i = 0; i < r.size(); ++i)
    EXPECT_EQ(r[i].target, OscColorTarget::palette(static_cast<uint8_t>(i)));
}

// The body is 2 + 600*2 = 1202 bytes, well inside the 2048-byte buffer, so it is the item limit
// that trips and not the length limit.
TEST(OscParserTest, KittyItemLimit) {
  RemoteLog::resetForTesting();
  nuvix::testing::LogCapture logs(log::kStderr);
  OscParser p(Allocator::heap());
  std::string body = "21";
  for (int i = 0; i < 600; ++i)
    body += ";1";  // resets of palette 1, 2 bytes each
  p.reset();
  for (char c : body)
    p.next(static_cast<uint8_t>(c));
  OscCommand* cmd = p.end(0x07);
  // The 527th item ends the sequence; the bytes after it leave it invalid.
  ASSERT_EQ(cmd, nullptr);
  // Just the first line is compared; what is logged after the limit message is left open.
  auto lines = logs.stderrLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0],
            "warning(osc): exceeded limit for number of keys in kitty color protocol, ignoring");
}

// Counterpart of the test above: here nothing follows the 527th item, so the sequence stays valid
// and the command is delivered.
TEST(OscParserTest, KittyLimitReachedByTheLastItemDelivers) {
  OscParser p(Allocator::heap());
  std::string body = "21";
  for (int i = 0; i < 527; ++i)
    body += ";1";
  p.reset();
  for (char c : body)
    p.next(static_cast<uint8_t>(c));
  OscCommand* cmd = p.end(0x07);
  ASSERT_NE(cmd, nullptr);
  // The item that hits the limit is dropped, leaving 526 of the 527.
  EXPECT_EQ(cmd->kitty_color.list.size(), 526u);
}

// Sends a colour list, a kitty list and a long clipboard value through one parser, so the reset at
// the start of each run must release what the previous command held.
TEST(OscParserTest, ResetFreesEverything) {
  nuvix::testing::FailingAllocator alloc;
  {
    OscParser p(alloc.allocator());
    run(p, "4;1;?;2;?;3;?;4;?;5;?;6;?;7;?;8;?");
    run(p, "21;1=?;2=?");
    run(p, "52;c;" + std::string(5000, 'x'));
    // Shows that the clipboard value really is held in allocated memory at this point; otherwise
    // the zero check after the scope would prove nothing.
    EXPECT_GT(alloc.live(), 0u);
  }
  // No reset follows the last run, so the destructor at the end of the scope has to free what is
  // left.
  EXPECT_EQ(alloc.live(), 0u);
}

}  // namespace
}  // namespace nuvix::terminal::vt
