/*
 * Drives LoadingImage from init through addData to complete and checks the Image or ImageError
 * that comes out. The expected errors also pin the order of work in complete(): inflate zlib data,
 * decode PNG data, check the dimensions, then compare the byte count with width * height * bytes
 * per pixel. Most tests go through load(), which does the whole path in one call; those that look
 * at chunks, size caps or allocations hold the LoadingImage themselves. Log checks need a
 * LogCapture that was created before the call that logs.
 */
#include "terminal/kitty/graphics_image.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <numeric>
#include <string>
#include <vector>

#include "kitty_image_support.h"
#include "support/failing_allocator.h"
#include "support/log_capture.h"

namespace nuvix::terminal::kitty {
namespace {

using test::transmitCommand;

// Leaves format and compression at their defaults. DirectDataCompletes shows that the default
// format is Format::rgba, so a matching payload has w * h * 4 bytes.
Transmission rgba(uint32_t w, uint32_t h, uint32_t id = 1) {
  Transmission t;
  t.width = w;
  t.height = h;
  t.image_id = id;
  return t;
}

// Errors from init and from complete come back through the same Result, so a test using this
// helper can't tell which step failed. Media other than direct data are shut out by the policy.
Result<Image, ImageError> load(const Transmission& t, std::span<const uint8_t> payload) {
  auto li =
      LoadingImage::init(Allocator::heap(), transmitCommand(t, payload), MediaPolicy::direct_only);
  if (!li) return Err(li.error());
  return li->complete();
}

// Counts up from 1, so a lost, repeated or swapped byte shows in a comparison. Values wrap to 0
// after 255, but the tests here ask for 32 bytes at most.
std::vector<uint8_t> sequence(size_t n) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), uint8_t{1});
  return v;
}

TEST(KittyImage, DirectDataCompletes) {
  Transmission t = rgba(2, 1, 7);
  t.image_number = 3;
  const auto pixels = sequence(8);
  auto img = load(t, pixels);
  ASSERT_TRUE(img) << errorName(img.error());
  EXPECT_EQ(img->id, 7u);
  EXPECT_EQ(img->number, 3u);
  EXPECT_EQ(img->width, 2u);
  EXPECT_EQ(img->height, 1u);
  EXPECT_EQ(img->format, Format::rgba);
  EXPECT_FALSE(img->implicit_id);
  EXPECT_EQ(std::vector<uint8_t>(img->data.span().begin(), img->data.span().end()), pixels);
  EXPECT_EQ(img->data.capacity(), img->data.size());  // exactly sized
  // A default Instant here would mean that loading never stamped the image.
  EXPECT_NE(img->transmit_time, Instant{});
}

// Nine bytes for 3 x 1 rgb arrive as 4, 0, 3 and 2. The cuts fall inside pixels, so chunks have to
// be joined as plain bytes, and an empty chunk must be accepted without changing anything.
TEST(KittyImage, ChunkedDataAppends) {
  Transmission t = rgba(3, 1);
  t.format = Format::rgb;
  t.more_chunks = true;
  const auto pixels = sequence(9);
  auto cmd = transmitCommand(t, std::span(pixels).first(4), Command::Action::transmit_and_display);
  cmd.quiet = 1;
  auto li = LoadingImage::init(Allocator::heap(), cmd, MediaPolicy::direct_only);
  ASSERT_TRUE(li);
  EXPECT_TRUE(li->display.has_value());
  EXPECT_EQ(li->quiet, 1);
  ASSERT_TRUE(li->addData({}));
  ASSERT_TRUE(li->addData(std::span(pixels).subspan(4, 3)));
  ASSERT_TRUE(li->addData(std::span(pixels).subspan(7)));
  auto img = li->complete();
  ASSERT_TRUE(img);
  EXPECT_EQ(std::vector<uint8_t>(img->data.span().begin(), img->data.span().end()), pixels);
}

struct DimensionCase {
  uint32_t width, height;
  Format format;
  ImageError error;  // InternalError stands for success here
};

TEST(KittyImage, Dimensions) {
  const DimensionCase cases[] = {
      {10'000, 1, Format::rgba, ImageError::InternalError},
      {1, 10'000, Format::rgb, ImageError::InternalError},
      {10'001, 1, Format::rgba, ImageError::DimensionsTooLarge},
      {1, 10'001, Format::rgba, ImageError::DimensionsTooLarge},
      {0, 1, Format::rgba, ImageError::DimensionsRequired},
      {1, 0, Format::rgb, ImageError::DimensionsRequired},
  };
  for (const auto& c : cases) {
    Transmission t = rgba(c.width, c.height);
    t.format = c.format;
    // Payloads have the exact length for their dimensions, so an oversized side can't be mistaken
    // for a length error. The 0 x 1 case gets 4 bytes where the formula gives 0;
    // DimensionsRequired must still win, which proves that dimensions are checked before length.
    // The 1 x 0 case covers the same error with an empty payload.
    const std::vector<uint8_t> data(
        size_t{c.width} * c.height * Transmission::bpp(c.format) + (c.width == 0 ? 4 : 0), 0x7f);
    auto img = load(t, data);
    if (c.error == ImageError::InternalError) {
      // The streamed message is evaluated only when the expectation fails, so error() isn't called
      // on a successful result.
      EXPECT_TRUE(img) << c.width << "x" << c.height << ": " << errorName(img.error());
    } else {
      ASSERT_FALSE(img) << c.width << "x" << c.height;
      EXPECT_EQ(img.error(), c.error) << c.width << "x" << c.height;
    }
  }
}

// 3 x 3 rgba needs 36 bytes. One byte short and one byte over are both refused: extra data isn't
// cut off.
TEST(KittyImage, UnexpectedLength) {
  nuvix::testing::LogCapture logs;
  const std::vector<uint8_t> data(35, 1);
  auto img = load(rgba(3, 3, 4), data);
  ASSERT_FALSE(img);
  EXPECT_EQ(img.error(), ImageError::InvalidData);
  EXPECT_TRUE(logs.hasStderrLine(
      "warning: unexpected length image id=4 width=3 height=3 bpp=4 expected_len=36 "
      "actual_len=35"));
  const std::vector<uint8_t> longer(37, 1);
  EXPECT_EQ(load(rgba(3, 3), longer).error(), ImageError::InvalidData);
}

// Bytes that read as zeros and cost no memory until written.
struct ZeroPages {
  // A failed mapping leaves MAP_FAILED in ptr, so check that before using span(). The object owns
  // the pages, and spans taken from it are valid only while it lives.
  explicit ZeroPages(size_t n) : size(n) {
    ptr = static_cast<uint8_t*>(
        mmap(nullptr, n, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
  }
  ~ZeroPages() { munmap(ptr, size); }
  std::span<const uint8_t> span() const { return {ptr, size}; }
  uint8_t* ptr;
  size_t size;
};

TEST(KittyImage, CollectedBytesCap) {
  nuvix::testing::LogCapture logs;
  ZeroPages zeros(kMaxImageBytes);
  ASSERT_NE(zeros.ptr, MAP_FAILED);
  // Starting from an empty payload makes the collected size depend on addData alone.
  auto li = LoadingImage::init(Allocator::heap(), transmitCommand(rgba(1, 1), std::string_view()),
                               MediaPolicy::direct_only);
  ASSERT_TRUE(li);
  ASSERT_TRUE(li->addData(zeros.span()));  // exactly the cap
  EXPECT_EQ(li->data.size(), kMaxImageBytes);
  auto over = li->addData(zeros.span().first(1));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), ImageError::InvalidData);
  EXPECT_EQ(li->data.size(), kMaxImageBytes);  // unchanged
  EXPECT_TRUE(logs.hasStderrLine("warning(kitty_gfx): image data too large max_size=419430400"));
}

TEST(KittyImage, Zlib) {
  nuvix::testing::LogCapture logs;
  Transmission t = rgba(4, 2);
  t.compression = Compression::zlib_deflate;
  const auto pixels = sequence(32);
  const auto packed = test::zlibCompress(pixels);
  auto img = load(t, packed);
  ASSERT_TRUE(img) << errorName(img.error());
  EXPECT_EQ(img->compression, Compression::none);
  EXPECT_EQ(std::vector<uint8_t>(img->data.span().begin(), img->data.span().end()), pixels);

  // Corrupt and truncated streams.
  auto corrupt = packed;
  // The first two bytes are the zlib header. Byte 4 lies in the deflate data behind it, so the
  // header still passes and the failure comes from inflating.
  corrupt[4] ^= 0xff;
  EXPECT_EQ(load(t, corrupt).error(), ImageError::DecompressionFailed);
  EXPECT_TRUE(logs.hasStderrLine(
      "warning(kitty_gfx): failed to read decompressed data: error.CorruptInput"));
  // The last four bytes are the Adler-32 checksum; dropping five also cuts the end of the deflate
  // data.
  EXPECT_EQ(load(t, std::span(packed).first(packed.size() - 5)).error(),
            ImageError::DecompressionFailed);
  EXPECT_TRUE(logs.hasStderrLine(
      "warning(kitty_gfx): failed to read decompressed data: error.EndOfStream"));
  // The first byte is 1, whose low four bits name a method other than deflate's 8. The 32 bytes
  // would fit 4 x 2 rgba, yet they must not be taken as raw pixels.
  EXPECT_EQ(load(t, pixels).error(), ImageError::DecompressionFailed);  // not zlib at all
}

// A zlib stream of n zero bytes, deflated piece by piece.
std::vector<uint8_t> zlibZeros(size_t n) {
  z_stream zs{};
  EXPECT_EQ(deflateInit(&zs, 1), Z_OK);
  std::vector<uint8_t> zeros(1 << 20), out, buf(1 << 16);
  // Needs n above 0, since otherwise the loop is never entered and no stream is written. For 1 <<
  // 22 it makes four pieces of 1 MiB.
  while (n > 0 || zs.avail_in > 0) {
    const size_t piece = n < zeros.size() ? n : zeros.size();
    zs.next_in = zeros.data();
    zs.avail_in = static_cast<uInt>(piece);
    n -= piece;
    // n has already been reduced by this piece, so 0 means this is the last one and the stream
    // must be closed with it.
    const int flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
    int ret;
    // A full output buffer may mean that deflate has more to hand over, so call it again. When
    // finishing, go on until Z_STREAM_END, or the trailer could be missing.
    do {
      zs.next_out = buf.data();
      zs.avail_out = static_cast<uInt>(buf.size());
      ret = deflate(&zs, flush);
      out.insert(out.end(), buf.data(), buf.data() + (buf.size() - zs.avail_out));
    } while (zs.avail_out == 0 || (flush == Z_FINISH && ret != Z_STREAM_END));
    if (flush == Z_FINISH) break;
  }
  deflateEnd(&zs);
  return out;
}

// The limit differs from the one for collected bytes: addData accepts exactly kMaxImageBytes,
// while inflating to exactly that size fails. Zeros shrink so far that the compressed payload
// stays well below the cap, so only the inflated size can trigger the error.
TEST(KittyImage, InflatedBytesCap) {
  nuvix::testing::LogCapture logs;
  Transmission t;
  t.compression = Compression::zlib_deflate;
  // Output that reaches the cap fails; a large but smaller stream goes through (no
  // dimensions, so success shows as DimensionsRequired).
  EXPECT_EQ(load(t, zlibZeros(kMaxImageBytes)).error(), ImageError::DecompressionFailed);
  EXPECT_TRUE(logs.hasStderrLine(
      "warning(kitty_gfx): failed to read decompressed data: error.StreamTooLong"));
  EXPECT_EQ(load(t, zlibZeros(1 << 22)).error(), ImageError::DimensionsRequired);
}

struct PngCase {
  uint32_t format;
  std::vector<uint8_t> pixels;  // 2 x 1 in `format`
  std::vector<uint8_t> rgba;
};

// Missing alpha becomes 255 and gray is copied to all three colors. Colors must not be multiplied
// by alpha: gray 9 with alpha 128 stays 9, and 200 with alpha 0 stays 200.
TEST(KittyImage, PngDecodesToStraightRgba) {
  const PngCase cases[] = {
      {PNG_FORMAT_RGBA, {1, 2, 3, 4, 5, 6, 7, 0}, {1, 2, 3, 4, 5, 6, 7, 0}},
      {PNG_FORMAT_RGB, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255, 4, 5, 6, 255}},
      {PNG_FORMAT_GRAY, {9, 200}, {9, 9, 9, 255, 200, 200, 200, 255}},
      {PNG_FORMAT_GA, {9, 128, 200, 0}, {9, 9, 9, 128, 200, 200, 200, 0}},
  };
  for (const auto& c : cases) {
    const auto png = test::encodePng(2, 1, c.format, c.pixels);
    ASSERT_FALSE(png.empty());
    Transmission t;  // no s and v: the PNG gives them
    t.format = Format::png;
    auto img = load(t, png);
    ASSERT_TRUE(img) << c.format << ": " << errorName(img.error());
    EXPECT_EQ(img->format, Format::rgba);
    EXPECT_EQ(img->width, 2u);
    EXPECT_EQ(img->height, 1u);
    EXPECT_EQ(std::vector<uint8_t>(img->data.span().begin(), img->data.span().end()), c.rgba)
        << c.format;
  }
}

TEST(KittyImage, CompressedPngIsInflatedFirst) {
  const std::vector<uint8_t> pixels = {10, 20, 30, 40};
  const auto png = test::encodePng(1, 1, PNG_FORMAT_RGBA, pixels);
  Transmission t;
  t.format = Format::png;
  t.compression = Compression::zlib_deflate;
  auto img = load(t, test::zlibCompress(png));
  ASSERT_TRUE(img) << errorName(img.error());
  EXPECT_EQ(std::vector<uint8_t>(img->data.span().begin(), img->data.span().end()), pixels);
}

TEST(KittyImage, PngFailures) {
  Transmission t;
  t.format = Format::png;
  const std::vector<uint8_t> junk = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(load(t, junk).error(), ImageError::InvalidData);
  auto png = test::encodePng(2, 2, PNG_FORMAT_RGBA, sequence(16));
  // The closing IEND chunk takes 12 bytes, so removing 20 also cuts into the chunk before it.
  EXPECT_EQ(load(t, std::span(png).first(png.size() - 20)).error(), ImageError::InvalidData);
  // Decoded dimensions are checked like sent ones.
  const std::vector<uint8_t> wide(10'001 * 4, 0);
  EXPECT_EQ(load(t, test::encodePng(10'001, 1, PNG_FORMAT_RGBA, wide)).error(),
            ImageError::DimensionsTooLarge);
}

// 10240 x 10240 x 4 is exactly the cap of 419430400, so 10241 x 10240 is over by one column of
// 40960 bytes. Sides above 10000 would otherwise give DimensionsTooLarge; InvalidData shows that
// the byte size is judged first, from the header.
TEST(KittyImage, OversizedPngHeaderRefusedBeforeAllocation) {
  nuvix::testing::LogCapture logs;
  struct Case {
    uint32_t width, height;
    std::string_view log;
  };
  const Case cases[] = {
      {20'000, 20'000,
       "warning(kitty_gfx): png image too large size=1600000000 max_size=419430400"},
      {10'241, 10'240, "warning(kitty_gfx): png image too large size=419471360 max_size=419430400"},
      {0x7fffffff, 1, ""},  // past libpng's limit for one side
  };
  Transmission t;
  t.format = Format::png;
  for (const auto& c : cases) {
    nuvix::testing::FailingAllocator alloc;
    auto li = LoadingImage::init(alloc.allocator(),
                                 transmitCommand(t, test::pngHeaderOnly(c.width, c.height)),
                                 MediaPolicy::direct_only);
    ASSERT_TRUE(li);
    // Read after init, so what init allocated for the payload doesn't count against complete().
    const size_t before = alloc.total();
    auto img = li->complete();
    ASSERT_FALSE(img);
    EXPECT_EQ(img.error(), ImageError::InvalidData);
    EXPECT_EQ(alloc.total(), before) << c.width << "x" << c.height;  // no pixel buffer
    // An empty log text means that no particular line is expected for that case.
    if (!c.log.empty()) {
      EXPECT_TRUE(logs.hasStderrLine(std::string(c.log)));
    }
  }
}

// With no allocation allowed, init itself fails while storing the payload. With one allowed, init
// succeeds and complete() fails when it needs room for the pixels.
TEST(KittyImage, OutOfMemory) {
  nuvix::testing::FailingAllocator none(0);
  const auto pixels = sequence(4);
  auto li = LoadingImage::init(none.allocator(), transmitCommand(rgba(1, 1), pixels),
                               MediaPolicy::direct_only);
  ASSERT_FALSE(li);
  EXPECT_EQ(li.error(), ImageError::OutOfMemory);

  nuvix::testing::FailingAllocator one(1);  // the PNG bytes, but no pixels
  Transmission t;
  t.format = Format::png;
  {
    // The encoded PNG is a temporary that is gone after this statement, so complete() has to work
    // from bytes the LoadingImage holds itself.
    auto png = LoadingImage::init(
        one.allocator(), transmitCommand(t, test::encodePng(1, 1, PNG_FORMAT_RGBA, pixels)),
        MediaPolicy::direct_only);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->complete().error(), ImageError::OutOfMemory);
  }
  // The inner scope has destroyed the LoadingImage by now, so a nonzero count would be a leak on
  // the failure path.
  EXPECT_EQ(one.live(), 0u);
}

// These texts are compared whole, including the code before the colon: ENOMEM for OutOfMemory and
// EINVAL for the others listed.
TEST(KittyImage, ErrorMessages) {
  const std::pair<ImageError, std::string_view> cases[] = {
      {ImageError::OutOfMemory, "ENOMEM: out of memory"},
      {ImageError::TemporaryFileNotInTempDir, "EINVAL: temporary file not in temp dir"},
      {ImageError::TemporaryFileNotNamedCorrectly, "EINVAL: temporary file not named correctly"},
      {ImageError::InternalError, "EINVAL: internal error"},
      {ImageError::DecompressionFailed, "EINVAL: decompression failed"},
      {ImageError::DimensionsRequired, "EINVAL: dimensions required"},
      {ImageError::DimensionsTooLarge, "EINVAL: dimensions too large"},
      {ImageError::UnsupportedMedium, "EINVAL: unsupported medium"},
      {ImageError::InvalidData, "EINVAL: invalid data"},
  };
  for (const auto& [e, text] : cases)
    EXPECT_EQ(errorMessage(e), text);
}

}  // namespace
}  // namespace nuvix::terminal::kitty
