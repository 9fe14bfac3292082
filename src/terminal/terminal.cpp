#include "terminal/terminal.h"

#include <new>

#include "os/log.h"

namespace nuvix::terminal {

namespace {
constexpr log::Scoped kLog{"terminal"};
}  // namespace

// ---- screen set ----

void ScreenSet::put(Key key, Screen* screen) {
  slots[static_cast<uint8_t>(key)] = screen;
  present |= static_cast<uint8_t>(1u << static_cast<uint8_t>(key));
}

void ScreenSet::remove(Allocator alloc, Key key) {
  Screen* s = get(key);
  if (s == nullptr) return;
  s->~Screen();
  alloc.free(s, sizeof(Screen), alignof(Screen));
  slots[static_cast<uint8_t>(key)] = nullptr;
  present &= static_cast<uint8_t>(~(1u << static_cast<uint8_t>(key)));
  if (active == s) active = nullptr;
}

void ScreenSet::deinit(Allocator alloc) {
  remove(alloc, Key::alternate);
  remove(alloc, Key::primary);
  active = nullptr;
  active_key = Key::primary;
}

// ---- life cycle ----

Result<void, Terminal::Error> Terminal::init(Allocator alloc, const Options& o) {
  deinit();
  alloc_ = alloc;
  void* mem = alloc.alloc(sizeof(Screen), alignof(Screen));
  if (mem == nullptr) return Err(Error::OutOfMemory);
  auto* primary = new (mem) Screen();
  Screen::Options so;
  so.cols = o.cols;
  so.rows = o.rows;
  so.max_scrollback = o.max_scrollback;
  so.image_storage_limit = kDefaultImageStorageLimit;
  if (auto r = primary->init(alloc, so); !r) {
    primary->~Screen();
    alloc.free(mem, sizeof(Screen), alignof(Screen));
    return r;
  }
  screens = ScreenSet();
  screens.put(ScreenSet::Key::primary, primary);
  screens.active = primary;
  auto tabs = Tabstops::init(alloc, o.cols, 8);
  if (!tabs) {
    screens.deinit(alloc);
    return Err(Error::OutOfMemory);
  }
  tabstops = std::move(*tabs);
  rows = o.rows;
  cols = o.cols;
  width_px = 0;
  height_px = 0;
  scrolling_region = {0, static_cast<uint16_t>(o.rows - 1), 0, static_cast<uint16_t>(o.cols - 1)};
  pwd = Pwd();
  previous_char.reset();
  colors = o.colors;
  modes = modes::ModeState::init(o.default_modes);
  mouse_shape = mouse_shape::MouseShape::text;
  flags = Flags();
  status_display = StatusDisplay::main;
  initialised_ = true;
  return ok();
}

void Terminal::deinit() {
  if (!initialised_) return;
  tabstops.deinit();
  screens.deinit(alloc_);
  alloc_.free(pwd.data, pwd.capacity, 1);
  pwd = Pwd();
  initialised_ = false;
}

// ---- printing ----

Result<void, Terminal::Error> Terminal::print(uint32_t) {
  return ok();
}
Result<void, Terminal::Error> Terminal::printString(std::string_view) {
  return ok();
}
void Terminal::printCell(uint32_t, page::Cell::Wide) {}
Result<void, Terminal::Error> Terminal::printWrap() {
  return ok();
}
uint16_t Terminal::printRightLimit() const {
  return cols;
}
Result<void, Terminal::Error> Terminal::printGrapheme(uint32_t) {
  return ok();
}
Result<void, Terminal::Error> Terminal::printZeroWidth(uint32_t) {
  kLog.warn("zero-width character with no prior character, ignoring");
  return ok();
}

void Terminal::setMouseModeFlags(modes::Mode, bool) {}

}  // namespace nuvix::terminal
