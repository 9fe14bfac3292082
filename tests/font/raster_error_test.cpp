// A glyph the rasteriser cannot draw is placed blank and said once per glyph of its face.
//
// The fixture is a bitmap font in BDF form: FreeType measures its glyphs but hands them
// over only as 1-bit bitmaps, which the rasteriser does not draw.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "font/shared_grid.h"
#include "support/log_capture.h"

namespace nuvix::font {
namespace {

constexpr RequestedSize kRasterSize{12, 96, 96};  // 16 pixels: the font's one size

std::vector<uint8_t> fixture(const char* name) {
  std::ifstream in(std::string(NUVIX_FONT_FIXTURES_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RasterError, AGlyphThatCannotBeRasterizedIsLoggedOncePerGlyph) {
  const std::vector<uint8_t> bytes = fixture("onebit.bdf");
  ASSERT_FALSE(bytes.empty());
  auto face = Face::init(bytes, kRasterSize);
  ASSERT_TRUE(face) << errorName(face.error());
  const uint32_t a = face->font().glyphForCodepoint('A'), b = face->font().glyphForCodepoint('B');
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  const Metrics metrics = Metrics::calc(face->getMetrics());
  Collection collection;
  collection.setLoadOptions({kRasterSize, nullptr});
  auto index = collection.appendLoaded(Style::regular, std::move(*face), false);
  ASSERT_TRUE(index);
  auto grid = SharedGrid::init(CodepointResolver(std::move(collection)), metrics);
  ASSERT_TRUE(grid);

  nuvix::testing::LogCapture logs;
  // 'A' drawn under three render keys (each rasterised anew), 'B' under one.
  RenderOptions opts;
  opts.grid_metrics = metrics;
  for (const uint8_t cells : {1, 1, 2}) {
    opts.cell_count = cells;
    opts.thicken = !opts.thicken;
    for (int draw = 0; draw < 2; ++draw) {
      auto render = (*grid)->renderGlyph(*index, a, opts);
      ASSERT_TRUE(render) << errorName(render.error());
    }
  }
  auto render = (*grid)->renderGlyph(*index, b, opts);
  ASSERT_TRUE(render) << errorName(render.error());

  const std::string prefix =
      "warning(font_face): glyph could not be rasterized, drawing it blank face=One Bit glyph=";
  std::vector<std::string> said;
  for (const std::string& line : logs.stderrLines())
    if (line.rfind(prefix, 0) == 0) said.push_back(line.substr(prefix.size()));
  EXPECT_EQ(said, (std::vector<std::string>{std::to_string(a) + " err=NotFound",
                                            std::to_string(b) + " err=NotFound"}))
      << logs.stderrText();
}

}  // namespace
}  // namespace nuvix::font
