/*
 * Checks a square texture atlas that places boxes along a skyline, a list of nodes giving x, y and
 * width of the free edge. A caller reserves a region, copies pixels into it with set(), and grows
 * the atlas when a reservation reports that it is full. The tests follow the skyline, the pixels
 * and the modified and resized counters through these steps. They also check that a failed
 * allocation changes nothing, and that a large atlas uses memory only where it is written.
 */
#include "font/atlas.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "support/failing_allocator.h"

namespace nuvix::font {
namespace {

using Node = Atlas::Node;
using Region = Atlas::Region;

// A function with a return value cannot use ASSERT, so a failed init is only recorded here. The
// explicit move is needed because *a is not a local variable and would otherwise be copied.
Atlas fresh(uint32_t size = 512, Atlas::Format f = Atlas::Format::greyscale) {
  auto a = Atlas::init(Allocator::heap(), size, f);
  EXPECT_TRUE(a);
  return std::move(*a);
}

// Takes a snapshot, so a skyline saved before a call can be compared with the one after it.
std::vector<Node> nodes(const Atlas& a) {
  return {a.nodes().begin(), a.nodes().end()};
}

TEST(Atlas, FreshAtlasIsZeroedWithOneNodeAndCounters) {
  for (auto f : {Atlas::Format::greyscale, Atlas::Format::bgra}) {
    Atlas a = fresh(512, f);
    EXPECT_EQ(a.data().size(), 512u * 512u * Atlas::depth(f));
    // One pixel on each side stays unused: the node starts at (1, 1) and is 512 - 2 = 510 wide.
    EXPECT_EQ(nodes(a), (std::vector<Node>{{1, 1, 510}}));
    EXPECT_EQ(a.modified(), 1u);
    EXPECT_EQ(a.resized(), 0u);
    for (uint8_t b : a.data())
      ASSERT_EQ(b, 0);
  }
}

// The resident pages of the bytes (mincore).
size_t residentPages(std::span<const uint8_t> bytes) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // mincore needs a page-aligned start, so the address is rounded down and the page count up. With
  // 4096-byte pages, 5000 bytes at address 4100 run from 4096 to 9100 and touch two pages.
  const uintptr_t start = reinterpret_cast<uintptr_t>(bytes.data()) / page * page;
  const uintptr_t end = reinterpret_cast<uintptr_t>(bytes.data() + bytes.size());
  std::vector<unsigned char> in((end - start + page - 1) / page);
  // A failed query returns the largest value, so the upper bounds in the tests fail instead of
  // passing by accident.
  if (mincore(reinterpret_cast<void*>(start), end - start, in.data()) != 0) return SIZE_MAX;
  size_t n = 0;
  // The lowest bit of each entry says whether that page is resident; the other bits are masked
  // off.
  for (unsigned char c : in)
    n += c & 1;
  return n;
}

TEST(Atlas, AFreshAtlasFromTheHeapTakesMemoryOnlyWhereGlyphsGo) {
  Atlas a = fresh(4096, Atlas::Format::greyscale);  // 16 MiB, 4096 pages
  EXPECT_LT(residentPages(a.data()), 64u);
  auto r = a.reserve(100, 20);
  ASSERT_TRUE(r);
  const std::vector<uint8_t> ink(100 * 20, 0x7F);
  a.set(*r, ink.data());
  EXPECT_LT(residentPages(a.data()), 96u);  // the 20 rows written, 4 KiB each
  EXPECT_EQ(a.data()[size_t{r->y} * 4096 + r->x], 0x7F);
  // Cleared, it is all zeros and gives its pages back.
  a.clear();
  // Pages are counted before the loop below reads the bytes, because reading can itself make pages
  // resident.
  EXPECT_LT(residentPages(a.data()), 64u);
  for (uint8_t b : a.data())
    ASSERT_EQ(b, 0);
}

// A sequence of reservations in a fresh 512 atlas: where each lands (or that it fails) and
// the skyline afterwards.
struct ReserveCase {
  const char* name;
  std::vector<std::pair<uint32_t, uint32_t>> boxes;
  // Runs parallel to boxes, one entry per reservation. A failed one must leave the skyline for the
  // boxes after it.
  std::vector<std::optional<Region>> regions;  // nullopt: AtlasFull
  std::vector<Node> skyline;
};

class AtlasReserve : public ::testing::TestWithParam<ReserveCase> {};

TEST_P(AtlasReserve, PlacesBoxesAndKeepsTheSkyline) {
  const ReserveCase& c = GetParam();
  Atlas a = fresh();
  for (size_t i = 0; i < c.boxes.size(); ++i) {
    auto r = a.reserve(c.boxes[i].first, c.boxes[i].second);
    if (c.regions[i]) {
      ASSERT_TRUE(r) << "box " << i;
      EXPECT_EQ(*r, *c.regions[i]) << "box " << i;
    } else {
      ASSERT_FALSE(r) << "box " << i;
      EXPECT_EQ(r.error(), Atlas::Error::AtlasFull);
    }
  }
  EXPECT_EQ(nodes(a), c.skyline);
}

// In "one", a 10 by 20 box raises x 1 to 10 to y 21 and leaves a node of 500 at x 11. In
// "two_merge", equal tops become one node of 20. In "spanning_cut", width 495 would sit at y 31
// from x 1 and would end past the right limit from x 21, so it starts at x 11, at y 11, the higher
// of the nodes it covers.
INSTANTIATE_TEST_SUITE_P(
    Cases, AtlasReserve,
    ::testing::Values(
        ReserveCase{"one", {{10, 20}}, {Region{1, 1, 10, 20}}, {{1, 21, 10}, {11, 1, 500}}},
        ReserveCase{"empty", {{0, 0}}, {Region{0, 0, 0, 0}}, {{1, 1, 510}}},
        ReserveCase{"two_merge",
                    {{10, 20}, {10, 20}},
                    {Region{1, 1, 10, 20}, Region{11, 1, 10, 20}},
                    {{1, 21, 20}, {21, 1, 490}}},
        ReserveCase{"full_width", {{510, 5}}, {Region{1, 1, 510, 5}}, {{1, 6, 510}}},
        ReserveCase{"too_wide", {{511, 5}}, {std::nullopt}, {{1, 1, 510}}},
        ReserveCase{"too_tall", {{5, 511}}, {std::nullopt}, {{1, 1, 510}}},
        ReserveCase{"fill_then_full",
                    {{510, 510}, {2, 2}},
                    {Region{1, 1, 510, 510}, std::nullopt},
                    {{1, 511, 510}}},
        // The lowest bottom wins: after a tall box on the left, a short one goes right of it,
        // and the next box that spans both starts on the left at the taller node's top.
        ReserveCase{"lowest_bottom",
                    {{100, 50}, {100, 10}, {300, 5}},
                    {Region{1, 1, 100, 50}, Region{101, 1, 100, 10}, Region{201, 1, 300, 5}},
                    {{1, 51, 100}, {101, 11, 100}, {201, 6, 300}, {501, 1, 10}}},
        // A box over two nodes cuts the second and sits at the higher one's level.
        ReserveCase{"right_of_two",
                    {{10, 30}, {10, 10}, {15, 5}},
                    {Region{1, 1, 10, 30}, Region{11, 1, 10, 10}, Region{21, 1, 15, 5}},
                    {{1, 31, 10}, {11, 11, 10}, {21, 6, 15}, {36, 1, 475}}},
        ReserveCase{"spanning_cut",
                    {{10, 30}, {10, 10}, {495, 100}},
                    {Region{1, 1, 10, 30}, Region{11, 1, 10, 10}, Region{11, 11, 495, 100}},
                    {{1, 31, 10}, {11, 111, 495}, {506, 1, 5}}}),
    [](const ::testing::TestParamInfo<ReserveCase>& p) { return std::string(p.param.name); });

TEST(Atlas, SetCopiesRowsIntoTheRegionAndCountsTheChange) {
  Atlas a = fresh(16, Atlas::Format::bgra);
  auto r = a.reserve(2, 3);
  ASSERT_TRUE(r);
  std::vector<uint8_t> src(2 * 3 * 4);
  // Values run from 1 to 24 and none is 0, so the nonzero bytes counted at the end are exactly
  // those written.
  for (size_t i = 0; i < src.size(); ++i)
    src[i] = uint8_t(i + 1);
  const uint64_t before = a.modified();
  a.set(*r, src.data());
  EXPECT_EQ(a.modified(), before + 1);
  // Source rows are packed at 8 bytes while atlas rows are 16 * 4 = 64 bytes apart. The region is
  // at (1, 1), so its first row starts at byte 68 and the next at 132.
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t b = 0; b < 8; ++b)
      EXPECT_EQ(a.data()[((r->y + y) * 16 + r->x) * 4 + b], src[y * 8 + b]);
  // Nothing outside the region was written.
  size_t inked = 0;
  for (uint8_t b : a.data())
    inked += b != 0;
  EXPECT_EQ(inked, src.size());
}

TEST(Atlas, GrowKeepsPixelsAndRegionsAndOpensARightStrip) {
  Atlas a = fresh();
  auto big = a.reserve(510, 510);
  ASSERT_TRUE(big);
  std::vector<uint8_t> ink(510 * 510, 0x7F);
  a.set(*big, ink.data());
  // The first box took the whole usable area, so even a tiny one fails until the atlas grows.
  ASSERT_FALSE(a.reserve(2, 2));
  const uint64_t modified = a.modified(), resized = a.resized();

  ASSERT_TRUE(a.grow(1024));
  EXPECT_EQ(a.size(), 1024u);
  EXPECT_EQ(a.modified(), modified + 2);
  EXPECT_EQ(a.resized(), resized + 1);
  // The old node keeps its height and width. The strip starts at 1 + 510 = 511 and is 1024 - 511 -
  // 1 = 512 wide; its bottom at y 1 is lowest, so the next box lands there.
  EXPECT_EQ(nodes(a), (std::vector<Node>{{1, 511, 510}, {511, 1, 512}}));
  for (uint32_t y = 0; y < 1024; ++y) {
    for (uint32_t x = 0; x < 1024; ++x) {
      // Doubling the size also doubles the row length, so each old row must move to a new offset.
      // The former border and the new area must read 0.
      const bool inside = x >= 1 && x <= 510 && y >= 1 && y <= 510;
      ASSERT_EQ(a.data()[y * 1024 + x], inside ? 0x7F : 0) << x << "," << y;
    }
  }
  auto next = a.reserve(2, 2);
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, (Region{511, 1, 2, 2}));
}

TEST(Atlas, GrowToTheSameSizeChangesNothing) {
  Atlas a = fresh(64);
  ASSERT_TRUE(a.grow(64));
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.modified(), 1u);
  EXPECT_EQ(a.resized(), 0u);
}

TEST(Atlas, NodeListGrowsPastItsFirstCapacity) {
  // Boxes of falling height make a staircase of distinct nodes: more than the 64 the
  // list starts with.
  Atlas a = fresh();
  for (uint32_t i = 0; i < 100; ++i) {
    auto r = a.reserve(5, 200 - i);
    ASSERT_TRUE(r) << i;
    EXPECT_EQ(r->x, 1 + 5 * i);
  }
  // Each box is one pixel shorter than the last, so no tops are equal and no nodes merge: 100
  // boxes plus the free remainder.
  EXPECT_EQ(a.nodes().size(), 101u);
}

TEST(Atlas, AllocationFailuresLeaveTheAtlasUnchanged) {
  {
    testing::FailingAllocator fail(0);
    EXPECT_FALSE(Atlas::init(fail.allocator(), 512, Atlas::Format::greyscale));
    EXPECT_EQ(fail.live(), 0u);
  }
  {
    testing::FailingAllocator fail(1);  // pixels, not nodes
    EXPECT_FALSE(Atlas::init(fail.allocator(), 512, Atlas::Format::greyscale));
    // The pixel block was already granted when the node list failed, so init must release it.
    EXPECT_EQ(fail.live(), 0u);
  }
  // Two allocations are just enough for init, so the grow below is the first to be refused. The
  // allocator is declared outside the block so that the atlas is destroyed before the last live()
  // check.
  testing::FailingAllocator fail(2);
  {
    auto a = Atlas::init(fail.allocator(), 512, Atlas::Format::greyscale);
    ASSERT_TRUE(a);
    auto g = a->grow(1024);
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error(), Atlas::Error::OutOfMemory);
    EXPECT_EQ(a->size(), 512u);
    EXPECT_EQ(a->modified(), 1u);
    // A full node list cannot grow either: the reservation fails and the skyline stays.
    for (uint32_t i = 0; i < 63; ++i)
      ASSERT_TRUE(a->reserve(5, 200 - i));
    // 63 boxes and the remainder fill the 64 places of the node list. The next box fits in the
    // atlas but needs a 65th node, so the error is OutOfMemory and not AtlasFull.
    const std::vector<Node> before = nodes(*a);
    auto r = a->reserve(5, 10);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Atlas::Error::OutOfMemory);
    EXPECT_EQ(nodes(*a), before);
  }
  EXPECT_EQ(fail.live(), 0u);
}

}  // namespace
}  // namespace nuvix::font
