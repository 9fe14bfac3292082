// What Ctrl+V pastes: the clipboard's image as PNG, else its text, else nothing (and the
// key sends 0x16 as a terminal's Ctrl+V would).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keyboard/keyboard_model.h"
#include "platform/ui/pasteboard.h"

namespace velmoterm::input {

struct ClipboardImagePayload {
  std::vector<uint8_t> data;  // PNG
  std::string preferredExtension = "png";
};

// Ctrl in the chord (held, locked or one-shot), Alt not, and the key's whole text is "v"
// in either case. Shift plays no part.
bool shouldHandleClipboardPaste(std::string_view text, keyboard::ModifierSet modifiers);

// The clipboard's image as PNG: the PNG file it holds, else its image encoded; none
// without one, or when it cannot be encoded (logged on the terminal logger).
std::optional<ClipboardImagePayload> clipboardImagePayload(platform::ui::Pasteboard& pasteboard);

// The clipboard's text as pastedText makes it; none when that is empty.
std::optional<std::string> clipboardTextPayload(platform::ui::Pasteboard& pasteboard);

// A pasted text as it may reach a program that did not ask for bracketed paste, filtered
// as xterm does by default: each CR LF and each lone LF becomes one CR (the line end a
// key sends, so a text copied from Windows gets no blank line after each line); BS, DEL,
// ENQ, EOT and ESC, which would act as keystrokes, become a space; NUL is left out. Tab,
// the other controls and all other characters are kept as they are.
std::string pastedText(std::string_view text);

// 8-bit RGBA rows as PNG; none for an empty image or one whose pixels do not fill it.
std::optional<std::vector<uint8_t>> encodePng(const platform::ui::PasteboardImage& image);

}  // namespace velmoterm::input
