// What the surface knows of an attached inspector: the inspector is built on the surface,
// so the surface reaches it only through this interface. The surface owns the attached
// inspector; the output path, the key path and the mouse paths feed it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "datastruct/alloc_error.h"
#include "datastruct/allocator.h"
#include "datastruct/result.h"
#include "input/binding.h"
#include "input/key.h"
#include "input/key_event.h"
#include "terminal/page/page_list.h"
#include "termio/termio.h"

namespace nuvix::surface {

// One recorded key event. Its two byte strings are owned, allocated with the surface's
// allocator; `deinit` frees them. Plain data, so that rings can hold it.
struct InspectorKeyEvent {
  uint8_t* utf8 = nullptr;  // the key's text (none when empty)
  size_t utf8_len = 0;
  input::KeyEvent::Action action = input::KeyEvent::Action::press;
  input::key::Key key = input::key::Key::unidentified;
  input::Mods mods = 0;
  bool composing = false;
  // The binding action the key triggered.
  bool has_binding = false;
  input::Binding::Action::Tag binding{};
  uint8_t* pty = nullptr;  // the bytes the key sent to the pty (none when empty)
  size_t pty_len = 0;
  bool expanded = false;  // the event's row is open in the Keyboard window

  std::string_view text() const { return {reinterpret_cast<const char*>(utf8), utf8_len}; }
  std::string_view ptyBytes() const { return {reinterpret_cast<const char*>(pty), pty_len}; }
  void deinit(Allocator alloc) {
    if (utf8_len > 0) alloc.free(utf8, utf8_len, 1);
    if (pty_len > 0) alloc.free(pty, pty_len, 1);
    utf8 = pty = nullptr;
    utf8_len = pty_len = 0;
  }
};

// A cell the picker took: viewport position and what the cell holds.
struct PickedCell {
  uint32_t row = 0;
  uint32_t col = 0;
  uint32_t codepoint = 0;  // 0 for an empty cell
  // The grapheme's further code points; owned by the inspector once handed over.
  uint32_t* extra_codepoints = nullptr;
  size_t extra_len = 0;
  terminal::page::Style style;
  terminal::page::Cell::Wide wide = terminal::page::Cell::Wide::narrow;
};

class InspectorLink : public termio::OutputRecorder {
 public:
  ~InspectorLink() override = default;

  // Takes ownership of the event's byte strings on success; out of memory otherwise.
  virtual Result<void, datastruct::AllocError> recordKeyEvent(const InspectorKeyEvent& event) = 0;
  // The pointer moved: its position in surface pixels and the cell under it.
  virtual void setHover(double x, double y, std::optional<terminal::page::PageList::Pin> pin) = 0;
  // Whether the next left press on the terminal is the cell picker's.
  virtual bool cellPickRequested() const = 0;
  // The picker's cell (its code points are the inspector's from now on).
  virtual void cellPicked(const PickedCell& cell) = 0;
};

}  // namespace nuvix::surface
