// Shapes text in a built-in face whose layout tables the input overwrites, once through
// the plain text check and once through HarfBuzz alone: the glyphs must be the same, and
// nothing may read outside the tables. The input is a list of patches (a 4-byte offset
// into the GSUB, GPOS and GDEF tables, a length byte, the bytes), then text to shape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "font/embedded.h"
#include "platform/text/shape.h"

namespace {

using platform::text::Font;
using platform::text::ShapedGlyph;
using platform::text::ShapingFont;

uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Where the face's layout tables lie in its file, one after the other.
std::vector<std::pair<uint32_t, uint32_t>> layoutTables(std::span<const uint8_t> font) {
  std::vector<std::pair<uint32_t, uint32_t>> found;
  const uint32_t count = uint32_t(font[4]) << 8 | font[5];
  for (uint32_t i = 0; i < count && 12 + 16 * (i + 1) <= font.size(); ++i) {
    const uint8_t* record = font.data() + 12 + 16 * i;
    const std::string_view name(reinterpret_cast<const char*>(record), 4);
    if (name == "GSUB" || name == "GPOS" || name == "GDEF")
      found.emplace_back(be32(record + 8), be32(record + 12));
  }
  return found;
}

bool same(const std::vector<ShapedGlyph>& a, const std::vector<ShapedGlyph>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].glyph != b[i].glyph || a[i].cluster != b[i].cluster ||
        a[i].x_advance != b[i].x_advance || a[i].y_advance != b[i].y_advance ||
        a[i].x_offset != b[i].x_offset || a[i].y_offset != b[i].y_offset)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto original = nuvix::font::embedded::regular();
  static const auto tables = layoutTables(original);
  std::vector<uint8_t> bytes(original.begin(), original.end());
  uint32_t total = 0;
  for (const auto& [offset, length] : tables)
    total += length;
  size_t at = 0;
  while (total != 0 && at + 5 <= size && data[at + 4] != 0) {
    uint32_t place = be32(data + at) % total;
    const size_t length = data[at + 4];
    at += 5;
    for (size_t k = 0; k < length && at < size; ++k, ++at) {
      uint32_t into = place + uint32_t(k);
      for (const auto& [offset, table_length] : tables) {
        if (into < table_length) {
          if (size_t(offset) + into < bytes.size()) bytes[offset + into] = data[at];
          break;
        }
        into -= table_length;
      }
    }
  }
  if (at + 5 <= size) at += 5;  // the empty patch that ends the list

  Font font;
  if (Font::fromBytes(bytes, 16, font) != platform::text::Error::none) return 0;
  ShapingFont plain, shaped;
  if (ShapingFont::create(font, plain) != platform::text::Error::none ||
      ShapingFont::create(font, shaped) != platform::text::Error::none)
    return 0;
  shaped.setPlainText(false);
  const std::vector<platform::text::Feature> features{{platform::text::tag("liga"), 1}};
  std::vector<std::vector<uint16_t>> texts = {
      {'-', '>'}, {'=', '='}, {'a', ' ', '<', '=', ' ', 'b'}, {'m', 'a', 'k', 'e'}, {'/', '/'}};
  std::vector<uint16_t> rest;
  for (; at < size; ++at)
    rest.push_back(uint16_t(0x20 + data[at] % 95));
  if (!rest.empty()) texts.push_back(rest);
  std::vector<ShapedGlyph> a, b;
  for (const auto& text : texts) {
    (void)plain.shape(text, features, a);
    (void)shaped.shape(text, features, b);
    if (!same(a, b)) std::abort();
  }
  return 0;
}
