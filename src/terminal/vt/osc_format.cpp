// Debug text of OSC commands and parser states, as log lines print them.
#include <cstring>
#include <iterator>

#include "terminal/vt/osc.h"
#include "terminal/vt/text_buffer.h"

namespace nuvix::terminal::vt {

std::string_view enumName(OscTerminator t) {
  return t == OscTerminator::bel ? "bel" : "st";
}

std::string_view enumName(OscCommand::PromptKind k) {
  switch (k) {
    case OscCommand::PromptKind::primary:
      return "primary";
    case OscCommand::PromptKind::continuation:
      return "continuation";
    case OscCommand::PromptKind::secondary:
      return "secondary";
    case OscCommand::PromptKind::right:
      return "right";
  }
  // Only a value outside the enumerators gets here. Without a default label, compilers can point
  // out a kind that was added but not named.
  return "?";
}

std::string_view enumName(OscCommand::ProgressState s) {
  switch (s) {
    case OscCommand::ProgressState::remove:
      return "remove";
    case OscCommand::ProgressState::set:
      return "set";
    case OscCommand::ProgressState::error:
      return "error";
    case OscCommand::ProgressState::indeterminate:
      return "indeterminate";
    case OscCommand::ProgressState::pause:
      return "pause";
  }
  return "?";
}

// formatOscCommand prints these names as the field name of the command, so changing one changes
// the log text.
std::string_view enumName(OscCommand::Tag tag) {
  using T = OscCommand::Tag;
  switch (tag) {
    case T::invalid:
      return "invalid";
    case T::change_window_title:
      return "change_window_title";
    case T::change_window_icon:
      return "change_window_icon";
    case T::prompt_start:
      return "prompt_start";
    case T::prompt_end:
      return "prompt_end";
    case T::end_of_input:
      return "end_of_input";
    case T::end_of_command:
      return "end_of_command";
    case T::clipboard_contents:
      return "clipboard_contents";
    case T::report_pwd:
      return "report_pwd";
    case T::mouse_shape:
      return "mouse_shape";
    case T::color_operation:
      return "color_operation";
    case T::kitty_color_protocol:
      return "kitty_color_protocol";
    case T::show_desktop_notification:
      return "show_desktop_notification";
    case T::hyperlink_start:
      return "hyperlink_start";
    case T::hyperlink_end:
      return "hyperlink_end";
    case T::conemu_sleep:
      return "conemu_sleep";
    case T::conemu_show_message_box:
      return "conemu_show_message_box";
    case T::conemu_change_tab_title:
      return "conemu_change_tab_title";
    case T::conemu_progress_report:
      return "conemu_progress_report";
    case T::conemu_wait_input:
      return "conemu_wait_input";
    case T::conemu_guimacro:
      return "conemu_guimacro";
  }
  return "?";
}

// Indexed by the state's value, so the names must follow the order in which State declares them.
// That order is not numeric: s133 has the value 10 and picks "133", and s105 comes last. Number
// states are printed without their leading s.
std::string_view enumName(OscParser::State s) {
  static constexpr std::string_view kNames[] = {
      "empty",
      "invalid",
      "swallow",
      "0",
      "1",
      "10",
      "104",
      "11",
      "12",
      "13",
      "133",
      "14",
      "15",
      "16",
      "17",
      "18",
      "19",
      "2",
      "21",
      "22",
      "4",
      "5",
      "52",
      "7",
      "77",
      "777",
      "8",
      "9",
      "semantic_prompt",
      "semantic_option_start",
      "semantic_option_key",
      "semantic_option_value",
      "semantic_exit_code_start",
      "semantic_exit_code",
      "clipboard_kind",
      "clipboard_kind_end",
      "osc_color",
      "hyperlink_param_key",
      "hyperlink_param_value",
      "hyperlink_uri",
      "rxvt_extension",
      "notification_title",
      "string",
      "allocable_string",
      "kitty_color_protocol_key",
      "kitty_color_protocol_value",
      "osc_9",
      "conemu_sleep",
      "conemu_sleep_value",
      "conemu_message_box",
      "conemu_tab",
      "conemu_tab_txt",
      "conemu_progress_prestate",
      "conemu_progress_state",
      "conemu_progress_prevalue",
      "conemu_progress_value",
      "conemu_guimacro",
      "105",
  };
  // Catches a missing or extra name, but not two that are swapped, so a new state needs its name
  // at the same position as in the enum.
  static_assert(std::size(kNames) == 58);
  return kNames[static_cast<size_t>(s)];
}

// Builds the whole text in a local buffer, then copies what fits into buf. A command with tag
// end_of_command and no exit code gives ".{ .end_of_command = .{ .exit_code = null } }". Only the
// payload that belongs to the tag is read, since the others carry no meaning.
std::string_view formatOscCommand(const OscCommand& c, char* buf, size_t cap) {
  TextBuffer<512> text;
  // The bytes are viewed as unsigned, so those from 0x80 up count as 128 to 255 and not as
  // negative numbers.
  auto bytes = [&text](std::string_view s) {
    text.putNumberList(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
  };
  text.put(".{ .");
  text.put(enumName(c.tag));
  text.put(" = ");
  using T = OscCommand::Tag;
  switch (c.tag) {
    case T::conemu_sleep:
      text.put(".{ .duration_ms = ");
      text.putNumber(c.sleep.duration_ms);
      text.put(" }");
      break;
    case T::conemu_show_message_box:
      bytes(c.message_box);
      break;
    case T::conemu_change_tab_title:
      // The flag decides, not the string: an empty title with reset false is still printed as a
      // value.
      if (c.tab_title.reset) {
        text.put(".{ .reset = void }");
      } else {
        text.put(".{ .value = ");
        bytes(c.tab_title.value);
        text.put(" }");
      }
      break;
    case T::conemu_guimacro:
      bytes(c.guimacro);
      break;
    case T::change_window_title:
      bytes(c.title);
      break;
    case T::change_window_icon:
      bytes(c.icon);
      break;
    case T::report_pwd:
      text.put(".{ .value = ");
      bytes(c.pwd);
      text.put(" }");
      break;
    case T::mouse_shape:
      text.put(".{ .value = ");
      bytes(c.mouse_shape);
      text.put(" }");
      break;
    case T::end_of_command:
      text.put(".{ .exit_code = ");
      // A missing exit code is printed as null, which keeps it apart from an exit code of 0.
      if (c.end_of_command.exit_code)
        text.putNumber(*c.end_of_command.exit_code);
      else
        text.put("null");
      text.put(" }");
      break;
    // These tags have no payload, so prompt_end gives ".{ .prompt_end = void }".
    case T::invalid:
    case T::prompt_end:
    case T::hyperlink_end:
    case T::conemu_wait_input:
      text.put("void");
      break;
    // Commands with payloads not spelled out above, such as clipboard contents, hyperlinks and
    // colour requests, show only their tag and this placeholder. Because of the default, a new tag
    // also lands here without a compiler warning.
    default:
      text.put(".{ ... }");
      break;
  }
  text.put(" }");
  const std::string_view v = text.view();
  // The smaller of the two lengths keeps the copy inside buf; a cap of 0 gives an empty view.
  const size_t n = v.size() < cap ? v.size() : cap;
  std::memcpy(buf, v.data(), n);
  // The view points into the caller's buf, not the local text, so it stays usable after the return
  // for as long as buf does. No zero byte is added, so the length must be taken from the view.
  return {buf, n};
}

}  // namespace nuvix::terminal::vt
