#include "terminal/kitty/graphics_image.h"

#include <time.h>

#include <cerrno>

#include "os/fs_error.h"
#include "os/log.h"

namespace nuvix::terminal::kitty::graphics_image {
namespace {

constexpr log::Scoped kLog{"kitty_gfx"};

enum class PathError : uint8_t { BadPathName };
std::string_view errorName(PathError) {
  return "BadPathName";
}

}  // namespace

std::string_view errorName(Error e) {
  switch (e) {
    case Error::InvalidData:
      return "InvalidData";
    case Error::OutOfMemory:
      return "OutOfMemory";
    case Error::TemporaryFileNotInTempDir:
      return "TemporaryFileNotInTempDir";
    case Error::TemporaryFileNotNamedCorrectly:
      return "TemporaryFileNotNamedCorrectly";
    case Error::DecompressionFailed:
      return "DecompressionFailed";
    case Error::DimensionsRequired:
      return "DimensionsRequired";
    case Error::DimensionsTooLarge:
      return "DimensionsTooLarge";
    case Error::InternalError:
      return "InternalError";
    case Error::UnsupportedMedium:
      return "UnsupportedMedium";
  }
  return "?";
}

std::string_view errorMessage(Error e) {
  switch (e) {
    case Error::OutOfMemory:
      return "ENOMEM: out of memory";
    case Error::TemporaryFileNotInTempDir:
      return "EINVAL: temporary file not in temp dir";
    case Error::TemporaryFileNotNamedCorrectly:
      return "EINVAL: temporary file not named correctly";
    case Error::InternalError:
      return "EINVAL: internal error";
    case Error::DecompressionFailed:
      return "EINVAL: decompression failed";
    case Error::DimensionsRequired:
      return "EINVAL: dimensions required";
    case Error::DimensionsTooLarge:
      return "EINVAL: dimensions too large";
    case Error::UnsupportedMedium:
      return "EINVAL: unsupported medium";
    case Error::InvalidData:
      break;
  }
  return "EINVAL: invalid data";
}

Result<LoadingImage, Error> LoadingImage::init(Allocator allocator,
                                               const graphics_command::Command& cmd,
                                               MediaPolicy policy) {
  const graphics_command::Transmission* t = cmd.transmission();
  if (t == nullptr) return Err(Error::InvalidData);

  LoadingImage li;
  li.image.data = ByteBuffer(allocator);
  li.image.id = t->image_id;
  li.image.number = t->image_number;
  li.image.width = t->width;
  li.image.height = t->height;
  li.image.format = t->format;
  li.image.compression = t->compression;
  li.data = ByteBuffer(allocator);
  if (cmd.action == graphics_command::Command::Action::transmit_and_display)
    li.display = *cmd.display();
  li.quiet = cmd.quiet;

  if (t->medium == Medium::direct) {
    if (auto r = li.addData(cmd.payload.span()); !r) return Err(r.error());
    return li;
  }
  // Before anything touches the file system: the sender may not name local files.
  if (policy != MediaPolicy::local_files) return Err(Error::UnsupportedMedium);

  const std::string_view path(reinterpret_cast<const char*>(cmd.payload.data()),
                              cmd.payload.size());
  if (path.find('\0') != std::string_view::npos) {
    kLog.warn("failed to get absolute path: {}", errorName(PathError::BadPathName));
    return Err(Error::InvalidData);
  }
  auto r =
      t->medium == Medium::shared_memory ? li.readSharedMemory(path, *t) : li.readFile(path, *t);
  if (!r) return Err(r.error());
  return li;
}

Result<void, Error> LoadingImage::addData(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return ok();
  if (bytes.size() > kMaxImageBytes - data.size()) {
    kLog.warn("image data too large max_size={}", kMaxImageBytes);
    return Err(Error::InvalidData);
  }
  if (!data.append(bytes, kMaxImageBytes)) return Err(Error::OutOfMemory);
  return ok();
}

Result<Image, Error> LoadingImage::complete() {
  if (image.compression == Compression::zlib_deflate) {
    if (auto r = inflateData(); !r) return Err(r.error());
    image.compression = Compression::none;
  }
  if (image.format == Format::png) {
    if (auto r = decodePng(); !r) return Err(r.error());
    image.format = Format::rgba;
  }
  if (image.width == 0 || image.height == 0) return Err(Error::DimensionsRequired);
  if (image.width > kMaxDimension || image.height > kMaxDimension)
    return Err(Error::DimensionsTooLarge);

  const uint32_t bpp = graphics_command::Transmission::bpp(image.format);
  const uint64_t expected = uint64_t{image.width} * image.height * bpp;
  if (data.size() != expected) {
    log::unscoped.warn(
        "unexpected length image id={} width={} height={} bpp={} expected_len={} actual_len={}",
        image.id, image.width, image.height, bpp, expected, data.size());
    return Err(Error::InvalidData);
  }

  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
    kLog.warn("failed to get time: {}", os::fsErrorFromErrno(errno));
    return Err(Error::InternalError);
  }
  image.transmit_time = {now.tv_sec, now.tv_nsec};

  // Stored images hold exactly their pixels; if the smaller copy cannot be made, the
  // larger buffer serves as well.
  (void)data.shrinkToFit();
  Image done = std::move(image);
  done.data = std::move(data);
  return done;
}

}  // namespace nuvix::terminal::kitty::graphics_image
