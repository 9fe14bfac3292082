// The OSC string parser: the bytes between ESC ] and BEL or ST become one OscCommand.
//
// The parser keeps the string in a fixed 2048-byte buffer and hands out its values as
// slices of it, each followed by a zero byte (so a value can be passed on as a C
// string). Only long values (clipboard data, ConEmu message box and tab title) and the
// colour request lists take memory, from the optional allocator; without one those
// commands are refused. A command and its strings stay valid until the next reset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "datastruct/allocator.h"
#include "terminal/kitty/color.h"
#include "terminal/vt/osc_color.h"

namespace nuvix::terminal::vt {

enum class OscTerminator : uint8_t { st, bel };
std::string_view enumName(OscTerminator t);

struct OscCommand {
  enum class Tag : uint8_t {
    invalid,
    change_window_title,
    change_window_icon,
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
    conemu_sleep,
    conemu_show_message_box,
    conemu_change_tab_title,
    conemu_progress_report,
    conemu_wait_input,
    conemu_guimacro,
  };
  enum class PromptKind : uint8_t { primary, continuation, secondary, right };
  enum class ProgressState : uint32_t { remove, set, error, indeterminate, pause };

  struct PromptStart {
    std::optional<std::string_view> aid;
    PromptKind kind = PromptKind::primary;
    bool redraw = true;
    bool special_key = false;
    bool click_events = false;
  };
  struct EndOfInput {
    std::optional<std::string_view> cmdline;
  };
  struct EndOfCommand {
    std::optional<uint8_t> exit_code;
  };
  struct ClipboardContents {
    uint8_t kind = 0;
    std::string_view data;
  };
  struct ColorOperation {
    OscColorOperation op = OscColorOperation::osc_4;
    OscColorRequestList requests;
    OscTerminator terminator = OscTerminator::st;
  };
  struct KittyColorProtocol {
    kitty::ColorRequestList list;
    OscTerminator terminator = OscTerminator::st;
  };
  struct ShowDesktopNotification {
    std::string_view title;
    std::string_view body;
  };
  struct HyperlinkStart {
    std::optional<std::string_view> id;
    std::string_view uri;
  };
  struct ConemuSleep {
    uint16_t duration_ms = 100;
  };
  struct TabTitle {
    bool reset = true;  // false: `value` holds the new title
    std::string_view value;
  };
  struct ProgressReport {
    ProgressState state = ProgressState::remove;
    std::optional<uint8_t> progress;
  };

  // Only the payload named by `tag` is meaningful.
  Tag tag = Tag::invalid;
  std::string_view title;        // change_window_title
  std::string_view icon;         // change_window_icon
  PromptStart prompt_start;      // prompt_start
  EndOfInput end_of_input;       // end_of_input
  EndOfCommand end_of_command;   // end_of_command
  ClipboardContents clipboard;   // clipboard_contents
  std::string_view pwd;          // report_pwd
  std::string_view mouse_shape;  // mouse_shape
  ColorOperation color_operation;
  KittyColorProtocol kitty_color;
  ShowDesktopNotification notification;  // show_desktop_notification
  HyperlinkStart hyperlink;              // hyperlink_start
  ConemuSleep sleep;                     // conemu_sleep
  std::string_view message_box;          // conemu_show_message_box
  TabTitle tab_title;                    // conemu_change_tab_title
  ProgressReport progress;               // conemu_progress_report
  std::string_view guimacro;             // conemu_guimacro
};
std::string_view enumName(OscCommand::Tag tag);
std::string_view enumName(OscCommand::PromptKind k);
std::string_view enumName(OscCommand::ProgressState s);

// Renders a command for log lines: .{ .tag = payload }, with byte strings as lists of
// decimal byte values. Writes at most `cap` bytes into `buf` (cut with "...").
std::string_view formatOscCommand(const OscCommand& c, char* buf, size_t cap);

class OscParser {
 public:
  enum class State : uint8_t {
    empty,
    invalid,
    swallow,
    s0,
    s1,
    s10,
    s104,
    s11,
    s12,
    s13,
    s133,
    s14,
    s15,
    s16,
    s17,
    s18,
    s19,
    s2,
    s21,
    s22,
    s4,
    s5,
    s52,
    s7,
    s77,
    s777,
    s8,
    s9,
    semantic_prompt,
    semantic_option_start,
    semantic_option_key,
    semantic_option_value,
    semantic_exit_code_start,
    semantic_exit_code,
    clipboard_kind,
    clipboard_kind_end,
    osc_color,
    hyperlink_param_key,
    hyperlink_param_value,
    hyperlink_uri,
    rxvt_extension,
    notification_title,
    string,
    allocable_string,
    kitty_color_protocol_key,
    kitty_color_protocol_value,
    osc_9,
    conemu_sleep,
    conemu_sleep_value,
    conemu_message_box,
    conemu_tab,
    conemu_tab_txt,
    conemu_progress_prestate,
    conemu_progress_state,
    conemu_progress_prevalue,
    conemu_progress_value,
    conemu_guimacro,
    s105,
  };

  static constexpr size_t kBufferSize = 2048;
  // Long values (clipboard data above all) are capped: past this many bytes the
  // sequence is invalid.
  static constexpr size_t kMaxLongValue = size_t{4} << 20;

  OscParser() = default;
  explicit OscParser(Allocator allocator) : allocator_(allocator) {}
  OscParser(const OscParser&) = delete;
  OscParser& operator=(const OscParser&) = delete;
  ~OscParser() { reset(); }

  void setAllocator(std::optional<Allocator> allocator) { allocator_ = allocator; }
  const std::optional<Allocator>& allocator() const { return allocator_; }

  // Starts a new sequence, releasing what the last one took.
  void reset();
  // Consumes one byte of the string.
  void next(uint8_t byte);
  // Finishes the sequence; the command, or none. `terminator` is the byte that ended
  // the string (0x07 makes replies end with BEL, anything else with ST).
  OscCommand* end(std::optional<uint8_t> terminator);

  State state() const { return state_; }

 private:
  friend struct ParserTestAccess;

  void startValue() { value_start_ = buffer_len_; }
  void bad() {
    state_ = State::invalid;
    complete_ = false;
  }
  void colour(OscColorOperation op, std::string_view number, bool info_level);
  void prepAllocableString();
  bool appendAllocable(uint8_t byte);
  void notificationFallback();
  std::string_view valueUpTo(size_t end) const {
    return {reinterpret_cast<const char*>(buffer_) + value_start_, end - value_start_};
  }
  // Ends the value in place with a zero byte at `at` and returns [value_start, at).
  std::string_view terminateAt(size_t at) {
    buffer_[at] = 0;
    return valueUpTo(at);
  }
  std::string_view pendingKey() const { return key_; }

  struct Known;
  // The known OSC number with these digits, or (digits empty) the one named by `state`.
  static const Known* known(std::string_view digits, State state);
  void nextPrefix(uint8_t c);
  void startCommand(const Known& number);
  void nextValue(uint8_t c);
  void nextSemantic(uint8_t c);
  void nextOption(uint8_t c);
  void nextConemu(uint8_t c);

  // Option values (OSC 133 and OSC 8).
  void endSemanticOptionValue(bool from_end);
  void endHyperlinkOptionValue();
  // Colour operations and the kitty colour protocol.
  void endOscColor();
  void endKittyColorProtocolOption(bool has_value, bool last);

  State state_ = State::empty;
  std::optional<Allocator> allocator_;
  uint8_t buffer_[kBufferSize]{};
  size_t buffer_len_ = 0;
  size_t value_start_ = 0;
  bool complete_ = false;
  OscCommand command_;
  // The pending value: the string field that receives it, the key of the option being
  // collected, or the number being accumulated.
  std::string_view* target_ = nullptr;
  std::string_view key_;
  uint16_t number_ = 0;
  // The long value being collected, from the allocator.
  uint8_t* allocable_ = nullptr;
  size_t allocable_len_ = 0;
  size_t allocable_cap_ = 0;
  bool allocable_present_ = false;
};
std::string_view enumName(OscParser::State s);

}  // namespace nuvix::terminal::vt
