#include "renderer/run_cache.h"

#include <gtest/gtest.h>

#include <vector>

namespace nuvix::renderer {
namespace {

using font::shaper::Cell;
using Codepoint = font::shaper::Shaper::Codepoint;

struct TestRun {
  uint64_t hash;
  std::vector<Codepoint> codepoints;
  RunCache::Key key() const {
    return {hash, font::Collection::Index(0), uint16_t(codepoints.size()), codepoints};
  }
};

TestRun run(uint64_t hash, std::initializer_list<uint32_t> cps) {
  TestRun r{hash, {}};
  uint32_t cluster = 0;
  for (uint32_t cp : cps)
    r.codepoints.push_back({cp, cluster++});
  return r;
}

std::vector<Cell> shaped(uint32_t glyph) {
  return {Cell{0, 0, 0, glyph}};
}

TEST(RunCache, EqualHashesWithDifferentTextAreDifferentEntries) {
  RunCache cache;
  const TestRun ab = run(42, {'a', 'b'});
  const TestRun cd = run(42, {'c', 'd'});
  ASSERT_TRUE(cache.put(ab.key(), shaped(1)));
  EXPECT_FALSE(cache.get(cd.key())) << "a hash collision must not hand out another run's glyphs";
  ASSERT_TRUE(cache.put(cd.key(), shaped(2)));
  EXPECT_EQ((*cache.get(ab.key()))[0].glyph_index, 1u);
  EXPECT_EQ((*cache.get(cd.key()))[0].glyph_index, 2u);
  EXPECT_EQ(cache.size(), 2u);
}

TEST(RunCache, FaceAndClustersArePartOfTheKey) {
  RunCache cache;
  TestRun a = run(7, {'a', 'b'});
  ASSERT_TRUE(cache.put(a.key(), shaped(1)));
  RunCache::Key other_face = a.key();
  other_face.font_index = font::Collection::Index(8);
  EXPECT_FALSE(cache.get(other_face));
  TestRun clustered = a;
  clustered.codepoints[1].cluster = 0;  // a grapheme of one cell
  EXPECT_FALSE(cache.get(clustered.key()));
}

TEST(RunCache, NinthRunEvictsTheLeastRecentlyUsedOfItsBucket) {
  RunCache cache;
  std::vector<TestRun> runs;
  for (uint32_t i = 0; i < 9; ++i)
    runs.push_back(run(uint64_t{i} << 8 | 0x11, {uint32_t('a' + i)}));  // one bucket
  for (uint32_t i = 0; i < 8; ++i)
    ASSERT_TRUE(cache.put(runs[i].key(), shaped(i)));
  // Using the oldest makes the second oldest the one to go.
  ASSERT_TRUE(cache.get(runs[0].key()));
  ASSERT_TRUE(cache.put(runs[8].key(), shaped(8)));
  EXPECT_EQ(cache.size(), 8u);
  EXPECT_FALSE(cache.get(runs[1].key()));
  for (uint32_t i : {0u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
    auto got = cache.get(runs[i].key());
    ASSERT_TRUE(got) << i;
    EXPECT_EQ((*got)[0].glyph_index, i);
  }
  // Another bucket is untouched by that one filling up.
  const TestRun elsewhere = run(0x12, {'z'});
  ASSERT_TRUE(cache.put(elsewhere.key(), shaped(99)));
  EXPECT_EQ(cache.size(), 9u);
}

TEST(RunCache, ClearDropsEverything) {
  RunCache cache;
  const TestRun a = run(1, {'a'});
  ASSERT_TRUE(cache.put(a.key(), shaped(1)));
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_FALSE(cache.get(a.key()));
}

// Stacked combining marks make runs of thousands of codepoints in a short row: such a run
// is handed back as shaped and takes no entry, so the cache's memory stays bounded by its
// entries whatever is drawn, and the runs it holds stay.
TEST(RunCache, ARunPastTheLimitIsNotKeptAndEvictsNothing) {
  RunCache cache;
  std::vector<TestRun> held;
  for (uint32_t i = 0; i < RunCache::kBucketEntries; ++i) {
    held.push_back(run(7 + i * RunCache::kBuckets, {'a' + i}));
    ASSERT_TRUE(cache.put(held.back().key(), shaped(i)));
  }
  for (const size_t length : {RunCache::kMaxCodepoints, RunCache::kMaxCodepoints + 1}) {
    TestRun marks{7, {}};
    for (uint32_t i = 0; i < length; ++i)
      marks.codepoints.push_back({i == 0 ? uint32_t{'e'} : 0x301u, 0});
    const std::vector<Cell> cells = shaped(99);
    auto kept = cache.put(marks.key(), cells);
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->size(), 1u);
    EXPECT_EQ((*kept)[0].glyph_index, 99u);
    const bool cached = length <= RunCache::kMaxCodepoints;
    EXPECT_EQ(kept->data() != cells.data(), cached) << length;
    EXPECT_EQ(cache.get(marks.key()).has_value(), cached) << length;
    if (cached) held.erase(held.begin());  // the oldest made room for it
  }
  for (const TestRun& r : held)
    EXPECT_TRUE(cache.get(r.key())) << r.codepoints[0].codepoint;
  EXPECT_EQ(cache.size(), RunCache::kBucketEntries);
}

}  // namespace
}  // namespace nuvix::renderer
