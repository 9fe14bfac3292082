#include "terminal/kitty/color.h"

#include <cstring>

namespace nuvix::terminal::kitty::color {

std::string_view enumName(Special s) {
  switch (s) {
    case Special::foreground:
      return "foreground";
    case Special::background:
      return "background";
    case Special::selection_foreground:
      return "selection_foreground";
    case Special::selection_background:
      return "selection_background";
    case Special::cursor:
      return "cursor";
    case Special::cursor_text:
      return "cursor_text";
    case Special::visual_bell:
      return "visual_bell";
    case Special::second_transparent_background:
      return "second_transparent_background";
  }
  return "?";
}

std::string_view errorName(Error) {
  return "OutOfMemory";
}

std::optional<Kind> Kind::parse(std::string_view key) {
  if (key.size() >= 6 && key.size() <= 29) {
    for (uint8_t i = 0; i <= static_cast<uint8_t>(Special::second_transparent_background); ++i) {
      if (key == enumName(static_cast<Special>(i))) return Kind::special(static_cast<Special>(i));
    }
  }
  if (key.empty() || key.front() == '_' || key.back() == '_') return std::nullopt;
  uint32_t n = 0;
  for (char c : key) {
    if (c == '_') continue;
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint32_t>(c - '0');
    if (n > 255) return std::nullopt;
  }
  return Kind::palette(static_cast<uint8_t>(n));
}

Result<void, Error> RequestList::append(const Request& r) {
  if (count_ == capacity_) {
    const size_t cap = capacity_ == 0 ? 8 : capacity_ * 2;
    auto* items = static_cast<Request*>(allocator_.alloc(sizeof(Request) * cap));
    if (items == nullptr) return Err(Error::OutOfMemory);
    if (count_ > 0) std::memcpy(static_cast<void*>(items), items_, sizeof(Request) * count_);
    allocator_.free(items_, sizeof(Request) * capacity_);
    items_ = items;
    capacity_ = cap;
  }
  items_[count_++] = r;
  return ok();
}

void RequestList::clear() {
  if (items_ != nullptr) allocator_.free(items_, sizeof(Request) * capacity_);
  items_ = nullptr;
  count_ = capacity_ = 0;
}

}  // namespace nuvix::terminal::kitty::color
