#include <algorithm>

#include "os/log.h"
#include "renderer/message.h"
#include "renderer/renderer.h"

namespace nuvix::renderer {

namespace {

constexpr log::Scoped kLog{"generic_renderer"};

// The configured link patterns that compile; one that does not is logged and left out.
std::shared_ptr<const LinkPatterns> compileLinks(const config::Config& c) {
  std::vector<std::string_view> patterns;
  for (size_t i = 0; i < c.link.list.len; ++i)
    patterns.push_back(c.link.list.items[i].regex);
  while (!patterns.empty()) {
    size_t failed = 0;
    auto compiled = LinkPatterns::compile(patterns, &failed);
    if (compiled) return *compiled;
    if (compiled.error() == LinkPatterns::Error::Unavailable) return nullptr;
    kLog.warn("invalid link pattern, ignored pattern={}", log::Escaped{patterns[failed], 128});
    patterns.erase(patterns.begin() + ptrdiff_t(failed));
  }
  return nullptr;
}

}  // namespace

ThreadConfig ThreadConfig::init(const config::Config& c) {
  ThreadConfig t;
  switch (c.custom_shader_animation) {
    case config::CustomShaderAnimation::false_:
      t.custom_shader_animation = CustomShaderAnimation::off;
      break;
    case config::CustomShaderAnimation::true_:
      t.custom_shader_animation = CustomShaderAnimation::on;
      break;
    case config::CustomShaderAnimation::always:
      t.custom_shader_animation = CustomShaderAnimation::always;
      break;
  }
  return t;
}

DerivedConfig DerivedConfig::init(const config::Config& c) {
  DerivedConfig d;
  d.background = {c.background.r, c.background.g, c.background.b};
  d.background_opacity = std::clamp(c.background_opacity, 0.0, 1.0);
  d.minimum_contrast = static_cast<float>(c.minimum_contrast);
  d.window_colorspace = c.window_colorspace == config::WindowColorspace::display_p3
                            ? ColorSpace::display_p3
                            : ColorSpace::srgb;
  switch (c.alpha_blending) {
    case config::AlphaBlending::native:
      d.alpha_blending = AlphaBlending::native;
      break;
    case config::AlphaBlending::linear:
      d.alpha_blending = AlphaBlending::linear;
      break;
    case config::AlphaBlending::linear_corrected:
      d.alpha_blending = AlphaBlending::linear_corrected;
      break;
  }
  d.cells = CellConfig::fromConfig(c);
  for (size_t i = 0; i < c.font_feature.list.len; ++i)
    d.font_features.emplace_back(c.font_feature.list.items[i]);
  d.links = compileLinks(c);
  if (c.background_image) d.background_image = std::string(c.background_image->path);
  d.background_image_opacity = c.background_image_opacity;
  // "center" is the centre of both axes.
  d.background_image_position =
      c.background_image_position == config::BackgroundImagePosition::center
          ? 4
          : static_cast<uint8_t>(c.background_image_position);
  d.background_image_fit = static_cast<uint8_t>(c.background_image_fit);
  d.background_image_repeat = c.background_image_repeat;
  for (size_t i = 0; i < c.custom_shader.list.len; ++i) {
    const config::Path& p = c.custom_shader.list.items[i];
    d.custom_shaders.push_back({std::string(p.path), p.kind == config::Path::Kind::optional});
  }
  return d;
}

}  // namespace nuvix::renderer
