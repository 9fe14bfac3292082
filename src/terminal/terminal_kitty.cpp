#include "terminal/terminal_kitty.h"

namespace nuvix::terminal {

page::Coordinate KittyGraphicsTerminal::cursor() const {
  const Screen::Cursor& c = t_.screen().cursor;
  return {c.x, c.y};
}

kitty::graphics_storage::GridSize KittyGraphicsTerminal::size() const {
  return {t_.cols, t_.rows, t_.width_px, t_.height_px};
}

std::optional<kitty::graphics_command::Response> executeKittyGraphics(
    Allocator allocator, Terminal& terminal, const kitty::graphics_command::Command& command,
    kitty::graphics_image::MediaPolicy policy) {
  KittyGraphicsTerminal target(terminal);
  return kitty::graphics_exec::execute(allocator, target, command, policy);
}

}  // namespace nuvix::terminal
