// The closed set of actions the stream delivers to its handler, and the payload type of
// each. A handler implements
//
//   template <vt::Action A> Result<void, Error> vt(const vt::Payload<A>& p);
//
// The action is a constant at every call site, so each action compiles to a direct
// call of the handler's code for it; actions a handler has no use for return ok().
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "terminal/ansi/arguments.h"
#include "terminal/ansi/charsets.h"
#include "terminal/ansi/modes.h"
#include "terminal/ansi/mouse_shape.h"
#include "terminal/ansi/sgr.h"
#include "terminal/kitty/color.h"
#include "terminal/vt/osc.h"
#include "terminal/vt/osc_color.h"
#include "terminal/vt/parser.h"

namespace nuvix::terminal::vt {

// Each enumerator is used as a template argument, and PayloadOf below gives it its data type. A
// new action that carries data needs an enumerator here and a payload line further down; without
// that line it quietly gets Empty.
enum class Action : uint8_t {
  print,
  print_repeat,
  bell,
  backspace,
  horizontal_tab,
  horizontal_tab_back,
  linefeed,
  carriage_return,
  enquiry,
  invoke_charset,
  configure_charset,
  cursor_up,
  cursor_down,
  cursor_right,
  cursor_left,
  cursor_col,
  cursor_row,
  cursor_col_relative,
  cursor_row_relative,
  cursor_pos,
  erase_display,
  erase_line,
  insert_blanks,
  insert_lines,
  delete_lines,
  delete_chars,
  erase_chars,
  scroll_up,
  scroll_down,
  tab_set,
  tab_clear_current,
  tab_clear_all,
  tab_reset,
  set_mode,
  reset_mode,
  save_mode,
  restore_mode,
  request_mode,
  request_mode_unknown,
  top_and_bottom_margin,
  left_and_right_margin,
  left_and_right_margin_ambiguous,
  save_cursor,
  restore_cursor,
  set_attribute,
  modify_key_format,
  mouse_shift_capture,
  protected_mode,
  cursor_style,
  active_status_display,
  device_attributes,
  device_status,
  xtversion,
  size_report,
  kitty_keyboard_query,
  kitty_keyboard_push,
  kitty_keyboard_pop,
  kitty_keyboard_set,
  kitty_keyboard_set_or,
  kitty_keyboard_set_not,
  decaln,
  index,
  next_line,
  reverse_index,
  full_reset,
  change_window_title,
  prompt_start,
  prompt_end,
  end_of_input,
  end_of_command,
  clipboard_contents,
  report_pwd,
  mouse_shape,
  color_operation,
  kitty_color_protocol,
  show_desktop_notification,
  hyperlink_start,
  hyperlink_end,
  conemu_progress_report,
  dcs_hook,
  dcs_put,
  dcs_unhook,
  apc_start,
  apc_put,
  apc_end,
};
std::string_view enumName(Action a);

// Payload types.
struct Empty {};

using ansi::Mode;
using ansi::MouseShape;

struct InvokeCharset {
  ansi::CharsetActiveSlot bank = ansi::CharsetActiveSlot::GL;
  ansi::CharsetSlot charset = ansi::CharsetSlot::G0;
  bool single = false;
};
struct ConfigureCharset {
  ansi::CharsetSlot slot = ansi::CharsetSlot::G0;
  ansi::Charset charset = ansi::Charset::ascii;
};
// Counts from 1, as CUP does, so the default is the top left position.
struct CursorPos {
  uint16_t row = 1;
  uint16_t col = 1;
};

// Filled by eraseDisplay, which casts the parameter to the mode and sets protected_ for the '?'
// form. The trailing underscore is needed because protected is a keyword.
struct EraseDisplay {
  ansi::EraseDisplayMode mode = ansi::EraseDisplayMode::below;
  bool protected_ = false;
};
struct EraseLine {
  ansi::EraseLineMode mode = ansi::EraseLineMode::right;
  bool protected_ = false;
};
// Carries the raw number, since a mode that modeFromInt does not know has no Mode value. The flag
// tells the two number spaces apart, as one number can name different ANSI and DEC modes.
struct ModeUnknown {
  uint16_t number = 0;
  bool ansi = false;
};
// Zero can stand for "not given" because margins count from 1. The handler fills in the real edge,
// as the stream does not look at the screen size: CSI 5 s arrives as {5, 0}.
struct Margins {
  uint16_t first = 0;   // top or left; 0 = default
  uint16_t second = 0;  // bottom or right; 0 = default
};

// The values are not the numbers on the wire, so do not cast a parameter to this type. Parameter 4
// alone means other_keys_none, which is 3 here, while 4 is other_keys_numeric.
enum class ModifyKeyFormat : uint8_t {
  legacy,
  cursor_keys,
  function_keys,
  other_keys_none,
  other_keys_numeric
};
enum class DeviceAttributeReq : uint8_t { primary, secondary, tertiary };
// Each name holds the parameter of the CSI t request that selects it; the underlying values just
// run from 0.
enum class SizeReportStyle : uint8_t { csi_14_t, csi_16_t, csi_18_t, csi_21_t };
std::string_view enumName(ModifyKeyFormat v);
std::string_view enumName(DeviceAttributeReq v);
std::string_view enumName(SizeReportStyle v);

struct DeviceStatusReq {
  uint16_t value = 0;  // 15 bits: 5 operating_status, 6 cursor_position, 996 color_scheme
  // True for the CSI ? form. deviceStatus sends 5 and 6 with false and 996 with true.
  bool question = false;
};

using KittyKeyFlags = uint8_t;  // 5 bits

// The view does not own its text, so a handler that keeps the title must copy it.
struct ChangeWindowTitle {
  std::string_view title;
};
// The list is reached through a pointer and is not part of the payload, so a handler that needs
// the requests later must copy them. No member has a default, so whoever builds this must set all
// three. The terminator lets a reply end the way the request did.
struct ColorOperation {
  OscColorOperation op;
  const OscColorRequestList* requests;
  OscTerminator terminator;
};
struct KittyColorProtocol {
  const kitty::ColorRequestList* requests;
  OscTerminator terminator;
};

// The fallback for an action with no line below: it carries no data.
template <Action A>
struct PayloadOf {
  using type = Empty;
};
// Each use is an explicit specialization, so it must come before anything that instantiates
// Payload for that action, and a second line for the same action does not compile. The semicolon
// comes from the place of use.
#define NUVIX_STREAM_PAYLOAD(action, T) \
  template <>                           \
  struct PayloadOf<Action::action> {    \
    using type = T;                     \
  }
// Needs more than 16 bits, since code points run up to 0x10FFFF.
NUVIX_STREAM_PAYLOAD(print, uint32_t);
NUVIX_STREAM_PAYLOAD(print_repeat, uint16_t);
NUVIX_STREAM_PAYLOAD(horizontal_tab, uint16_t);
NUVIX_STREAM_PAYLOAD(horizontal_tab_back, uint16_t);
NUVIX_STREAM_PAYLOAD(invoke_charset, InvokeCharset);
NUVIX_STREAM_PAYLOAD(configure_charset, ConfigureCharset);
NUVIX_STREAM_PAYLOAD(cursor_up, uint16_t);
NUVIX_STREAM_PAYLOAD(cursor_down, uint16_t);
NUVIX_STREAM_PAYLOAD(cursor_right, uint16_t);
NUVIX_STREAM_PAYLOAD(cursor_left, uint16_t);
NUVIX_STREAM_PAYLOAD(cursor_col, uint16_t);
NUVIX_STREAM_PAYLOAD(cursor_row, uint16_t);
NUVIX_STREAM_PAYLOAD(cursor_col_relative, uint16_t);
NUVIX_STREAM_PAYLOAD(cursor_row_relative, uint16_t);
NUVIX_STREAM_PAYLOAD(cursor_pos, CursorPos);
NUVIX_STREAM_PAYLOAD(erase_display, EraseDisplay);
NUVIX_STREAM_PAYLOAD(erase_line, EraseLine);
NUVIX_STREAM_PAYLOAD(insert_blanks, uint16_t);
NUVIX_STREAM_PAYLOAD(insert_lines, uint16_t);
NUVIX_STREAM_PAYLOAD(delete_lines, uint16_t);
NUVIX_STREAM_PAYLOAD(delete_chars, uint16_t);
NUVIX_STREAM_PAYLOAD(erase_chars, uint16_t);
NUVIX_STREAM_PAYLOAD(scroll_up, uint16_t);
NUVIX_STREAM_PAYLOAD(scroll_down, uint16_t);
// Modes arrive already resolved by modeFromInt, so the handler never has to look up a raw number
// here.
NUVIX_STREAM_PAYLOAD(set_mode, Mode);
NUVIX_STREAM_PAYLOAD(reset_mode, Mode);
NUVIX_STREAM_PAYLOAD(save_mode, Mode);
NUVIX_STREAM_PAYLOAD(restore_mode, Mode);
NUVIX_STREAM_PAYLOAD(request_mode, Mode);
NUVIX_STREAM_PAYLOAD(request_mode_unknown, ModeUnknown);
NUVIX_STREAM_PAYLOAD(top_and_bottom_margin, Margins);
NUVIX_STREAM_PAYLOAD(left_and_right_margin, Margins);
NUVIX_STREAM_PAYLOAD(set_attribute, ansi::SgrAttribute);
NUVIX_STREAM_PAYLOAD(modify_key_format, ModifyKeyFormat);
NUVIX_STREAM_PAYLOAD(mouse_shift_capture, bool);
NUVIX_STREAM_PAYLOAD(protected_mode, ansi::ProtectedMode);
NUVIX_STREAM_PAYLOAD(cursor_style, ansi::CursorStyle);
NUVIX_STREAM_PAYLOAD(active_status_display, ansi::StatusDisplay);
NUVIX_STREAM_PAYLOAD(device_attributes, DeviceAttributeReq);
NUVIX_STREAM_PAYLOAD(device_status, DeviceStatusReq);
NUVIX_STREAM_PAYLOAD(size_report, SizeReportStyle);
NUVIX_STREAM_PAYLOAD(kitty_keyboard_push, KittyKeyFlags);
// A number of entries to pop, not a set of flags, hence the wider type than its neighbours.
NUVIX_STREAM_PAYLOAD(kitty_keyboard_pop, uint16_t);
NUVIX_STREAM_PAYLOAD(kitty_keyboard_set, KittyKeyFlags);
NUVIX_STREAM_PAYLOAD(kitty_keyboard_set_or, KittyKeyFlags);
NUVIX_STREAM_PAYLOAD(kitty_keyboard_set_not, KittyKeyFlags);
NUVIX_STREAM_PAYLOAD(change_window_title, ChangeWindowTitle);
NUVIX_STREAM_PAYLOAD(prompt_start, OscCommand::PromptStart);
NUVIX_STREAM_PAYLOAD(end_of_input, OscCommand::EndOfInput);
NUVIX_STREAM_PAYLOAD(end_of_command, OscCommand::EndOfCommand);
NUVIX_STREAM_PAYLOAD(clipboard_contents, OscCommand::ClipboardContents);
NUVIX_STREAM_PAYLOAD(report_pwd, std::string_view);
NUVIX_STREAM_PAYLOAD(mouse_shape, MouseShape);
NUVIX_STREAM_PAYLOAD(color_operation, ColorOperation);
NUVIX_STREAM_PAYLOAD(kitty_color_protocol, KittyColorProtocol);
NUVIX_STREAM_PAYLOAD(show_desktop_notification, OscCommand::ShowDesktopNotification);
NUVIX_STREAM_PAYLOAD(hyperlink_start, OscCommand::HyperlinkStart);
NUVIX_STREAM_PAYLOAD(conemu_progress_report, OscCommand::ProgressReport);
NUVIX_STREAM_PAYLOAD(dcs_hook, Parser::Action::DCS);
// One byte per action, so a handler that needs the whole string must gather it between dcs_hook
// and dcs_unhook.
NUVIX_STREAM_PAYLOAD(dcs_put, uint8_t);
NUVIX_STREAM_PAYLOAD(apc_put, uint8_t);
#undef NUVIX_STREAM_PAYLOAD

// The action cannot be deduced from a payload, so callers must name it. Once it is named the type
// is fixed, which is why a braced list such as {number, false} works as an argument.
template <Action A>
using Payload = typename PayloadOf<A>::type;

}  // namespace nuvix::terminal::vt
