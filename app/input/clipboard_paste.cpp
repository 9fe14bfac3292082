/*
 * Decides whether a key press is a paste and fetches what it pastes, as an image or as text.
 * clipboardImagePayload takes the clipboard's own PNG or falls back to encodePng on the decoded
 * image, while clipboardTextPayload passes the text through pastedText. Both give nullopt when
 * they have nothing to paste, so a caller can try the one after the other. No state is kept
 * between calls.
 */
#include "input/clipboard_paste.h"

#include <png.h>

#include <cstring>
#include <limits>

#include "runtime/velmo_log.h"

namespace velmoterm::input {

using keyboard::ModifierKey;
using platform::ui::PasteboardKind;

bool shouldHandleClipboardPaste(std::string_view text, keyboard::ModifierSet modifiers) {
  return modifiers.contains(ModifierKey::ctrl) && !modifiers.contains(ModifierKey::alt) &&
         (text == "v" || text == "V");
}

std::optional<ClipboardImagePayload> clipboardImagePayload(platform::ui::Pasteboard& pasteboard) {
  if (!pasteboard.hasImages()) return std::nullopt;
  // A PNG as the clipboard holds it goes as it is.
  if (std::optional<std::vector<uint8_t>> png = pasteboard.png())
    return ClipboardImagePayload{.data = std::move(*png), .preferredExtension = "png"};
  const std::optional<platform::ui::PasteboardImage> image = pasteboard.image();
  if (!image) return std::nullopt;
  std::optional<std::vector<uint8_t>> png = encodePng(*image);
  if (!png) {
    runtime::VelmoLog::terminal.error(
        "clipboard image paste failed: could not encode UIImage as PNG");
    return std::nullopt;
  }
  return ClipboardImagePayload{.data = std::move(*png), .preferredExtension = "png"};
}

std::optional<std::string> clipboardTextPayload(platform::ui::Pasteboard& pasteboard) {
  const std::optional<std::string> text = pasteboard.text(PasteboardKind::Clipboard);
  if (!text) return std::nullopt;
  std::string pasted = pastedText(*text);
  // The filter can empty a text that was not empty, since one made only of NULs loses them all.
  if (pasted.empty()) return std::nullopt;
  return pasted;
}

std::string pastedText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\r':
        // Skips the LF of a CR LF pair, so "a\r\nb" becomes "a\rb"; a lone CR stays one CR.
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        out += '\r';
        break;
      case '\n':
        out += '\r';
        break;
      case '\b':
      case '\x7f':
      case '\x05':
      case '\x04':
      case '\x1b':
        out += ' ';
        break;
      case '\0':
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::optional<std::vector<uint8_t>> encodePng(const platform::ui::PasteboardImage& image) {
  // Widened to 64 bits before multiplying: a width of 0x40000000 times 4 would wrap to 0 in 32
  // bits and pass the range check below.
  const uint64_t stride = uint64_t{image.width} * 4;
  if (image.width == 0 || image.height == 0 ||
      stride > uint64_t{std::numeric_limits<png_int_32>::max()} ||
      stride * image.height != image.rgba.size())
    return std::nullopt;
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGBA;
  const auto rowStride = static_cast<png_int_32>(stride);
  png_alloc_size_t size = 0;
  // With a null buffer libpng writes nothing and only reports the size needed, which the second
  // call then gets as its buffer.
  if (png_image_write_to_memory(&png, nullptr, &size, 0, image.rgba.data(), rowStride, nullptr) ==
      0) {
    png_image_free(&png);
    return std::nullopt;
  }
  std::vector<uint8_t> out(size);
  if (png_image_write_to_memory(&png, out.data(), &size, 0, image.rgba.data(), rowStride,
                                nullptr) == 0) {
    png_image_free(&png);
    return std::nullopt;
  }
  // The second call sets size to the bytes it really wrote, so the buffer is cut to that.
  out.resize(size);
  return out;
}

}  // namespace velmoterm::input
