// The one object between the on-screen keyboard and the terminal connection: it turns
// each key action into terminal bytes for its sink, pastes the clipboard on Ctrl+V and
// starts and stops dictation on the dictation key. It keeps no terminal state.
//
// Main thread only; no locks. The sink is held weakly: until the terminal view attaches
// itself, and after it is gone, key output is dropped.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "input/clipboard_paste.h"
#include "input/key_encoding.h"
#include "input/terminal_input_sink.h"
#include "keyboard/input_router.h"
#include "keyboard/keyboard_state.h"
#include "platform/ui/pasteboard.h"

namespace velmoterm::input {

class TerminalInputRouter final : public keyboard::InputRouter {
 public:
  // Reads the clipboard from `pasteboard`, which must outlive the router.
  explicit TerminalInputRouter(platform::ui::Pasteboard& pasteboard);
  TerminalInputRouter(const TerminalInputRouter&) = delete;
  TerminalInputRouter& operator=(const TerminalInputRouter&) = delete;

  // Replaces the sink; there is no detach, a freed sink reads as none.
  void attach(std::weak_ptr<TerminalInputSink> sink);

  void handleKeyAction(const KeyAction& action, keyboard::KeyboardState& state) override;

  bool isDictationRecording() const { return isDictationRecording_; }
  bool isDictationProcessing() const override { return isDictationProcessing_; }
  bool isDictationArming() const { return isDictationArming_; }
  bool isDictationCaptureActive() const override {
    return isDictationArming_ || isDictationRecording_;
  }
  // The text of the last dictation failure; the app shell shows it and clears it.
  const std::optional<std::string>& dictationError() const { return dictationError_; }
  void setDictationError(std::optional<std::string> error) { dictationError_ = std::move(error); }

 private:
  void handleCharacter(const std::string& text, ModifierSet modifiers,
                       keyboard::KeyboardState& state);
  // The Alt rule, then one sink call, then the chord's one-shot modifiers consumed
  // (also when nothing was sent).
  void sendChordBytes(Bytes bytes, ModifierSet modifiers, keyboard::KeyboardState& state);
  void sendBytes(const Bytes& bytes);
  // True when the clipboard held an image or a text and it was handed on.
  bool pasteClipboard(const Bytes& fallbackBytes);
  void handleDictationTap();

  platform::ui::Pasteboard& pasteboard_;
  std::weak_ptr<TerminalInputSink> sink_;

  bool isDictationRecording_ = false;
  bool isDictationProcessing_ = false;
  bool isDictationArming_ = false;
  std::optional<std::string> dictationError_;
};

}  // namespace velmoterm::input
