#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "datastruct/wyhash.h"
#include "terminal/page/bitmap_allocator.h"
#include "terminal/page/offset_hash_map.h"

namespace nuvix::terminal {
namespace {

using page::findFreeChunks;

uint64_t bits(std::initializer_list<int> free_bits) {
  uint64_t w = 0;
  for (int b : free_bits)
    w |= uint64_t{1} << b;
  return w;
}

TEST(PageAllocBitmap, SmallRunsTakeTheLowestFittingBits) {
  struct Case {
    uint64_t word;
    uint64_t n;
    std::optional<uint64_t> want;
    uint64_t after;
  };
  const Case cases[] = {
      {bits({0, 1, 3}), 2, 0, bits({3})},
      {bits({0, 2, 3}), 2, 2, bits({0})},
      {bits({0, 1, 3}), 3, std::nullopt, bits({0, 1, 3})},
      {bits({0, 2, 3}), 3, std::nullopt, bits({0, 2, 3})},
      {bits({5, 9}), 1, 5, bits({9})},
      {~uint64_t{0}, 64, 0, 0},
      {~uint64_t{0} << 1, 64, std::nullopt, ~uint64_t{0} << 1},
  };
  for (const Case& c : cases) {
    uint64_t w = c.word;
    EXPECT_EQ(findFreeChunks(&w, 1, c.n), c.want) << std::hex << c.word << " n=" << c.n;
    EXPECT_EQ(w, c.after) << std::hex << c.word << " n=" << c.n;
  }
}

TEST(PageAllocBitmap, LongRunsSpanWords) {
  uint64_t words[3] = {~uint64_t{0} << 24, (uint64_t{1} << 60) - 1, 0};  // top 40, bottom 60
  EXPECT_EQ(findFreeChunks(words, 3, 100), 24u);
  EXPECT_EQ(words[0], 0u);
  EXPECT_EQ(words[1], 0u);

  // Only 59 bottom bits in word 1: the scan goes on at word 1, whose top bits are used,
  // then word 2 is empty: no run.
  uint64_t short_words[3] = {~uint64_t{0} << 24, (uint64_t{1} << 59) - 1, 0};
  EXPECT_EQ(findFreeChunks(short_words, 3, 100), std::nullopt);
  EXPECT_EQ(short_words[0], ~uint64_t{0} << 24);

  // A run that needs two whole words in the middle.
  uint64_t many[4] = {uint64_t{1} << 63, ~uint64_t{0}, ~uint64_t{0}, 0xF};
  EXPECT_EQ(findFreeChunks(many, 4, 1 + 128 + 4), 63u);
  EXPECT_EQ(many[3], 0u);
  // The words run out.
  uint64_t tail[2] = {~uint64_t{0}, ~uint64_t{0}};
  EXPECT_EQ(findFreeChunks(tail, 2, 129), std::nullopt);
}

TEST(PageAllocBitmap, AllocatorFreesWhatItClaimed) {
  using Alloc = page::BitmapAllocator<16>;
  const auto layout = Alloc::layout(8192);
  EXPECT_EQ(layout.chunk_count, 512u);
  EXPECT_EQ(layout.bitmap_count, 8u);
  EXPECT_EQ(layout.total_size, 64u + 8192u);
  std::vector<uint8_t> mem(layout.total_size + 64);
  const Alloc a = Alloc::init(mem.data(), 8, layout);
  auto first = a.alloc(mem.data(), 20);  // 5 code points: 2 chunks
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, 8u + 64u);
  EXPECT_EQ(a.freeChunkCount(mem.data()), 510u);
  a.free(mem.data(), *first, 20);
  EXPECT_EQ(a.freeChunkCount(mem.data()), 512u);
  // A budget that is not a multiple of 64 chunks never hands out the missing chunks.
  const auto odd = Alloc::layout(16 * 3);
  const Alloc b = Alloc::init(mem.data(), 0, odd);
  EXPECT_EQ(b.freeChunkCount(mem.data()), 3u);
  EXPECT_FALSE(b.alloc(mem.data(), 16 * 4));
  EXPECT_TRUE(b.alloc(mem.data(), 16 * 3));
  EXPECT_FALSE(b.alloc(mem.data(), 1));
}

// The allocator starts its search past the words it knows to be full: its claims must
// stay the first fit over the whole bitmap, through frees below and above that point and
// runs longer than a word.
TEST(PageAllocBitmap, AllocatorClaimsTheFirstFitOfTheWholeBitmap) {
  using Alloc = page::BitmapAllocator<16>;
  const auto layout = Alloc::layout(16 * 64 * 6);
  std::vector<uint8_t> mem(layout.total_size);
  const Alloc a = Alloc::init(mem.data(), 0, layout);
  std::vector<uint64_t> ref(layout.bitmap_count, ~uint64_t{0});
  std::mt19937 rng(7);
  std::vector<std::pair<page::Offset, uint64_t>> held;
  for (int step = 0; step < 4000; ++step) {
    if (held.empty() || rng() % 3 != 0) {
      const uint64_t chunks = rng() % 8 == 0 ? 60 + rng() % 80 : 1 + rng() % 3;
      const auto want = findFreeChunks(ref.data(), ref.size(), chunks);
      const auto got = a.alloc(mem.data(), chunks * 16);
      ASSERT_EQ(static_cast<bool>(got), want.has_value()) << "step " << step;
      if (!want) continue;
      ASSERT_EQ(*got, layout.chunks_start + *want * 16) << "step " << step;
      held.emplace_back(*got, chunks);
    } else {
      const size_t i = rng() % held.size();
      const auto [offset, chunks] = held[i];
      held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
      a.free(mem.data(), offset, chunks * 16);
      page::freeChunks(ref.data(), (offset - layout.chunks_start) / 16, chunks);
    }
    ASSERT_EQ(std::memcmp(a.bitmap(mem.data()), ref.data(), ref.size() * 8), 0) << step;
  }
}

class PageAllocMap : public ::testing::Test {
 protected:
  using Map = page::HashMapUnmanaged<uint16_t>;
  void make(uint32_t capacity) {
    const auto layout = Map::layout(capacity);
    mem_.assign(layout.total_size + 16, 0xAA);
    map_ = Map::init(mem_.data(), 4, layout);
  }
  uint8_t* base() { return mem_.data(); }
  std::vector<uint8_t> mem_;
  Map map_;
};

TEST_F(PageAllocMap, LayoutFigures) {
  const auto l = Map::layout(64);
  EXPECT_EQ(l.keys_start, 80u);
  EXPECT_EQ(l.values_start, 336u);
  EXPECT_EQ(l.total_size, 464u);
  const auto g = page::HashMapUnmanaged<page::OffsetSlice>::layout(512);
  EXPECT_EQ(g.keys_start, 528u);
  EXPECT_EQ(g.values_start, 2576u);
  EXPECT_EQ(g.total_size, 10768u);
}

TEST_F(PageAllocMap, FullMapAnswersExistingKeysAndReusesTombstones) {
  make(8);
  for (uint32_t k = 0; k < 8; ++k)
    ASSERT_TRUE(map_.putNoClobber(base(), k * 8, uint16_t(k)));
  EXPECT_EQ(map_.count(base()), 8u);
  auto existing = map_.getOrPut(base(), 24);
  ASSERT_TRUE(existing);
  EXPECT_TRUE(existing->found_existing);
  EXPECT_EQ(*existing->value, 3);
  EXPECT_FALSE(map_.getOrPut(base(), 1000));
  EXPECT_FALSE(map_.putNoClobber(base(), 1000, 1));
  // A lookup of an absent key in a full map without tombstones ends after capacity probes.
  EXPECT_EQ(map_.get(base(), 1000), nullptr);

  EXPECT_TRUE(map_.remove(base(), 24));
  EXPECT_EQ(map_.get(base(), 24), nullptr);
  auto fresh = map_.getOrPut(base(), 1000);
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(fresh->found_existing);
  *fresh->value = 77;
  EXPECT_EQ(*map_.get(base(), 1000), 77);
  for (uint32_t k = 0; k < 8; ++k) {
    if (k == 3) continue;
    EXPECT_EQ(*map_.get(base(), k * 8), k);
  }
}

// Inserts and removals in random order against a reference map, filling the map up to
// its capacity and emptying it again, so removals shift entries back across runs that
// wrap around the end of the slots.
TEST_F(PageAllocMap, RandomInsertsAndRemovalsAgreeWithAReferenceMap) {
  make(32);
  std::map<uint32_t, uint16_t> want;
  std::mt19937 rng(7);
  for (int step = 0; step < 20000; ++step) {
    const uint32_t key = rng() % 48 * 8;
    if (rng() % 2 == 0) {
      auto r = map_.getOrPut(base(), key);
      if (want.size() == 32 && !want.contains(key)) {
        ASSERT_FALSE(r);
        continue;
      }
      ASSERT_TRUE(r);
      ASSERT_EQ(r->found_existing, want.contains(key));
      *r->value = static_cast<uint16_t>(step);
      want[key] = static_cast<uint16_t>(step);
    } else {
      ASSERT_EQ(map_.remove(base(), key), want.erase(key) == 1);
    }
    ASSERT_EQ(map_.count(base()), want.size());
    if (step % 97 == 0) {
      for (uint32_t k = 0; k < 48 * 8; k += 8) {
        const uint16_t* v = map_.get(base(), k);
        ASSERT_EQ(v != nullptr, want.contains(k)) << "key " << k << " at step " << step;
        if (v) {
          ASSERT_EQ(*v, want[k]);
        }
      }
    }
  }
}

// Keys that come and go leave nothing behind: after many times the capacity in distinct
// keys, a map holding a few entries still has free slots to end a probe, so inserting
// and finding an absent key stays cheap instead of scanning the whole map.
TEST_F(PageAllocMap, ChurnLeavesNoSlotsBehind) {
  make(64);
  for (uint32_t k = 0; k < 64 * 100; ++k) {
    ASSERT_TRUE(map_.getOrPut(base(), k * 8));
    if (k >= 4) {
      ASSERT_TRUE(map_.remove(base(), (k - 4) * 8));
    }
  }
  EXPECT_EQ(map_.count(base()), 4u);
  size_t free_slots = 0;
  const uint8_t* meta = base() + map_.metadata_offset;
  for (uint32_t i = 0; i < 64; ++i)
    free_slots += meta[i] == page::kFree;
  EXPECT_EQ(free_slots, 60u);
}

TEST_F(PageAllocMap, ZeroCapacityIsAlwaysFull) {
  make(0);
  EXPECT_FALSE(map_.putNoClobber(base(), 1, 1));
  EXPECT_FALSE(map_.getOrPut(base(), 1));
  EXPECT_EQ(map_.get(base(), 1), nullptr);
}

TEST(PageAllocWyhash, PublishedVectors) {
  struct Case {
    uint64_t seed;
    const char* text;
    uint64_t want;
  };
  const Case cases[] = {
      {0, "", 0x409638ee2bde459ull},
      {1, "a", 0xa8412d091b5fe0a9ull},
      {2, "abc", 0x32dd92e4b2915153ull},
      {3, "message digest", 0x8619124089a3a16bull},
      {4, "abcdefghijklmnopqrstuvwxyz", 0x7a43afb61d7f5f40ull},
      {5, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 0xff42329b90e50d58ull},
      {6, "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       0xc39cab13b115aad3ull},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(datastruct::Wyhash::hash(c.seed, c.text), c.want) << c.text;
    // Fed in pieces of 7 bytes, the same value.
    datastruct::Wyhash h(c.seed);
    const std::string_view s(c.text);
    for (size_t i = 0; i < s.size(); i += 7)
      h.update(s.data() + i, std::min<size_t>(7, s.size() - i));
    EXPECT_EQ(h.final(), c.want) << c.text;
  }
}

// The four-byte form gives the streaming form's value: the page maps' layouts depend on it.
TEST(PageAllocWyhash, FourBytesHashAsTheStreamingForm) {
  const uint32_t keys[] = {0,          1,          0xff,       0x100,      0x7fffffff,
                           0x80000000, 0xfffffffe, 0xffffffff, 0x12345678, 0xdeadbeef};
  for (const uint64_t seed : {uint64_t{0}, uint64_t{1}, ~uint64_t{0}})
    for (uint32_t key : keys) {
      const uint8_t b[4] = {static_cast<uint8_t>(key), static_cast<uint8_t>(key >> 8),
                            static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 24)};
      EXPECT_EQ(datastruct::Wyhash::hash4(seed, key), datastruct::Wyhash::hash(seed, b, 4))
          << std::hex << seed << ' ' << key;
    }
}

}  // namespace
}  // namespace nuvix::terminal
