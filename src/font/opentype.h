// Readers of the OpenType tables the font system reads itself: head, post, hhea, OS/2 and
// the SVG document list. Each reads big-endian fields at fixed offsets from the table's
// bytes and fails with EndOfStream when the table is shorter than what it reads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "datastruct/result.h"

namespace nuvix::font::opentype {

enum class Error : uint8_t { EndOfStream, OS2VersionNotSupported, InvalidSVGTable };
std::string_view errorName(Error e);

// The fields of head the core reads (the first 54 bytes are required).
struct Head {
  uint16_t unitsPerEm = 0;
  uint16_t macStyle = 0;
  static Result<Head, Error> init(std::span<const uint8_t> table);
};

// post: 32 bytes.
struct Post {
  int16_t underlinePosition = 0;
  int16_t underlineThickness = 0;
  static Result<Post, Error> init(std::span<const uint8_t> table);
};

// hhea: 36 bytes.
struct Hhea {
  int16_t ascender = 0;
  int16_t descender = 0;
  int16_t lineGap = 0;
  static Result<Hhea, Error> init(std::span<const uint8_t> table);
};

// OS/2 versions 0 to 5; fields a version lacks are absent.
struct OS2 {
  uint16_t version = 0;
  int16_t xAvgCharWidth = 0;
  uint16_t usWeightClass = 0;
  uint16_t usWidthClass = 0;
  uint16_t fsType = 0;
  int16_t ySubscriptXSize = 0, ySubscriptYSize = 0, ySubscriptXOffset = 0, ySubscriptYOffset = 0;
  int16_t ySuperscriptXSize = 0, ySuperscriptYSize = 0, ySuperscriptXOffset = 0,
          ySuperscriptYOffset = 0;
  int16_t yStrikeoutSize = 0;
  int16_t yStrikeoutPosition = 0;
  int16_t sFamilyClass = 0;
  uint8_t panose[10] = {};
  uint32_t ulUnicodeRange1 = 0, ulUnicodeRange2 = 0, ulUnicodeRange3 = 0, ulUnicodeRange4 = 0;
  uint8_t achVendID[4] = {};
  uint16_t fsSelection = 0;
  uint16_t usFirstCharIndex = 0;
  uint16_t usLastCharIndex = 0;
  int16_t sTypoAscender = 0;
  int16_t sTypoDescender = 0;
  int16_t sTypoLineGap = 0;
  uint16_t usWinAscent = 0;
  uint16_t usWinDescent = 0;
  std::optional<uint32_t> ulCodePageRange1, ulCodePageRange2;  // version 1
  std::optional<int16_t> sxHeight, sCapHeight;                 // version 2
  std::optional<uint16_t> usDefaultChar, usBreakChar, usMaxContext;
  std::optional<uint16_t> usLowerOpticalPointSize, usUpperOpticalPointSize;  // version 5

  // fsSelection bits.
  static constexpr uint16_t kItalic = 1u << 0;
  static constexpr uint16_t kBold = 1u << 5;
  static constexpr uint16_t kUseTypoMetrics = 1u << 7;

  static Result<OS2, Error> init(std::span<const uint8_t> table);
};

// The SVG table's document list: which glyphs have SVG documents. Records stay in the
// table's bytes (12 each, ordered by glyph ID); the table must outlive this view.
struct SvgDocuments {
  std::span<const uint8_t> records;
  uint16_t count = 0;
  uint16_t first_glyph = 0;
  uint16_t last_glyph = 0;

  // Nothing for a list of zero records: such a table names no glyph.
  static Result<std::optional<SvgDocuments>, Error> init(std::span<const uint8_t> table);
  bool contains(uint32_t glyph) const;
};

}  // namespace nuvix::font::opentype
