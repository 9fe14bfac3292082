#include <gtest/gtest.h>

#include <jpeglib.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>

#include "renderer/image_decode.h"
#include "renderer_fixture.h"
#include "scratch_dir.h"
#include "simd/base64.h"
#include "support/log_capture.h"

namespace nuvix::renderer {
namespace {

using image::FileType;
using nuvix::testing::LogCapture;

std::vector<uint8_t> bytesOf(std::initializer_list<int> v) {
  std::vector<uint8_t> out;
  for (int b : v)
    out.push_back(uint8_t(b));
  return out;
}

TEST(BackgroundImageType, MagicBytesWinOverTheExtension) {
  const auto png = bytesOf({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0});
  const auto exif = bytesOf({0xFF, 0xD8, 0xFF, 0xE1, 0, 0, 0x45, 0x78, 0x69, 0x66, 0, 0});
  const auto exif_bad = bytesOf({0xFF, 0xD8, 0xFF, 0xE1, 0, 0, 0x45, 0x78, 0x69, 0x66, 0, 1});
  const auto webp = bytesOf({'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'E', 'B', 'P'});
  const auto plain = bytesOf({1, 2, 3});
  struct Case {
    std::vector<uint8_t> bytes;
    const char* path;
    std::optional<FileType> want;
  };
  const Case cases[] = {
      {png, "x.JPG", FileType::png},
      {bytesOf({'B', 'M'}), "a.png", FileType::bmp},
      {bytesOf({'G', 'I', 'F', '8', '9', 'a'}), "a", FileType::gif},
      {bytesOf({'G', 'I', 'F', '8', '8', 'a'}), "a", std::nullopt},
      {bytesOf({'q', 'o', 'i', 'f'}), "a", FileType::qoi},
      {webp, "a", FileType::webp},
      {bytesOf({0xFF, 0xD8, 0xFF, 0xDB}), "a", FileType::jpeg},
      {bytesOf({0xFF, 0xD8, 0xFF, 0xEE}), "a", FileType::jpeg},
      {exif, "a", FileType::jpeg},
      {exif_bad, "a", std::nullopt},
      {plain, "photo.jfif", FileType::jpeg},
      {plain, "dir.d/Photo.JpEg", FileType::jpeg},
      {plain, "/pics/.png", std::nullopt},  // a leading dot is no extension
      {plain, "pics.png/noext", std::nullopt},
      {plain, "a.webp", FileType::webp},
      {plain, "a.tiff", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(image::detectType(c.bytes, c.path), c.want) << c.path;
}

void writeJpeg(const std::string& path, uint32_t w, uint32_t h, std::array<uint8_t, 3> rgb) {
  jpeg_compress_struct info{};
  jpeg_error_mgr err{};
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  jpeg_stdio_dest(&info, f);
  info.image_width = w;
  info.image_height = h;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row;
  for (uint32_t x = 0; x < w; ++x)
    row.insert(row.end(), rgb.begin(), rgb.end());
  while (info.next_scanline < h) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(f);
}

platform::gpu::Pixels solid(uint32_t w, uint32_t h, std::array<uint8_t, 4> rgba) {
  platform::gpu::Pixels p{w, h, {}};
  for (uint32_t i = 0; i < w * h; ++i)
    p.rgba.insert(p.rgba.end(), rgba.begin(), rgba.end());
  return p;
}

std::vector<uint8_t> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The limit is checked against the size the header claims, before the pixels are
// allocated: exactly the limit decodes, one pixel fewer of room is Overflow.
TEST(ImageDecode, ThePixelLimitIsCheckedBeforeAllocating) {
  const std::string path = testing::scratchDir() + "limit.png";
  ASSERT_EQ(platform::gpu::writePng(path, solid(3, 2, {1, 2, 3, 255})), platform::gpu::Error::none);
  const auto bytes = readAll(path);
  std::remove(path.c_str());
  auto fits = image::decode(FileType::png, bytes, 3 * 2 * 4);
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->data.size(), 24u);
  auto over = image::decode(FileType::png, bytes, 3 * 2 * 4 - 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), image::ImageError::Overflow);

  // A 220-byte JPEG whose header claims nearly 3 GB of pixels.
  const std::string claims =
      "/9j/4AAQSkZJcUYAAQEAAAEAAQAA/"
      "9sAQwAIBgYHBgUIBwcHCQkICgwUDQwLCwwZEhMPFB0aHy4dGhwcICQuJyAiLCMcHCg4KSwwMdI0NB8nOT04MjwuMzQy/"
      "9sAQwEJCQkMCwwYDQ0YMiEcITIyMjIyMjIyxTIyMjIyMjIyMjIyMjIyMjIyMjIyMjIyMjIwMjIyMjIyMjIyMjIyMmcyM"
      "v/AABEIKtj/2wMBIgACEQEDEQAVUtG2t7i5wrrHyMnK0ujp6vLz9Pr/2gAMAwEAAhEDEQA/AOdookP/2Q==";
  std::vector<uint8_t> jpeg(claims.begin(), claims.end());
  const ptrdiff_t n = simd::base64Decode(jpeg.data(), jpeg.size(), jpeg.data());
  ASSERT_EQ(n, 220);
  jpeg.resize(size_t(n));
  auto huge = image::decode(FileType::jpeg, jpeg, 64ull << 20);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), image::ImageError::Overflow);
}

class BackgroundImageTest : public testing::RendererTest {
 protected:
  // The renderer made, and its picture decoded (on the decoding thread) and taken.
  void make(const DerivedConfig& c) {
    makeRenderer(c);
    if (renderer_) {
      ASSERT_TRUE(renderer_->waitBackgroundImage());
    }
  }
  // The configuration's picture loaded, as the next frame takes it.
  bool prep() { return renderer_->prepBackgroundImage() && renderer_->waitBackgroundImage(); }
  std::string file(const std::string& name) {
    const std::string path = testing::scratchDir() + "bg_" + name;
    written_.push_back(path);
    return path;
  }
  std::string png(const std::string& name, const platform::gpu::Pixels& p) {
    const std::string path = file(name);
    EXPECT_EQ(platform::gpu::writePng(path, p), platform::gpu::Error::none);
    return path;
  }
  void TearDown() override {
    RendererTest::TearDown();
    for (const std::string& p : written_)
      std::remove(p.c_str());
  }
  // An opaque green background, display-P3 so that colours pass unconverted.
  static DerivedConfig config(std::optional<std::string> path, uint8_t position = 4,
                              uint8_t fit = 0) {
    DerivedConfig c;
    c.background = {0, 200, 0};
    c.window_colorspace = ColorSpace::display_p3;
    c.background_image = std::move(path);
    c.background_image_position = position;
    c.background_image_fit = fit;
    return c;
  }
  platform::gpu::Pixels frame() {
    CellBuffers cells;
    cells.size = {6, 3};
    cells.bg_colors.assign(18, 0);
    renderer_->setCells(cells);
    EXPECT_TRUE(renderer_->drawFrame(true));
    auto f = view_->readBack();
    EXPECT_TRUE(f);
    return f.value;
  }
  static void expectPixel(const platform::gpu::Pixels& p, uint32_t x, uint32_t y,
                          std::array<int, 4> want, int tolerance = 1) {
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(p.at(x, y)[i], want[size_t(i)], tolerance)
          << "(" << x << ", " << y << ") channel " << i;
  }

  std::vector<std::string> written_;
};

TEST_F(BackgroundImageTest, FitNoneAtTheBottomRightDrawsTheImageInTheCorner) {
  view_->setBounds(500, 400);  // a 1000 by 800 target
  make(config(png("corner.png", solid(100, 50, {255, 0, 0, 255})), 8, 3));
  EXPECT_EQ(renderer_->backgroundImageState(), image::Image::State::pending);
  const auto p = frame();
  EXPECT_EQ(renderer_->backgroundImageState(), image::Image::State::ready);
  ASSERT_EQ(p.width, 1000u);
  for (auto [x, y] : {std::pair{900u, 750u}, {999u, 799u}, {950u, 775u}})
    expectPixel(p, x, y, {255, 0, 0, 255});
  for (auto [x, y] : {std::pair{899u, 775u}, {950u, 749u}, {0u, 0u}, {500u, 400u}})
    expectPixel(p, x, y, {0, 200, 0, 255});
}

TEST_F(BackgroundImageTest, CoverScalesToFillAndCutsTheSidesEvenly) {
  view_->setBounds(500, 400);
  // Left half blue, right half red: scaled by 16 to 1600 wide and centred, the cut of
  // 300 pixels on each side leaves the halves meeting in the middle of the target.
  platform::gpu::Pixels image = solid(100, 50, {0, 0, 255, 255});
  for (uint32_t y = 0; y < 50; ++y)
    for (uint32_t x = 50; x < 100; ++x) {
      uint8_t* px = &image.rgba[(size_t{y} * 100 + x) * 4];
      px[0] = 255, px[2] = 0;
    }
  make(config(png("cover.png", image), 4, 1));
  const auto p = frame();
  expectPixel(p, 0, 0, {0, 0, 255, 255});
  expectPixel(p, 499, 799, {0, 0, 255, 255});
  expectPixel(p, 500, 0, {255, 0, 0, 255});
  expectPixel(p, 999, 400, {255, 0, 0, 255});
}

TEST_F(BackgroundImageTest, AJpegIsDecodedAndDrawnStretched) {
  const std::string path = file("photo.jpg");
  writeJpeg(path, 16, 16, {200, 40, 90});
  make(config(path, 4, 2));
  const auto p = frame();
  expectPixel(p, 0, 0, {200, 40, 90, 255}, 3);
  expectPixel(p, 57, 55, {200, 40, 90, 255}, 3);
}

TEST_F(BackgroundImageTest, UnreadableOrUnsupportedFilesAreLoggedAndKeepThePicture) {
  const std::string good = png("good.png", solid(4, 4, {255, 0, 0, 255}));
  make(config(good, 4, 2));
  frame();
  ASSERT_EQ(renderer_->backgroundImageState(), image::Image::State::ready);

  const std::string gif = file("anim.gif");
  std::ofstream(gif, std::ios::binary) << "GIF89a....";
  const std::string noext = testing::scratchDir() + ".png";
  written_.push_back(noext);
  std::ofstream(noext, std::ios::binary) << "nothing known";
  const std::string missing = testing::scratchDir() + "bg_missing.png";
  struct Case {
    std::string path;
    std::string line;
  };
  const Case cases[] = {
      {gif, "Unsupported file type .gif for background image file \"" + gif + "\"!"},
      {noext, "Cannot determine file type for background image file \"" + noext + "\"!"},
      {missing, "error opening background image file \"" + missing + "\": error.FileNotFound"},
  };
  for (const Case& c : cases) {
    LogCapture logs;
    renderer_->changeConfig(config(c.path, 4, 2));
    EXPECT_TRUE(prep()) << c.path;
    EXPECT_TRUE(logs.hasStderrLine("warning(generic_renderer): " + c.line)) << logs.stderrText();
    EXPECT_EQ(renderer_->backgroundImageState(), image::Image::State::ready) << c.path;
    expectPixel(frame(), 20, 20, {255, 0, 0, 255});
  }
}

// A PNG file of `width` by `height` 8-bit RGBA pixels whose image data is `idat`.
std::string pngFile(uint32_t width, uint32_t height, const std::string& idat) {
  auto be32 = [](uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  auto chunk = [&](const std::string& type, const std::string& body) {
    const std::string typed = type + body;
    const uint32_t crc = uint32_t(
        crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size())));
    return be32(uint32_t(body.size())) + typed + be32(crc);
  };
  return std::string("\x89PNG\r\n\x1a\n", 8) +
         chunk("IHDR", be32(width) + be32(height) + std::string("\x08\x06\0\0\0", 5)) +
         chunk("IDAT", idat) + chunk("IEND", "");
}

// A PNG whose header claims `width` by `height` RGBA pixels, with the image data of one
// short row: enough for a decoder to read the header and decide whether to go on.
std::string pngHeaderOnly(uint32_t width, uint32_t height) {
  const std::string row(9, '\0');
  std::string idat(64, '\0');
  uLongf len = idat.size();
  compress(reinterpret_cast<Bytef*>(idat.data()), &len, reinterpret_cast<const Bytef*>(row.data()),
           row.size());
  idat.resize(len);
  return pngFile(width, height, idat);
}

// What a configuration can name that is no picture to have: each costs the picture, with a
// diagnostic, never the renderer, and never blocks or reads without end (a FIFO with no
// writer, an endless device, headers claiming gigabytes, a file cut short).
TEST_F(BackgroundImageTest, AFileThatIsNoPictureCostsOnlyThePicture) {
  const std::string fifo = file("fifo.png");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string corrupt = file("corrupt.png");
  std::ofstream(corrupt, std::ios::binary)
      << std::string("\x89PNG\r\n\x1a\n", 8) << std::string(40, '\x01');
  const std::string truncated = file("truncated.png");
  {
    ASSERT_EQ(platform::gpu::writePng(truncated, solid(64, 64, {255, 0, 0, 255})),
              platform::gpu::Error::none);
    const auto whole = readAll(truncated);
    std::ofstream(truncated, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(whole.data()), std::streamsize(whole.size() - 20));
  }
  const std::string wide = file("wide.png");
  std::ofstream(wide, std::ios::binary) << pngHeaderOnly(30000, 1);
  const std::string huge = file("huge.png");
  std::ofstream(huge, std::ios::binary) << pngHeaderOnly(9000, 9000);
  struct Case {
    std::string path;
    std::string line;  // a part of the diagnostic
  };
  const Case cases[] = {
      {fifo, "error reading background image file \"" + fifo + "\": error.NotAFile"},
      {"/dev/zero", "error reading background image file \"/dev/zero\": error.NotAFile"},
      {corrupt, "error decoding background image file \"" + corrupt + "\": error.WuffsError"},
      {truncated, "error decoding background image file \"" + truncated + "\": error.WuffsError"},
      {wide, "error decoding background image file \"" + wide + "\": error.Overflow"},
      {huge, "error decoding background image file \"" + huge + "\": error.Overflow"},
  };
  for (const Case& c : cases) {
    LogCapture logs;
    auto made = Renderer::create({view_->display(), &view_->context(), view_.get(), 2.0, &host_},
                                 config(c.path), kSize);
    ASSERT_TRUE(made) << c.path << ": " << errorName(made.error());
    ASSERT_TRUE((*made)->waitBackgroundImage()) << c.path;
    EXPECT_EQ((*made)->backgroundImageState(), std::nullopt) << c.path;
    EXPECT_NE(logs.stderrText().find(c.line), std::string::npos) << logs.stderrText();
  }

  // On a configuration change the picture shown before stays.
  make(config(png("good.png", solid(4, 4, {255, 0, 0, 255})), 4, 2));
  frame();
  for (const Case& c : cases) {
    renderer_->changeConfig(config(c.path, 4, 2));
    EXPECT_TRUE(prep()) << c.path;
    EXPECT_EQ(renderer_->backgroundImageState(), image::Image::State::ready) << c.path;
    expectPixel(frame(), 20, 20, {255, 0, 0, 255});
  }
}

TEST_F(BackgroundImageTest, ThePictureIsReloadedOnlyWhenItsPathOrFileChanged) {
  const std::string path = png("reload.png", solid(4, 4, {255, 0, 0, 255}));
  make(config(path, 4, 2));
  frame();
  ASSERT_EQ(renderer_->backgroundImageState(), image::Image::State::ready);

  // Another configuration with the same path: nothing is read or decoded again.
  renderer_->changeConfig(config(path, 4, 2));
  ASSERT_TRUE(prep());
  EXPECT_EQ(renderer_->backgroundImageState(), image::Image::State::ready);

  // The file rewritten: the new picture replaces the old one, which is drawn until then.
  EXPECT_EQ(platform::gpu::writePng(path, solid(4, 4, {0, 0, 255, 255})),
            platform::gpu::Error::none);
  ASSERT_TRUE(prep());
  EXPECT_EQ(renderer_->backgroundImageState(), image::Image::State::replace);
  expectPixel(frame(), 20, 20, {0, 0, 255, 255});

  // Removed from the configuration: freed by the next frame, the colour is drawn.
  renderer_->changeConfig(config(std::nullopt));
  ASSERT_TRUE(prep());
  EXPECT_EQ(renderer_->backgroundImageState(), image::Image::State::unload_ready);
  expectPixel(frame(), 20, 20, {0, 200, 0, 255});
  EXPECT_EQ(renderer_->backgroundImageState(), std::nullopt);
}

TEST_F(BackgroundImageTest, OpacityAndPositionChangesNeedNoReload) {
  const std::string path = png("opacity.png", solid(4, 4, {255, 0, 0, 255}));
  make(config(path, 4, 2));
  frame();
  DerivedConfig c = config(path, 4, 2);
  c.background_image_opacity = 0;  // only the background colour shows
  renderer_->changeConfig(c);
  ASSERT_TRUE(prep());
  EXPECT_EQ(renderer_->backgroundImageState(), image::Image::State::ready);
  expectPixel(frame(), 20, 20, {0, 200, 0, 255});
}

// Frames without a picture never build its program; the first frame with one builds it
// and draws the picture, and so does a frame after the shaders are made again.
TEST_F(BackgroundImageTest, APictureConfiguredLaterIsDrawnByTheProgramItsFirstFrameBuilds) {
  make(config(std::nullopt));
  expectPixel(frame(), 20, 20, {0, 200, 0, 255});
  EXPECT_FALSE(renderer_->hasPipeline(Program::bg_image));

  DerivedConfig c = config(png("later.png", solid(4, 4, {255, 0, 0, 255})), 4, 2);
  renderer_->changeConfig(c);
  ASSERT_TRUE(prep());
  expectPixel(frame(), 20, 20, {255, 0, 0, 255});
  EXPECT_TRUE(renderer_->hasPipeline(Program::bg_image));

  c.alpha_blending = AlphaBlending::linear;  // every program is made again
  renderer_->changeConfig(c);
  expectPixel(frame(), 20, 20, {255, 0, 0, 255});
}

// A PNG of `width` by `height` transparent black pixels: large once decoded, small as a
// file (zlib packs the zero rows a thousandfold).
std::string zeroPng(uint32_t width, uint32_t height) {
  z_stream zs{};
  EXPECT_EQ(deflateInit(&zs, 1), Z_OK);
  std::vector<uint8_t> row(size_t{width} * 4 + 1, 0);  // filter byte, then the pixels
  std::string idat;
  std::vector<uint8_t> out(1 << 16);
  for (uint32_t y = 0; y <= height; ++y) {
    const bool last = y == height;
    zs.next_in = row.data();
    zs.avail_in = last ? 0 : static_cast<uInt>(row.size());
    do {
      zs.next_out = out.data();
      zs.avail_out = static_cast<uInt>(out.size());
      deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
      idat.append(reinterpret_cast<const char*>(out.data()), out.size() - zs.avail_out);
    } while (zs.avail_out == 0);
  }
  deflateEnd(&zs);
  return pngFile(width, height, idat);
}

// The picture is decoded on a thread of its own: the renderer is made, and draws, before
// a large one is decoded, and a renderer torn down meanwhile gives the decode up. A
// picture shows once it is decoded, and the thread that draws is told then.
TEST_F(BackgroundImageTest, ThePictureIsDecodedBesideTheRenderer) {
  const std::string large = file("large.png");
  std::ofstream(large, std::ios::binary) << zeroPng(4000, 4000);
  makeRenderer(config(large, 4, 2));
  EXPECT_FALSE(renderer_->waitBackgroundImage(std::chrono::milliseconds(0)));
  EXPECT_EQ(renderer_->backgroundImageState(), std::nullopt);
  expectPixel(frame(), 20, 20, {0, 200, 0, 255});
  renderer_.reset();

  const std::string path = png("beside.png", solid(4, 4, {255, 0, 0, 255}));
  makeRenderer(config(path, 4, 2));
  EXPECT_EQ(renderer_->backgroundImageState(), std::nullopt);  // taken by a frame or a wait
  ASSERT_TRUE(renderer_->waitBackgroundImage());
  EXPECT_EQ(renderer_->backgroundImageState(), image::Image::State::pending);
  expectPixel(frame(), 20, 20, {255, 0, 0, 255});
  EXPECT_EQ(renderer_->backgroundImageState(), image::Image::State::ready);

  // The file rewritten: once decoded the drawing thread is told, and its frame shows it.
  std::mutex m;
  std::condition_variable cv;
  bool ready = false;
  renderer_->setBackgroundImageReady([&] {
    std::lock_guard lock(m);
    ready = true;
    cv.notify_all();
  });
  EXPECT_EQ(platform::gpu::writePng(path, solid(4, 4, {0, 0, 255, 255})),
            platform::gpu::Error::none);
  ASSERT_TRUE(renderer_->prepBackgroundImage());
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return ready; }));
  }
  expectPixel(frame(), 20, 20, {0, 0, 255, 255});
  renderer_->setBackgroundImageReady(nullptr);
}

}  // namespace
}  // namespace nuvix::renderer
