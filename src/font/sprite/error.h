// Why a sprite glyph could not be drawn.
#pragma once

#include <cstdint>
#include <string_view>

#include "datastruct/result.h"

namespace nuvix::font::sprite {

enum class Error : uint8_t {
  OutOfMemory,
  InvalidWidth,   // the padded canvas would have no columns
  InvalidHeight,  // the padded canvas would have no rows
  DrawFailed,     // the 2D kit refused a fill or stroke for another reason
};

inline std::string_view errorName(Error e) {
  switch (e) {
    case Error::OutOfMemory:
      return "OutOfMemory";
    case Error::InvalidWidth:
      return "InvalidWidth";
    case Error::InvalidHeight:
      return "InvalidHeight";
    case Error::DrawFailed:
      return "DrawFailed";
  }
  return "DrawFailed";
}

using Status = Result<void, Error>;

}  // namespace nuvix::font::sprite
