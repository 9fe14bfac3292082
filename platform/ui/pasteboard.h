// The system pasteboard: the general clipboard and the primary selection (what X11 and
// Wayland paste with the middle button). The SDL backend needs SDL's video subsystem;
// the in-memory one serves tests.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui {

enum class PasteboardKind : uint8_t { Clipboard, PrimarySelection };

// An image as the pasteboard hands it out, decoded whatever format it was stored in:
// 8-bit RGBA, rows top to bottom, `width * 4` bytes a row.
struct PasteboardImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  // The text on the pasteboard; none when it holds no text (or cannot be read).
  virtual std::optional<std::string> text(PasteboardKind kind) = 0;
  // Replaces the pasteboard's contents with `text`; false when the system refused.
  virtual bool setText(PasteboardKind kind, std::string_view text) = 0;
  // Whether the clipboard says it holds an image (it may still fail to yield one).
  virtual bool hasImages() { return false; }
  // The clipboard's image; none when it holds none or it cannot be read.
  virtual std::optional<PasteboardImage> image() { return std::nullopt; }
};

// SDL's clipboard and primary selection. Main thread only. SDL 2 reaches only the text
// of the clipboard, so it never offers an image.
class SdlPasteboard final : public Pasteboard {
 public:
  std::optional<std::string> text(PasteboardKind kind) override;
  bool setText(PasteboardKind kind, std::string_view text) override;
};

class MemoryPasteboard final : public Pasteboard {
 public:
  std::optional<std::string> text(PasteboardKind kind) override;
  bool setText(PasteboardKind kind, std::string_view text) override;
  bool hasImages() override;
  std::optional<PasteboardImage> image() override;
  // Empties one pasteboard (no text at all; the clipboard's image goes too).
  void clear(PasteboardKind kind);
  uint64_t writes() const;
  // Puts an image on the clipboard beside its text; setText on the clipboard replaces
  // both. An absent image makes a clipboard that reports an image but yields none.
  void setImage(std::optional<PasteboardImage> image);

 private:
  mutable std::mutex lock_;
  std::optional<std::string> clipboard_;
  std::optional<std::string> primary_;
  bool hasImage_ = false;
  std::optional<PasteboardImage> image_;

  void clearImageLocked();
  uint64_t writes_ = 0;
};

}  // namespace platform::ui
