/*
 * Checks the key encoder by building key events and terminal options, encoding them, and comparing
 * the bytes with the exact escape sequences expected. Small builder functions wrap one another to
 * shape an event or an option set, and one table runs those pairs through a writer on a fresh
 * buffer for each row. The remaining tests look at what the table can't show: which characters the
 * US layout gives, what happens when a sequence outgrows a 38-byte buffer with and without memory
 * to grow into, and that short sequences allocate nothing.
 */
#include "input/key_encode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/alloc_counter.h"
#include "support/failing_allocator.h"

namespace nuvix::input {
namespace {

using key::Key;
using key_encode::Options;
namespace kf = key_encode::kitty_flags;

// In the expected sequences the modifier parameter is 1 plus shift 1, alt 2, ctrl 4 and super 8,
// so ctrl+shift reads 6 and all four read 16. That numbering belongs to the output and says
// nothing about the bit values of these constants.
constexpr Mods kShift = mods::shift;
constexpr Mods kCtrl = mods::ctrl;
constexpr Mods kAlt = mods::alt;
constexpr Mods kSuper = mods::super;

// A press with the text a US layout gives and that layout's unshifted character.
KeyEvent press(Key k, std::string_view text = {}, Mods m = 0) {
  KeyEvent e;
  e.key = k;
  e.text = text;
  e.mods = m;
  // Keys without a character get 0 here. The character depends on the key alone, so shift+a still
  // carries 'a' while its text is "A".
  e.unshifted_codepoint = key::codepoint(k).value_or(0);
  return e;
}
// A repeat encodes like a press unless kitty report_events is on, which adds event type 2: ctrl+a
// becomes 97;5:2.
KeyEvent repeat(KeyEvent e) {
  e.action = KeyEvent::Action::repeat;
  return e;
}
// A release writes nothing in the legacy encoding. With report_events it carries event type 3, and
// the modifier parameter is then written even when it is 1, as in 97;1:3. Enter's release stays
// silent unless report_all is on too.
KeyEvent release(KeyEvent e) {
  e.action = KeyEvent::Action::release;
  return e;
}
// Marks modifiers the layout already used to produce the text; they also stay in mods. With
// alt_esc_prefix, alt+e giving é is sent as ESC and 'e', but once alt is consumed the two bytes of
// é go out alone.
KeyEvent consumed(KeyEvent e, Mods m) {
  e.consumed_mods = m;
  return e;
}
// While composing, the table expects output for modifier keys only, and for those only when kitty
// report_all is set.
KeyEvent composing(KeyEvent e) {
  e.composing = true;
  return e;
}
// Replaces the US character that press filled in, to stand for another layout. Key::key_q with 'a'
// is a layout whose Q position types a: report_alternates then gives 97 as the key and 113, the US
// q, as the base key.
KeyEvent unshifted(KeyEvent e, uint32_t cp) {
  e.unshifted_codepoint = cp;
  return e;
}

// Default options are the baseline: the other builders start from the same defaults and change
// only what they are about, so a row's result can be put down to that setting.
Options legacy() {
  return {};
}
// Turns the unmodified cursor sequence from ESC [ A into ESC O A. With a modifier the ESC [ 1;2A
// form is kept, since the table expects the same bytes in both modes.
Options decckm() {
  Options o;
  o.cursor_key_application = true;
  return o;
}
Options keypadApp() {
  Options o;
  o.keypad_key_application = true;
  return o;
}
// Builds on keypadApp so that both settings are on together. Numpad 5 then gives "5" instead of
// ESC O u, and the row's event carries no num_lock modifier.
Options keypadAppIgnoredWithNumLock() {
  Options o = keypadApp();
  o.ignore_keypad_with_numlock = true;
  return o;
}
// Matters for alt with a printable key: alt+b is "b" by default and ESC b with this set. Alt+enter
// and ctrl+alt+a get their ESC prefix without it.
Options altEsc() {
  Options o;
  o.alt_esc_prefix = true;
  return o;
}
// Shift+a becomes 27;2;65, where 2 is shift and 65 is 'A'. Not every modified key changes: ctrl+a
// stays 0x01, alt+a stays "a" and shift+1 stays "!".
Options state2() {
  Options o;
  o.modify_other_keys_state_2 = true;
  return o;
}
// Flags are combined with | by the caller and replace the whole set.
Options kitty(key_encode::KittyFlags flags) {
  Options o;
  o.kitty_flags = flags;
  return o;
}

// Returns a copy because the writer's bytes live either in buf or in memory the writer frees, and
// both are gone on return. The check is an EXPECT since gtest's ASSERT macros need a function
// returning void.
std::string encoded(const KeyEvent& e, const Options& o) {
  char buf[38];
  ByteWriter w(buf, Allocator::heap());
  EXPECT_TRUE(key_encode::encode(w, e, o));
  return std::string(w.bytes());
}

// The expected bytes are a view with its own length because ctrl+2 and ctrl+space produce a single
// NUL. Those rows pass the length 1 explicitly; built from the bare literal, the view would be
// empty.
struct Case {
  const char* name;
  KeyEvent event;
  Options opts;
  std::string_view expected;
};

// Full kitty sequences read key:shifted:base ; modifiers:event ; text. Shift+a repeating with
// every flag gives 97:65;2:2;65. A field with nothing to say is left empty when a later one
// follows, so plain a with associated text is 97;;97 and a base key without a shifted one is
// 97::113. Caps lock adds 64 to the modifier parameter and num lock 128, giving 65 and 129.
TEST(KeyEncode, Table) {
  // An empty expectation means the event writes nothing and encoding still succeeds. Literals such
  // as ESC followed by b or e are split in two because a hex escape takes in every hex digit after
  // it, so "\x1bb" would be one escape.
  const Case cases[] = {
      // Cursor keys: normal and application mode, modifier parameters.
      {"up", press(Key::arrow_up), legacy(), "\x1b[A"},
      {"up decckm", press(Key::arrow_up), decckm(), "\x1bOA"},
      {"shift+up", press(Key::arrow_up, {}, kShift), legacy(), "\x1b[1;2A"},
      {"shift+up decckm", press(Key::arrow_up, {}, kShift), decckm(), "\x1b[1;2A"},
      {"all mods up", press(Key::arrow_up, {}, kShift | kCtrl | kAlt | kSuper), legacy(),
       "\x1b[1;16A"},
      {"home decckm", press(Key::home), decckm(), "\x1bOH"},
      {"ctrl+end", press(Key::end, {}, kCtrl), legacy(), "\x1b[1;5F"},
      {"numpad begin", press(Key::numpad_begin), legacy(), "\x1b[E"},
      {"caps lock does not modify up", press(Key::arrow_up, {}, mods::caps_lock), legacy(),
       "\x1b[A"},
      // Function and editing keys.
      {"f1", press(Key::f1), legacy(), "\x1bOP"},
      {"ctrl+f1", press(Key::f1, {}, kCtrl), legacy(), "\x1b[1;5P"},
      {"f3", press(Key::f3), legacy(), "\x1bOR"},
      {"ctrl+f3", press(Key::f3, {}, kCtrl), legacy(), "\x1b[13;5~"},
      {"f12", press(Key::f12), legacy(), "\x1b[24~"},
      {"f13", press(Key::f13), legacy(), ""},
      {"delete", press(Key::delete_), legacy(), "\x1b[3~"},
      {"shift+page up", press(Key::page_up, {}, kShift), legacy(), "\x1b[5;2~"},
      {"numpad insert", press(Key::numpad_insert), legacy(), "\x1b[2~"},
      // The keypad.
      {"numpad 5", press(Key::numpad_5, "5"), legacy(), "5"},
      {"numpad 5 keypad app", press(Key::numpad_5, "5"), keypadApp(), "\x1bOu"},
      {"numpad 5 ignored with num lock", press(Key::numpad_5, "5"), keypadAppIgnoredWithNumLock(),
       "5"},
      {"shift+numpad 0 keypad app", press(Key::numpad_0, "0", kShift), keypadApp(), "\x1bO2p"},
      {"numpad enter", press(Key::numpad_enter, "\r"), legacy(), "\r"},
      {"ctrl+numpad enter", press(Key::numpad_enter, "\r", kCtrl), legacy(), "\r"},
      {"numpad enter keypad app", press(Key::numpad_enter, "\r"), keypadApp(), "\x1bOM"},
      // Control characters.
      {"ctrl+a", press(Key::key_a, "a", kCtrl), legacy(), "\x01"},
      {"ctrl+alt+a", press(Key::key_a, "a", kCtrl | kAlt), legacy(), "\x1b\x01"},
      {"ctrl+i", press(Key::key_i, "i", kCtrl), legacy(), "\x1b[105;5u"},
      {"ctrl+m", press(Key::key_m, "m", kCtrl), legacy(), "\x1b[109;5u"},
      {"ctrl+[", press(Key::bracket_left, "[", kCtrl), legacy(), "\x1b[91;5u"},
      {"ctrl+shift+a", press(Key::key_a, "A", kCtrl | kShift), legacy(), "\x1b[97;6u"},
      {"ctrl+2", press(Key::digit_2, "2", kCtrl), legacy(), std::string_view("\0", 1)},
      {"ctrl+space", press(Key::space, " ", kCtrl), legacy(), std::string_view("\0", 1)},
      {"ctrl+shift+/ gives ?", press(Key::slash, "?", kCtrl | kShift), legacy(), "\x7f"},
      {"caps-locked ctrl+a", unshifted(press(Key::key_a, "A", kCtrl | mods::caps_lock), 'a'),
       legacy(), "\x01"},
      {"ctrl+a without text", press(Key::key_a, {}, kCtrl), legacy(), "\x01"},
      {"ctrl+super+a", press(Key::key_a, "a", kCtrl | kSuper), legacy(), "\x1b[97;5u"},
      // Alt.
      {"alt+b", press(Key::key_b, "b", kAlt), legacy(), "b"},
      {"alt+b alt esc", press(Key::key_b, "b", kAlt), altEsc(),
       "\x1b"
       "b"},
      {"alt+b no text alt esc", press(Key::key_b, {}, kAlt), altEsc(),
       "\x1b"
       "b"},
      {"alt+b no text", press(Key::key_b, {}, kAlt), legacy(), ""},
      {"alt+e gives é, alt esc", press(Key::key_e, "\xc3\xa9", kAlt), altEsc(),
       "\x1b"
       "e"},
      {"alt consumed by layout", consumed(press(Key::key_e, "\xc3\xa9", kAlt), kAlt), altEsc(),
       "\xc3\xa9"},
      // modifyOtherKeys level 2.
      {"state 2 shift+a", press(Key::key_a, "A", kShift), state2(), "\x1b[27;2;65~"},
      {"state 2 alt+a", press(Key::key_a, "a", kAlt), state2(), "a"},
      {"state 2 ctrl+shift+a", press(Key::key_a, "A", kCtrl | kShift), state2(), "\x1b[27;6;65~"},
      {"state 2 ctrl+a", press(Key::key_a, "a", kCtrl), state2(), "\x01"},
      {"state 2 shift+1", press(Key::digit_1, "!", kShift), state2(), "!"},
      {"state 2 shift+space", press(Key::space, " ", kShift), state2(), "\x1b[27;2;32~"},
      {"shift+tab", press(Key::tab, "\t", kShift), legacy(), "\x1b[Z"},
      {"state 2 shift+tab", press(Key::tab, "\t", kShift), state2(), "\x1b[27;2;9~"},
      {"alt+tab", press(Key::tab, "\t", kAlt), legacy(), "\x1b\t"},
      {"state 2 alt+tab", press(Key::tab, "\t", kAlt), state2(), "\x1b[27;3;9~"},
      {"ctrl+tab", press(Key::tab, "\t", kCtrl), legacy(), "\x1b[27;5;9~"},
      {"shift+enter", press(Key::enter, "\r", kShift), legacy(), "\x1b[27;2;13~"},
      {"state 2 shift+enter", press(Key::enter, "\r", kShift), state2(), "\x1b[27;2;13~"},
      {"alt+enter", press(Key::enter, "\r", kAlt), legacy(), "\x1b\r"},
      {"state 2 alt+enter", press(Key::enter, "\r", kAlt), state2(), "\x1b[27;3;13~"},
      {"escape", press(Key::escape, "\x1b"), legacy(), "\x1b"},
      {"alt+escape", press(Key::escape, "\x1b", kAlt), legacy(), "\x1b\x1b"},
      {"ctrl+escape", press(Key::escape, {}, kCtrl), legacy(), "\x1b[27;5;27~"},
      // Backspace.
      {"backspace", press(Key::backspace, "\x7f"), legacy(), "\x7f"},
      {"ctrl+backspace", press(Key::backspace, "\x08", kCtrl), legacy(), "\x08"},
      {"alt+backspace", press(Key::backspace, "\x7f", kAlt), legacy(), "\x1b\x7f"},
      {"shift+backspace", press(Key::backspace, {}, kShift), legacy(), "\x7f"},
      {"ctrl+alt+backspace", press(Key::backspace, {}, kCtrl | kAlt), legacy(), "\x1b\x08"},
      {"shift+ctrl+alt+backspace", press(Key::backspace, {}, kShift | kCtrl | kAlt), legacy(),
       "\x7f"},
      {"state 2 shift+ctrl+alt+backspace", press(Key::backspace, {}, kShift | kCtrl | kAlt),
       state2(), "\x1b[27;8;127~"},
      {"state 2 ctrl+backspace", press(Key::backspace, {}, kCtrl), state2(), "\x08"},
      {"state 2 backspace", press(Key::backspace, {}), state2(), "\x7f"},
      // Text from an input method on enter and backspace.
      {"enter with committed text", press(Key::enter, "\xe6\x97\xa5"), legacy(), "\xe6\x97\xa5"},
      {"backspace with printable text", press(Key::backspace, "x"), legacy(), ""},
      // Events that write nothing, and text passed through.
      {"release", release(press(Key::key_a, "a")), legacy(), ""},
      {"composing", composing(press(Key::key_a, "a")), legacy(), ""},
      {"repeat", repeat(press(Key::key_a, "a")), legacy(), "a"},
      {"plain text", press(Key::key_a, "a"), legacy(), "a"},
      {"invalid utf-8 written unchanged", press(Key::unidentified, "\xff\xfe", kCtrl), legacy(),
       "\xff\xfe"},
      {"ctrl with longer text uses the key's character", press(Key::key_a, "\xff\xfe", kCtrl),
       legacy(), "\x01"},

      // Kitty, disambiguate only.
      {"kitty a", press(Key::key_a, "a"), kitty(kf::disambiguate), "a"},
      {"kitty ctrl+a", press(Key::key_a, "a", kCtrl), kitty(kf::disambiguate), "\x1b[97;5u"},
      {"kitty escape", press(Key::escape, "\x1b"), kitty(kf::disambiguate), "\x1b[27u"},
      {"kitty enter", press(Key::enter, "\r"), kitty(kf::disambiguate), "\r"},
      {"kitty shift+enter", press(Key::enter, "\r", kShift), kitty(kf::disambiguate), "\x1b[13;2u"},
      {"kitty tab", press(Key::tab, "\t"), kitty(kf::disambiguate), "\t"},
      {"kitty backspace", press(Key::backspace, "\x7f"), kitty(kf::disambiguate), "\x7f"},
      {"kitty up", press(Key::arrow_up), kitty(kf::disambiguate), "\x1b[A"},
      {"kitty shift+up", press(Key::arrow_up, {}, kShift), kitty(kf::disambiguate), "\x1b[1;2A"},
      {"kitty shift+a consumed", consumed(press(Key::key_a, "A", kShift), kShift),
       kitty(kf::disambiguate), "A"},
      {"kitty ctrl+f1", press(Key::f1, {}, kCtrl), kitty(kf::disambiguate), "\x1b[1;5P"},
      {"kitty f3", press(Key::f3), kitty(kf::disambiguate), "\x1b[13~"},
      {"kitty shift+delete", press(Key::delete_, {}, kShift), kitty(kf::disambiguate), "\x1b[3;2~"},
      {"kitty f13", press(Key::f13), kitty(kf::disambiguate), "\x1b[57376u"},
      {"kitty numpad 1 keeps its text", press(Key::numpad_1, "1"), kitty(kf::disambiguate), "1"},
      {"kitty enter with committed text", press(Key::enter, "\xe6\x97\xa5", kShift),
       kitty(kf::disambiguate), "\xe6\x97\xa5"},
      {"kitty backspace with printable text", press(Key::backspace, "x"), kitty(kf::disambiguate),
       ""},
      {"kitty release without report_events", release(press(Key::key_a, "a")),
       kitty(kf::disambiguate), ""},
      {"kitty left shift without report_all", press(Key::shift_left, {}, kShift),
       kitty(kf::disambiguate), ""},
      // Kitty with report_events.
      {"kitty repeat ctrl+a", repeat(press(Key::key_a, "a", kCtrl)),
       kitty(kf::disambiguate | kf::report_events), "\x1b[97;5:2u"},
      {"kitty release a", release(press(Key::key_a, "a")),
       kitty(kf::disambiguate | kf::report_events), "\x1b[97;1:3u"},
      {"kitty release enter", release(press(Key::enter, "\r")),
       kitty(kf::disambiguate | kf::report_events), ""},
      {"kitty up press", press(Key::arrow_up), kitty(kf::disambiguate | kf::report_events),
       "\x1b[1;1:1A"},
      {"kitty ctrl+a press", press(Key::key_a, "a", kCtrl),
       kitty(kf::disambiguate | kf::report_events), "\x1b[97;5u"},
      // Kitty with report_all.
      {"kitty report_all a", press(Key::key_a, "a"), kitty(kf::report_all), "\x1b[97u"},
      {"kitty report_all enter", press(Key::enter, "\r"), kitty(kf::report_all), "\x1b[13u"},
      {"kitty report_all release enter", release(press(Key::enter, "\r")),
       kitty(kf::report_all | kf::report_events), "\x1b[13;1:3u"},
      {"kitty report_all caps-locked a", unshifted(press(Key::key_a, "A", mods::caps_lock), 'a'),
       kitty(kf::report_all), "\x1b[97;65u"},
      {"kitty report_all num lock numpad 1", press(Key::numpad_1, "1", mods::num_lock),
       kitty(kf::report_all), "\x1b[57400;129u"},
      {"kitty report_all and alternates shift+a", press(Key::key_a, "A", kShift),
       kitty(kf::report_all | kf::report_alternates), "\x1b[97:65;2u"},
      {"kitty alternates base key of another layout", unshifted(press(Key::key_q, "a"), 'a'),
       kitty(kf::report_all | kf::report_alternates), "\x1b[97::113u"},
      {"kitty alternates shifted and base", unshifted(press(Key::key_q, "A", kShift), 'a'),
       kitty(kf::report_all | kf::report_alternates), "\x1b[97:65:113;2u"},
      {"kitty alternates not for functional keys", press(Key::arrow_up, {}, kShift),
       kitty(kf::report_all | kf::report_alternates), "\x1b[1;2A"},
      {"kitty report_all and associated a", press(Key::key_a, "a"),
       kitty(kf::report_all | kf::report_associated), "\x1b[97;;97u"},
      {"kitty report_all and associated shift+a", press(Key::key_a, "A", kShift),
       kitty(kf::report_all | kf::report_associated), "\x1b[97;2;65u"},
      {"kitty associated text of two code points", unshifted(press(Key::key_a, "ab"), 'a'),
       kitty(kf::report_all | kf::report_associated), "\x1b[97;;97:98u"},
      {"kitty no associated text with ctrl", press(Key::key_a, "a", kCtrl),
       kitty(kf::report_all | kf::report_associated), "\x1b[97;5u"},
      {"kitty left shift press", press(Key::shift_left, {}, kShift),
       kitty(kf::report_all | kf::report_associated), "\x1b[57441;2u"},
      // Every flag at once.
      {"kitty all a", press(Key::key_a, "a"), kitty(kf::all), "\x1b[97;;97u"},
      {"kitty all shift+a", press(Key::key_a, "A", kShift), kitty(kf::all), "\x1b[97:65;2;65u"},
      {"kitty all repeat shift+a", repeat(press(Key::key_a, "A", kShift)), kitty(kf::all),
       "\x1b[97:65;2:2;65u"},
      {"kitty all release a", release(press(Key::key_a, "a")), kitty(kf::all), "\x1b[97;1:3u"},
      {"kitty all up", press(Key::arrow_up), kitty(kf::all), "\x1b[1;1:1A"},
      {"kitty all release ctrl+enter", release(press(Key::enter, {}, kCtrl)), kitty(kf::all),
       "\x1b[13;5:3u"},
      {"kitty all right ctrl release", release(press(Key::control_right)), kitty(kf::all),
       "\x1b[57448;1:3u"},
      // Composing: only modifier keys.
      {"kitty composing a", composing(press(Key::key_a, "a")), kitty(kf::all), ""},
      {"kitty composing left shift", composing(press(Key::shift_left, {}, kShift)), kitty(kf::all),
       "\x1b[57441;2u"},
      {"kitty composing left shift without report_all",
       composing(press(Key::shift_left, {}, kShift)), kitty(kf::disambiguate), ""},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message. The comparison below is an EXPECT, so one wrong row
    // doesn't hide the ones after it.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encoded(c.event, c.opts), std::string(c.expected));
  }
}

// The press builder takes its unshifted character from this function, so a wrong value here would
// also disturb the table's rows.
TEST(KeyEncode, CodepointsOfTheUsLayout) {
  EXPECT_EQ(key::codepoint(Key::key_a), 'a');
  EXPECT_EQ(key::codepoint(Key::key_z), 'z');
  EXPECT_EQ(key::codepoint(Key::digit_0), '0');
  EXPECT_EQ(key::codepoint(Key::numpad_9), '9');
  EXPECT_EQ(key::codepoint(Key::numpad_multiply), '*');
  EXPECT_EQ(key::codepoint(Key::tab), '\t');
  EXPECT_EQ(key::codepoint(Key::quote), '\'');
  // Enter, backspace and escape have no character although tab does, so press leaves 0 for them.
  for (Key k : {Key::enter, Key::backspace, Key::escape, Key::f1, Key::arrow_up,
                Key::intl_backslash, Key::numpad_enter, Key::unidentified})
    EXPECT_FALSE(key::codepoint(k)) << key::name(k);
}

// Associated text longer than the inline buffer: the fixed writer reports that it is out
// of room without writing past it, and a growing writer delivers the whole sequence.
TEST(KeyEncode, LongEncodingNeedsAGrowingWriter) {
  // Each x after the first costs four bytes (":120"), so the sequence is 10 + 29 * 4 + 1 = 127
  // bytes, well over 38.
  const std::string text(30, 'x');
  const KeyEvent e = unshifted(press(Key::key_x, text), 'x');
  const Options o = kitty(kf::report_all | kf::report_associated);

  // The writer is given only the first 38 bytes; the last four are a guard whose filler must
  // survive.
  char fixed[38 + 4];
  std::fill(std::begin(fixed), std::end(fixed), '#');
  ByteWriter w(std::span(fixed, 38));
  auto r = key_encode::encode(w, e, o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), WriteError::NoSpaceLeft);
  // The count is needed because the array has no terminating NUL.
  EXPECT_EQ(std::string(fixed + 38, 4), "####");

  char buf[38];
  // Declared outside the block so that its live count can still be read once the writer is
  // destroyed.
  testing::FailingAllocator alloc;
  {
    ByteWriter g(buf, alloc.allocator());
    ASSERT_TRUE(key_encode::encode(g, e, o));
    std::string expected = "\x1b[120;;120";
    // Starts at 1 because the first code point is already in the string, without a colon before
    // it.
    for (int i = 1; i < 30; ++i)
      expected += ":120";
    expected += "u";
    EXPECT_EQ(g.bytes(), expected);
    EXPECT_TRUE(g.grown());
  }
  // The writer has gone out of scope, so the buffer it grew into must have been given back.
  EXPECT_EQ(alloc.live(), 0u);

  // Refuses the very first allocation. The failure is then OutOfMemory, which tells a writer that
  // tried to grow from a fixed one that reports NoSpaceLeft.
  testing::FailingAllocator none(0);
  ByteWriter g(buf, none.allocator());
  r = key_encode::encode(g, e, o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), WriteError::OutOfMemory);
}

// The longest of these sequences, the repeated shift+a with all flags, is 15 bytes, so each fits
// the 38-byte buffer.
TEST(KeyEncode, ShortEncodingsAllocateNothing) {
  const std::vector<std::pair<KeyEvent, Options>> events = {
      {press(Key::key_a, "a"), legacy()},
      {press(Key::arrow_up, {}, kShift | kCtrl | kAlt | kSuper), legacy()},
      {press(Key::key_i, "i", kCtrl), legacy()},
      {repeat(press(Key::key_a, "A", kShift)), kitty(kf::all)},
  };
  for (const auto& [e, o] : events) {
    char buf[38];
    // Created after the vector, which allocates for itself, and before the writer, so that
    // constructing the writer is covered as well as encoding.
    testing::AllocationCounter counter;
    ByteWriter w(buf, Allocator::heap());
    ASSERT_TRUE(key_encode::encode(w, e, o));
    // Without this, an event that wrote nothing would pass the two checks below for the wrong
    // reason.
    EXPECT_FALSE(w.empty());
    EXPECT_FALSE(w.grown());
    EXPECT_EQ(counter.allocations(), 0u);
  }
}

}  // namespace
}  // namespace nuvix::input
