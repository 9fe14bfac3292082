/*
 * Parses a terminal's OSC sequences one byte at a time into a single command object that the
 * parser owns. Bytes pass through a state machine: number digits pick a table entry, the separator
 * after them starts that entry's command, and the later states collect its value. Short values
 * stay in a fixed buffer, while clipboard data, message boxes and tab titles move to a growing
 * heap block when an allocator is present. The flag complete_ tracks whether stopping now would
 * give a valid command. The terminator then triggers the final step, which closes open values and
 * hands out the command, and a reset must come before the next sequence.
 */
#include "terminal/vt/osc.h"

#include <algorithm>
#include <cstring>

#include "terminal/vt/remote_log.h"

namespace nuvix::terminal::vt {
namespace {

constexpr RemoteLog kLog{"osc"};
constexpr char kEmpty[1] = {0};
// Unlike a default string_view, whose data() is null, this empty view points at a real zero byte.
constexpr std::string_view kEmptyString{kEmpty, 0};

bool isDigit(uint8_t c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// Ends the life of the last command: a value held in the heap block is freed here, so a view taken
// from the result of end() must not be used after this call.
void OscParser::reset() {
  if (state_ == State::empty) return;
  command_.color_operation.requests.clear();
  command_.kitty_color.list.clear();
  state_ = State::empty;
  complete_ = false;
  // Clear the payload field by field: the lists own memory and are not reassigned.
  command_.tag = OscCommand::Tag::invalid;
  command_.title = command_.icon = command_.pwd = command_.mouse_shape = {};
  command_.message_box = command_.guimacro = {};
  command_.prompt_start = {};
  command_.end_of_input = {};
  command_.end_of_command = {};
  command_.clipboard = {};
  command_.color_operation.op = OscColorOperation::osc_4;
  command_.color_operation.terminator = OscTerminator::st;
  command_.kitty_color.terminator = OscTerminator::st;
  command_.notification = {};
  command_.hyperlink = {};
  command_.sleep = {};
  command_.tab_title = {};
  command_.progress = {};
  target_ = nullptr;
  key_ = {};
  number_ = 0;
  value_start_ = 0;
  buffer_len_ = 0;
  if (allocable_present_) {
    // The capacity is passed because the block was allocated with that size; appendAllocable keeps
    // allocable_cap_ in step when it replaces the block.
    if (allocator_) allocator_->free(allocable_, allocable_cap_, 1);
    allocable_ = nullptr;
    allocable_len_ = allocable_cap_ = 0;
    allocable_present_ = false;
  }
}

// Chooses where a long value is stored. Without an allocator, or when the first allocation fails,
// it falls back to the string state, so the value still works but is bound by the fixed buffer.
// Both outcomes write through target_ in end(), so callers set target_, and they mark the value
// start as well because the fallback reads from it.
void OscParser::prepAllocableString() {
  if (!allocator_) {
    state_ = State::string;
    return;
  }
  constexpr size_t kInitial = 256;
  auto* p = static_cast<uint8_t*>(allocator_->alloc(kInitial, 1));
  if (p == nullptr) {
    state_ = State::string;
    return;
  }
  allocable_ = p;
  allocable_len_ = 0;
  allocable_cap_ = kInitial;
  allocable_present_ = true;
  state_ = State::allocable_string;
}

// Adds one byte, doubling the block when it is full: 256 bytes become 512, then 1024. On failure
// the old block and its length are left untouched and still owned by the parser, so reset() can
// free it.
bool OscParser::appendAllocable(uint8_t byte) {
  if (allocable_len_ == allocable_cap_) {
    const size_t cap = allocable_cap_ * 2;
    auto* p = static_cast<uint8_t*>(allocator_->alloc(cap, 1));
    if (p == nullptr) return false;
    std::memcpy(p, allocable_, allocable_len_);
    // The old block is freed with its old capacity, so this has to happen before allocable_cap_ is
    // updated.
    allocator_->free(allocable_, allocable_cap_, 1);
    allocable_ = p;
    allocable_cap_ = cap;
  }
  allocable_[allocable_len_++] = byte;
  return true;
}

// Sets up a colour command whose request list needs an allocator; without one the sequence is
// refused. The value is only collected from here on, and endOscColor() handles it as a whole when
// the sequence ends.
void OscParser::colour(OscColorOperation op, std::string_view number, bool info_level) {
  if (!allocator_) {
    if (info_level)
      kLog.info("OSC {} requires an allocator, but none was provided", number);
    else
      kLog.warn("OSC {} requires an allocator, but none was provided", number);
    bad();
    return;
  }
  command_.tag = OscCommand::Tag::color_operation;
  command_.color_operation.op = op;
  command_.color_operation.requests.init(*allocator_);
  command_.color_operation.terminator = OscTerminator::st;
  startValue();
  // Complete at once, because the osc_color state does not touch the flag when further bytes
  // arrive.
  complete_ = true;
  state_ = State::osc_color;
}

// Turns a sequence that is no known ConEmu command into a desktop notification. It deliberately
// leaves the value start alone, so the body includes bytes already read as a possible command: for
// "9;4;1x" the 'x' leads here and the body becomes "4;1x". A ConEmu state that can still fall back
// must therefore not move the value start.
void OscParser::notificationFallback() {
  command_.tag = OscCommand::Tag::show_desktop_notification;
  command_.notification.title = kEmptyString;
  command_.notification.body = kEmptyString;
  target_ = &command_.notification.body;
  complete_ = true;
  state_ = State::string;
}

void OscParser::next(uint8_t c) {
  // One byte is always kept free, since end() writes a zero at buffer_[buffer_len_] after the last
  // stored byte.
  if (buffer_len_ >= kBufferSize - 1) {
    if (state_ != State::invalid) {
      kLog.warn("OSC sequence too long (> {}), ignoring. state={}", kBufferSize, state_);
    }
    bad();
    return;
  }
  // The byte is stored before any state sees it, so handlers that want the text before a separator
  // use buffer_len_ - 1.
  buffer_[buffer_len_++] = c;
  // The states that name an OSC number while its digits are read (105 was added last).
  if (state_ < State::semantic_prompt || state_ == State::s105)
    nextPrefix(c);
  else
    nextValue(c);
}

// An OSC number the parser knows, by its digits, with the state that names it while it
// is read and what the separator after it starts. Longer numbers are reached digit by
// digit through their prefixes, so a number not in the table is refused at its first
// unexpected byte.
struct OscParser::Known {
  enum class Start : uint8_t {
    none,  // only a prefix of longer numbers (77)
    title,
    icon,
    colour,
    semantic_prompt,
    kitty_colour,
    mouse_shape,
    clipboard,
    pwd,
    rxvt,
    hyperlink,
    conemu,
  };
  std::string_view digits;
  State state;
  Start start;
  OscColorOperation op = OscColorOperation::osc_4;  // the colour operation it starts
  bool info_level = false;  // whether a missing allocator is only worth an info line
};

const OscParser::Known* OscParser::known(std::string_view digits, State state) {
  using S = State;
  using Op = OscColorOperation;
  using St = Known::Start;
  // The order of the rows does not matter, as the search is linear. Row "21" names osc_4 only to
  // reach the info_level field behind it; starting the kitty colour command does not read op.
  static constexpr Known kKnown[] = {
      {"0", S::s0, St::title},
      {"1", S::s1, St::icon},
      {"10", S::s10, St::colour, Op::osc_10},
      {"104", S::s104, St::colour, Op::osc_104},
      {"105", S::s105, St::colour, Op::osc_105},
      {"11", S::s11, St::colour, Op::osc_11},
      {"12", S::s12, St::colour, Op::osc_12},
      {"13", S::s13, St::colour, Op::osc_13},
      {"133", S::s133, St::semantic_prompt},
      {"14", S::s14, St::colour, Op::osc_14},
      {"15", S::s15, St::colour, Op::osc_15},
      {"16", S::s16, St::colour, Op::osc_16},
      {"17", S::s17, St::colour, Op::osc_17},
      {"18", S::s18, St::colour, Op::osc_18},
      {"19", S::s19, St::colour, Op::osc_19},
      {"2", S::s2, St::title},
      {"21", S::s21, St::kitty_colour, Op::osc_4, true},
      {"22", S::s22, St::mouse_shape},
      {"4", S::s4, St::colour, Op::osc_4, true},
      {"5", S::s5, St::colour, Op::osc_5, true},
      {"52", S::s52, St::clipboard},
      {"7", S::s7, St::pwd},
      {"77", S::s77, St::none},
      {"777", S::s777, St::rxvt},
      {"8", S::s8, St::hyperlink},
      {"9", S::s9, St::conemu},
  };
  // Empty digits mean a lookup by state, used when the separator arrives; otherwise the digits
  // decide. State::empty has no row, so a sequence that begins with ';' finds nothing and is
  // refused.
  for (const Known& k : kKnown)
    if (digits.empty() ? k.state == state : k.digits == digits) return &k;
  return nullptr;
}

// While the number is read the buffer holds exactly its digits, so the digits so far
// pick the next state from the table.
void OscParser::nextPrefix(uint8_t c) {
  using S = State;
  using Op = OscColorOperation;
  if (state_ == S::invalid) {
    complete_ = false;
    return;
  }
  // The command is already decided and the remaining bytes are ignored, but they still take buffer
  // space and count towards the limit in next().
  if (state_ == S::swallow) return;
  if (isDigit(c)) {
    // OSC 110 to 119 start at their last digit: no separator is consumed.
    if (state_ == S::s11) {
      // Checked here rather than left to colour(), so that the message can name the full number;
      // colour() is given an empty one.
      if (!allocator_) {
        kLog.warn("OSC 11{} requires an allocator, but none was provided", static_cast<char>(c));
        bad();
        return;
      }
      // The enumerators osc_110 to osc_119 must stay consecutive: "117" gives osc_110 + 7.
      colour(static_cast<Op>(static_cast<int>(Op::osc_110) + (c - '0')), "", false);
      return;
    }
    // The buffer already holds the new digit, so after "77" another '7' looks up "777", while "6"
    // matches no row and is refused at once.
    const Known* next = known({reinterpret_cast<const char*>(buffer_), buffer_len_}, state_);
    if (next == nullptr) return bad();
    state_ = next->state;
    // OSC 104 and 105 are complete without a separator: they reset the whole palette
    // or every special colour.
    if ((state_ == S::s104 || state_ == S::s105) && allocator_) complete_ = true;
    return;
  }
  const Known* number = known({}, state_);
  if (c != ';' || number == nullptr) return bad();
  startCommand(*number);
}

// The separator after a known number: the command it names begins.
void OscParser::startCommand(const Known& number) {
  using S = State;
  using Start = Known::Start;
  switch (number.start) {
    // "77;" ends here: the digits are a valid prefix, but they name no command of their own.
    case Start::none:
      return bad();
    case Start::title:
      command_.tag = OscCommand::Tag::change_window_title;
      command_.title = kEmptyString;
      target_ = &command_.title;
      startValue();
      complete_ = true;
      state_ = S::string;
      return;
    case Start::icon:
      // Not complete until the icon's text has a byte.
      command_.tag = OscCommand::Tag::change_window_icon;
      command_.icon = kEmptyString;
      target_ = &command_.icon;
      startValue();
      state_ = S::string;
      return;
    case Start::colour:
      return colour(number.op, number.digits, number.info_level);
    case Start::semantic_prompt:
      state_ = S::semantic_prompt;
      return;
    case Start::kitty_colour:
      if (!allocator_) {
        kLog.info("OSC 21 requires an allocator, but none was provided");
        return bad();
      }
      command_.tag = OscCommand::Tag::kitty_color_protocol;
      command_.kitty_color.list.init(*allocator_);
      command_.kitty_color.terminator = OscTerminator::st;
      key_ = {};
      startValue();
      complete_ = true;
      state_ = S::kitty_color_protocol_key;
      return;
    // Left incomplete like the icon, so "22;" with nothing after it yields no command.
    case Start::mouse_shape:
      command_.tag = OscCommand::Tag::mouse_shape;
      command_.mouse_shape = kEmptyString;
      target_ = &command_.mouse_shape;
      startValue();
      state_ = S::string;
      return;
    case Start::clipboard:
      command_.tag = OscCommand::Tag::clipboard_contents;
      command_.clipboard = {};
      command_.clipboard.data = kEmptyString;
      state_ = S::clipboard_kind;
      return;
    // Complete straight away, so an empty value is delivered as an empty pwd.
    case Start::pwd:
      command_.tag = OscCommand::Tag::report_pwd;
      command_.pwd = kEmptyString;
      target_ = &command_.pwd;
      startValue();
      complete_ = true;
      state_ = S::string;
      return;
    // No tag is set yet, because the extension name that follows decides the command.
    case Start::rxvt:
      startValue();
      state_ = S::rxvt_extension;
      return;
    // Becomes complete only once the ';' that closes the parameters has been read, since a link
    // without that second field is malformed.
    case Start::hyperlink:
      command_.tag = OscCommand::Tag::hyperlink_start;
      command_.hyperlink = {};
      command_.hyperlink.uri = kEmptyString;
      startValue();
      state_ = S::hyperlink_param_key;
      return;
    case Start::conemu:
      // Marks the start right after "9;", which is where the body begins if the text turns out to
      // be a plain notification.
      startValue();
      state_ = S::osc_9;
      return;
  }
}

// Routes bytes that follow the number. Plain string states need no work beyond the flag, since
// next() has already stored the byte; the structured states go to the handler for their command
// family.
void OscParser::nextValue(uint8_t c) {
  using S = State;
  switch (state_) {
    case S::osc_color:
    case S::hyperlink_uri:
      return;
    case S::string:
    case S::conemu_sleep_value:
      complete_ = true;
      return;
    case S::allocable_string:
      // Takes back the byte next() stored, so a long value does not fill the fixed buffer and is
      // limited by kMaxLongValue instead.
      --buffer_len_;
      if (allocable_len_ >= kMaxLongValue) {
        kLog.warn("OSC sequence too long (> {}), ignoring. state={}", kMaxLongValue, state_);
        bad();
        return;
      }
      if (!appendAllocable(c)) {
        bad();
        return;
      }
      complete_ = true;
      return;
    case S::semantic_prompt:
    case S::semantic_option_start:
    case S::semantic_option_key:
    case S::semantic_option_value:
    case S::semantic_exit_code_start:
    case S::semantic_exit_code:
      return nextSemantic(c);
    case S::osc_9:
    case S::conemu_sleep:
    case S::conemu_message_box:
    case S::conemu_tab:
    case S::conemu_tab_txt:
    case S::conemu_progress_prestate:
    case S::conemu_progress_state:
    case S::conemu_progress_prevalue:
    case S::conemu_progress_value:
    case S::conemu_guimacro:
      return nextConemu(c);
    default:
      return nextOption(c);
  }
}

// OSC 133: the prompt marks, their options and the exit code.
void OscParser::nextSemantic(uint8_t c) {
  using S = State;
  using T = OscCommand::Tag;
  switch (state_) {
    case S::semantic_prompt:
      switch (c) {
        case 'A':
          command_.tag = T::prompt_start;
          command_.prompt_start = {};
          break;
        case 'B':
          command_.tag = T::prompt_end;
          break;
        case 'C':
          command_.tag = T::end_of_input;
          command_.end_of_input = {};
          break;
        case 'D':
          command_.tag = T::end_of_command;
          command_.end_of_command = {};
          // "133;D" on its own is valid and carries no exit code.
          complete_ = true;
          state_ = S::semantic_exit_code_start;
          return;
        default:
          bad();
          return;
      }
      complete_ = true;
      state_ = S::semantic_option_start;
      return;
    case S::semantic_option_start:
      if (c == ';') {
        startValue();
        state_ = S::semantic_option_key;
        return;
      }
      bad();
      return;
    case S::semantic_option_key:
      if (c == '=') {
        // The length minus one leaves out the '=' just stored. The key has to be taken before
        // startValue() moves the start on to the value.
        key_ = valueUpTo(buffer_len_ - 1);
        startValue();
        state_ = S::semantic_option_value;
      }
      return;
    case S::semantic_option_value:
      if (c == ';') {
        endSemanticOptionValue(false);
        startValue();
        state_ = S::semantic_option_key;
      }
      return;
    case S::semantic_exit_code_start:
      if (c == ';') {
        // Once a ';' announces an exit code, at least one digit must follow before the command
        // counts as complete again.
        complete_ = false;
        number_ = 0;
        startValue();
        state_ = S::semantic_exit_code;
        return;
      }
      bad();
      return;
    case S::semantic_exit_code:
      if (isDigit(c)) {
        complete_ = true;
        // Saturates at 65535 instead of wrapping the 16-bit field. For "70000" the last step gives
        // 70000, clamped to 65535, and the modulo 256 taken later reports 255.
        const uint32_t times10 = std::min<uint32_t>(uint32_t{number_} * 10, 65535);
        number_ = static_cast<uint16_t>(std::min<uint32_t>(times10 + (c - '0'), 65535));
        return;
      }
      if (c == ';') {
        if (command_.tag == T::end_of_command)
          command_.end_of_command.exit_code = static_cast<uint8_t>(number_ % 256);
        startValue();
        state_ = S::semantic_option_key;
        return;
      }
      bad();
      return;
    default:
      bad();
      return;
  }
}

// The keyed and separated values: clipboard, hyperlink, notification and kitty colours.
void OscParser::nextOption(uint8_t c) {
  using S = State;
  using T = OscCommand::Tag;
  switch (state_) {
    case S::clipboard_kind:
      // An omitted kind means 'c', so "52;;data" acts like "52;c;data".
      if (c == ';') {
        command_.clipboard.kind = 'c';
        target_ = &command_.clipboard.data;
        startValue();
        prepAllocableString();
        complete_ = true;
        return;
      }
      command_.clipboard.kind = c;
      state_ = S::clipboard_kind_end;
      return;
    // Exactly one kind byte is accepted; a second one before the ';' makes the sequence invalid.
    case S::clipboard_kind_end:
      if (c == ';') {
        target_ = &command_.clipboard.data;
        startValue();
        prepAllocableString();
        complete_ = true;
        return;
      }
      bad();
      return;
    case S::hyperlink_param_key:
      // Reached with no parameters, as in "8;;uri", or after a parameter closed by ':'. The
      // separate hyperlink_uri state lets end() tell an empty URI that closes a link from one that
      // opens it.
      if (c == ';') {
        complete_ = true;
        startValue();
        state_ = S::hyperlink_uri;
      } else if (c == '=') {
        key_ = valueUpTo(buffer_len_ - 1);
        startValue();
        state_ = S::hyperlink_param_value;
      }
      return;
    case S::hyperlink_param_value:
      if (c == ':') {
        endHyperlinkOptionValue();
        startValue();
        state_ = S::hyperlink_param_key;
      } else if (c == ';') {
        // The last parameter runs straight into the URI, as in "8;id=x;uri", and the string state
        // then completes the command at the first URI byte.
        endHyperlinkOptionValue();
        target_ = &command_.hyperlink.uri;
        startValue();
        state_ = S::string;
      }
      return;
    case S::rxvt_extension:
      if (c == ';') {
        const std::string_view name = valueUpTo(buffer_len_ - 1);
        if (name == "notify") {
          command_.tag = T::show_desktop_notification;
          command_.notification.title = kEmptyString;
          command_.notification.body = kEmptyString;
          startValue();
          state_ = S::notification_title;
          return;
        }
        kLog.warn("unknown rxvt extension: {}", log::Escaped{name});
        bad();
        return;
      }
      // Extension names consist of lowercase ASCII letters, so another byte ends the attempt
      // early.
      if (c >= 'a' && c <= 'z') return;
      bad();
      return;
    case S::notification_title:
      // Only the first ';' separates title from body: "777;notify;T;a;b" gives title "T" and body
      // "a;b".
      if (c == ';') {
        command_.notification.title = terminateAt(buffer_len_ - 1);
        target_ = &command_.notification.body;
        startValue();
        state_ = S::string;
      }
      return;
    case S::kitty_color_protocol_key:
      if (c == ';') {
        // A key closed by ';' has no value, which the first argument of the finisher reports. The
        // state is not assigned here, so an invalid state set by the finisher stands.
        key_ = valueUpTo(buffer_len_ - 1);
        endKittyColorProtocolOption(false, false);
        startValue();
      } else if (c == '=') {
        key_ = valueUpTo(buffer_len_ - 1);
        startValue();
        state_ = S::kitty_color_protocol_value;
      }
      return;
    case S::kitty_color_protocol_value:
      if (c == ';') {
        endKittyColorProtocolOption(true, false);
        startValue();
        // The item finisher may have ended the sequence at the item limit.
        if (state_ != S::invalid) state_ = S::kitty_color_protocol_key;
      }
      return;

    default:
      bad();
      return;
  }
}

// ConEmu (OSC 9): a byte no row lists takes the notification fallback.
void OscParser::nextConemu(uint8_t c) {
  using S = State;
  using T = OscCommand::Tag;
  switch (state_) {
    case S::osc_9:
      switch (c) {
        case '1':
          // Marked complete before the command is certain, because ending here still gives a
          // result: end() turns "9;1" into a notification with the body "1".
          complete_ = true;
          state_ = S::conemu_sleep;
          return;
        case '2':
          complete_ = true;
          state_ = S::conemu_message_box;
          return;
        case '3':
          complete_ = true;
          state_ = S::conemu_tab;
          return;
        case '4':
          complete_ = true;
          state_ = S::conemu_progress_prestate;
          return;
        case '5':
          command_.tag = T::conemu_wait_input;
          complete_ = true;
          // This command takes no value, so whatever follows the '5' is dropped.
          state_ = S::swallow;
          return;
        case '6':
          complete_ = true;
          state_ = S::conemu_guimacro;
          return;
        default:
          notificationFallback();
          return;
      }
    case S::conemu_sleep:
      if (c == ';') {
        command_.tag = T::conemu_sleep;
        // The default wait, kept when end() finds the number empty, malformed or above 65535.
        command_.sleep.duration_ms = 100;
        startValue();
        complete_ = true;
        state_ = S::conemu_sleep_value;
        return;
      }
      notificationFallback();
      return;
    case S::conemu_message_box:
      if (c == ';') {
        command_.tag = T::conemu_show_message_box;
        command_.message_box = kEmptyString;
        target_ = &command_.message_box;
        startValue();
        complete_ = true;
        prepAllocableString();
        return;
      }
      notificationFallback();
      return;
    case S::conemu_tab:
      if (c == ';') {
        command_.tag = T::conemu_change_tab_title;
        command_.tab_title = {};
        startValue();
        complete_ = true;
        state_ = S::conemu_tab_txt;
        return;
      }
      notificationFallback();
      return;
    // Runs for the first title byte only. Without such a byte, tab_title keeps the default set at
    // the separator. If prepAllocableString() falls back to the fixed buffer, the byte is already
    // in place there and must not be moved.
    case S::conemu_tab_txt:
      command_.tab_title.reset = false;
      command_.tab_title.value = kEmptyString;
      target_ = &command_.tab_title.value;
      complete_ = true;
      prepAllocableString();
      if (state_ == S::allocable_string) {
        // This byte is the first of the title: move it into the long value.
        --buffer_len_;
        if (!appendAllocable(c)) bad();
      }
      return;
    case S::conemu_progress_prestate:
      if (c == ';') {
        command_.tag = T::conemu_progress_report;
        command_.progress = {};
        state_ = S::conemu_progress_state;
        return;
      }
      notificationFallback();
      return;
    case S::conemu_progress_state:
      switch (c) {
        case '0':
          command_.progress.state = OscCommand::ProgressState::remove;
          complete_ = true;
          state_ = S::swallow;
          return;
        case '1':
          command_.progress.state = OscCommand::ProgressState::set;
          // This state starts from 0, so "9;4;1" reports zero progress; the error and pause states
          // leave progress without a value until a digit arrives.
          command_.progress.progress = 0;
          state_ = S::conemu_progress_prevalue;
          return;
        case '2':
          command_.progress.state = OscCommand::ProgressState::error;
          complete_ = true;
          state_ = S::conemu_progress_prevalue;
          return;
        case '3':
          command_.progress.state = OscCommand::ProgressState::indeterminate;
          complete_ = true;
          state_ = S::swallow;
          return;
        case '4':
          command_.progress.state = OscCommand::ProgressState::pause;
          complete_ = true;
          state_ = S::conemu_progress_prevalue;
          return;
        default:
          notificationFallback();
          return;
      }
    case S::conemu_progress_prevalue:
      if (c == ';') {
        state_ = S::conemu_progress_value;
        return;
      }
      notificationFallback();
      return;
    case S::conemu_progress_value:
      complete_ = true;
      if (isDigit(c)) {
        // Created by the first digit, so "9;4;2;" reports an error state with no number.
        if (!command_.progress.progress) command_.progress.progress = 0;
        uint8_t& p = *command_.progress.progress;
        // Keeps the result within 0 to 100. For "455" the value goes 4, 45, then 100, since a
        // third significant digit means at least 100, and later digits change nothing. Leading
        // zeros are harmless: "050" gives 50.
        if (p >= 100) return;
        if (p >= 10)
          p = 100;
        else
          p = static_cast<uint8_t>(p * 10 + (c - '0'));
        return;
      }
      // The first byte that is not a digit ends the number, so "5x9" stays 5.
      state_ = S::swallow;
      return;
    case S::conemu_guimacro:
      if (c == ';') {
        command_.tag = T::conemu_guimacro;
        command_.guimacro = kEmptyString;
        target_ = &command_.guimacro;
        startValue();
        complete_ = true;
        state_ = S::string;
        return;
      }
      notificationFallback();
      return;
    default:
      bad();
      return;
  }
}

// Finishes the sequence and returns the command, or null when it is incomplete or its long value
// could not be terminated. The pointer refers to a member of the parser, so the caller does not
// own it and the next reset() clears what it points at.
OscCommand* OscParser::end(std::optional<uint8_t> terminator) {
  using S = State;
  using T = OscCommand::Tag;
  if (!complete_) {
    kLog.warn("invalid OSC command: {}",
              log::Escaped{{reinterpret_cast<const char*>(buffer_), buffer_len_}});
    return nullptr;
  }
  switch (state_) {
    // Here 104 or 105 ended without a ';', so colour() never ran and the list is set up now. The
    // allocator can be dereferenced because nextPrefix() marks these states complete only when
    // there is one.
    case S::s104:
    case S::s105:
      command_.tag = T::color_operation;
      command_.color_operation.op =
          state_ == S::s104 ? OscColorOperation::osc_104 : OscColorOperation::osc_105;
      command_.color_operation.requests.init(*allocator_);
      command_.color_operation.terminator = OscTerminator::st;
      state_ = S::osc_color;
      // Makes the value empty, so the digits of the number itself are not taken for arguments.
      value_start_ = buffer_len_;
      endOscColor();
      break;
    case S::osc_color:
      endOscColor();
      break;
    case S::semantic_option_value:
      endSemanticOptionValue(true);
      break;
    case S::semantic_exit_code:
      if (command_.tag == T::end_of_command)
        command_.end_of_command.exit_code = static_cast<uint8_t>(number_ % 256);
      break;
    case S::hyperlink_uri:
      buffer_[buffer_len_] = 0;
      // "8;;" with nothing after it closes the current link. If a parameter has set an id, the
      // command stays a link start even with an empty URI.
      if (!command_.hyperlink.id && value_start_ == buffer_len_) {
        command_.tag = T::hyperlink_end;
      } else {
        command_.hyperlink.uri = valueUpTo(buffer_len_);
      }
      break;
    case S::allocable_string:
      // The zero is appended first because that may move the block, so the view must be built from
      // the pointer afterwards. Its length leaves the zero out.
      if (!appendAllocable(0)) {
        // A value that cannot be ended is not delivered cut short or empty.
        kLog.warn("allocation failed on allocable string termination");
        return nullptr;
      }
      *target_ = {reinterpret_cast<const char*>(allocable_), allocable_len_ - 1};
      break;
    case S::kitty_color_protocol_key:
      key_ = valueUpTo(buffer_len_);
      endKittyColorProtocolOption(false, true);
      break;
    case S::kitty_color_protocol_value:
      endKittyColorProtocolOption(true, true);
      break;
    case S::conemu_sleep:
    case S::conemu_message_box:
    case S::conemu_tab:
    case S::conemu_progress_prestate:
    case S::conemu_progress_state:
    case S::conemu_guimacro:
      // The separator these commands need never came, or for progress the state digit is missing,
      // so the text is delivered as a notification. The fallback points target_ at the body, which
      // the string case below then fills.
      notificationFallback();
      [[fallthrough]];
    case S::string:
      buffer_[buffer_len_] = 0;
      *target_ = valueUpTo(buffer_len_);
      ++buffer_len_;
      break;
    case S::conemu_sleep_value:
      if (command_.tag == T::conemu_sleep) {
        const std::string_view text = valueUpTo(buffer_len_);
        uint32_t n = 0;
        // Underscores may group digits but not stand at either end: "1_000" is 1000, while "_5" is
        // rejected and leaves the default.
        bool ok = !text.empty() && text.front() != '_' && text.back() != '_';
        for (size_t i = 0; ok && i < text.size(); ++i) {
          const char ch = text[i];
          if (ch == '_') continue;
          if (ch < '0' || ch > '9')
            ok = false;
          else
            n = n * 10 + static_cast<uint32_t>(ch - '0');
          // Stopping above 65535 also keeps the next multiplication by ten well within 32 bits.
          if (n > 65535) ok = false;
        }
        // Accepted numbers are capped at ten seconds, so "20000" waits 10000 ms.
        if (ok) command_.sleep.duration_ms = static_cast<uint16_t>(std::min<uint32_t>(n, 10000));
      }
      break;
    default:
      break;
  }
  // A BEL byte (0x07) is recorded as such; another terminator, or none, counts as ST. This
  // replaces the provisional ST set when the command started.
  if (command_.tag == T::color_operation || command_.tag == T::kitty_color_protocol) {
    const OscTerminator t =
        (terminator && *terminator == 0x07) ? OscTerminator::bel : OscTerminator::st;
    command_.color_operation.terminator = t;
    command_.kitty_color.terminator = t;
  }
  return &command_;
}

}  // namespace nuvix::terminal::vt
