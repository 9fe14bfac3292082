#include "platform/ui/pasteboard.h"

#include <SDL2/SDL.h>

namespace platform::ui {

std::optional<std::string> SdlPasteboard::text(PasteboardKind kind) {
  const bool primary = kind == PasteboardKind::PrimarySelection;
  if (!(primary ? SDL_HasPrimarySelectionText() : SDL_HasClipboardText())) return std::nullopt;
  char* t = primary ? SDL_GetPrimarySelectionText() : SDL_GetClipboardText();
  if (t == nullptr) return std::nullopt;
  std::string out(t);
  SDL_free(t);
  return out;
}

bool SdlPasteboard::setText(PasteboardKind kind, std::string_view text) {
  const std::string copy(text);  // SDL wants a NUL-terminated text
  const int rc = kind == PasteboardKind::PrimarySelection
                     ? SDL_SetPrimarySelectionText(copy.c_str())
                     : SDL_SetClipboardText(copy.c_str());
  return rc == 0;
}

std::optional<std::string> MemoryPasteboard::text(PasteboardKind kind) {
  std::lock_guard guard(lock_);
  return kind == PasteboardKind::PrimarySelection ? primary_ : clipboard_;
}

bool MemoryPasteboard::setText(PasteboardKind kind, std::string_view text) {
  std::lock_guard guard(lock_);
  (kind == PasteboardKind::PrimarySelection ? primary_ : clipboard_) = std::string(text);
  if (kind == PasteboardKind::Clipboard) clearImageLocked();
  ++writes_;
  return true;
}

bool MemoryPasteboard::hasImages() {
  std::lock_guard guard(lock_);
  return hasImage_;
}

std::optional<PasteboardImage> MemoryPasteboard::image() {
  std::lock_guard guard(lock_);
  return image_;
}

void MemoryPasteboard::setImage(std::optional<PasteboardImage> image) {
  std::lock_guard guard(lock_);
  hasImage_ = true;
  image_ = std::move(image);
}

void MemoryPasteboard::clear(PasteboardKind kind) {
  std::lock_guard guard(lock_);
  (kind == PasteboardKind::PrimarySelection ? primary_ : clipboard_).reset();
  if (kind == PasteboardKind::Clipboard) clearImageLocked();
}

void MemoryPasteboard::clearImageLocked() {
  hasImage_ = false;
  image_.reset();
}

uint64_t MemoryPasteboard::writes() const {
  std::lock_guard guard(lock_);
  return writes_;
}

}  // namespace platform::ui
