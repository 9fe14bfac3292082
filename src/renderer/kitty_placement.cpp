/*
 * Computes where kitty images land on the cell grid and which part of each picture they show, by
 * plain arithmetic with no state kept between calls. A pinned placement is resolved in one step.
 * Placeholder cells take a longer path: their marks become table indices, the first cell opens a
 * run, later cells are tested against it while the caller widens it, and the finished run is cut
 * from the picture fitted to its grid. Both paths give positions in cells and sizes in pixels.
 * Sorting comes last, since the layer bounds are indices into the sorted list.
 */
#include "renderer/kitty_placement.h"

#include <algorithm>
#include <cmath>

namespace nuvix::renderer::kitty_placement {

namespace {

// The kitty graphics protocol's row and column diacritics, in ascending order.
constexpr uint32_t kDiacritics[] = {
    0x0305,  0x030D,  0x030E,  0x0310,  0x0312,  0x033D,  0x033E,  0x033F,  0x0346,  0x034A,
    0x034B,  0x034C,  0x0350,  0x0351,  0x0352,  0x0357,  0x035B,  0x0363,  0x0364,  0x0365,
    0x0366,  0x0367,  0x0368,  0x0369,  0x036A,  0x036B,  0x036C,  0x036D,  0x036E,  0x036F,
    0x0483,  0x0484,  0x0485,  0x0486,  0x0487,  0x0592,  0x0593,  0x0594,  0x0595,  0x0597,
    0x0598,  0x0599,  0x059C,  0x059D,  0x059E,  0x059F,  0x05A0,  0x05A1,  0x05A8,  0x05A9,
    0x05AB,  0x05AC,  0x05AF,  0x05C4,  0x0610,  0x0611,  0x0612,  0x0613,  0x0614,  0x0615,
    0x0616,  0x0617,  0x0657,  0x0658,  0x0659,  0x065A,  0x065B,  0x065D,  0x065E,  0x06D6,
    0x06D7,  0x06D8,  0x06D9,  0x06DA,  0x06DB,  0x06DC,  0x06DF,  0x06E0,  0x06E1,  0x06E2,
    0x06E4,  0x06E7,  0x06E8,  0x06EB,  0x06EC,  0x0730,  0x0732,  0x0733,  0x0735,  0x0736,
    0x073A,  0x073D,  0x073F,  0x0740,  0x0741,  0x0743,  0x0745,  0x0747,  0x0749,  0x074A,
    0x07EB,  0x07EC,  0x07ED,  0x07EE,  0x07EF,  0x07F0,  0x07F1,  0x07F3,  0x0816,  0x0817,
    0x0818,  0x0819,  0x081B,  0x081C,  0x081D,  0x081E,  0x081F,  0x0820,  0x0821,  0x0822,
    0x0823,  0x0825,  0x0826,  0x0827,  0x0829,  0x082A,  0x082B,  0x082C,  0x082D,  0x0951,
    0x0953,  0x0954,  0x0F82,  0x0F83,  0x0F86,  0x0F87,  0x135D,  0x135E,  0x135F,  0x17DD,
    0x193A,  0x1A17,  0x1A75,  0x1A76,  0x1A77,  0x1A78,  0x1A79,  0x1A7A,  0x1A7B,  0x1A7C,
    0x1B6B,  0x1B6D,  0x1B6E,  0x1B6F,  0x1B70,  0x1B71,  0x1B72,  0x1B73,  0x1CD0,  0x1CD1,
    0x1CD2,  0x1CDA,  0x1CDB,  0x1CE0,  0x1DC0,  0x1DC1,  0x1DC3,  0x1DC4,  0x1DC5,  0x1DC6,
    0x1DC7,  0x1DC8,  0x1DC9,  0x1DCB,  0x1DCC,  0x1DD1,  0x1DD2,  0x1DD3,  0x1DD4,  0x1DD5,
    0x1DD6,  0x1DD7,  0x1DD8,  0x1DD9,  0x1DDA,  0x1DDB,  0x1DDC,  0x1DDD,  0x1DDE,  0x1DDF,
    0x1DE0,  0x1DE1,  0x1DE2,  0x1DE3,  0x1DE4,  0x1DE5,  0x1DE6,  0x1DFE,  0x20D0,  0x20D1,
    0x20D4,  0x20D5,  0x20D6,  0x20D7,  0x20DB,  0x20DC,  0x20E1,  0x20E7,  0x20E9,  0x20F0,
    0x2CEF,  0x2CF0,  0x2CF1,  0x2DE0,  0x2DE1,  0x2DE2,  0x2DE3,  0x2DE4,  0x2DE5,  0x2DE6,
    0x2DE7,  0x2DE8,  0x2DE9,  0x2DEA,  0x2DEB,  0x2DEC,  0x2DED,  0x2DEE,  0x2DEF,  0x2DF0,
    0x2DF1,  0x2DF2,  0x2DF3,  0x2DF4,  0x2DF5,  0x2DF6,  0x2DF7,  0x2DF8,  0x2DF9,  0x2DFA,
    0x2DFB,  0x2DFC,  0x2DFD,  0x2DFE,  0x2DFF,  0xA66F,  0xA67C,  0xA67D,  0xA6F0,  0xA6F1,
    0xA8E0,  0xA8E1,  0xA8E2,  0xA8E3,  0xA8E4,  0xA8E5,  0xA8E6,  0xA8E7,  0xA8E8,  0xA8E9,
    0xA8EA,  0xA8EB,  0xA8EC,  0xA8ED,  0xA8EE,  0xA8EF,  0xA8F0,  0xA8F1,  0xAAB0,  0xAAB2,
    0xAAB3,  0xAAB7,  0xAAB8,  0xAABE,  0xAABF,  0xAAC1,  0xFE20,  0xFE21,  0xFE22,  0xFE23,
    0xFE24,  0xFE25,  0xFE26,  0x10A0F, 0x10A38, 0x1D185, 0x1D186, 0x1D187, 0x1D188, 0x1D189,
    0x1D1AA, 0x1D1AB, 0x1D1AC, 0x1D1AD, 0x1D242, 0x1D243, 0x1D244,
};
// An entry's position is the number it encodes, so one entry missing or added would shift every
// later value. The binary search also needs the ascending order.
static_assert(std::size(kDiacritics) == 297);
static_assert(kDiacritics[0] == 0x0305 && kDiacritics[296] == 0x1D244);

// Rounds to nearest, halves away from zero, into 0..u32 max.
uint32_t roundU32(double v) {
  // Written as a negation so that NaN gives 0 too.
  if (!(v > 0)) return 0;
  const double r = std::round(v);
  // The limit is tested before the cast, because converting a double outside the target's range is
  // undefined.
  return r >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(r);
}

}  // namespace

std::span<const uint32_t> diacritics() {
  return kDiacritics;
}

// Binary search for the position: 0x0305 gives 0, 0x030D gives 1 and 0x1D244 gives 296. The search
// stops at the first entry not below the code point, so 0x0306 lands on 0x030D and the equality
// test rejects it.
std::optional<uint32_t> diacriticIndex(uint32_t codepoint) {
  const auto* it = std::lower_bound(std::begin(kDiacritics), std::end(kDiacritics), codepoint);
  if (it == std::end(kDiacritics) || *it != codepoint) return std::nullopt;
  return static_cast<uint32_t>(it - std::begin(kDiacritics));
}

// Every value but the first gets the second name, so a new error needs its own branch here.
std::string_view errorName(Error e) {
  return e == Error::PlacementMissingPlacement ? "PlacementMissingPlacement"
                                               : "PlacementGridOutOfBounds";
}

// Resolves a request in which 0 means unset: an unset source size takes the image's, and unset
// columns and rows keep the source size in pixels. The result is empty when either shown side
// comes to 0.
std::optional<image::Placement> pinned(uint32_t image_id, uint32_t width, uint32_t height,
                                       const PinnedRequest& p, const Grid& grid, uint32_t x,
                                       int32_t y) {
  const uint32_t sw = p.source_width != 0 ? p.source_width : width;
  const uint32_t sh = p.source_height != 0 ? p.source_height : height;
  uint32_t w = sw;
  uint32_t h = sh;
  if (p.columns != 0 || p.rows != 0) {
    // Whole pixels per cell, remainder dropped: 805 pixels over 80 columns give 10. An empty grid
    // gives 0 instead of dividing by zero.
    const uint64_t cw = grid.cols == 0 ? 0 : grid.width_px / grid.cols;
    const uint64_t ch = grid.rows == 0 ? 0 : grid.height_px / grid.rows;
    const auto clamp = [](uint64_t v) {
      return static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX));
    };
    if (p.columns != 0) w = clamp(p.columns * cw);
    if (p.rows != 0) h = clamp(p.rows * ch);
    // With only one side given, the other follows the source's aspect ratio. A 200 by 100 source
    // over 10 columns of 10 pixels is 100 wide and 100 / 200 * 100 = 50 high.
    if (p.columns != 0 && p.rows == 0) h = sw == 0 ? 0 : roundU32(static_cast<double>(sh) / sw * w);
    if (p.rows != 0 && p.columns == 0) w = sh == 0 ? 0 : roundU32(static_cast<double>(sw) / sh * h);
  }
  if (w == 0 || h == 0) return std::nullopt;

  image::Placement out;
  out.image_id = image_id;
  out.x = x;
  out.y = y;
  out.z = p.z;
  out.width = w;
  out.height = h;
  out.cell_offset_x = p.cell_offset_x;
  out.cell_offset_y = p.cell_offset_y;
  // The corner is held inside the image first, so the unsigned subtractions below cannot wrap.
  out.source_x = std::min(p.source_x, width);
  out.source_y = std::min(p.source_y, height);
  // A source rectangle is cut at the image's edge, also when its size is the image's own
  // (0): it then runs from the source corner to the edge.
  const uint32_t sw_given = p.source_width == 0 ? width : p.source_width;
  const uint32_t sh_given = p.source_height == 0 ? height : p.source_height;
  // On an image 100 wide, a source at 80 with width 50 is cut to 20.
  out.source_width = std::min(sw_given, width - out.source_x);
  out.source_height = std::min(sh_given, height - out.source_y);
  return out;
}

Run startRun(const PlaceholderCell& c, uint32_t x, int32_t y) {
  Run r;
  r.x = x;
  r.y = y;
  r.image_id_low = c.image_id_low;
  r.placement_id = c.placement_id;
  r.high = c.high;
  // A first cell without marks starts at the grid's top left.
  r.row = c.row.value_or(0);
  r.col = c.col.value_or(0);
  r.width = 1;
  return r;
}

// An absent mark agrees with whatever the run implies. A run starting at column 2 with width 3
// accepts a next cell marked column 5 or not marked at all.
bool continues(const Run& run, const PlaceholderCell& c, uint32_t x) {
  if (x != run.x + run.width) return false;
  if (c.image_id_low != run.image_id_low || c.placement_id != run.placement_id) return false;
  if (c.row && *c.row != run.row) return false;
  if (c.col && *c.col != run.col + run.width) return false;
  // A given high part must equal the run's, so a run that began without one ends here.
  if (c.high && c.high != run.high) return false;
  return true;
}

// Fits the picture into its grid of cells, centred with its aspect ratio kept, and cuts out the
// part under one run. Offsets are worked out in source pixels with the padding included, then
// scaled back to the screen. An empty result means there is nothing to show; an error means the
// grid is too large.
Result<std::optional<image::Placement>, Error> virtualSlice(const Run& run, uint32_t width,
                                                            uint32_t height, uint32_t columns,
                                                            uint32_t rows, uint32_t cell_width,
                                                            uint32_t cell_height) {
  const auto ceilDiv = [](uint64_t a, uint64_t b) -> uint64_t {
    return b == 0 ? 0 : (a + b - 1) / b;
  };
  // An unset side takes as many cells as cover the picture: 105 pixels in cells of 20 need 6. A
  // cell size of 0 gives 0 and so an empty result.
  const uint64_t grid_rows = rows != 0 ? rows : ceilDiv(height, cell_height);
  const uint64_t grid_cols = columns != 0 ? columns : ceilDiv(width, cell_width);
  if (grid_rows > kMaxVirtualGrid || grid_cols > kMaxVirtualGrid)
    return Err(Error::PlacementGridOutOfBounds);
  if (grid_rows == 0 || grid_cols == 0) return std::optional<image::Placement>{};

  const double cw = cell_width;
  const double ch = cell_height;
  const double gw = static_cast<double>(grid_cols) * cw;
  const double gh = static_cast<double>(grid_rows) * ch;
  const double w = width;
  const double h = height;
  double s = 0;
  double pad_x = 0;
  double pad_y = 0;
  // Compares the two aspect ratios without dividing. A relatively wider picture fills the grid's
  // width and is padded above and below; otherwise the padding goes left and right. A 200 by 100
  // picture in 10 by 10 cells of 10 pixels gets s = 0.5 and pad_y = 25.
  if (w * gh > h * gw) {
    s = gw / std::max(w, 1.0);
    pad_y = (gh - s * h) / 2;
  } else {
    s = gh / std::max(h, 1.0);
    pad_x = (gw - s * w) / 2;
  }
  // A cell side of 0 can make the scale 0, which must not reach the divisions below.
  if (!(s > 0)) return std::optional<image::Placement>{};
  // The same padding in source pixels: 25 / 0.5 = 50, so the padded picture is 200 by 200 and each
  // row covers 20.
  const double xo = pad_x / s;
  const double yo = pad_y / s;
  const double pw = w + 2 * xo;
  const double ph = h + 2 * yo;

  const double left = run.col / static_cast<double>(grid_cols) * pw;
  const double rw = run.width / static_cast<double>(grid_cols) * pw;
  const double top = run.row / static_cast<double>(grid_rows) * ph;
  const double rh = ph / static_cast<double>(grid_rows);

  double src_y, off_y, src_h, screen_h;
  // The row starts in the top padding. In that example row 2 has top = 40 and off_y = 10, leaving
  // 10 source pixels drawn 10 - 0.5 * 10 = 5 high.
  if (top < yo) {
    src_y = 0;
    off_y = yo - top;
    // The picture is so short that it ends within this same row, so all of its height is shown.
    if (rh - off_y > h) {
      src_h = h;
      screen_h = s * h;
    } else {
      src_h = rh - off_y;
      screen_h = ch - s * off_y;
    }
  } else {
    src_y = top - yo;
    off_y = 0;
    // The row reaches into the bottom padding: row 7 spans 140 to 160 and the picture ends at 150,
    // so 10 source pixels remain, 5 on screen.
    if (top + rh > ph - yo) {
      src_h = ph - top - yo;
      screen_h = s * src_h;
    } else {
      src_h = rh;
      screen_h = ch;
    }
  }
  double src_x, off_x, src_w, screen_w;
  // As for rows, but over the run's whole width. A 100 by 200 picture in the same grid has xo =
  // 50; a run of all 10 columns leaves 150, more than the picture, so it is cut to 100 and drawn
  // 50 wide.
  if (left < xo) {
    src_x = 0;
    off_x = xo - left;
    src_w = rw - off_x;
    if (src_w > w) {
      src_w = w;
      screen_w = s * w;
    } else {
      screen_w = run.width * cw - s * off_x;
    }
  } else {
    src_x = left - xo;
    off_x = 0;
    if (left + rw > pw - xo) {
      src_w = pw - left - xo;
      screen_w = s * src_w;
    } else {
      src_w = rw;
      screen_w = run.width * cw;
    }
  }
  // A run wholly in the padding comes out at zero or below, as row 0 above does with 20 - 50 =
  // -30.
  if (src_h <= 0 || src_w <= 0) return std::optional<image::Placement>{};
  image::Placement out;
  out.image_id = run.imageId();
  out.x = run.x;
  out.y = run.y;
  out.z = -1;
  out.width = roundU32(screen_w);
  out.height = roundU32(screen_h);
  // A sliver under half a pixel rounds to 0 and is not drawn.
  if (out.width == 0 || out.height == 0) return std::optional<image::Placement>{};
  out.cell_offset_x = roundU32(s * off_x);
  out.cell_offset_y = roundU32(s * off_y);
  out.source_x = roundU32(src_x);
  out.source_y = roundU32(src_y);
  out.source_width = roundU32(src_w);
  out.source_height = roundU32(src_h);
  return std::optional<image::Placement>{out};
}

// Lower z comes first, then lower image id. Placements equal in both have no fixed order, as
// std::sort is not stable.
void sortAndSplit(std::vector<image::Placement>& placements, uint32_t& bg_end, uint32_t& text_end) {
  std::sort(placements.begin(), placements.end(), [](const auto& a, const auto& b) {
    return a.z != b.z ? a.z < b.z : a.image_id < b.image_id;
  });
  // Finds the index of the first placement at or above z, which works only on the sorted list.
  // With z values -5, -1, 0 and 3, text_end is 2.
  const auto first = [&](int32_t z) {
    return static_cast<uint32_t>(
        std::partition_point(placements.begin(), placements.end(),
                             [z](const image::Placement& p) { return p.z < z; }) -
        placements.begin());
  };
  bg_end = first(kBelowBackground);
  text_end = first(0);
}

}  // namespace nuvix::renderer::kitty_placement
