/*
 * Checks the byte sequences that report() produces for mouse events across the reporting modes and
 * five wire formats. The helpers build options for a fixed surface and events at cell centres, and
 * most tests compare the returned bytes with literal escape sequences. An event carries both a
 * cell and a pixel position: the cell supplies the coordinates in four of the formats, while the
 * position supplies those of SGR pixels and decides whether the event lies on the surface. The
 * last reported cell is held by the caller and passed in by reference, so tests of repeated motion
 * must keep one variable across calls.
 */
#include "input/mouse_encode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/log_capture.h"

namespace nuvix::input::mouse_encode {
namespace {

using B = MouseButton;
using A = MouseAction;

// A grid of 10 × 20 pixel cells behind 4 pixels of padding on the left and 6 on top.
constexpr double kCellW = 10, kCellH = 20, kPadLeft = 4, kPadTop = 6;

// The screen size follows from the grid and the padding: 4 + 80 × 10 = 804 wide and 6 + 30 × 20 =
// 606 high, so the surface holds columns 0 to 79 and rows 0 to 29 with no padding on the right or
// bottom.
Options opts(EventMode mode, Format format) {
  Options o;
  o.event_mode = mode;
  o.format = format;
  o.screen_width = 804;
  o.screen_height = 606;
  o.padding_left = kPadLeft;
  o.padding_top = kPadTop;
  return o;
}

// An event in the middle of a cell.
Event at(std::optional<B> button, A action, uint16_t col, uint32_t row, Mods m = 0) {
  // The cell and the pixel position are set to agree. Cell (2, 3) gives x = 4 + 20 + 5 = 29 and y
  // = 6 + 60 + 10 = 76, which SGR pixels reports as 25;70 once the padding is taken off. Tests
  // that need the two to differ overwrite x and y afterwards.
  Event e;
  e.button = button;
  e.action = action;
  e.mods = m;
  e.cell = {col, row};
  e.x = kPadLeft + col * kCellW + kCellW / 2;
  e.y = kPadTop + row * kCellH + kCellH / 2;
  return e;
}

// Starts with an empty last reported cell on each call, so a motion is not dropped here as a
// repeat. An error fails the test and yields a marker text, which keeps it distinct from the empty
// string that stands for an event with no report.
std::string bytes(const Event& e, const Options& o) {
  std::optional<Cell> report_cell;
  auto r = report(e, o, report_cell);
  EXPECT_TRUE(r);
  return r ? std::string(r->view()) : std::string("<error>");
}

// The order must match the columns of Row::expected, because the table test uses one index for
// both.
constexpr Format kFormats[] = {Format::x10, Format::utf8, Format::sgr, Format::urxvt,
                               Format::sgr_pixels};

// One event in one mode with its five results. An empty expected string means that the event is
// accepted without error but produces no bytes.
struct Row {
  const char* name;
  EventMode mode;
  Event event;
  // By format: X10, UTF-8, SGR, urxvt, SGR pixels.
  std::string_view expected[5];
};

// Runs the whole table through the five formats. Modes decide whether an event is reported at all,
// so a row for a filtered event is empty throughout, whereas a button without an SGR code leaves
// only the two SGR columns empty.
TEST(MouseEncode, EveryModeAndFormat) {
  // The button code is a sum: right is 2, shift adds 4, alt 8, ctrl 16 and motion 32, so
  // ctrl+shift+right is 22. X10, UTF-8 and urxvt add 32 to it, giving 54 or '6'. X10 and UTF-8
  // also send a coordinate as the character 33 above its zero-based value, so column 2 becomes
  // '#'. A release is code 3 in these three formats, while SGR keeps the button and ends in 'm'.
  // Motion without a button uses 3 + 32 = 35.
  const Row rows[] = {
      {"normal left press",
       EventMode::normal,
       at(B::left, A::press, 2, 3),
       {"\x1b[M #$", "\x1b[M #$", "\x1b[<0;3;4M", "\x1b[32;3;4M", "\x1b[<0;25;70M"}},
      {"normal left release",
       EventMode::normal,
       at(B::left, A::release, 2, 3),
       {"\x1b[M##$", "\x1b[M##$", "\x1b[<0;3;4m", "\x1b[35;3;4M", "\x1b[<0;25;70m"}},
      {"normal right release keeps its button in SGR",
       EventMode::normal,
       at(B::right, A::release, 0, 0),
       {"\x1b[M#!!", "\x1b[M#!!", "\x1b[<2;1;1m", "\x1b[35;1;1M", "\x1b[<2;5;10m"}},
      {"normal motion", EventMode::normal, at(std::nullopt, A::motion, 2, 3), {"", "", "", "", ""}},
      {"normal motion with a button",
       EventMode::normal,
       at(B::left, A::motion, 2, 3),
       {"", "", "", "", ""}},
      {"normal ctrl+shift right press",
       EventMode::normal,
       at(B::right, A::press, 9, 4, mods::ctrl | mods::shift),
       {"\x1b[M6*%", "\x1b[M6*%", "\x1b[<22;10;5M", "\x1b[54;10;5M", "\x1b[<22;95;90M"}},
      {"normal alt middle press",
       EventMode::normal,
       at(B::middle, A::press, 0, 0, mods::alt),
       {"\x1b[M)!!", "\x1b[M)!!", "\x1b[<9;1;1M", "\x1b[41;1;1M", "\x1b[<9;5;10M"}},
      {"normal super is not reported",
       EventMode::normal,
       at(B::left, A::press, 0, 0, mods::super),
       {"\x1b[M !!", "\x1b[M !!", "\x1b[<0;1;1M", "\x1b[32;1;1M", "\x1b[<0;5;10M"}},
      {"normal wheel up",
       EventMode::normal,
       at(B::four, A::press, 2, 3),
       {"\x1b[M`#$", "\x1b[M`#$", "\x1b[<64;3;4M", "\x1b[96;3;4M", "\x1b[<64;25;70M"}},
      {"normal wheel down",
       EventMode::normal,
       at(B::five, A::press, 2, 3),
       {"\x1b[Ma#$", "\x1b[Ma#$", "\x1b[<65;3;4M", "\x1b[97;3;4M", "\x1b[<65;25;70M"}},
      {"normal horizontal wheel",
       EventMode::normal,
       at(B::seven, A::press, 2, 3, mods::shift),
       {"\x1b[Mg#$", "\x1b[Mg#$", "\x1b[<71;3;4M", "\x1b[103;3;4M", "\x1b[<71;25;70M"}},
      {"normal button 8",
       EventMode::normal,
       at(B::eight, A::press, 2, 3),
       {"\x1b[M\xa0#$", "\x1b[M\xa0#$", "\x1b[<128;3;4M", "\x1b[160;3;4M", "\x1b[<128;25;70M"}},
      {"normal button 9 release",
       EventMode::normal,
       at(B::nine, A::release, 2, 3),
       {"\x1b[M##$", "\x1b[M##$", "\x1b[<129;3;4m", "\x1b[35;3;4M", "\x1b[<129;25;70m"}},
      {"normal unknown button press",
       EventMode::normal,
       at(B::unknown, A::press, 2, 3),
       {"", "", "", "", ""}},
      {"normal button 10 release",
       EventMode::normal,
       at(B::ten, A::release, 2, 3),
       {"\x1b[M##$", "\x1b[M##$", "", "\x1b[35;3;4M", ""}},
      {"x10 left press without modifiers",
       EventMode::x10,
       at(B::left, A::press, 2, 3, mods::ctrl | mods::shift),
       {"\x1b[M #$", "\x1b[M #$", "\x1b[<0;3;4M", "\x1b[32;3;4M", "\x1b[<0;25;70M"}},
      {"x10 middle press",
       EventMode::x10,
       at(B::middle, A::press, 2, 3),
       {"\x1b[M!#$", "\x1b[M!#$", "\x1b[<1;3;4M", "\x1b[33;3;4M", "\x1b[<1;25;70M"}},
      {"x10 release", EventMode::x10, at(B::left, A::release, 2, 3), {"", "", "", "", ""}},
      {"x10 wheel", EventMode::x10, at(B::four, A::press, 2, 3), {"", "", "", "", ""}},
      {"x10 motion", EventMode::x10, at(B::left, A::motion, 2, 3), {"", "", "", "", ""}},
      {"button-event motion without a button",
       EventMode::button,
       at(std::nullopt, A::motion, 3, 3),
       {"", "", "", "", ""}},
      {"button-event drag",
       EventMode::button,
       at(B::left, A::motion, 3, 3),
       {"\x1b[M@$$", "\x1b[M@$$", "\x1b[<32;4;4M", "\x1b[64;4;4M", "\x1b[<32;35;70M"}},
      {"button-event release",
       EventMode::button,
       at(B::left, A::release, 3, 3),
       {"\x1b[M#$$", "\x1b[M#$$", "\x1b[<0;4;4m", "\x1b[35;4;4M", "\x1b[<0;35;70m"}},
      {"any-event motion without buttons",
       EventMode::any,
       at(std::nullopt, A::motion, 1, 1),
       {"\x1b[MC\"\"", "\x1b[MC\"\"", "\x1b[<35;2;2M", "\x1b[67;2;2M", "\x1b[<35;15;30M"}},
      {"any-event drag with ctrl",
       EventMode::any,
       at(B::right, A::motion, 1, 1, mods::ctrl),
       {"\x1b[MR\"\"", "\x1b[MR\"\"", "\x1b[<50;2;2M", "\x1b[82;2;2M", "\x1b[<50;15;30M"}},
      {"any-event press",
       EventMode::any,
       at(B::left, A::press, 1, 1),
       {"\x1b[M \"\"", "\x1b[M \"\"", "\x1b[<0;2;2M", "\x1b[32;2;2M", "\x1b[<0;15;30M"}},
      {"none", EventMode::none, at(B::left, A::press, 1, 1), {"", "", "", "", ""}},
  };
  for (const Row& row : rows) {
    for (size_t f = 0; f < std::size(kFormats); ++f) {
      // Names the row and the format index in a failure, since the comparison itself shows only
      // escape sequences.
      SCOPED_TRACE(std::string(row.name) + " format " + std::to_string(f));
      EXPECT_EQ(bytes(row.event, opts(row.mode, kFormats[f])), std::string(row.expected[f]));
    }
  }
}

// A left press at one cell. The row is 32 bits wide and the column 16, so the largest cases differ
// between the two axes.
struct EdgeCase {
  const char* name;
  Format format;
  uint16_t col;
  uint32_t row;
  std::string_view expected;
};

// The largest coordinates of each format: one byte in X10, UTF-8 lengths at their
// boundaries, full-width decimals elsewhere.
TEST(MouseEncode, EdgeCoordinates) {
  // X10 adds 33 to a coordinate, so 222 becomes 255, the last value of a byte, and 223 yields no
  // report. UTF-8 changes length where the sum crosses a boundary: 94 + 33 = 127 takes one byte,
  // 95 + 33 = 128 two, 2015 + 33 = 2048 three and 65503 + 33 = 65536 four, a value that only a row
  // can reach. In the decimal formats, row 4294967295 must become 4294967296, so the addition of
  // one must not wrap at 32 bits.
  const EdgeCase cases[] = {
      {"x10 col 222", Format::x10, 222, 0, "\x1b[M \xff!"},
      {"x10 row 222", Format::x10, 0, 222, "\x1b[M !\xff"},
      {"x10 col 223", Format::x10, 223, 0, ""},
      {"x10 row 223", Format::x10, 0, 223, ""},
      {"utf8 one byte", Format::utf8, 94, 0, "\x1b[M \x7f!"},
      {"utf8 two bytes", Format::utf8, 95, 0, "\x1b[M \xc2\x80!"},
      {"utf8 two bytes last", Format::utf8, 2014, 0, "\x1b[M \xdf\xbf!"},
      {"utf8 three bytes", Format::utf8, 2015, 0, "\x1b[M \xe0\xa0\x80!"},
      {"utf8 three bytes last", Format::utf8, 65502, 0, "\x1b[M \xef\xbf\xbf!"},
      {"utf8 four bytes", Format::utf8, 0, 65503, "\x1b[M !\xf0\x90\x80\x80"},
      {"sgr widest", Format::sgr, 65535, 4294967295u, "\x1b[<0;65536;4294967296M"},
      {"urxvt widest", Format::urxvt, 65535, 4294967295u, "\x1b[32;65536;4294967296M"},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the cell is filled in and the pixel position stays at its default. A matching position
    // for these cells would lie far outside the surface, and the press would then be dropped
    // before any encoding.
    Event e;
    e.button = B::left;
    e.cell = {c.col, c.row};
    EXPECT_EQ(bytes(e, opts(EventMode::normal, c.format)), std::string(c.expected));
  }
}

// A coordinate that lands on a value UTF-8 cannot carry comes back as an error instead of an empty
// report, so the caller can tell it from a filtered event.
TEST(MouseEncode, Utf8CoordinatesOutsideUnicodeAreErrors) {
  std::optional<Cell> report_cell;
  Event e;
  e.button = B::left;
  // Adding 33 brings the column to exactly 0xD800, the first surrogate.
  e.cell = {0xD800 - 33, 0};
  auto r = report(e, opts(EventMode::normal, Format::utf8), report_cell);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::Utf8CannotEncodeSurrogateHalf);
  // The sum is 0x110000, one past the last code point. It has to be a row, because a 16-bit column
  // cannot get that far.
  e.cell = {0, 0x110000 - 33};
  r = report(e, opts(EventMode::normal, Format::utf8), report_cell);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::CodepointTooLarge);
}

TEST(MouseEncode, X10FormatBeyondItsLimitIsLoggedAndStillCountsAsReported) {
  testing::LogCapture logs;
  std::optional<Cell> report_cell;
  Options o = opts(EventMode::any, Format::x10);
  // The centre of column 223 is at x = 4 + 2230 + 5 = 2239. On the usual 804 pixels this motion
  // without a held button would be dropped as outside, and the limit of the format would not be
  // reached.
  o.screen_width = 4000;
  Event e = at(std::nullopt, A::motion, 223, 0);
  auto r = report(e, o, report_cell);
  ASSERT_TRUE(r);
  // The limit gives a successful, empty result rather than an error.
  EXPECT_TRUE(r->empty());
  EXPECT_TRUE(logs.hasStderrLine("info(surface): X10 mouse format can only encode X/Y up to 223"));
  // The cell is remembered although no bytes were produced, so further motion within it counts as
  // a repeat.
  EXPECT_EQ(report_cell, (Cell{223, 0}));
}

// Repeats are recognised by comparing the event's cell with the one stored by the previous report,
// so the same report_cell has to be passed to successive calls.
TEST(MouseEncode, MotionInsideTheLastReportedCellIsDropped) {
  for (Format f : {Format::sgr, Format::x10, Format::utf8, Format::urxvt}) {
    std::optional<Cell> report_cell;
    const Options o = opts(EventMode::any, f);
    Event e = at(std::nullopt, A::motion, 1, 1);
    ASSERT_FALSE(report(e, o, report_cell)->empty());
    // Moves the pointer from x = 19 to 22, still within the column that spans 14 to 24.
    e.x += 3;  // same cell
    EXPECT_TRUE(report(e, o, report_cell)->empty());
    // Entering a new cell is reported and stores (2, 1), which is the cell the press below then
    // shares.
    e = at(std::nullopt, A::motion, 2, 1);
    EXPECT_FALSE(report(e, o, report_cell)->empty());
    // A press in the same cell is always reported.
    e.button = B::left;
    e.action = A::press;
    EXPECT_FALSE(report(e, o, report_cell)->empty());
  }
  // SGR pixels reports every motion.
  std::optional<Cell> report_cell;
  const Options o = opts(EventMode::any, Format::sgr_pixels);
  Event e = at(std::nullopt, A::motion, 1, 1);
  EXPECT_EQ(report(e, o, report_cell)->view(), "\x1b[<35;15;30M");
  // One pixel further in the same cell changes the report from 15 to 16, which is why the cell
  // comparison must not apply to this format.
  e.x += 1;
  EXPECT_EQ(report(e, o, report_cell)->view(), "\x1b[<35;16;30M");
}

// Outside the surface a press is dropped and a release is reported, so that a program which saw
// the press also learns of its end. Motion there is reported only while a button is held.
TEST(MouseEncode, EventsOutsideTheSurface) {
  struct Case {
    const char* name;
    EventMode mode;
    A action;
    bool button_held;
    bool reported;
  };
  // The event carries the left button in all these cases, so the two any-event motion rows differ
  // only in button_held. It is the option, not the event's own button, that lets a drag continue
  // outside.
  const Case cases[] = {
      {"normal press", EventMode::normal, A::press, false, false},
      {"normal press while held", EventMode::normal, A::press, true, false},
      {"normal release", EventMode::normal, A::release, false, true},
      {"button drag", EventMode::button, A::motion, true, true},
      {"button release", EventMode::button, A::release, true, true},
      {"any motion", EventMode::any, A::motion, false, false},
      {"any drag", EventMode::any, A::motion, true, true},
      {"x10 press while held", EventMode::x10, A::press, true, false},
  };
  for (const Case& c : cases) {
    // One point beyond each side: left, top, right and bottom, the last two one pixel past 804 and
    // 606.
    for (auto [x, y] : {std::pair{-1.0, 10.0}, {10.0, -1.0}, {805.0, 10.0}, {10.0, 607.0}}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(x) + "," + std::to_string(y));
      Options o = opts(c.mode, Format::sgr);
      o.any_button_pressed = c.button_held;
      Event e = at(B::left, c.action, 0, 0);
      // The cell remains (0, 0) while the position is moved off the surface, so the result depends
      // on the pixel position alone.
      e.x = x;
      e.y = y;
      EXPECT_EQ(!bytes(e, o).empty(), c.reported);
    }
  }
  // The edges themselves are inside.
  Event e = at(B::left, A::press, 80, 30);
  e.x = 804;
  e.y = 606;
  EXPECT_FALSE(bytes(e, opts(EventMode::normal, Format::sgr)).empty());
}

TEST(MouseEncode, SgrPixelsAreRelativeToThePaddingAndRoundedAwayFromZero) {
  struct Case {
    A action;
    double x, y;
    std::string_view expected;
  };
  // The padding is subtracted before rounding: 2.4 − 4 = −1.6 becomes −2, 4.5 − 4 = 0.5 becomes 1,
  // 5.5 − 6 = −0.5 becomes −1, and 6.49 − 6 = 0.49 becomes 0. Positions within the padding are on
  // the surface, so a press there is reported with zero or negative coordinates.
  const Case cases[] = {
      {A::press, 2.4, 6, "\x1b[<0;-2;0M"},
      {A::press, 4.5, 5.5, "\x1b[<0;1;-1M"},
      {A::press, 3.5, 6.49, "\x1b[<0;-1;0M"},
      // A drag far outside stays within 32 bits; a position that is not a number is 0.
      {A::motion, -1e300, 1e300, "\x1b[<32;-2147483647;2147483647M"},
      {A::motion, std::nan(""), 6, "\x1b[<32;0;0M"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    Options o = opts(EventMode::any, Format::sgr_pixels);
    // Lets the drag at ±1e300 through the check for events outside the surface, so that it reaches
    // the clamping.
    o.any_button_pressed = true;
    Event e = at(B::left, c.action, 0, 0);
    e.x = c.x;
    e.y = c.y;
    const std::string b = bytes(e, o);
    EXPECT_EQ(b, std::string(c.expected));
    // Two coordinates clamped to eleven and ten characters make the longest report here, and it
    // must still fit the fixed capacity of Bytes.
    EXPECT_LE(b.size(), Bytes::kCapacity);
  }
}

}  // namespace
}  // namespace nuvix::input::mouse_encode
