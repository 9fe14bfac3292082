// The CSI controls of the VT stream: the dispatch on the final byte, and the controls
// whose parameters choose between several actions. Included by stream.h, whose Stream
// class declares these members.
#pragma once

#include "terminal/vt/stream.h"

namespace nuvix::terminal::vt {

// Picks the control from the final byte. One final byte can stand for several controls, so the
// member functions called here look at the intermediates next and at the parameters last. A
// sequence that fits no form is logged and dropped without an action, and nothing is reported to
// the caller. Controls that take a single count share countCommand; the others check their own
// parameters.
template <class H>
void Stream<H>::csiDispatch(const CSI& csi) {
  const auto& in = csi.intermediates;
  const auto& p = csi.params;
  switch (csi.final) {
    case '@':  // ICH
      countCommand<Action::insert_blanks>(csi, "ignoring unimplemented CSI @: {}",
                                          "invalid ICH command: {}", true);
      return;
    case 'A':  // CUU
    case 'k':  // VPB
      countCommand<Action::cursor_up>(csi, "ignoring unimplemented CSI A with intermediates: {}",
                                      "invalid cursor up command: {}");
      return;
    case 'B':  // CUD
      countCommand<Action::cursor_down>(csi, "ignoring unimplemented CSI B with intermediates: {}",
                                        "invalid cursor down command: {}");
      return;
    case 'C':  // CUF
      countCommand<Action::cursor_right>(csi, "ignoring unimplemented CSI C with intermediates: {}",
                                         "invalid cursor right command: {}");
      return;
    case 'D':  // CUB
    case 'j':  // HPB
      countCommand<Action::cursor_left>(csi, "ignoring unimplemented CSI D with intermediates: {}",
                                        "invalid cursor left command: {}");
      return;
    case 'E':  // CNL
      // CNL is a cursor down followed by a carriage return. The return is sent only if
      // countCommand reports success, so a rejected sequence leaves the column alone. CSI 3 E
      // gives cursor_down with 3, then carriage_return.
      if (countCommand<Action::cursor_down>(csi,
                                            "ignoring unimplemented CSI E with intermediates: {}",
                                            "invalid cursor next line command: {}"))
        emit<Action::carriage_return>();
      return;
    case 'F':  // CPL
      // Built like CNL, with the same condition on the carriage return, but moving up.
      if (countCommand<Action::cursor_up>(csi,
                                          "ignoring unimplemented CSI F with intermediates: {}",
                                          "invalid cursor previous line command: {}"))
        emit<Action::carriage_return>();
      return;
    case 'I':  // CHT
      countCommand<Action::horizontal_tab>(csi,
                                           "ignoring unimplemented CSI I with intermediates: {}",
                                           "invalid horizontal tab command: {}");
      return;
    case 'L':  // IL
      countCommand<Action::insert_lines>(csi, "ignoring unimplemented CSI L with intermediates: {}",
                                         "invalid IL command: {}");
      return;
    case 'M':  // DL
      countCommand<Action::delete_lines>(csi, "ignoring unimplemented CSI M with intermediates: {}",
                                         "invalid DL command: {}");
      return;
    case 'P':  // DCH
      countCommand<Action::delete_chars>(csi, "ignoring unimplemented CSI P with intermediates: {}",
                                         "invalid delete characters command: {}");
      return;
    case 'S':  // SU
      countCommand<Action::scroll_up>(csi, "ignoring unimplemented CSI S with intermediates: {}",
                                      "invalid scroll up command: {}");
      return;
    case 'T':  // SD
      countCommand<Action::scroll_down>(csi, "ignoring unimplemented CSI T with intermediates: {}",
                                        "invalid scroll down command: {}");
      return;
    case 'X':  // ECH
      countCommand<Action::erase_chars>(csi, "ignoring unimplemented CSI X with intermediates: {}",
                                        "invalid erase characters command: {}");
      return;
    case 'Z':  // CBT
      countCommand<Action::horizontal_tab_back>(
          csi, "ignoring unimplemented CSI Z with intermediates: {}",
          "invalid horizontal tab back command: {}");
      return;
    // Only the count is sent, so the handler must remember which character was printed last.
    case 'b':  // REP
      countCommand<Action::print_repeat>(csi, "ignoring unimplemented CSI b with intermediates: {}",
                                         "invalid print repeat command: {}");
      return;
    case 'G':  // CHA
    case '`':  // HPA
      countCommand<Action::cursor_col>(csi, "ignoring unimplemented CSI G with intermediates: {}",
                                       "invalid HPA command: {}");
      return;
    // Relative moves have actions of their own and are not folded into cursor_right or
    // cursor_down, so a handler can treat them differently.
    case 'a':  // HPR
      countCommand<Action::cursor_col_relative>(
          csi, "ignoring unimplemented CSI a with intermediates: {}", "invalid HPR command: {}");
      return;
    case 'd':  // VPA
      countCommand<Action::cursor_row>(csi, "ignoring unimplemented CSI d with intermediates: {}",
                                       "invalid VPA command: {}");
      return;
    case 'e':  // VPR
      countCommand<Action::cursor_row_relative>(
          csi, "ignoring unimplemented CSI e with intermediates: {}", "invalid VPR command: {}");
      return;
    case 'H':  // CUP
    case 'f':  // HVP
      if (!in.empty())
        return csiWarnText("ignoring unimplemented CSI H with intermediates: {}", csi);
      // After this check cursorPosition sees at most two values, but it may also get one or none.
      if (p.size() > 2) return csiWarn("invalid CUP command: {}", csi);
      return cursorPosition(p);
    case 'J':  // ED
      return eraseDisplay(csi);
    case 'K':  // EL
      return eraseLine(csi);
    case 'W':  // DECST8C and the CTC forms
      return tabControl(csi);
    case 'g':  // TBC
      return tabClear(csi);
    case 'h':  // SM, DECSET
    case 'l':  // RM, DECRST
      // Setting and resetting differ only in this flag; the checks and the mode lookup are shared.
      return setResetModes(csi, csi.final == 'h');
    case 's':  // DECSLRM, SCOSC, XTSAVE, XTSHIFTESCAPE
      return marginsOrSave(csi);
    case 'r':  // DECSTBM, XTRESTORE
      return marginsOrRestore(csi);
    case 'p':  // DECRQM
      return requestMode(csi);
    case 'm':  // SGR, XTMODKEYS
      return sgrOrModifyKeys(csi);
    case 'c':  // DA1, DA2, DA3
      // The intermediate alone chooses the report and the parameters are not looked at, so CSI c
      // and CSI 0 c both ask for the primary attributes.
      if (in.empty())
        emit<Action::device_attributes>(DeviceAttributeReq::primary);
      else if (in.size() == 1 && in[0] == '>')
        emit<Action::device_attributes>(DeviceAttributeReq::secondary);
      else if (in.size() == 1 && in[0] == '=')
        emit<Action::device_attributes>(DeviceAttributeReq::tertiary);
      else
        csiWarn("invalid device attributes command: {}", csi);
      return;
    case 'n':  // DSR, XTMODKEYS reset
      return deviceStatus(csi);
    case 'q':  // DECSCUSR, DECSCA, XTVERSION
      return cursorStyleOrProtection(csi);
    case 't':  // XTWINOPS
      return windowOperations(csi);
    case 'u':  // SCORC, kitty keyboard protocol
      return restoreCursorOrKittyKeyboard(csi);
    case '}':  // DECSASD
      // The size test must come before p[0] is read, as the parameter list can be empty. Only 0
      // (main) and 1 (status line) are accepted.
      if (in.size() == 1 && in[0] == '$' && p.size() == 1 && p[0] <= 1) {
        emit<Action::active_status_display>(p[0] == 0 ? ansi::StatusDisplay::main
                                                      : ansi::StatusDisplay::status_line);
        return;
      }
      csiWarn("unimplemented CSI callback: {}", csi);
      return;
    // A final byte without a case above ends here, with a log line and no action.
    default:
      csiWarn("unimplemented CSI action: {}", csi);
      return;
  }
}

// Handles ED and, with a '?', DECSED, which differs only in the protected_ flag of the payload.
// CSI ? 2 J sends mode 2 with protected_ true. Any other intermediate, or more than one parameter,
// is refused.
template <class H>
void Stream<H>::eraseDisplay(const CSI& csi) {
  const auto& in = csi.intermediates;
  const bool prot = in.size() == 1 && in[0] == '?';
  if ((!in.empty() && !prot) || csi.params.size() > 1)
    return csiWarn("invalid erase display command: {}", csi);
  const uint16_t v = csi.params.empty() ? 0 : csi.params[0];
  // This check guards the cast below, which turns the number into the enum unchanged. A new mode
  // needs both an enumerator with the wire value and a place in this condition.
  if (v > 3 && v != 22) return csiWarn("invalid erase display command: {}", csi);
  emit<Action::erase_display>({static_cast<ansi::EraseDisplayMode>(v), prot});
}

// Follows the same steps as eraseDisplay, but only 0 to 2 are valid. A missing parameter counts as
// 0, so CSI K and CSI 0 K send the same action.
template <class H>
void Stream<H>::eraseLine(const CSI& csi) {
  const auto& in = csi.intermediates;
  const bool prot = in.size() == 1 && in[0] == '?';
  if ((!in.empty() && !prot) || csi.params.size() > 1)
    return csiWarn("invalid erase line command: {}", csi);
  const uint16_t v = csi.params.empty() ? 0 : csi.params[0];
  if (v > 2) return csiWarn("invalid erase line command: {}", csi);
  emit<Action::erase_line>({static_cast<ansi::EraseLineMode>(v), prot});
}

template <class H>
void Stream<H>::tabControl(const CSI& csi) {
  const auto& in = csi.intermediates;
  const auto& p = csi.params;
  if (in.size() >= 2)
    return csiWarnText("ignoring unimplemented CSI W with intermediates: {}", csi);
  if (in.size() == 1) {
    // Only the first parameter is compared, and the empty test before it keeps p[0] from being
    // read when there is none.
    if (in[0] == '?' && !p.empty() && p[0] == 5) return emit<Action::tab_reset>();
    return csiWarn("invalid cursor tabulation control: {}", csi);
  }
  // A missing parameter counts as 0, so a bare CSI W sets a tab stop. Other values, such as 1,
  // match none of the tests and fall through to the warning at the end, as does a list of two or
  // more.
  if (p.size() <= 1) {
    const uint16_t v = p.empty() ? 0 : p[0];
    if (v == 0) return emit<Action::tab_set>();
    if (v == 2) return emit<Action::tab_clear_current>();
    if (v == 5) return emit<Action::tab_clear_all>();
  }
  csiWarn("invalid cursor tabulation control: {}", csi);
}

template <class H>
void Stream<H>::tabClear(const CSI& csi) {
  if (!csi.intermediates.empty())
    return csiWarnText("ignoring unimplemented CSI g with intermediates: {}", csi);
  if (csi.params.size() != 1) return csiWarn("invalid tab clear command: {}", csi);
  // TBC numbers the same two operations differently from CTC: here 0 clears the stop at the cursor
  // and 3 clears all, where tabControl uses 2 and 5.
  if (csi.params[0] == 0) return emit<Action::tab_clear_current>();
  if (csi.params[0] == 3) return emit<Action::tab_clear_all>();
  kStreamLog.warn("unknown tab clear mode: {}", csi.params[0]);
}

template <class H>
void Stream<H>::setResetModes(const CSI& csi, bool set) {
  const auto& in = csi.intermediates;
  // Selects the number space for the lookup. CSI 4 h and CSI ? 4 h name different modes, so the
  // flag must go to modeFromInt with every number.
  const bool ansi = in.empty();
  if (!ansi && !(in.size() == 1 && in[0] == '?'))
    return csiWarn("invalid set mode command: {}", csi);
  // Sends one action per number, in the order given. An unknown number is logged and skipped, so
  // the ones after it still take effect. With no parameters nothing is sent.
  for (uint16_t number : csi.params) {
    const auto mode = ansi::modeFromInt(number, ansi);
    if (!mode) {
      kStreamLog.warn("unimplemented mode: {}", number);
      continue;
    }
    if (set)
      emit<Action::set_mode>(*mode);
    else
      emit<Action::reset_mode>(*mode);
  }
}

template <class H>
void Stream<H>::marginsOrSave(const CSI& csi) {
  const auto& in = csi.intermediates;
  const auto& p = csi.params;
  if (in.empty()) {
    // A bare CSI s is either DECSLRM with default margins or SCOSC. Which one applies depends on
    // whether left and right margin mode is on, and that is not checked here, so the handler must
    // decide.
    if (p.empty()) return emit<Action::left_and_right_margin_ambiguous>();
    if (p.size() > 2) return csiWarn("invalid DECSLRM command: {}", csi);
    // The typed zero keeps the conditional from widening to int, which the braces would refuse as
    // narrowing. CSI 5 s sends {5, 0} and CSI 5 ; 70 s sends {5, 70}.
    return emit<Action::left_and_right_margin>({p[0], p.size() > 1 ? p[1] : uint16_t{0}});
  }
  if (in.size() >= 2) return csiWarn("ignoring unimplemented CSI s with intermediates: {}", csi);
  if (in[0] == '?') {
    // The '?' form names DEC modes, hence the false. As in setResetModes, an unknown number does
    // not stop the rest.
    for (uint16_t number : p) {
      if (auto mode = ansi::modeFromInt(number, false))
        emit<Action::save_mode>(*mode);
      else
        kStreamLog.warn("unimplemented save mode: {}", number);
    }
    return;
  }
  if (in[0] == '>') {
    // A missing parameter counts as 0 and sends false; CSI > 1 s sends true. A larger value or a
    // second parameter drops out of both tests to the warning.
    if (p.size() <= 1) {
      const uint16_t v = p.empty() ? 0 : p[0];
      if (v <= 1) return emit<Action::mouse_shift_capture>(v == 1);
    }
    return csiWarn("invalid XTSHIFTESCAPE command: {}", csi);
  }
  csiWarn("unknown CSI s with intermediate: {}", csi);
}

template <class H>
void Stream<H>::marginsOrRestore(const CSI& csi) {
  const auto& in = csi.intermediates;
  const auto& p = csi.params;
  if (in.empty()) {
    if (p.size() > 2) return csiWarn("invalid DECSTBM command: {}", csi);
    // Unlike CSI s, a bare CSI r has one meaning here, so it goes out as ordinary margins with
    // both values 0, the default.
    return emit<Action::top_and_bottom_margin>(
        {p.size() > 0 ? p[0] : uint16_t{0}, p.size() > 1 ? p[1] : uint16_t{0}});
  }
  if (in.size() == 1 && in[0] == '?') {
    // Mirrors the save loop in marginsOrSave and uses the same DEC number space, so a saved mode
    // can be restored by the same number.
    for (uint16_t number : p) {
      if (auto mode = ansi::modeFromInt(number, false))
        emit<Action::restore_mode>(*mode);
      else
        kStreamLog.warn("unimplemented restore mode: {}", number);
    }
    return;
  }
  csiWarn("ignoring unimplemented CSI r with intermediates: {}", csi);
}

template <class H>
void Stream<H>::requestMode(const CSI& csi) {
  const auto& in = csi.intermediates;
  // Both intermediates are needed, in this order: '?' marks a DEC mode and '$' the request.
  if (in.size() == 2 && in[0] == '?' && in[1] == '$') {
    if (csi.params.size() != 1) return csiWarn("invalid DECRQM command: {}", csi);
    const uint16_t number = csi.params[0];
    if (auto mode = ansi::modeFromInt(number, false)) return emit<Action::request_mode>(*mode);
    // An unknown mode still produces an action, because DECRQM defines a reply for modes the
    // terminal does not recognize. The number goes along so that the reply can repeat it.
    return emit<Action::request_mode_unknown>({number, false});
  }
  csiWarnText("ignoring unimplemented CSI p with intermediates: {}", csi);
}

template <class H>
void Stream<H>::sgrOrModifyKeys(const CSI& csi) {
  const auto& in = csi.intermediates;
  const auto& p = csi.params;
  if (in.empty()) {
    // The separators are passed along with the numbers because they change the meaning: 4:3 is one
    // attribute, a curly underline, while 4;3 is two, underline and italic.
    ansi::SgrParser sgr(p, csi.params_sep.mask);
    // A handler with setAttributes takes the whole sequence in one call (the terminal
    // then interns the resulting style once); it is the same as one set_attribute
    // action per attribute.
    if constexpr (requires(H & h, ansi::SgrParser & attrs) {
                    { h.setAttributes(attrs) } -> std::same_as<Res>;
                  }) {
      Res r = handler_.setAttributes(sgr);
      // The failure is filed under set_attribute because the bulk call has no action of its own.
      if (!r) [[unlikely]]
        handlerFailed(Action::set_attribute, r.error());
      return;
    }
    while (auto attr = sgr.next())
      emit<Action::set_attribute>(*attr);
    return;
  }
  if (in.size() >= 2)
    return csiWarnText("ignoring unimplemented CSI m with intermediates: {}", csi);
  if (in[0] != '>') {
    kStreamLog.warn("unknown CSI m with intermediate: {}", in[0]);
    return;
  }
  // Handled first, since the switch below reads p[0].
  if (p.empty()) return emit<Action::modify_key_format>(ModifyKeyFormat::legacy);
  if (p.size() <= 2) {
    switch (p[0]) {
      // For 0, 1 and 2 a second parameter is accepted but has no effect: CSI > 1 ; 2 m gives
      // cursor_keys just like CSI > 1 m.
      case 0:
        return emit<Action::modify_key_format>(ModifyKeyFormat::legacy);
      case 1:
        return emit<Action::modify_key_format>(ModifyKeyFormat::cursor_keys);
      case 2:
        return emit<Action::modify_key_format>(ModifyKeyFormat::function_keys);
      case 4:
        // Here the second parameter matters. CSI > 4 m gives other_keys_none, CSI > 4 ; 2 m gives
        // other_keys_numeric, and any other second value gives legacy.
        if (p.size() == 1) return emit<Action::modify_key_format>(ModifyKeyFormat::other_keys_none);
        return emit<Action::modify_key_format>(p[1] == 2 ? ModifyKeyFormat::other_keys_numeric
                                                         : ModifyKeyFormat::legacy);
      // Leaves the switch to reach the warning that is shared with lists of more than two
      // parameters.
      default:
        break;
    }
  }
  csiWarn("invalid setModifyKeyFormat: {}", csi);
}

template <class H>
void Stream<H>::deviceStatus(const CSI& csi) {
  const auto& in = csi.intermediates;
  const auto& p = csi.params;
  if (in.empty()) {
    // Only the operating status (5) and cursor position (6) requests exist without a '?'. The
    // number itself is passed on, so the handler tells them apart by value.
    if (p.size() == 1 && (p[0] == 5 || p[0] == 6))
      return emit<Action::device_status>({p[0], false});
    return csiWarn("invalid device status report command: {}", csi);
  }
  if (in[0] == '?') {
    if (p.size() != 1) return csiWarn("invalid device status report command: {}", csi);
    if (in.size() > 1) return csiWarn("ignoring unimplemented CSI n with intermediates: {}", csi);
    // The same number without the '?' is refused above, so 996 reaches the handler only with the
    // flag true.
    if (p[0] == 996) return emit<Action::device_status>({996, true});
    return csiWarn("invalid device status report command: {}", csi);
  }
  if (in.size() >= 2)
    return csiWarnText("ignoring unimplemented CSI n with intermediates: {}", csi);
  // Parameters are not read: any CSI > n puts the key format back to legacy.
  if (in[0] == '>') return emit<Action::modify_key_format>(ModifyKeyFormat::legacy);
  kStreamLog.warn("unknown CSI n with intermediate: {}", in[0]);
}

template <class H>
void Stream<H>::cursorStyleOrProtection(const CSI& csi) {
  const auto& in = csi.intermediates;
  const auto& p = csi.params;
  // Each control handled here has exactly one intermediate, so a plain CSI q is refused, and in[0]
  // can be read below.
  if (in.size() != 1) return csiWarn("ignoring unimplemented CSI q: {}", csi);
  switch (in[0]) {
    case ' ':
      if (p.size() > 1) return csiWarn("invalid set curor style command: {}", csi);
      // Keeps the cast below within 0 to 6. No parameter counts as 0.
      if (!p.empty() && p[0] > 6) {
        kStreamLog.warn("invalid cursor style value: {}", p[0]);
        return;
      }
      return emit<Action::cursor_style>(static_cast<ansi::CursorStyle>(p.empty() ? 0 : p[0]));
    case '"':
      if (p.size() > 1 || (!p.empty() && p[0] > 2))
        return csiWarn("invalid set protected mode command: {}", csi);
      // Only 1 turns protection on; 0, 2 and a missing parameter all turn it off.
      return emit<Action::protected_mode>(!p.empty() && p[0] == 1 ? ansi::ProtectedMode::dec
                                                                  : ansi::ProtectedMode::off);
    case '>':
      return emit<Action::xtversion>();
    default:
      return csiWarnText("ignoring unimplemented CSI q with intermediates: {}", csi);
  }
}

template <class H>
void Stream<H>::windowOperations(const CSI& csi) {
  const auto& p = csi.params;
  if (!csi.intermediates.empty())
    return csiWarn("ignoring unimplemented CSI t with intermediates: {}", csi);
  // Must come before the switch, which reads p[0].
  if (p.empty()) {
    TextBuffer<256> text;
    kStreamLog.err("ignoring CSI t with no parameters: {}", detail::formatCsi(csi, text));
    return;
  }
  switch (p[0]) {
    // The size reports are sent only if the number stands alone; CSI 14 ; 2 t, for example, is
    // logged and gets no answer.
    case 14:
      if (p.size() == 1) return emit<Action::size_report>(SizeReportStyle::csi_14_t);
      return csiWarn("ignoring CSI 14 t with extra parameters: {}", csi);
    case 16:
      if (p.size() == 1) return emit<Action::size_report>(SizeReportStyle::csi_16_t);
      return csiWarn("ignoring CSI 16 t with extra parameters: {}", csi);
    case 18:
      if (p.size() == 1) return emit<Action::size_report>(SizeReportStyle::csi_18_t);
      return csiWarn("ignoring CSI 18 t with extra parameters: {}", csi);
    case 21:
      if (p.size() == 1) return emit<Action::size_report>(SizeReportStyle::csi_21_t);
      return csiWarn("ignoring CSI 21 t with extra parameters: {}", csi);
    // Checking the size first makes p[1] valid to read. CSI 22 ; 0 t is dropped silently, while
    // CSI 22 t and CSI 22 ; 1 t reach the warning. A third parameter is not looked at.
    case 22:
    case 23:
      // Title stack push and pop: accepted and ignored.
      if ((p.size() == 2 || p.size() == 3) && (p[1] == 0 || p[1] == 2)) return;
      return csiWarn("ignoring CSI 22/23 t with extra parameters: {}", csi);
    default:
      return csiWarn("ignoring CSI t with unimplemented parameter: {}", csi);
  }
}

template <class H>
void Stream<H>::restoreCursorOrKittyKeyboard(const CSI& csi) {
  const auto& in = csi.intermediates;
  const auto& p = csi.params;
  // Without an intermediate this is SCORC, whatever the parameters.
  if (in.empty()) return emit<Action::restore_cursor>();
  if (in.size() >= 2) return csiWarn("ignoring unimplemented CSI u: {}", csi);
  switch (in[0]) {
    case '?':
      return emit<Action::kitty_keyboard_query>();
    case '>': {
      uint8_t flags = 0;
      if (p.size() == 1) {
        // The flags are five bits, so 31 is the largest value. The test must precede the cast,
        // which would turn 256 into 0.
        if (p[0] > 31) return csiWarn("invalid pushKittyKeyboard command: {}", csi);
        flags = static_cast<uint8_t>(p[0]);
      }
      return emit<Action::kitty_keyboard_push>(flags);
    }
    case '<':
      // The count defaults to 1. An explicit 0 is passed on as 0, so the handler must cope with
      // it.
      return emit<Action::kitty_keyboard_pop>(p.size() == 1 ? p[0] : uint16_t{1});
    case '=': {
      // No parameters means no flags, and the later reads of p[0] rely on this return.
      if (p.empty()) return emit<Action::kitty_keyboard_set>(0);
      if (p[0] > 31) return csiWarn("invalid setKittyKeyboard command: {}", csi);
      const auto flags = static_cast<uint8_t>(p[0]);
      // The second parameter says how to combine the flags with the current ones: replace (1, the
      // default), add (2) or remove (3). The stream holds no flags, so each way is a separate
      // action; CSI = 5 ; 2 u sends kitty_keyboard_set_or with 5.
      const uint16_t how = p.size() > 1 ? p[1] : 1;
      switch (how) {
        case 1:
          return emit<Action::kitty_keyboard_set>(flags);
        case 2:
          return emit<Action::kitty_keyboard_set_or>(flags);
        case 3:
          return emit<Action::kitty_keyboard_set_not>(flags);
        default:
          return csiWarn("invalid setKittyKeyboard command: {}", csi);
      }
    }
    default:
      return csiWarn("ignoring unimplemented CSI u with intermediate: {}", csi);
  }
}

}  // namespace nuvix::terminal::vt
