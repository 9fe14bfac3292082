// Terminal: the terminal state machine of one surface. It owns the primary and the
// alternate screen, the modes, the scrolling region, the tab stops, the colour state, the
// working directory and a packed word of flags, and it is the object every VT operation
// acts on. The stream handlers, the surface, the tmux client and the benchmarks drive it
// by the members below; every caller holds the lock that guards the terminal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "datastruct/allocator.h"
#include "datastruct/result.h"
#include "terminal/ansi/arguments.h"
#include "terminal/ansi/charsets.h"
#include "terminal/ansi/color.h"
#include "terminal/ansi/modes.h"
#include "terminal/ansi/mouse_shape.h"
#include "terminal/ansi/sgr.h"
#include "terminal/page/page.h"
#include "terminal/screen.h"
#include "terminal/tabstops.h"
#include "terminal/terminal_attributes.h"

namespace nuvix::terminal {

// The primary screen and the alternate screen, which exists from its first use until the
// terminal is freed or fully reset. The active screen is always the one in the slot of
// `activeKey()`.
class ScreenSet {
 public:
  enum class Key : uint8_t { primary = 0, alternate = 1 };

  Screen* active() const { return active_; }
  Key activeKey() const { return active_key_; }
  Screen* get(Key key) const { return slots_[static_cast<uint8_t>(key)]; }
  bool has(Key key) const { return get(key) != nullptr; }
  // Stores an owned screen in its slot.
  void put(Key key, Screen* screen);
  // Makes the screen in `key`'s slot the active one.
  void activate(Key key);
  // Frees one screen completely (images, the cursor's hyperlink, pages, the record).
  void remove(Allocator alloc, Key key);
  void deinit(Allocator alloc);

 private:
  Screen* active_ = nullptr;
  std::array<Screen*, 2> slots_{};
  Key active_key_ = Key::primary;
};

constexpr std::string_view enumName(ScreenSet::Key k) {
  return k == ScreenSet::Key::primary ? "primary" : "alternate";
}

class Terminal {
 public:
  // Allocation failures and the page capacity errors of the screen model, plus
  // InvalidUtf8 for printString.
  using Error = page::Error;

  // The colour state: copied whole from the options, then changed only by the colour
  // operations and a new configuration (setPaletteColor … setConfiguredColors).
  struct Colors {
    enum class Dynamic : uint8_t { foreground, background, cursor };

    ansi::DynamicPalette palette;
    ansi::DynamicRGB background;
    ansi::DynamicRGB foreground;
    ansi::DynamicRGB cursor;

    const ansi::DynamicRGB& get(Dynamic which) const {
      return which == Dynamic::foreground   ? foreground
             : which == Dynamic::background ? background
                                            : cursor;
    }
    ansi::DynamicRGB& get(Dynamic which) {
      return which == Dynamic::foreground   ? foreground
             : which == Dynamic::background ? background
                                            : cursor;
    }
  };

  struct Options {
    uint16_t cols = 80;
    uint16_t rows = 24;
    size_t max_scrollback = 10'000'000;
    Colors colors;
    ansi::ModePacked default_modes = ansi::kDefaultModes;
  };

  // Margins, 0-based and inclusive.
  struct ScrollingRegion {
    uint16_t top = 0;
    uint16_t bottom = 0;
    uint16_t left = 0;
    uint16_t right = 0;
    friend constexpr bool operator==(const ScrollingRegion&, const ScrollingRegion&) = default;
  };

  // The packed flags word. Bit positions are fixed: the renderer, the search thread and
  // the key and mouse encoders read them.
  struct Flags {
    enum class MouseEvent : uint8_t { none = 0, x10 = 1, normal = 2, button = 3, any = 4 };
    enum class MouseFormat : uint8_t { x10 = 0, utf8 = 1, sgr = 2, urxvt = 3, sgr_pixels = 4 };
    enum class MouseShiftCapture : uint8_t { unset = 0, false_ = 1, true_ = 2 };

    static constexpr uint32_t kShellRedrawsPrompt = 1u << 0;
    static constexpr uint32_t kModifyOtherKeys2 = 1u << 1;
    static constexpr int kMouseEventShift = 2;
    static constexpr uint32_t kMouseEventMask = 0x7u << kMouseEventShift;
    static constexpr int kMouseFormatShift = 5;
    static constexpr uint32_t kMouseFormatMask = 0x7u << kMouseFormatShift;
    static constexpr int kMouseShiftCaptureShift = 8;
    static constexpr uint32_t kMouseShiftCaptureMask = 0x3u << kMouseShiftCaptureShift;
    static constexpr uint32_t kFocused = 1u << 10;
    static constexpr uint32_t kPasswordInput = 1u << 11;
    static constexpr uint32_t kSearchViewportDirty = 1u << 13;
    static constexpr uint32_t kDirtyPalette = 1u << 14;
    static constexpr uint32_t kDirtyReverseColors = 1u << 15;
    static constexpr uint32_t kDirtyClear = 1u << 16;
    static constexpr uint32_t kDirtyReserved = 1u << 17;
    static constexpr uint32_t kDirtyMask =
        kDirtyPalette | kDirtyReverseColors | kDirtyClear | kDirtyReserved;

    uint32_t bits = kFocused;

    constexpr bool get(uint32_t flag) const { return bits & flag; }
    constexpr void set(uint32_t flag, bool v) { bits = v ? bits | flag : bits & ~flag; }
    constexpr MouseEvent mouseEvent() const {
      return static_cast<MouseEvent>((bits & kMouseEventMask) >> kMouseEventShift);
    }
    constexpr void setMouseEvent(MouseEvent e) {
      bits = (bits & ~kMouseEventMask) | (static_cast<uint32_t>(e) << kMouseEventShift);
    }
    constexpr MouseFormat mouseFormat() const {
      return static_cast<MouseFormat>((bits & kMouseFormatMask) >> kMouseFormatShift);
    }
    constexpr void setMouseFormat(MouseFormat f) {
      bits = (bits & ~kMouseFormatMask) | (static_cast<uint32_t>(f) << kMouseFormatShift);
    }
    constexpr MouseShiftCapture mouseShiftCapture() const {
      return static_cast<MouseShiftCapture>((bits & kMouseShiftCaptureMask) >>
                                            kMouseShiftCaptureShift);
    }
    constexpr void setMouseShiftCapture(MouseShiftCapture c) {
      bits =
          (bits & ~kMouseShiftCaptureMask) | (static_cast<uint32_t>(c) << kMouseShiftCaptureShift);
    }
  };

  // The working directory last reported by the program; its buffer is kept when emptied.
  struct Pwd {
    uint8_t* data = nullptr;
    size_t len = 0;
    size_t capacity = 0;
    std::string_view view() const { return {reinterpret_cast<const char*>(data), len}; }
  };

  // The mode values of the three alternate-screen modes, as switchScreenMode takes them.
  enum class AltScreenMode : uint8_t {
    legacy = 0,             // 47
    alt_screen = 1,         // 1047
    save_cursor_clear = 2,  // 1049
  };

  // Cursor and attribute operation arguments (the shared ones are in ansi/arguments.h).
  enum class TabClear : uint8_t { current = 0, all = 3 };
  enum class KittyKeyboardSetMode : uint8_t { set = 1, or_ = 2, not_ = 3 };
  struct ScrollViewport {
    enum class Tag : uint8_t { top, bottom, delta };
    Tag tag = Tag::bottom;
    int64_t delta = 0;
    static constexpr ScrollViewport toTop() { return {Tag::top, 0}; }
    static constexpr ScrollViewport toBottom() { return {Tag::bottom, 0}; }
    static constexpr ScrollViewport byDelta(int64_t d) { return {Tag::delta, d}; }
  };

  Terminal() = default;
  ~Terminal() { deinit(); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // ===================================================================================
  // State, printing, modes, alternate screen and full reset (terminal.cpp,
  // terminal_screens.cpp)
  // ===================================================================================

  // Builds the terminal; on error everything built so far is freed.
  Result<void, Error> init(Allocator alloc, const Options& options);
  void deinit();

  // Prints one code point at the cursor (charsets, graphemes, wide characters, insert
  // mode, autowrap). Errors come from the soft wrap and from attaching grapheme data;
  // cell writes already done stay.
  Result<void, Error> print(uint32_t cp);
  // Prints code points (none of them a C0 control) as print does one at a time; a
  // failing one is skipped and the first error returned once all are printed.
  Result<void, Error> printRun(std::span<const uint32_t> cps);
  // printRun for printable ASCII (bytes 0x20-0x7F), taken as it is.
  Result<void, Error> printAscii(std::span<const uint8_t> text);
  // Prints a UTF-8 string; '\n' is a carriage return and index. InvalidUtf8 (nothing
  // printed) when the bytes are not valid UTF-8. A failure ends the printing: a run of
  // printable ASCII is printed to its end first (printAscii).
  Result<void, Error> printString(std::string_view bytes);

  // Makes `key` the active screen, creating the alternate screen on first use. Returns
  // the previously active screen, or nullptr when `key` was already active.
  Result<Screen*, Error> switchScreen(ScreenSet::Key key);
  // Modes 47, 1047 and 1049 set (enabled) or reset.
  Result<void, Error> switchScreenMode(AltScreenMode mode, bool enabled);
  // RIS: the terminal as created, keeping its size, colours, pointer shape and focus.
  void fullReset();

  Screen& screen() { return *screens_.active(); }
  const Screen& screen() const { return *screens_.active(); }
  // The primary screen, given first the size it was left behind the alternate screen.
  Screen& primaryScreen();
  bool isAlternateActive() const { return screens_.activeKey() == ScreenSet::Key::alternate; }
  Allocator allocator() const { return alloc_; }

  // The state the operations keep; it changes only through them.
  const ScreenSet& screens() const { return screens_; }
  uint16_t rows() const { return rows_; }
  uint16_t cols() const { return cols_; }
  uint32_t widthPx() const { return width_px_; }
  uint32_t heightPx() const { return height_px_; }
  const ansi::ModeState& modes() const { return modes_; }
  const ScrollingRegion& scrollingRegion() const { return scrolling_region_; }
  const Tabstops& tabstops() const { return tabstops_; }
  const Colors& colors() const { return colors_; }
  const Flags& flags() const { return flags_; }
  const Pwd& pwd() const { return pwd_; }
  ansi::StatusDisplay statusDisplay() const { return status_display_; }
  ansi::MouseShape mouseShape() const { return mouse_shape_; }
  // The last graphic character printed, for REP; none after a control that forgets it.
  std::optional<uint32_t> previousChar() const { return previous_char_; }

  // The pixel size of the grid, which the host reports with every resize.
  void setPixelSize(uint32_t width_px, uint32_t height_px);
  // Whether the surface has the keyboard focus (focus reports read it).
  void setFocused(bool focused);
  // Whether the program reads a password, so the cursor shows it.
  void setPasswordInput(bool password);
  // Whether the shell redraws its prompt itself after a resize (OSC 133's redraw).
  void setShellRedrawsPrompt(bool redraws);
  // Raised when the viewport moved or its rows changed under an active search, and
  // lowered by the search once it has looked again.
  void setSearchViewportDirty(bool dirty);
  // The renderer has drawn everything the dirty flags asked for.
  void clearDirty() { flags_.bits &= ~Flags::kDirtyMask; }
  // Sets or resets one mode with its effects, for every handler: the column switch
  // (40 allowing), the reverse-colours redraw, origin homing, the mouse flags, the
  // alternate screens, full-width margins when mode 69 is reset, and the cursor save and
  // restore of 1048. Errors come from the screen switch, the column switch and restore.
  Result<void, Error> setMode(ansi::Mode mode, bool enabled);
  // XTSAVE and XTRESTORE of one mode. The restore copies the saved value back and
  // returns it, and the handler then sets the mode to it with its effects, so the value
  // is back even where the handler's configuration keeps the mode's effects away.
  void saveMode(ansi::Mode mode) { modes_.save(mode); }
  bool restoreModeValue(ansi::Mode mode) { return modes_.restore(mode); }
  // A mirrored pane's state as tmux reports it: a mode's value without the effects
  // setMode has, the scrolling region's rows without DECSTBM's homing (the caller keeps
  // top <= bottom < rows), a tab stop at a column.
  void setModeValue(ansi::Mode mode, bool enabled) { modes_.set(mode, enabled); }
  void setScrollingRows(uint16_t top, uint16_t bottom) {
    scrolling_region_.top = top;
    scrolling_region_.bottom = bottom;
  }
  void tabSetAt(uint16_t col) { tabstops_.set(col); }

  // ===================================================================================
  // Editing operations (terminal_edit.cpp)
  // ===================================================================================

  // IND, LF, VT, FF: down one row, scrolling the region at its bottom.
  Result<void, Error> index();
  // RI: up one row, inserting a line at the top margin.
  Result<void, Error> reverseIndex();
  // SU: scrolls the region up; scrolled-off lines of a top-anchored full-width region go
  // to scrollback.
  Result<void, Error> scrollUp(uint16_t count);
  // SD: scrolls the region down.
  Result<void, Error> scrollDown(uint16_t count);
  Result<void, Error> insertLines(uint16_t count);
  Result<void, Error> deleteLines(uint16_t count);
  // ICH (and print in insert mode).
  void insertBlanks(uint16_t count);
  void deleteChars(uint16_t count);
  void eraseChars(uint16_t count);
  void eraseLine(ansi::EraseLineMode mode, bool protected_request);
  void eraseDisplay(ansi::EraseDisplayMode mode, bool protected_request);
  // DECALN: fills the screen with E.
  Result<void, Error> decaln();
  // Repairs wide characters that a move between the margins would split.
  void rowWillBeShifted(page::Page& page, page::Row* row);

  // ===================================================================================
  // Cursor, tabs, margins and attributes (terminal_cursor.cpp)
  // ===================================================================================

  // CUU, CUD, CUF: stop at the margin unless the cursor starts beyond it.
  void cursorUp(uint16_t count);
  void cursorDown(uint16_t count);
  void cursorRight(uint16_t count);
  // CUB, BS: with reverse wrap through soft-wrapped rows.
  void cursorLeft(uint16_t count);
  // CUP, HVP: 1-based, relative to the margins in origin mode.
  void setCursorPos(uint16_t row, uint16_t col);
  // CHA, HPA: column on the current row.
  void setCursorColAbsolute(uint16_t col);
  // VPA: row in the current column.
  void setCursorRowAbsolute(uint16_t row);
  // HPR, VPR: relative to the current position.
  void setCursorColRelative(uint16_t offset);
  void setCursorRowRelative(uint16_t offset);
  void carriageReturn();
  // LF of the replay handler: index, then a carriage return in linefeed mode.
  Result<void, Error> linefeed();
  // NEL: index, then carriage return.
  Result<void, Error> nextLine();
  // HT, CHT and CBT.
  void horizontalTab(uint16_t count);
  void horizontalTabBack(uint16_t count);
  // HTS, TBC and the CSI W forms.
  void tabSet();
  void tabClear(TabClear which);
  void tabReset();
  // DECSTBM, DECSLRM (1-based, 0 = default).
  void setTopAndBottomMargin(uint16_t top, uint16_t bottom);
  void setLeftAndRightMargin(uint16_t left, uint16_t right);
  // CSI s without parameters: resets the left and right margins while mode 69 is set,
  // else saves the cursor.
  void setLeftAndRightMarginAmbiguous();
  // DECSC, DECRC (and mode 1048, SCORC).
  void saveCursor();
  // A style that cannot be resolved leaves the cursor as it was; the error is returned.
  Result<void, Error> restoreCursor();
  // ESC ( ) * + designation; SO, SI, LS2, LS3, LS1R-LS3R invocation; SS2, SS3 (single).
  void configureCharset(ansi::CharsetSlot slot, ansi::Charset charset);
  void invokeCharset(ansi::CharsetActiveSlot active, ansi::CharsetSlot slot, bool single);
  // SPA, EPA, DECSCA.
  void setProtectedMode(ansi::ProtectedMode mode);
  // SGR, one attribute per call.
  Result<void, Error> setAttribute(const ansi::SgrAttribute& attribute);
  // A whole SGR sequence: every attribute is applied to the cursor's style, then the
  // result is interned in the page's style set once instead of once per attribute.
  // Unknown attributes are skipped. The same as setAttribute for each in turn.
  Result<void, Error> setAttributes(ansi::SgrParser& attributes);
  // Changes a style as one attribute says (unknown: no change).
  static void applyAttribute(page::Style& style, const ansi::SgrAttribute& attribute) {
    applyAttributeTo(style, attribute);
  }
  // DECSCUSR.
  void setCursorStyle(ansi::CursorStyle style);
  // REP: prints the previous character max(count, 1) times.
  Result<void, Error> printRepeat(uint16_t count);
  // DECSASD.
  void setStatusDisplay(ansi::StatusDisplay display);
  // XTMODKEYS: modifyOtherKeys level 2 on or off.
  void setModifyOtherKeys2(bool enabled);
  // XTSHIFTESCAPE.
  void setMouseShiftCapture(bool capture);
  // Kitty keyboard flags of the active screen (5 bits each).
  static constexpr uint8_t kKittyKeyboardFlagMask = 0x1F;
  static constexpr size_t kTabInterval = 8;
  void kittyKeyboardPush(uint8_t flags);
  void kittyKeyboardPop(uint16_t count);
  void kittyKeyboardSet(KittyKeyboardSetMode mode, uint8_t flags);
  uint8_t kittyKeyboardCurrent() const;
  // The colour operations of OSC 4, 10-12, 104-112 and kitty's OSC 21. A palette change
  // raises the dirty palette flag; a reset entry goes back to the configured colour and
  // a reset dynamic colour to its default.
  void setPaletteColor(uint8_t index, ansi::RGB rgb);
  void resetPaletteColor(uint8_t index);
  // Every palette entry the program changed goes back to the configured colour.
  void resetPaletteColors();
  void setDynamicColor(Colors::Dynamic which, ansi::RGB rgb);
  void resetDynamicColor(Colors::Dynamic which);
  // A new configuration: its palette shows wherever the program changed no entry, and
  // its colours become the defaults of the dynamic colours.
  void setConfiguredColors(const ansi::Palette& palette, ansi::RGB background, ansi::RGB foreground,
                           std::optional<ansi::RGB> cursor);
  // OSC 22 (after fromString).
  void setMouseShape(ansi::MouseShape shape);
  // OSC 7 (after the handler accepted the URI). OutOfMemory leaves pwd empty.
  Result<void, Error> setPwd(std::string_view pwd);
  void scrollViewport(ScrollViewport behaviour);
  bool cursorIsAtPrompt();

  // ===================================================================================
  // Resize (terminal_resize.cpp)
  // ===================================================================================

  // Resizes tab stops, both screens and margins.
  Result<void, Error> resize(uint16_t cols, uint16_t rows);
  // DECCOLM: 132 (true) or 80 columns when mode 40 allows it. The primary screen's
  // history is set aside over the switch rather than rewrapped (Screen::resizeColumnSwitch).
  Result<void, Error> deccolm(bool columns_132);

 private:
  // resize, and deccolm's resize when `column_switch` is set.
  Result<void, Error> resizeScreens(uint16_t cols, uint16_t rows, bool column_switch);
  // Writes one cell at the cursor without moving it.
  void printCell(uint32_t cp, page::Cell::Wide wide);
  // The soft wrap: marks the row wrapped (at the screen's edge), index, left margin.
  Result<void, Error> printWrap();
  // Puts a previous cursor style back after a failed change (the default style when
  // even that cannot be resolved again).
  void restoreCursorStyle(const page::Style& previous);
  // The mode-driven mouse flags (modes 9, 1000, 1002, 1003, 1005, 1006, 1015, 1016):
  // the last change wins.
  void setMouseModeFlags(ansi::Mode mode, bool enabled);
  // Right limit of printing: cols when the cursor is right of the right margin, else
  // the right margin + 1.
  uint16_t printRightLimit() const;
  // The in-place fast path of print: writes the leading code points it can take and
  // returns how many.
  template <class Char>
  size_t printFast(std::span<const Char> cps);
  template <class Char>
  Result<void, Error> printEach(std::span<const Char> cps);
  // Everything print does beyond its in-place fast path.
  Result<void, Error> printGeneral(uint32_t cp);
  Result<bool, Error> printGrapheme(uint32_t cp, uint16_t right_limit);
  Result<void, Error> printZeroWidth(uint32_t cp);
  // printCell after the character-set translation.
  void writeCell(uint32_t cp, page::Cell::Wide wide);
  void copyCursor(Screen& from, Screen& to);

  ScreenSet screens_;
  ansi::StatusDisplay status_display_ = ansi::StatusDisplay::main;
  Tabstops tabstops_;
  uint16_t rows_ = 0;
  uint16_t cols_ = 0;
  uint32_t width_px_ = 0;
  uint32_t height_px_ = 0;
  ScrollingRegion scrolling_region_;
  Pwd pwd_;
  Colors colors_;
  std::optional<uint32_t> previous_char_;
  ansi::ModeState modes_;
  ansi::MouseShape mouse_shape_ = ansi::MouseShape::text;
  Flags flags_;
  Allocator alloc_;
  bool initialised_ = false;
};

}  // namespace nuvix::terminal
