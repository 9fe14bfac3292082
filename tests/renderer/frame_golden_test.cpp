// Remote output fed to a terminal, drawn by the renderer with the real fonts into a
// headless frame and compared with a stored frame.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/gpu/headless.h"
#include "renderer/frame_update.h"
#include "renderer/text_frame.h"

namespace nuvix::renderer {
namespace {

using platform::gpu::Pixels;

std::optional<Pixels> readPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  Pixels p;
  p.width = image.width;
  p.height = image.height;
  p.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, p.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return p;
}

// The prompt of a shell in colour, a box drawn with box-drawing characters, a few styles
// and the cursor after a second prompt.
constexpr std::string_view kShellSession =
    "\x1b[1;32muser@host\x1b[0m:\x1b[1;34m~/src\x1b[0m$ ls\r\n"
    "\x1b[34mbuild\x1b[0m  README.md  \x1b[4munderlined\x1b[0m \x1b[7minverse\x1b[0m\r\n"
    "\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94"
    "\x90\r\n"
    "\xe2\x94\x82 \x1b[33mbox\x1b[0m  \xe2\x94\x82  \x1b[41;97m error \x1b[0m\r\n"
    "\xe2\x94\x94\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94"
    "\x98\r\n"
    "\x1b[1;32muser@host\x1b[0m:\x1b[1;34m~/src\x1b[0m$ ";

class FrameGolden : public testing::TextFrameTest {};

TEST_F(FrameGolden, ShellPromptBoxAndCursor) {
  constexpr uint16_t kCols = 40, kRows = 7;
  testing::GridFixture fonts;
  font::SharedGrid& grid = fonts.grid();
  ASSERT_NO_FATAL_FAILURE(drawText(grid, kCols, kRows, kShellSession));
  const platform::gpu::Pixels& frame = frame_;
  const uint32_t width = frame.width, height = frame.height;

  const std::string drawn = std::string(NUVIX_RENDERER_TEST_OUTPUT_DIR) + "/frame_shell.png";
  EXPECT_EQ(platform::gpu::writePng(drawn, frame), platform::gpu::Error::none);
  const std::string golden = std::string(NUVIX_RENDERER_FIXTURES_DIR) + "/frame_shell.png";
  if (std::getenv("NUVIX_UPDATE_GOLDEN") != nullptr) {
    std::filesystem::create_directories(NUVIX_RENDERER_FIXTURES_DIR);
    ASSERT_EQ(platform::gpu::writePng(golden, frame), platform::gpu::Error::none);
  }
  auto expected = readPng(golden);
  ASSERT_TRUE(expected) << "no stored frame at " << golden << " (see " << drawn << ")";
  ASSERT_EQ(expected->width, frame.width);
  ASSERT_EQ(expected->height, frame.height);

  // Rasterising and blending may round a little differently on another GL (Mesa here
  // matches the stored frame exactly); shapes and colours may not change.
  constexpr int kTolerance = 4;
  size_t off = 0;
  int largest = 0;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* a = frame.at(x, y);
      const uint8_t* b = expected->at(x, y);
      int diff = 0;
      for (int c = 0; c < 4; ++c)
        diff = std::max(diff, std::abs(int(a[c]) - int(b[c])));
      largest = std::max(largest, diff);
      if (diff > kTolerance) ++off;
    }
  }
  EXPECT_EQ(off, 0u) << "pixels differ from " << golden << " by up to " << largest
                     << ", drawn: " << drawn;
}

}  // namespace
}  // namespace nuvix::renderer
