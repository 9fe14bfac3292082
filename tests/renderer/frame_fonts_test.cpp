// The kinds of text a user meets, drawn with the real fonts into one headless frame that
// is kept next to the test binary (frame_fonts.png) for a person to look at: Latin, bold
// and italic, CJK ideographs, colour emoji, a flag, and the icons shell prompts print.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/gpu/headless.h"
#include "renderer/frame_update.h"
#include "renderer/text_frame.h"

namespace nuvix::renderer {
namespace {

// Each line in its own style; the icons are Font Awesome's home, folder and branch, and
// Powerline's branch and padlock.
constexpr std::string_view kText =
    "Latin: The quick brown fox \x1b[1mbold\x1b[0m \x1b[3mitalic\x1b[0m \x1b[1;3mboth\x1b[0m\r\n"
    "CJK: \xe6\xb0\xb4 \xe4\xb8\xad\xe6\x96\x87 \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\r\n"
    "emoji: \xf0\x9f\x98\x80 \xf0\x9f\x9a\x80  flag: \xf0\x9f\x87\xaf\xf0\x9f\x87\xb5\r\n"
    "icons: \xef\x80\x95 \xef\x81\xbc \xef\x84\xa6 \xee\x82\xa0 \xee\x82\xa2 \xee\x82\xb0";

class FrameFonts : public testing::TextFrameTest {};

TEST_F(FrameFonts, EveryKindOfTextHasAFaceAndIsDrawn) {
  testing::GridFixture fonts;
  font::SharedGrid& grid = fonts.grid();

  // None of them falls to U+FFFD: each code point has a face, and the faces are the ones
  // meant for it.
  struct Case {
    uint32_t codepoint;
    font::Style style;
    const char* family;
    const char* style_name;  // nullptr: any
  };
  const Case cases[] = {
      {'Q', font::Style::regular, "JetBrains Mono", "Regular"},
      {'b', font::Style::bold, "JetBrains Mono", "Bold"},
      {'i', font::Style::italic, "JetBrains Mono", "Italic"},
      {'b', font::Style::bold_italic, "JetBrains Mono", "Bold Italic"},
      {0x6C34, font::Style::regular, "Noto Sans CJK", nullptr},
      {0x65E5, font::Style::regular, "Noto Sans CJK", nullptr},
      {0x1F600, font::Style::regular, "Noto Color Emoji", nullptr},
      // A regional indicator alone has a face; the pair as one flag is the renderer's.
      {0x1F1EF, font::Style::regular, "", nullptr},
      {0xF015, font::Style::regular, "FontAwesome", nullptr},
      {0xF126, font::Style::regular, "FontAwesome", nullptr},
      {0xE0A0, font::Style::regular, "JetBrains Mono", nullptr},
  };
  for (const Case& c : cases) {
    auto index = grid.getIndex(c.codepoint, c.style, std::nullopt);
    ASSERT_TRUE(index && *index) << std::hex << c.codepoint;
    auto face = grid.resolver().collection.getFace(**index);
    ASSERT_TRUE(face) << std::hex << c.codepoint;
    EXPECT_EQ((*face)->font().familyName().rfind(c.family, 0), 0u)
        << std::hex << c.codepoint << " " << (*face)->font().familyName();
    if (c.style_name != nullptr) {
      EXPECT_EQ((*face)->font().styleName(), c.style_name);
    }
  }
  // The Powerline arrow is one the core draws itself.
  auto arrow = grid.getIndex(0xE0B0, font::Style::regular, std::nullopt);
  ASSERT_TRUE(arrow && *arrow);
  EXPECT_TRUE((*arrow)->special());

  constexpr uint16_t kCols = 48, kRows = 4;
  ASSERT_NO_FATAL_FAILURE(drawText(grid, kCols, kRows, kText));
  const platform::gpu::Pixels& frame = frame_;
  const uint32_t cw = grid.metrics().cell_width, ch = grid.metrics().cell_height;
  const uint32_t width = frame.width;
  const std::string drawn = std::string(NUVIX_RENDERER_TEST_OUTPUT_DIR) + "/frame_fonts.png";
  EXPECT_EQ(platform::gpu::writePng(drawn, frame), platform::gpu::Error::none);

  // Each line has ink in its cells (a row drawn blank would show a lost face).
  for (uint32_t row = 0; row < kRows; ++row) {
    size_t inked = 0;
    for (uint32_t y = 4 + row * ch; y < 4 + (row + 1) * ch; ++y)
      for (uint32_t x = 4; x < width - 4; ++x)
        if (frame.at(x, y)[0] > 0x80) ++inked;
    EXPECT_GT(inked, size_t{cw} * 4) << "row " << row << ", see " << drawn;
  }
}

}  // namespace
}  // namespace nuvix::renderer
