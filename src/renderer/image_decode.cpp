/*
 * Recognises image files by their leading bytes or their name and decodes them to tightly packed
 * RGBA through libpng or libjpeg. Both decoders work in two steps: they read the header, let
 * allocate check the reported size against the limits and reserve the buffer, and only then decode
 * the pixels into it. An oversized image is therefore refused before its pixels are decoded. The
 * cancel flag is polled during the work, and a cancelled decode returns WuffsError without logging
 * a warning.
 */
#include "renderer/image_decode.h"

#include <png.h>
// jpeglib.h needs the standard types declared before it.
#include <jpeglib.h>
#include <cstdio>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstring>
#include <new>

#include "os/log.h"

namespace nuvix::renderer::image {

namespace {

constexpr log::Scoped kPngLog{"wuffs_png"};
constexpr log::Scoped kJpegLog{"wuffs_jpeg"};

// The length test covers the offset too, so a short file is simply no match and nothing past its
// end is read.
bool startsWith(std::span<const uint8_t> b, std::initializer_list<uint8_t> magic, size_t at = 0) {
  if (b.size() < at + magic.size()) return false;
  return std::equal(magic.begin(), magic.end(), b.begin() + static_cast<ptrdiff_t>(at));
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Folds ASCII letters only, so the result does not depend on the locale.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Checks the size a decoder reported and allocates the pixels for it.
Result<Pending, ImageError> allocate(const log::Scoped& log, uint64_t width, uint64_t height,
                                     uint64_t max_bytes) {
  // The sides are checked before they are multiplied, so only bounded values enter the product.
  if (width > kMaxSide || height > kMaxSide) {
    log.warn("image size {}x{} is larger than the maximum allowed ({} a side)", width, height,
             kMaxSide);
    return Err(ImageError::Overflow);
  }
  // Four bytes per pixel whatever the file stores, since both decoders output RGBA: 1920x1080
  // takes 8,294,400 bytes.
  const uint64_t bytes = width * height * 4;
  if (bytes > max_bytes) {
    log.warn("image size {} is larger than the maximum allowed ({})", bytes, max_bytes);
    return Err(ImageError::Overflow);
  }
  Pending p;
  p.width = static_cast<uint32_t>(width);
  p.height = static_cast<uint32_t>(height);
  p.format = PixelFormat::rgba;
  try {
    p.data.resize(static_cast<size_t>(bytes));
  } catch (const std::bad_alloc&) {
    return Err(ImageError::OutOfMemory);
  }
  return p;
}

bool cancelled(const std::atomic<bool>* cancel) {
  // Relaxed order is enough because the flag guards no other data; the decode only has to notice
  // it eventually.
  return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// The file's bytes as a stream that libpng reads as it decodes: a cancelled decode fails
// at its next read.
struct PngSource {
  std::span<const uint8_t> bytes;
  size_t pos = 0;
  const std::atomic<bool>* cancel = nullptr;
};

ssize_t pngSourceRead(void* cookie, char* buf, size_t size) {
  auto* src = static_cast<PngSource*>(cookie);
  if (cancelled(src->cancel)) return -1;
  // pos never passes the size, so the subtraction cannot wrap. At the end n is 0, which stdio
  // takes as end of file, while the -1 above is a read error.
  const size_t n = std::min(size, src->bytes.size() - src->pos);
  std::memcpy(buf, src->bytes.data() + src->pos, n);
  src->pos += n;
  return static_cast<ssize_t>(n);
}

Result<Pending, ImageError> decodePng(std::span<const uint8_t> bytes, uint64_t max_bytes,
                                      const std::atomic<bool>* cancel) {
  // Declared before the stream's closer, so it is destroyed after the stream that points to it.
  PngSource source{bytes, 0, cancel};
  // The cookie functions are given in the order read, write, seek, close; with only a reader the
  // stream cannot be written to, and closing it leaves the source alone.
  FILE* stream = fopencookie(&source, "rb", {pngSourceRead, nullptr, nullptr, nullptr});
  if (stream == nullptr) return Err(ImageError::OutOfMemory);
  struct Close {
    FILE* f;
    ~Close() { std::fclose(f); }
  } close{stream};
  png_image image;
  // libpng's simplified API requires a zeroed struct with the version set before the first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_stdio(&image, stream) == 0) {
    if (!cancelled(cancel)) kPngLog.warn("decode err={}", image.message);
    png_image_free(&image);
    return Err(ImageError::WuffsError);
  }
  // Set between the two read calls, this makes libpng convert any colour type and bit depth to
  // 8-bit RGBA, which is the size allocate reserves.
  image.format = PNG_FORMAT_RGBA;
  auto pixels = allocate(kPngLog, image.width, image.height, max_bytes);
  if (!pixels) {
    png_image_free(&image);
    return pixels;
  }
  // A row stride of 0 means rows without padding, as Pending requires. No background colour is
  // needed because the output keeps its alpha, and on success libpng frees its own state.
  if (png_image_finish_read(&image, nullptr, pixels->data.data(), 0, nullptr) == 0) {
    if (!cancelled(cancel)) kPngLog.warn("decode err={}", image.message);
    png_image_free(&image);
    return Err(ImageError::WuffsError);
  }
  return pixels;
}

// libjpeg reports errors by calling `error_exit`, which must not return: it jumps back
// to the decoder with the message kept.
struct JpegErrors {
  // Has to stay the first member: jpegErrorExit casts the pointer to it back to the whole struct.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpegErrorExit(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  errors->mgr.format_message(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// Drops libjpeg's warnings and trace messages; fatal errors still arrive through error_exit.
void jpegQuiet(j_common_ptr, int) {}

// Only plain objects live across the jump: `out` is allocated by the caller.
bool readJpeg(jpeg_decompress_struct& info, JpegErrors& errors, std::span<const uint8_t> bytes,
              Pending* out, bool header_only, const std::atomic<bool>* cancel = nullptr) {
  // Set anew on each call, because a jump target is dead once the function that set it has
  // returned. A libjpeg error in either phase lands here and becomes false.
  if (setjmp(errors.jump) != 0) return false;
  if (header_only) {
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // jpeg_read_header picks a default output colour space, so this has to follow it, and it has
    // to precede jpeg_start_decompress, which fixes the output format. The alpha bytes come out
    // opaque.
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    return true;
  }
  const size_t stride = size_t{out->width} * 4;
  while (info.output_scanline < info.output_height) {
    if (cancelled(cancel)) return false;
    JSAMPROW row = out->data.data() + stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  return true;
}

Result<Pending, ImageError> decodeJpeg(std::span<const uint8_t> bytes, uint64_t max_bytes,
                                       const std::atomic<bool>* cancel) {
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  // libjpeg needs its error manager in place before the decompressor is created.
  info.err = jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = &jpegErrorExit;
  errors.mgr.emit_message = &jpegQuiet;
  jpeg_create_decompress(&info);
  // Releases the decompressor on every return, including one that leaves the scanlines half read.
  struct Destroy {
    jpeg_decompress_struct* info;
    ~Destroy() { jpeg_destroy_decompress(info); }
  } destroy{&info};

  if (!readJpeg(info, errors, bytes, nullptr, true)) {
    kJpegLog.warn("decode err={}", errors.message);
    return Err(ImageError::WuffsError);
  }
  auto pixels = allocate(kJpegLog, info.output_width, info.output_height, max_bytes);
  if (!pixels) return pixels;
  // Continues with the state the header phase left in info; the buffer had to wait until that
  // phase had set the output size.
  if (!readJpeg(info, errors, bytes, &*pixels, false, cancel)) {
    if (cancelled(cancel)) return Err(ImageError::WuffsError);
    kJpegLog.warn("decode err={}", errors.message);
    return Err(ImageError::WuffsError);
  }
  return pixels;
}

}  // namespace

std::string_view tag(FileType type) {
  switch (type) {
    case FileType::jpeg:
      return "jpeg";
    case FileType::png:
      return "png";
    case FileType::gif:
      return "gif";
    case FileType::bmp:
      return "bmp";
    case FileType::qoi:
      return "qoi";
    case FileType::webp:
      return "webp";
  }
  return "png";
}

std::optional<FileType> detectType(std::span<const uint8_t> b, std::string_view path) {
  if (startsWith(b, {0x42, 0x4D})) return FileType::bmp;
  if (startsWith(b, {0x47, 0x49, 0x46, 0x38}) && b.size() >= 6 && (b[4] == 0x37 || b[4] == 0x39) &&
      b[5] == 0x61)
    return FileType::gif;
  if (startsWith(b, {0x71, 0x6F, 0x69, 0x66})) return FileType::qoi;
  if (startsWith(b, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A})) return FileType::png;
  // The first four bytes mark a general container, so the format tag at offset 8 must match as
  // well.
  if (startsWith(b, {0x52, 0x49, 0x46, 0x46}) && startsWith(b, {0x57, 0x45, 0x42, 0x50}, 8))
    return FileType::webp;
  // The fourth byte narrows the match, and one of its values also needs a tag at offset 6. Other
  // files that begin this way are left to the name check below.
  if (startsWith(b, {0xFF, 0xD8, 0xFF}) && b.size() >= 4) {
    if (b[3] == 0xDB || b[3] == 0xE0 || b[3] == 0xEE) return FileType::jpeg;
    if (b[3] == 0xE1 && startsWith(b, {0x45, 0x78, 0x69, 0x66, 0x00, 0x00}, 6))
      return FileType::jpeg;
  }

  // Only the last path component counts, so a dot in a directory name is no extension:
  // "a.png/notes" gives none. Neither does a leading dot, as in ".png", while "photo.JPG" gives
  // jpeg.
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view ext = name.substr(dot + 1);
  static constexpr std::pair<std::string_view, FileType> kExtensions[] = {
      {"png", FileType::png},   {"jpg", FileType::jpeg},  {"jpeg", FileType::jpeg},
      {"jfif", FileType::jpeg}, {"gif", FileType::gif},   {"bmp", FileType::bmp},
      {"qoi", FileType::qoi},   {"webp", FileType::webp},
  };
  for (const auto& [e, type] : kExtensions)
    if (equalsIgnoringCase(ext, e)) return type;
  return std::nullopt;
}

Result<Pending, ImageError> decode(FileType type, std::span<const uint8_t> bytes,
                                   uint64_t max_bytes, const std::atomic<bool>* cancel) {
  // Only png has a branch of its own; any other type goes to libjpeg, which reports an error for
  // bytes that are not JPEG.
  return type == FileType::png ? decodePng(bytes, max_bytes, cancel)
                               : decodeJpeg(bytes, max_bytes, cancel);
}

}  // namespace nuvix::renderer::image
