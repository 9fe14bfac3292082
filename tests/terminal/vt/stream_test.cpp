/*
 * Feeds byte strings to a Stream whose handler is usually the Recorder, then compares the text
 * trace of the actions it received with an expected one. The tables of Case go through one
 * parameterized body that also compares the log lines. Most of the split tests instead read the
 * same bytes in different chunk sizes through chunked() and ask for equal traces, so they lean on
 * the tables for what a trace should say. Handler errors, log limits, escaping and allocations are
 * checked last. The RemoteLog budget outlives a single stream, so tests that compare log lines
 * reset it before they feed anything.
 */
#include "terminal/vt/stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/alloc_counter.h"
#include "support/log_capture.h"
#include "terminal/vt/remote_log.h"
#include "terminal/vt/stream_recorder.h"

namespace nuvix::terminal::vt {
namespace {

using testing::Recorder;

// One row of the tables below. Both the trace and the log lines are compared in full, so an extra
// action or an extra warning fails a row just as a missing one does.
struct Case {
  std::string input;
  std::string trace;
  // Left out, it stays empty, and the row then demands that its input logs nothing.
  std::vector<std::string> logs = {};
};

// Empty on purpose: it only gives the five suites below a common name, so that they all run the
// same body with their own rows.
class StreamTest : public ::testing::TestWithParam<Case> {};

// The budget is reset and the capture opened before the stream sees a byte; otherwise warnings
// spent by an earlier row could leave this one short of the lines it expects.
TEST_P(StreamTest, TraceAndLogs) {
  const Case& c = GetParam();
  RemoteLog::resetForTesting();
  testing::LogCapture logs(log::kStderr);
  Stream<Recorder> s(Recorder{}, Allocator::heap());
  // Success is expected of malformed input too: a bad sequence ends in a log line or a replacement
  // character, while a false result is kept for a handler that fails.
  EXPECT_TRUE(s.nextSlice(c.input).ok());
  EXPECT_EQ(s.handler().trace(), c.trace) << c.input;
  EXPECT_EQ(logs.stderrLines(), c.logs) << c.input;
}

// Names a row by its position, since inputs full of control bytes cannot serve as test names. A
// row inserted in the middle renumbers those after it. The parameter is generic because the suites
// of Case and of Utf8Case both use it.
auto caseName = [](const auto& param_info) { return std::to_string(param_info.index); };

INSTANTIATE_TEST_SUITE_P(
    Text, StreamTest,
    ::testing::Values(
        Case{"hello", "print \"hello\""},
        Case{"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80", "print \"\\u{e9}\\u{4e2d}\\u{1f600}\""},
        Case{"\xc3\x1b[A", "print \"\\u{fffd}\"; cursor_up 1"},
        Case{"\xe2\x82"
             "A",
             "print \"\\u{fffd}A\""},
        Case{"a\x7f\xc2\x85"
             "b",
             "print \"a\\u{7f}\\u{85}b\""},
        Case{"\x18", "", {"warning(stream): invalid C0 character, ignoring: 0x18"}},
        Case{"\x00\x01\x02", ""},
        Case{"a\rb\n\t\x08\x07\x05\x0b\x0c\x0e\x0f",
             "print \"a\"; carriage_return; print \"b\"; linefeed; horizontal_tab 1; backspace; "
             "bell; enquiry; linefeed; linefeed; invoke_charset gl g1; invoke_charset gl g0"},
        Case{"\x03\x1f",
             "",
             {"warning(stream): invalid C0 character, ignoring: 0x3",
              "warning(stream): invalid C0 character, ignoring: 0x1f"}}),
    caseName);

// In the log lines the intermediates stand between two spaces, so an empty set shows as "ESC  y"
// and a space as intermediate as "ESC   D". That is why ESC D is index but ESC, space, D is
// refused. For charsets the intermediate picks the slot, ( ) * + for g0 to g3, and the final byte
// picks the set; with none, or with two as in "($", no slot can be chosen and a warning follows.
INSTANTIATE_TEST_SUITE_P(
    Escape, StreamTest,
    ::testing::Values(
        Case{"\x1b\x1b[A", "cursor_up 1"}, Case{"\x1b\\", ""},
        Case{"\x1b(0\x1b)B\x1b*A\x1b+0",
             "configure_charset g0 dec_special; configure_charset g1 ascii; configure_charset g2 "
             "british; configure_charset g3 dec_special"},
        Case{"\x1b"
             "B",
             "",
             {"warning(stream): invalid charset intermediate: "}},
        Case{"\x1b($B", "", {"warning(stream): invalid charset intermediate: ($"}},
        Case{"\x1b"
             "7\x1b"
             "8\x1b#8",
             "save_cursor; restore_cursor; decaln"},
        Case{"\x1b#7", "", {"warning(stream): invalid command: ESC # 7"}},
        Case{"\x1b(8", "", {"warning(stream): unimplemented ESC action: ESC ( 8"}},
        Case{"\x1b=\x1b>", "set_mode ?66; reset_mode ?66"},
        Case{"\x1b D", "", {"warning(stream): invalid index command: ESC   D"}},
        Case{"\x1b"
             "D\x1b"
             "E\x1bH\x1bM\x1b"
             "c",
             "index; next_line; tab_set; reverse_index; full_reset"},
        Case{"\x1bN\x1bO\x1bn\x1bo\x1b~\x1b}\x1b|",
             "invoke_charset gl g2 single; invoke_charset gl g3 single; invoke_charset gl g2; "
             "invoke_charset gl g3; invoke_charset gr g1; invoke_charset gr g2; invoke_charset gr "
             "g3"},
        Case{"\x1bV\x1bW\x1bZ",
             "protected_mode iso; protected_mode off; device_attributes primary"},
        Case{"\x1by", "", {"warning(stream): unimplemented ESC action: ESC  y"}}),
    caseName);

// A raw byte from 0x80 met inside a sequence abandons it and runs as ESC plus the byte less 0x40:
// 0x84 becomes 0x44, "D", so the pending "1;2" is lost and index runs. The info line comes first,
// then whatever that ESC sequence does, which for 0x81 ("A" without an intermediate) is a second
// line, the charset warning.
INSTANTIATE_TEST_SUITE_P(
    C1, StreamTest,
    ::testing::Values(
        Case{"\x1b[1;2\x84", "index", {"info(stream): executing C1 0x84 as ESC D"}},
        Case{"\x1bP\x85", "next_line", {"info(stream): executing C1 0x85 as ESC E"}},
        Case{"\x1b[\x8d", "reverse_index", {"info(stream): executing C1 0x8d as ESC M"}},
        Case{"\x1b[\x81",
             "",
             {"info(stream): executing C1 0x81 as ESC A",
              "warning(stream): invalid charset intermediate: "}},
        Case{"\x1b[\x80",
             "",
             {"info(stream): executing C1 0x80 as ESC @",
              "warning(stream): unimplemented ESC action: ESC  @"}}),
    caseName);

INSTANTIATE_TEST_SUITE_P(
    Strings, StreamTest,
    ::testing::Values(
        Case{"\x1bP1$qm\x1b\\x", "dcs_hook $[1] q; dcs_put \"m\"; dcs_unhook; print \"x\""},
        Case{"\x1bPq\xc3\xa9\x1b\\", "dcs_hook [] q; dcs_put \"\\u{c3}\\u{a9}\"; dcs_unhook"},
        Case{"\x1b_Ga=q\x1b\\", "apc_start; apc_put \"Ga=q\"; apc_end"},
        Case{"\x1bXx\x1b\\\x1b^y\x1b\\",
             "apc_start; apc_put \"x\"; apc_end; apc_start; apc_put \"y\"; apc_end"},
        Case{"\x1b_\xe2\x82\xac\x1b\\", "apc_start; apc_put \"\\u{e2}\\u{82}\\u{ac}\"; apc_end"},
        Case{"\x1b]2;title\x07", "change_window_title \"title\""},
        Case{"\x1b]0;t\xc3\xa9\x1b\\", "change_window_title \"t\\u{c3}\\u{a9}\""},
        Case{"\x1b]2;\xff\x07",
             "",
             {"warning(stream): change title request: invalid utf-8, ignoring request"}},
        Case{"\x1b]1;icon\x07",
             "",
             {"info(stream): OSC 1 (change icon) received and ignored icon=icon"}},
        Case{"\x1b]1;\x1b\x07\x07", "bell; bell", {"warning(osc): invalid OSC command: 1;"}},
        Case{"\x1b]22;pointer\x07\x1b]22;nope\x07",
             "mouse_shape 3",
             {"warning(stream): unknown cursor shape: nope"}},
        Case{"\x1b]9;1;250\x07",
             "",
             {"warning(stream): unimplemented OSC callback: .{ .conemu_sleep = .{ .duration_ms = "
              "250 } }"}},
        Case{"\x1b]9;2;hi\x07",
             "",
             {"warning(stream): unimplemented OSC callback: .{ .conemu_show_message_box = { 104, "
              "105 } }"}},
        Case{"\x1b]9;3;\x07",
             "",
             {"warning(stream): unimplemented OSC callback: .{ .conemu_change_tab_title = .{ "
              ".reset = void } }"}},
        Case{"\x1b]9;5\x07",
             "",
             {"warning(stream): unimplemented OSC callback: .{ .conemu_wait_input = void }"}},
        Case{"\x1b]52;c;SGk=\x07", "clipboard_contents c \"SGk=\""},
        Case{"\x1b]7;file:///tmp\x07", "report_pwd \"file:///tmp\""},
        Case{"\x1b]8;id=1;http://x\x1b\\hi\x1b]8;;\x1b\\",
             "hyperlink_start id=\"1\" \"http://x\"; print \"hi\"; hyperlink_end"},
        Case{"\x1b]133;A;aid=3\x07\x1b]133;B\x07\x1b]133;C\x07\x1b]133;D;1\x07",
             "prompt_start aid=\"3\" kind=primary redraw=1 special_key=0 click_events=0; "
             "prompt_end; end_of_input; end_of_command 1"},
        Case{"\x1b]777;notify;T;B\x07", "show_desktop_notification \"T\" \"B\""},
        Case{"\x1b]9;4;1;50\x07", "conemu_progress_report set 50"},
        Case{"\x1b]4;1;#ff0000\x1b\\", "color_operation osc_4 [set palette 1 #ff0000] st"},
        Case{"\x1b]21;foreground=?\x07", "kitty_color_protocol [query foreground] bel"},
        Case{"\x1b]2;a\x18"
             "b",
             "change_window_title \"a\"; print \"b\"",
             {"warning(stream): invalid C0 character, ignoring: 0x18"}}),
    caseName);

// A CSI log line lists the intermediates, then the parameters in braces, then the final byte. The
// two spaces after "[" mark an empty set of intermediates, so they must stay.
const char* kCup3 = "warning(stream): invalid CUP command: ESC [  { 1, 2, 3 } H";

// An absent parameter and a zero differ: CSI A moves by 1, CSI 0 A by 0. Yet an empty field before
// a semicolon counts as 0, so ";7f" gives 0,7. In a list of modes each one stands alone: with
// "?9999;1049h" the first is logged and the second is still set. Some warnings show the
// intermediate as a decimal number, 63 for "?" and 61 for "=". A BEL inside a sequence rings at
// once, before the cursor_pos it interrupts.
INSTANTIATE_TEST_SUITE_P(
    Csi, StreamTest,
    ::testing::Values(
        Case{"\x1b[0A\x1b[A\x1b[5k", "cursor_up 0; cursor_up 1; cursor_up 5"},
        Case{"\x1b[2B\x1b[3C\x1b[4D\x1b[j",
             "cursor_down 2; cursor_right 3; cursor_left 4; cursor_left 1"},
        Case{"\x1b[1;2A", "", {"warning(stream): invalid cursor up command: ESC [  { 1, 2 } A"}},
        Case{"\x1b[?1A",
             "",
             {"warning(stream): ignoring unimplemented CSI A with intermediates: ?"}},
        Case{"\x1b[?1@", "", {"warning(stream): ignoring unimplemented CSI @: ESC [ ? { 1 } @"}},
        Case{"\x1b[2E\x1b[F", "cursor_down 2; carriage_return; cursor_up 1; carriage_return"},
        Case{"\x1b[2I\x1b[Z\x1b[3L\x1b[M\x1b[P\x1b[2S\x1b[T\x1b[X\x1b[4b\x1b[@",
             "horizontal_tab 2; horizontal_tab_back 1; insert_lines 3; delete_lines 1; "
             "delete_chars 1; scroll_up 2; scroll_down 1; erase_chars 1; print_repeat 4; "
             "insert_blanks 1"},
        Case{"\x1b[5;3H\x1b[H\x1b[;7f", "cursor_pos 5,3; cursor_pos 1,1; cursor_pos 0,7"},
        Case{"\x1b[1;2;3H", "", {kCup3}},
        Case{"\x1b[7G\x1b[`\x1b[2a\x1b[9d\x1b[e",
             "cursor_col 7; cursor_col 1; cursor_col_relative 2; cursor_row 9; "
             "cursor_row_relative 1"},
        Case{"\x1b[1;2G", "", {"warning(stream): invalid HPA command: ESC [  { 1, 2 } G"}},
        Case{"\x1b[J\x1b[1J\x1b[2J\x1b[3J\x1b[22J\x1b[?2J",
             "erase_display below; erase_display above; erase_display complete; erase_display "
             "scrollback; erase_display scroll_complete; erase_display complete protected"},
        Case{"\x1b[4J", "", {"warning(stream): invalid erase display command: ESC [  { 4 } J"}},
        Case{"\x1b[>J", "", {"warning(stream): invalid erase display command: ESC [ > {  } J"}},
        Case{"\x1b[K\x1b[1K\x1b[?2K",
             "erase_line right; erase_line left; erase_line complete protected"},
        Case{"\x1b[3K", "", {"warning(stream): invalid erase line command: ESC [  { 3 } K"}},
        Case{"\x1b[W\x1b[0W\x1b[2W\x1b[5W\x1b[?5W",
             "tab_set; tab_set; tab_clear_current; tab_clear_all; tab_reset"},
        Case{"\x1b[3W", "", {"warning(stream): invalid cursor tabulation control: ESC [  { 3 } W"}},
        Case{"\x1b[?$W",
             "",
             {"warning(stream): ignoring unimplemented CSI W with intermediates: ?$"}},
        Case{"\x1b[0g\x1b[3g", "tab_clear_current; tab_clear_all"},
        Case{"\x1b[g", "", {"warning(stream): invalid tab clear command: ESC [  {  } g"}},
        Case{"\x1b[4g", "", {"warning(stream): unknown tab clear mode: 4"}},
        Case{"\x1b[?1049;2004h\x1b[4l", "set_mode ?1049; set_mode ?2004; reset_mode 4"},
        Case{"\x1b[?9999;1049h", "set_mode ?1049", {"warning(stream): unimplemented mode: 9999"}},
        Case{"\x1b[>1h", "", {"warning(stream): invalid set mode command: ESC [ > { 1 } h"}},
        Case{"\x1b[?1049s\x1b[?1049r\x1b[?7777s",
             "save_mode ?1049; restore_mode ?1049",
             {"warning(stream): unimplemented save mode: 7777"}},
        Case{"\x1b[?2026$p\x1b[?31337$p", "request_mode ?2026; request_mode_unknown ?31337"},
        Case{"\x1b[4$p",
             "",
             {"warning(stream): ignoring unimplemented CSI p with intermediates: $"}},
        Case{
            "\x1b[!p", "", {"warning(stream): ignoring unimplemented CSI p with intermediates: !"}},
        Case{"\x1b[?$p", "", {"warning(stream): invalid DECRQM command: ESC [ ?$ {  } p"}},
        Case{"\x1b[2;20r\x1b[r\x1b[1;2;3r",
             "top_and_bottom_margin 2,20; top_and_bottom_margin 0,0",
             {"warning(stream): invalid DECSTBM command: ESC [  { 1, 2, 3 } r"}},
        Case{"\x1b[s\x1b[5s\x1b[5;9s",
             "left_and_right_margin_ambiguous; left_and_right_margin 5,0; left_and_right_margin "
             "5,9"},
        Case{"\x1b[>s\x1b[>1s", "mouse_shift_capture false; mouse_shift_capture true"},
        Case{"\x1b[>2s", "", {"warning(stream): invalid XTSHIFTESCAPE command: ESC [ > { 2 } s"}},
        Case{"\x1b[=s", "", {"warning(stream): unknown CSI s with intermediate: ESC [ = {  } s"}},
        Case{"\x1b[u\x1b[?u\x1b[>5u\x1b[<2u\x1b[<u\x1b[=5;2u\x1b[=3;3u\x1b[=1u",
             "restore_cursor; kitty_keyboard_query; kitty_keyboard_push 5; kitty_keyboard_pop 2; "
             "kitty_keyboard_pop 1; kitty_keyboard_set_or 5; kitty_keyboard_set_not 3; "
             "kitty_keyboard_set 1"},
        Case{"\x1b[=40u",
             "",
             {"warning(stream): invalid setKittyKeyboard command: ESC [ = { 40 } u"}},
        Case{"\x1b[>40u",
             "",
             {"warning(stream): invalid pushKittyKeyboard command: ESC [ > { 40 } u"}},
        Case{"\x1b[m", "sgr unset"},
        Case{"\x1b[1;38:2:1:2:3m", "sgr bold; sgr direct_color_fg #010203"},
        Case{"\x1b[>4;2m\x1b[>4;1m\x1b[>4m\x1b[>m\x1b[>1m",
             "modify_key_format other_keys_numeric; modify_key_format legacy; modify_key_format "
             "other_keys_none; modify_key_format legacy; modify_key_format cursor_keys"},
        Case{"\x1b[>3m", "", {"warning(stream): invalid setModifyKeyFormat: ESC [ > { 3 } m"}},
        Case{"\x1b[?1m", "", {"warning(stream): unknown CSI m with intermediate: 63"}},
        Case{"\x1b[c\x1b[>c\x1b[=0c",
             "device_attributes primary; device_attributes secondary; device_attributes tertiary"},
        Case{"\x1b[?c", "", {"warning(stream): invalid device attributes command: ESC [ ? {  } c"}},
        Case{"\x1b[5n\x1b[6n\x1b[?996n\x1b[>n",
             "device_status 5; device_status 6; device_status ?996; modify_key_format legacy"},
        Case{"\x1b[7n",
             "",
             {"warning(stream): invalid device status report command: ESC [  { 7 } n"}},
        Case{"\x1b[=n", "", {"warning(stream): unknown CSI n with intermediate: 61"}},
        Case{"\x1b[>q\x1b[ q\x1b[4 q\x1b[\"q\x1b[1\"q\x1b[2\"q",
             "xtversion; cursor_style 0; cursor_style 4; protected_mode off; protected_mode dec; "
             "protected_mode off"},
        Case{"\x1b[7 q", "", {"warning(stream): invalid cursor style value: 7"}},
        Case{"\x1b[q", "", {"warning(stream): ignoring unimplemented CSI q: ESC [  {  } q"}},
        Case{"\x1b[14t\x1b[16t\x1b[18t\x1b[21t",
             "size_report csi_14_t; size_report csi_16_t; size_report csi_18_t; size_report "
             "csi_21_t"},
        Case{"\x1b[t", "", {"error(stream): ignoring CSI t with no parameters: ESC [  {  } t"}},
        Case{"\x1b[22t",
             "",
             {"warning(stream): ignoring CSI 22/23 t with extra parameters: ESC [  { 22 } t"}},
        Case{"\x1b[22;0t\x1b[23;2;1t", ""},
        Case{"\x1b[14;1t",
             "",
             {"warning(stream): ignoring CSI 14 t with extra parameters: ESC [  { 14, 1 } t"}},
        Case{"\x1b[8;24;80t",
             "",
             {"warning(stream): ignoring CSI t with unimplemented parameter: ESC [  { 8, 24, 80 } "
              "t"}},
        Case{"\x1b[$}\x1b[1$}",
             "active_status_display status_line",
             {"warning(stream): unimplemented CSI callback: ESC [ $ {  } }"}},
        Case{"\x1b[~", "", {"warning(stream): unimplemented CSI action: ESC [  {  } ~"}},
        Case{"\x1b[1\x07;2H", "bell; cursor_pos 1,2"}),
    caseName);

// The stream's trace for `input` fed in chunks of `size` bytes.
std::string chunked(std::string_view input, size_t size) {
  // Each call starts from a fresh stream, so no parser state or half-read character leaks from one
  // chunk size to the next.
  Stream<Recorder> s(Recorder{}, Allocator::heap());
  // Needs a size above 0, or the loop would never advance. The last chunk may be shorter, as
  // substr clamps it: 10 bytes at size 4 go in as 4, 4 and 2. Passing the input's own length feeds
  // it in one call.
  for (size_t i = 0; i < input.size(); i += size) {
    EXPECT_TRUE(s.nextSlice(input.substr(i, size)).ok());
  }
  // Nothing is flushed first, so the trace reflects only what the stream has acted on by the end
  // of its input.
  return s.handler().trace();
}

// One input that mixes text, SGR, cursor moves, OSC, DCS, APC, charsets and broken UTF-8. Only
// traces are compared, not log lines, because the log budget is shared by all the runs of the
// loop.
TEST(StreamSplitTest, EveryChunkSizeGivesTheSameTrace) {
  RemoteLog::resetForTesting();
  testing::LogCapture quiet(0);
  const std::string corpus =
      "plain \xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80 text\r\n"
      "\x1b[1;31mred\x1b[0m \x1b[38:2::10:20:30mrgb\x1b[m\x1b[5;10H\x1b[?1049h\x1b[2J"
      "\x1b]2;ti\xc3\xa9tle\x07\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\"
      "\x1bP1$qm\x1b\\\x1b_Ga=q;AAAA\x1b\\\x1b(0lqk\x1b(B"
      "bad \xe2\x82 \xc3\x1b[A \xf0\x9f\x98 end\x1b[1\x07;2H\x1b]4;1;?\x1b\\";
  // The reference is the stream's own reading in one call, so a mistake made alike at every size
  // would pass here; the tables above pin down the meaning.
  const std::string whole = chunked(corpus, corpus.size());
  // A chunk size of n puts its first boundary at offset n, so over the loop every offset inside
  // the corpus is a boundary at least once.
  for (size_t size = 1; size < corpus.size(); ++size) {
    ASSERT_EQ(chunked(corpus, size), whole) << "chunk size " << size;
  }
}

// Text of every length around the runs of ASCII the stream widens itself (eight bytes at
// a time), before a sequence and at the end of the input: plain, and with a control, a
// space, DEL, a character of two bytes or a byte that cannot start one at each place of
// an eight-byte word. Fed whole it reads as fed a byte at a time.
TEST(StreamSplitTest, TextOfEveryLengthBeforeASequenceReadsAsByteByByte) {
  for (size_t len = 1; len <= 40; ++len) {
    std::string letters;
    for (size_t k = 0; k < len; ++k)
      letters += static_cast<char>('a' + k % 26);
    const std::string plain = letters + "\x1b[A" + letters + "\x1b[A" + letters;
    const std::string print = "print \"" + letters + "\"";
    // Compared with a trace written out by hand, not with a second reading, so letters lost or
    // doubled in both ways of feeding would still show. For length 3 it is print "abc"; cursor_up
    // 1, twice, and a last print "abc".
    ASSERT_EQ(chunked(plain, plain.size()),
              print + "; cursor_up 1; " + print + "; cursor_up 1; " + print)
        << len;
    for (const char* inside : {"\r", "\t", "\x7f", "\xc3\xa9", "\x1f", " ", "\x80", "\xff"}) {
      std::string text = letters;
      // The place moves with the length: 0 for length 1, 1 for length 2, up to 20 for length 40.
      // It thus passes through every position of an eight-byte word, with letters on one or both
      // sides.
      text.insert(len / 2, inside);
      // The text stands three times, before two different sequences and at the very end of the
      // input, where no escape byte stops the run.
      const std::string input = text + "\x1b[1m" + text + "\x1b[m" + text;
      ASSERT_EQ(chunked(input, input.size()), chunked(input, 1)) << len << " " << inside;
    }
  }
}

// The stream widens 32 bytes at a time and tells from their test where the text stops:
// a control, an escape or a byte from 0x80 at every place of a block, and past it, ends
// the run exactly there, as fed a byte at a time.
TEST(StreamSplitTest, TextStopsAtEveryPlaceOfAWideBlock) {
  std::string letters;
  for (size_t k = 0; k < 72; ++k)
    letters += static_cast<char>('A' + k % 58);  // printable ASCII up to 'z', DEL excluded
  // With 72 letters, places 0 to 31 and 32 to 63 fall in the first two blocks of 32, and 64 to 66
  // just past them, so the tail left after the last whole block is covered too.
  for (size_t at = 0; at <= 66; ++at) {
    for (const char* inside : {"\r\n", "\x1b[1m", "\x7f\x01", "\xc3\xa9", "\xff"}) {
      std::string text = letters;
      text.insert(at, inside);
      ASSERT_EQ(chunked(text, text.size()), chunked(text, 1)) << at << " " << inside;
    }
  }
}

// Invalid UTF-8 gives the same trace wherever the input is split: the bulk decoder and
// the decoder that carries a sequence across calls replace alike.
TEST(StreamSplitTest, InvalidSequencesGiveTheSameTraceAtEverySplit) {
  // Holds a surrogate, overlong forms, values above U+10FFFF, a byte that is no lead at all, stray
  // continuation bytes after a valid character, and sequences cut by ESC or by another lead byte.
  // It ends with a genuine U+FFFD (EF BF BD), which is a valid character: the two 80 bytes after
  // it must each get their own replacement rather than be absorbed.
  const std::string corpus =
      "a \xed\xa0\x80 b \xc0\xaf c \xe0\x80\x80\x80\x80 d \xf4\x90\x80\x80\x80 e "
      "\xf8\x88\x80 f \xc3\xa9\x80\x80 g \xe2\x82\x1b[A h \xf0\x9f\x98\xc3\xa9\xf5\x80"
      "\xef\xbf\xbd\x80\x80";
  const std::string whole = chunked(corpus, corpus.size());
  for (size_t size = 1; size < corpus.size(); ++size) {
    EXPECT_EQ(chunked(corpus, size), whole) << "chunk size " << size;
  }
  // Unlike equal chunks, this hands over all the rest in one call, so the decoder that carries a
  // sequence across calls has to pass over to the bulk one right after finishing or replacing it.
  for (size_t at = 1; at < corpus.size(); ++at) {
    Stream<Recorder> s(Recorder{});
    EXPECT_TRUE(s.nextSlice(std::string_view(corpus).substr(0, at)).ok());
    EXPECT_TRUE(s.nextSlice(std::string_view(corpus).substr(at)).ok());
    EXPECT_EQ(s.handler().trace(), whole) << "split at " << at;
  }
}

// The replacement rule: a byte that cannot start a sequence is one U+FFFD; a lead byte
// whose sequence is cut short, overlong, a surrogate or above U+10FFFF is one U+FFFD with
// every continuation byte that directly follows it.
struct Utf8Case {
  std::string input;
  std::string printed;
};
class StreamUtf8RuleTest : public ::testing::TestWithParam<Utf8Case> {};

// Both readings are held to the same written answer, so these rows fix the replacement rule itself
// and not just that the two decoders agree.
TEST_P(StreamUtf8RuleTest, WholeAndSplitAtEveryByte) {
  const Utf8Case& c = GetParam();
  const std::string expected = "print \"" + c.printed + "\"";
  EXPECT_EQ(chunked(c.input, c.input.size()), expected);
  EXPECT_EQ(chunked(c.input, 1), expected);
}

// ED A0 80 "a" gives one U+FFFD: ED counts as a lead and takes both continuation bytes with it. F8
// 88 80 gives three, since F8 cannot lead and each byte is then judged alone. In E2 C3 A9 the C3
// is no continuation, so E2 is replaced and C3 is read again as the start of é.
INSTANTIATE_TEST_SUITE_P(Rule, StreamUtf8RuleTest,
                         ::testing::Values(Utf8Case{"\x80"
                                                    "a",
                                                    "\\u{fffd}a"},
                                           Utf8Case{"\x80\x80", "\\u{fffd}\\u{fffd}"},
                                           Utf8Case{"\xc3\xa9\x80", "\\u{e9}\\u{fffd}"},
                                           Utf8Case{"\xc0\xaf"
                                                    "a",
                                                    "\\u{fffd}a"},
                                           Utf8Case{"\xed\xa0\x80"
                                                    "a",
                                                    "\\u{fffd}a"},
                                           Utf8Case{"\xe0\x80\x80\x80\x80"
                                                    "a",
                                                    "\\u{fffd}a"},
                                           Utf8Case{"\xf4\x90\x80\x80"
                                                    "a",
                                                    "\\u{fffd}a"},
                                           Utf8Case{"\xf5\x80\x80\x80", "\\u{fffd}"},
                                           Utf8Case{"\xf8\x88\x80", "\\u{fffd}\\u{fffd}\\u{fffd}"},
                                           Utf8Case{"\xe2\x82"
                                                    "a",
                                                    "\\u{fffd}a"},
                                           Utf8Case{"\xe2\xc3\xa9", "\\u{fffd}\\u{e9}"},
                                           Utf8Case{"\xef\xbf\xbd\x80", "\\u{fffd}\\u{fffd}"},
                                           Utf8Case{"\xf0\x9f\x98"
                                                    "a",
                                                    "\\u{fffd}a"}),
                         caseName);

// Short runs of two- and three-byte characters between sequences, as box drawing and
// placed glyphs send them: one to ten characters (past the eight read without the bulk
// decoder), then every kind of byte that may follow. Fed whole, each reads as fed a byte
// at a time.
TEST(StreamSplitTest, ShortRunsOfWideBytesBetweenSequencesReadAsByteByByte) {
  // Two- and three-byte characters alternate so that a run has no fixed stride; C2 80 is the
  // smallest two-byte character.
  const char* const chars[] = {"\xe2\x94\x80", "\xc3\xa9", "\xef\xbd\xb1", "\xe4\xb8\xad",
                               "\xc2\x80"};
  // What may end a run: a sequence, a control, ASCII, a four-byte character, a stray continuation
  // byte, an overlong form, a surrogate, a character broken off, and nothing at all.
  const char* const after[] = {
      "\x1b[1m",      "\r\n",         "a",        "\xf0\x9f\x98\x80", "\x80",
      "\xe0\x80\x80", "\xed\xa0\x80", "\xe2\x82", "\xc0\xaf",         ""};
  for (size_t count = 1; count <= 10; ++count) {
    for (const char* tail : after) {
      // With an empty end, a cut-off tail such as E2 82 is the last thing fed and stays
      // unfinished. With "b" behind it the same tail is cut short and must be replaced before the
      // "b" prints.
      for (const char* end : {"", "b\x1b[m"}) {
        // Opening with a sequence makes the run begin right after a final byte, not at the start
        // of the input.
        std::string input = "\x1b[H";
        for (size_t k = 0; k < count; ++k)
          input += chars[k % std::size(chars)];
        input += std::string(tail) + end;
        ASSERT_EQ(chunked(input, input.size()), chunked(input, 1)) << count << " " << tail;
      }
    }
  }
}

// Words of characters of two to four bytes between stretches of ASCII, as CJK text,
// emoji and their spaces come: one to ten words, stretches around the length the stream keeps
// inside a run of such text, then every kind of byte that may follow. Fed whole, each reads as fed
// a byte at a time.
TEST(StreamSplitTest, WordsOfWideCharactersBetweenAsciiReadAsByteByByte) {
  // Words of 6, 3, 8 and 8 bytes, so that boundaries between characters fall at changing
  // distances; the last is two four-byte characters.
  const std::string words[] = {"\xe4\xb8\xad\xe6\x96\x87", "\xed\x95\x9c",
                               "\xe3\x81\xae\xc3\xa9\xe2\x94\x80",
                               "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"};
  const char* const after[] = {"\x1b[1m",      "\r\n",     "\xf0\x9f\x98\x80", "\x80",
                               "\xed\xa0\x80", "\xe2\x82", "\xf0\x80\x80\x80", "\xf4\x90\x80\x80",
                               "\xf0\x9f\x98", ""};
  // Spaces are used in stretches of this length, with 15, 16 and 17 lying on both sides of a limit
  // where a shortcut could change its mind.
  for (const size_t gap : {1, 2, 15, 16, 17, 40}) {
    const std::string between(gap, ' ');
    for (size_t count = 1; count <= 10; ++count) {
      for (const char* tail : after) {
        // Even words are followed by the stretch and odd ones by a single "x", so one input mixes
        // both. With a gap of 2 and three words it runs: word, two spaces, word, "x", word, two
        // spaces.
        std::string input = "\x1b[H";
        for (size_t k = 0; k < count; ++k)
          input += words[k % std::size(words)] + (k % 2 == 0 ? between : std::string("x"));
        input += tail;
        ASSERT_EQ(chunked(input, input.size()), chunked(input, 1))
            << gap << " " << count << " " << tail;
      }
    }
  }
}

// One round of the text is 17 bytes and the total 9010, so boundaries drift through it. At chunk
// size 4095 the first boundary is 15 bytes into a round, between the second and third byte of the
// last character, which must still come out whole.
TEST(StreamSplitTest, WordsOfWideCharactersCrossTheChunkBoundary) {
  std::string text;
  while (text.size() < 9000)
    text += "\xe4\xb8\xad\xe6\x96\x87 ab \xed\x95\x9c\xe3\x81\xae ";
  const std::string whole = chunked(text, text.size());
  for (const size_t size : {1, 7, 4095, 4096, 4097})
    EXPECT_EQ(chunked(text, size), whole) << size;
}

// A round is 9 bytes, "ab" with a three-byte and a four-byte character, and the text stops at
// 5004. Sizes 4095 and 4097 thus make two calls each, while size 1 splits every character at every
// byte.
TEST(StreamSplitTest, LongTextCrossesTheChunkBoundary) {
  std::string text;
  while (text.size() < 5000)
    text += "ab\xe4\xb8\xad\xf0\x9f\x98\x80";
  const std::string whole = chunked(text, text.size());
  EXPECT_EQ(chunked(text, 1), whole);
  EXPECT_EQ(chunked(text, 4095), whole);
  EXPECT_EQ(chunked(text, 4097), whole);
}

// E4 B8 ends the first call and AD completes it in the second: 0x4000 + 0xE00 + 0x2D is U+4E2D.
// The expected trace is a single print, as the recorder joins characters across calls too.
TEST(StreamSplitTest, CharacterSplitAcrossCalls) {
  Stream<Recorder> s(Recorder{});
  EXPECT_TRUE(s.nextSlice(std::string_view("a\xe4\xb8")).ok());
  EXPECT_TRUE(s.nextSlice(std::string_view("\xad"
                                           "b"))
                  .ok());
  EXPECT_EQ(s.handler().trace(), "print \"a\\u{4e2d}b\"");
}

// A failing action must not stop the input. CSI 2 F is two actions, cursor_up and carriage_return,
// and the second still runs after the first has failed. Everything up to "c" is handled, and only
// then does the call report the error.
TEST(StreamErrorTest, HandlerErrorStopsOnlyThatAction) {
  RemoteLog::resetForTesting();
  testing::LogCapture logs(log::kStderr);
  Recorder r;
  r.fail_on = Action::cursor_up;
  Stream<Recorder> s(std::move(r));
  auto res = s.nextSlice(std::string_view("a\x1b[Ab\x1b[2F\x1b[Bc"));
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error(), testing::RecorderError::OutOfMemory);
  EXPECT_EQ(s.handler().trace(),
            "print \"a\"; failed cursor_up; print \"b\"; failed cursor_up; carriage_return; "
            "cursor_down 1; print \"c\"");
  EXPECT_EQ(logs.stderrLines(),
            (std::vector<std::string>{
                "warning(stream): handler failed on .cursor_up, continuing: error.OutOfMemory",
                "warning(stream): handler failed on .cursor_up, continuing: error.OutOfMemory"}));
  // The next call starts clean.
  s.handler().fail_on.reset();
  // Only the last action is expected here, so this relies on the earlier trace() having emptied
  // the record. Reading the trace twice in a test would therefore change what the second read
  // sees.
  EXPECT_TRUE(s.nextSlice(std::string_view("\x1b[A")).ok());
  EXPECT_EQ(s.handler().trace(), "cursor_up 1");
}

// The byte-wise entry point gives the handler's error straight back to its caller. The stream
// stays usable afterwards, as the "x" that still prints shows.
TEST(StreamErrorTest, NextNonUtf8ReturnsTheError) {
  Recorder r;
  r.fail_on = Action::bell;
  Stream<Recorder> s(std::move(r));
  EXPECT_FALSE(s.nextNonUtf8(0x07).ok());
  EXPECT_TRUE(s.nextNonUtf8('x').ok());
  EXPECT_EQ(s.handler().trace(), "failed bell; print \"x\"");
}

// Each of the 10000 bytes would log a warning, but just a burst's worth of lines may appear. The
// exact count holds only from a full budget, hence the reset, and dropped lines do not make
// nextSlice fail.
TEST(StreamLogTest, RemoteWarningsAreRateLimited) {
  RemoteLog::resetForTesting();
  testing::LogCapture logs(log::kStderr);
  Stream<Recorder> s(Recorder{});
  const std::string noise(10000, '\x03');
  EXPECT_TRUE(s.nextSlice(noise).ok());
  EXPECT_EQ(logs.stderrLines().size(), RemoteLog::kBurst);
}

// Bytes outside ASCII become \x and two hex digits, and a backslash is doubled. Without the
// doubling, a backslash sent by the remote side could not be told from one the escaping put there.
TEST(StreamLogTest, RemoteTextInLogLinesIsEscaped) {
  RemoteLog::resetForTesting();
  testing::LogCapture logs(log::kStderr);
  Stream<Recorder> s(Recorder{});
  EXPECT_TRUE(s.nextSlice(std::string_view("\x1b]22;a\xc3\xa9\\b\x07")).ok());
  EXPECT_EQ(logs.stderrLines(),
            (std::vector<std::string>{"warning(stream): unknown cursor shape: a\\xc3\\xa9\\\\b"}));
}

// A handler that only counts, to check that the byte path allocates nothing.
struct CountingHandler {
  using Error = testing::RecorderError;
  // Counts the calls of vt, so the allocation test can tell a quiet run from one in which nothing
  // reached the handler.
  size_t actions = 0;
  // One template takes every action and ignores its payload. It must not allocate itself, or the
  // test below would blame the stream for it.
  template <Action A>
  Result<void, Error> vt(const Payload<A>&) {
    ++actions;
    return ok();
  }
};

// The input ends outside any sequence, so the second feeding starts from the same state as the
// first. The string is built and fed once before the counter exists, which keeps its growth and
// any one-time setup out of the count.
TEST(StreamAllocationTest, BytePathAllocatesNothing) {
  std::string input;
  for (int i = 0; i < 50; ++i)
    input += "text \xe4\xb8\xad\xf0\x9f\x98\x80\x1b[1;38;5;196mred\x1b[0m\x1b[10;20H\x1b[?25l\r\n";
  Stream<CountingHandler> s(CountingHandler{}, Allocator::heap());
  EXPECT_TRUE(s.nextSlice(input).ok());  // warm-up
  testing::AllocationCounter count;
  EXPECT_TRUE(s.nextSlice(input).ok());
  EXPECT_EQ(count.allocations(), 0u);
  // Guards the check above: zero allocations would mean nothing if no action had been delivered.
  EXPECT_GT(s.handler().actions, 0u);
}

}  // namespace
}  // namespace nuvix::terminal::vt

namespace nuvix::terminal::vt {
namespace {

TEST(StreamUtf8Test, ByteThatCannotStartASequenceIsConsumedOnce) {
  // E2 is left pending at the end of the first call; C0 then cuts it short and, read
  // again, starts a sequence that "a" cuts short: one U+FFFD for each, and "a" prints.
  Stream<Recorder> s(Recorder{});
  EXPECT_TRUE(s.nextSlice(std::string_view("\xe2")).ok());
  EXPECT_TRUE(s.nextSlice(std::string_view("\xc0"
                                           "a"))
                  .ok());
  // Two replacements, not one: had C0 been taken along with E2 there would be a single U+FFFD, and
  // had it been handled twice there would be three.
  EXPECT_EQ(s.handler().trace(), "print \"\\u{fffd}\\u{fffd}a\"");
}

// The ESC comes in a later call than the bytes it cuts off. The replacement has to be printed
// before the cursor moves, and the ESC must not be used up by it, or "[2A" would appear as text.
TEST(StreamUtf8Test, PendingSequenceBrokenByEsc) {
  Stream<Recorder> s(Recorder{});
  EXPECT_TRUE(s.nextSlice(std::string_view("\xe2\x82")).ok());
  EXPECT_TRUE(s.nextSlice(std::string_view("\x1b[2A")).ok());
  EXPECT_EQ(s.handler().trace(), "print \"\\u{fffd}\"; cursor_up 2");
}

}  // namespace
}  // namespace nuvix::terminal::vt
