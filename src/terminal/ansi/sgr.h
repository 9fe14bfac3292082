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
    ansi::RGB rgb;        // underline_color, direct_color_fg, direct_color_bg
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

  // The codes a redraw sends most (reset, bold, underline, inverse, the 8, bright and 256
  // colours, direct colours written with semicolons) are read inline; nextGeneral() reads the
  // rest and gives the same attributes for these.
  std::optional<SgrAttribute> next() {
    SgrAttribute a;
    if (!nextInto(a)) return std::nullopt;
    return a;
  }
  // The same into `out`, false at the end.
  bool nextInto(SgrAttribute& out) {
    return nextTo([&out](const SgrAttribute& a) { out = a; });
  }
  // Reads the next attribute and hands it to `sink(const SgrAttribute&)`; false (the
  // sink not called) at the end. Each form builds its attribute where it calls the
  // sink, so that a sink inlined here takes the attribute's fields as they were read,
  // in registers: an attribute written to memory and read back at once waits on the
  // stores of its narrow fields.
  template <class Sink>
  [[gnu::always_inline]] bool nextTo(Sink&& sink) {
    using T = SgrAttribute::Tag;
    const size_t i = idx_;
    if (i >= params_.size()) {
      // The end; an empty list (CSI m) is a reset.
      idx_ = i + 1;
      if (i != 0) return false;
      sink(SgrAttribute::make(T::unset));
      return true;
    }
    if (colon(i)) return generalTo(sink);
    const uint16_t p = params_[i];
    auto simple = [&](T t) __attribute__((always_inline)) {
      idx_ = i + 1;
      sink(SgrAttribute::make(t));
      return true;
    };
    auto indexed = [&](T t, uint16_t index, size_t used) __attribute__((always_inline)) {
      idx_ = i + used;
      SgrAttribute a = SgrAttribute::make(t);
      a.index = static_cast<uint8_t>(index & 0xff);
      sink(a);
      return true;
    };
    // 38;2;r;g;b and 48;2;r;g;b (parameters i+1 to i+4 are there).
    auto direct = [&](T t) __attribute__((always_inline)) {
      idx_ = i + 5;
      SgrAttribute a = SgrAttribute::make(t);
      a.rgb = {static_cast<uint8_t>(params_[i + 2] & 0xff),
               static_cast<uint8_t>(params_[i + 3] & 0xff),
               static_cast<uint8_t>(params_[i + 4] & 0xff)};
      sink(a);
      return true;
    };
    if (p - 30u < 8) return indexed(T::fg_8, p - 30, 1);
    if (p - 40u < 8) return indexed(T::bg_8, p - 40, 1);
    if (p - 90u < 8) return indexed(T::bright_fg_8, p - 82, 1);
    if (p - 100u < 8) return indexed(T::bright_bg_8, p - 92, 1);
    switch (p) {
      case 0:
        return simple(T::unset);
      case 1:
        return simple(T::bold);
      case 4: {  // without a colon: a single underline
        idx_ = i + 1;
        SgrAttribute a = SgrAttribute::make(T::underline);
        a.underline = SgrAttribute::Underline::single;
        sink(a);
        return true;
      }
      case 7:
        return simple(T::inverse);
      case 22:
        return simple(T::reset_bold);
      case 27:
        return simple(T::reset_inverse);
      case 39:
        return simple(T::reset_fg);
      case 49:
        return simple(T::reset_bg);
      // Each colour form hands the sink a tag of its own, so that a sink inlined here
      // takes its branch for that tag without a switch on it. The two share one case:
      // a jump to two places for a foreground and a background that alternate is
      // harder to predict than a branch between them.
      case 38:
      case 48:
        if (i + 2 < params_.size() && params_[i + 1] == 5) {
          if (p == 38) return indexed(T::fg_256, params_[i + 2], 3);
          return indexed(T::bg_256, params_[i + 2], 3);
        }
        if (i + 4 < params_.size() && params_[i + 1] == 2) {
          if (p == 38) return direct(T::direct_color_fg);
          return direct(T::direct_color_bg);
        }
        break;
      default:
        break;
    }
    return generalTo(sink);
  }
  // Every form, the colon forms and the unknown included.
  std::optional<SgrAttribute> nextGeneral();

 private:
  bool colon(size_t i) const { return i < 32 && ((sep_ >> i) & 1) != 0; }
  template <class Sink>
  bool generalTo(Sink& sink) {
    const std::optional<SgrAttribute> a = nextGeneral();
    if (!a) return false;
    sink(*a);
    return true;
  }
  void consumeUnknownColon();
  SgrAttribute unknownFrom(size_t start) const;
  std::optional<SgrAttribute> colourForm(size_t start, SgrAttribute::Tag tag256,
                                         SgrAttribute::Tag direct);
  std::optional<SgrAttribute> parseDirectColor(SgrAttribute::Tag tag, size_t start,
                                               bool colon_after);

  std::span<const uint16_t> params_;
  uint32_t sep_;
  size_t idx_ = 0;
};

}  // namespace nuvix::terminal::ansi
