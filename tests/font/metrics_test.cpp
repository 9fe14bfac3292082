/*
 * Checks how the measurements of a face become whole-pixel cell metrics, and how user adjustments
 * then change them. Metrics::calc turns a FaceMetrics into a Metrics, and parseModifier turns text
 * into a Modifier. A ModifierSet holds modifiers by Key, filled by set or fromConfig, and apply
 * works them into a Metrics that calc has already produced. Several tests share one example face
 * with a cell of 8 by 16 pixels, so changing that face changes the numbers expected in all of
 * them.
 */
#include "font/metrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace nuvix::font {
namespace {

using Key = Metrics::Key;
using Modifier = Metrics::Modifier;

Modifier absolute(int32_t n) {
  return Modifier{Modifier::Tag::absolute, 0, n};
}
// The factor is the final multiplier, not the change: a 20% increase is percent(1.2). The field
// the tag does not use stays 0, here and in absolute(), because the parser test compares both
// fields.
Modifier percent(double f) {
  return Modifier{Modifier::Tag::percent, f, 0};
}

// Vertical values are pixels relative to the baseline, so the descent and an underline below it
// are negative. The fractions exercise rounding: 7.8 gives a cell width of 8, and 12.4 + 3.2 =
// 15.6 gives a cell height of 16.
FaceMetrics exampleFace() {
  FaceMetrics f;
  f.px_per_em = 16;
  f.cell_width = 7.8;
  f.ascent = 12.4;
  f.descent = -3.2;
  f.line_gap = 0;
  f.cap_height = 9;
  f.ex_height = 8;
  f.underline_position = -1.5;
  f.underline_thickness = 1;
  f.strikethrough_position = 4.5;
  f.strikethrough_thickness = 1;
  return f;
}

TEST(Metrics, WorkedExampleCentresTheFaceInTheCell) {
  const Metrics m = Metrics::calc(exampleFace());
  EXPECT_EQ(m.cell_height, 16u);
  // The baseline counts up from the cell's bottom. Centring 15.6 in 16 leaves 0.2 below the face,
  // so the baseline falls at 0.2 + 3.2 = 3.4 and rounds to 3. The face's bottom edge is then at 3
  // - 3.2 = -0.2.
  EXPECT_EQ(m.cell_baseline, 3u);
  EXPECT_NEAR(m.face_y, -0.2, 1e-9);
  EXPECT_NEAR(m.face_height, 15.6, 1e-9);
  EXPECT_EQ(m.cell_width, 8u);
  // top = 16 - 3 = 13: the underline's top row lies 1.5 px below the baseline.
  EXPECT_EQ(m.underline_position, 15u);     // round(13 + 1.5)
  EXPECT_EQ(m.strikethrough_position, 9u);  // round(13 - 4.5) = 8.5 → 9
  EXPECT_EQ(m.underline_thickness, 1u);
  EXPECT_EQ(m.cursor_height, 16u);
  EXPECT_EQ(m.cursor_thickness, 1u);
  EXPECT_EQ(m.box_thickness, m.underline_thickness);
  EXPECT_NEAR(m.icon_height, 15.6, 1e-9);
  // 18 is twice the cap height 9, so the result is 11.2.
  EXPECT_NEAR(m.icon_height_single, (15.6 + 18) / 3, 1e-9);
}

TEST(Metrics, MissingDecorationMetricsAreEstimated) {
  FaceMetrics f = exampleFace();
  f.underline_position.reset();
  f.underline_thickness.reset();
  f.strikethrough_position.reset();
  f.strikethrough_thickness.reset();
  const Metrics m = Metrics::calc(f);
  // 0.15 × ex 8 = 1.2 → 2 rows; the underline sits its own thickness below the baseline.
  EXPECT_EQ(m.underline_thickness, 2u);
  EXPECT_EQ(m.strikethrough_thickness, 2u);
  EXPECT_EQ(m.underline_position, 14u);     // round(13 + 1.2)
  EXPECT_EQ(m.strikethrough_position, 8u);  // round(13 - (8 + 1.2) / 2) = round(8.4)

  // Without cap and x height both come from the ascent.
  f.cap_height.reset();
  f.ex_height = 0.0;  // present but not valid
  const Metrics e = Metrics::calc(f);
  // The zero x height counts as missing: 0.75 × 12.4 = 9.3 stands in for the cap height and 0.75 ×
  // 9.3 = 6.975 for the x height. The thickness is 0.15 × 6.975 ≈ 1.05, rounded up to 2. The
  // decoration fields are still unset, so the estimate runs again.
  const double ex = 0.75 * 0.75 * 12.4;
  EXPECT_EQ(e.underline_thickness, uint32_t(std::ceil(0.15 * ex)));
}

TEST(Metrics, DegenerateFacesStillGiveUsableCells) {
  // No measurement is filled in, yet the sizes checked must come out as 1, not 0.
  FaceMetrics f;
  const Metrics m = Metrics::calc(f);
  EXPECT_EQ(m.cell_width, 1u);
  EXPECT_EQ(m.cell_height, 1u);
  EXPECT_EQ(m.underline_thickness, 1u);
  EXPECT_EQ(m.face_width, 1.0);
  EXPECT_EQ(m.icon_height, 1.0);
}

// A percentage is a change added to 1, so "-15%" gives 0.85. "-250%" would give -1.5 and is held
// at 0. A plain number is a signed pixel count, in which underscores may separate digits.
TEST(MetricModifier, ParsesTheCommandLineForms) {
  struct Case {
    const char* text;
    Modifier want;
  };
  const Case cases[] = {
      {"20%", percent(1.2)}, {"-15%", percent(0.85)},   {"-100%", percent(0)},
      {"-250%", percent(0)}, {"1", absolute(1)},        {"-1", absolute(-1)},
      {"+7", absolute(7)},   {"1_000", absolute(1000)},
  };
  for (const Case& c : cases) {
    auto m = Metrics::parseModifier(std::string_view(c.text));
    ASSERT_TRUE(m) << c.text;
    EXPECT_EQ(m->tag, c.want.tag) << c.text;
    EXPECT_NEAR(m->percent, c.want.percent, 1e-12) << c.text;
    EXPECT_EQ(m->absolute, c.want.absolute) << c.text;
  }
  // A fraction is refused without a percent sign, and the last number does not fit in an int32_t.
  for (const char* bad : {"", "%", "1.5", "abc", "99999999999"}) {
    auto m = Metrics::parseModifier(std::string_view(bad));
    ASSERT_FALSE(m) << bad;
    EXPECT_EQ(m.error(), config::Error::InvalidFormat) << bad;
  }
  // No value at all is a different error from an empty string, which is InvalidFormat above.
  auto none = Metrics::parseModifier(std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), config::Error::ValueRequired);
}

TEST(MetricModifier, AppliesToEachKindOfField) {
  const Metrics base = Metrics::calc(exampleFace());
  struct Case {
    Key key;
    Modifier mod;
    // A pointer to member lets each row name the field it expects to change; m.*c.field below
    // reads that field from m.
    uint32_t Metrics::*field;
    uint32_t want;
  };
  const Case cases[] = {
      {Key::cell_width, percent(1.5), &Metrics::cell_width, 12},
      {Key::cell_width, absolute(-100), &Metrics::cell_width, 1},  // at least 1
      {Key::cell_baseline, absolute(2), &Metrics::cell_baseline, 5},
      {Key::underline_position, absolute(-20), &Metrics::underline_position, 0},  // no wrap
      {Key::underline_thickness, percent(3), &Metrics::underline_thickness, 3},
      {Key::strikethrough_position, percent(0.5), &Metrics::strikethrough_position, 5},
      {Key::cursor_thickness, percent(2), &Metrics::cursor_thickness, 2},
      {Key::cursor_height, absolute(-4), &Metrics::cursor_height, 12},
      {Key::box_thickness, percent(0), &Metrics::box_thickness, 1},  // raised back to 1
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy, since apply changes the metrics in place and adjustments
    // would otherwise add up.
    Metrics m = base;
    Metrics::ModifierSet set;
    set.set(c.key, c.mod);
    m.apply(set);
    EXPECT_EQ(m.*c.field, c.want) << int(c.key);
  }
}

TEST(MetricModifier, SignedAndFloatingFields) {
  Metrics m = Metrics::calc(exampleFace());
  Metrics::ModifierSet set;
  // The overline position is signed, so it may go above the cell's top edge, whereas the unsigned
  // underline position stops at 0.
  set.set(Key::overline_position, absolute(-3));
  set.set(Key::icon_height, percent(0.5));
  set.set(Key::face_y, absolute(2));
  m.apply(set);
  EXPECT_EQ(m.overline_position, -3);
  EXPECT_NEAR(m.icon_height, 7.8, 1e-9);
  EXPECT_NEAR(m.icon_height_single, (15.6 + 18) / 3 / 2, 1e-9);  // follows icon_height
  EXPECT_NEAR(m.face_y, 1.8, 1e-9);

  Metrics sat = Metrics::calc(exampleFace());
  // One above the minimum, so subtracting 10 would overflow; the result must stop at the minimum
  // instead.
  sat.overline_position = std::numeric_limits<int32_t>::min() + 1;
  Metrics::ModifierSet down;
  down.set(Key::overline_position, absolute(-10));
  sat.apply(down);
  EXPECT_EQ(sat.overline_position, std::numeric_limits<int32_t>::min());
}

// Baseline counts from the bottom and underline from the top, so pixels added below raise the
// first and pixels added above raise the second. Two more pixels go one to each side: 3 becomes 4
// and 15 becomes 16. At -100 the height stops at 1, so 15 pixels go, 8 from the top and 7 from the
// bottom: the underline lands on 15 - 8 = 7 and the baseline stops at 0.
TEST(MetricModifier, CellHeightKeepsTheFaceCentred) {
  const Metrics base = Metrics::calc(exampleFace());  // height 16, face_y -0.2
  struct Case {
    Modifier mod;
    uint32_t height, baseline, underline;
  };
  // face_y -0.2 is not above the centred gap 0.2: an odd pixel gained goes to the bottom,
  // one lost comes off the top.
  const Case cases[] = {
      {absolute(2), 18, 4, 16},
      {absolute(1), 17, 4, 15},
      {absolute(-1), 15, 3, 14},
      {absolute(-100), 1, 0, 7},
  };
  for (const Case& c : cases) {
    Metrics m = base;
    Metrics::ModifierSet set;
    set.set(Key::cell_height, c.mod);
    m.apply(set);
    EXPECT_EQ(m.cell_height, c.height) << c.mod.absolute;
    EXPECT_EQ(m.cell_baseline, c.baseline) << c.mod.absolute;
    EXPECT_EQ(m.underline_position, c.underline) << c.mod.absolute;
    EXPECT_EQ(m.cursor_height, 16u) << "the cursor keeps its height";
  }

  // With the face sitting high in its cell the odd pixel goes to the top instead.
  Metrics high = base;
  // 1.0 is above the centred gap of 0.2, so the new row goes on top: the baseline stays at 3 while
  // the positions counted from the top move down by one.
  high.face_y = 1.0;
  Metrics::ModifierSet one;
  one.set(Key::cell_height, absolute(1));
  high.apply(one);
  EXPECT_EQ(high.cell_baseline, 3u);
  EXPECT_EQ(high.underline_position, 16u);
  EXPECT_EQ(high.overline_position, 1);
}

TEST(MetricModifier, FromConfigurationMapsEveryAdjustKey) {
  auto cfg = config::Config::makeDefault(Allocator::heap());
  ASSERT_TRUE(cfg);
  EXPECT_EQ(Metrics::ModifierSet::fromConfig(*cfg).count(), 0u);
  struct Case {
    const char* key;
    Key field;
  };
  const Case cases[] = {
      {"adjust-cell-width", Key::cell_width},
      {"adjust-cell-height", Key::cell_height},
      {"adjust-font-baseline", Key::cell_baseline},
      {"adjust-underline-position", Key::underline_position},
      {"adjust-underline-thickness", Key::underline_thickness},
      {"adjust-strikethrough-position", Key::strikethrough_position},
      {"adjust-strikethrough-thickness", Key::strikethrough_thickness},
      {"adjust-overline-position", Key::overline_position},
      {"adjust-overline-thickness", Key::overline_thickness},
      {"adjust-box-thickness", Key::box_thickness},
      {"adjust-cursor-thickness", Key::cursor_thickness},
      {"adjust-cursor-height", Key::cursor_height},
      {"adjust-icon-height", Key::icon_height},
  };
  // Every key gets its own number, 1 to 13, so two keys mapped to each other's field would show
  // up. The second loop must walk the cases in the same order.
  int32_t n = 1;
  for (const Case& c : cases) {
    ASSERT_TRUE(config::parseIntoField(*cfg, c.key, std::to_string(n)));
    ++n;
  }
  const auto set = Metrics::ModifierSet::fromConfig(*cfg);
  EXPECT_EQ(set.count(), 13u);
  n = 1;
  for (const Case& c : cases) {
    ASSERT_TRUE(set.get(c.field)) << c.key;
    EXPECT_EQ(set.get(c.field)->absolute, n) << c.key;
    ++n;
  }
  cfg->deinit();
}

TEST(MetricModifier, HashSeparatesKindsAndValues) {
  // Each call starts a new hasher with the same seed, so the results can be compared.
  auto hash = [](const Modifier& m) {
    datastruct::Wyhash h(0);
    Metrics::hashModifier(m, h);
    return h.final();
  };
  EXPECT_EQ(hash(absolute(3)), hash(absolute(3)));
  EXPECT_NE(hash(absolute(3)), hash(absolute(4)));
  EXPECT_NE(hash(percent(1.2)), hash(percent(1.25)));
  // Both modifiers hold only zeros in their number fields, so the tag itself must go into the
  // hash.
  EXPECT_NE(hash(absolute(0)), hash(percent(0)));
}

}  // namespace
}  // namespace nuvix::font
