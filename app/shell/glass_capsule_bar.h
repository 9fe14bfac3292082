// The glass bar that every floating control over the terminal sits on (the window
// indicator, the settings button, the notification banner): a fixed unit height of 38 pt
// (or the padded content's own height), content padded 14 pt at the sides by default, and
// a rounded shape of 19 pt corners tinted from the terminal theme. The bar has no state or
// behaviour: it lays its content out and paints its material.
#pragma once

#include <optional>

#include "platform/ui/geometry.h"
#include "runtime/theme.h"

typedef struct _cairo cairo_t;

namespace velmoterm::shell {

struct GlassCapsuleBar {
  static constexpr double unitHeight = 38;
  // Half the unit height: a bar of one unit is a full capsule.
  static constexpr double sharedCornerRadius = 19;
  // The theme's bright background at half opacity, read afresh on every call.
  static runtime::Color sharedTint();

  double heightMultiplier = 1;
  std::optional<double> fixedWidth;  // exact width of the content area; wins over maxWidth
  std::optional<double> maxWidth;    // upper bound of the content area's width
  bool fitContentHeight = false;
  double horizontalContentPadding = 14;
  double verticalContentPadding = 0;

  struct Layout {
    platform::ui::Size bar;
    // Where the content goes in the bar, at its own size (narrowed to the content
    // area's width where that is smaller); leading-aligned, centred vertically.
    platform::ui::Rect content;
  };
  // The bar around content of `content` size.
  Layout layout(platform::ui::Size content) const;

  // The glass: the tinted shape with a soft highlight, in a bar of `size`.
  static void paintGlass(cairo_t* cr, platform::ui::Size size, double opacity = 1);
};

}  // namespace velmoterm::shell
