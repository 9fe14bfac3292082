/*
 * Runs the table-driven part of the escape-sequence state machine and gives its tags and states
 * printable names. Bytes that the inline paths in `next` don't settle arrive in `tableStep`, which
 * looks up the transition and gathers the exit, transition and entry actions around the state
 * change. Intermediates and parameters build up in the parser's arrays until a dispatch or a DCS
 * hook hands out spans over them, and entering `escape` empties them. OSC bytes go to the nested
 * OSC parser instead, which is reset on entry and asked for its command on exit.
 */
#include "terminal/parser.h"

#include "terminal/remote_log.h"
#include "terminal/text_buffer.h"

namespace nuvix::terminal {
namespace {

constexpr RemoteLog kLog{"parser"};

}  // namespace

std::string_view enumName(Parser::Action::Tag tag) {
  using T = Parser::Action::Tag;
  switch (tag) {
    case T::print:
      return "print";
    case T::execute:
      return "execute";
    case T::csi_dispatch:
      return "csi_dispatch";
    case T::esc_dispatch:
      return "esc_dispatch";
    case T::osc_dispatch:
      return "osc_dispatch";
    case T::dcs_hook:
      return "dcs_hook";
    case T::dcs_put:
      return "dcs_put";
    case T::dcs_unhook:
      return "dcs_unhook";
    case T::apc_start:
      return "apc_start";
    case T::apc_put:
      return "apc_put";
    case T::apc_end:
      return "apc_end";
  }
  return "?";
}

std::string_view enumName(ParserState s) {
  // Indexed by the numeric value of the state, so the order must match the enumerators of
  // ParserState: a state added in the middle needs its name at the same position.
  static constexpr std::string_view kNames[] = {
      "ground",
      "escape",
      "escape_intermediate",
      "csi_entry",
      "csi_intermediate",
      "csi_param",
      "csi_ignore",
      "dcs_entry",
      "dcs_param",
      "dcs_intermediate",
      "dcs_passthrough",
      "dcs_ignore",
      "osc_string",
      "sos_pm_apc_string",
  };
  return kNames[static_cast<size_t>(s)];
}

Parser::Step Parser::tableStep(uint8_t byte) {
  const Transition t = kParseTable[byte][static_cast<size_t>(state_)];
  const State next_state = t.next();
  Step step;
  if (next_state != state_) {
    // `exitAction` reads the old state from `state_`, so `state_` may change only after it has
    // run. A byte that keeps the state runs neither exit nor entry.
    step.exit = exitAction(next_state, byte);
    step.transition = doAction(t.act(), byte);
    step.entry = entryAction(next_state, byte);
    state_ = next_state;
  } else {
    step.transition = doAction(t.act(), byte);
  }
  return step;
}

std::optional<Parser::Action> Parser::exitAction(State, uint8_t byte) {
  switch (state_) {
    case State::dcs_passthrough:
      return Action::make(Action::Tag::dcs_unhook);
    case State::sos_pm_apc_string:
      return Action::make(Action::Tag::apc_end);
    case State::osc_string: {
      osc::Command* cmd = osc_parser_.end(byte);
      // Null means the string gave no command, so leaving the state then yields no action.
      if (cmd == nullptr) return std::nullopt;
      Action a = Action::make(Action::Tag::osc_dispatch);
      a.osc = cmd;
      return a;
    }
    default:
      return std::nullopt;
  }
}

std::optional<Parser::Action> Parser::entryAction(State next_state, uint8_t byte) {
  switch (next_state) {
    case State::escape:
    case State::csi_entry:
    case State::dcs_entry:
      clear();
      return std::nullopt;
    case State::osc_string:
      osc_parser_.reset();
      return std::nullopt;
    case State::dcs_passthrough: {
      // No separator follows the last parameter, so it is still in the accumulator and must be
      // stored before the spans are built. For `1;2q` the semicolon has stored 1, this step adds
      // 2, and the hook carries {1, 2} with `q` as its final byte.
      if (param_acc_idx_ > 0 && params_idx_ < kMaxParams) {
        params_[params_idx_++] = param_acc_;
        param_acc_ = 0;
        param_acc_idx_ = 0;
      }
      Action a = Action::make(Action::Tag::dcs_hook);
      a.dcs = {{intermediates_, intermediates_idx_}, {params_, params_idx_}, byte};
      return a;
    }
    case State::sos_pm_apc_string:
      return Action::make(Action::Tag::apc_start);
    default:
      return std::nullopt;
  }
}

void Parser::collect(uint8_t byte) {
  // A fifth intermediate is dropped with a warning, but the sequence goes on and can still be
  // dispatched with the first four.
  if (intermediates_idx_ >= kMaxIntermediates) {
    kLog.warn("invalid intermediates count");
    return;
  }
  intermediates_[intermediates_idx_++] = byte;
}

std::optional<Parser::Action> Parser::doAction(TransitionAction action, uint8_t byte) {
  switch (action) {
    case TransitionAction::none:
    case TransitionAction::ignore:
      return std::nullopt;
    case TransitionAction::print: {
      Action a = Action::make(Action::Tag::print);
      a.codepoint = byte;
      return a;
    }
    case TransitionAction::execute: {
      Action a = Action::make(Action::Tag::execute);
      a.byte = byte;
      return a;
    }
    case TransitionAction::collect:
      collect(byte);
      return std::nullopt;
    case TransitionAction::param:
      // A colon or semicolon closes the current parameter, anything else counts as a digit. In
      // `csi_param` these bytes are handled by `next` and don't get here.
      if (byte == 0x3a || byte == 0x3b)
        separator(byte);
      else
        digit(byte);
      return std::nullopt;
    case TransitionAction::esc_dispatch: {
      Action a = Action::make(Action::Tag::esc_dispatch);
      a.esc = {{intermediates_, intermediates_idx_}, byte};
      return a;
    }
    case TransitionAction::csi_dispatch:
      return csiDispatch(byte);
    case TransitionAction::put: {
      Action a = Action::make(Action::Tag::dcs_put);
      a.byte = byte;
      return a;
    }
    case TransitionAction::osc_put:
      osc_parser_.next(byte);
      return std::nullopt;
    case TransitionAction::apc_put: {
      Action a = Action::make(Action::Tag::apc_put);
      a.byte = byte;
      return a;
    }
  }
  return std::nullopt;
}

std::optional<Parser::Action> Parser::csiDispatch(uint8_t final) {
  // 24 stored parameters mean that a separator followed the 24th, so the whole sequence is
  // dropped. With 23 stored, the pending one still fits.
  if (params_idx_ >= kMaxParams) return std::nullopt;
  // Only a parameter with digits is pending here: `1;m` gives {1}, while `;5H` gives {0, 5}
  // because the separator stored the empty first one as 0.
  if (param_acc_idx_ > 0) {
    params_[params_idx_++] = param_acc_;
    param_acc_ = 0;
    param_acc_idx_ = 0;
  }
  Action a = Action::make(Action::Tag::csi_dispatch);
  a.csi = {{intermediates_, intermediates_idx_}, {params_, params_idx_}, {params_sep_}, final};
  // One colon is enough to reject a sequence not ending in `m`. `4:3m` passes with parameters {4,
  // 3} and mask 1, but `4:3H` has the same mask and is only logged.
  if (final != 'm' && params_sep_ != 0) {
    TextBuffer<512> text;
    text.put("terminal.Parser.Action{ .csi_dispatch = .{ .intermediates = ");
    text.putNumberList(a.csi.intermediates);
    text.put(", .params = ");
    text.putNumberList(a.csi.params);
    text.put(", .params_sep = .{ .mask = ");
    text.putNumber(params_sep_);
    text.put(" }, .final = ");
    text.putNumber(final);
    text.put(" } }");
    kLog.warn("CSI colon or mixed separators only allowed for 'm' command, got: {}", text.view());
    return std::nullopt;
  }
  return a;
}

}  // namespace nuvix::terminal
