// The VT-event recorder: the handler of the inspector's own VT stream, which runs beside
// the terminal's stream and turns each escape sequence the surface receives into a
// readable event (sequence number, kind, description, details, the cursor and scrolling
// region of that moment). The newest 100 events stay in a ring.
//
//   VTHandler h(ring, terminal, filter, allocator);
//   terminal::vt::Stream<VTHandler> stream(h);
//   stream.nextNonUtf8(byte);        // events land in `ring`
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "datastruct/alloc_error.h"
#include "datastruct/allocator.h"
#include "datastruct/circ_buf.h"
#include "datastruct/result.h"
#include "terminal/page/style.h"
#include "terminal/screen.h"
#include "terminal/terminal.h"
#include "terminal/vt/parser.h"
#include "terminal/vt/stream_action.h"

struct ImGuiTextFilter;

namespace nuvix::inspector::termio {

using datastruct::AllocError;

// What the windows show of a cursor: its value fields, copied.
struct CursorCopy {
  uint16_t x = 0;
  uint16_t y = 0;
  terminal::Screen::CursorShape shape = terminal::Screen::CursorShape::block;
  bool pending_wrap = false;
  terminal::page::Style style;

  static CursorCopy of(const terminal::Screen::Cursor& c) {
    return {c.x, c.y, c.shape, c.pending_wrap, c.style};
  }
};

struct VTEvent {
  enum class Kind : uint8_t { print, execute, csi, esc, osc, dcs, apc };
  // One detail: a fixed key and an owned, NUL-terminated value.
  struct Entry {
    const char* key = nullptr;
    char* value = nullptr;
    size_t value_len = 0;  // without the NUL
  };
  static constexpr size_t kMaxEntries = 5;

  uint64_t seq = 0;
  char* description = nullptr;  // owned, NUL-terminated
  size_t description_len = 0;   // without the NUL
  CursorCopy cursor;
  Entry metadata[kMaxEntries];
  uint8_t metadata_len = 0;
  terminal::Terminal::ScrollingRegion scroll_region;
  Kind kind = Kind::print;
  bool row_selected = false;

  std::string_view descriptionText() const { return {description, description_len}; }
  // The value under `key`, or none.
  const char* find(std::string_view key) const;
  // Frees the description and every value.
  void deinit(Allocator alloc);
  // Puts the decimal text of `value` under `key`.
  Result<void, AllocError> encodeMetadataSingle(Allocator alloc, const char* key, uint8_t value);
  // Puts an owned copy of `value` under `key`.
  Result<void, AllocError> putMetadata(Allocator alloc, const char* key, std::string_view value);
};

std::string_view kindName(VTEvent::Kind kind);

using VTEventRing = datastruct::CircBuf<VTEvent>;
inline constexpr size_t kMaxVTEvents = 100;

// The handler of the recorder stream. It implements only the manual hook: every action
// the parser produces inside a sequence is offered to it and taken.
class VTHandler {
 public:
  using Error = AllocError;
  using Res = Result<void, Error>;

  // The set of excluded action tags, bit n for Parser::Action::Tag n.
  static constexpr uint16_t bit(terminal::vt::Parser::Action::Tag tag) {
    return static_cast<uint16_t>(1u << static_cast<unsigned>(tag));
  }

  // `ring`, `terminal` and `filter` must outlive the handler; the terminal is read under
  // the renderer-state lock, which the feeding thread holds.
  VTHandler(VTEventRing& ring, const terminal::Terminal& terminal, ImGuiTextFilter& filter,
            Allocator alloc)
      : ring_(&ring), terminal_(&terminal), filter_(&filter), alloc_(alloc) {}

  uint64_t next_seq = 1;
  uint16_t excluded_actions = bit(terminal::vt::Parser::Action::Tag::print);
  bool recording = true;

  ImGuiTextFilter& textFilter() { return *filter_; }

  // Records `action` (or skips it); true: the stream does nothing more with it.
  Result<bool, Error> handleActionManually(const terminal::vt::Parser::Action& action);

  // Every other stream action does nothing here.
  template <terminal::vt::Action A>
  Res vt(const terminal::vt::Payload<A>&) {
    return ok();
  }

 private:
  Res build(const terminal::vt::Parser::Action& action, VTEvent& event);
  bool passes(const VTEvent& event) const;
  Res store(const VTEvent& event);

  VTEventRing* ring_;
  const terminal::Terminal* terminal_;
  ImGuiTextFilter* filter_;
  Allocator alloc_;
};

// Frees every event of the ring and empties it; the capacity stays.
void clearEvents(VTEventRing& ring, Allocator alloc);

}  // namespace nuvix::inspector::termio
