// The system pasteboard: the general clipboard and the primary selection (what X11 and
// Wayland paste with the middle button). The SDL backend needs SDL's video subsystem;
// the in-memory one serves tests.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform::ui {

enum class PasteboardKind : uint8_t { Clipboard, PrimarySelection };

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  // The text on the pasteboard; none when it holds no text (or cannot be read).
  virtual std::optional<std::string> text(PasteboardKind kind) = 0;
  // Replaces the pasteboard's contents with `text`; false when the system refused.
  virtual bool setText(PasteboardKind kind, std::string_view text) = 0;
};

// SDL's clipboard and primary selection. Main thread only.
class SdlPasteboard final : public Pasteboard {
 public:
  std::optional<std::string> text(PasteboardKind kind) override;
  bool setText(PasteboardKind kind, std::string_view text) override;
};

class MemoryPasteboard final : public Pasteboard {
 public:
  std::optional<std::string> text(PasteboardKind kind) override;
  bool setText(PasteboardKind kind, std::string_view text) override;
  // Empties one pasteboard (no text at all).
  void clear(PasteboardKind kind);
  uint64_t writes() const;

 private:
  mutable std::mutex lock_;
  std::optional<std::string> clipboard_;
  std::optional<std::string> primary_;
  uint64_t writes_ = 0;
};

}  // namespace platform::ui
