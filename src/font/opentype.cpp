/*
 * Decodes font tables from raw bytes into plain structs, and looks up glyphs in the SVG document
 * list. Each init checks the table's length before the unchecked big-endian readers touch it, and
 * reports failure through Result. The number structs copy their values, whereas SvgDocuments keeps
 * a view of the records, which contains searches later.
 */
#include "font/opentype.h"

namespace nuvix::font::opentype {

std::string_view errorName(Error e) {
  switch (e) {
    case Error::EndOfStream:
      return "EndOfStream";
    case Error::OS2VersionNotSupported:
      return "OS2VersionNotSupported";
    case Error::InvalidSVGTable:
      return "InvalidSVGTable";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "Unknown";
}

namespace {

// No bounds check here or in the two readers below: the caller must have verified the length.
// Bytes 03 E8 give 1000.
uint16_t u16(std::span<const uint8_t> t, size_t at) {
  return static_cast<uint16_t>((t[at] << 8) | t[at + 1]);
}
// Reinterprets the same 16 bits as two's complement, so FF 9C gives -100.
int16_t i16(std::span<const uint8_t> t, size_t at) {
  return static_cast<int16_t>(u16(t, at));
}
uint32_t u32(std::span<const uint8_t> t, size_t at) {
  // Each byte is widened to uint32_t first; as a plain int, a byte of 0x80 or more would be
  // shifted into the sign bit.
  return (uint32_t(t[at]) << 24) | (uint32_t(t[at + 1]) << 16) | (uint32_t(t[at + 2]) << 8) |
         uint32_t(t[at + 3]);
}

}  // namespace

Result<Head, Error> Head::init(std::span<const uint8_t> table) {
  // Asks for the full table even though the last byte read is at offset 45, so a truncated head is
  // rejected.
  if (table.size() < 54) return Err(Error::EndOfStream);
  return Head{u16(table, 18), u16(table, 44)};
}

Result<Post, Error> Post::init(std::span<const uint8_t> table) {
  if (table.size() < 32) return Err(Error::EndOfStream);
  return Post{i16(table, 8), i16(table, 10)};
}

Result<Hhea, Error> Hhea::init(std::span<const uint8_t> table) {
  if (table.size() < 36) return Err(Error::EndOfStream);
  return Hhea{i16(table, 4), i16(table, 6), i16(table, 8)};
}

Result<OS2, Error> OS2::init(std::span<const uint8_t> t) {
  if (t.size() < 2) return Err(Error::EndOfStream);
  OS2 o;
  // The version has to be read first, since it decides how long the table must be. Longer tables
  // are accepted.
  o.version = u16(t, 0);
  size_t need = 0;
  switch (o.version) {
    case 0:
      need = 78;
      break;
    case 1:
      need = 86;
      break;
    case 2:
    case 3:
    case 4:
      need = 96;
      break;
    case 5:
      need = 100;
      break;
    default:
      // The required length and layout of other versions are not known here, so nothing more is
      // read from them.
      return Err(Error::OS2VersionNotSupported);
  }
  if (t.size() < need) return Err(Error::EndOfStream);
  o.xAvgCharWidth = i16(t, 2);
  o.usWeightClass = u16(t, 4);
  o.usWidthClass = u16(t, 6);
  o.fsType = u16(t, 8);
  o.ySubscriptXSize = i16(t, 10);
  o.ySubscriptYSize = i16(t, 12);
  o.ySubscriptXOffset = i16(t, 14);
  o.ySubscriptYOffset = i16(t, 16);
  o.ySuperscriptXSize = i16(t, 18);
  o.ySuperscriptYSize = i16(t, 20);
  o.ySuperscriptXOffset = i16(t, 22);
  o.ySuperscriptYOffset = i16(t, 24);
  o.yStrikeoutSize = i16(t, 26);
  o.yStrikeoutPosition = i16(t, 28);
  o.sFamilyClass = i16(t, 30);
  for (size_t i = 0; i < 10; ++i)
    o.panose[i] = t[32 + i];
  o.ulUnicodeRange1 = u32(t, 42);
  o.ulUnicodeRange2 = u32(t, 46);
  o.ulUnicodeRange3 = u32(t, 50);
  o.ulUnicodeRange4 = u32(t, 54);
  for (size_t i = 0; i < 4; ++i)
    o.achVendID[i] = t[58 + i];
  o.fsSelection = u16(t, 62);
  o.usFirstCharIndex = u16(t, 64);
  o.usLastCharIndex = u16(t, 66);
  o.sTypoAscender = i16(t, 68);
  o.sTypoDescender = i16(t, 70);
  o.sTypoLineGap = i16(t, 72);
  o.usWinAscent = u16(t, 74);
  o.usWinDescent = u16(t, 76);
  // The version blocks are cumulative: version 5 passes through all three. Fields not reached stay
  // empty, which differs from a stored 0.
  if (o.version >= 1) {
    o.ulCodePageRange1 = u32(t, 78);
    o.ulCodePageRange2 = u32(t, 82);
  }
  if (o.version >= 2) {
    o.sxHeight = i16(t, 86);
    o.sCapHeight = i16(t, 88);
    o.usDefaultChar = u16(t, 90);
    o.usBreakChar = u16(t, 92);
    o.usMaxContext = u16(t, 94);
  }
  if (o.version >= 5) {
    o.usLowerOpticalPointSize = u16(t, 96);
    o.usUpperOpticalPointSize = u16(t, 98);
  }
  return o;
}

Result<std::optional<SvgDocuments>, Error> SvgDocuments::init(std::span<const uint8_t> t) {
  if (t.size() < 6 || u16(t, 0) != 0) return Err(Error::InvalidSVGTable);
  // Offsets are kept in 64 bits so that adding to a value near the 32-bit limit cannot wrap past
  // the checks below.
  const uint64_t list = u32(t, 2);
  if (list >= t.size() || list + 2 > t.size()) return Err(Error::InvalidSVGTable);
  const uint16_t count = u16(t, size_t(list));
  const uint64_t records_at = list + 2;
  // Each record takes 12 bytes after the two-byte count: a list at offset 10 with 2 records needs
  // a table of at least 36 bytes.
  if (records_at + uint64_t(count) * 12 > t.size()) return Err(Error::InvalidSVGTable);
  // Zero records name no glyph; there is no first or last record to read.
  if (count == 0) return std::optional<SvgDocuments>{};
  SvgDocuments d;
  d.records = t.subspan(size_t(records_at), size_t(count) * 12);
  d.count = count;
  d.first_glyph = u16(d.records, 0);
  // The end glyph of the last record, at offset 14 when there are two. It is the highest glyph
  // only because records are ordered, which is not checked here.
  d.last_glyph = u16(d.records, size_t(count - 1) * 12 + 2);
  return std::optional<SvgDocuments>{d};
}

bool SvgDocuments::contains(uint32_t glyph) const {
  if (count == 0 || glyph < first_glyph || glyph > last_glyph) return false;
  if (glyph == first_glyph || glyph == last_glyph) return true;
  // Binary search over inclusive glyph ranges, with hi exclusive. For ranges 5-9 and 20-30, glyph
  // 12 first lowers hi to 1, then raises lo to 1, and the search ends without a match.
  size_t lo = 0, hi = count;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const uint16_t start = u16(records, mid * 12);
    const uint16_t end = u16(records, mid * 12 + 2);
    if (glyph < start)
      hi = mid;
    else if (glyph > end)
      lo = mid + 1;
    else
      return true;
  }
  return false;
}

}  // namespace nuvix::font::opentype
