/*
 * Works out how a key looks, blends two such looks and draws the result with Cairo.
 * KeyAppearance::of reads the definition, the keyboard state and the router's dictation flags, and
 * settles face, colours, border and scale in one go. KeyAppearance::between mixes two results for
 * a moment of an animation and notes a dictation symbol that is giving way to another. paintKeyCap
 * works from the finished look alone and never asks the state or router again.
 */
#include "keyboard/key_appearance.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "keyboard/key_text.h"

namespace velmoterm::keyboard {

namespace {

using Kind = KeyAction::Kind;
using Style = KeyDefinition::KeyStyle;

// Among character keys, only those that type text beginning with a letter get the larger 22 pt
// face; the others get 18.
double faceFontSize(const KeyDefinition& key) {
  switch (key.style) {
    case Style::character: {
      const KeyAction& a = key.action;
      return a.kind() == Kind::character && beginsWithLetter(a.text()) ? 22 : 18;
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

KeyFontWeight faceFontWeight(const KeyDefinition& key) {
  return key.style == Style::modifier || key.style == Style::action ? KeyFontWeight::medium
                                                                    : KeyFontWeight::regular;
}

// A microphone: capsule, cradle and stand, in an 18 pt symbol's box about (cx, cy).
void paintMicrophone(cairo_t* cr, double cx, double cy) {
  appendRoundedRect(cr, cx - 3.5, cy - 9, 7, 12, {3.5, 3.5, 3.5, 3.5});
  cairo_fill(cr);
  cairo_set_line_width(cr, 1.8);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // With y down, going from π to 0 by decreasing angles passes through the bottom, which makes the
  // cradle. cairo_arc would draw the upper half instead.
  cairo_arc_negative(cr, cx, cy - 2, 6.5, M_PI, 0);
  cairo_stroke(cr);
  // The stand starts at the arc's lowest point: −2 + 6.5 = 4.5.
  cairo_move_to(cr, cx, cy + 4.5);
  cairo_line_to(cr, cx, cy + 8);
  cairo_stroke(cr);
  cairo_move_to(cr, cx - 3.5, cy + 8.5);
  cairo_line_to(cr, cx + 3.5, cy + 8.5);
  cairo_stroke(cr);
}

// A filled stop square with softened corners.
void paintStop(cairo_t* cr, double cx, double cy) {
  appendRoundedRect(cr, cx - 6.5, cy - 6.5, 13, 13, {2.5, 2.5, 2.5, 2.5});
  cairo_fill(cr);
}

// The small indeterminate spinner: eight spokes fading behind the leading one.
void paintSpinner(cairo_t* cr, double cx, double cy, KeyColor tint, double turn) {
  constexpr int spokes = 8;
  // A turn of 0.3 gives 2.4, so spoke 2 leads; the remainder brings a full turn of 1 back to spoke
  // 0.
  const int lead = static_cast<int>(std::floor(turn * spokes)) % spokes;
  cairo_set_line_width(cr, 2);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (int i = 0; i < spokes; ++i) {
    const double angle = -M_PI / 2 + i * 2 * M_PI / spokes;
    // Adding the spoke count keeps the remainder from going negative: with spoke 2 leading, spoke
    // 5 is (2 − 5 + 8) % 8 = 5 behind and gets opacity 0.5. The faintest, 7 behind, keeps 0.3.
    const int behind = (lead - i + spokes) % spokes;
    setSourceColor(cr, tint.withOpacity(1 - behind * 0.1));
    cairo_move_to(cr, cx + std::cos(angle) * 4, cy + std::sin(angle) * 4);
    cairo_line_to(cr, cx + std::cos(angle) * 8, cy + std::sin(angle) * 8);
    cairo_stroke(cr);
  }
}

// The padlock badge: a shackle over a body, 8 pt tall, its top right at (right, top).
void appendPadlock(cairo_t* cr, double right, double top) {
  const double bw = 6, bh = 4.5;
  appendRoundedRect(cr, right - bw, top + 3.5, bw, bh, {1, 1, 1, 1});
  cairo_fill(cr);
  cairo_set_line_width(cr, 1.3);
  // The upper half circle, centred on the body's top edge so that its ends meet the body. The
  // colour is the caller's, which lets the same shape serve as its own shadow.
  cairo_arc(cr, right - bw / 2, top + 3.5, 1.9, M_PI, 2 * M_PI);
  cairo_stroke(cr);
}

}  // namespace

std::string displayLabel(const KeyDefinition& key, const KeyboardState& state) {
  const KeyAction& a = key.action;
  // Length is counted in graphemes, not bytes. A key typing longer text keeps its label whatever
  // the letter case.
  if (a.kind() == Kind::character && state.layer() == KeyboardLayer::letters &&
      graphemeCount(a.text()) == 1 && beginsWithLetter(a.text()))
    return state.isUppercase() ? upperCased(a.text()) : a.text();
  // Shift never shows its own label. Active without caps lock it keeps the plain arrow, so only
  // the fill tells it from shift at rest.
  if (a.kind() == Kind::shift)
    return state.shiftState() == ShiftState::capsLock ? "\u21EA" : "\u21E7";
  return key.label;
}

KeyAppearance KeyAppearance::of(const KeyDefinition& key, const KeyboardState& state,
                                const InputRouter& router, bool isPressed,
                                const KeyboardPalette& p) {
  KeyAppearance out;
  const KeyAction& a = key.action;
  const bool dictation = a.kind() == Kind::dictation;
  // Processing wins over capture when the router reports both.
  const bool processing = dictation && router.isDictationProcessing();
  // At most one of processing and capturing is true, so the chains below may test them in either
  // order.
  const bool capturing = dictation && !processing && router.isDictationCaptureActive();
  out.face = displayLabel(key, state);
  if (dictation) {
    out.content = processing ? KeyFace::spinner : capturing ? KeyFace::stop : KeyFace::microphone;
    // Replaces the label set above. paintKeyCap chooses the symbol by `content`, so these names
    // are not drawn, but they do count when two looks are compared.
    out.face = processing ? "" : capturing ? "stop.fill" : "mic";
  }
  out.fontSize = dictation ? symbolSize : faceFontSize(key);
  out.fontWeight = dictation ? KeyFontWeight::semibold : faceFontWeight(key);

  // Shift is asked about through its own state, other keys through their action. Keys that are no
  // modifiers pass here too and reach their style's fill only if both answers are false.
  const bool locked = a.kind() == Kind::shift ? state.shiftState() == ShiftState::capsLock
                                              : state.isModifierLocked(a);
  const bool active = a.kind() == Kind::shift ? state.isShiftActive() : state.isModifierActive(a);
  const auto pick = [isPressed](KeyColor idle, KeyColor pressed) {
    return isPressed ? pressed : idle;
  };
  // The first match wins: dictation before modifier state, locked before active, and the key's
  // style last. A locked key that also counts as active therefore gets the locked fill.
  if (processing)
    out.fill = pick(p.processingKey, p.processingKeyPressed);
  else if (capturing)
    out.fill = pick(p.destructiveKey, p.destructiveKeyPressed);
  else if (dictation)
    out.fill = pick(p.actionKey, p.actionKeyPressed);
  else if (locked)
    out.fill = pick(p.keyLockedModifierIdle, p.keyLockedModifierPressed);
  else if (active)
    out.fill = pick(p.keyActiveModifierIdle, p.keyActiveModifierPressed);
  else if (key.style == Style::character)
    out.fill = pick(p.keyCharacterIdle, p.keyCharacterPressed);
  else if (key.style == Style::modifier)
    out.fill = pick(p.keyModifierIdle, p.keyModifierPressed);
  else if (key.style == Style::action)
    out.fill = pick(p.actionKey, p.actionKeyPressed);
  else
    out.fill = pick(p.keySpaceIdle, p.keySpacePressed);

  const double strokeOpacity = isPressed ? 0.68 : 0.48;
  out.stroke = (locked ? p.keyLockedModifierStroke : p.keyStroke).withOpacity(strokeOpacity);
  // A border of 1 centred on the outline spills half a point outside; the locked one of 2.5 is
  // inset and stays within the key.
  out.strokeWidth = locked ? 2.5 : 1;
  out.strokeInset = locked;
  out.lockBadge = locked;

  // Matched by id, so these strings must agree with the ids in the layout; a key renamed there
  // loses the larger corner without any error.
  if (key.id == "key-#+=" || key.id == "key-abc-r5") out.radii.bottomLeft = outerCornerRadius;
  if (a.kind() == Kind::enter) out.radii.bottomRight = outerCornerRadius;

  // The spinner key does not react to a press by scaling. A capturing key rests enlarged at 1.08
  // and still shrinks when pressed, to 1.02.
  if (processing)
    out.scale = 1;
  else if (capturing)
    out.scale = isPressed ? 1.02 : 1.08;
  else
    out.scale = isPressed ? 0.95 : 1;
  return out;
}

KeyAppearance KeyAppearance::between(const KeyAppearance& from, const KeyAppearance& to, double t) {
  // Starting from `to` means that whatever is not mixed below switches at once, even at t = 0.
  KeyAppearance out = to;
  out.fill = mix(from.fill, to.fill, t);
  out.stroke = mix(from.stroke, to.stroke, t);
  out.strokeWidth = from.strokeWidth + (to.strokeWidth - from.strokeWidth) * t;
  // Not clamped, so a t beyond 1 overshoots: from 1 to 0.95 at t = 1.1 gives 0.945. Opacity is
  // clamped since it ends up as an alpha.
  out.scale = from.scale + (to.scale - from.scale) * t;
  out.opacity = std::clamp(from.opacity + (to.opacity - from.opacity) * t, 0.0, 1.0);
  const auto isSymbol = [](KeyFace f) { return f == KeyFace::microphone || f == KeyFace::stop; };
  // Changes to or from the spinner or text are not replace transitions; the new face simply
  // appears.
  if (from.content != to.content && isSymbol(from.content) && isSymbol(to.content) && t < 1) {
    out.outgoingFace = from.content;
    out.faceProgress = std::clamp(t, 0.0, 1.0);
  }
  return out;
}

void paintKeyCap(cairo_t* cr, double width, double height, const KeyAppearance& k,
                 const KeyboardPalette& palette, double spinnerTurn) {
  // Returns before anything is saved, so the context is left as it was.
  if (width <= 0 || height <= 0 || k.opacity <= 0) return;
  cairo_save(cr);
  // A fading key is drawn into a group, so that overlapping fill, border and face fade as one. The
  // test must stay the same as the one before the pop below, or push and pop no longer pair.
  if (k.opacity < 1) cairo_push_group(cr);
  // The whole key, border and badge included, scales about its centre.
  cairo_translate(cr, width / 2, height / 2);
  // At 0.95 a key 40 pt wide runs from 1 to 39, still centred on 20.
  cairo_scale(cr, k.scale, k.scale);
  cairo_translate(cr, -width / 2, -height / 2);

  appendRoundedRect(cr, 0, 0, width, height, k.radii);
  setSourceColor(cr, k.fill);
  cairo_fill(cr);
  // An inset border lies inside the outline; a centred one straddles it.
  const double inset = k.strokeInset ? k.strokeWidth / 2 : 0;
  // The border's path has smaller corners, so that its outer edge follows the outline: a 2.5 pt
  // inset border turns a radius of 10 into 8.75. The floor of 0 keeps small radii from going
  // negative.
  KeyCornerRadii inner = k.radii;
  for (double* v : {&inner.topLeft, &inner.topRight, &inner.bottomRight, &inner.bottomLeft})
    *v = std::max(0.0, *v - inset);
  appendRoundedRect(cr, inset, inset, width - 2 * inset, height - 2 * inset, inner);
  cairo_set_line_width(cr, k.strokeWidth);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, 10);
  setSourceColor(cr, k.stroke);
  cairo_stroke(cr);

  setSourceColor(cr, palette.primaryText);
  // The replace transition: the old symbol shrinks to half and fades out while the new
  // one grows from half and fades in, both about the key's centre.
  const auto paintSymbol = [&](KeyFace face, double shown) {
    if (shown <= 0) return;
    cairo_save(cr);
    cairo_push_group(cr);
    cairo_translate(cr, width / 2, height / 2);
    const double s = 0.5 + 0.5 * shown;
    cairo_scale(cr, s, s);
    setSourceColor(cr, palette.primaryText);
    if (face == KeyFace::microphone)
      paintMicrophone(cr, 0, 0);
    else
      paintStop(cr, 0, 0);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, shown);
    cairo_restore(cr);
  };
  switch (k.content) {
    case KeyFace::microphone:
    case KeyFace::stop:
      // At a progress of 0.25 the old symbol is drawn at scale 0.875 and alpha 0.75, the new one
      // over it at 0.625 and 0.25.
      if (k.outgoingFace && k.faceProgress < 1) {
        paintSymbol(*k.outgoingFace, 1 - k.faceProgress);
        paintSymbol(k.content, k.faceProgress);
      } else if (k.content == KeyFace::microphone) {
        paintMicrophone(cr, width / 2, height / 2);
      } else {
        paintStop(cr, width / 2, height / 2);
      }
      break;
    case KeyFace::spinner:
      paintSpinner(cr, width / 2, height / 2, palette.primaryText, spinnerTurn);
      break;
    case KeyFace::text:
      // showCenteredText is given no font, so the selection has to come first.
      selectKeyFont(cr, k.fontSize, k.fontWeight);
      showCenteredText(cr, k.face.c_str(), width / 2, height / 2);
      break;
  }

  if (k.lockBadge) {
    // A sharp one-point drop shadow under the badge.
    const double right = width - 3, top = 4;
    // The shadow is painted first and one point lower, so that the badge covers all but its lower
    // edge.
    setSourceColor(cr, palette.keyShadow.withOpacity(0.35));
    appendPadlock(cr, right, top + 1);
    setSourceColor(cr, palette.keyLockedModifierIcon);
    appendPadlock(cr, right, top);
  }
  // Comes after the badge, so that it fades too, and before the restore, because the group was
  // opened inside the save.
  if (k.opacity < 1) {
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, k.opacity);
  }
  cairo_restore(cr);
}

}  // namespace velmoterm::keyboard
