/*
 * Runs one device control string at a time through a state machine: hook picks the state from the
 * header, put gathers or parses each byte under that state, and unhook turns the result into a
 * command and goes back to inactive. The two queries answer only at unhook, while tmux control
 * mode can return a command from any of the three calls. A byte that cannot be taken moves the
 * string to ignore, which drops the rest of it.
 */
#include "terminal/handlers/dcs.h"

#include <utility>

#include "os/log.h"
#include "terminal/vt/remote_log.h"
#include "terminal/vt/text_buffer.h"

namespace nuvix::terminal::handlers {

namespace {
constexpr vt::RemoteLog kLog{"terminal_dcs"};

// A header as a log line shows it: its intermediates, parameters and final byte.
void describe(vt::TextBuffer<128>& out, const vt::Parser::Action::DCS& h) {
  out.put(".{ .intermediates = \"");
  // Bytes outside printable ASCII show as `?`, so control bytes from the remote side do not reach
  // the log.
  for (uint8_t c : h.intermediates)
    out.putChar(c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?');
  out.put("\", .params = ");
  out.putNumberList(h.params);
  out.put(", .final = '");
  out.putChar(h.final >= 0x20 && h.final < 0x7f ? static_cast<char>(h.final) : '?');
  out.put("' }");
}
}  // namespace

DcsCommand DcsHandler::hook(const vt::Parser::Action::DCS& h) {
  // Starting in ignore lets each early return below leave a state that drops the string's bytes; a
  // real state is set only once its collector is ready.
  state_ = State::ignore;
  buffer_.clear();
  tmux_.deinit();
  exit_at_unhook_ = false;
  decrqss_len_ = 0;
  const bool one_intermediate = h.intermediates.size() == 1;
  if (h.intermediates.empty() && h.final == 'p' && h.params.size() == 1 && h.params[0] == 1000) {
    if (!allow_tmux) {
      kLog.info("tmux control mode is not enabled, will ignore hook");
      return DcsCommand::none();
    }
    if (auto r = tmux_.init(); !r) {
      kLog.info("error initializing DCS hook, will ignore hook err={}", r.error());
      return DcsCommand::none();
    }
    state_ = State::tmux;
    return DcsCommand::control(tmux::Notification::make(tmux::Notification::Tag::enter));
  }
  if (one_intermediate && h.intermediates[0] == '+' && h.final == 'q') {
    if (auto r = buffer_.reserve(128); !r) {
      kLog.info("error initializing DCS hook, will ignore hook err={}", r.error());
      return DcsCommand::none();
    }
    state_ = State::xtgettcap;
    return DcsCommand::none();
  }
  if (one_intermediate && h.intermediates[0] == '$' && h.final == 'q') {
    state_ = State::decrqss;
    return DcsCommand::none();
  }
  vt::TextBuffer<128> text;
  describe(text, h);
  kLog.info("unknown DCS hook: {}", text.view());
  return DcsCommand::none();
}

void DcsHandler::putFailed(std::string_view error) {
  kLog.info("error putting byte into DCS handler err=error.{}", error);
  // The viewer must not outlive control mode: the string's end still says `exit`.
  exit_at_unhook_ = state_ == State::tmux;
  buffer_.clear();
  tmux_.deinit();
  // Set last, since the exit flag above is worked out from the old state.
  state_ = State::ignore;
}

DcsCommand DcsHandler::put(uint8_t byte) {
  switch (state_) {
    case State::inactive:
    case State::ignore:
      break;
    case State::tmux: {
      auto r = tmux_.put(byte);
      if (!r) {
        putFailed("OutOfMemory");
      } else if (*r) {
        return DcsCommand::control(**r);
      }
      break;
    }
    case State::xtgettcap:
      // Checked before the push, so exactly max_bytes_ bytes fit and one more discards the whole
      // string.
      if (buffer_.size() >= max_bytes_) {
        putFailed("OutOfMemory");
      } else if (auto r = buffer_.push(byte); !r) {
        putFailed("OutOfMemory");
      }
      break;
    case State::decrqss:
      // The longest request known to unhook, ` q`, has two bytes; a third fails the string, so a
      // cut-off request is not mistaken for a real one.
      if (decrqss_len_ >= 2) {
        putFailed("OutOfMemory");
      } else {
        decrqss_[decrqss_len_++] = byte;
      }
      break;
  }
  return DcsCommand::none();
}

DcsCommand DcsHandler::unhook() {
  DcsCommand c;
  const State state = std::exchange(state_, State::inactive);
  switch (state) {
    case State::inactive:
      break;
    case State::ignore:
      if (std::exchange(exit_at_unhook_, false))
        c = DcsCommand::control(tmux::Notification::make(tmux::Notification::Tag::exit));
      break;
    case State::xtgettcap: {
      uint8_t* d = buffer_.data();
      // Upper-cased in place, `6b` becoming `6B`; names then points into buffer_, so the buffer is
      // left for release() to clear.
      for (size_t i = 0; i < buffer_.size(); ++i)
        if (d[i] >= 'a' && d[i] <= 'z') d[i] = static_cast<uint8_t>(d[i] - 'a' + 'A');
      c.tag = DcsCommand::Tag::xtgettcap;
      c.names = buffer_.span();
      break;
    }
    case State::decrqss: {
      using K = DcsCommand::Decrqss;
      c.tag = DcsCommand::Tag::decrqss;
      // An empty or unknown request keeps the decrqss tag with kind none, unlike an ignored
      // string, whose tag is none.
      const std::string_view req(reinterpret_cast<const char*>(decrqss_), decrqss_len_);
      c.decrqss = req == "m"    ? K::sgr
                  : req == "r"  ? K::decstbm
                  : req == "s"  ? K::decslrm
                  : req == " q" ? K::decscusr
                                : K::none;
      break;
    }
    case State::tmux:
      tmux_.deinit();
      c = DcsCommand::control(tmux::Notification::make(tmux::Notification::Tag::exit));
      break;
  }
  return c;
}

}  // namespace nuvix::terminal::handlers
