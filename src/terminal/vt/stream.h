// The VT stream: turns terminal output into calls on a handler.
//
// Stream<H> owns its handler value, a Parser and a scalar UTF-8 decoder. Input is read
// 4096 bytes at a time: printable ASCII is widened in place, other text is decoded in
// bulk by the SIMD routine up to the next ESC, and runs of text are printed; whole
// escape sequences of the common forms are read at once, and only the rest goes
// through the parser byte by byte. Every parser action becomes zero or more stream
// actions, delivered through H::vt<Action>(payload) with the action as a template
// argument: no virtual call and no allocation on the byte path.
//
// A handler error affects only the action that failed: it is logged (rate-limited) and
// the rest of the input is still parsed and applied. nextSlice and nextNonUtf8 return
// the first error of the call once all of their input is processed.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
  // A stretch of printable ASCII this long inside other text is printed on its own, by
  // the ASCII path.
  static constexpr size_t kLongAscii = 16;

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
        // Most sequences are short CSI commands (cursor moves, erases, SGR) and two- or
        // three-byte ESC commands (ESC ( B, ESC M): a whole one in the chunk is read at
        // once and dispatched without a step per byte.
        Parser::Action a;
        bool dispatched = false;
        if (const size_t used = parser_.csiSequence(chunk.subspan(i), a, dispatched)) {
          i += used;
          if (dispatched && !takenManually(a)) commonCsi(a.csi);
        } else if (const size_t esc = parser_.escSequence(chunk.subspan(i), a)) {
          i += esc;
          if (!takenManually(a)) commonEsc(a.esc);
        }
        continue;
      }
      const uint8_t first = chunk[i];
      if (first < 0x20) {  // a control between text and sequences: CR, LF, BS, TAB
        textControl(first);
        ++i;
        continue;
      }
      // Printable ASCII, most of what a redraw writes between its sequences, is printed
      // as it is up to the next control or ESC; text with other bytes goes on from its
      // first non-ASCII byte through the UTF-8 decoder, in the same run.
      const uint8_t* start = chunk.data() + i;
      const size_t ascii = printableAscii(start, n - i);
      i += ascii;
      if (i == n || chunk[i] < 0x80) {
        printAscii(start, ascii);
        continue;
      }
      uint32_t cps[kChunk];
      widen(start, ascii, cps);
      // Text of short runs of characters past ASCII (words of CJK text, emoji and the
      // spaces between them, box drawing, a glyph placed by a cursor move) is decoded
      // here rather than by the vector decoder, which costs more to enter than such a
      // run takes, and printed as one run up to the next control, ESC or long stretch of
      // ASCII; the vector decoder goes on with anything else.
      size_t count = ascii;
      i += shortRun(chunk.data() + i, n - i, cps, count);
      if (i == n || chunk[i] < 0x80) {
        printText(cps, count);  // no controls in it
        continue;
      }
      size_t more = 0;
      const size_t consumed =
          nuvix::DecodeUTF8UntilControlSeq(chunk.data() + i, n - i, cps + count, &more);
      printCodepoints(cps, count + more);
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

  // Decodes the text at the start of `text` into out[count...] while it is well-formed
  // characters of two to four bytes, at most eight in a row, and the stretches of
  // printable ASCII between them shorter than kLongAscii; returns the bytes read and
  // counts the code points written in `count`. It stops before a control or ESC, a long
  // stretch of ASCII (the ASCII path prints it), and a malformed or cut-short sequence
  // or a ninth character in a row (the vector decoder goes on from there).
  static size_t shortRun(const uint8_t* text, size_t len, uint32_t* out, size_t& count) {
    constexpr size_t kInRow = 8;
    size_t k = 0;
    size_t in_row = 0;
    while (k < len) {
      const uint8_t lead = text[k];
      if (lead < 0x80) {
        const size_t ascii = printableAscii(text + k, len - k);
        if (ascii == 0 || ascii >= kLongAscii) break;
        widen(text + k, ascii, out + count);
        count += ascii;
        k += ascii;
        in_row = 0;
        continue;
      }
      if (in_row == kInRow) break;
      auto cont = [&](size_t at) { return k + at < len && (text[k + at] & 0xC0) == 0x80; };
      if (lead >= 0xC2 && lead <= 0xDF && cont(1)) {
        out[count++] = (uint32_t{lead & 0x1Fu} << 6) | (text[k + 1] & 0x3Fu);
        k += 2;
      } else if (lead >= 0xE0 && lead <= 0xEF && cont(1) && cont(2)) {
        const uint32_t cp = (uint32_t{lead & 0x0Fu} << 12) | (uint32_t{text[k + 1] & 0x3Fu} << 6) |
                            (text[k + 2] & 0x3Fu);
        if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) break;  // overlong, surrogate
        out[count++] = cp;
        k += 3;
      } else if (lead >= 0xF0 && lead <= 0xF4 && cont(1) && cont(2) && cont(3)) {
        const uint32_t cp = (uint32_t{lead & 0x07u} << 18) | (uint32_t{text[k + 1] & 0x3Fu} << 12) |
                            (uint32_t{text[k + 2] & 0x3Fu} << 6) | (text[k + 3] & 0x3Fu);
        if (cp < 0x10000 || cp > 0x10FFFF) break;  // overlong, past the last code point
        out[count++] = cp;
        k += 4;
      } else {
        break;
      }
      ++in_row;
    }
    return k;
  }

  // How many of the bytes `text` starts with are printable ASCII (0x20-0x7F): eight at
  // a time while eight bytes are left, then one at a time. A word of eight is tested at
  // once: a byte below 0x20 borrows, one from 0x80 has its top bit, and the first byte
  // outside is the lowest flag, since a borrow only carries upwards.
  static size_t printableAscii(const uint8_t* text, size_t len) {
    size_t k = 0;
    for (; k + 8 <= len; k += 8) {
      uint64_t word;
      std::memcpy(&word, text + k, 8);
      const uint64_t outside = (word | (word - 0x2020202020202020u)) & 0x8080808080808080u;
      if (outside != 0) return k + static_cast<size_t>(std::countr_zero(outside)) / 8;
    }
    while (k < len && text[k] - 0x20u < 0x60u)
      ++k;
    return k;
  }
  static void widen(const uint8_t* text, size_t count, uint32_t* cps) {
    for (size_t k = 0; k < count; ++k)
      cps[k] = text[k];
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
    size_t k = 0;
    while (k < count) {
      size_t end = k;
      while (end < count && cps[end] >= 0x20)
        ++end;
      printText(cps + k, end - k);
      if (end < count) textControl(static_cast<uint8_t>(cps[end]));
      k = end + 1;
    }
  }
  // Prints `count` bytes of printable ASCII: as they are to a handler with printAscii,
  // else as code points.
  void printAscii(const uint8_t* text, size_t count) {
    if constexpr (requires(H & h, std::span<const uint8_t> run) {
                    { h.printAscii(run) } -> std::same_as<Res>;
                  }) {
      if (count == 0) return;
      Res r = handler_.printAscii(std::span<const uint8_t>(text, count));
      if (!r) [[unlikely]]
        handlerFailed(Action::print, r.error());
    } else {
      uint32_t cps[kChunk];
      widen(text, count, cps);
      printText(cps, count);
    }
  }
  // Prints `count` printable code points.
  void printText(const uint32_t* cps, size_t count) {
    if constexpr (requires(H & h, std::span<const uint32_t> run) {
                    { h.printRun(run) } -> std::same_as<Res>;
                  }) {
      if (count == 0) return;
      Res r = handler_.printRun(std::span<const uint32_t>(cps, count));
      if (!r) [[unlikely]]
        handlerFailed(Action::print, r.error());
    } else {
      for (size_t k = 0; k < count; ++k)
        emit<Action::print>(cps[k]);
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
    parser_.next(byte, [this](Parser::Slot, const Parser::Action& a) { parserAction(a); });
  }

  // One action of the parser, from a byte or from a sequence read whole.
  void parserAction(const Parser::Action& a) {
    if (!takenManually(a)) runParserAction(a);
  }

  // A handler that takes parser actions itself (a recorder) is offered each one first:
  // true means it took the action, false (or a failure, which is logged) that the
  // stream decodes it as usual. Always false for other handlers.
  bool takenManually(const Parser::Action& a) {
    if constexpr (requires(H & h) {
                    { h.handleActionManually(a) } -> std::same_as<Result<bool, Error>>;
                  }) {
      Result<bool, Error> r = handler_.handleActionManually(a);
      if (r) return *r;
      manualActionFailed(a, r.error());
    }
    return false;
  }
  [[gnu::noinline]] void manualActionFailed(const Parser::Action& a, Error e) {
    TextBuffer<512> text;
    kStreamLog.warn("error handling action manually err={} action={}", e,
                    formatParserAction(a, text));
  }

  // A handler whose current DCS string takes raw escapes as data says so.
  void keepDcsEscapes() {
    if constexpr (requires(const H& h) {
                    { h.dcsKeepsEscapes() } -> std::same_as<bool>;
                  }) {
      parser_.keepDcsEscapes(handler_.dcsKeepsEscapes());
    }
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
        keepDcsEscapes();
        return;
      case T::dcs_put:
        emit<Action::dcs_put>(a.byte);
        keepDcsEscapes();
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

  // The sequences a full-screen redraw sends between most runs of text, SGR and CUP,
  // and the character set designations (ncurses ends every attribute with ESC ( B and
  // draws boxes between ESC ( 0 and ESC ( B), are dispatched here without the jump on
  // the final byte and the call it leads to; all others go to the full dispatch, which
  // reads these the same way.
  void commonCsi(const CSI& csi) {
    if (csi.intermediates.empty()) {
      if (csi.final == 'm') return sgrOrModifyKeys(csi);
      if (csi.final == 'H' && csi.params.size() <= 2) return cursorPosition(csi.params);
    }
    csiDispatch(csi);
  }
  void commonEsc(const ESC& esc) {
    if (esc.intermediates.size() == 1 && esc.intermediates[0] == '(') {
      if (esc.final == 'B')
        return emit<Action::configure_charset>({ansi::CharsetSlot::G0, ansi::Charset::ascii});
      if (esc.final == '0')
        return emit<Action::configure_charset>({ansi::CharsetSlot::G0, ansi::Charset::dec_special});
    }
    escDispatch(esc);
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

  void csiDispatch(const CSI& csi);
  // CUP and HVP of at most two parameters: row and column, 1 where one is missing.
  void cursorPosition(std::span<const uint16_t> p) {
    emit<Action::cursor_pos>(
        {p.size() > 0 ? p[0] : uint16_t{1}, p.size() > 1 ? p[1] : uint16_t{1}});
  }
  void eraseDisplay(const CSI& csi);
  void eraseLine(const CSI& csi);
  void tabControl(const CSI& csi);
  void tabClear(const CSI& csi);
  void setResetModes(const CSI& csi, bool set);
  // CSI s: DECSLRM (left and right margins, or SCOSC without parameters), CSI ? s
  // XTSAVE (save modes), CSI > s XTSHIFTESCAPE.
  void marginsOrSave(const CSI& csi);
  // CSI r: DECSTBM (top and bottom margins), CSI ? r XTRESTORE (restore modes).
  void marginsOrRestore(const CSI& csi);
  // CSI ? $ p: DECRQM (request a DEC mode; ANSI modes are not answered).
  void requestMode(const CSI& csi);
  // CSI m: SGR, one attribute at a time; CSI > m XTMODKEYS.
  void sgrOrModifyKeys(const CSI& csi);
  // CSI n: DSR (5 status, 6 cursor position), CSI ? 996 n (colour scheme), CSI > n
  // (modifyOtherKeys off).
  void deviceStatus(const CSI& csi);
  // CSI SP q DECSCUSR (cursor style), CSI " q DECSCA (protection), CSI > q XTVERSION.
  void cursorStyleOrProtection(const CSI& csi);
  // CSI t: XTWINOPS (the size reports; other window operations are not carried out).
  void windowOperations(const CSI& csi);
  // CSI u: SCORC (restore cursor), CSI ? u / > u / < u / = u the kitty keyboard flags.
  void restoreCursorOrKittyKeyboard(const CSI& csi);

  H handler_;
  Parser parser_;
  Utf8Decoder utf8_;
  std::optional<Error> first_error_;
};

}  // namespace nuvix::terminal::vt

#include "terminal/vt/stream_csi.h"  // the CSI members' definitions
