#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "simd/reference.h"
#include "simd/text.h"
#include "targets.h"

namespace nuvix {
namespace {

// The bits a terminal cell is tested on (content tag, style, width, link) and a style.
constexpr uint64_t kMask =
    0x3 | (uint64_t{0xFFFF} << 26) | (uint64_t{3} << 42) | (uint64_t{1} << 45);
constexpr uint64_t kStyle = uint64_t{5} << 26;
constexpr uint64_t kFixed = kStyle | (uint64_t{1} << 44);
constexpr unsigned kShift = 2;

struct Written {
  size_t count;
  std::vector<uint64_t> cells;
  bool operator==(const Written&) const = default;
};

// n cells that all pass the test, each holding other bits of its own (old text, the
// protected bit) that the write replaces, except one at `refused` when given.
std::vector<uint64_t> cellsOver(size_t n, std::optional<size_t> refused, uint64_t refused_bits) {
  std::vector<uint64_t> cells(n);
  for (size_t k = 0; k < n; ++k)
    cells[k] = kStyle | (uint64_t{'a' + k % 26} << kShift) | ((k % 3 == 0) ? uint64_t{1} << 44 : 0);
  if (refused && *refused < n) cells[*refused] = refused_bits;
  return cells;
}

std::string textOf(size_t n) {
  std::string text;
  for (size_t k = 0; k < n; ++k)
    text += static_cast<char>(0x20 + (k * 7) % 0x5F);
  return text;
}

// The text and the cells are exactly n long: a vector build must neither read nor write
// past them (ASan sees it on heap buffers of that size).
template <class Fn>
Written run(Fn&& write, const std::string& text, std::vector<uint64_t> cells) {
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  const size_t count =
      write(bytes.data(), bytes.size(), cells.data(), kMask, kStyle, kFixed, kShift);
  return {count, cells};
}

TEST(WriteAsciiCells, WritesTheCellsBeforeTheFirstOneRefused) {
  // Cell 1 has a wide bit, so only cell 0 is written; the rest stay as they were.
  std::vector<uint64_t> cells = {kStyle, kStyle | (uint64_t{1} << 42), kStyle};
  const std::string text = "AB!";
  const Written want{1, {(uint64_t{'A'} << kShift) | kFixed, kStyle | (uint64_t{1} << 42), kStyle}};
  testing::forEachTarget([&] {
    EXPECT_EQ(run(WriteAsciiCells, text, cells), want);
    EXPECT_EQ(run(ChosenWriteAsciiCells(), text, cells), want);
  });
  EXPECT_EQ(run(simd::reference::WriteAsciiCells, text, cells), want);
}

TEST(WriteAsciiCells, EveryLengthAndRefusedCellMatchesTheReference) {
  // Refusals: another style, a cluster tag, a link, a spacer tail; each at the starts
  // and ends of vectors and in the tail after the last whole vector.
  const uint64_t refusals[] = {uint64_t{6} << 26, kStyle | 1, kStyle | (uint64_t{1} << 45),
                               kStyle | (uint64_t{2} << 42)};
  testing::forEachTarget([&] {
    for (size_t n = 0; n <= 70; ++n) {
      const std::string text = textOf(n);
      std::vector<std::optional<size_t>> at = {std::nullopt};
      for (size_t p : {size_t{0}, size_t{1}, size_t{3}, size_t{4}, size_t{7}, size_t{8}, size_t{9},
                       size_t{15}, size_t{16}, size_t{31}, size_t{32}, n / 2, n - 1})
        if (p < n) at.push_back(p);
      for (const auto& p : at) {
        for (const uint64_t bits : refusals) {
          const std::vector<uint64_t> cells = cellsOver(n, p, bits);
          const Written want = run(simd::reference::WriteAsciiCells, text, cells);
          ASSERT_EQ(want.count, p.value_or(n));
          ASSERT_EQ(run(WriteAsciiCells, text, cells), want)
              << "n " << n << " refused at " << p.value_or(n);
          ASSERT_EQ(run(ChosenWriteAsciiCells(), text, cells), want);
        }
      }
    }
  });
}

}  // namespace
}  // namespace nuvix
