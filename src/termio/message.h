// The messages of a surface's I/O thread: one fixed 40-byte record, copied by value into
// the thread's 64-slot mailbox.
//
//   auto m = Message::writeReq(alloc, reply);   // inline up to 38 bytes, else a copy
//   Message::writeStable(kLiteral);              // bytes that live as long as the program
//   Message::resize(size);  Message::focused(true);  ...
//
// The payload sits in a byte area read and written through memcpy, so the record needs
// no alignment and stays at 40 bytes whatever it carries. `change_config` and
// `write_alloc` own memory that the receiver (or a sender whose push failed) frees with
// `deinit`; nothing else in a message owns anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

#include "datastruct/alloc_error.h"
#include "datastruct/allocator.h"
#include "datastruct/result.h"
#include "renderer/size.h"
#include "terminal/handlers/live.h"
#include "terminal/terminal.h"

namespace nuvix::termio {

struct DerivedConfig;

// The four size reports the I/O thread formats.
using SizeReportStyle = terminal::handlers::SizeReport;

class Message {
 public:
  enum class Tag : uint8_t {
    crash = 0,
    change_config = 1,
    inspector = 2,
    resize = 3,
    size_report = 4,
    clear_screen = 5,
    scroll_viewport = 6,
    selection_scroll = 7,
    jump_to_prompt = 8,
    start_synchronized_output = 9,
    linefeed_mode = 10,
    focused = 11,
    write_small = 12,
    write_stable = 13,
    write_alloc = 14,
  };

  static constexpr size_t kSmallCapacity = 38;

  // The configuration change: the record and the allocator it was made with.
  struct ChangeConfig {
    const Allocator* allocator;
    DerivedConfig* config;
  };
  // Bytes written elsewhere: borrowed (stable) or owned with their allocator (alloc).
  struct WriteSlice {
    const Allocator* allocator;  // alloc only
    const uint8_t* ptr;
    uint64_t len;
  };

  // An empty write.
  Message() = default;

  static Message crash() { return Message(Tag::crash); }
  // Takes ownership of `config`, made with `*allocator` (which must outlive the message).
  static Message changeConfig(const Allocator* allocator, DerivedConfig* config) {
    return with(Tag::change_config, ChangeConfig{allocator, config});
  }
  static Message inspector(bool attached) { return with(Tag::inspector, attached); }
  static Message resize(const renderer::Size& size) { return with(Tag::resize, size); }
  static Message sizeReport(SizeReportStyle style) { return with(Tag::size_report, style); }
  static Message clearScreen(bool history) { return with(Tag::clear_screen, history); }
  static Message scrollViewport(terminal::Terminal::ScrollViewport request) {
    return with(Tag::scroll_viewport, request);
  }
  static Message selectionScroll(bool active) { return with(Tag::selection_scroll, active); }
  static Message jumpToPrompt(int64_t delta) { return with(Tag::jump_to_prompt, delta); }
  static Message startSynchronizedOutput() { return Message(Tag::start_synchronized_output); }
  static Message linefeedMode(bool on) { return with(Tag::linefeed_mode, on); }
  static Message focused(bool focused) { return with(Tag::focused, focused); }

  // A write of `bytes`: inline when they fit in 38 bytes, otherwise a copy of exactly
  // their length from `*allocator`, which must outlive the message. OutOfMemory when the
  // copy cannot be made.
  static Result<Message, datastruct::AllocError> writeReq(const Allocator* allocator,
                                                          std::span<const uint8_t> bytes);
  static Result<Message, datastruct::AllocError> writeReq(const Allocator* allocator,
                                                          std::string_view bytes) {
    return writeReq(allocator, asBytes(bytes));
  }
  // A write of bytes that stay valid for the life of the program; never freed.
  static Message writeStable(std::span<const uint8_t> bytes) {
    return with(Tag::write_stable, WriteSlice{nullptr, bytes.data(), bytes.size()});
  }
  static Message writeStable(std::string_view bytes) { return writeStable(asBytes(bytes)); }

  Tag tag() const { return tag_; }
  bool isWrite() const { return tag_ >= Tag::write_small; }

  // Payload readers; each is meaningful only for its tags.
  bool flag() const {
    return get<bool>();
  }  // inspector, clear_screen, selection_scroll,
     // linefeed_mode, focused
  renderer::Size size() const { return get<renderer::Size>(); }
  SizeReportStyle sizeReportStyle() const { return get<SizeReportStyle>(); }
  terminal::Terminal::ScrollViewport scrollRequest() const {
    return get<terminal::Terminal::ScrollViewport>();
  }
  int64_t promptDelta() const { return get<int64_t>(); }
  ChangeConfig changeConfigPayload() const { return get<ChangeConfig>(); }
  // The bytes of a write message.
  std::span<const uint8_t> writeBytes() const;

  // Frees what the message owns (the bytes of write_alloc, the record of change_config)
  // and leaves it an empty write.
  void deinit();

 private:
  explicit Message(Tag tag) : tag_(tag) {}

  template <class T>
  static Message with(Tag tag, const T& value) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= kSmallCapacity);
    Message m(tag);
    std::memcpy(m.bytes_, &value, sizeof(T));
    return m;
  }
  template <class T>
  T get() const {
    T value;
    std::memcpy(&value, bytes_, sizeof(T));
    return value;
  }
  static std::span<const uint8_t> asBytes(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
  }

  Tag tag_ = Tag::write_small;  // a default message is an empty write, never a crash
  uint8_t small_len_ = 0;       // write_small: 0..38
  uint8_t bytes_[kSmallCapacity] = {};
};

static_assert(sizeof(Message) == 40);
static_assert(std::is_trivially_copyable_v<Message>);

}  // namespace nuvix::termio
