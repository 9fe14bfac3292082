// Decoding of loaded image bytes: zlib inflation and PNG decoding into 8-bit RGBA with
// straight alpha. Both are bounded before they allocate: inflation never grows its output
// past the cap it is given (the declared size of raw pixels, else the image byte cap), and
// a PNG whose header promises more pixels than the caller can keep, or a side longer than
// kMaxDimension, is refused before its pixel buffer exists.
#include <png.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <span>

#include "os/log.h"
#include "terminal/kitty/graphics_image.h"

namespace nuvix::terminal::kitty {
namespace {

constexpr log::Scoped kLog{"kitty_gfx"};

enum class InflateError : uint8_t { CorruptInput, EndOfStream, StreamTooLong, OutOfMemory };
std::string_view errorName(InflateError e) {
  switch (e) {
    case InflateError::CorruptInput:
      return "CorruptInput";
    case InflateError::EndOfStream:
      return "EndOfStream";
    case InflateError::StreamTooLong:
      return "StreamTooLong";
    case InflateError::OutOfMemory:
      break;
  }
  return "OutOfMemory";
}

// Inflates a zlib stream into `out`, which stays below `cap` (at most kMaxImageBytes).
// `expected` is the size the output should have, or 0 when unknown: its room is taken at
// once instead of growing to it.
Result<void, InflateError> inflateAll(std::span<const uint8_t> in, ByteBuffer& out, size_t cap,
                                      size_t expected) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return Err(InflateError::OutOfMemory);
  struct End {
    z_stream* zs;
    ~End() { inflateEnd(zs); }
  } end{&zs};

  const size_t guess = expected != 0 ? expected : in.size() < cap / 4 ? in.size() * 4 : cap;
  if (!out.reserve(guess < 4096 ? 4096 : guess)) return Err(InflateError::OutOfMemory);
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());  // at most the image cap
  // Once the expected bytes are in, what the stream still holds is inflated into a probe
  // instead: the output is never copied into a larger buffer only to be refused.
  std::array<uint8_t, 64> probe;
  for (;;) {
    if (out.size() >= cap) return Err(InflateError::StreamTooLong);
    const bool full = expected != 0 && out.size() == expected;
    if (!full && !out.ensureSpare(1, cap)) return Err(InflateError::OutOfMemory);
    const std::span<uint8_t> spare = full ? std::span<uint8_t>(probe) : out.spare();
    const size_t room = spare.size() < cap - out.size() ? spare.size() : cap - out.size();
    zs.next_out = spare.data();
    zs.avail_out = static_cast<uInt>(room);
    const int ret = inflate(&zs, Z_NO_FLUSH);
    const size_t produced = room - zs.avail_out;
    if (full && produced != 0) return Err(InflateError::StreamTooLong);
    if (!full) out.commit(produced);
    switch (ret) {
      case Z_STREAM_END:
        if (out.size() >= cap) return Err(InflateError::StreamTooLong);
        return ok();
      case Z_OK:
        break;
      case Z_BUF_ERROR:
        // No progress: either the input ended early or the output needs room.
        if (zs.avail_in == 0) return Err(InflateError::EndOfStream);
        break;
      case Z_MEM_ERROR:
        return Err(InflateError::OutOfMemory);
      default:
        return Err(InflateError::CorruptInput);
    }
  }
}

struct PngSource {
  const uint8_t* bytes;
  size_t len;
  size_t pos;
};

enum class PngStatus : uint8_t { ok, invalid, too_large, out_of_memory };

// One decode. Everything with a destructor lives in the caller: libpng reports errors by
// longjmp back into runPng, which must not jump over C++ objects.
struct PngJob {
  PngSource src;
  ByteBuffer* out;
  uint32_t width;
  uint32_t height;
  uint64_t size;
  uint64_t max_bytes;
  PngStatus status;
};

void pngError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void pngWarning(png_structp, png_const_charp) {}

void pngRead(png_structp png, png_bytep dst, size_t n) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (n > src->len - src->pos) png_error(png, "truncated");
  std::memcpy(dst, src->bytes + src->pos, n);
  src->pos += n;
}

void runPng(PngJob* job) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (png == nullptr) {
    job->status = PngStatus::out_of_memory;
    return;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    job->status = PngStatus::out_of_memory;
    return;
  }
  job->status = PngStatus::invalid;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return;
  }
  // A side longer than a quarter of the cap can never fit it, whatever the other side.
  png_set_user_limits(png, kMaxImageBytes / 4, kMaxImageBytes / 4);
  png_set_read_fn(png, &job->src, pngRead);
  png_read_info(png, info);

  job->width = png_get_image_width(png, info);
  job->height = png_get_image_height(png, info);
  job->size = uint64_t{job->width} * job->height * 4;
  if (job->size > job->max_bytes || job->width > kMaxDimension || job->height > kMaxDimension) {
    job->status = PngStatus::too_large;
    png_destroy_read_struct(&png, &info, nullptr);
    return;
  }
  png_set_expand(png);  // palette and low bit depths to 8 bits, tRNS to alpha
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t stride = size_t{job->width} * 4;
  if (png_get_rowbytes(png, info) != stride) {
    png_destroy_read_struct(&png, &info, nullptr);
    return;
  }
  if (!job->out->reserve(static_cast<size_t>(job->size))) {
    job->status = PngStatus::out_of_memory;
    png_destroy_read_struct(&png, &info, nullptr);
    return;
  }
  // Interlaced passes combine into the same rows.
  uint8_t* pixels = job->out->data();
  for (int pass = 0; pass < passes; ++pass)
    for (uint32_t y = 0; y < job->height; ++y)
      png_read_row(png, pixels + y * stride, nullptr);
  job->out->commit(static_cast<size_t>(job->size));
  png_destroy_read_struct(&png, &info, nullptr);
  job->status = PngStatus::ok;
}

}  // namespace

Result<void, ImageError> LoadingImage::inflateData(size_t expected) {
  ByteBuffer out(data.allocator());
  // Raw pixels inflate to their declared size: one byte more already shows them wrong.
  const size_t cap = expected != 0 ? expected + 1 : kMaxImageBytes;
  if (auto r = inflateAll(data.span(), out, cap, expected); !r) {
    kLog.warn("failed to read decompressed data: {}", r.error());
    return Err(ImageError::DecompressionFailed);
  }
  data = std::move(out);
  return ok();
}

Result<void, ImageError> LoadingImage::checkCompressedPngHeader(size_t max_bytes) const {
  // The signature, then the IHDR chunk's length, type, width and height.
  std::array<uint8_t, 24> head{};
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return Err(ImageError::OutOfMemory);
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = head.data();
  zs.avail_out = static_cast<uInt>(head.size());
  int ret = Z_OK;
  while (zs.avail_out != 0 && ret == Z_OK)
    ret = inflate(&zs, Z_NO_FLUSH);
  inflateEnd(&zs);
  static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (zs.avail_out != 0 || std::memcmp(head.data(), kSignature, sizeof kSignature) != 0 ||
      std::memcmp(head.data() + 12, "IHDR", 4) != 0)
    return ok();  // the full inflation and the decoder say what is wrong
  auto be32 = [&](size_t at) {
    return uint32_t{head[at]} << 24 | uint32_t{head[at + 1]} << 16 | uint32_t{head[at + 2]} << 8 |
           uint32_t{head[at + 3]};
  };
  const uint32_t width = be32(16);
  const uint32_t height = be32(20);
  // As the decoder refuses them: a side past libpng's limit is invalid, then the size.
  if (width > kMaxImageBytes / 4 || height > kMaxImageBytes / 4)
    return Err(ImageError::InvalidData);
  const uint64_t size = uint64_t{width} * height * 4;
  if (size <= max_bytes && width <= kMaxDimension && height <= kMaxDimension) return ok();
  if (size > kMaxImageBytes) {
    kLog.warn("png image too large size={} max_size={}", size, kMaxImageBytes);
    return Err(ImageError::InvalidData);
  }
  if (width > kMaxDimension || height > kMaxDimension) return Err(ImageError::DimensionsTooLarge);
  kLog.warn("png image too large size={} max_size={}", size, max_bytes);
  return Err(ImageError::OutOfMemory);
}

Result<void, ImageError> LoadingImage::decodePng(size_t max_bytes) {
  ByteBuffer pixels(data.allocator());
  PngJob job{{data.data(), data.size(), 0}, &pixels, 0, 0, 0, max_bytes, PngStatus::invalid};
  runPng(&job);
  switch (job.status) {
    case PngStatus::ok:
      break;
    case PngStatus::too_large:
      if (job.size > kMaxImageBytes) {
        kLog.warn("png image too large size={} max_size={}", job.size, kMaxImageBytes);
        return Err(ImageError::InvalidData);
      }
      // What would fail once decoded is refused as it would be then.
      if (job.width > kMaxDimension || job.height > kMaxDimension)
        return Err(ImageError::DimensionsTooLarge);
      kLog.warn("png image too large size={} max_size={}", job.size, max_bytes);
      return Err(ImageError::OutOfMemory);
    case PngStatus::out_of_memory:
      return Err(ImageError::OutOfMemory);
    case PngStatus::invalid:
      return Err(ImageError::InvalidData);
  }
  data = std::move(pixels);
  image.width = job.width;
  image.height = job.height;
  return ok();
}

}  // namespace nuvix::terminal::kitty
