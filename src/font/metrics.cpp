/*
 * Computes whole-pixel cell metrics from a face's fractional ones, then adjusts them. calc fills
 * in what the face lacks, rounds the cell and places the line decorations from its top. apply runs
 * applyOne for each modifier present, in Key order, and then restores the minimum sizes. Integer
 * results go through saturating helpers, so extreme values stop at the type's limits instead of
 * wrapping. ModifierSet::fromConfig gathers the modifiers, and hashModifier feeds one to a hasher.
 */
#include "font/metrics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace nuvix::font {
namespace {

// Nearest integer, halves away from zero (std::round), saturated into the type.
uint32_t toU32(double v) {
  // Written as a negated test so that NaN also gives 0; converting NaN or an out-of-range double
  // to an integer is undefined behaviour.
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
  // The cast drops any fraction, so callers pass values that are already whole, through round,
  // ceil or integer arithmetic.
  return static_cast<uint32_t>(v);
}
int32_t toI32(double v) {
  if (std::isnan(v)) return 0;
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}
uint32_t roundU32(double v) {
  return toU32(std::round(v));
}
// Adds in 64 bits and clamps: 3 plus -5 gives 0, not a huge unsigned number.
uint32_t addU32(uint32_t v, int64_t n) {
  return toU32(double(std::clamp<int64_t>(int64_t(v) + n, 0, 0xFFFFFFFFll)));
}
int32_t addI32(int32_t v, int64_t n) {
  return toI32(double(int64_t(v) + n));
}

// Zero, negative and NaN measurements count as missing. calc uses this for heights and thicknesses
// only; a position may properly be zero or negative, so there presence is enough.
bool valid(const std::optional<double>& v) {
  return v && *v > 0;
}

}  // namespace

// The tag goes first, then only the payload it selects. An absolute value is written low byte
// first, so 2 becomes 02 00 00 00 on any host.
void Metrics::hashModifier(const Modifier& m, datastruct::Wyhash& hasher) {
  const uint8_t tag = static_cast<uint8_t>(m.tag);
  hasher.update(&tag, 1);
  uint8_t b[8];
  if (m.tag == Modifier::Tag::absolute) {
    const auto v = static_cast<uint32_t>(m.absolute);
    for (int k = 0; k < 4; ++k)
      b[k] = static_cast<uint8_t>(v >> (8 * k));
    hasher.update(b, 4);
  } else {
    uint64_t bits = 0;
    static_assert(sizeof(bits) == sizeof(m.percent));
    std::memcpy(&bits, &m.percent, 8);
    hasher.updateU64(bits);
  }
}

size_t Metrics::ModifierSet::count() const {
  return size_t(
      std::count_if(by_key.begin(), by_key.end(), [](const auto& m) { return m.has_value(); }));
}

Metrics::ModifierSet Metrics::ModifierSet::fromConfig(const config::Config& c) {
  ModifierSet s;
  // Four fields have no entry here and stay unset: icon_height_single, face_width, face_height and
  // face_y. The order of the pairs is free, since set stores by key.
  const std::pair<Key, const std::optional<Modifier>*> keys[] = {
      {Key::cell_width, &c.adjust_cell_width},
      {Key::cell_height, &c.adjust_cell_height},
      {Key::cell_baseline, &c.adjust_font_baseline},
      {Key::underline_position, &c.adjust_underline_position},
      {Key::underline_thickness, &c.adjust_underline_thickness},
      {Key::strikethrough_position, &c.adjust_strikethrough_position},
      {Key::strikethrough_thickness, &c.adjust_strikethrough_thickness},
      {Key::overline_position, &c.adjust_overline_position},
      {Key::overline_thickness, &c.adjust_overline_thickness},
      {Key::cursor_thickness, &c.adjust_cursor_thickness},
      {Key::cursor_height, &c.adjust_cursor_height},
      {Key::box_thickness, &c.adjust_box_thickness},
      {Key::icon_height, &c.adjust_icon_height},
  };
  for (const auto& [key, value] : keys)
    if (*value) s.set(key, **value);
  return s;
}

Metrics Metrics::calc(const FaceMetrics& f) {
  // Each fallback builds on the one before, so the order matters. With an ascent of 16 and nothing
  // else known, cap is 12, ex is 9, both thicknesses are 1.35, the underline sits at -1.35 and the
  // strikethrough at 5.175.
  const double cap = valid(f.cap_height) ? *f.cap_height : 0.75 * f.ascent;
  const double ex = valid(f.ex_height) ? *f.ex_height : 0.75 * cap;
  const double ut = valid(f.underline_thickness) ? *f.underline_thickness : 0.15 * ex;
  const double st = valid(f.strikethrough_thickness) ? *f.strikethrough_thickness : ut;
  const double up = f.underline_position ? *f.underline_position : -ut;
  const double sp = f.strikethrough_position ? *f.strikethrough_position : (ex + st) / 2;

  const double fh = f.ascent - f.descent + f.line_gap;
  const double ch = std::round(fh);
  // Height of the baseline above the bottom of the unrounded line, with half the line gap below
  // the face. Ascent 15.75, descent -4.25 and gap 1 give a line of 21 and 4.75 here; cb is then 5,
  // top 16 and face_y 0.25.
  const double below = f.line_gap / 2 - f.descent;
  const double face_baseline = below - (ch - fh) / 2;
  const double cb = std::round(face_baseline);
  const double top = ch - cb;

  Metrics m;
  m.cell_width = std::max<uint32_t>(roundU32(f.cell_width), 1);
  m.cell_height = std::max<uint32_t>(roundU32(fh), 1);
  m.cell_baseline = roundU32(face_baseline);
  // Face positions run upward from the baseline, while cell positions run downward from the cell's
  // top, hence the subtraction. With top 16, an underline at -1.5 lands on 17.5 and rounds to 18.
  m.underline_position = roundU32(top - up);
  m.strikethrough_position = roundU32(top - sp);
  // Rounds up so a thin line stays visible: 1.35 becomes 2 pixels, and nothing goes below 1.
  m.underline_thickness = std::max<uint32_t>(toU32(std::ceil(ut)), 1);
  m.strikethrough_thickness = std::max<uint32_t>(toU32(std::ceil(st)), 1);
  m.overline_position = 0;
  m.overline_thickness = m.underline_thickness;
  m.box_thickness = m.underline_thickness;
  m.cursor_thickness = 1;
  m.cursor_height = m.cell_height;
  m.face_width = std::max(f.cell_width, 1.0);
  m.face_height = std::max(fh, 1.0);
  m.icon_height = std::max(fh, 1.0);
  // Lies a third of the way from the cap height to the line height: a line of 21 and a cap of 12
  // give 15.
  m.icon_height_single = std::max((fh + 2 * cap) / 3, 1.0);
  m.face_y = cb - below;
  return m;
}

namespace {

// A percentage is a factor, so 20 at 1.2 becomes 24; negative factors count as 0.
void modifyU32(uint32_t& v, const Metrics::Modifier& m) {
  if (m.tag == Metrics::Modifier::Tag::percent)
    v = roundU32(double(v) * std::max(m.percent, 0.0));
  else
    v = addU32(v, m.absolute);
}
void modifyF64(double& v, const Metrics::Modifier& m) {
  if (m.tag == Metrics::Modifier::Tag::percent)
    v *= std::max(m.percent, 0.0);
  else
    v += m.absolute;
}

}  // namespace

void Metrics::applyOne(Key key, const Modifier& mod) {
  switch (key) {
    case Key::cell_width:
      modifyU32(cell_width, mod);
      cell_width = std::max<uint32_t>(cell_width, 1);
      break;
    case Key::cell_height: {
      uint32_t wanted = cell_height;
      modifyU32(wanted, mod);
      wanted = std::max<uint32_t>(wanted, 1);
      if (wanted == cell_height) break;
      // Split the change so the face stays centred in the cell.
      const double half = (double(wanted) - double(cell_height)) / 2;
      // The offset at which the face would be exactly centred in the old cell height.
      const double gap = (double(cell_height) - face_height) / 2;
      double top_share = 0, bottom_share = 0;
      // An odd change cannot be halved, so the spare pixel goes where it moves the face towards
      // the centre. Growing from 20 to 23 with the face too high adds 2 above and 1 below;
      // shrinking to 17 takes 1 from above and 2 from below. The two shares always add up to the
      // whole change.
      if (face_y > gap) {
        top_share = std::ceil(half);
        bottom_share = std::floor(half);
      } else {
        top_share = std::floor(half);
        bottom_share = std::ceil(half);
      }
      cell_baseline = addU32(cell_baseline, int64_t(bottom_share));
      face_y += bottom_share;
      underline_position = addU32(underline_position, int64_t(top_share));
      strikethrough_position = addU32(strikethrough_position, int64_t(top_share));
      // This position is signed because it starts at 0 in calc, and a shrinking cell can push it
      // above the cell's top.
      overline_position = addI32(overline_position, int64_t(top_share));
      cell_height = wanted;
      break;
    }
    case Key::cell_baseline:
      modifyU32(cell_baseline, mod);
      break;
    case Key::underline_position:
      modifyU32(underline_position, mod);
      break;
    case Key::underline_thickness:
      modifyU32(underline_thickness, mod);
      break;
    case Key::strikethrough_position:
      modifyU32(strikethrough_position, mod);
      break;
    case Key::strikethrough_thickness:
      modifyU32(strikethrough_thickness, mod);
      break;
    case Key::overline_position:
      if (mod.tag == Modifier::Tag::percent)
        overline_position =
            toI32(std::round(double(overline_position) * std::max(mod.percent, 0.0)));
      else
        overline_position = addI32(overline_position, mod.absolute);
      break;
    case Key::overline_thickness:
      modifyU32(overline_thickness, mod);
      break;
    case Key::box_thickness:
      modifyU32(box_thickness, mod);
      break;
    case Key::cursor_thickness:
      modifyU32(cursor_thickness, mod);
      break;
    case Key::cursor_height:
      modifyU32(cursor_height, mod);
      break;
    case Key::icon_height:
      // Adjusting icon_height changes the single-cell height too; a modifier for
      // icon_height_single comes later in Key order and acts on that result.
      modifyF64(icon_height, mod);
      modifyF64(icon_height_single, mod);
      break;
    case Key::icon_height_single:
      modifyF64(icon_height_single, mod);
      break;
    case Key::face_width:
      modifyF64(face_width, mod);
      break;
    case Key::face_height:
      modifyF64(face_height, mod);
      break;
    case Key::face_y:
      modifyF64(face_y, mod);
      break;
  }
}

// Key order has effects: cell_height moves the baseline and line positions before their own
// modifiers run. An underline at 18 shifted to 19 by a taller cell and then scaled by 1.5 ends at
// 29.
void Metrics::apply(const ModifierSet& modifiers) {
  for (size_t k = 0; k < kKeyCount; ++k)
    if (const auto& m = modifiers.by_key[k]) applyOne(static_cast<Key>(k), *m);
  // Line, box and cursor sizes may reach 0 in applyOne and are raised here. cell_width and
  // cell_height are already held at 1 there, and face_y has no minimum because it can be negative.
  for (uint32_t* v : {&underline_thickness, &strikethrough_thickness, &overline_thickness,
                      &box_thickness, &cursor_thickness, &cursor_height})
    *v = std::max<uint32_t>(*v, 1);
  for (double* v : {&icon_height, &icon_height_single, &face_width, &face_height})
    *v = std::max(*v, 1.0);
}

}  // namespace nuvix::font
