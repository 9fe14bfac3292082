// The system pasteboard: the general clipboard and the primary selection (what X11 and
// Wayland paste with the middle button). On X11 the pasteboard speaks the selection
// protocol itself, over a display connection of its own (any size, through INCR; text as
// UTF8_STRING or STRING; images as image/png); elsewhere it is SDL's clipboard, which
// needs SDL's video subsystem. The in-memory one serves tests.
#pragma once

#include <cstdint>
#include <memory>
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
  // The clipboard's image as the PNG file it was offered as; none when it offers none.
  virtual std::optional<std::vector<uint8_t>> png() { return std::nullopt; }
  // Why the last read (text, hasImages, image or png) found nothing although there was
  // something to read: the owner did not answer, the transfer broke off, it was too
  // large. Empty after a read that succeeded or found the pasteboard empty.
  virtual std::string lastReadFailure() const { return {}; }
};

// The X11 selections (CLIPBOARD and PRIMARY) through an X connection of its own and an
// unmapped window that owns what setText puts there, served from a thread of its own
// (TARGETS, UTF8_STRING, STRING, TEXT; INCR past one request's size). A read waits for
// the owner up to 5 s without progress and takes up to kMaxReadBytes. Thread-safe.
class X11Pasteboard final : public Pasteboard {
 public:
  static constexpr size_t kMaxReadBytes = size_t{128} << 20;

  // None when the display (`displayName`, or $DISPLAY) cannot be reached.
  static std::unique_ptr<X11Pasteboard> open(const char* displayName = nullptr);
  ~X11Pasteboard() override;
  X11Pasteboard(const X11Pasteboard&) = delete;
  X11Pasteboard& operator=(const X11Pasteboard&) = delete;

  std::optional<std::string> text(PasteboardKind kind) override;
  bool setText(PasteboardKind kind, std::string_view text) override;
  bool hasImages() override;
  // X11 hands images out as files: see png().
  std::optional<PasteboardImage> image() override { return std::nullopt; }
  std::optional<std::vector<uint8_t>> png() override;
  std::string lastReadFailure() const override;

  struct Connection;

 private:
  explicit X11Pasteboard(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> connection_;
};

// The app's pasteboard: the X11 one when SDL's video runs on X11 and the display can be
// reached, else SDL's clipboard and primary selection (main thread only; SDL 2 reaches
// only text). Made after SDL_Init.
class SdlPasteboard final : public Pasteboard {
 public:
  SdlPasteboard();
  std::optional<std::string> text(PasteboardKind kind) override;
  bool setText(PasteboardKind kind, std::string_view text) override;
  bool hasImages() override;
  std::optional<std::vector<uint8_t>> png() override;
  std::string lastReadFailure() const override;

 private:
  std::unique_ptr<X11Pasteboard> x11_;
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
  // A clipboard whose reads fail for `reason`: text() yields none and lastReadFailure()
  // is `reason`, until clear() or setText.
  void failReads(std::string reason);
  std::string lastReadFailure() const override;

 private:
  mutable std::mutex lock_;
  std::optional<std::string> clipboard_;
  std::optional<std::string> primary_;
  bool hasImage_ = false;
  std::optional<PasteboardImage> image_;
  std::string readFailure_;

  void clearImageLocked();
  uint64_t writes_ = 0;
};

}  // namespace platform::ui
