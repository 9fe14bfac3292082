// The escape-sequence parser: a byte-level state machine that splits terminal output
// into printable characters, controls and ESC, CSI, OSC, DCS and APC sequences.
//
// It never touches a terminal: every byte yields up to three actions (exit, transition,
// entry) for the stream to run. Actions point into the parser's own arrays and are
// valid only until the next byte; OSC commands live until the OSC parser's next reset.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "terminal/vt/osc.h"
#include "terminal/vt/parse_table.h"
#include "terminal/vt/text_buffer.h"

namespace nuvix::terminal::vt {

class Parser {
 public:
  using State = ParserState;

  static constexpr size_t kMaxIntermediates = 4;
  static constexpr size_t kMaxParams = 24;

  struct Action {
    enum class Tag : uint8_t {
      print,
      execute,
      csi_dispatch,
      esc_dispatch,
      osc_dispatch,
      dcs_hook,
      dcs_put,
      dcs_unhook,
      apc_start,
      apc_put,
      apc_end,
    };
    struct SepList {
      uint32_t mask = 0;  // bit i: parameter i was ended by a colon
      constexpr bool colon(size_t i) const { return ((mask >> i) & 1) != 0; }
    };
    struct CSI {
      std::span<const uint8_t> intermediates;
      std::span<const uint16_t> params;
      SepList params_sep;
      uint8_t final = 0;
    };
    struct ESC {
      std::span<const uint8_t> intermediates;
      uint8_t final = 0;
    };
    struct DCS {
      std::span<const uint8_t> intermediates;
      std::span<const uint16_t> params;
      uint8_t final = 0;
    };

    Tag tag = Tag::print;
    union {
      uint32_t codepoint;  // print
      uint8_t byte;        // execute, dcs_put, apc_put
      CSI csi;
      ESC esc;
      DCS dcs;
      OscCommand* osc;
    };

    Action() : codepoint(0) {}
    static Action make(Tag t) {
      Action a;
      a.tag = t;
      return a;
    }
  };

  // The actions of one byte, run in the order exit, transition, entry.
  struct Step {
    std::optional<Action> exit;
    std::optional<Action> transition;
    std::optional<Action> entry;
  };

  Parser() = default;
  explicit Parser(Allocator osc_allocator) : osc_parser_(osc_allocator) {}
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Which of a byte's three actions a sink receives.
  enum class Slot : uint8_t { exit, transition, entry };

  // Feeds one byte and hands its actions to `sink(Slot, const Action&)`, in the order
  // exit, transition, entry. `state()` already holds the new state when the sink runs.
  template <class Sink>
  void next(uint8_t byte, Sink&& sink) {
    if (state_ == State::ground && byte >= 0x20 && byte <= 0x7f) {
      Action a = Action::make(Action::Tag::print);  // the table's ground entry, without it
      a.codepoint = byte;
      sink(Slot::transition, a);
      return;
    }
    if (state_ == State::escape && byte == 0x5b) {
      state_ = State::csi_entry;  // ESC [: the data was cleared on entering escape
      return;
    }
    if (state_ == State::csi_param) {
      // Parameter digits and separators, the bulk of a CSI sequence; every other byte
      // (controls included) takes the table.
      if (byte >= 0x30 && byte <= 0x39) {
        digit(byte);
        return;
      }
      if (byte == 0x3a || byte == 0x3b) {
        separator(byte);
        return;
      }
    }
    if (state_ == State::dcs_passthrough && keep_dcs_escapes_) [[unlikely]] {
      dcsEscapeStep(byte, sink);
      return;
    }
    tableStep(byte, sink);
  }

  // Inside the current DCS string, an ESC that is not the start of ST (ESC \\) is data
  // rather than the end of the string: the string's handler reads lines that may hold
  // raw escape sequences (tmux control mode's command output). Cleared when the string
  // ends; the stream sets it after the hook and after each data byte.
  void keepDcsEscapes(bool keep) { keep_dcs_escapes_ = keep; }

  // Reads a whole CSI sequence in `escape` state, from `bytes` that start right after the
  // ESC: "[", an optional private marker (0x3c-0x3f), parameter digits and separators and
  // the final byte, as feeding the bytes one by one through `next` would. Returns how
  // many bytes it read, and sets `dispatched` with the action in `out` when the sequence
  // is not dropped; returns 0 and leaves the state as it was for any other sequence
  // (intermediates, controls, a sequence the bytes do not finish), which the caller
  // feeds byte by byte.
  //
  // One pass: the last parameter, the count and the colon mask stay in registers and
  // are stored once the final byte is found. The parameters themselves are written
  // as they end; a sequence left to the byte path rewrites them from its start.
  size_t csiSequence(std::span<const uint8_t> bytes, Action& out, bool& dispatched) {
    const size_t size = bytes.size();
    if (state_ != State::escape || size < 2 || bytes[0] != 0x5b) return 0;
    size_t j = 1;
    const uint8_t marker = bytes[1];
    const bool has_marker = marker >= 0x3c && marker <= 0x3f;
    // A colon first makes the sequence one to ignore.
    if (marker == 0x3a) return 0;
    if (has_marker) ++j;
    uint32_t acc = 0;     // the last parameter's value, saturated at 65535
    bool digits = false;  // whether it has a digit
    size_t count = 0;
    uint32_t sep = 0;
    while (j < size) {
      const size_t first = j;
      if (const int len = shortParam(bytes.data() + j, size - j, acc); len >= 0) {
        j += static_cast<size_t>(len);
      } else {
        // Four digits or more, or too few bytes left to read four: the digits in a loop
        // of their own. Nine digits fit in 32 bits, so the value is saturated once,
        // after them, rather than at every digit.
        uint32_t v = 0;
        for (uint32_t d; j < size && (d = uint32_t{bytes[j]} - '0') < 10; ++j)
          v = v * 10 + d;
        if (j - first > 9) [[unlikely]]
          v = saturatedValue(bytes.data() + first, j - first);
        acc = v > 65535 ? 65535 : v;
      }
      digits = j > first;
      if (j >= size || (bytes[j] != 0x3b && bytes[j] != 0x3a)) break;
      const uint8_t b = bytes[j++];
      // As separator(): past the last parameter a separator is ignored (the sequence is
      // then dropped).
      if (count >= kMaxParams) continue;
      if (b == 0x3a) sep |= uint32_t{1} << count;
      params_[count++] = static_cast<uint16_t>(acc);
    }
    if (j >= size || bytes[j] < 0x40 || bytes[j] > 0x7e) return 0;
    intermediates_[0] = marker;
    intermediates_idx_ = has_marker ? 1 : 0;
    params_idx_ = static_cast<uint8_t>(count);
    params_sep_ = sep;
    param_acc_ = static_cast<uint16_t>(acc);
    param_acc_idx_ = digits ? 1 : 0;
    dispatched = csiDispatch(bytes[j], out);
    state_ = State::ground;
    return j + 1;
  }

  // A parameter of at most three digits at `p`, read from one four-byte word without a
  // branch on its length: the number of its digits (0-3) with its value in `value`; -1
  // when four digits or more start at `p`, or fewer than four bytes are left. Colour
  // parameters are one to three digits long at random, which a loop over the digits
  // mispredicts at nearly every end.
  static int shortParam(const uint8_t* p, size_t left, uint32_t& value) {
    if (std::endian::native != std::endian::little || left < 4) return -1;
    uint32_t w;
    std::memcpy(&w, p, 4);
    // A byte outside '0'-'9' gets its top bit from one of the two sums; carries and
    // borrows run only towards later bytes, so the first one flagged is the first
    // non-digit.
    const uint32_t outside = ((w + 0x46464646u) | (w - 0x30303030u)) & 0x80808080u;
    if (outside == 0) return -1;
    const int len = std::countr_zero(outside) / 8;
    // The digits' values moved up to end in byte 3, the bytes after them shifted out:
    // byte 1 holds the hundreds.
    const auto d = static_cast<uint32_t>(uint64_t{w - 0x30303030u} << (32 - 8 * len));
    value = ((d >> 8) & 0xff) * 100 + ((d >> 16) & 0xff) * 10 + (d >> 24);
    return len;
  }

  // The value of `n` digits as digit() reads them one by one: saturated at 65535.
  [[gnu::cold]] static uint32_t saturatedValue(const uint8_t* p, size_t n) {
    uint32_t v = 0;
    for (size_t k = 0; k < n; ++k) {
      v = v * 10 + (p[k] - '0');
      v = v > 65535 ? 65535 : v;
    }
    return v;
  }

  // Reads a whole ESC sequence in `escape` state, from `bytes` that start right after the
  // ESC: a final byte that dispatches it at once (ESC 7, ESC M, ESC =), or one
  // intermediate and a final (ESC ( B), as feeding the bytes one by one would. Returns
  // how many bytes it read with the action in `out`; returns 0 and leaves the state as
  // it was for any other byte (CSI, strings, controls, a sequence the bytes do not
  // finish).
  size_t escSequence(std::span<const uint8_t> bytes, Action& out) {
    if (state_ != State::escape || bytes.empty()) return 0;
    const uint8_t b = bytes[0];
    size_t used = 1;
    if (b >= 0x20 && b <= 0x2f) {
      if (bytes.size() < 2 || bytes[1] < 0x30 || bytes[1] > 0x7e) return 0;
      intermediates_[0] = b;
      intermediates_idx_ = 1;
      used = 2;
    } else if (kParseTable[b][static_cast<size_t>(State::escape)].act() !=
               TransitionAction::esc_dispatch) {
      return 0;
    }
    out.tag = Action::Tag::esc_dispatch;
    out.esc = {{intermediates_, intermediates_idx_}, bytes[used - 1]};
    state_ = State::ground;
    return used;
  }

  // Feeds one byte through the state table alone, without the shortcuts `next` takes for
  // the common bytes; `next` gives the same actions and states for every byte.
  template <class Sink>
  void nextByTable(uint8_t byte, Sink&& sink) {
    tableStep(byte, sink);
  }

  // Feeds one byte and returns its actions.
  Step next(uint8_t byte) {
    Step step;
    next(byte, [&step](Slot slot, const Action& a) {
      switch (slot) {
        case Slot::exit:
          step.exit = a;
          break;
        case Slot::transition:
          step.transition = a;
          break;
        case Slot::entry:
          step.entry = a;
          break;
      }
    });
    return step;
  }

  // Empties the collected intermediates and parameters.
  void clear() {
    intermediates_idx_ = 0;
    params_idx_ = 0;
    params_sep_ = 0;
    param_acc_ = 0;
    param_acc_idx_ = 0;
  }
  // Enters `escape` as feeding ESC in `ground` would (used by the stream's fast path).
  void enterEscape() {
    clear();
    state_ = State::escape;
  }

  State state() const { return state_; }
  OscParser& oscParser() { return osc_parser_; }

 private:
  template <class Sink>
  void tableStep(uint8_t byte, Sink& sink) {
    const Transition t = kParseTable[byte][static_cast<size_t>(state_)];
    const State next_state = t.next();
    const TransitionAction act = t.act();
    if (next_state == state_) [[likely]] {
      transition(act, byte, sink);
      return;
    }
    // Exit action of the state being left.
    switch (state_) {
      case State::dcs_passthrough:
        keep_dcs_escapes_ = false;
        sink(Slot::exit, Action::make(Action::Tag::dcs_unhook));
        break;
      case State::sos_pm_apc_string:
        sink(Slot::exit, Action::make(Action::Tag::apc_end));
        break;
      case State::osc_string:
        if (OscCommand* cmd = osc_parser_.end(byte)) {
          Action a = Action::make(Action::Tag::osc_dispatch);
          a.osc = cmd;
          sink(Slot::exit, a);
        }
        break;
      default:
        break;
    }
    transition(act, byte, sink);
    state_ = next_state;
    // Entry action of the new state.
    switch (next_state) {
      case State::escape:
      case State::csi_entry:
      case State::dcs_entry:
        clear();
        break;
      case State::osc_string:
        osc_parser_.reset();
        break;
      case State::dcs_passthrough:
        keep_dcs_escapes_ = false;
        dcs_escape_pending_ = false;
        sink(Slot::entry, dcsHook(byte));
        break;
      case State::sos_pm_apc_string:
        sink(Slot::entry, Action::make(Action::Tag::apc_start));
        break;
      default:
        break;
    }
  }

  template <class Sink>
  void transition(TransitionAction action, uint8_t byte, Sink& sink) {
    Action a;
    switch (action) {
      case TransitionAction::none:
      case TransitionAction::ignore:
        return;
      case TransitionAction::print:
        a.tag = Action::Tag::print;
        a.codepoint = byte;
        break;
      case TransitionAction::execute:
        a.tag = Action::Tag::execute;
        a.byte = byte;
        break;
      case TransitionAction::collect:
        collect(byte);
        return;
      case TransitionAction::param:
        if (byte == 0x3a || byte == 0x3b)
          separator(byte);
        else
          digit(byte);
        return;
      case TransitionAction::esc_dispatch:
        a.tag = Action::Tag::esc_dispatch;
        a.esc = {{intermediates_, intermediates_idx_}, byte};
        break;
      case TransitionAction::csi_dispatch:
        if (!csiDispatch(byte, a)) return;
        break;
      case TransitionAction::put:
        a.tag = Action::Tag::dcs_put;
        a.byte = byte;
        break;
      case TransitionAction::osc_put:
        osc_parser_.next(byte);
        return;
      case TransitionAction::apc_put:
        a.tag = Action::Tag::apc_put;
        a.byte = byte;
        break;
    }
    sink(Slot::transition, a);
  }

  // A byte of a DCS string whose escapes are data: ESC waits for the next byte, "\\"
  // after it ends the string, anything else makes the ESC a data byte.
  template <class Sink>
  void dcsEscapeStep(uint8_t byte, Sink& sink) {
    if (dcs_escape_pending_) {
      dcs_escape_pending_ = false;
      if (byte == '\\') {
        keep_dcs_escapes_ = false;
        state_ = State::ground;
        sink(Slot::exit, Action::make(Action::Tag::dcs_unhook));
        return;
      }
      Action esc = Action::make(Action::Tag::dcs_put);
      esc.byte = 0x1b;
      sink(Slot::transition, esc);
      if (!keep_dcs_escapes_) {  // the data byte ended the handler's interest
        tableStep(byte, sink);
        return;
      }
    }
    if (byte == 0x1b) {
      dcs_escape_pending_ = true;
      return;
    }
    tableStep(byte, sink);
  }

  Action dcsHook(uint8_t final);
  void digit(uint8_t byte) {
    const uint32_t v = uint32_t{param_acc_} * 10 + (byte - '0');
    param_acc_ = static_cast<uint16_t>(v > 65535 ? 65535 : v);
    param_acc_idx_ = 1;
  }
  void separator(uint8_t byte) {
    if (params_idx_ >= kMaxParams) return;
    if (byte == 0x3a) params_sep_ |= uint32_t{1} << params_idx_;
    params_[params_idx_++] = param_acc_;
    param_acc_ = 0;
    param_acc_idx_ = 0;
  }
  void collect(uint8_t byte);
  // Builds the CSI action in `out`; false when the sequence is dropped.
  bool csiDispatch(uint8_t final, Action& out) {
    if (params_idx_ >= kMaxParams) return false;
    if (param_acc_idx_ > 0) {
      params_[params_idx_++] = param_acc_;
      param_acc_ = 0;
      param_acc_idx_ = 0;
    }
    out.tag = Action::Tag::csi_dispatch;
    out.csi = {{intermediates_, intermediates_idx_}, {params_, params_idx_}, {params_sep_}, final};
    if (final != 'm' && params_sep_ != 0) [[unlikely]] {
      colonsRejected(out.csi);
      return false;
    }
    return true;
  }
  // Logs a CSI sequence other than SGR that holds a colon.
  [[gnu::cold, gnu::noinline]] static void colonsRejected(const Action::CSI& csi);

  State state_ = State::ground;
  uint8_t intermediates_[kMaxIntermediates]{};
  uint8_t intermediates_idx_ = 0;
  uint16_t params_[kMaxParams]{};
  uint8_t params_idx_ = 0;
  uint32_t params_sep_ = 0;
  uint16_t param_acc_ = 0;
  uint8_t param_acc_idx_ = 0;
  bool keep_dcs_escapes_ = false;
  bool dcs_escape_pending_ = false;
  OscParser osc_parser_;
};

std::string_view enumName(Parser::Action::Tag tag);
std::string_view enumName(ParserState s);

// A code point as a readable label: "'A' (U+41)". A value that is not a Unicode scalar
// shows U+FFFD between the quotes and its own low 21 bits in hexadecimal.
void formatCodepointLabel(TextBuffer<512>& out, uint32_t codepoint);
// An action as log lines print it: "terminal.Parser.Action{ .csi_dispatch = .{ … } }".
std::string_view formatParserAction(const Parser::Action& a, TextBuffer<512>& out);

}  // namespace nuvix::terminal::vt
