// Random (version 4) UUIDs for the names of crash files and the ids of events.
// Async-signal-safe.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace nuvix::crash {

struct Uuid {
  std::array<uint8_t, 16> bytes{};

  static Uuid v4();
  // 8-4-4-4-12 lower-case hexadecimal digits, the file-name form.
  std::array<char, 36> text() const;
  // The 32 digits without hyphens, the event-id form.
  std::array<char, 32> hex() const;
};

}  // namespace nuvix::crash
