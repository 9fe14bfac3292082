// The symbol property: code points drawn as symbols (arrows, enclosed alphanumerics,
// dingbats, the private use areas and the pictographs). The renderer lets their glyphs
// shrink to fit and spread over a blank next cell.
//
// The set is a list of ranges; lookups go through stage tables built from it at compile
// time (symbols_table.cpp): stage 1 maps bits 8-20 of the code point to the offset of a
// 256-entry block in stage 2, stage 2 maps the low 8 bits to the entry. Blocks with the
// same entries are stored once, so the whole table is a few kilobytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace nuvix::unicode {

namespace symbols {

struct Range {
  uint32_t first;
  uint32_t last;  // inclusive
};

inline constexpr Range kRanges[] = {
    {0x2190, 0x21FF},      // Arrows
    {0x2460, 0x24FF},      // Enclosed Alphanumerics
    {0x2600, 0x27BF},      // Miscellaneous Symbols, Dingbats
    {0xE000, 0xF8FF},      // Private Use Area
    {0x1F100, 0x1F1FF},    // Enclosed Alphanumeric Supplement
    {0x1F300, 0x1F64F},    // Miscellaneous Symbols and Pictographs, Emoticons
    {0x1F680, 0x1F6FF},    // Transport and Map Symbols
    {0xF0000, 0xFFFFD},    // Supplementary Private Use Area-A
    {0x100000, 0x10FFFD},  // Supplementary Private Use Area-B
};

// Stage 1 covers the 21-bit code space, 256 code points per entry.
inline constexpr size_t kStage1Size = 8192;

// Stage 1 and stage 2 of a set given by ranges, each code point's entry `yes` inside the
// set and `no` outside. Block 0 of stage 2 is all `no`, block 1 all `yes`; the blocks that
// a range only partly covers follow, each distinct one once. `MaxBlocks` bounds stage 2:
// a set that needs more does not compile.
template <class Entry, size_t MaxBlocks>
struct StageTables {
  std::array<uint16_t, kStage1Size> stage1{};
  std::array<Entry, MaxBlocks * 256> stage2{};
  size_t blocks = 0;  // blocks of stage 2 in use

  constexpr const Entry& lookup(uint32_t cp) const {
    return stage2[stage1[(cp >> 8) & (kStage1Size - 1)] + (cp & 0xFF)];
  }
};

template <class Entry, size_t MaxBlocks>
constexpr StageTables<Entry, MaxBlocks> buildStageTables(std::span<const Range> ranges, Entry no,
                                                         Entry yes) {
  StageTables<Entry, MaxBlocks> t;
  for (size_t i = 0; i < 256; ++i) {
    t.stage2[i] = no;
    t.stage2[256 + i] = yes;
  }
  t.blocks = 2;
  const auto inSet = [&](uint32_t cp) {
    for (const Range& r : ranges)
      if (cp >= r.first && cp <= r.last) return true;
    return false;
  };
  for (const Range& r : ranges) {
    for (uint32_t block = r.first >> 8; block <= (r.last >> 8); ++block) {
      const uint32_t first = block << 8;
      if (r.first <= first && first + 255 <= r.last) {
        t.stage1[block] = 256;
        continue;
      }
      if (t.stage1[block] != 0) continue;  // already built from another range
      const size_t at = t.blocks * 256;
      for (uint32_t i = 0; i < 256; ++i)
        t.stage2[at + i] = inSet(first + i) ? yes : no;
      size_t same = 2;
      for (; same < t.blocks; ++same) {
        bool equal = true;
        for (size_t i = 0; i < 256 && equal; ++i)
          equal = t.stage2[same * 256 + i] == t.stage2[at + i];
        if (equal) break;
      }
      if (same == t.blocks) ++t.blocks;
      t.stage1[block] = static_cast<uint16_t>(same * 256);
    }
  }
  return t;
}

// The three-stage table the renderer consults: stage 2 indexes the booleans of stage 3.
struct Tables {
  StageTables<uint16_t, 8> stages;
  std::array<bool, 2> stage3{false, true};
};

extern const Tables kTables;

}  // namespace symbols

// Whether `cp` is a symbol. Code points past U+10FFFF up to 21 bits are not; a wider value
// reads as its low 21 bits.
inline bool isSymbol(uint32_t cp) {
  return symbols::kTables.stage3[symbols::kTables.stages.lookup(cp)];
}

}  // namespace nuvix::unicode
