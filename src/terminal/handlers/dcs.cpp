#include "terminal/handlers/dcs.h"

#include "os/log.h"
#include "terminal/vt/remote_log.h"
#include "terminal/vt/text_buffer.h"

namespace nuvix::terminal::handlers {

namespace {
constexpr vt::RemoteLog kLog{"terminal_dcs"};

// A header as a log line shows it: its intermediates, parameters and final byte.
void describe(vt::TextBuffer<128>& out, const vt::Parser::Action::DCS& h) {
  out.put(".{ .intermediates = \"");
  for (uint8_t c : h.intermediates)
    out.putChar(c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?');
  out.put("\", .params = ");
  out.putNumberList(h.params);
  out.put(", .final = '");
  out.putChar(h.final >= 0x20 && h.final < 0x7f ? static_cast<char>(h.final) : '?');
  out.put("' }");
}
}  // namespace

std::string_view enumName(DcsCommand::Tmux t) {
  return t == DcsCommand::Tmux::enter ? "enter" : "exit";
}

DcsCommand DcsHandler::hook(const vt::Parser::Action::DCS& h) {
  state_ = State::ignore;
  buffer_.clear();
  decrqss_len_ = 0;
  const bool one_intermediate = h.intermediates.size() == 1;
  if (h.intermediates.empty() && h.final == 'p' && h.params.size() == 1 && h.params[0] == 1000) {
    state_ = State::tmux;
    DcsCommand c;
    c.tag = DcsCommand::Tag::tmux;
    c.tmux = DcsCommand::Tmux::enter;
    return c;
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
  buffer_.clear();
  state_ = State::ignore;
}

DcsCommand DcsHandler::put(uint8_t byte) {
  switch (state_) {
    case State::inactive:
    case State::ignore:
    case State::tmux:
      // Control-mode notifications are for the tmux client, which plugs in here; until
      // then its bytes are dropped like those of an ignored string.
      break;
    case State::xtgettcap:
      if (buffer_.size() >= max_bytes_) {
        putFailed("OutOfMemory");
      } else if (auto r = buffer_.push(byte); !r) {
        putFailed("OutOfMemory");
      }
      break;
    case State::decrqss:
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
    case State::ignore:
      break;
    case State::xtgettcap: {
      uint8_t* d = buffer_.data();
      for (size_t i = 0; i < buffer_.size(); ++i)
        if (d[i] >= 'a' && d[i] <= 'z') d[i] = static_cast<uint8_t>(d[i] - 'a' + 'A');
      c.tag = DcsCommand::Tag::xtgettcap;
      c.names = buffer_.span();
      break;
    }
    case State::decrqss: {
      using K = DcsCommand::Decrqss;
      c.tag = DcsCommand::Tag::decrqss;
      const std::string_view req(reinterpret_cast<const char*>(decrqss_), decrqss_len_);
      c.decrqss = req == "m"    ? K::sgr
                  : req == "r"  ? K::decstbm
                  : req == "s"  ? K::decslrm
                  : req == " q" ? K::decscusr
                                : K::none;
      break;
    }
    case State::tmux:
      c.tag = DcsCommand::Tag::tmux;
      c.tmux = DcsCommand::Tmux::exit;
      break;
  }
  return c;
}

}  // namespace nuvix::terminal::handlers
