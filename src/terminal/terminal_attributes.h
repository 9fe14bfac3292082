// How an SGR attribute changes a style.
#pragma once

#include "terminal/ansi/sgr.h"
#include "terminal/page/style.h"

namespace nuvix::terminal {

// Changes a style as one attribute says (unknown: no change). Always inlined: where an
// SGR sequence is read whole the attribute's tag is known where the parser set it, so the
// two switches on it become one jump, and its payload goes over in registers.
[[gnu::always_inline]] inline void applyAttributeTo(page::Style& st, const ansi::SgrAttribute& a) {
  using T = ansi::SgrAttribute::Tag;
  auto flag = [&](uint16_t f, bool on) {
    st.flags = static_cast<uint16_t>(on ? st.flags | f : st.flags & ~f);
  };
  switch (a.tag) {
    case T::unknown:
      return;
    case T::unset:
      st = page::Style();
      break;
    case T::bold:
      flag(page::Style::kBold, true);
      break;
    case T::reset_bold:
      flag(page::Style::kBold | page::Style::kFaint, false);
      break;
    case T::italic:
      flag(page::Style::kItalic, true);
      break;
    case T::reset_italic:
      flag(page::Style::kItalic, false);
      break;
    case T::faint:
      flag(page::Style::kFaint, true);
      break;
    case T::underline:
      st.setUnderline(static_cast<page::Underline>(a.underline));
      break;
    case T::underline_color:
      st.underline_color.setRgb(a.rgb);
      break;
    case T::underline_color_256:
      st.underline_color.setPalette(a.index);
      break;
    case T::reset_underline_color:
      st.underline_color = page::Color::none();
      break;
    case T::overline:
      flag(page::Style::kOverline, true);
      break;
    case T::reset_overline:
      flag(page::Style::kOverline, false);
      break;
    case T::blink:
      flag(page::Style::kBlink, true);
      break;
    case T::reset_blink:
      flag(page::Style::kBlink, false);
      break;
    case T::inverse:
      flag(page::Style::kInverse, true);
      break;
    case T::reset_inverse:
      flag(page::Style::kInverse, false);
      break;
    case T::invisible:
      flag(page::Style::kInvisible, true);
      break;
    case T::reset_invisible:
      flag(page::Style::kInvisible, false);
      break;
    case T::strikethrough:
      flag(page::Style::kStrikethrough, true);
      break;
    case T::reset_strikethrough:
      flag(page::Style::kStrikethrough, false);
      break;
    case T::direct_color_fg:
      st.fg_color.setRgb(a.rgb);
      break;
    case T::direct_color_bg:
      st.bg_color.setRgb(a.rgb);
      break;
    case T::fg_8:
    case T::bright_fg_8:
    case T::fg_256:
      st.fg_color.setPalette(a.index);
      break;
    case T::bg_8:
    case T::bright_bg_8:
    case T::bg_256:
      st.bg_color.setPalette(a.index);
      break;
    case T::reset_fg:
      st.fg_color = page::Color::none();
      break;
    case T::reset_bg:
      st.bg_color = page::Color::none();
      break;
  }
}

}  // namespace nuvix::terminal
