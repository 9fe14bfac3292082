/*
 * Checks how the renderer's configuration is derived from the user's: first from the defaults,
 * then from values parsed by key as text, with the opacity held within 0 to 1.
 */
#include <gtest/gtest.h>

#include "renderer/renderer.h"

namespace nuvix::renderer {
namespace {

TEST(DerivedConfigTest, CopiesAndClampsTheConfiguredValues) {
  auto cfg = config::Config::makeDefault(Allocator::heap());
  ASSERT_TRUE(cfg);
  {
    // The block ends this first result before the settings change, so the later one can reuse its
    // name.
    const DerivedConfig d = DerivedConfig::init(*cfg);
    EXPECT_EQ(d.alpha_blending, AlphaBlending::linear_corrected);  // the configured default
    EXPECT_EQ(d.window_colorspace, ColorSpace::srgb);
    EXPECT_EQ(d.background_opacity, 1.0);
  }
  const std::pair<const char*, const char*> values[] = {
      {"background", "#102030"},    {"background-opacity", "1.5"},
      {"minimum-contrast", "4.5"},  {"window-colorspace", "display-p3"},
      {"alpha-blending", "native"},
  };
  for (const auto& [key, value] : values)
    ASSERT_TRUE(config::parseIntoField(*cfg, key, std::string_view(value))) << key;
  // A derived config is taken anew after parsing, because the values are read when init() is
  // called.
  const DerivedConfig d = DerivedConfig::init(*cfg);
  EXPECT_EQ(d.background.r, 0x10);
  EXPECT_EQ(d.background.g, 0x20);
  EXPECT_EQ(d.background.b, 0x30);
  EXPECT_EQ(d.background_opacity, 1.0);  // clamped
  EXPECT_FLOAT_EQ(d.minimum_contrast, 4.5f);
  EXPECT_EQ(d.window_colorspace, ColorSpace::display_p3);
  EXPECT_EQ(d.alpha_blending, AlphaBlending::native);
  // The lower end of the clamp: -2 becomes 0, as 1.5 became 1 above.
  ASSERT_TRUE(config::parseIntoField(*cfg, "background-opacity", std::string_view("-2")));
  EXPECT_EQ(DerivedConfig::init(*cfg).background_opacity, 0.0);
  cfg->deinit();
}

}  // namespace
}  // namespace nuvix::renderer
