/*
 * Checks the terminal's modes and three smaller pieces beside them: mouse flags, mouse shape names
 * and tab stops. One table gives each mode's number, kind, default and name, and the mode tests
 * walk it to compare lookups, defaults and single changes. `ModeState` holds current values, saved
 * values and creation defaults, and the tests follow what moves between them on save, restore and
 * reset. The mouse test goes through a whole `Terminal`, since there the order of mode changes
 * decides the flags.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "terminal/ansi/modes.h"
#include "terminal/ansi/mouse_shape.h"
#include "terminal/tabstops.h"
#include "terminal/terminal.h"

namespace nuvix::terminal {
namespace {

using ansi::Mode;
using ansi::ModePacked;
using ansi::ModeState;

// `number` alone doesn't identify a mode: 4 is `insert` with `ansi` true and `slow_scroll` with it
// false.
struct ModeRow {
  Mode mode;
  uint16_t number;
  bool ansi;
  bool on_by_default;
  const char* name;
};

// Every mode with the number and kind a program sets it by, its default and its name.
constexpr ModeRow kTable[] = {
    {Mode::disable_keyboard, 2, true, false, "disable_keyboard"},
    {Mode::insert, 4, true, false, "insert"},
    {Mode::send_receive_mode, 12, true, true, "send_receive_mode"},
    {Mode::linefeed, 20, true, false, "linefeed"},
    {Mode::cursor_keys, 1, false, false, "cursor_keys"},
    {Mode::column_132, 3, false, false, "132_column"},
    {Mode::slow_scroll, 4, false, false, "slow_scroll"},
    {Mode::reverse_colors, 5, false, false, "reverse_colors"},
    {Mode::origin, 6, false, false, "origin"},
    {Mode::wraparound, 7, false, true, "wraparound"},
    {Mode::autorepeat, 8, false, false, "autorepeat"},
    {Mode::mouse_event_x10, 9, false, false, "mouse_event_x10"},
    {Mode::cursor_blinking, 12, false, false, "cursor_blinking"},
    {Mode::cursor_visible, 25, false, true, "cursor_visible"},
    {Mode::enable_mode_3, 40, false, false, "enable_mode_3"},
    {Mode::reverse_wrap, 45, false, false, "reverse_wrap"},
    {Mode::alt_screen_legacy, 47, false, false, "alt_screen_legacy"},
    {Mode::keypad_keys, 66, false, false, "keypad_keys"},
    {Mode::enable_left_and_right_margin, 69, false, false, "enable_left_and_right_margin"},
    {Mode::mouse_event_normal, 1000, false, false, "mouse_event_normal"},
    {Mode::mouse_event_button, 1002, false, false, "mouse_event_button"},
    {Mode::mouse_event_any, 1003, false, false, "mouse_event_any"},
    {Mode::focus_event, 1004, false, false, "focus_event"},
    {Mode::mouse_format_utf8, 1005, false, false, "mouse_format_utf8"},
    {Mode::mouse_format_sgr, 1006, false, false, "mouse_format_sgr"},
    {Mode::mouse_alternate_scroll, 1007, false, true, "mouse_alternate_scroll"},
    {Mode::mouse_format_urxvt, 1015, false, false, "mouse_format_urxvt"},
    {Mode::mouse_format_sgr_pixels, 1016, false, false, "mouse_format_sgr_pixels"},
    {Mode::ignore_keypad_with_numlock, 1035, false, true, "ignore_keypad_with_numlock"},
    {Mode::alt_esc_prefix, 1036, false, true, "alt_esc_prefix"},
    {Mode::alt_sends_escape, 1039, false, false, "alt_sends_escape"},
    {Mode::reverse_wrap_extended, 1045, false, false, "reverse_wrap_extended"},
    {Mode::alt_screen, 1047, false, false, "alt_screen"},
    {Mode::save_cursor, 1048, false, false, "save_cursor"},
    {Mode::alt_screen_save_cursor_clear_enter, 1049, false, false,
     "alt_screen_save_cursor_clear_enter"},
    {Mode::bracketed_paste, 2004, false, false, "bracketed_paste"},
    {Mode::synchronized_output, 2026, false, false, "synchronized_output"},
    {Mode::grapheme_cluster, 2027, false, false, "grapheme_cluster"},
    {Mode::report_color_scheme, 2031, false, false, "report_color_scheme"},
    {Mode::in_band_size_reports, 2048, false, false, "in_band_size_reports"},
};
// Stops the build when the number of rows and `kModeCount` differ, so a new mode can't miss the
// loops below.
static_assert(std::size(kTable) == ansi::kModeCount);

TEST(Modes, EveryModeRoundTripsThroughItsNumber) {
  for (const ModeRow& row : kTable) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ansi::number(row.mode), row.number);
    EXPECT_EQ(ansi::isAnsi(row.mode), row.ansi);
    // The kind has to go back in with the number, or 12 could mean either `send_receive_mode` or
    // `cursor_blinking`.
    EXPECT_EQ(ansi::modeFromInt(ansi::number(row.mode), ansi::isAnsi(row.mode)), row.mode);
    EXPECT_EQ(ansi::enumName(row.mode), row.name);
    EXPECT_EQ(ansi::kDefaultModes.get(row.mode), row.on_by_default);
    EXPECT_EQ(ModeState().get(row.mode), row.on_by_default);
  }
}

TEST(Modes, ModeFromIntKeepsTheNamespacesApart) {
  struct Case {
    uint16_t number;
    bool ansi;
    std::optional<Mode> mode;
  };
  const Case cases[] = {
      {4, true, Mode::insert},
      {4, false, Mode::slow_scroll},
      {12, true, Mode::send_receive_mode},
      {12, false, Mode::cursor_blinking},
      {2, true, Mode::disable_keyboard},
      {2, false, std::nullopt},
      {7, true, std::nullopt},
      {1, true, std::nullopt},
      {25, true, std::nullopt},
      {1001, false, std::nullopt},
      {0, false, std::nullopt},
      {0, true, std::nullopt},
      // The identifier's ANSI bit never comes from the number.
      {0x8004, false, std::nullopt},
      {0x8004, true, std::nullopt},
      {0xFFFF, false, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ansi::modeFromInt(c.number, c.ansi), c.mode) << c.number << " ansi " << c.ansi;

  // Exactly the 40 table entries are found over the whole 16-bit range.
  size_t found = 0;
  // The counter is wider than 16 bits because a uint16_t would wrap from 0xFFFF to 0 and the loop
  // would never end.
  for (uint32_t n = 0; n <= 0xFFFF; ++n)
    for (bool ansi : {false, true})
      if (ansi::modeFromInt(static_cast<uint16_t>(n), ansi)) ++found;
  EXPECT_EQ(found, ansi::kModeCount);
}

// `restore` copies the saved slot into the current value and returns it, which is why its results
// are checked along with `get`.
TEST(Modes, SaveAndRestore) {
  // Created with other defaults: saved still starts as the built-in set.
  ModePacked creation = ansi::kDefaultModes;
  creation.set(Mode::wraparound, false);
  creation.set(Mode::insert, true);
  ModeState m = ModeState::init(creation);
  EXPECT_FALSE(m.get(Mode::wraparound));
  EXPECT_TRUE(m.get(Mode::insert));
  EXPECT_TRUE(m.restore(Mode::wraparound));  // never saved: the built-in default
  EXPECT_TRUE(m.get(Mode::wraparound));
  // Insert was on from creation, but its slot still holds the built-in false, so restoring turns
  // it off.
  EXPECT_FALSE(m.restore(Mode::insert));
  EXPECT_FALSE(m.get(Mode::insert));

  // Each mode has its own slot; a second save replaces the first.
  m.set(Mode::origin, true);
  m.save(Mode::origin);
  m.set(Mode::wraparound, false);
  m.set(Mode::origin, false);
  // Origin is off at this point, so this save overwrites the true stored above. The value is then
  // switched on again to show that the false comes from the slot.
  m.save(Mode::origin);
  m.set(Mode::origin, true);
  EXPECT_FALSE(m.restore(Mode::origin));
  // Wraparound was switched off but not saved, and the two saves of origin left its slot at the
  // built-in true.
  EXPECT_TRUE(m.restore(Mode::wraparound));

  // Reset: values to the creation defaults, saved to the built-in set.
  m.save(Mode::insert);
  m.reset();
  // Wraparound is on and insert off before the reset, the reverse of `creation`, so equality here
  // shows that both were put back.
  EXPECT_EQ(m.values, creation);
  EXPECT_EQ(m.saved, ansi::kDefaultModes);
  EXPECT_EQ(m.defaults, creation);
}

TEST(Modes, EachModeIsSetOnItsOwn) {
  ModeState m;
  for (const ModeRow& row : kTable) {
    m.set(row.mode, !row.on_by_default);
    // `!=` acts as exclusive or: only the row's own mode is expected to differ from its default.
    // For wraparound, on by default, true != true gives false; for the others x != false gives x.
    for (const ModeRow& other : kTable)
      EXPECT_EQ(m.get(other.mode), other.on_by_default != (other.mode == row.mode))
          << row.name << " changed " << other.name;
    // Undone before the next row, which expects the other modes at their defaults.
    m.set(row.mode, row.on_by_default);
  }
  EXPECT_EQ(m.values, ansi::kDefaultModes);
}

// The flags keep one mouse event and one mouse format. Switching on a mode of either group selects
// it, switching one off returns that group to `none` or `x10`, and the other group stays as it
// was.
TEST(Modes, MouseModesDriveTheFlags) {
  using E = Terminal::Flags::MouseEvent;
  using F = Terminal::Flags::MouseFormat;
  Terminal t;
  Terminal::Options o;
  o.cols = 10;
  o.rows = 3;
  ASSERT_TRUE(t.init(Allocator::heap(), o));
  ASSERT_TRUE(t.setMode(Mode::mouse_event_normal, true));
  ASSERT_TRUE(t.setMode(Mode::mouse_format_sgr, true));
  EXPECT_EQ(t.flags().mouseEvent(), E::normal);
  EXPECT_EQ(t.flags().mouseFormat(), F::sgr);
  ASSERT_TRUE(t.setMode(Mode::mouse_format_sgr, false));
  EXPECT_EQ(t.flags().mouseFormat(), F::x10);
  EXPECT_EQ(t.flags().mouseEvent(), E::normal);
  // The last change wins, whichever mode it names.
  ASSERT_TRUE(t.setMode(Mode::mouse_event_any, true));
  // `mouse_event_x10` was not on, yet switching it off clears the event that `mouse_event_any` had
  // set.
  ASSERT_TRUE(t.setMode(Mode::mouse_event_x10, false));
  EXPECT_EQ(t.flags().mouseEvent(), E::none);
  ASSERT_TRUE(t.setMode(Mode::mouse_format_sgr_pixels, true));
  EXPECT_EQ(t.flags().mouseFormat(), F::sgr_pixels);
  EXPECT_EQ(t.flags().mouseEvent(), E::none);
  ASSERT_TRUE(t.setMode(Mode::insert, true));  // not a mouse mode
  EXPECT_EQ(t.flags().mouseFormat(), F::sgr_pixels);
  EXPECT_TRUE(t.flags().get(Terminal::Flags::kFocused));
}

// Several names may lead to one shape, as `hand` and `pointer` do, but the match is exact: a
// capital, a trailing space or the underscore in `zoom_in` finds nothing.
TEST(MouseShape, FromString) {
  using S = ansi::MouseShape;
  struct Case {
    const char* text;
    std::optional<S> shape;
  };
  const Case cases[] = {
      {"default", S::default_},
      {"left_ptr", S::default_},
      {"hand", S::pointer},
      {"pointer", S::pointer},
      {"Pointer", std::nullopt},
      {"text", S::text},
      {"xterm", S::text},
      {"zoom-out", S::zoom_out},
      {"bottom_right_corner", S::se_resize},
      {"nwse-resize", S::nwse_resize},
      {"hand1", S::grab},
      {"dnd-no-drop", S::no_drop},
      {"", std::nullopt},
      {"cel", std::nullopt},
      {"bottom_right_corner_", std::nullopt},
      {"pointer ", std::nullopt},
      {"zoom_in", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ansi::mouseShapeFromString(c.text), c.shape) << c.text;

  // Every shape's own name comes back to it.
  std::set<std::string> names;
  // The cast needs the shapes numbered from 0 to `kMouseShapeCount` - 1 without gaps.
  for (uint32_t i = 0; i < ansi::kMouseShapeCount; ++i) {
    const auto s = static_cast<S>(i);
    const std::string_view n = ansi::name(s);
    EXPECT_EQ(ansi::mouseShapeFromString(n), s) << n;
    names.insert(std::string(n));
  }
  EXPECT_EQ(names.size(), ansi::kMouseShapeCount);
  EXPECT_EQ(ansi::name(S::context_menu), "context-menu");
}

// With an interval of 8, stops fall on multiples of 8 except column 0 and the last column. That is
// why 9 columns have none: column 8 is the last.
TEST(Tabstops, DefaultsAndWideTerminals) {
  struct Case {
    size_t cols;
    std::vector<size_t> stops;
  };
  const Case cases[] = {
      {9, {}},
      {10, {8}},
      {17, {8}},  // 16 is the last column
      {18, {8, 16}},
  };
  for (const Case& c : cases) {
    auto t = Tabstops::init(Allocator::heap(), c.cols, 8);
    ASSERT_TRUE(t);
    std::vector<size_t> got;
    for (size_t col = 0; col < c.cols; ++col)
      if (t->get(col)) got.push_back(col);
    EXPECT_EQ(got, c.stops) << c.cols << " columns";
  }

  auto wide = Tabstops::init(Allocator::heap(), 1000, 8);
  ASSERT_TRUE(wide);
  EXPECT_TRUE(wide->get(504));
  EXPECT_TRUE(wide->get(512));
  EXPECT_TRUE(wide->get(992));
  EXPECT_FALSE(wide->get(999));
  wide->unset(512);
  wide->set(777);
  EXPECT_FALSE(wide->get(512));
  EXPECT_TRUE(wide->get(777));
  EXPECT_FALSE(wide->get(775));
  wide->clearAll();
  for (size_t col = 0; col < 1000; ++col)
    ASSERT_FALSE(wide->get(col)) << col;
  // `reset` works from the emptied set: 520 = 65 × 8 is a stop again, while 777, set by hand
  // earlier, does not return.
  wide->reset(8);
  EXPECT_TRUE(wide->get(520));
  EXPECT_FALSE(wide->get(777));
  // Columns past the end read as no stop and writes there are ignored.
  wide->set(1000);
  EXPECT_FALSE(wide->get(1000));
}

}  // namespace
}  // namespace nuvix::terminal
