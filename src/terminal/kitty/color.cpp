/*
 * Reads the colour keys of the kitty colour protocol, names its colours and errors, and keeps the
 * growing array of requests. The list owns its array and returns it to the allocator in clear,
 * with the size taken from the capacity.
 */
#include "terminal/kitty/color.h"

#include <cstring>

namespace nuvix::terminal::kitty {

std::string_view enumName(ColorSpecial s) {
  switch (s) {
    case ColorSpecial::foreground:
      return "foreground";
    case ColorSpecial::background:
      return "background";
    case ColorSpecial::selection_foreground:
      return "selection_foreground";
    case ColorSpecial::selection_background:
      return "selection_background";
    case ColorSpecial::cursor:
      return "cursor";
    case ColorSpecial::cursor_text:
      return "cursor_text";
    case ColorSpecial::visual_bell:
      return "visual_bell";
    case ColorSpecial::second_transparent_background:
      return "second_transparent_background";
  }
  return "?";
}

std::string_view errorName(ColorError) {
  return "OutOfMemory";
}

std::optional<ColorKind> ColorKind::parse(std::string_view key) {
  // The names run from 6 bytes ("cursor") to 29 ("second_transparent_background"); a longer name
  // needs a wider range here. The loop also relies on that colour being the last in the enum.
  if (key.size() >= 6 && key.size() <= 29) {
    for (uint8_t i = 0; i <= static_cast<uint8_t>(ColorSpecial::second_transparent_background);
         ++i) {
      if (key == enumName(static_cast<ColorSpecial>(i)))
        return ColorKind::special(static_cast<ColorSpecial>(i));
    }
  }
  // Underscores may only stand inside the number: "1_0" is 10, "_10" and "10_" are refused.
  if (key.empty() || key.front() == '_' || key.back() == '_') return std::nullopt;
  uint32_t n = 0;
  for (char c : key) {
    if (c == '_') continue;
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint32_t>(c - '0');
    // Checked after every digit, so `n` never passes 2559 and cannot wrap however long the key is.
    if (n > 255) return std::nullopt;
  }
  return ColorKind::palette(static_cast<uint8_t>(n));
}

Result<void, ColorError> ColorRequestList::append(const ColorRequest& r) {
  if (count_ == capacity_) {
    // Capacities go 8, 16, 32. Until the new array exists nothing is changed, so a failed append
    // leaves the list as it was.
    const size_t cap = capacity_ == 0 ? 8 : capacity_ * 2;
    auto* items = static_cast<ColorRequest*>(allocator_.alloc(sizeof(ColorRequest) * cap));
    if (items == nullptr) return Err(ColorError::OutOfMemory);
    if (count_ > 0) std::memcpy(static_cast<void*>(items), items_, sizeof(ColorRequest) * count_);
    allocator_.free(items_, sizeof(ColorRequest) * capacity_);
    items_ = items;
    capacity_ = cap;
  }
  items_[count_++] = r;
  return ok();
}

void ColorRequestList::clear() {
  if (items_ != nullptr) allocator_.free(items_, sizeof(ColorRequest) * capacity_);
  items_ = nullptr;
  count_ = capacity_ = 0;
}

}  // namespace nuvix::terminal::kitty
