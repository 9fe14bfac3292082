// The terminal view as the input router's sink. Key bytes take the view's own road to the
// remote side (sendTerminalBytes, with its one log line); dictated text, clipboard text and
// clipboard images go to the view's bridge, and without a bridge their fallback bytes take
// that same road. Empty input does nothing, fallback bytes included. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "input/terminal_input_sink.h"

namespace velmoterm::view {

class TerminalSurfaceView;

class TerminalViewInputSink final : public input::TerminalInputSink {
 public:
  // `view` owns this sink.
  explicit TerminalViewInputSink(TerminalSurfaceView& view) : view_(view) {}

  void sendTerminalBytes(const std::vector<uint8_t>& bytes) override;
  void insertDictationText(const std::string& text,
                           const std::vector<uint8_t>& fallbackBytes) override;
  void insertClipboardText(const std::string& text,
                           const std::vector<uint8_t>& fallbackBytes) override;
  void insertClipboardImage(const std::vector<uint8_t>& data, const std::string& preferredExtension,
                            const std::vector<uint8_t>& fallbackBytes) override;
  void showStatusLine(const std::string& text) override;

 private:
  TerminalSurfaceView& view_;
};

}  // namespace velmoterm::view
