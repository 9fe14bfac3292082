// Which installed fonts fit a request, on fontconfig.
//
// matchFonts lists every installed font that fits a query (family, style name, a
// codepoint it must cover, wanted traits); fallbackFor asks the system's cascade for a
// font that draws one codepoint. Both answer with FontRecords: where the font lives and
// what fontconfig knows about it; Font::fromFile loads one.
//
// The configuration is fontconfig's own: FONTCONFIG_FILE, when set before the first
// call, names the configuration file (the tests point it at a fixed font directory).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/font.h"

namespace platform::text {

struct FontQuery {
  std::optional<std::string_view> family;
  std::optional<std::string_view> style;
  uint32_t codepoint = 0;  // 0: none
  double size = 0;         // 0: any (every outline font fits every size)
  uint32_t traits = 0;     // kTraitBold, kTraitItalic, kTraitMonoSpace: wanted
};

// What fontconfig's index knows of one installed font; nothing here opens the font file.
struct FontRecord {
  std::string path;
  uint32_t index = 0;
  std::string family;
  std::string style;
  uint32_t traits = 0;         // symbolic traits as fontconfig reports them
  uint32_t char_count = 0;     // how many codepoints the font covers
  bool has_codepoint = false;  // covers the codepoint of the query that found it
};

// Every installed font matching the query, in fontconfig's order. A family, style or
// codepoint in the query must match; a wanted trait must be present. A query by codepoint
// alone (the fallback search) reads a list of every installed font that is made once.
Error matchFonts(const FontQuery& query, std::vector<FontRecord>& out);

// The font the system's fallback cascade picks to draw `codepoint`, starting from a font
// of family `base_family`: nothing when no installed font has the codepoint. The cascade
// of a family (fontconfig's sorted set) is made once and kept.
std::optional<FontRecord> fallbackFor(std::string_view base_family, uint32_t codepoint);

}  // namespace platform::text
