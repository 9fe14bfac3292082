// Which of the terminal's kept colours an OSC or a kitty colour request names: the
// foreground, the background and the cursor colour. The others are not kept.
#pragma once

#include <optional>

#include "terminal/kitty/color.h"
#include "terminal/terminal.h"
#include "terminal/vt/osc_color.h"

namespace nuvix::terminal::handlers {

inline std::optional<Terminal::Colors::Dynamic> keptColor(vt::DynamicColor c) {
  using Dynamic = Terminal::Colors::Dynamic;
  switch (c) {
    case vt::DynamicColor::foreground:
      return Dynamic::foreground;
    case vt::DynamicColor::background:
      return Dynamic::background;
    case vt::DynamicColor::cursor:
      return Dynamic::cursor;
    default:
      return std::nullopt;
  }
}

inline std::optional<Terminal::Colors::Dynamic> keptColor(kitty::ColorSpecial c) {
  using Dynamic = Terminal::Colors::Dynamic;
  switch (c) {
    case kitty::ColorSpecial::foreground:
      return Dynamic::foreground;
    case kitty::ColorSpecial::background:
      return Dynamic::background;
    case kitty::ColorSpecial::cursor:
      return Dynamic::cursor;
    default:
      return std::nullopt;
  }
}

}  // namespace nuvix::terminal::handlers
