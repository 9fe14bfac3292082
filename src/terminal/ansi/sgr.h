// The SGR parser: walks the parameters of one CSI ... m and yields one attribute at a
// time. It never fails, never allocates and always makes progress; what it cannot read
// comes out as `unknown`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "terminal/ansi/color.h"

namespace nuvix::terminal::ansi {

struct SgrAttribute {
  enum class Tag : uint8_t {
    unset,
    unknown,
    bold,
    reset_bold,
    italic,
    reset_italic,
    faint,
    underline,
    underline_color,
    underline_color_256,  // `256_underline_color`
    reset_underline_color,
    overline,
    reset_overline,
    blink,
    reset_blink,
    inverse,
    reset_inverse,
    invisible,
    reset_invisible,
    strikethrough,
    reset_strikethrough,
    direct_color_fg,
    direct_color_bg,
    bg_8,  // `8_bg`
    fg_8,  // `8_fg`
    reset_fg,
    reset_bg,
    bright_bg_8,  // `8_bright_bg`
    bright_fg_8,  // `8_bright_fg`
    bg_256,       // `256_bg`
    fg_256,       // `256_fg`
  };
  enum class Underline : uint8_t { none, single, double_, curly, dotted, dashed };

  struct Unknown {
    std::span<const uint16_t> full;     // the whole parameter list
    std::span<const uint16_t> partial;  // what was not understood
  };

  Tag tag = Tag::unset;
  union {
    Underline underline;  // underline
    ansi::RGB rgb;       // underline_color, direct_color_fg, direct_color_bg
    uint8_t index;        // the 8, bright 8 and 256 colour forms (a palette index)
    Unknown unknown;
  };

  SgrAttribute() : unknown{} {}
  static SgrAttribute make(Tag t) {
    SgrAttribute a;
    a.tag = t;
    return a;
  }
};

std::string_view enumName(SgrAttribute::Tag tag);
std::string_view enumName(SgrAttribute::Underline u);

class SgrParser {
 public:
  // `sep` bit i: parameter i was followed by a colon.
  SgrParser(std::span<const uint16_t> params, uint32_t sep) : params_(params), sep_(sep) {}

  std::optional<SgrAttribute> next();

 private:
  bool colon(size_t i) const { return i < 32 && ((sep_ >> i) & 1) != 0; }
  void consumeUnknownColon();
  SgrAttribute unknownFrom(size_t start) const;
  std::optional<SgrAttribute> colourForm(size_t start, SgrAttribute::Tag tag256, SgrAttribute::Tag direct);
  std::optional<SgrAttribute> parseDirectColor(SgrAttribute::Tag tag, size_t start, bool colon_after);

  std::span<const uint16_t> params_;
  uint32_t sep_;
  size_t idx_ = 0;
};

}  // namespace nuvix::terminal::ansi
