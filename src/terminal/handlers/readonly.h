// The read-only stream handler: applies a terminal program's output to a Terminal and
// does nothing else. It never replies to a query, sends nothing to a host, and ignores
// DCS and APC strings and the effects meant for a host (title, bell, clipboard,
// notifications, working directory, progress). It replays recorded or relayed output:
// tmux panes, prepended scrollback, benchmarks and tools/vt-replay.
//
//   Terminal t;  t.init(alloc, {...});
//   vt::Stream<handlers::ReadonlyHandler> s(handlers::ReadonlyHandler{&t});
//   s.nextSlice(bytes);
//
// The handler keeps no state of its own; the terminal (not owned) must outlive the
// stream.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "datastruct/result.h"
#include "terminal/terminal.h"
#include "terminal/vt/stream_action.h"

namespace nuvix::terminal::handlers {

class ReadonlyHandler {
 public:
  using Error = Terminal::Error;
  using Res = Result<void, Error>;

  Terminal* terminal = nullptr;

  // Sets or resets one mode with its effects on the terminal (Terminal::setMode).
  Res setMode(ansi::Mode mode, bool enabled);

  // A run of printable code points, as many print actions in a row.
  Res printRun(std::span<const uint32_t> cps) { return terminal->printRun(cps); }
  // A run of printable ASCII, taken as it is.
  Res printAscii(std::span<const uint8_t> text) { return terminal->printAscii(text); }

  // A whole SGR sequence, as many set_attribute actions in a row. A failed style update
  // is skipped as a failed attribute is; the stream goes on.
  Res setAttributes(ansi::SgrParser& attributes) {
    (void)terminal->setAttributes(attributes);
    return ok();
  }

  template <vt::Action A>
  Res vt(const vt::Payload<A>& p) {
    using vt::Action;
    Terminal& t = *terminal;
    if constexpr (A == Action::print) {
      return t.print(p);
    } else if constexpr (A == Action::print_repeat) {
      return t.printRepeat(p);
    } else if constexpr (A == Action::backspace) {
      t.cursorLeft(1);
    } else if constexpr (A == Action::horizontal_tab) {
      t.horizontalTab(p);
    } else if constexpr (A == Action::horizontal_tab_back) {
      t.horizontalTabBack(p);
    } else if constexpr (A == Action::linefeed) {
      return t.linefeed();
    } else if constexpr (A == Action::carriage_return) {
      t.carriageReturn();
    } else if constexpr (A == Action::invoke_charset) {
      t.invokeCharset(p.bank, p.charset, p.single);
    } else if constexpr (A == Action::configure_charset) {
      t.configureCharset(p.slot, p.charset);
    } else if constexpr (A == Action::cursor_up) {
      t.cursorUp(p);
    } else if constexpr (A == Action::cursor_down) {
      t.cursorDown(p);
    } else if constexpr (A == Action::cursor_right) {
      t.cursorRight(p);
    } else if constexpr (A == Action::cursor_left) {
      t.cursorLeft(p);
    } else if constexpr (A == Action::cursor_col) {
      t.setCursorColAbsolute(p);
    } else if constexpr (A == Action::cursor_row) {
      t.setCursorRowAbsolute(p);
    } else if constexpr (A == Action::cursor_col_relative) {
      t.setCursorColRelative(p);
    } else if constexpr (A == Action::cursor_row_relative) {
      t.setCursorRowRelative(p);
    } else if constexpr (A == Action::cursor_pos) {
      t.setCursorPos(p.row, p.col);
    } else if constexpr (A == Action::erase_display) {
      t.eraseDisplay(p.mode, p.protected_);
    } else if constexpr (A == Action::erase_line) {
      t.eraseLine(p.mode, p.protected_);
    } else if constexpr (A == Action::insert_blanks) {
      t.insertBlanks(p);
    } else if constexpr (A == Action::insert_lines) {
      return t.insertLines(p);
    } else if constexpr (A == Action::delete_lines) {
      return t.deleteLines(p);
    } else if constexpr (A == Action::delete_chars) {
      t.deleteChars(p);
    } else if constexpr (A == Action::erase_chars) {
      t.eraseChars(p);
    } else if constexpr (A == Action::scroll_up) {
      return t.scrollUp(p);
    } else if constexpr (A == Action::scroll_down) {
      return t.scrollDown(p);
    } else if constexpr (A == Action::tab_set) {
      t.tabSet();
    } else if constexpr (A == Action::tab_clear_current) {
      t.tabClear(Terminal::TabClear::current);
    } else if constexpr (A == Action::tab_clear_all) {
      t.tabClear(Terminal::TabClear::all);
    } else if constexpr (A == Action::tab_reset) {
      t.tabReset();
    } else if constexpr (A == Action::set_mode) {
      return setMode(p, true);
    } else if constexpr (A == Action::reset_mode) {
      return setMode(p, false);
    } else if constexpr (A == Action::save_mode) {
      t.saveMode(p);
    } else if constexpr (A == Action::restore_mode) {
      return setMode(p, t.restoreModeValue(p));
    } else if constexpr (A == Action::top_and_bottom_margin) {
      t.setTopAndBottomMargin(p.first, p.second);
    } else if constexpr (A == Action::left_and_right_margin) {
      t.setLeftAndRightMargin(p.first, p.second);
    } else if constexpr (A == Action::left_and_right_margin_ambiguous) {
      t.setLeftAndRightMarginAmbiguous();
    } else if constexpr (A == Action::save_cursor) {
      t.saveCursor();
    } else if constexpr (A == Action::restore_cursor) {
      return t.restoreCursor();
    } else if constexpr (A == Action::set_attribute) {
      // A failed attribute is skipped; the stream goes on with the next one.
      if (p.tag != ansi::SgrAttribute::Tag::unknown) (void)t.setAttribute(p);
    } else if constexpr (A == Action::modify_key_format) {
      t.setModifyOtherKeys2(p == vt::ModifyKeyFormat::other_keys_numeric);
    } else if constexpr (A == Action::mouse_shift_capture) {
      t.setMouseShiftCapture(p);
    } else if constexpr (A == Action::protected_mode) {
      t.setProtectedMode(p);
    } else if constexpr (A == Action::cursor_style) {
      t.setCursorStyle(p);
    } else if constexpr (A == Action::active_status_display) {
      t.setStatusDisplay(p);
    } else if constexpr (A == Action::kitty_keyboard_push) {
      t.kittyKeyboardPush(p);
    } else if constexpr (A == Action::kitty_keyboard_pop) {
      t.kittyKeyboardPop(p);
    } else if constexpr (A == Action::kitty_keyboard_set) {
      t.kittyKeyboardSet(Terminal::KittyKeyboardSetMode::set, p);
    } else if constexpr (A == Action::kitty_keyboard_set_or) {
      t.kittyKeyboardSet(Terminal::KittyKeyboardSetMode::or_, p);
    } else if constexpr (A == Action::kitty_keyboard_set_not) {
      t.kittyKeyboardSet(Terminal::KittyKeyboardSetMode::not_, p);
    } else if constexpr (A == Action::decaln) {
      return t.decaln();
    } else if constexpr (A == Action::index) {
      return t.index();
    } else if constexpr (A == Action::next_line) {
      return t.nextLine();
    } else if constexpr (A == Action::reverse_index) {
      return t.reverseIndex();
    } else if constexpr (A == Action::full_reset) {
      t.fullReset();
    } else if constexpr (A == Action::prompt_start) {
      promptStart(p);
    } else if constexpr (A == Action::prompt_end || A == Action::end_of_command) {
      markPrompt(page::Row::SemanticPrompt::input);
    } else if constexpr (A == Action::end_of_input) {
      markPrompt(page::Row::SemanticPrompt::command);
    } else if constexpr (A == Action::mouse_shape) {
      t.setMouseShape(p);
    } else if constexpr (A == Action::color_operation) {
      colorOperation(*p.requests);
    } else if constexpr (A == Action::kitty_color_protocol) {
      kittyColorProtocol(*p.requests);
    } else if constexpr (A == Action::hyperlink_start) {
      return t.screen().startHyperlink(p.uri, p.id);
    } else if constexpr (A == Action::hyperlink_end) {
      t.screen().endHyperlink();
    }
    // Everything else (bell, enquiry, queries and reports, title, clipboard, working
    // directory, notifications, progress, DCS and APC) changes nothing here.
    return ok();
  }

 private:
  void promptStart(const vt::OscCommand::PromptStart& p);
  void markPrompt(page::Row::SemanticPrompt kind);
  void colorOperation(const vt::OscColorRequestList& requests);
  void kittyColorProtocol(const kitty::ColorRequestList& requests);
};

// Applies `bytes` to `terminal` through a fresh read-only stream: an escape sequence left
// unfinished at the end is dropped with the stream. With `tmux_escaped`, tmux's octal
// escapes (\ooo) are decoded on the way. The tmux viewer feeds its pane terminals so.
Result<void, Terminal::Error> replayInto(Terminal& terminal, std::string_view bytes,
                                         bool tmux_escaped);

}  // namespace nuvix::terminal::handlers
