// The Keyboard window's texts: event labels, pty bytes and code points.
#include <gtest/gtest.h>

#include <string>

#include "inspector/key_format.h"

namespace nuvix::inspector::key {
namespace {

using input::key::Key;

// The event points into text without copying it, so the string must outlive the event. The
// non-const reference also keeps a temporary from being passed.
surface::InspectorKeyEvent keyEvent(input::KeyEvent::Action action, Key k, input::Mods mods,
                                    std::string& text, bool composing = false) {
  surface::InspectorKeyEvent e;
  e.action = action;
  e.key = k;
  e.mods = mods;
  e.composing = composing;
  e.utf8 = text.empty() ? nullptr : reinterpret_cast<uint8_t*>(text.data());
  e.utf8_len = text.size();
  return e;
}

// Modifiers come in a fixed order, with 0110 giving Ctrl+Alt and 1001 giving Shift+Super. An
// unidentified key is shown by its text if it has any, and by its key name otherwise.
TEST(KeyFormat, LabelsNameTheActionModifiersAndKey) {
  using A = input::KeyEvent::Action;
  std::string none, accent = "\xc3\xa9";
  const struct {
    surface::InspectorKeyEvent e;
    const char* label;
  } cases[] = {
      {keyEvent(A::press, Key::key_c, 0b0110, none), "Press: Ctrl+Alt+key_c"},
      {keyEvent(A::release, Key::key_a, 0b1001, none), "Release: Shift+Super+key_a"},
      {keyEvent(A::repeat, Key::arrow_up, 0, none), "Repeat: arrow_up"},
      {keyEvent(A::press, Key::unidentified, 0, accent), "Press: \xc3\xa9"},
      {keyEvent(A::press, Key::unidentified, 0, none), "Press: unidentified"},
      {keyEvent(A::press, Key::key_e, 0, none, true), "Press: key_e (composing)"},
  };
  for (const auto& c : cases) {
    char buf[1024];
    EXPECT_EQ(label(c.e, buf), std::optional<std::string_view>(c.label));
  }
  // A label that does not fit gives no value instead of a cut text.
  char tiny[8];
  EXPECT_EQ(label(cases[0].e, tiny), std::nullopt);  // the window then shows "Key Event"
}

// Escape becomes "ESC " and control bytes, space and 0x7F become hex, with a blank after each.
// Other printable characters follow unchanged, so 'a' and 0x7F give "a0x7F ".
TEST(KeyFormat, PtyBytesShowEscapeAndControlsReadably) {
  const std::pair<std::string_view, const char*> cases[] = {
      {"\x1b[A", "ESC [A"}, {"\r", "0xD "},           {" ", "0x20 "},
      {"a\x7f", "a0x7F "},  {"\x1b\x1b", "ESC ESC "},
  };
  for (const auto& [bytes, text] : cases) {
    char buf[1024];
    EXPECT_EQ(ptyText(bytes, buf), std::optional<std::string_view>(text));
  }
  // "ESC [A" needs six characters, two more than there are.
  char tiny[4];
  EXPECT_EQ(ptyText("\x1b[A", tiny), std::nullopt);
}

// The text is decoded first, so an e with a combining accent shows two code points for three
// bytes, and a byte that is not UTF-8 replaces the whole output with a message.
TEST(KeyFormat, TextShowsItsCodePoints) {
  char buf[1024];
  EXPECT_EQ(utf8Text("a", buf), std::optional<std::string_view>("U+61 "));
  EXPECT_EQ(utf8Text("e\xcc\x81", buf), std::optional<std::string_view>("U+65 U+301 "));
  EXPECT_EQ(utf8Text("\xff", buf), std::optional<std::string_view>("(invalid utf-8)"));
  // "U+61 " fits in six characters but the second code point does not, and the partial text is not
  // returned.
  char tiny[6];
  EXPECT_EQ(utf8Text("ab", tiny), std::nullopt);
}

}  // namespace
}  // namespace nuvix::inspector::key
