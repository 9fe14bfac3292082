// The bridge's insertions: dictated and pasted text through a tmux paste buffer, a pasted
// image stored on the server and typed as its path; the caller's fallback bytes are typed
// instead when the side command fails.
#include "runtime/velmo_log.h"
#include "ssh/terminal_bridge.h"

namespace velmoterm::ssh {

using platform::log::pub;
using runtime::VelmoLog;

void TerminalBridge::insertDictationText(std::string_view text, std::string fallbackBytes) {
  if (text.empty()) return;
  // A transcript is words: a control character in it (a line feed that would run the line,
  // an ESC) is never meant.
  insertTextViaTmux(SSHClientSession::strippedOfControls(text), std::move(fallbackBytes),
                    "dictation insert failed: ssh unavailable",
                    "dictation inserted via tmux paste-buffer",
                    "dictation tmux insertion failed; falling back to raw bytes");
}

// Unlike a dictation, the text goes on with its control characters, line feeds included. The null
// success line makes the shared path log the byte count instead of a fixed sentence.
void TerminalBridge::insertClipboardText(std::string_view text, std::string fallbackBytes) {
  if (text.empty()) return;
  insertTextViaTmux(std::string(text), std::move(fallbackBytes),
                    "clipboard text insert failed: ssh unavailable", nullptr,
                    "clipboard text insertion failed; falling back to key bytes");
}

// With no session the fallback takes its normal route, and sendFallbackBytes drops it there
// because it needs the same session.
void TerminalBridge::insertTextViaTmux(std::string text, std::string fallbackBytes,
                                       const char* unavailableLine, const char* successLine,
                                       const char* failureLine) {
  if (!ssh_) {
    VelmoLog::terminal.error(unavailableLine);
    sendFallbackBytes(fallbackBytes);
    return;
  }
  // Counted here so that the completion carries a number and not a copy of the text.
  const auto bytes = static_cast<int64_t>(text.size());
  // The log lines are captured as bare pointers and read when the command has finished, so callers
  // must pass strings that live that long, as the literals above do.
  auto done = mainCompletion([=, fallback = std::move(fallbackBytes)](
                                 TerminalBridge& bridge, bool success, const std::string&) {
    if (!success) {
      VelmoLog::terminal.error(failureLine);
      bridge.sendFallbackBytes(fallback);
    } else if (successLine != nullptr) {
      VelmoLog::terminal.info(successLine);
    } else {
      VelmoLog::terminal.info("clipboard text inserted via tmux paste-buffer bytes={}", bytes);
    }
  });
  ssh_->insertTextViaTmux(text, [done = std::move(done)](bool success) { done(success, ""); });
}

void TerminalBridge::insertClipboardImage(std::string data, std::string_view preferredExtension,
                                          std::string fallbackBytes) {
  if (data.empty()) return;
  if (!ssh_) {
    VelmoLog::terminal.error("clipboard image insert failed: ssh unavailable");
    sendFallbackBytes(fallbackBytes);
    return;
  }
  // The path is fixed before the upload, so the name the image is stored under is the same one
  // typed afterwards.
  const std::string path = remoteClipboardImagePath(preferredExtension);
  // Must come before the call below, which moves the data away.
  const auto bytes = static_cast<int64_t>(data.size());
  auto done = mainCompletion([path, bytes, fallback = std::move(fallbackBytes)](
                                 TerminalBridge& bridge, bool success, const std::string&) {
    if (!success) {
      VelmoLog::terminal.error("clipboard image upload failed; falling back to key bytes");
      bridge.sendFallbackBytes(fallback);
      return;
    }
    VelmoLog::terminal.info("clipboard image uploaded bytes={} remote_path={}", bytes, pub(path));
    // The session may have been closed while the upload ran, so it is tested again. The path goes
    // out as a bracketed paste, which a program in that mode takes as pasted text, not as
    // keystrokes.
    if (bridge.ssh_) bridge.ssh_->send(bracketedPasteData(path));
  });
  ssh_->insertImageViaRemoteFile(std::move(data), path,
                                 [done = std::move(done)](bool success) { done(success, ""); });
}

// An empty fallback means there is nothing to type. Bytes that find no session are dropped, not
// kept for the next one.
void TerminalBridge::sendFallbackBytes(const std::string& bytes) {
  if (bytes.empty() || !ssh_) return;
  ssh_->send(bytes);
}

// Keeps ASCII digits and letters, the latter in lower case, so no dot, slash or space gets into
// the path: ".JPEG" gives "jpeg", and "./" leaves nothing and becomes "png". The random part keeps
// two pastes from sharing a file.
std::string TerminalBridge::remoteClipboardImagePath(std::string_view preferredExtension) {
  std::string extension;
  for (char c : preferredExtension) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) extension += c;
    if (c >= 'A' && c <= 'Z') extension += static_cast<char>(c - 'A' + 'a');
  }
  if (extension.empty()) extension = "png";
  return "/tmp/velmoterm-clipboard-" + SSHClientSession::randomUUID() + "." + extension;
}

// ESC is dropped from the text because an end marker inside it would close the paste early:
// ESC[201~ in the text goes out as the plain characters [201~.
std::string TerminalBridge::bracketedPasteData(std::string_view text) {
  std::string out = "\x1b[200~";
  for (char c : text) {
    if (c != '\x1b' && c != '\0') out += c;
  }
  out += "\x1b[201~";
  return out;
}

}  // namespace velmoterm::ssh
