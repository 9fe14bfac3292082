// Loading kitty graphics images: gathering an image's bytes from a transmit or query
// command (direct data, possibly in chunks, or a file, temporary file or shared-memory
// object), then decompressing, decoding and validating them into an Image.
//
//   auto loading = LoadingImage::init(allocator, command, MediaPolicy::direct_only);
//   if (!loading) return answer(loading.error());
//   ... loading->addData(next_chunk) ...
//   auto image = loading->complete();
//
// The remote side must never make us read, open or delete local files: a surface fed by
// a remote host loads with MediaPolicy::direct_only, under which the file, temporary-file
// and shared-memory media fail with UnsupportedMedium before the file system is touched.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "datastruct/allocator.h"
#include "datastruct/result.h"
#include "terminal/kitty/byte_buffer.h"
#include "terminal/kitty/graphics_command.h"

namespace nuvix::terminal::kitty {

using Format = Transmission::Format;
using Compression = Transmission::Compression;
using Medium = Transmission::Medium;

// Each of width and height.
inline constexpr uint32_t kMaxDimension = 10'000;
// Paths and shared-memory names this long or longer fail.
inline constexpr size_t kMaxPathBytes = 1024;

enum class ImageError : uint8_t {
  InvalidData,
  OutOfMemory,
  TemporaryFileNotInTempDir,
  TemporaryFileNotNamedCorrectly,
  DecompressionFailed,
  DimensionsRequired,
  DimensionsTooLarge,
  InternalError,
  UnsupportedMedium,
};
std::string_view errorName(ImageError e);
// The text an answer carries for the error.
std::string_view errorMessage(ImageError e);

// Which media a load may use.
enum class MediaPolicy : uint8_t {
  direct_only,  // data in the payload only: every surface fed by a remote host
  local_files,  // also files, temporary files and shared memory (a local host that opts in)
};

// An instant of the monotonic uptime clock.
struct Instant {
  int64_t sec = 0;
  int64_t nsec = 0;
  friend constexpr bool operator==(const Instant&, const Instant&) = default;
};

struct Image {
  ByteBuffer data;  // the pixels once complete
  Instant transmit_time;
  uint32_t id = 0;
  uint32_t number = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  Format format = Format::rgb;
  Compression compression = Compression::none;
  bool implicit_id = false;
};

class LoadingImage {
 public:
  // Starts loading the image of a query, transmit or transmit_and_display command.
  static Result<LoadingImage, ImageError> init(Allocator allocator, const Command& cmd,
                                               MediaPolicy policy);

  // Appends direct data; more than kMaxImageBytes in total fails with InvalidData.
  Result<void, ImageError> addData(std::span<const uint8_t> bytes);

  // Inflates, decodes and checks the bytes and moves them into the returned image. On
  // failure the bytes stay here, to be freed with the loading image.
  //
  // `max_bytes` is the largest image the caller can keep (its store's limit; at most
  // kMaxImageBytes). An image whose declared size says more is refused before anything
  // is inflated or decoded: raw pixels by their width and height (inflating them stops
  // one byte past that size), a PNG by its header. Refused by the store's limit it is
  // OutOfMemory, as it would be once decoded; past kMaxImageBytes it is InvalidData.
  Result<Image, ImageError> complete(size_t max_bytes = kMaxImageBytes);
  // Whether completing inflates or decodes: work that grows with the image, not with the
  // bytes that came.
  bool needsDecoding() const {
    return image.format == Format::png || image.compression == Compression::zlib_deflate;
  }

  Image image;  // the image being built; its data stays empty until complete
  ByteBuffer data;
  std::optional<Display> display;  // of a transmit_and_display command
  uint8_t quiet = 0;

 private:
  Result<void, ImageError> readFile(std::string_view path, const Transmission& t);
  Result<void, ImageError> readSharedMemory(std::string_view name, const Transmission& t);
  // `expected`: the declared size of raw pixels, 0 for a PNG.
  Result<void, ImageError> inflateData(size_t expected);
  Result<void, ImageError> decodePng(size_t max_bytes);
  // A zlib-compressed PNG: its header, inflated alone, refused as decodePng would refuse
  // it, before the rest of the file is inflated. A stream without a PNG header passes.
  Result<void, ImageError> checkCompressedPngHeader(size_t max_bytes) const;
  // The size the raw pixels will have by the declared width and height, checked against
  // the caps; none for a PNG (whose header says) or without both dimensions.
  Result<std::optional<uint64_t>, ImageError> declaredBytes(size_t max_bytes) const;
};

}  // namespace nuvix::terminal::kitty
