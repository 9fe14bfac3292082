// Application program command strings: the only one understood is a kitty graphics
// command (first byte "G"), parsed byte by byte as it arrives and completed into a
// command when the string ends. Any other string is dropped.
//
//   ApcHandler apc;
//   apc.start(kitty::maxPayloadFor(store_limit)); for (b : body) apc.put(b);
//   if (auto cmd = apc.end()) execute(*cmd);
//
// A kitty command gathers at most `max_payload` payload bytes: past that (no image the
// store accepts could need more) the command is dropped with a diagnostic, and the rest
// of the string is discarded unread until its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "datastruct/allocator.h"
#include "terminal/kitty/graphics_command.h"

namespace nuvix::terminal::handlers {

class ApcHandler {
 public:
  explicit ApcHandler(Allocator allocator = Allocator::heap()) : allocator_(allocator) {}

  void start(size_t max_payload = kitty::kMaxPayloadBytes);
  void put(uint8_t byte);
  // The completed kitty command, if the string was one and parsed; the state is
  // inactive afterwards. Errors are logged.
  std::optional<kitty::Command> end();

 private:
  enum class State : uint8_t { inactive, ignore, identify, kitty };

  Allocator allocator_;
  State state_ = State::inactive;
  size_t max_payload_ = kitty::kMaxPayloadBytes;
  std::optional<kitty::CommandParser> parser_;
};

}  // namespace nuvix::terminal::handlers
