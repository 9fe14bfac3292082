// The records the renderer shares with its GPU programs, byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nuvix::renderer {

// The uniforms of every program, uploaded to each frame's uniform buffer at every draw.
// The programs read it as a std140 block whose small fields are packed into uints.
struct Uniforms {
  float projection_matrix[16] = {};  // column major
  float screen_size[2] = {};         // target width, height in pixels
  float cell_size[2] = {};           // cell width, height in pixels
  uint16_t grid_size[2] = {};        // columns, rows
  uint8_t pad0[12] = {};
  float grid_padding[4] = {};  // blank space around the grid: top, right, bottom, left
  uint8_t padding_extend = 0;  // PaddingExtend bits
  uint8_t pad1[3] = {};
  float min_contrast = 0;
  uint16_t cursor_pos[2] = {0xFFFF, 0xFFFF};  // no cursor
  uint8_t cursor_color[4] = {};               // RGBA of glyphs under the cursor
  uint8_t bg_color[4] = {};                   // RGB, alpha = background opacity
  bool cursor_wide = false;
  bool use_display_p3 = false;
  bool use_linear_blending = false;
  bool use_linear_correction = false;
  uint8_t pad2[8] = {};
};

// On a side whose bit is set the edge cells' background extends into the padding.
namespace padding_extend {
inline constexpr uint8_t left = 1;
inline constexpr uint8_t right = 2;
inline constexpr uint8_t up = 4;
inline constexpr uint8_t down = 8;
}  // namespace padding_extend

static_assert(sizeof(Uniforms) == 144);
static_assert(offsetof(Uniforms, screen_size) == 64);
static_assert(offsetof(Uniforms, cell_size) == 72);
static_assert(offsetof(Uniforms, grid_size) == 80);
static_assert(offsetof(Uniforms, grid_padding) == 96);
static_assert(offsetof(Uniforms, padding_extend) == 112);
static_assert(offsetof(Uniforms, min_contrast) == 116);
static_assert(offsetof(Uniforms, cursor_pos) == 120);
static_assert(offsetof(Uniforms, cursor_color) == 124);
static_assert(offsetof(Uniforms, bg_color) == 128);
static_assert(offsetof(Uniforms, cursor_wide) == 132);
static_assert(offsetof(Uniforms, use_linear_correction) == 135);

// One drawn glyph: per-instance data of the text program.
struct CellText {
  // `atlas` values.
  static constexpr uint8_t kGrayscaleAtlas = 0;
  static constexpr uint8_t kColorAtlas = 1;
  // `bools` bits.
  static constexpr uint8_t kNoMinContrast = 1;
  static constexpr uint8_t kIsCursorGlyph = 2;

  uint32_t glyph_pos[2] = {};   // x, y of the glyph in its atlas
  uint32_t glyph_size[2] = {};  // width, height in the atlas
  int16_t bearings[2] = {};     // offset of the glyph from the cell origin
  uint16_t grid_pos[2] = {};    // column, row
  uint8_t color[4] = {};        // RGBA
  uint8_t atlas = kGrayscaleAtlas;
  uint8_t bools = 0;
  uint8_t pad[2] = {};
};

static_assert(sizeof(CellText) == 32);
static_assert(offsetof(CellText, glyph_size) == 8);
static_assert(offsetof(CellText, bearings) == 16);
static_assert(offsetof(CellText, grid_pos) == 20);
static_assert(offsetof(CellText, color) == 24);
static_assert(offsetof(CellText, atlas) == 28);
static_assert(offsetof(CellText, bools) == 29);

// Neighbouring cells of one row with one background colour: per-instance data of the
// cell-background program, one quad per run. Transparent cells have no run.
struct CellBgRun {
  uint16_t grid_pos[2] = {};  // first column, row
  uint16_t cells = 0;         // columns covered
  uint16_t pad = 0;
  uint8_t color[4] = {};  // RGBA
};

static_assert(sizeof(CellBgRun) == 12);
static_assert(offsetof(CellBgRun, cells) == 4);
static_assert(offsetof(CellBgRun, color) == 8);

// One image draw (kitty images): per-instance data of the image program.
struct ImageInstance {
  float grid_pos[2] = {};     // cell of the image's top-left corner
  float cell_offset[2] = {};  // pixel offset inside that cell
  float source_rect[4] = {};  // x, y, width, height of the visible part, image pixels
  float dest_size[2] = {};    // drawn width, height in pixels
};

static_assert(sizeof(ImageInstance) == 40);
static_assert(offsetof(ImageInstance, cell_offset) == 8);
static_assert(offsetof(ImageInstance, source_rect) == 16);
static_assert(offsetof(ImageInstance, dest_size) == 32);

// The background image's settings: per-instance data of the background-image program.
struct BgImageInstance {
  float opacity = 1;
  // Bits 0-3 position (0 top-left ... 8 bottom-right, row by row; 4 centre), bits 4-5 fit
  // (0 contain, 1 cover, 2 stretch, 3 none), bit 6 repeat.
  uint8_t info = 4;
  uint8_t pad[3] = {};

  static uint8_t packInfo(uint8_t position, uint8_t fit, bool repeat) {
    return static_cast<uint8_t>((position & 0xF) | (fit & 3) << 4 | (repeat ? 1 << 6 : 0));
  }
};

static_assert(sizeof(BgImageInstance) == 8);
static_assert(offsetof(BgImageInstance, info) == 4);

}  // namespace nuvix::renderer
