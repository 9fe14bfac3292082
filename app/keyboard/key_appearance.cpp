#include "keyboard/key_appearance.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace velmoterm::keyboard {

namespace {

using Kind = KeyAction::Kind;
using Style = KeyDefinition::KeyStyle;

constexpr KeyColor rgb(int r, int g, int b, double a = 1) {
  return {r / 255.0, g / 255.0, b / 255.0, a};
}

bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

KeyColor withOpacity(KeyColor c, double opacity) {
  c.alpha *= opacity;
  return c;
}

double faceFontSize(const KeyDefinition& key) {
  switch (key.style) {
    case Style::character: {
      const KeyAction& a = key.action;
      const bool letter =
          a.kind() == Kind::character && !a.text().empty() && isAsciiLetter(a.text().front());
      return letter ? 22 : 18;
    }
    case Style::modifier:
      return 15;
    case Style::action:
      return 18;
    case Style::space:
      return 13;
  }
  return 18;
}

void setColor(cairo_t* cr, KeyColor c) {
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
}

// A microphone (capsule, cradle and stand), or a stop square while recording.
void paintDictationSymbol(cairo_t* cr, double cx, double cy, bool stop) {
  if (stop) {
    cairo_rectangle(cr, cx - 6, cy - 6, 12, 12);
    cairo_fill(cr);
    return;
  }
  appendRoundedRect(cr, cx - 3.5, cy - 10, 7, 13, {3.5, 3.5, 3.5, 3.5});
  cairo_fill(cr);
  cairo_set_line_width(cr, 1.8);
  cairo_arc_negative(cr, cx, cy - 1, 6.5, M_PI, 0);
  cairo_stroke(cr);
  cairo_move_to(cr, cx, cy + 5.5);
  cairo_line_to(cr, cx, cy + 9);
  cairo_stroke(cr);
}

}  // namespace

const KeyboardPalette& KeyboardPalette::standard() {
  static const KeyboardPalette palette{
      .keyboardGradientTop = rgb(38, 38, 42),
      .keyboardGradientBottom = rgb(24, 24, 27),
      .keyCharacterIdle = rgb(72, 72, 78),
      .keyCharacterPressed = rgb(110, 110, 118),
      .keyModifierIdle = rgb(52, 52, 57),
      .keyModifierPressed = rgb(84, 84, 90),
      .keyActiveModifierIdle = rgb(58, 96, 160),
      .keyActiveModifierPressed = rgb(78, 118, 186),
      .keyLockedModifierIdle = rgb(40, 120, 200),
      .keyLockedModifierPressed = rgb(60, 140, 220),
      .keySpaceIdle = rgb(72, 72, 78),
      .keySpacePressed = rgb(110, 110, 118),
      .keyStroke = rgb(255, 255, 255, 0.25),
      .keyLockedModifierStroke = rgb(150, 200, 255),
      .keyLockedModifierIcon = rgb(255, 255, 255),
      .primaryText = rgb(242, 242, 247),
  };
  return palette;
}

std::string displayLabel(const KeyDefinition& key, const KeyboardState& state) {
  const KeyAction& a = key.action;
  if (a.kind() == Kind::shift && state.shiftState() == ShiftState::capsLock) return "\u21EA";
  if (a.kind() == Kind::character && state.layer() == KeyboardLayer::letters &&
      state.isUppercase() && key.label.size() == 1 && isAsciiLetter(key.label[0]))
    return std::string(1, static_cast<char>(key.label[0] & ~0x20));
  return key.label;
}

KeyAppearance KeyAppearance::of(const KeyDefinition& key, const KeyboardState& state,
                                const InputRouter& router, bool isPressed,
                                const KeyboardPalette& p) {
  KeyAppearance out;
  out.face = displayLabel(key, state);
  if (key.action.kind() == Kind::dictation) {
    out.dictationSymbol = true;
    out.face =
        router.isDictationCaptureActive() && !router.isDictationProcessing() ? "stop.fill" : "mic";
  }
  out.fontSize = faceFontSize(key);
  out.mediumWeight = key.style == Style::modifier || key.style == Style::action;

  const KeyAction& a = key.action;
  const bool locked = a.kind() == Kind::shift ? state.shiftState() == ShiftState::capsLock
                                              : state.isModifierLocked(a);
  const bool active = a.kind() == Kind::shift ? state.isShiftActive() : state.isModifierActive(a);
  const auto pick = [isPressed](KeyColor idle, KeyColor pressed) {
    return isPressed ? pressed : idle;
  };
  const bool dictation = a.kind() == Kind::dictation;
  const bool capturing = dictation && router.isDictationCaptureActive();
  if (dictation && router.isDictationButtonActive())
    out.fill = pick(p.keyActiveModifierIdle, p.keyActiveModifierPressed);
  else if (locked)
    out.fill = pick(p.keyLockedModifierIdle, p.keyLockedModifierPressed);
  else if (active)
    out.fill = pick(p.keyActiveModifierIdle, p.keyActiveModifierPressed);
  else if (key.style == Style::character)
    out.fill = pick(p.keyCharacterIdle, p.keyCharacterPressed);
  else if (key.style == Style::space)
    out.fill = pick(p.keySpaceIdle, p.keySpacePressed);
  else
    out.fill = pick(p.keyModifierIdle, p.keyModifierPressed);

  const double strokeOpacity = isPressed ? 0.68 : 0.48;
  out.stroke = withOpacity(locked ? p.keyLockedModifierStroke : p.keyStroke, strokeOpacity);
  out.strokeWidth = locked ? 2.5 : 1;
  out.strokeInset = locked;
  out.lockBadge = locked;

  if (key.id == "key-#+=" || key.id == "key-abc-r5") out.radii.bottomLeft = outerCornerRadius;
  if (a.kind() == Kind::enter) out.radii.bottomRight = outerCornerRadius;

  if (dictation && router.isDictationProcessing())
    out.scale = 1;
  else if (capturing)
    out.scale = 1.02;
  else
    out.scale = isPressed ? 0.95 : 1;
  return out;
}

void appendRoundedRect(cairo_t* cr, double x, double y, double width, double height,
                       KeyCornerRadii r) {
  const double limit = std::max(0.0, std::min(width, height) / 2);
  const auto clamp = [limit](double v) { return std::clamp(v, 0.0, limit); };
  const double tl = clamp(r.topLeft), tr = clamp(r.topRight);
  const double br = clamp(r.bottomRight), bl = clamp(r.bottomLeft);
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + width - tr, y + tr, tr, -M_PI / 2, 0);
  cairo_arc(cr, x + width - br, y + height - br, br, 0, M_PI / 2);
  cairo_arc(cr, x + bl, y + height - bl, bl, M_PI / 2, M_PI);
  cairo_arc(cr, x + tl, y + tl, tl, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void paintKeyCap(cairo_t* cr, double width, double height, const KeyAppearance& k,
                 const KeyboardPalette& palette) {
  if (width <= 0 || height <= 0) return;
  cairo_save(cr);
  // The whole key, border and badge included, scales about its centre.
  cairo_translate(cr, width / 2, height / 2);
  cairo_scale(cr, k.scale, k.scale);
  cairo_translate(cr, -width / 2, -height / 2);

  appendRoundedRect(cr, 0, 0, width, height, k.radii);
  setColor(cr, k.fill);
  cairo_fill(cr);
  // An inset border lies inside the outline; a centred one straddles it.
  const double inset = k.strokeInset ? k.strokeWidth / 2 : 0;
  KeyCornerRadii inner = k.radii;
  for (double* v : {&inner.topLeft, &inner.topRight, &inner.bottomRight, &inner.bottomLeft})
    *v = std::max(0.0, *v - inset);
  appendRoundedRect(cr, inset, inset, width - 2 * inset, height - 2 * inset, inner);
  cairo_set_line_width(cr, k.strokeWidth);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, 10);
  setColor(cr, k.stroke);
  cairo_stroke(cr);

  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                         k.mediumWeight ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, k.fontSize);
  setColor(cr, palette.primaryText);
  if (k.dictationSymbol) {
    paintDictationSymbol(cr, width / 2, height / 2, k.face == "stop.fill");
  } else {
    // Centred on the font's ascent and descent, so that all faces share one baseline.
    cairo_text_extents_t text;
    cairo_text_extents(cr, k.face.c_str(), &text);
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    cairo_move_to(cr, (width - text.x_advance) / 2, (height + font.ascent - font.descent) / 2);
    cairo_show_text(cr, k.face.c_str());
  }

  if (k.lockBadge) {
    // A small padlock in the top right corner: a shackle over a body.
    const double bw = 6, bh = 5, right = width - 3, top = 4;
    setColor(cr, palette.keyLockedModifierIcon);
    cairo_rectangle(cr, right - bw, top + 3.5, bw, bh);
    cairo_fill(cr);
    cairo_set_line_width(cr, 1.2);
    cairo_arc(cr, right - bw / 2, top + 3.5, 2, M_PI, 2 * M_PI);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

}  // namespace velmoterm::keyboard
