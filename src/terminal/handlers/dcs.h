// The device control strings a live terminal understands: DECRQSS (DCS $ q), XTGETTCAP
// (DCS + q) and the tmux control-mode hand-off (DCS 1000 p). The handler collects a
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
#include "terminal/vt/parser.h"

namespace nuvix::terminal::handlers {

struct DcsCommand {
  enum class Tag : uint8_t { none, xtgettcap, decrqss, tmux };
  enum class Decrqss : uint8_t { none, sgr, decscusr, decstbm, decslrm };
  enum class Tmux : uint8_t { enter, exit };

  Tag tag = Tag::none;
  // xtgettcap: hex-encoded capability names, upper-cased, separated by ";".
  std::span<const uint8_t> names;
  Decrqss decrqss = Decrqss::none;
  Tmux tmux = Tmux::enter;

  static DcsCommand none() { return {}; }
};
std::string_view enumName(DcsCommand::Tmux t);

class DcsHandler {
 public:
  // The most data bytes one XTGETTCAP string may carry.
  static constexpr size_t kMaxBytes = 1 << 20;

  explicit DcsHandler(Allocator allocator = Allocator::heap(), size_t max_bytes = kMaxBytes)
      : buffer_(allocator), max_bytes_(max_bytes) {}

  DcsCommand hook(const vt::Parser::Action::DCS& header);
  DcsCommand put(uint8_t byte);
  // The finished string's command; its names stay valid until release().
  DcsCommand unhook();
  // Frees what the last string collected.
  void release() { buffer_.clear(); }

  bool inTmuxMode() const { return state_ == State::tmux; }

 private:
  enum class State : uint8_t { inactive, ignore, xtgettcap, decrqss, tmux };
  void putFailed(std::string_view error);

  kitty::ByteBuffer buffer_;
  size_t max_bytes_;
  State state_ = State::inactive;
  uint8_t decrqss_[2] = {};
  uint8_t decrqss_len_ = 0;
};

// The complete XTGETTCAP reply for one hex-encoded capability name (upper-case hex
// digits), pointing at static bytes; empty when the name is not one of ours.
std::string_view xtgettcapReply(std::string_view hex_name);

}  // namespace nuvix::terminal::handlers
