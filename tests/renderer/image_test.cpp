/*
 * Follows an image from raw pixels to a GPU texture and back out, checking pixel conversion, the
 * state after each request, and what a failure leaves behind. Conversion and the states without a
 * texture run on the CPU alone. The fixture adds a headless context for the cases that call
 * upload, which turns pending pixels into a texture and moves the image to ready. Replace and
 * unload requests only change the state and the pending pixels; the texture changes at the next
 * upload.
 */
#include <gtest/gtest.h>

#include "platform/gpu/headless.h"
#include "renderer/image.h"

namespace nuvix::renderer::image {
namespace {

using State = Image::State;

// Widening w to size_t first keeps the product from wrapping in 32 bits. The buffer has exactly
// the length the size and format call for: 2 by 2 rgb is 12 bytes.
Pending pixels(uint32_t w, uint32_t h, PixelFormat f, uint8_t fill = 7) {
  return {std::vector<uint8_t>(size_t{w} * h * bytesPerPixel(f), fill), w, h, f};
}

TEST(ImagePixels, EveryFormatConvertsToStraightRgba) {
  struct Case {
    PixelFormat format;
    std::vector<uint8_t> in;
    std::array<uint8_t, 4> want;
  };
  const Case cases[] = {
      {PixelFormat::gray, {128}, {128, 128, 128, 255}},
      {PixelFormat::gray_alpha, {128, 9}, {128, 128, 128, 9}},
      {PixelFormat::rgb, {1, 2, 3}, {1, 2, 3, 255}},
      {PixelFormat::bgr, {1, 2, 3}, {3, 2, 1, 255}},
      {PixelFormat::rgba, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {PixelFormat::bgra, {10, 20, 30, 40}, {30, 20, 10, 40}},
  };
  for (const Case& c : cases) {
    // At 1 by 1 the whole buffer is one pixel, so it can be compared directly with the four
    // expected bytes.
    Image img = Image::pending({c.in, 1, 1, c.format});
    ASSERT_TRUE(img.prepForUpload()) << int(c.format);
    const Pending* p = img.pendingPixels();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->format, PixelFormat::rgba);
    EXPECT_EQ(p->data, std::vector<uint8_t>(c.want.begin(), c.want.end())) << int(c.format);
  }
}

TEST(ImagePixels, PixelsShorterThanTheirSizeAreRefusedAndKept) {
  // Two rgb pixels need 6 bytes and only 3 are given. The checks below require the refused image
  // to keep its old format and data.
  Image img = Image::pending({{1, 2, 3}, 2, 1, PixelFormat::rgb});
  auto r = img.prepForUpload();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ImageError::WuffsError);
  EXPECT_EQ(img.pendingPixels()->format, PixelFormat::rgb);
  EXPECT_EQ(img.pendingPixels()->data.size(), 3u);
}

TEST(ImageStates, WithoutATextureNewPixelsAndUnloadsMoveAsTheTableSays) {
  Image img = Image::pending(pixels(2, 2, PixelFormat::rgb));
  // With no texture to go on showing, new pixels simply take the place of the old ones and the
  // state stays pending.
  img.markForReplace(pixels(3, 1, PixelFormat::gray));
  EXPECT_EQ(img.state(), State::pending);
  EXPECT_EQ(img.pendingPixels()->width, 3u);
  img.markForUnload();
  EXPECT_EQ(img.state(), State::unload_pending);
  img.markForUnload();
  EXPECT_EQ(img.state(), State::unload_pending);
  img.markForReplace(pixels(1, 1, PixelFormat::rgba));  // kept after all
  EXPECT_EQ(img.state(), State::pending);
}

TEST(ImageStates, AnEmptyImageHasNoPixelBuffer) {
  Image img = Image::pending(pixels(0, 0, PixelFormat::rgb));
  ASSERT_TRUE(img.prepForUpload());
  EXPECT_TRUE(img.pendingPixels()->data.empty());
}

class ImageUpload : public ::testing::Test {
 protected:
  void SetUp() override {
    // Asks Mesa for its software rasteriser, so no graphics hardware is needed. It has to be set
    // before the view is created; the final 0 leaves a value already in the environment alone.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    auto view = platform::gpu::HeadlessView::create();
    ASSERT_TRUE(view);
    view_ = std::move(view.value);
    current_.emplace(view_->context());
  }
  void TearDown() override {
    // Collecting comes before current_ is reset because GL calls need a current context.
    group_->collect();
    current_.reset();
  }
  std::unique_ptr<platform::gpu::HeadlessView> view_;
  std::optional<platform::gpu::Context::Current> current_;
  std::shared_ptr<platform::gpu::ShareGroup> group_ = std::make_shared<platform::gpu::ShareGroup>();
};

TEST_F(ImageUpload, AReadyImageKeepsItsTextureThroughReplacementsUntilTheNextUpload) {
  Image img = Image::pending(pixels(2, 2, PixelFormat::gray));
  ASSERT_TRUE(img.upload(group_));
  ASSERT_EQ(img.state(), State::ready);
  // Remembered so that later checks can tell whether the image still has the same texture or a new
  // one.
  const auto first = img.texture();
  ASSERT_TRUE(first);
  EXPECT_EQ(img.pendingPixels(), nullptr);

  img.markForReplace(pixels(4, 4, PixelFormat::rgb));
  img.markForReplace(pixels(5, 3, PixelFormat::bgra));  // only the newest is kept
  EXPECT_EQ(img.state(), State::replace);
  EXPECT_EQ(img.texture(), first);
  EXPECT_EQ(img.pendingPixels()->width, 5u);

  ASSERT_TRUE(img.upload(group_));
  EXPECT_EQ(img.state(), State::ready);
  EXPECT_NE(img.texture(), first);
  EXPECT_EQ(img.texture()->width(), 5u);
  EXPECT_EQ(img.texture()->height(), 3u);

  // The state records both the unload and what the image holds: ready becomes unload_ready, new
  // pixels turn that into replace because the texture is still there, and a further unload gives
  // unload_replace.
  img.markForUnload();
  EXPECT_EQ(img.state(), State::unload_ready);
  img.markForReplace(pixels(1, 1, PixelFormat::rgba));
  EXPECT_EQ(img.state(), State::replace);
  img.markForUnload();
  EXPECT_EQ(img.state(), State::unload_replace);
}

TEST_F(ImageUpload, AnImageLargerThanATextureFailsAndKeepsItsState) {
  // The buffer matches its stated size, 70,000 bytes for 70,000 gray pixels, so the pixel length
  // check is not what fails here; the width is.
  Image img = Image::pending(pixels(70000, 1, PixelFormat::gray));
  auto r = img.upload(group_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ImageError::MetalFailed);
  EXPECT_EQ(img.state(), State::pending);
}

}  // namespace
}  // namespace nuvix::renderer::image
