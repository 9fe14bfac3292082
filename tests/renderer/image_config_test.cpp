/*
 * Loads image and shader settings from text and checks the values the renderer's two config copies
 * derive from them. One Config serves both halves: its defaults are read first, then the text is
 * loaded over it and fresh copies are made, since a copy holds what the Config said at its init.
 */
#include <gtest/gtest.h>

#include "config/load.h"
#include "renderer/message.h"
#include "renderer/renderer.h"

namespace nuvix::renderer {
namespace {

// The configuration keys of images and custom shaders as the renderer and its thread copy
// them.
TEST(ImageConfig, DerivedFromTheConfiguration) {
  auto made = config::Config::makeDefault(Allocator::heap());
  ASSERT_TRUE(made);
  config::Config cfg = std::move(*made);
  {
    const DerivedConfig d = DerivedConfig::init(cfg);
    EXPECT_FALSE(d.background_image);
    EXPECT_EQ(d.background_image_position, 4);  // "center"
    EXPECT_EQ(d.background_image_fit, 0);       // contain
    EXPECT_FALSE(d.background_image_repeat);
    EXPECT_TRUE(d.custom_shaders.empty());
    EXPECT_EQ(ThreadConfig::init(cfg).custom_shader_animation, CustomShaderAnimation::on);
  }
  // The repeated custom-shader key adds to a list instead of overwriting the earlier path.
  config::StringReader reader(
      "background-image = /pics/a.png\n"
      "background-image-position = bottom-right\n"
      "background-image-fit = cover\n"
      "background-image-repeat = true\n"
      "background-image-opacity = 0.5\n"
      "custom-shader = /s/a.glsl\n"
      "custom-shader = ?/s/b.glsl\n"
      "custom-shader-animation = always\n");
  config::LineIterator lines(reader, "");
  config::FileArgs source(lines);
  ASSERT_TRUE(config::loadIter(cfg, Allocator::heap(), source).ok());
  const DerivedConfig d = DerivedConfig::init(cfg);
  EXPECT_EQ(d.background_image, "/pics/a.png");
  // Both expected positions fit row * 3 + column, counted from zero: center is 1 * 3 + 1 = 4,
  // bottom-right 2 * 3 + 2 = 8.
  EXPECT_EQ(d.background_image_position, 8);
  EXPECT_EQ(d.background_image_fit, 1);
  EXPECT_TRUE(d.background_image_repeat);
  EXPECT_EQ(d.background_image_opacity, 0.5f);
  // The leading ? is stripped from the path and becomes the true flag; file order is kept.
  const std::vector<custom_shader::ShaderPath> want = {{"/s/a.glsl", false}, {"/s/b.glsl", true}};
  EXPECT_EQ(d.custom_shaders, want);
  EXPECT_EQ(ThreadConfig::init(cfg).custom_shader_animation, CustomShaderAnimation::always);
  cfg.deinit();
}

}  // namespace
}  // namespace nuvix::renderer
