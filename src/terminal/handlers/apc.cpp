/*
 * Runs one string at a time through a small state machine: start arms it, put picks a path from
 * the first byte and then feeds the parser, and end yields the result. The parser exists only in
 * the kitty state, so each way out of that state also resets it.
 */
#include "terminal/handlers/apc.h"

#include "terminal/vt/remote_log.h"

namespace nuvix::terminal::handlers {

namespace {
constexpr vt::RemoteLog kLog{"terminal_apc"};
}  // namespace

void ApcHandler::start(size_t max_payload) {
  parser_.reset();  // a string that never ended
  state_ = State::identify;
  max_payload_ = max_payload;
}

void ApcHandler::put(uint8_t byte) {
  switch (state_) {
    case State::ignore:
      return;
    case State::inactive:
    case State::identify:
      // The "G" only selects the parser and is not fed to it.
      if (byte == 'G') {
        parser_.emplace(allocator_, max_payload_);
        state_ = State::kitty;
      } else {
        state_ = State::ignore;
      }
      return;
    case State::kitty:
      if (auto r = parser_->feed(byte); !r) {
        if (r.error() == kitty::CommandError::PayloadTooLarge)
          kLog.warn("kitty graphics payload too large, discarded to its end max_size={}",
                    max_payload_);
        else
          kLog.warn("kitty graphics protocol error: {}", r.error());
        parser_.reset();
        // Ignoring the remainder also limits a bad string to one warning.
        state_ = State::ignore;
      }
      return;
  }
}

std::optional<kitty::Command> ApcHandler::end() {
  // The state is cleared before the early returns, so no outcome leaves the handler active.
  const State state = std::exchange(state_, State::inactive);
  if (state != State::kitty) return std::nullopt;
  auto command = parser_->complete();
  parser_.reset();
  if (!command) {
    kLog.warn("kitty graphics protocol error: {}", command.error());
    return std::nullopt;
  }
  return std::move(*command);
}

}  // namespace nuvix::terminal::handlers
