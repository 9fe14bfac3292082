// The error of a data structure that could not get memory.
#pragma once

#include <cstdint>
#include <string_view>

namespace nuvix::datastruct {

enum class AllocError : uint8_t { OutOfMemory };

inline std::string_view errorName(AllocError) {
  return "OutOfMemory";
}

}  // namespace nuvix::datastruct
