#include "font/render_options.h"

#include <gtest/gtest.h>

namespace nuvix::font {
namespace {

using C = Constraint;

Metrics metrics(double face_width, double face_height) {
  Metrics m;
  m.face_width = face_width;
  m.face_height = face_height;
  m.cell_width = uint32_t(face_width);
  m.cell_height = uint32_t(face_height);
  m.face_y = 0;
  m.icon_height = face_height;
  m.icon_height_single = face_height * 0.8;
  return m;
}

struct ConstrainCase {
  const char* name;
  C constraint;
  Metrics metrics;
  uint8_t constraint_width;
  GlyphBox glyph;
  GlyphBox expected;
};

C with(C::Size size, C::AlignHorizontal h = C::AlignHorizontal::none,
       C::AlignVertical v = C::AlignVertical::none) {
  C c;
  c.size = size;
  c.align_horizontal = h;
  c.align_vertical = v;
  return c;
}

C ratio(C c, double r) {
  c.max_xy_ratio = r;
  return c;
}

C icon(C c) {
  c.height = C::Height::icon;
  return c;
}

Metrics tallIcons(Metrics m) {
  m.icon_height = 30;
  return m;
}

class Constrain : public ::testing::TestWithParam<ConstrainCase> {};

TEST_P(Constrain, ScalesAndPlacesTheGlyph) {
  const ConstrainCase& c = GetParam();
  const GlyphBox r = c.constraint.constrainInner(c.glyph, c.metrics, c.constraint_width);
  EXPECT_NEAR(r.width, c.expected.width, 1e-9);
  EXPECT_NEAR(r.height, c.expected.height, 1e-9);
  EXPECT_NEAR(r.x, c.expected.x, 1e-9);
  EXPECT_NEAR(r.y, c.expected.y, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Constrain,
    ::testing::Values(
        ConstrainCase{"identity", C{}, metrics(10, 20), 1, {7, 9, 1.5, 2.5}, {7, 9, 1.5, 2.5}},
        // fx = 1/3, fy = 2: 30 × 10 becomes 10 × 3.33…, centred vertically by default (it
        // is inside the room, so it is clamped where it was scaled around its centre).
        ConstrainCase{"fit_wide",
                      with(C::Size::fit),
                      metrics(10, 20),
                      1,
                      {30, 10, 0, 0},
                      {10, 10.0 / 3, 0, 5 - 5.0 / 3}},
        ConstrainCase{"shrink_never_grows",
                      with(C::Size::shrink),
                      metrics(10, 20),
                      1,
                      {5, 5, 2, 3},
                      {5, 5, 2, 3}},
        // The colour constraint over two cells: 1.95 face widths by the face height,
        // centred across both.
        ConstrainCase{"color_wide",
                      C::colorGlyph(),
                      metrics(10, 20),
                      2,
                      {40, 40, 0, 0},
                      {19.5, 19.5, 0.25, 0.25}},
        // fit_grow_one_cell over two cells: a glyph that would grow grows only to the
        // one-cell fit (here 10 wide), one that must shrink is fitted to both cells.
        ConstrainCase{"grow_one_cell_grows",
                      with(C::Size::fit_grow_one_cell),
                      metrics(10, 20),
                      2,
                      {5, 5, 0, 0},
                      {10, 10, 0, 0}},
        ConstrainCase{"grow_one_cell_never_below_own",
                      with(C::Size::fit_grow_one_cell),
                      metrics(10, 20),
                      2,
                      {12, 4, 0, 0},
                      {12, 4, 0, 0}},
        ConstrainCase{"grow_one_cell_shrinks_to_two",
                      with(C::Size::fit_grow_one_cell),
                      metrics(10, 20),
                      2,
                      {40, 10, 0, 0},
                      {20, 5, 0, 2.5}},
        // stretch with a ratio limit: 20 × 10 would be too wide; it is held at 10 × 10.
        ConstrainCase{"stretch_ratio",
                      ratio(with(C::Size::stretch), 1),
                      metrics(20, 10),
                      2,
                      {10, 10, 0, 0},
                      {10, 10, 0, 0}},
        // stretch uses one cell once the face is wider than 0.9 of its height.
        ConstrainCase{"stretch_one_cell",
                      with(C::Size::stretch),
                      metrics(19, 20),
                      2,
                      {10, 10, 0, 0},
                      {19, 20, 0, 0}},
        // With nothing asked, nothing moves, not even a glyph taller than the cell.
        ConstrainCase{"none_keeps_tall",
                      with(C::Size::none, C::AlignHorizontal::none, C::AlignVertical::none),
                      metrics(10, 20),
                      1,
                      {4, 30, 0, 0},
                      {4, 30, 0, 0}},
        // Alignment in one direction only leaves the other alone.
        ConstrainCase{"align_horizontal_only",
                      with(C::Size::none, C::AlignHorizontal::start, C::AlignVertical::none),
                      metrics(10, 20),
                      1,
                      {4, 30, 3, 7},
                      {4, 30, 0, 7}},
        // Icon heights above the face height make a group taller than the room: it is
        // centred vertically instead of clamped.
        ConstrainCase{"icon_taller_centres",
                      icon(with(C::Size::fit)),
                      tallIcons(metrics(10, 20)),
                      2,
                      {4, 30, 0, 0},
                      {4, 30, 0, -5}},
        ConstrainCase{"align_end_end",
                      with(C::Size::none, C::AlignHorizontal::end, C::AlignVertical::end),
                      metrics(10, 20),
                      1,
                      {4, 6, 0, 0},
                      {4, 6, 6, 14}},
        ConstrainCase{
            "center_first_in_wide",
            with(C::Size::none, C::AlignHorizontal::center_first, C::AlignVertical::start),
            metrics(10, 20),
            2,
            {4, 6, 0, 9},
            {4, 6, 3, 0}}),
    [](const ::testing::TestParamInfo<ConstrainCase>& p) { return std::string(p.param.name); });

TEST(Constraint, GroupMembersKeepTheirPlaceInTheGroup) {
  // The right half of a two-part icon: its group is twice as wide and starts half a group
  // to the left; fitting the group into a 10 × 20 cell keeps the half on the right.
  C c = with(C::Size::fit, C::AlignHorizontal::start, C::AlignVertical::start);
  c.relative_width = 0.5;
  c.relative_x = 0.5;
  const GlyphBox r = c.constrainInner({10, 10, 10, 0}, metrics(10, 20), 1);
  EXPECT_NEAR(r.width, 5, 1e-9);
  EXPECT_NEAR(r.height, 5, 1e-9);
  EXPECT_NEAR(r.x, 5, 1e-9);
  EXPECT_NEAR(r.y, 0, 1e-9);
}

}  // namespace
}  // namespace nuvix::font
