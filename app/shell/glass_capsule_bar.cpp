#include "shell/glass_capsule_bar.h"

#include <cairo.h>

#include <algorithm>

#include "runtime/app_theme.h"
#include "shell/chrome_paint.h"

namespace velmoterm::shell {

runtime::Color GlassCapsuleBar::sharedTint() {
  return runtime::withAlpha(runtime::AppTheme::terminalBackgroundBright(), 0.5);
}

GlassCapsuleBar::Layout GlassCapsuleBar::layout(platform::ui::Size content) const {
  double areaWidth = content.width;
  if (fixedWidth)
    areaWidth = *fixedWidth;
  else if (maxWidth)
    areaWidth = std::min(content.width, *maxWidth);
  const double contentWidth = std::min(content.width, areaWidth);
  const double padded = content.height + 2 * verticalContentPadding;
  const double height = fitContentHeight ? padded : unitHeight * heightMultiplier;
  Layout l;
  l.bar = {areaWidth + 2 * horizontalContentPadding, height};
  l.content = {horizontalContentPadding, (height - content.height) / 2, contentWidth,
               content.height};
  return l;
}

void GlassCapsuleBar::paintGlass(cairo_t* cr, platform::ui::Size size, double opacity) {
  // Nothing behind a view reaches its painting here, so the glass cannot blur what lies
  // beneath: a frosted base of the terminal's ground stands in for the blur's averaging,
  // then come the tint, a light sheen from the top and a hairline rim.
  roundedRectPath(cr, 0, 0, size.width, size.height, sharedCornerRadius);
  setColor(cr, runtime::AppTheme::terminalBackground(), 0.6 * opacity);
  cairo_fill_preserve(cr);
  setColor(cr, sharedTint(), opacity);
  cairo_fill_preserve(cr);
  cairo_pattern_t* sheen = cairo_pattern_create_linear(0, 0, 0, size.height);
  cairo_pattern_add_color_stop_rgba(sheen, 0, 1, 1, 1, 0.10 * opacity);
  cairo_pattern_add_color_stop_rgba(sheen, 0.5, 1, 1, 1, 0.02 * opacity);
  cairo_pattern_add_color_stop_rgba(sheen, 1, 1, 1, 1, 0.0);
  cairo_set_source(cr, sheen);
  cairo_fill(cr);
  cairo_pattern_destroy(sheen);
  roundedRectPath(cr, 0.25, 0.25, size.width - 0.5, size.height - 0.5, sharedCornerRadius - 0.25);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.16 * opacity);
  cairo_set_line_width(cr, 0.5);
  cairo_stroke(cr);
}

}  // namespace velmoterm::shell
