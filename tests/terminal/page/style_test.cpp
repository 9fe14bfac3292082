#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "terminal/page/hyperlink.h"
#include "terminal/page/page.h"
#include "terminal/page/page_invariants.h"
#include "terminal/page/style.h"

namespace nuvix::terminal {
namespace {

using page::Color;
using page::Style;

Style fgStyle(uint32_t n) {
  Style s;
  s.fg_color = Color::fromRgb({static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 1});
  return s;
}

class StyleSetTest : public ::testing::Test {
 protected:
  void SetUp() override { make(128); }
  void make(uint64_t n) {
    const auto layout = page::StyleSet::layout(n);
    mem_.assign(layout.total_size + 8, 0);
    set_ = page::StyleSet::init(mem_.data(), 4, layout);
  }
  uint8_t* base() { return mem_.data(); }
  std::vector<uint8_t> mem_;
  page::StyleSet set_;
};

TEST_F(StyleSetTest, CapacityAndIds) {
  EXPECT_EQ(set_.layout_.table_cap, 128u);
  EXPECT_EQ(set_.capacity(), 104u);
  for (uint32_t i = 1; i <= 103; ++i) {
    auto id = set_.add(base(), {}, fgStyle(i));
    ASSERT_TRUE(id) << i;
    EXPECT_EQ(*id, i);
  }
  EXPECT_EQ(set_.count(), 103u);
  auto full = set_.add(base(), {}, fgStyle(500));
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), page::SetError::OutOfMemory);
  // Two thirds living at most, and the highest id living: the sweep drops the dead items
  // and hands their ids out again, lowest first, without the page being rebuilt.
  for (uint16_t id = 1; id <= 40; ++id)
    set_.release(base(), id);
  EXPECT_EQ(set_.count(), 63u);
  for (uint32_t i = 0; i < 40; ++i) {
    auto reused = set_.add(base(), {}, fgStyle(500 + i));
    ASSERT_TRUE(reused) << i;
    EXPECT_EQ(*reused, i + 1);
  }
  EXPECT_EQ(set_.count(), 103u);
  for (uint32_t i = 0; i < 40; ++i)
    EXPECT_EQ(set_.lookup(base(), {}, fgStyle(500 + i)), i + 1);
  for (uint32_t i = 41; i <= 103; ++i)
    EXPECT_EQ(set_.lookup(base(), {}, fgStyle(i)), i);
  // More than two thirds living after the sweep: full, the page grows instead (its
  // table then has room to spare, and short probes).
  for (uint16_t id = 1; id <= 30; ++id)
    set_.release(base(), id);
  auto full_again = set_.add(base(), {}, fgStyle(600));
  ASSERT_FALSE(full_again);
  EXPECT_EQ(full_again.error(), page::SetError::OutOfMemory);
}

// Values that live one at a time, each dropped as the next comes (a cell rewritten in
// a new colour again and again), never fill the set: ids come back through the sweeps.
TEST_F(StyleSetTest, ShortLivedValuesReuseIds) {
  std::optional<uint16_t> last;
  for (uint32_t i = 1; i <= 5000; ++i) {
    auto id = set_.add(base(), {}, fgStyle(i % 4096 + 1));
    ASSERT_TRUE(id) << i;
    ASSERT_LT(*id, set_.capacity());
    if (last) set_.release(base(), *last);
    last = *id;
  }
  EXPECT_EQ(set_.count(), 1u);
}

TEST_F(StyleSetTest, CountsAndDeadItems) {
  const Style s = fgStyle(7);
  auto a = set_.add(base(), {}, s);
  auto b = set_.add(base(), {}, s);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(set_.refCount(base(), *a), 2);
  set_.release(base(), *a);
  set_.release(base(), *a);
  EXPECT_EQ(set_.count(), 0u);
  EXPECT_FALSE(set_.lookup(base(), {}, s));
  // Adding it again takes its dead item back.
  auto c = set_.add(base(), {}, s);
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, *a);
  EXPECT_EQ(set_.refCount(base(), *c), 1);
}

// Dead items stay in the table while fresh ids remain; once the ids run out, a sweep
// drops them and hands their ids out again, lowest first.
TEST_F(StyleSetTest, SweepGivesDeadIdsBackWhenFreshIdsRunOut) {
  for (uint32_t i = 1; i <= 101; ++i)
    ASSERT_TRUE(set_.add(base(), {}, fgStyle(i)));
  set_.release(base(), 101);
  auto found = set_.add(base(), {}, fgStyle(5));
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, 5);
  EXPECT_TRUE(set_.useIfHolds(base(), {}, 101, fgStyle(101)));  // still in the table
  ASSERT_TRUE(set_.add(base(), {}, fgStyle(102)));
  ASSERT_TRUE(set_.add(base(), {}, fgStyle(103)));  // the last fresh id
  set_.release(base(), 102);
  set_.release(base(), 103);
  for (uint16_t id = 10; id < 50; ++id)
    set_.release(base(), id);
  auto other = set_.add(base(), {}, fgStyle(300));
  ASSERT_TRUE(other);
  EXPECT_EQ(*other, 10);
  EXPECT_EQ(set_.get(base(), *other), fgStyle(300));
  EXPECT_EQ(set_.count(), 62u);
  EXPECT_EQ(set_.lookup(base(), {}, fgStyle(5)), 5);
  EXPECT_EQ(set_.lookup(base(), {}, fgStyle(101)), 101);
  // An id dropped from the table is no guess for its old value.
  EXPECT_FALSE(set_.useIfHolds(base(), {}, 103, fgStyle(103)));
}

TEST_F(StyleSetTest, AddWithId) {
  auto a = set_.add(base(), {}, fgStyle(1));
  auto b = set_.add(base(), {}, fgStyle(2));
  ASSERT_TRUE(a && b);
  // Living and equal: only the count rises.
  auto same = set_.addWithId(base(), {}, fgStyle(1), *a);
  ASSERT_TRUE(same);
  EXPECT_FALSE(*same);
  EXPECT_EQ(set_.refCount(base(), *a), 2);
  // Living and unequal: behaves like add and names the new id.
  auto other = set_.addWithId(base(), {}, fgStyle(9), *a);
  ASSERT_TRUE(other);
  ASSERT_TRUE(*other);
  EXPECT_EQ(**other, 3);
  // Dead: the value takes the id.
  set_.release(base(), *b);
  auto dead = set_.addWithId(base(), {}, fgStyle(10), *b);
  ASSERT_TRUE(dead);
  EXPECT_FALSE(*dead);
  EXPECT_EQ(set_.get(base(), *b), fgStyle(10));
}

// A value whose item died but is still in the table gets that item back, from add and
// from a guessed id alike: the table never holds one value twice.
TEST_F(StyleSetTest, AValueAddedAgainRevivesItsDeadItem) {
  auto a = set_.add(base(), {}, fgStyle(1));
  auto b = set_.add(base(), {}, fgStyle(2));
  auto top = set_.add(base(), {}, fgStyle(3));  // living, so nothing is trimmed
  ASSERT_TRUE(a && b && top);
  set_.release(base(), *a);
  set_.release(base(), *b);
  EXPECT_EQ(set_.count(), 1u);
  auto again = set_.add(base(), {}, fgStyle(2));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *b);
  EXPECT_EQ(set_.refCount(base(), *b), 1);
  EXPECT_EQ(set_.count(), 2u);
  int holders = 0;
  set_.forEachItem(base(),
                   [&](uint16_t, const auto& item) { holders += item.value == fgStyle(2); });
  EXPECT_EQ(holders, 1);
  // A guess at the dead id of the value takes it back; a guess at another id does not.
  EXPECT_FALSE(set_.useIfHolds(base(), {}, *b, fgStyle(1)));
  EXPECT_TRUE(set_.useIfHolds(base(), {}, *a, fgStyle(1)));
  EXPECT_EQ(set_.refCount(base(), *a), 1);
  EXPECT_EQ(set_.count(), 3u);
  EXPECT_EQ(set_.lookup(base(), {}, fgStyle(1)), std::optional<uint16_t>(*a));
  // lookup names living items only.
  set_.release(base(), *a);
  EXPECT_FALSE(set_.lookup(base(), {}, fgStyle(1)));
}

TEST_F(StyleSetTest, ReleasingManyAtOnceStopsAtZero) {
  auto a = set_.add(base(), {}, fgStyle(4));
  ASSERT_TRUE(a);
  set_.use(base(), *a, 4);
  set_.release(base(), *a, 3);
  EXPECT_EQ(set_.refCount(base(), *a), 2);
  EXPECT_EQ(set_.count(), 1u);
  set_.release(base(), *a, 7);
  EXPECT_EQ(set_.refCount(base(), *a), 0);
  EXPECT_EQ(set_.count(), 0u);
  set_.release(base(), *a, 2);
  EXPECT_EQ(set_.count(), 0u);
}

// Many values with one hash would push probe lengths past the 32 counted lengths; the set
// refuses them with OutOfMemory instead of writing past its statistics.
struct CollidingTraits {
  using Value = uint32_t;
  struct Context {};
  static constexpr bool kHasDeleted = false;
  static uint64_t hash(const Context&, uint32_t) { return 5; }
  static bool eql(const Context&, uint32_t a, uint32_t b) { return a == b; }
  static void deleted(const Context&, uint32_t) {}
};

TEST(RefCountedSetTest, ProbeLengthStaysWithinStatistics) {
  using Set = page::RefCountedSet<CollidingTraits>;
  const auto layout = Set::layout(256);
  std::vector<uint8_t> mem(layout.total_size);
  Set set = Set::init(mem.data(), 0, layout);
  uint32_t stored = 0;
  for (uint32_t v = 1; v < 200; ++v) {
    auto r = set.add(mem.data(), {}, v);
    if (!r) {
      EXPECT_EQ(r.error(), page::SetError::OutOfMemory);
      break;
    }
    ++stored;
  }
  EXPECT_EQ(stored, 32u);  // psl 0 .. 31
  EXPECT_LE(set.max_psl, page::kMaxPsl);
  for (uint32_t v = 1; v <= stored; ++v)
    EXPECT_TRUE(set.lookup(mem.data(), {}, v)) << v;
  // While an item sits at the longest counted length and every item lives, nothing
  // more is added.
  EXPECT_FALSE(set.add(mem.data(), {}, 999));
  // Once one is released, the sweep drops it, the items behind it move a step closer to
  // home, and the new value reclaims the dead id 1.
  set.release(mem.data(), 1);
  auto again = set.add(mem.data(), {}, 999);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 1);
  EXPECT_LE(set.max_psl, page::kMaxPsl);
  for (uint32_t v = 2; v < stored; ++v)
    EXPECT_TRUE(set.lookup(mem.data(), {}, v)) << v;
  EXPECT_EQ(set.lookup(mem.data(), {}, 999), std::optional<uint16_t>(1));
}

// Values whose hash is their home bucket (the value's high bits) and their own low bits:
// clusters are laid where a test wants them, across the table's end too.
struct HomedTraits {
  using Value = uint32_t;
  struct Context {};
  static constexpr bool kHasDeleted = false;
  static uint64_t hash(const Context&, uint32_t v) { return (v >> 8) | (uint64_t{v} << 56); }
  static bool eql(const Context&, uint32_t a, uint32_t b) { return a == b; }
  static void deleted(const Context&, uint32_t) {}
};

// Checks the table against the values: every living one found under its id, no dead one
// found, each item in the bucket its tag and probe length say, counted once in the
// statistics; after a sweep no dead item is left in the table.
std::string checkHomedSet(const page::RefCountedSet<HomedTraits>& set, uint8_t* mem,
                          const std::map<uint32_t, uint16_t>& living,
                          const std::vector<uint32_t>& dead) {
  using Set = page::RefCountedSet<HomedTraits>;
  for (const auto& [v, id] : living)
    if (set.lookup(mem, {}, v) != std::optional<uint16_t>(id))
      return "living value " + std::to_string(v) + " not found under its id";
  for (uint32_t v : dead)
    if (set.lookup(mem, {}, v)) return "dead value " + std::to_string(v) + " found";
  uint16_t stats[page::kPslStats] = {};
  std::string err;
  set.forEachItem(mem, [&](uint16_t id, const Set::Item& item) {
    const uint64_t home = HomedTraits::hash({}, item.value) & set.layout_.table_mask;
    if (set.table(mem)[item.bucket] != id) err = "item's bucket does not hold its id";
    if (((item.bucket - home) & set.layout_.table_mask) != item.psl)
      err = "probe length is not the distance from home";
    if (set.tags(mem)[item.bucket] != Set::bucketTag(item.hash_bits, item.psl))
      err = "bucket tag does not match a living item";
    if (item.ref == 0) err = "dead item left in the table";
    ++stats[item.psl];
  });
  for (uint64_t b = 0; b < set.layout_.table_cap; ++b)
    if ((set.table(mem)[b] == 0) != (set.tags(mem)[b] == 0))
      err = "bucket " + std::to_string(b) + ": id and tag disagree on being empty";
  for (int i = 0; i < page::kPslStats; ++i)
    if (stats[i] != set.psl_stats[i]) err = "probe statistics wrong";
  if (set.max_psl >= page::kPslStats || (set.max_psl > 0 && stats[set.max_psl] == 0))
    err = "longest probe length wrong";
  return err;
}

// A sweep drops the dead items of clusters that run across the table's end and of
// clusters that pile on one home, and leaves every living item findable: each case is a
// pattern of which of the values (in the order added) are released before the sweep.
TEST(RefCountedSetTest, SweepKeepsLivingItemsFindableInWrappingClusters) {
  using Set = page::RefCountedSet<HomedTraits>;
  struct Case {
    const char* name;
    bool (*released)(uint32_t k);
  };
  const Case cases[] = {
      {"every other", [](uint32_t k) { return k % 2 == 0; }},
      {"all but every third", [](uint32_t k) { return k % 3 != 0; }},
      {"the first half", [](uint32_t k) { return k < 12; }},
      {"the second half", [](uint32_t k) { return k >= 12; }},
      {"none", [](uint32_t) { return false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto layout = Set::layout(64);
    std::vector<uint8_t> mem(layout.total_size);
    Set set = Set::init(mem.data(), 0, layout);
    // 24 values homed on buckets 60-63 and 0-1: one cluster across the table's end,
    // several values on each home.
    std::map<uint32_t, uint16_t> living;
    std::vector<uint32_t> dead;
    std::vector<std::pair<uint32_t, uint16_t>> added;
    for (uint32_t k = 0; k < 24; ++k) {
      const uint32_t home = (60 + k % 6) % 64;
      const uint32_t v = (home << 8) | k;
      auto id = set.add(mem.data(), {}, v);
      ASSERT_TRUE(id) << k;
      added.emplace_back(v, *id);
    }
    for (uint32_t k = 0; k < added.size(); ++k) {
      if (c.released(k)) {
        set.release(mem.data(), added[k].second);
        dead.push_back(added[k].first);
      } else {
        living.emplace(added[k].first, added[k].second);
      }
    }
    // Short-lived values homed elsewhere use up the fresh ids; the add after the last one
    // sweeps.
    uint32_t extra = 0;
    while (set.next_id < set.capacity()) {
      const uint32_t v = (uint32_t{20 + extra % 30} << 8) | (100 + extra);
      auto id = set.add(mem.data(), {}, v);
      ASSERT_TRUE(id);
      set.release(mem.data(), *id);
      dead.push_back(v);
      ++extra;
    }
    const uint32_t after = (62u << 8) | 200;  // homed inside the wrapping cluster
    auto id = set.add(mem.data(), {}, after);
    ASSERT_TRUE(id);
    living.emplace(after, *id);
    EXPECT_EQ(checkHomedSet(set, mem.data(), living, dead), "");
    EXPECT_EQ(set.count(), living.size());
  }
}

// A value placed in a dead item's bucket keeps every item after that bucket findable: the
// dead item sat far from its home, with living ones of the same home behind it (none
// behind the last), and the new value's home is that bucket. Each case releases another
// of the values of home 2.
TEST(RefCountedSetTest, AValueTakingADeadBucketKeepsTheItemsBehindItFindable) {
  using Set = page::RefCountedSet<HomedTraits>;
  for (uint32_t released = 0; released < 5; ++released) {
    SCOPED_TRACE(released);
    const auto layout = Set::layout(64);
    std::vector<uint8_t> mem(layout.total_size);
    Set set = Set::init(mem.data(), 0, layout);
    // Five values homed on bucket 2 fill buckets 2-6.
    std::map<uint32_t, uint16_t> living;
    for (uint32_t k = 0; k < 5; ++k) {
      const uint32_t v = (2u << 8) | k;
      auto id = set.add(mem.data(), {}, v);
      ASSERT_TRUE(id);
      living.emplace(v, *id);
    }
    const uint32_t gone = (2u << 8) | released;
    set.release(mem.data(), living.at(gone));
    living.erase(gone);
    // A value homed where the released one lay.
    const uint32_t homed_there = ((2u + released) << 8) | 100;
    auto id = set.add(mem.data(), {}, homed_there);
    ASSERT_TRUE(id);
    living.emplace(homed_there, *id);
    // Each living value is found under its id and, added again, is not stored twice.
    for (const auto& [v, held] : living) {
      EXPECT_EQ(set.lookup(mem.data(), {}, v), std::optional<uint16_t>(held)) << v;
      auto again = set.add(mem.data(), {}, v);
      ASSERT_TRUE(again);
      EXPECT_EQ(*again, held) << v;
    }
  }
}

TEST(StyleTest, EqualityLooksAtPayloadsByTag) {
  Style a;
  Style b;
  a.fg_color = Color::fromPalette(3);
  b.fg_color = Color::fromPalette(3);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  b.fg_color = Color::fromRgb({3, 0, 0});
  EXPECT_FALSE(a == b);
  b = a;
  b.setUnderline(page::Underline::curly);
  EXPECT_FALSE(a == b);
  EXPECT_EQ(b.underline(), page::Underline::curly);
  EXPECT_TRUE(Style{}.isDefault());
}

class HyperlinkSetTest : public ::testing::Test {
 protected:
  HyperlinkSetTest() : a_(cap()), b_(cap()) {}
  static page::Capacity cap() {
    page::Capacity c = page::std_capacity;
    c.cols = 10;
    c.rows = 4;
    return c;
  }
  page::HyperlinkEntry store(page::Page& p, std::string_view uri,
                             std::optional<std::string_view> id, uint32_t implicit = 0) {
    page::HyperlinkEntry e;
    auto copyIn = [&](std::string_view s) {
      auto off = p.string_alloc.alloc(p.memory, s.size());
      EXPECT_TRUE(off);
      std::memcpy(p.memory + *off, s.data(), s.size());
      return page::OffsetSlice{*off, s.size()};
    };
    e.uri = copyIn(uri);
    if (id) {
      e.kind = page::HyperlinkIdKind::explicit_id;
      e.explicit_id = copyIn(*id);
    } else {
      e.kind = page::HyperlinkIdKind::implicit_id;
      e.implicit_id = implicit;
    }
    return e;
  }
  testing::OwnedPage a_;
  testing::OwnedPage b_;
};

TEST_F(HyperlinkSetTest, CapacityIdsAndEquality) {
  page::Page& p = *a_;
  EXPECT_EQ(p.hyperlink_set.capacity(), 3u);
  const auto explicit_entry = store(p, "http://x", "a");
  const auto implicit_entry = store(p, "http://x", std::nullopt, 0);
  auto id1 = p.hyperlink_set.add(p.memory, p.hyperlinkContext(), explicit_entry);
  auto id2 = p.hyperlink_set.add(p.memory, p.hyperlinkContext(), implicit_entry);
  ASSERT_TRUE(id1 && id2);
  EXPECT_EQ(*id1, 1);
  EXPECT_EQ(*id2, 2);
  const auto third = store(p, "http://y", std::nullopt, 1);
  auto full = p.hyperlink_set.add(p.memory, p.hyperlinkContext(), third);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), page::SetError::OutOfMemory);
  third.freeStrings(p.memory, p.string_alloc);

  // Equal strings in different pages are equal entries.
  page::Page& q = *b_;
  const auto copy = store(q, "http://x", "a");
  EXPECT_TRUE(page::HyperlinkEntry::eql(copy, q.memory, explicit_entry, p.memory));
  EXPECT_EQ(copy.hash(q.memory), explicit_entry.hash(p.memory));
  auto found = p.hyperlink_set.lookup(p.memory, p.hyperlinkContext(q.memory), copy);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, *id1);
}

TEST_F(HyperlinkSetTest, DuplicateAddFreesTheAddedStrings) {
  page::Page& p = *a_;
  const auto first = store(p, "http://example.com/a-rather-long-path-over-32", "id");
  ASSERT_TRUE(p.hyperlink_set.add(p.memory, p.hyperlinkContext(), first));
  const uint64_t free_before = p.string_alloc.freeChunkCount(p.memory);
  const auto dup = store(p, "http://example.com/a-rather-long-path-over-32", "id");
  auto id = p.hyperlink_set.add(p.memory, p.hyperlinkContext(), dup);
  ASSERT_TRUE(id);
  EXPECT_EQ(p.hyperlink_set.refCount(p.memory, *id), 2);
  EXPECT_EQ(p.string_alloc.freeChunkCount(p.memory), free_before);
}

TEST_F(HyperlinkSetTest, DupeCopiesStringsAndUndoesOnFailure) {
  page::Page& p = *a_;
  page::Page& q = *b_;
  const auto e = store(p, std::string(40, 'u'), std::string(10, 'i'));
  auto copy = page::HyperlinkEntry::dupe(e, p.memory, q.memory, q.string_alloc);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->uriIn(q.memory), std::string(40, 'u'));
  EXPECT_EQ(copy->explicitIdIn(q.memory), std::string(10, 'i'));
  EXPECT_EQ(q.string_alloc.freeChunkCount(q.memory), 64u - 3u);
  // Fill q's strings so that the URI fits but the id does not: nothing stays claimed.
  ASSERT_TRUE(q.string_alloc.alloc(q.memory, (64 - 3 - 2) * 32));
  const uint64_t before = q.string_alloc.freeChunkCount(q.memory);
  ASSERT_EQ(before, 2u);
  const auto big = store(p, std::string(64, 'u'), std::string(1, 'i'));
  EXPECT_FALSE(page::HyperlinkEntry::dupe(big, p.memory, q.memory, q.string_alloc));
  EXPECT_EQ(q.string_alloc.freeChunkCount(q.memory), before);
}

}  // namespace
}  // namespace nuvix::terminal
