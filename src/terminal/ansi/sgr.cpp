/*
 * Reads SGR parameters into attributes, one per call, and names the tags for output. The inline
 * reader in the header takes the common semicolon forms and hands the rest to nextGeneral(); both
 * advance the same idx_, so their calls can be mixed. Colour codes go on to colourForm() and, for
 * direct colours, to parseDirectColor(). Each call moves idx_ forward by at least one parameter,
 * even when the result is unknown.
 */
#include "terminal/ansi/sgr.h"

namespace nuvix::terminal::ansi {

std::string_view enumName(SgrAttribute::Tag tag) {
  static constexpr std::string_view kNames[] = {
      "unset",
      "unknown",
      "bold",
      "reset_bold",
      "italic",
      "reset_italic",
      "faint",
      "underline",
      "underline_color",
      "256_underline_color",
      "reset_underline_color",
      "overline",
      "reset_overline",
      "blink",
      "reset_blink",
      "inverse",
      "reset_inverse",
      "invisible",
      "reset_invisible",
      "strikethrough",
      "reset_strikethrough",
      "direct_color_fg",
      "direct_color_bg",
      "8_bg",
      "8_fg",
      "reset_fg",
      "reset_bg",
      "8_bright_bg",
      "8_bright_fg",
      "256_bg",
      "256_fg",
  };
  // Checks the count alone: the names must also stand in the order of Tag, since the tag is the
  // index.
  static_assert(std::size(kNames) == 31);
  return kNames[static_cast<size_t>(tag)];
}

std::string_view enumName(SgrAttribute::Underline u) {
  static constexpr std::string_view kNames[] = {"none",  "single", "double",
                                                "curly", "dotted", "dashed"};
  return kNames[static_cast<size_t>(u)];
}

// Moves idx_ past the rest of a colon run, including its last parameter, which has no colon after
// it. For 4:3:1 with idx_ on the 3, it stops just after the 1. A run that reaches the end may
// leave idx_ beyond the size, which reads as the end.
void SgrParser::consumeUnknownColon() {
  if (idx_ + 1 >= params_.size()) {
    ++idx_;
    return;
  }
  while (idx_ < params_.size() && colon(idx_))
    ++idx_;
  ++idx_;
}

// `partial` runs from `start` to the end of the list, but idx_ stays where it is, so later
// parameters are still read. 10;1 gives an unknown holding both, then bold.
SgrAttribute SgrParser::unknownFrom(size_t start) const {
  SgrAttribute a = SgrAttribute::make(SgrAttribute::Tag::unknown);
  a.unknown = {params_, params_.subspan(start)};
  return a;
}

std::optional<SgrAttribute> SgrParser::parseDirectColor(SgrAttribute::Tag tag, size_t start,
                                                        bool colon_after) {
  const size_t count = params_.size() - start;
  // The code, the 2 and three components are the least that can be read; with fewer, idx_ stays on
  // the 2.
  if (count < 5) return std::nullopt;
  size_t first = start + 2;  // red
  if (colon_after) {
    // Colons in the run that starts at the 2, only on parameters that have a successor.
    size_t colons = 0;
    for (size_t j = start + 1; j + 1 < params_.size() && colon(j); ++j)
      ++colons;
    // 38:2:r:g:b has three colons from the 2 on, and 38:2:id:r:g:b has four. Any other count is
    // skipped as a whole run.
    if (colons == 3) {
      first = start + 2;
    } else if (colons == 4) {
      first = start + 3;  // skip the colour-space id
    } else {
      idx_ = start + 1;
      consumeUnknownColon();
      return std::nullopt;
    }
  }
  SgrAttribute a = SgrAttribute::make(tag);
  // Keeps the low byte, so 300 becomes 44.
  a.rgb = {static_cast<uint8_t>(params_[first] & 0xff),
           static_cast<uint8_t>(params_[first + 1] & 0xff),
           static_cast<uint8_t>(params_[first + 2] & 0xff)};
  idx_ = first + 3;
  return a;
}

// Expects idx_ just after the colour code at `start`. An unknown kind is not consumed: 38;9 gives
// unknown, then strikethrough.
std::optional<SgrAttribute> SgrParser::colourForm(size_t start, SgrAttribute::Tag tag256,
                                                  SgrAttribute::Tag direct) {
  if (idx_ >= params_.size()) return unknownFrom(start);
  const uint16_t kind = params_[idx_];
  if (kind == 5) {
    if (idx_ + 1 >= params_.size()) return unknownFrom(start);
    SgrAttribute a = SgrAttribute::make(tag256);
    a.index = static_cast<uint8_t>(params_[idx_ + 1] & 0xff);
    idx_ += 2;
    return a;
  }
  if (kind == 2) {
    if (auto a = parseDirectColor(direct, start, colon(start))) return a;
    return unknownFrom(start);
  }
  return unknownFrom(start);
}

std::optional<SgrAttribute> SgrParser::nextGeneral() {
  using T = SgrAttribute::Tag;
  if (idx_ >= params_.size()) {
    // Index 0 at the end means the list is empty. Moving idx_ on makes the reset come out just
    // once.
    const bool empty = idx_ == 0;
    ++idx_;
    if (empty) return SgrAttribute::make(T::unset);
    return std::nullopt;
  }
  const size_t start = idx_;
  const uint16_t p = params_[idx_];
  const bool c = colon(idx_);
  ++idx_;

  // Only these four codes take subparameters. Any other code with a colon makes its whole run one
  // unknown: 1:2;3 gives unknown {1, 2}, then italic.
  if (c && p != 4 && p != 38 && p != 48 && p != 58) {
    size_t last = start + 1;
    while (last < params_.size() && colon(last))
      ++last;
    // A colon after the final parameter takes `last` to the size, so the end is clamped to keep
    // the subspan within the list.
    const size_t end = last + 1 < params_.size() ? last + 1 : params_.size();
    idx_ = last + 1;
    SgrAttribute a = SgrAttribute::make(T::unknown);
    a.unknown = {params_, params_.subspan(start, end - start)};
    return a;
  }

  auto simple = [](T t) { return SgrAttribute::make(t); };
  auto indexed = [](T t, int i) {
    SgrAttribute a = SgrAttribute::make(t);
    a.index = static_cast<uint8_t>(i);
    return a;
  };
  switch (p) {
    case 0:
      return simple(T::unset);
    case 1:
      return simple(T::bold);
    case 2:
      return simple(T::faint);
    case 3:
      return simple(T::italic);
    case 4: {
      SgrAttribute a = SgrAttribute::make(T::underline);
      a.underline = SgrAttribute::Underline::single;
      if (!c) return a;
      // A colon with nothing after it, as in a list that ends in "4:".
      if (idx_ >= params_.size()) return unknownFrom(start);
      if (colon(idx_)) {
        consumeUnknownColon();
        return unknownFrom(start);
      }
      const uint16_t style = params_[idx_++];
      // Underline's values are the style numbers, so 4:3 is curly and 4:0 is none; a style above 5
      // falls back to single.
      a.underline = style <= 5 ? static_cast<SgrAttribute::Underline>(style)
                               : SgrAttribute::Underline::single;
      return a;
    }
    case 5:
    case 6:
      return simple(T::blink);
    case 7:
      return simple(T::inverse);
    case 8:
      return simple(T::invisible);
    case 9:
      return simple(T::strikethrough);
    case 21: {
      SgrAttribute a = SgrAttribute::make(T::underline);
      a.underline = SgrAttribute::Underline::double_;
      return a;
    }
    case 22:
      return simple(T::reset_bold);
    case 23:
      return simple(T::reset_italic);
    case 24: {
      // There is no reset tag for underline; turning it off is an underline of style none.
      SgrAttribute a = SgrAttribute::make(T::underline);
      a.underline = SgrAttribute::Underline::none;
      return a;
    }
    case 25:
      return simple(T::reset_blink);
    case 27:
      return simple(T::reset_inverse);
    case 28:
      return simple(T::reset_invisible);
    case 29:
      return simple(T::reset_strikethrough);
    case 38:
      return colourForm(start, T::fg_256, T::direct_color_fg);
    case 39:
      return simple(T::reset_fg);
    case 48:
      return colourForm(start, T::bg_256, T::direct_color_bg);
    case 49:
      return simple(T::reset_bg);
    case 53:
      return simple(T::overline);
    case 55:
      return simple(T::reset_overline);
    case 58:
      return colourForm(start, T::underline_color_256, T::underline_color);
    case 59:
      return simple(T::reset_underline_color);
    default:
      break;
  }
  if (p >= 30 && p <= 37) return indexed(T::fg_8, p - 30);
  if (p >= 40 && p <= 47) return indexed(T::bg_8, p - 40);
  // Bright colours are palette entries 8 to 15: 90 - 82 = 8, and likewise 100 - 92 = 8 for
  // backgrounds.
  if (p >= 90 && p <= 97) return indexed(T::bright_fg_8, p - 82);
  if (p >= 100 && p <= 107) return indexed(T::bright_bg_8, p - 92);
  return unknownFrom(start);
}

}  // namespace nuvix::terminal::ansi
