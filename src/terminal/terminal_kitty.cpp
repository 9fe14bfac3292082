/*
 * Presents a terminal to graphics execution through an adapter built for one command and gone when
 * it ends. The adapter keeps no copy of cursor or size and reads both from the terminal when
 * asked.
 */
#include "terminal/terminal_kitty.h"

namespace nuvix::terminal {

page::Coordinate KittyGraphicsTerminal::cursor() const {
  const Screen::Cursor& c = t_.screen().cursor();
  return {c.x, c.y};
}

kitty::GridSize KittyGraphicsTerminal::size() const {
  return {t_.cols(), t_.rows(), t_.widthPx(), t_.heightPx()};
}

std::optional<kitty::Response> executeKittyGraphics(Allocator allocator, Terminal& terminal,
                                                    const kitty::Command& command,
                                                    kitty::MediaPolicy policy,
                                                    kitty::LockRelease* release) {
  KittyGraphicsTerminal target(terminal, release);
  return kitty::execute(allocator, target, command, policy);
}

}  // namespace nuvix::terminal
