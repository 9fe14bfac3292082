// Where the input router's output goes: the terminal view, which hands every call to the
// terminal bridge and so to the SSH session. Main thread only; every call returns at
// once and tells the router nothing of its outcome.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmoterm::input {

class TerminalInputSink {
 public:
  virtual ~TerminalInputSink() = default;

  // Bytes for the remote shell, exactly as they are.
  virtual void sendTerminalBytes(const std::vector<uint8_t>& bytes) = 0;
  // Dictated text, inserted as a paste; `fallbackBytes` go out raw when the paste cannot
  // be made.
  virtual void insertDictationText(const std::string& text,
                                   const std::vector<uint8_t>& fallbackBytes) = 0;
  // Clipboard text, inserted as a paste, with the same fallback.
  virtual void insertClipboardText(const std::string& text,
                                   const std::vector<uint8_t>& fallbackBytes) = 0;
  // An encoded image and the file-name extension the receiver stores it under, with the
  // same fallback.
  virtual void insertClipboardImage(const std::vector<uint8_t>& data,
                                    const std::string& preferredExtension,
                                    const std::vector<uint8_t>& fallbackBytes) = 0;
  // A line for the user among the terminal's status lines (a paste that failed, and
  // why); nothing goes to the remote shell. The router has logged it already.
  virtual void showStatusLine(const std::string& text) { static_cast<void>(text); }
};

}  // namespace velmoterm::input
