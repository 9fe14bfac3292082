/*
 * Completes DCS headers, stores intermediate bytes and renders parser actions as log text. The
 * inline state machine in the header calls collect while a sequence is being read, dcsHook on
 * entering DCS passthrough, and colonsRejected just before it drops a CSI sequence. The formatting
 * functions append to a TextBuffer supplied by the caller. An action's lists refer to the parser's
 * own arrays, so it has to be formatted before the next byte is fed.
 */
#include "terminal/vt/parser.h"

#include "terminal/vt/remote_log.h"
#include "terminal/vt/text_buffer.h"

namespace nuvix::terminal::vt {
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
  // Reached only by a value outside the enumerators.
  return "?";
}

std::string_view enumName(ParserState s) {
  // Indexed by the enum value, so the order must match ParserState: csi_param is 5 and picks the
  // sixth name. A new state needs its name at the same position.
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

// Runs before anything clears the header, since entering passthrough does not call clear().
Parser::Action Parser::dcsHook(uint8_t final) {
  // The last parameter has no separator to store it, so it is stored here if it had a digit: "1;2"
  // gives 1 and 2, "1;" only 1. When the array is full the pending value is left out but the hook
  // is still issued, whereas csiDispatch drops such a sequence.
  if (param_acc_idx_ > 0 && params_idx_ < kMaxParams) {
    params_[params_idx_++] = param_acc_;
    param_acc_ = 0;
    param_acc_idx_ = 0;
  }
  Action a = Action::make(Action::Tag::dcs_hook);
  a.dcs = {{intermediates_, intermediates_idx_}, {params_, params_idx_}, final};
  return a;
}

void Parser::collect(uint8_t byte) {
  // Further bytes are dropped but the state machine carries on, so the sequence can still dispatch
  // with its first four.
  if (intermediates_idx_ >= kMaxIntermediates) {
    kLog.warn("invalid intermediates count");
    return;
  }
  intermediates_[intermediates_idx_++] = byte;
}

void Parser::colonsRejected(const Action::CSI& csi) {
  // Same layout as the csi_dispatch case of formatParserAction; keep the two in step. For
  // parameters "4:3" the mask is 1, as the colon ended parameter 0.
  TextBuffer<512> text;
  text.put("terminal.Parser.Action{ .csi_dispatch = .{ .intermediates = ");
  text.putNumberList(csi.intermediates);
  text.put(", .params = ");
  text.putNumberList(csi.params);
  text.put(", .params_sep = .{ .mask = ");
  text.putNumber(csi.params_sep.mask);
  text.put(" }, .final = ");
  text.putNumber(csi.final);
  text.put(" } }");
  kLog.warn("CSI colon or mixed separators only allowed for 'm' command, got: {}", text.view());
}

void formatCodepointLabel(TextBuffer<512>& out, uint32_t codepoint) {
  const uint32_t value = codepoint & 0x1fffff;
  // Surrogates and values above 0x10ffff have no UTF-8 form, so the quotes show U+FFFD while the
  // hex part keeps the real value.
  const bool scalar = value <= 0x10ffff && (value < 0xd800 || value > 0xdfff);
  const uint32_t shown = scalar ? value : 0xfffd;
  char utf8[4];
  size_t n = 0;
  if (shown < 0x80) {
    utf8[n++] = static_cast<char>(shown);
  } else if (shown < 0x800) {
    utf8[n++] = static_cast<char>(0xc0 | (shown >> 6));
    utf8[n++] = static_cast<char>(0x80 | (shown & 0x3f));
  } else if (shown < 0x10000) {
    // For U+20AC the three bytes come out as E2 82 AC.
    utf8[n++] = static_cast<char>(0xe0 | (shown >> 12));
    utf8[n++] = static_cast<char>(0x80 | ((shown >> 6) & 0x3f));
    utf8[n++] = static_cast<char>(0x80 | (shown & 0x3f));
  } else {
    utf8[n++] = static_cast<char>(0xf0 | (shown >> 18));
    utf8[n++] = static_cast<char>(0x80 | ((shown >> 12) & 0x3f));
    utf8[n++] = static_cast<char>(0x80 | ((shown >> 6) & 0x3f));
    utf8[n++] = static_cast<char>(0x80 | (shown & 0x3f));
  }
  out.putChar('\'');
  out.put(std::string_view(utf8, n));
  out.put("' (U+");
  char hex[8];
  size_t h = 0;
  uint32_t v = value;
  // Digits come out lowest first and are printed in reverse, so 0x41 yields "41". The body runs at
  // least once, which makes zero print as "0".
  do {
    hex[h++] = "0123456789ABCDEF"[v & 0xf];
    v >>= 4;
  } while (v != 0);
  while (h > 0)
    out.putChar(hex[--h]);
  out.putChar(')');
}

// Appends to out without emptying it first. The tag decides which union member is read, so the two
// must agree.
std::string_view formatParserAction(const Parser::Action& a, TextBuffer<512>& out) {
  using T = Parser::Action::Tag;
  out.put("terminal.Parser.Action{ .");
  out.put(enumName(a.tag));
  out.put(" = ");
  switch (a.tag) {
    case T::print:
      formatCodepointLabel(out, a.codepoint);
      break;
    case T::execute:
    case T::dcs_put:
    case T::apc_put:
      out.putNumber(a.byte);
      break;
    case T::csi_dispatch:
      out.put(".{ .intermediates = ");
      out.putNumberList(a.csi.intermediates);
      out.put(", .params = ");
      out.putNumberList(a.csi.params);
      out.put(", .params_sep = .{ .mask = ");
      out.putNumber(a.csi.params_sep.mask);
      out.put(" }, .final = ");
      out.putNumber(a.csi.final);
      out.put(" }");
      break;
    case T::esc_dispatch:
      out.put(".{ .intermediates = ");
      out.putNumberList(a.esc.intermediates);
      out.put(", .final = ");
      out.putNumber(a.esc.final);
      out.put(" }");
      break;
    case T::osc_dispatch: {
      char buf[512];
      // a.osc must not be null; the parser issues this action only when it has a command.
      out.put(formatOscCommand(*a.osc, buf, sizeof buf));
      break;
    }
    case T::dcs_hook:
      out.put(".{ .intermediates = ");
      out.putNumberList(a.dcs.intermediates);
      out.put(", .params = ");
      out.putNumberList(a.dcs.params);
      out.put(", .final = ");
      out.putNumber(a.dcs.final);
      out.put(" }");
      break;
    // These tags carry no payload, so no union member is read.
    case T::dcs_unhook:
    case T::apc_start:
    case T::apc_end:
      out.put("void");
      break;
  }
  out.put(" }");
  return out.view();
}

}  // namespace nuvix::terminal::vt
