/*
 * Turns the bytes a command brings into a finished Image and gives each failure its log name and
 * answer text. LoadingImage::init copies the command's keys and gathers the first bytes, from the
 * payload itself or, where the policy allows, from the object the payload names; addData appends
 * later chunks to the same `data` buffer. complete comes last and works in a fixed order: size
 * check, inflating, decoding, length check, timestamp, then the move of `data` into the returned
 * image. After a success the loading image is spent.
 */
#include "terminal/kitty/graphics_image.h"

#include <time.h>

#include <algorithm>
#include <cerrno>

#include "os/fs_error.h"
#include "os/log.h"

namespace nuvix::terminal::kitty {
namespace {

constexpr log::Scoped kLog{"kitty_gfx"};

enum class PathError : uint8_t { BadPathName };
std::string_view errorName(PathError) {
  return "BadPathName";
}

}  // namespace

std::string_view errorName(ImageError e) {
  switch (e) {
    case ImageError::InvalidData:
      return "InvalidData";
    case ImageError::OutOfMemory:
      return "OutOfMemory";
    case ImageError::TemporaryFileNotInTempDir:
      return "TemporaryFileNotInTempDir";
    case ImageError::TemporaryFileNotNamedCorrectly:
      return "TemporaryFileNotNamedCorrectly";
    case ImageError::DecompressionFailed:
      return "DecompressionFailed";
    case ImageError::DimensionsRequired:
      return "DimensionsRequired";
    case ImageError::DimensionsTooLarge:
      return "DimensionsTooLarge";
    case ImageError::InternalError:
      return "InternalError";
    case ImageError::UnsupportedMedium:
      return "UnsupportedMedium";
  }
  return "?";
}

// InvalidData leaves the switch and shares the final return, so a value outside the enum is
// answered as invalid data too.
std::string_view errorMessage(ImageError e) {
  switch (e) {
    case ImageError::OutOfMemory:
      return "ENOMEM: out of memory";
    case ImageError::TemporaryFileNotInTempDir:
      return "EINVAL: temporary file not in temp dir";
    case ImageError::TemporaryFileNotNamedCorrectly:
      return "EINVAL: temporary file not named correctly";
    case ImageError::InternalError:
      return "EINVAL: internal error";
    case ImageError::DecompressionFailed:
      return "EINVAL: decompression failed";
    case ImageError::DimensionsRequired:
      return "EINVAL: dimensions required";
    case ImageError::DimensionsTooLarge:
      return "EINVAL: dimensions too large";
    case ImageError::UnsupportedMedium:
      return "EINVAL: unsupported medium";
    case ImageError::InvalidData:
      break;
  }
  return "EINVAL: invalid data";
}

Result<LoadingImage, ImageError> LoadingImage::init(Allocator allocator, const Command& cmd,
                                                    MediaPolicy policy) {
  const Transmission* t = cmd.transmission();
  if (t == nullptr) return Err(ImageError::InvalidData);

  LoadingImage li;
  li.image.data = ByteBuffer(allocator);
  li.image.id = t->image_id;
  li.image.number = t->image_number;
  li.image.width = t->width;
  li.image.height = t->height;
  li.image.format = t->format;
  li.image.compression = t->compression;
  li.data = ByteBuffer(allocator);
  // Kept with the image because a chunked transmission is displayed only after its last chunk,
  // when the command at hand is a later one.
  if (cmd.action == Command::Action::transmit_and_display) li.display = *cmd.display();
  li.quiet = cmd.quiet;

  if (t->medium == Medium::direct) {
    if (auto r = li.addData(cmd.payload.span()); !r) return Err(r.error());
    return li;
  }
  // Before anything touches the file system: the sender may not name local files.
  if (policy != MediaPolicy::local_files) return Err(ImageError::UnsupportedMedium);

  // For the other media the payload is a name, not image data. The view has no terminating NUL, so
  // the readers copy it before any system call.
  const std::string_view path(reinterpret_cast<const char*>(cmd.payload.data()),
                              cmd.payload.size());
  // A C string ends at its first NUL: "a\0b" would pass as a name here and then open "a".
  if (path.find('\0') != std::string_view::npos) {
    kLog.warn("failed to get absolute path: {}", errorName(PathError::BadPathName));
    return Err(ImageError::InvalidData);
  }
  auto r =
      t->medium == Medium::shared_memory ? li.readSharedMemory(path, *t) : li.readFile(path, *t);
  if (!r) return Err(r.error());
  return li;
}

Result<void, ImageError> LoadingImage::addData(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return ok();
  // `data` stays at or below the cap, so the subtraction cannot wrap. Bytes that fill it exactly
  // to the cap are accepted.
  if (bytes.size() > kMaxImageBytes - data.size()) {
    kLog.warn("image data too large max_size={}", kMaxImageBytes);
    return Err(ImageError::InvalidData);
  }
  if (!data.append(bytes, kMaxImageBytes)) return Err(ImageError::OutOfMemory);
  return ok();
}

Result<std::optional<uint64_t>, ImageError> LoadingImage::declaredBytes(size_t max_bytes) const {
  // Without both dimensions nothing is declared (completion fails after inflating).
  if (image.format == Format::png || image.width == 0 || image.height == 0)
    return std::optional<uint64_t>{};
  if (image.width > kMaxDimension || image.height > kMaxDimension)
    return Err(ImageError::DimensionsTooLarge);
  // The dimensions are bounded first and the product is taken in 64 bits: 100 x 50 pixels at a bpp
  // of 4 declare 20000 bytes.
  const uint64_t bytes = uint64_t{image.width} * image.height * Transmission::bpp(image.format);
  if (bytes > max_bytes) {
    kLog.warn("image too large for the storage limit size={} max_size={}", bytes, max_bytes);
    return Err(bytes > kMaxImageBytes ? ImageError::InvalidData : ImageError::OutOfMemory);
  }
  return std::optional<uint64_t>{bytes};
}

Result<Image, ImageError> LoadingImage::complete(size_t max_bytes) {
  // A store limit above the hard cap must not raise it.
  max_bytes = std::min(max_bytes, kMaxImageBytes);
  auto declared = declaredBytes(max_bytes);
  if (!declared) return Err(declared.error());
  if (image.compression == Compression::zlib_deflate) {
    // A PNG passed the check above undeclared, so its own header has to be looked at before the
    // whole stream is inflated.
    if (image.format == Format::png) {
      if (auto r = checkCompressedPngHeader(max_bytes); !r) return Err(r.error());
    }
    // 0 stands for "no declared size": a PNG, or raw pixels lacking a dimension, which fail
    // further down.
    if (auto r = inflateData(static_cast<size_t>(declared->value_or(0))); !r) return Err(r.error());
    image.compression = Compression::none;
  }
  // The format changes together with the bytes: the bpp taken below has to describe the decoded
  // pixels, not the PNG file.
  if (image.format == Format::png) {
    if (auto r = decodePng(max_bytes); !r) return Err(r.error());
    image.format = Format::rgba;
  }
  // Checked again because declaredBytes lets a PNG and missing dimensions through.
  if (image.width == 0 || image.height == 0) return Err(ImageError::DimensionsRequired);
  if (image.width > kMaxDimension || image.height > kMaxDimension)
    return Err(ImageError::DimensionsTooLarge);

  const uint32_t bpp = Transmission::bpp(image.format);
  // The length must match exactly: 2 x 3 pixels at a bpp of 3 need 18 bytes, and 17 or 19 both
  // fail.
  const uint64_t expected = uint64_t{image.width} * image.height * bpp;
  if (data.size() != expected) {
    log::unscoped.warn(
        "unexpected length image id={} width={} height={} bpp={} expected_len={} actual_len={}",
        image.id, image.width, image.height, bpp, expected, data.size());
    return Err(ImageError::InvalidData);
  }

  // The monotonic clock does not jump when the wall clock is set, so transmit times stay
  // comparable.
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
    kLog.warn("failed to get time: {}", os::fsErrorFromErrno(errno));
    return Err(ImageError::InternalError);
  }
  image.transmit_time = {now.tv_sec, now.tv_nsec};

  // Stored images hold exactly their pixels; if the smaller copy cannot be made, the
  // larger buffer serves as well.
  (void)data.shrinkToFit();
  // The bytes change owner only here, after the last step that can fail.
  Image done = std::move(image);
  done.data = std::move(data);
  return done;
}

}  // namespace nuvix::terminal::kitty
