// The device control strings a live terminal understands: DECRQSS (DCS $ q), XTGETTCAP
// (DCS + q) and tmux control mode (DCS 1000 p), whose lines go through the control-mode
// parser and come out as one command per notification. The handler collects a
// string's data as the stream delivers it and turns each finished string into a
// command for the stream handler; everything else is logged and dropped.
//
//   DcsHandler dcs(alloc);
//   handle(dcs.hook(header));   // then handle(dcs.put(b)) per byte, handle(dcs.unhook())
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "datastruct/allocator.h"
#include "terminal/kitty/byte_buffer.h"
#include "terminal/tmux/control.h"
#include "terminal/vt/parser.h"

namespace nuvix::terminal::handlers {

struct DcsCommand {
  enum class Tag : uint8_t { none, xtgettcap, decrqss, tmux };
  enum class Decrqss : uint8_t { none, sgr, decscusr, decstbm, decslrm };

  Tag tag = Tag::none;
  // xtgettcap: hex-encoded capability names, upper-cased, separated by ";".
  std::span<const uint8_t> names;
  Decrqss decrqss = Decrqss::none;
  // tmux: one control-mode notification; its byte strings stay valid until the next byte.
  tmux::Notification tmux;

  static DcsCommand none() { return {}; }
  static DcsCommand control(const tmux::Notification& n) {
    DcsCommand c;
    c.tag = Tag::tmux;
    c.tmux = n;
    return c;
  }
};

class DcsHandler {
 public:
  // The most data bytes one XTGETTCAP string may carry.
  static constexpr size_t kMaxBytes = 1 << 20;

  explicit DcsHandler(Allocator allocator = Allocator::heap(), size_t max_bytes = kMaxBytes)
      : buffer_(allocator), tmux_(allocator, max_bytes), max_bytes_(max_bytes) {}

  // Whether DCS 1000 p enters tmux control mode; off, the string is ignored. Off for a
  // bare handler; a surface's stream handler turns it on from its I/O configuration.
  bool allow_tmux = false;

  DcsCommand hook(const vt::Parser::Action::DCS& header);
  DcsCommand put(uint8_t byte);
  // The finished string's command; its names stay valid until release().
  DcsCommand unhook();
  // Frees what the last string collected.
  void release() { buffer_.clear(); }

  bool inTmuxMode() const { return state_ == State::tmux; }
  // In control mode with the parser still reading lines: escapes inside the string are
  // data (command output holds raw escape sequences); once it broke they end it again.
  bool keepsEscapes() const {
    return state_ == State::tmux && tmux_.state() != tmux::ControlParser::State::broken;
  }

 private:
  enum class State : uint8_t { inactive, ignore, xtgettcap, decrqss, tmux };
  void putFailed(std::string_view error);

  kitty::ByteBuffer buffer_;
  tmux::ControlParser tmux_;
  size_t max_bytes_;
  State state_ = State::inactive;
  // Control mode failed on a byte and the rest of its string is ignored: the string's
  // end still ends control mode.
  bool exit_at_unhook_ = false;
  uint8_t decrqss_[2] = {};
  uint8_t decrqss_len_ = 0;
};

// The complete XTGETTCAP reply for one hex-encoded capability name (upper-case hex
// digits), pointing at static bytes; empty when the name is not one of ours.
std::string_view xtgettcapReply(std::string_view hex_name);

}  // namespace nuvix::terminal::handlers
