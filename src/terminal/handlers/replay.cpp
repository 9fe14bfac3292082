#include <array>

#include "terminal/handlers/readonly.h"
#include "terminal/tmux/viewer.h"
#include "terminal/vt/stream.h"

namespace nuvix::terminal::handlers {

Result<void, Terminal::Error> replayInto(Terminal& terminal, std::string_view bytes,
                                         bool tmux_escaped) {
  vt::Stream<ReadonlyHandler> stream(ReadonlyHandler{&terminal});
  if (!tmux_escaped) return stream.nextSlice(bytes);
  // Decoded a piece at a time on the stack: the stream keeps its state between pieces.
  std::array<char, 4096> decoded;
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t n = tmux::decodeOctalEscapes(bytes, pos, decoded);
    if (auto r = stream.nextSlice(std::string_view(decoded.data(), n)); !r) return r;
  }
  return ok();
}

}  // namespace nuvix::terminal::handlers
