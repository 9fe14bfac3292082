// The escape-sequence parser: a byte-level state machine that splits terminal output
// into printable characters, controls and ESC, CSI, OSC, DCS and APC sequences.
//
// It never touches a terminal: every byte yields up to three actions (exit, transition,
// entry) for the stream to run. Actions point into the parser's own arrays and are
// valid only until the next byte; OSC commands live until the OSC parser's next reset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "terminal/osc.h"
#include "terminal/parse_table.h"

namespace nuvix::terminal {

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
      osc::Command* osc;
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

  // Feeds one byte. `state()` already holds the new state when the actions return.
  Step next(uint8_t byte) {
    if (state_ == State::escape && byte == 0x5b) {
      state_ = State::csi_entry;  // ESC [: the data was cleared on entering escape
      return {};
    }
    if (state_ == State::csi_param) {
      if (byte >= 0x30 && byte <= 0x39) {
        if (params_idx_ < kMaxParams) digit(byte);
        return {};
      }
      if (byte == 0x3a || byte == 0x3b) {
        separator(byte);
        return {};
      }
      if (byte < 0x20 || byte == 0x7f) {
        if (byte == 0x18 || byte == 0x1a) {
          state_ = State::ground;  // the sequence is abandoned
          return {};
        }
        if (byte <= 0x0f) {
          Step s;
          s.transition = Action::make(Action::Tag::execute);
          s.transition->byte = byte;
          return s;
        }
        if (byte != 0x1b) return {};
      }
    }
    return tableStep(byte);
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
  osc::Parser& oscParser() { return osc_parser_; }

 private:
  Step tableStep(uint8_t byte);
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
  std::optional<Action> exitAction(State next_state, uint8_t byte);
  std::optional<Action> entryAction(State next_state, uint8_t byte);
  std::optional<Action> doAction(TransitionAction action, uint8_t byte);
  void collect(uint8_t byte);
  std::optional<Action> csiDispatch(uint8_t final);

  State state_ = State::ground;
  uint8_t intermediates_[kMaxIntermediates]{};
  uint8_t intermediates_idx_ = 0;
  uint16_t params_[kMaxParams]{};
  uint8_t params_idx_ = 0;
  uint32_t params_sep_ = 0;
  uint16_t param_acc_ = 0;
  uint8_t param_acc_idx_ = 0;
  osc::Parser osc_parser_;
};

std::string_view enumName(Parser::Action::Tag tag);
std::string_view enumName(ParserState s);

}  // namespace nuvix::terminal
