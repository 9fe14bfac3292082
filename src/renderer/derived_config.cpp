#include <algorithm>

#include "renderer/renderer.h"

namespace nuvix::renderer {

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
  return d;
}

}  // namespace nuvix::renderer
