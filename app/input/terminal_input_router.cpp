/*
 * Turns a key action into terminal bytes, a clipboard paste, a dictation tap or a change of
 * keyboard state. Modifier taps are settled first; for the other keys the chord's modifiers are
 * read once, and that same set shapes the bytes and is then consumed. The sink is locked anew for
 * each delivery, so a terminal view that has gone away just drops the output.
 */
#include "input/terminal_input_router.h"

#include "runtime/velmo_log.h"

namespace velmoterm::input {

using Kind = KeyAction::Kind;

// files_ is built from the moved-in dictation_, which works because dictation_ is declared before
// it in the class; swapping the two members would read an unconstructed string.
TerminalInputRouter::TerminalInputRouter(platform::ui::Pasteboard& pasteboard,
                                         DictationServices dictation)
    : pasteboard_(pasteboard),
      dictation_(std::move(dictation)),
      files_(dictation_.temporaryDirectory) {}

void TerminalInputRouter::attach(std::weak_ptr<TerminalInputSink> sink) {
  sink_ = std::move(sink);
}

void TerminalInputRouter::handleKeyAction(const KeyAction& action, keyboard::KeyboardState& state) {
  if (state.shouldHandleModifierAction(action)) {
    state.handleModifierTap(action);
    return;
  }
  // Every modifier held now took part in a chord: its release is no tap.
  state.markHeldModifierUsage();
  const ModifierSet modifiers = state.activeChordModifiers();
  switch (action.kind()) {
    case Kind::character:
      handleCharacter(action.text(), modifiers, state);
      return;
    case Kind::dictation:
      state.consumeOneShotModifiers(modifiers);
      handleDictationTap();
      return;
    case Kind::symbolLayer:
      state.toggleSymbols();
      state.consumeOneShotModifiers(modifiers);
      return;
    case Kind::directionPad:  // its drags arrive as arrow actions
      return;
    default:
      break;
  }
  // An action without bytes sends nothing and also leaves the one-shot modifiers armed for the
  // next key.
  if (std::optional<Bytes> bytes = specialKeyBytes(action.kind(), modifiers))
    sendChordBytes(std::move(*bytes), modifiers, state);
}

void TerminalInputRouter::handleCharacter(const std::string& text, ModifierSet modifiers,
                                          keyboard::KeyboardState& state) {
  Bytes bytes = characterBytes(text, state.isUppercase(), modifiers);
  // The chord's own bytes go along as the fallback: for Ctrl+V that is 0x56 with its low five bits
  // kept, 0x16, with ESC in front when Alt is held. They are copied here because the plain key
  // path below still needs them when there was nothing to paste.
  if (shouldHandleClipboardPaste(text, modifiers) && pasteClipboard(chordBytes(bytes, modifiers))) {
    state.consumeOneShotModifiers(modifiers);
    return;
  }
  sendChordBytes(std::move(bytes), modifiers, state);
}

void TerminalInputRouter::sendChordBytes(Bytes bytes, ModifierSet modifiers,
                                         keyboard::KeyboardState& state) {
  sendBytes(chordBytes(std::move(bytes), modifiers));
  state.consumeOneShotModifiers(modifiers);
}

void TerminalInputRouter::sendBytes(const Bytes& bytes) {
  if (bytes.empty()) return;
  if (const std::shared_ptr<TerminalInputSink> sink = sink_.lock()) sink->sendTerminalBytes(bytes);
}

// True means the chord is dealt with, also when the sink is gone or the clipboard could not be
// read; the caller then sends no key bytes. False is left for a clipboard that was read without
// error and held neither an image nor a text.
bool TerminalInputRouter::pasteClipboard(const Bytes& fallbackBytes) {
  // An image wins over a text the clipboard also holds.
  if (std::optional<ClipboardImagePayload> image = clipboardImagePayload(pasteboard_)) {
    if (const std::shared_ptr<TerminalInputSink> sink = sink_.lock())
      sink->insertClipboardImage(image->data, image->preferredExtension, fallbackBytes);
    return true;
  }
  // A clipboard that could not be read is not pasted as an empty one: the user is told.
  std::string failure = pasteboard_.lastReadFailure();
  if (failure.empty()) {
    if (std::optional<std::string> text = clipboardTextPayload(pasteboard_)) {
      if (const std::shared_ptr<TerminalInputSink> sink = sink_.lock())
        sink->insertClipboardText(*text, fallbackBytes);
      return true;
    }
    // Asked again because the text read may have failed where the image read did not.
    failure = pasteboard_.lastReadFailure();
    if (failure.empty()) return false;
  }
  const std::string line = "clipboard paste failed: " + failure;
  runtime::VelmoLog::terminal.error("{}", platform::log::pub(line));
  if (const std::shared_ptr<TerminalInputSink> sink = sink_.lock()) sink->showStatusLine(line);
  return true;
}

}  // namespace velmoterm::input
