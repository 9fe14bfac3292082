/*
 * Passes the input router's calls on to the terminal view or its bridge. The bridge is fetched
 * anew in each call and never stored, so attaching or dropping one takes effect with the next
 * input. A bridge receives the content together with the fallback bytes and decides between them
 * itself.
 */
#include "view/terminal_view_input_sink.h"

#include "view/terminal_view.h"

namespace velmoterm::view {

namespace {

// Copies by length, not up to a terminator, so zero bytes in image data survive.
std::string asString(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

void TerminalViewInputSink::sendTerminalBytes(const std::vector<uint8_t>& bytes) {
  view_.sendTerminalBytes(std::span<const uint8_t>(bytes));
}

void TerminalViewInputSink::insertDictationText(const std::string& text,
                                                const std::vector<uint8_t>& fallbackBytes) {
  if (text.empty()) return;
  if (ssh::TerminalBridge* bridge = view_.bridge()) {
    bridge->insertDictationText(text, asString(fallbackBytes));
  } else {
    // Empty fallback bytes are harmless here, since the view returns before logging or sending.
    sendTerminalBytes(fallbackBytes);
  }
}

void TerminalViewInputSink::insertClipboardText(const std::string& text,
                                                const std::vector<uint8_t>& fallbackBytes) {
  if (text.empty()) return;
  if (ssh::TerminalBridge* bridge = view_.bridge()) {
    bridge->insertClipboardText(text, asString(fallbackBytes));
  } else {
    sendTerminalBytes(fallbackBytes);
  }
}

void TerminalViewInputSink::insertClipboardImage(const std::vector<uint8_t>& data,
                                                 const std::string& preferredExtension,
                                                 const std::vector<uint8_t>& fallbackBytes) {
  if (data.empty()) return;
  if (ssh::TerminalBridge* bridge = view_.bridge()) {
    bridge->insertClipboardImage(asString(data), preferredExtension, asString(fallbackBytes));
  } else {
    sendTerminalBytes(fallbackBytes);
  }
}

void TerminalViewInputSink::showStatusLine(const std::string& text) {
  // There is no fallback for a status line: without a bridge the text is dropped.
  if (ssh::TerminalBridge* bridge = view_.bridge()) bridge->showStatusLine(text);
}

}  // namespace velmoterm::view
