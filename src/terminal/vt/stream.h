// The VT stream: turns terminal output into calls on a handler.
//
// Stream<H> owns its handler value, a Parser and a scalar UTF-8 decoder. Plain text is
// scanned for ESC and decoded in bulk by the SIMD routine, 4096 bytes at a time, and
// printed code point by code point; only escape sequences go through the parser byte by
// byte. Every parser action becomes zero or more stream actions, delivered through
// H::vt<Action>(payload) with the action as a template argument: no virtual call and
// no allocation on the byte path.
//
// A handler error affects only the action that failed: it is logged (rate-limited) and
// the rest of the input is still parsed and applied. nextSlice and nextNonUtf8 return
// the first error of the call once all of their input is processed.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "datastruct/result.h"
#include "simd/text.h"
#include "terminal/ansi/sgr.h"
#include "terminal/vt/parser.h"
#include "terminal/vt/remote_log.h"
#include "terminal/vt/stream_action.h"
#include "terminal/vt/text_buffer.h"
#include "terminal/vt/utf8_decoder.h"
#include "unicode/utf8.h"

namespace nuvix::terminal::vt {

inline constexpr RemoteLog kStreamLog{"stream"};

namespace detail {

using CSI = Parser::Action::CSI;
using ESC = Parser::Action::ESC;

// "ESC [ " intermediates " { " params " } " final, as log lines print a CSI command.
std::string_view formatCsi(const CSI& csi, TextBuffer<256>& out);
// "ESC " intermediates " " final.
std::string_view formatEsc(const ESC& esc, TextBuffer<32>& out);
std::string_view intermediatesText(std::span<const uint8_t> i);

}  // namespace detail

template <class H>
class Stream {
 public:
  using Handler = H;
  using Error = typename H::Error;
  using Res = Result<void, Error>;

  static constexpr size_t kChunk = 4096;

  explicit Stream(H handler) : handler_(std::move(handler)) {}
  Stream(H handler, Allocator osc_allocator)
      : handler_(std::move(handler)), parser_(osc_allocator) {}
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  H& handler() { return handler_; }
  const H& handler() const { return handler_; }
  Parser& parser() { return parser_; }

  // Feeds a whole buffer.
  Res nextSlice(std::span<const uint8_t> input) {
    first_error_.reset();
    while (!input.empty()) {
      const size_t n = input.size() < kChunk ? input.size() : kChunk;
      processChunk(input.first(n));
      input = input.subspan(n);
    }
    return takeError();
  }
  Res nextSlice(std::string_view input) {
    return nextSlice(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(input.data()), input.size()));
  }

  // Feeds one byte that is not part of a text run.
  Res nextNonUtf8(uint8_t byte) {
    first_error_.reset();
    feedParser(byte);
    return takeError();
  }

 private:
  using CSI = Parser::Action::CSI;
  using ESC = Parser::Action::ESC;

  Res takeError() {
    if (first_error_) return Err(*first_error_);
    return ok();
  }

  // Delivers one action. A failure is logged and remembered; nothing else stops.
  template <Action A>
  void emit(const Payload<A>& payload) {
    Res r = handler_.template vt<A>(payload);
    if (!r) [[unlikely]] {
      handlerFailed(A, r.error());
    }
  }
  template <Action A>
  void emit() {
    emit<A>(Payload<A>{});
  }
  [[gnu::noinline]] void handlerFailed(Action a, Error e) {
    kStreamLog.warn("handler failed on {}, continuing: {}", a, e);
    if (!first_error_) first_error_ = e;
  }

  void processChunk(std::span<const uint8_t> chunk) {
    const size_t n = chunk.size();
    size_t i = 0;
    while (i < n) {
      while (i < n && utf8_.pending())
        i += feedScalar(chunk[i]);
      while (i < n && parser_.state() != ParserState::ground)
        feedParser(chunk[i++]);
      if (i >= n) break;
      if (chunk[i] == 0x1b) {
        parser_.enterEscape();
        ++i;
        continue;
      }
      uint32_t cps[kChunk];
      size_t count = 0;
      const size_t consumed =
          nuvix::DecodeUTF8UntilControlSeq(chunk.data() + i, n - i, cps, &count);
      printCodepoints(cps, count);
      const auto text = chunk.subspan(i, consumed);
      i += consumed;
      if (i == n) {
        // The text runs to the end of the chunk: a replaced sequence there may go on.
        utf8_.resumeAfter(text);
      } else if (chunk[i] != 0x1b) {
        // An unfinished sequence at the end of the chunk: its lead starts the scalar
        // decoder, which takes the rest here or from the next chunk.
        i += feedScalar(chunk[i]);
      }
    }
  }

  // Feeds one byte to the scalar decoder; returns 1 when it took the byte, 0 when the
  // byte ended its sequence and is to be read again as the start of what follows.
  size_t feedScalar(uint8_t byte) {
    switch (utf8_.next(byte)) {
      case Utf8Decoder::Result::pending:
        return 1;
      case Utf8Decoder::Result::codepoint:
        handleCodepoint(utf8_.codepoint());
        return 1;
      case Utf8Decoder::Result::invalid:
        emit<Action::print>(0xfffd);
        return 1;
      case Utf8Decoder::Result::cut:
        emit<Action::print>(0xfffd);
        return 0;
      case Utf8Decoder::Result::resumed:
        return 0;
    }
    return 1;
  }

  // The text path's inner loop: controls leave it through an out-of-line call so the
  // loop itself stays in registers. A handler with printRun takes each run of printable
  // code points in one call (one check of the cursor's state per run instead of per
  // code point); it is the same as that many print actions.
  void printCodepoints(const uint32_t* cps, size_t count) {
    if constexpr (requires(H & h, std::span<const uint32_t> run) {
                    { h.printRun(run) } -> std::same_as<Res>;
                  }) {
      size_t k = 0;
      while (k < count) {
        size_t end = k;
        while (end < count && cps[end] >= 0x20)
          ++end;
        if (end > k) {
          Res r = handler_.printRun(std::span<const uint32_t>(cps + k, end - k));
          if (!r) [[unlikely]]
            handlerFailed(Action::print, r.error());
        }
        if (end < count) textControl(static_cast<uint8_t>(cps[end]));
        k = end + 1;
      }
      return;
    }
    for (size_t k = 0; k < count; ++k) {
      const uint32_t cp = cps[k];
      if (cp >= 0x20) [[likely]] {
        emit<Action::print>(cp);
      } else {
        textControl(static_cast<uint8_t>(cp));
      }
    }
  }
  [[gnu::noinline]] void textControl(uint8_t c) { executeC0(c); }

  void handleCodepoint(uint32_t cp) {
    if (cp >= 0x20) [[likely]] {
      emit<Action::print>(cp);
      return;
    }
    executeC0(static_cast<uint8_t>(cp));
  }

  void feedParser(uint8_t byte) {
    parser_.next(byte, [this](Parser::Slot, const Parser::Action& a) { runParserAction(a); });
  }

  void runParserAction(const Parser::Action& a) {
    using T = Parser::Action::Tag;
    switch (a.tag) {
      case T::print:
        emit<Action::print>(a.codepoint);
        return;
      case T::execute:
        if (a.byte < 0x20)
          executeC0(a.byte);
        else
          executeC1(a.byte);
        return;
      case T::csi_dispatch:
        csiDispatch(a.csi);
        return;
      case T::esc_dispatch:
        escDispatch(a.esc);
        return;
      case T::osc_dispatch:
        oscDispatch(*a.osc);
        return;
      case T::dcs_hook:
        emit<Action::dcs_hook>(a.dcs);
        return;
      case T::dcs_put:
        emit<Action::dcs_put>(a.byte);
        return;
      case T::dcs_unhook:
        emit<Action::dcs_unhook>();
        return;
      case T::apc_start:
        emit<Action::apc_start>();
        return;
      case T::apc_put:
        emit<Action::apc_put>(a.byte);
        return;
      case T::apc_end:
        emit<Action::apc_end>();
        return;
    }
  }

  void executeC0(uint8_t c) {
    switch (c) {
      case 0x00:
      case 0x01:
      case 0x02:
        return;
      case 0x05:
        emit<Action::enquiry>();
        return;
      case 0x07:
        emit<Action::bell>();
        return;
      case 0x08:
        emit<Action::backspace>();
        return;
      case 0x09:
        emit<Action::horizontal_tab>(1);
        return;
      case 0x0a:
      case 0x0b:
      case 0x0c:
        emit<Action::linefeed>();
        return;
      case 0x0d:
        emit<Action::carriage_return>();
        return;
      case 0x0e:
        emit<Action::invoke_charset>({ansi::CharsetActiveSlot::GL, ansi::CharsetSlot::G1, false});
        return;
      case 0x0f:
        emit<Action::invoke_charset>({ansi::CharsetActiveSlot::GL, ansi::CharsetSlot::G0, false});
        return;
      default:
        kStreamLog.warn("invalid C0 character, ignoring: 0x{x}", c);
        return;
    }
  }

  void executeC1(uint8_t c) {
    const char as_esc = static_cast<char>(c - 0x40);
    kStreamLog.info("executing C1 0x{x} as ESC {}", c, as_esc);
    escDispatch(ESC{{}, static_cast<uint8_t>(c - 0x40)});
  }

  // ---- ESC ----------------------------------------------------------------------

  void escWarn(std::string_view format, const ESC& esc) {
    TextBuffer<32> text;
    kStreamLog.warn(format, detail::formatEsc(esc, text));
  }

  void escDispatch(const ESC& esc) {
    const auto& in = esc.intermediates;
    const bool none = in.empty();
    switch (esc.final) {
      case 'B':    // SCS: ASCII
      case 'A':    // SCS: British
      case '0': {  // SCS: DEC special graphics
        if (in.size() == 1 && in[0] >= '(' && in[0] <= '+') {
          const auto slot = static_cast<ansi::CharsetSlot>(in[0] - '(');
          const ansi::Charset cs = esc.final == 'B'   ? ansi::Charset::ascii
                             : esc.final == 'A' ? ansi::Charset::british
                                                : ansi::Charset::dec_special;
          emit<Action::configure_charset>({slot, cs});
          return;
        }
        kStreamLog.warn("invalid charset intermediate: {}", detail::intermediatesText(in));
        return;
      }
      case '7':  // DECSC
        if (none)
          emit<Action::save_cursor>();
        else
          escWarn("invalid command: {}", esc);
        return;
      case '8':  // DECRC, DECALN
        if (none)
          emit<Action::restore_cursor>();
        else if (in.size() == 1 && in[0] == '#')
          emit<Action::decaln>();
        else
          escWarn("unimplemented ESC action: {}", esc);
        return;
      case '=':  // DECKPAM
        if (none)
          emit<Action::set_mode>(Mode::keypad_keys);
        else
          escWarn("unimplemented setMode: {}", esc);
        return;
      case '>':  // DECKPNM
        if (none)
          emit<Action::reset_mode>(Mode::keypad_keys);
        else
          escWarn("unimplemented setMode: {}", esc);
        return;
      case 'D':  // IND
        return simpleEsc<Action::index>(esc, "invalid index command: {}");
      case 'E':  // NEL
        return simpleEsc<Action::next_line>(esc, "invalid next line command: {}");
      case 'H':  // HTS
        return simpleEsc<Action::tab_set>(esc, "invalid tab set command: {}");
      case 'M':  // RI
        return simpleEsc<Action::reverse_index>(esc, "invalid reverse index command: {}");
      case 'N':  // SS2
        return invokeEsc(esc, {ansi::CharsetActiveSlot::GL, ansi::CharsetSlot::G2, true},
                         "invalid single shift 2 command: {}");
      case 'O':  // SS3
        return invokeEsc(esc, {ansi::CharsetActiveSlot::GL, ansi::CharsetSlot::G3, true},
                         "invalid single shift 3 command: {}");
      case 'n':  // LS2
        return invokeEsc(esc, {ansi::CharsetActiveSlot::GL, ansi::CharsetSlot::G2, false},
                         "invalid locking shift 2 command: {}");
      case 'o':  // LS3
        return invokeEsc(esc, {ansi::CharsetActiveSlot::GL, ansi::CharsetSlot::G3, false},
                         "invalid locking shift 3 command: {}");
      case '~':  // LS1R
        return invokeEsc(esc, {ansi::CharsetActiveSlot::GR, ansi::CharsetSlot::G1, false},
                         "invalid locking shift 1 right command: {}");
      case '}':  // LS2R
        return invokeEsc(esc, {ansi::CharsetActiveSlot::GR, ansi::CharsetSlot::G2, false},
                         "invalid locking shift 2 right command: {}");
      case '|':  // LS3R
        return invokeEsc(esc, {ansi::CharsetActiveSlot::GR, ansi::CharsetSlot::G3, false},
                         "invalid locking shift 3 right command: {}");
      case 'V':  // SPA
        if (none)
          emit<Action::protected_mode>(ansi::ProtectedMode::iso);
        else
          escWarn("unimplemented ESC callback: {}", esc);
        return;
      case 'W':  // EPA
        if (none)
          emit<Action::protected_mode>(ansi::ProtectedMode::off);
        else
          escWarn("unimplemented ESC callback: {}", esc);
        return;
      case 'Z':  // DECID
        if (none)
          emit<Action::device_attributes>(DeviceAttributeReq::primary);
        else
          escWarn("unimplemented ESC callback: {}", esc);
        return;
      case 'c':  // RIS
        return simpleEsc<Action::full_reset>(esc, "invalid full reset command: {}");
      case '\\':
        return;  // string terminator
      default:
        escWarn("unimplemented ESC action: {}", esc);
        return;
    }
  }

  template <Action A>
  void simpleEsc(const ESC& esc, std::string_view warning) {
    if (esc.intermediates.empty())
      emit<A>();
    else
      escWarn(warning, esc);
  }
  void invokeEsc(const ESC& esc, InvokeCharset ic, std::string_view warning) {
    if (esc.intermediates.empty())
      emit<Action::invoke_charset>(ic);
    else
      escWarn(warning, esc);
  }

  // ---- OSC ----------------------------------------------------------------------

  void oscDispatch(const OscCommand& c) {
    using T = OscCommand::Tag;
    switch (c.tag) {
      case T::invalid:
        kStreamLog.warn("invalid OSC, should never happen");
        return;
      case T::change_window_title:
        if (unicode::validUtf8(c.title))
          emit<Action::change_window_title>({c.title});
        else
          kStreamLog.warn("change title request: invalid utf-8, ignoring request");
        return;
      case T::change_window_icon:
        kStreamLog.info("OSC 1 (change icon) received and ignored icon={}", log::Escaped{c.icon});
        return;
      case T::prompt_start:
        emit<Action::prompt_start>(c.prompt_start);
        return;
      case T::prompt_end:
        emit<Action::prompt_end>();
        return;
      case T::end_of_input:
        emit<Action::end_of_input>(c.end_of_input);
        return;
      case T::end_of_command:
        emit<Action::end_of_command>(c.end_of_command);
        return;
      case T::clipboard_contents:
        emit<Action::clipboard_contents>(c.clipboard);
        return;
      case T::report_pwd:
        emit<Action::report_pwd>(c.pwd);
        return;
      case T::mouse_shape:
        if (auto shape = ansi::mouseShapeFromString(c.mouse_shape))
          emit<Action::mouse_shape>(*shape);
        else
          kStreamLog.warn("unknown cursor shape: {}", log::Escaped{c.mouse_shape});
        return;
      case T::color_operation:
        emit<Action::color_operation>(
            {c.color_operation.op, &c.color_operation.requests, c.color_operation.terminator});
        return;
      case T::kitty_color_protocol:
        emit<Action::kitty_color_protocol>({&c.kitty_color.list, c.kitty_color.terminator});
        return;
      case T::show_desktop_notification:
        emit<Action::show_desktop_notification>(c.notification);
        return;
      case T::hyperlink_start:
        emit<Action::hyperlink_start>(c.hyperlink);
        return;
      case T::hyperlink_end:
        emit<Action::hyperlink_end>();
        return;
      case T::conemu_progress_report:
        emit<Action::conemu_progress_report>(c.progress);
        return;
      case T::conemu_sleep:
      case T::conemu_show_message_box:
      case T::conemu_change_tab_title:
      case T::conemu_wait_input:
      case T::conemu_guimacro: {
        char buf[512];
        kStreamLog.warn("unimplemented OSC callback: {}", formatOscCommand(c, buf, sizeof buf));
        return;
      }
    }
  }

  // ---- CSI ----------------------------------------------------------------------

  void csiWarn(std::string_view format, const CSI& csi) {
    TextBuffer<256> text;
    kStreamLog.warn(format, detail::formatCsi(csi, text));
  }
  void csiWarnText(std::string_view format, const CSI& csi) {
    kStreamLog.warn(format, detail::intermediatesText(csi.intermediates));
  }

  static uint16_t countParam(const CSI& csi) { return csi.params.empty() ? 1 : csi.params[0]; }

  // A command that takes at most one count (default 1) and no intermediates.
  template <Action A>
  bool countCommand(const CSI& csi, std::string_view with_intermediates, std::string_view too_many,
                    bool intermediates_as_command = false) {
    if (!csi.intermediates.empty()) {
      if (intermediates_as_command)
        csiWarn(with_intermediates, csi);
      else
        csiWarnText(with_intermediates, csi);
      return false;
    }
    if (csi.params.size() > 1) {
      csiWarn(too_many, csi);
      return false;
    }
    emit<A>(countParam(csi));
    return true;
  }

  void csiDispatch(const CSI& csi) {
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
        countCommand<Action::cursor_down>(csi,
                                          "ignoring unimplemented CSI B with intermediates: {}",
                                          "invalid cursor down command: {}");
        return;
      case 'C':  // CUF
        countCommand<Action::cursor_right>(csi,
                                           "ignoring unimplemented CSI C with intermediates: {}",
                                           "invalid cursor right command: {}");
        return;
      case 'D':  // CUB
      case 'j':  // HPB
        countCommand<Action::cursor_left>(csi,
                                          "ignoring unimplemented CSI D with intermediates: {}",
                                          "invalid cursor left command: {}");
        return;
      case 'E':  // CNL
        if (countCommand<Action::cursor_down>(csi,
                                              "ignoring unimplemented CSI E with intermediates: {}",
                                              "invalid cursor next line command: {}"))
          emit<Action::carriage_return>();
        return;
      case 'F':  // CPL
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
        countCommand<Action::insert_lines>(
            csi, "ignoring unimplemented CSI L with intermediates: {}", "invalid IL command: {}");
        return;
      case 'M':  // DL
        countCommand<Action::delete_lines>(
            csi, "ignoring unimplemented CSI M with intermediates: {}", "invalid DL command: {}");
        return;
      case 'P':  // DCH
        countCommand<Action::delete_chars>(csi,
                                           "ignoring unimplemented CSI P with intermediates: {}",
                                           "invalid delete characters command: {}");
        return;
      case 'S':  // SU
        countCommand<Action::scroll_up>(csi, "ignoring unimplemented CSI S with intermediates: {}",
                                        "invalid scroll up command: {}");
        return;
      case 'T':  // SD
        countCommand<Action::scroll_down>(csi,
                                          "ignoring unimplemented CSI T with intermediates: {}",
                                          "invalid scroll down command: {}");
        return;
      case 'X':  // ECH
        countCommand<Action::erase_chars>(csi,
                                          "ignoring unimplemented CSI X with intermediates: {}",
                                          "invalid erase characters command: {}");
        return;
      case 'Z':  // CBT
        countCommand<Action::horizontal_tab_back>(
            csi, "ignoring unimplemented CSI Z with intermediates: {}",
            "invalid horizontal tab back command: {}");
        return;
      case 'b':  // REP
        countCommand<Action::print_repeat>(csi,
                                           "ignoring unimplemented CSI b with intermediates: {}",
                                           "invalid print repeat command: {}");
        return;
      case 'G':  // CHA
      case '`':  // HPA
        countCommand<Action::cursor_col>(csi, "ignoring unimplemented CSI G with intermediates: {}",
                                         "invalid HPA command: {}");
        return;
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
        if (p.size() > 2) return csiWarn("invalid CUP command: {}", csi);
        emit<Action::cursor_pos>(
            {p.size() > 0 ? p[0] : uint16_t{1}, p.size() > 1 ? p[1] : uint16_t{1}});
        return;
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
        if (in.size() == 1 && in[0] == '$' && p.size() == 1 && p[0] <= 1) {
          emit<Action::active_status_display>(p[0] == 0 ? ansi::StatusDisplay::main
                                                        : ansi::StatusDisplay::status_line);
          return;
        }
        csiWarn("unimplemented CSI callback: {}", csi);
        return;
      default:
        csiWarn("unimplemented CSI action: {}", csi);
        return;
    }
  }

  void eraseDisplay(const CSI& csi) {
    const auto& in = csi.intermediates;
    const bool prot = in.size() == 1 && in[0] == '?';
    if ((!in.empty() && !prot) || csi.params.size() > 1)
      return csiWarn("invalid erase display command: {}", csi);
    const uint16_t v = csi.params.empty() ? 0 : csi.params[0];
    if (v > 3 && v != 22) return csiWarn("invalid erase display command: {}", csi);
    emit<Action::erase_display>({static_cast<ansi::EraseDisplayMode>(v), prot});
  }

  void eraseLine(const CSI& csi) {
    const auto& in = csi.intermediates;
    const bool prot = in.size() == 1 && in[0] == '?';
    if ((!in.empty() && !prot) || csi.params.size() > 1)
      return csiWarn("invalid erase line command: {}", csi);
    const uint16_t v = csi.params.empty() ? 0 : csi.params[0];
    if (v > 2) return csiWarn("invalid erase line command: {}", csi);
    emit<Action::erase_line>({static_cast<ansi::EraseLineMode>(v), prot});
  }

  void tabControl(const CSI& csi) {
    const auto& in = csi.intermediates;
    const auto& p = csi.params;
    if (in.size() >= 2)
      return csiWarnText("ignoring unimplemented CSI W with intermediates: {}", csi);
    if (in.size() == 1) {
      if (in[0] == '?' && !p.empty() && p[0] == 5) return emit<Action::tab_reset>();
      return csiWarn("invalid cursor tabulation control: {}", csi);
    }
    if (p.size() <= 1) {
      const uint16_t v = p.empty() ? 0 : p[0];
      if (v == 0) return emit<Action::tab_set>();
      if (v == 2) return emit<Action::tab_clear_current>();
      if (v == 5) return emit<Action::tab_clear_all>();
    }
    csiWarn("invalid cursor tabulation control: {}", csi);
  }

  void tabClear(const CSI& csi) {
    if (!csi.intermediates.empty())
      return csiWarnText("ignoring unimplemented CSI g with intermediates: {}", csi);
    if (csi.params.size() != 1) return csiWarn("invalid tab clear command: {}", csi);
    if (csi.params[0] == 0) return emit<Action::tab_clear_current>();
    if (csi.params[0] == 3) return emit<Action::tab_clear_all>();
    kStreamLog.warn("unknown tab clear mode: {}", csi.params[0]);
  }

  void setResetModes(const CSI& csi, bool set) {
    const auto& in = csi.intermediates;
    const bool ansi = in.empty();
    if (!ansi && !(in.size() == 1 && in[0] == '?'))
      return csiWarn("invalid set mode command: {}", csi);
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

  // CSI s: DECSLRM (left and right margins, or SCOSC without parameters), CSI ? s
  // XTSAVE (save modes), CSI > s XTSHIFTESCAPE.
  void marginsOrSave(const CSI& csi) {
    const auto& in = csi.intermediates;
    const auto& p = csi.params;
    if (in.empty()) {
      if (p.empty()) return emit<Action::left_and_right_margin_ambiguous>();
      if (p.size() > 2) return csiWarn("invalid DECSLRM command: {}", csi);
      return emit<Action::left_and_right_margin>({p[0], p.size() > 1 ? p[1] : uint16_t{0}});
    }
    if (in.size() >= 2) return csiWarn("ignoring unimplemented CSI s with intermediates: {}", csi);
    if (in[0] == '?') {
      for (uint16_t number : p) {
        if (auto mode = ansi::modeFromInt(number, false))
          emit<Action::save_mode>(*mode);
        else
          kStreamLog.warn("unimplemented save mode: {}", number);
      }
      return;
    }
    if (in[0] == '>') {
      if (p.size() <= 1) {
        const uint16_t v = p.empty() ? 0 : p[0];
        if (v <= 1) return emit<Action::mouse_shift_capture>(v == 1);
      }
      return csiWarn("invalid XTSHIFTESCAPE command: {}", csi);
    }
    csiWarn("unknown CSI s with intermediate: {}", csi);
  }

  // CSI r: DECSTBM (top and bottom margins), CSI ? r XTRESTORE (restore modes).
  void marginsOrRestore(const CSI& csi) {
    const auto& in = csi.intermediates;
    const auto& p = csi.params;
    if (in.empty()) {
      if (p.size() > 2) return csiWarn("invalid DECSTBM command: {}", csi);
      return emit<Action::top_and_bottom_margin>(
          {p.size() > 0 ? p[0] : uint16_t{0}, p.size() > 1 ? p[1] : uint16_t{0}});
    }
    if (in.size() == 1 && in[0] == '?') {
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

  // CSI ? $ p: DECRQM (request a DEC mode; ANSI modes are not answered).
  void requestMode(const CSI& csi) {
    const auto& in = csi.intermediates;
    if (in.size() == 2 && in[0] == '?' && in[1] == '$') {
      if (csi.params.size() != 1) return csiWarn("invalid DECRQM command: {}", csi);
      const uint16_t number = csi.params[0];
      if (auto mode = ansi::modeFromInt(number, false)) return emit<Action::request_mode>(*mode);
      return emit<Action::request_mode_unknown>({number, false});
    }
    csiWarnText("ignoring unimplemented CSI p with intermediates: {}", csi);
  }

  // CSI m: SGR, one attribute at a time; CSI > m XTMODKEYS.
  void sgrOrModifyKeys(const CSI& csi) {
    const auto& in = csi.intermediates;
    const auto& p = csi.params;
    if (in.empty()) {
      ansi::SgrParser sgr(p, csi.params_sep.mask);
      // A handler with setAttributes takes the whole sequence in one call (the terminal
      // then interns the resulting style once); it is the same as one set_attribute
      // action per attribute.
      if constexpr (requires(H & h, ansi::SgrParser & attrs) {
                      { h.setAttributes(attrs) } -> std::same_as<Res>;
                    }) {
        Res r = handler_.setAttributes(sgr);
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
    if (p.empty()) return emit<Action::modify_key_format>(ModifyKeyFormat::legacy);
    if (p.size() <= 2) {
      switch (p[0]) {
        case 0:
          return emit<Action::modify_key_format>(ModifyKeyFormat::legacy);
        case 1:
          return emit<Action::modify_key_format>(ModifyKeyFormat::cursor_keys);
        case 2:
          return emit<Action::modify_key_format>(ModifyKeyFormat::function_keys);
        case 4:
          if (p.size() == 1)
            return emit<Action::modify_key_format>(ModifyKeyFormat::other_keys_none);
          return emit<Action::modify_key_format>(p[1] == 2 ? ModifyKeyFormat::other_keys_numeric
                                                           : ModifyKeyFormat::legacy);
        default:
          break;
      }
    }
    csiWarn("invalid setModifyKeyFormat: {}", csi);
  }

  // CSI n: DSR (5 status, 6 cursor position), CSI ? 996 n (colour scheme), CSI > n
  // (modifyOtherKeys off).
  void deviceStatus(const CSI& csi) {
    const auto& in = csi.intermediates;
    const auto& p = csi.params;
    if (in.empty()) {
      if (p.size() == 1 && (p[0] == 5 || p[0] == 6))
        return emit<Action::device_status>({p[0], false});
      return csiWarn("invalid device status report command: {}", csi);
    }
    if (in[0] == '?') {
      if (p.size() != 1) return csiWarn("invalid device status report command: {}", csi);
      if (in.size() > 1) return csiWarn("ignoring unimplemented CSI n with intermediates: {}", csi);
      if (p[0] == 996) return emit<Action::device_status>({996, true});
      return csiWarn("invalid device status report command: {}", csi);
    }
    if (in.size() >= 2)
      return csiWarnText("ignoring unimplemented CSI n with intermediates: {}", csi);
    if (in[0] == '>') return emit<Action::modify_key_format>(ModifyKeyFormat::legacy);
    kStreamLog.warn("unknown CSI n with intermediate: {}", in[0]);
  }

  // CSI SP q DECSCUSR (cursor style), CSI " q DECSCA (protection), CSI > q XTVERSION.
  void cursorStyleOrProtection(const CSI& csi) {
    const auto& in = csi.intermediates;
    const auto& p = csi.params;
    if (in.size() != 1) return csiWarn("ignoring unimplemented CSI q: {}", csi);
    switch (in[0]) {
      case ' ':
        if (p.size() > 1) return csiWarn("invalid set curor style command: {}", csi);
        if (!p.empty() && p[0] > 6) {
          kStreamLog.warn("invalid cursor style value: {}", p[0]);
          return;
        }
        return emit<Action::cursor_style>(static_cast<ansi::CursorStyle>(p.empty() ? 0 : p[0]));
      case '"':
        if (p.size() > 1 || (!p.empty() && p[0] > 2))
          return csiWarn("invalid set protected mode command: {}", csi);
        return emit<Action::protected_mode>(!p.empty() && p[0] == 1 ? ansi::ProtectedMode::dec
                                                                    : ansi::ProtectedMode::off);
      case '>':
        return emit<Action::xtversion>();
      default:
        return csiWarnText("ignoring unimplemented CSI q with intermediates: {}", csi);
    }
  }

  // CSI t: XTWINOPS (the size reports; other window operations are not carried out).
  void windowOperations(const CSI& csi) {
    const auto& p = csi.params;
    if (!csi.intermediates.empty())
      return csiWarn("ignoring unimplemented CSI t with intermediates: {}", csi);
    if (p.empty()) {
      TextBuffer<256> text;
      kStreamLog.err("ignoring CSI t with no parameters: {}", detail::formatCsi(csi, text));
      return;
    }
    switch (p[0]) {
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
      case 22:
      case 23:
        // Title stack push and pop: accepted and ignored.
        if ((p.size() == 2 || p.size() == 3) && (p[1] == 0 || p[1] == 2)) return;
        return csiWarn("ignoring CSI 22/23 t with extra parameters: {}", csi);
      default:
        return csiWarn("ignoring CSI t with unimplemented parameter: {}", csi);
    }
  }

  // CSI u: SCORC (restore cursor), CSI ? u / > u / < u / = u the kitty keyboard flags.
  void restoreCursorOrKittyKeyboard(const CSI& csi) {
    const auto& in = csi.intermediates;
    const auto& p = csi.params;
    if (in.empty()) return emit<Action::restore_cursor>();
    if (in.size() >= 2) return csiWarn("ignoring unimplemented CSI u: {}", csi);
    switch (in[0]) {
      case '?':
        return emit<Action::kitty_keyboard_query>();
      case '>': {
        uint8_t flags = 0;
        if (p.size() == 1) {
          if (p[0] > 31) return csiWarn("invalid pushKittyKeyboard command: {}", csi);
          flags = static_cast<uint8_t>(p[0]);
        }
        return emit<Action::kitty_keyboard_push>(flags);
      }
      case '<':
        return emit<Action::kitty_keyboard_pop>(p.size() == 1 ? p[0] : uint16_t{1});
      case '=': {
        if (p.empty()) return emit<Action::kitty_keyboard_set>(0);
        if (p[0] > 31) return csiWarn("invalid setKittyKeyboard command: {}", csi);
        const auto flags = static_cast<uint8_t>(p[0]);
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

  H handler_;
  Parser parser_;
  Utf8Decoder utf8_;
  std::optional<Error> first_error_;
};

}  // namespace nuvix::terminal::vt
