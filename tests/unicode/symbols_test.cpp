#include "unicode/symbols.h"

#include <gtest/gtest.h>

#include <array>

namespace nuvix::unicode {
namespace {

// The symbol blocks, written out here apart from the table's own list.
bool symbolByBlocks(uint32_t cp) {
  return (cp >= 0x2190 && cp <= 0x21FF) || (cp >= 0x2460 && cp <= 0x24FF) ||
         (cp >= 0x2600 && cp <= 0x27BF) || (cp >= 0xE000 && cp <= 0xF8FF) ||
         (cp >= 0x1F100 && cp <= 0x1F1FF) || (cp >= 0x1F300 && cp <= 0x1F64F) ||
         (cp >= 0x1F680 && cp <= 0x1F6FF) || (cp >= 0xF0000 && cp <= 0xFFFFD) ||
         (cp >= 0x100000 && cp <= 0x10FFFD);
}

TEST(SymbolTable, AgreesWithTheSymbolBlocksOnEveryCodePoint) {
  for (uint32_t cp = 0; cp <= 0x1FFFFF; ++cp)
    ASSERT_EQ(isSymbol(cp), symbolByBlocks(cp)) << std::hex << cp;
  // Blocks of the same entries are shared: all-false, all-true and five partial ones
  // (U+21xx, U+24xx, U+27xx, U+1F6xx, and the last block of both supplementary areas).
  EXPECT_EQ(symbols::kTables.stages.blocks, 7u);
}

TEST(SymbolTable, TheBuilderSharesBlocksAndHandlesRangesMeetingInOneBlock) {
  constexpr symbols::Range ranges[] = {
      {0x110, 0x11F}, {0x1F0, 0x2FF}, {0x510, 0x51F}, {0x5F0, 0x5FF}};
  constexpr auto t = symbols::buildStageTables<std::array<uint8_t, 2>, 4>(
      ranges, std::array<uint8_t, 2>{0, 0}, std::array<uint8_t, 2>{0, 1});
  // 0x1xx and 0x5xx hold the same partial block; 0x2xx is whole.
  EXPECT_EQ(t.blocks, 3u);
  EXPECT_EQ(t.stage1[1], t.stage1[5]);
  EXPECT_EQ(t.stage1[2], 256);
  for (uint32_t cp = 0; cp < 0x700; ++cp) {
    const uint32_t low = cp & 0xFF;
    const bool in = (cp >> 8) == 2 || (((cp >> 8) == 1 || (cp >> 8) == 5) &&
                                       ((low >= 0x10 && low <= 0x1F) || low >= 0xF0));
    EXPECT_EQ(t.lookup(cp)[1], in ? 1 : 0) << std::hex << cp;
  }
}

}  // namespace
}  // namespace nuvix::unicode
