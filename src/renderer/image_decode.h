// Recognising and decoding the picture files the renderer is configured with: PNG
// (libpng) and JPEG (libjpeg) into 8-bit RGBA with straight alpha. GIF, BMP, QOI and WebP
// are recognised so that they can be refused by name.
#pragma once

#include <atomic>
#include <optional>
#include <span>
#include <string_view>

#include "datastruct/result.h"
#include "renderer/image.h"

namespace nuvix::renderer::image {

enum class FileType : uint8_t { jpeg, png, gif, bmp, qoi, webp };
std::string_view tag(FileType type);

// The type by the file's first bytes, else by the extension of `path` (ASCII case
// ignored); none when neither tells.
std::optional<FileType> detectType(std::span<const uint8_t> bytes, std::string_view path);

// The largest decoded picture, in bytes (256 MiB: 8192 by 8192 pixels), and the longest
// side, in pixels (the largest texture the GPU back end promises).
inline constexpr uint64_t kMaxDecodedBytes = 268'435'456;
inline constexpr uint32_t kMaxSide = 16'384;

// Decodes a PNG or JPEG into RGBA pending pixels. A decoder failure (a corrupt or
// truncated file) is logged in the scope `wuffs_png` or `wuffs_jpeg` and is WuffsError; a
// picture whose header claims a side longer than kMaxSide or pixels of more than
// `max_bytes` is Overflow, refused before its pixels are allocated. Once `cancel` is set
// the decode stops early, as WuffsError, without a diagnostic.
Result<Pending, ImageError> decode(FileType type, std::span<const uint8_t> bytes,
                                   uint64_t max_bytes = kMaxDecodedBytes,
                                   const std::atomic<bool>* cancel = nullptr);

}  // namespace nuvix::renderer::image
