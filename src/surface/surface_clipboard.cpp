// Clipboard reads the surface asked the host for: the pending request states, their
// completion by the host (pastes with their safety test, OSC 52 replies), OSC 52 writes,
// and the release of the states when the surface goes.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "input/paste.h"
#include "os/log.h"
#include "simd/base64.h"
#include "surface/surface.h"

namespace nuvix::surface {

namespace {

constexpr log::Scoped kWindowLog{"embedded_window"};
constexpr log::Scoped kLog{"surface"};

// Standard Base64 with "=" padding.
void appendBase64(std::string& out, std::string_view in) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    const uint32_t v =
        (uint32_t(uint8_t(in[i])) << 16) | (uint32_t(uint8_t(in[i + 1])) << 8) | uint8_t(in[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (const size_t rest = in.size() - i; rest > 0) {
    uint32_t v = uint32_t(uint8_t(in[i])) << 16;
    if (rest == 2) v |= uint32_t(uint8_t(in[i + 1])) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
}

// A request's state: its kind, its clipboard, and whether the host was asked for consent.
constexpr size_t kStateKind = 0;
constexpr size_t kStateClipboard = 1;
constexpr size_t kStateAsked = 2;
constexpr size_t kStateSize = 3;

char clipboardLetter(uint8_t clipboard) {
  switch (clipboard) {
    case NUVIX_CLIPBOARD_SELECTION:
      return 's';
    case NUVIX_CLIPBOARD_PRIMARY:
      return 'p';
    default:
      return 'c';
  }
}

}  // namespace

bool Surface::pendingProgramRead() const {
  return std::any_of(pending_clipboard_.begin(), pending_clipboard_.end(), [](const uint8_t* s) {
    return s[kStateKind] == NUVIX_CLIPBOARD_REQUEST_OSC_52_READ;
  });
}

Result<void, Error> Surface::startClipboardRequest(uint8_t kind, uint8_t clipboard) {
  const nuvix_runtime_config_s* rt = services_.runtime;
  if (rt == nullptr || rt->read_clipboard_cb == nullptr) return ok();
  auto* state = static_cast<uint8_t*>(std::malloc(kStateSize));
  if (state == nullptr) return Err(Error::OutOfMemory);
  state[kStateKind] = kind;
  state[kStateClipboard] = clipboard;
  state[kStateAsked] = 0;
  pending_clipboard_.push_back(state);
  // An OSC 52 read always reads the standard clipboard; the state keeps the one the
  // program named for the reply.
  rt->read_clipboard_cb(userdata_,
                        kind == NUVIX_CLIPBOARD_REQUEST_PASTE
                            ? static_cast<nuvix_clipboard_e>(clipboard)
                            : NUVIX_CLIPBOARD_STANDARD,
                        state);
  return ok();
}

void Surface::completeClipboardRequest(const char* text, void* opaque, bool confirmed) {
  auto* state = static_cast<uint8_t*>(opaque);
  const auto it = std::find(pending_clipboard_.begin(), pending_clipboard_.end(), state);
  if (it == pending_clipboard_.end()) {
    // Not a request of this surface (or one completed already): nothing to answer.
    kWindowLog.err("error completing clipboard request err={}", Error::Unexpected);
    return;
  }
  std::string_view data = text != nullptr ? std::string_view(text) : std::string_view();
  // The answer to a consent question ends the request either way: without consent a
  // paste pastes nothing, a program's read gets empty contents and a write writes nothing.
  const bool refused = state[kStateAsked] != 0 && !confirmed;
  if (refused) data = {};
  Result<void, Error> result = ok();
  switch (state[kStateKind]) {
    case NUVIX_CLIPBOARD_REQUEST_PASTE:
      if (!refused) result = completeClipboardPaste(data, confirmed);
      break;
    case NUVIX_CLIPBOARD_REQUEST_OSC_52_READ:
      if (config_.clipboard_read == config::ClipboardRead::ask && !confirmed && !refused) {
        result = Err(Error::UnauthorizedPaste);
      } else {
        std::string reply = "\x1b]52;";
        reply += clipboardLetter(state[kStateClipboard]);
        reply += ';';
        appendBase64(reply, data);
        reply += "\x1b\\";
        queueWrite({reinterpret_cast<const uint8_t*>(reply.data()), reply.size()});
      }
      break;
    case NUVIX_CLIPBOARD_REQUEST_OSC_52_WRITE:
      if (!refused) setClipboardText(state[kStateClipboard], text, !confirmed);
      break;
    default:
      result = Err(Error::InvalidEnumTag);
      break;
  }
  if (!result) {
    const bool needs_consent =
        result.error() == Error::UnsafePaste || result.error() == Error::UnauthorizedPaste;
    const nuvix_runtime_config_s* rt = services_.runtime;
    if (needs_consent && rt != nullptr && rt->confirm_read_clipboard_cb != nullptr) {
      // The state stays pending until the host answers the question, once.
      state[kStateAsked] = 1;
      rt->confirm_read_clipboard_cb(userdata_, text != nullptr ? text : "", state,
                                    static_cast<nuvix_clipboard_request_e>(state[kStateKind]));
      return;
    }
    // Without a way to ask, nothing that needed consent is sent.
    kWindowLog.err("error completing clipboard request err={}", result.error());
  }
  pending_clipboard_.erase(it);
  std::free(state);
}

Result<void, Error> Surface::completeClipboardPaste(std::string_view data, bool allow_unsafe) {
  if (data.empty()) return ok();
  bool bracketed = false;
  {
    std::lock_guard lock(renderer_state_lock_);
    bracketed = terminal_.modes().get(terminal::ansi::Mode::bracketed_paste);
    if (config_.clipboard_paste_protection && !allow_unsafe &&
        !input::paste::isSafe(data, bracketed, config_.clipboard_paste_bracketed_safe)) {
      kLog.info("potentially unsafe paste detected, rejecting until confirmation");
      return Err(Error::UnsafePaste);
    }
    terminal_.scrollViewport(terminal::Terminal::ScrollViewport::toBottom());
  }
  wakeRenderer();

  char buf[38];
  input::ByteWriter scratch(buf, alloc_);
  auto pieces = input::paste::encode(data, bracketed, scratch);
  if (!pieces) return Err(Error::OutOfMemory);
  if (readonly_ || !io_) return ok();
  for (const std::string_view piece : *pieces) {
    if (piece.empty()) continue;
    auto message = termio::Message::writeReq(&alloc_, piece);
    if (!message) return Err(Error::OutOfMemory);
    io_->mailbox().send(*message, nullptr);
    io_->mailbox().notify();
  }
  return ok();
}

void Surface::pasteText(std::string_view text) {
  if (auto r = completeClipboardPaste(text, true); !r)
    kWindowLog.err("error in key callback err={}", r.error());
}

// A program's clipboard write (OSC 52): the payload is base64 text.
void Surface::clipboardWrite(std::string_view base64, uint8_t clipboard) {
  if (config_.clipboard_write == config::ClipboardWrite::deny) {
    kLog.info("application attempted to write clipboard, but 'clipboard-write' is set to deny");
    return;
  }
  const auto* in = reinterpret_cast<const uint8_t*>(base64.data());
  if (base64.size() % 4 != 0) {
    kLog.info("application sent invalid base64 data for OSC 52");
    return;
  }
  std::string decoded(simd::base64MaxLength(in, base64.size()), '\0');
  const ptrdiff_t n =
      simd::base64Decode(in, base64.size(), reinterpret_cast<uint8_t*>(decoded.data()));
  if (n < 0) {
    kLog.info("application sent invalid base64 data for OSC 52");
    return;
  }
  decoded.resize(static_cast<size_t>(n));
  setClipboardText(clipboard, decoded.c_str(),
                   config_.clipboard_write == config::ClipboardWrite::ask);
}

// Requests the host never completed are completed empty: nothing is sent for them and
// their states are released.
void Surface::releasePendingClipboard() {
  for (uint8_t* state : pending_clipboard_)
    std::free(state);
  pending_clipboard_.clear();
}

}  // namespace nuvix::surface
