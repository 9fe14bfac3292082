// The escape-sequence parser's transition table, built at compile time.
//
// The table follows the DEC ANSI parser state diagram with this terminal's changes:
// a colon inside a CSI parameter list is a sub-parameter separator; OSC strings end on
// BEL and take every byte 0x20-0xFF as data (UTF-8 titles, and 8-bit ST does not end
// them); SOS, PM and APC strings are passed on instead of ignored; bytes 0xA0-0xFF do
// nothing outside strings (text reaches the terminal through the stream's UTF-8
// path). DCS passthrough and APC/SOS/PM strings also take 0x80-0xFF as data, so UTF-8
// payloads (tmux control mode, kitty graphics) arrive intact; CAN, SUB and ESC still
// end them.
#pragma once

#include <array>
#include <cstdint>

namespace nuvix::terminal::vt {

enum class ParserState : uint8_t {
  ground,
  escape,
  escape_intermediate,
  csi_entry,
  csi_intermediate,
  csi_param,
  csi_ignore,
  dcs_entry,
  dcs_param,
  dcs_intermediate,
  dcs_passthrough,
  dcs_ignore,
  osc_string,
  sos_pm_apc_string,
};
inline constexpr int kParserStateCount = 14;

enum class TransitionAction : uint8_t {
  none,
  ignore,
  print,
  execute,
  collect,
  param,
  esc_dispatch,
  csi_dispatch,
  put,
  osc_put,
  apc_put,
};

// One entry: byte 0 the next state (low 4 bits), byte 1 the transition action.
struct Transition {
  uint8_t state;
  uint8_t action;
  constexpr ParserState next() const { return static_cast<ParserState>(state & 0x0f); }
  constexpr TransitionAction act() const { return static_cast<TransitionAction>(action); }
};
static_assert(sizeof(Transition) == 2);

using ParseTable = std::array<std::array<Transition, kParserStateCount>, 256>;

namespace detail {

constexpr ParseTable buildParseTable() {
  using S = ParserState;
  using A = TransitionAction;
  ParseTable t{};

  auto set = [&t](S s, int from, int to, A a, S next) {
    for (int b = from; b <= to; ++b)
      t[b][static_cast<int>(s)] = {static_cast<uint8_t>(next), static_cast<uint8_t>(a)};
  };
  auto stay = [&set](S s, int from, int to, A a) { set(s, from, to, a, s); };
  // C0 as the per-state lists mean it: 0x00-0x17, 0x19, 0x1C-0x1F.
  auto c0 = [&set](S s, A a, S next) {
    set(s, 0x00, 0x17, a, next);
    set(s, 0x19, 0x19, a, next);
    set(s, 0x1c, 0x1f, a, next);
  };

  for (int si = 0; si < kParserStateCount; ++si) {
    const auto s = static_cast<S>(si);
    // Every byte defaults to "no action, stay"; the rules below fill in the rest.
    stay(s, 0x00, 0xff, A::none);

    // Rules that hold in every state, except where the state overrides them below.
    set(s, 0x18, 0x18, A::execute, S::ground);
    set(s, 0x1a, 0x1a, A::execute, S::ground);
    set(s, 0x1b, 0x1b, A::none, S::escape);
    if (s == S::osc_string) continue;
    if (s == S::dcs_passthrough || s == S::sos_pm_apc_string) continue;  // data below
    set(s, 0x80, 0x8f, A::execute, S::ground);
    set(s, 0x91, 0x97, A::execute, S::ground);
    set(s, 0x99, 0x9a, A::execute, S::ground);
    set(s, 0x90, 0x90, A::none, S::dcs_entry);
    set(s, 0x9b, 0x9b, A::none, S::csi_entry);
    set(s, 0x9c, 0x9c, A::none, S::ground);
    set(s, 0x9d, 0x9d, A::none, S::osc_string);
    set(s, 0x98, 0x98, A::none, S::sos_pm_apc_string);
    set(s, 0x9e, 0x9f, A::none, S::sos_pm_apc_string);
    stay(s, 0xa0, 0xff, A::none);
  }

  // ground
  c0(S::ground, A::execute, S::ground);
  stay(S::ground, 0x20, 0x7f, A::print);

  // escape
  c0(S::escape, A::execute, S::escape);
  set(S::escape, 0x20, 0x2f, A::collect, S::escape_intermediate);
  set(S::escape, 0x30, 0x4f, A::esc_dispatch, S::ground);
  set(S::escape, 0x51, 0x57, A::esc_dispatch, S::ground);
  set(S::escape, 0x59, 0x5a, A::esc_dispatch, S::ground);
  set(S::escape, 0x5c, 0x5c, A::esc_dispatch, S::ground);
  set(S::escape, 0x60, 0x7e, A::esc_dispatch, S::ground);
  set(S::escape, 0x50, 0x50, A::none, S::dcs_entry);
  set(S::escape, 0x58, 0x58, A::none, S::sos_pm_apc_string);
  set(S::escape, 0x5e, 0x5f, A::none, S::sos_pm_apc_string);
  set(S::escape, 0x5b, 0x5b, A::none, S::csi_entry);
  set(S::escape, 0x5d, 0x5d, A::none, S::osc_string);
  stay(S::escape, 0x7f, 0x7f, A::ignore);

  // escape_intermediate
  c0(S::escape_intermediate, A::execute, S::escape_intermediate);
  stay(S::escape_intermediate, 0x20, 0x2f, A::collect);
  set(S::escape_intermediate, 0x30, 0x7e, A::esc_dispatch, S::ground);
  stay(S::escape_intermediate, 0x7f, 0x7f, A::ignore);

  // csi_entry
  c0(S::csi_entry, A::execute, S::csi_entry);
  set(S::csi_entry, 0x20, 0x2f, A::collect, S::csi_intermediate);
  set(S::csi_entry, 0x30, 0x39, A::param, S::csi_param);
  set(S::csi_entry, 0x3b, 0x3b, A::param, S::csi_param);
  set(S::csi_entry, 0x3a, 0x3a, A::none, S::csi_ignore);
  set(S::csi_entry, 0x3c, 0x3f, A::collect, S::csi_param);
  set(S::csi_entry, 0x40, 0x7e, A::csi_dispatch, S::ground);
  stay(S::csi_entry, 0x7f, 0x7f, A::ignore);

  // csi_intermediate
  c0(S::csi_intermediate, A::execute, S::csi_intermediate);
  stay(S::csi_intermediate, 0x20, 0x2f, A::collect);
  set(S::csi_intermediate, 0x30, 0x3f, A::none, S::csi_ignore);
  set(S::csi_intermediate, 0x40, 0x7e, A::csi_dispatch, S::ground);
  stay(S::csi_intermediate, 0x7f, 0x7f, A::ignore);

  // csi_param
  c0(S::csi_param, A::execute, S::csi_param);
  set(S::csi_param, 0x20, 0x2f, A::collect, S::csi_intermediate);
  stay(S::csi_param, 0x30, 0x3b, A::param);
  set(S::csi_param, 0x3c, 0x3f, A::none, S::csi_ignore);
  set(S::csi_param, 0x40, 0x7e, A::csi_dispatch, S::ground);
  stay(S::csi_param, 0x7f, 0x7f, A::ignore);

  // csi_ignore
  c0(S::csi_ignore, A::execute, S::csi_ignore);
  stay(S::csi_ignore, 0x20, 0x3f, A::ignore);
  stay(S::csi_ignore, 0x7f, 0x7f, A::ignore);
  set(S::csi_ignore, 0x40, 0x7e, A::none, S::ground);

  // dcs_entry
  c0(S::dcs_entry, A::ignore, S::dcs_entry);
  stay(S::dcs_entry, 0x7f, 0x7f, A::ignore);
  set(S::dcs_entry, 0x20, 0x2f, A::collect, S::dcs_intermediate);
  set(S::dcs_entry, 0x30, 0x39, A::param, S::dcs_param);
  set(S::dcs_entry, 0x3b, 0x3b, A::param, S::dcs_param);
  set(S::dcs_entry, 0x3a, 0x3a, A::none, S::dcs_ignore);
  set(S::dcs_entry, 0x3c, 0x3f, A::collect, S::dcs_param);
  set(S::dcs_entry, 0x40, 0x7e, A::none, S::dcs_passthrough);

  // dcs_param
  c0(S::dcs_param, A::ignore, S::dcs_param);
  stay(S::dcs_param, 0x7f, 0x7f, A::ignore);
  set(S::dcs_param, 0x20, 0x2f, A::collect, S::dcs_intermediate);
  stay(S::dcs_param, 0x30, 0x39, A::param);
  stay(S::dcs_param, 0x3b, 0x3b, A::param);
  set(S::dcs_param, 0x3a, 0x3a, A::none, S::dcs_ignore);
  set(S::dcs_param, 0x3c, 0x3f, A::none, S::dcs_ignore);
  set(S::dcs_param, 0x40, 0x7e, A::none, S::dcs_passthrough);

  // dcs_intermediate
  c0(S::dcs_intermediate, A::ignore, S::dcs_intermediate);
  stay(S::dcs_intermediate, 0x7f, 0x7f, A::ignore);
  stay(S::dcs_intermediate, 0x20, 0x2f, A::collect);
  set(S::dcs_intermediate, 0x30, 0x3f, A::none, S::dcs_ignore);
  set(S::dcs_intermediate, 0x40, 0x7e, A::none, S::dcs_passthrough);

  // dcs_passthrough: data up to CAN, SUB or ESC, 8-bit bytes included.
  c0(S::dcs_passthrough, A::put, S::dcs_passthrough);
  stay(S::dcs_passthrough, 0x20, 0x7e, A::put);
  stay(S::dcs_passthrough, 0x7f, 0x7f, A::ignore);
  stay(S::dcs_passthrough, 0x80, 0xff, A::put);

  // dcs_ignore
  c0(S::dcs_ignore, A::ignore, S::dcs_ignore);
  stay(S::dcs_ignore, 0x20, 0x7f, A::none);

  // osc_string: only CAN, SUB, ESC and BEL leave it.
  stay(S::osc_string, 0x00, 0x06, A::ignore);
  stay(S::osc_string, 0x08, 0x17, A::ignore);
  stay(S::osc_string, 0x19, 0x19, A::ignore);
  stay(S::osc_string, 0x1c, 0x1f, A::ignore);
  set(S::osc_string, 0x07, 0x07, A::none, S::ground);
  stay(S::osc_string, 0x20, 0xff, A::osc_put);

  // sos_pm_apc_string: data up to CAN, SUB or ESC, 8-bit bytes included.
  c0(S::sos_pm_apc_string, A::apc_put, S::sos_pm_apc_string);
  stay(S::sos_pm_apc_string, 0x20, 0x7f, A::apc_put);
  stay(S::sos_pm_apc_string, 0x80, 0xff, A::apc_put);

  return t;
}

}  // namespace detail

inline constexpr ParseTable kParseTable = detail::buildParseTable();

}  // namespace nuvix::terminal::vt
