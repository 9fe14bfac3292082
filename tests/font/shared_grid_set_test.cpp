/*
 * Checks that equal configurations at equal sizes share one grid, and that the grid lives as long
 * as it is referenced. ref finds or builds a grid and returns it with its key, and deref with that
 * key gives one reference back. When the count reaches zero the entry leaves the set. The tests
 * tell shared grids from separate ones by comparing grid pointers and keys.
 */
#include "font/shared_grid_set.h"

#include <gtest/gtest.h>

#include "font/grid_fixture.h"

namespace nuvix::font {
namespace {

using testing::fontConfig;
using testing::kGridSize;

class SharedGridSetTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite, so the fonts are set up before any grid is
  // built.
  static void SetUpTestSuite() { nuvix::testing::useHermeticFonts(); }
  SharedGridSet set;
};

TEST_F(SharedGridSetTest, SameConfigurationAndSizeShareOneGrid) {
  const FontConfig fc = fontConfig({{"font-family", "DejaVu Sans Mono"}});
  auto a = set.ref(fc, kGridSize);
  // The configuration is built a second time, so the match has to come from its values and not
  // from the object.
  auto b = set.ref(fontConfig({{"font-family", "DejaVu Sans Mono"}}), kGridSize);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->grid, b->grid);
  EXPECT_EQ(a->key, b->key);
  EXPECT_EQ(set.refCount(a->key), 2u);
  // The count falls from 2 to 1, so the grid stays in the set for b.
  set.deref(a->key);
  EXPECT_EQ(set.size(), 1u);
  EXPECT_EQ(set.refCount(b->key), 1u);
  set.deref(b->key);
  EXPECT_EQ(set.size(), 0u);
  // A key already fully released is ignored (never read).
  set.deref(b->key);
  EXPECT_EQ(set.size(), 0u);
}

// Each configuration differs from the base in one value: each gets its own grid, because
// keys are compared by every value, not by a hash of some of them.
TEST_F(SharedGridSetTest, KeysCompareEveryValue) {
  const std::vector<std::pair<const char*, const char*>> base = {
      {"font-family", "DejaVu Sans Mono"}, {"font-variation", "wght=400"}};
  struct Variant {
    const char* name;
    std::vector<std::pair<const char*, const char*>> extra;
    RequestedSize size = kGridSize;
  };
  // Horizontal and vertical dpi count separately, hence 97 by 96. The variation 400.0000001 would
  // round to 400 in single precision, so this variant also shows that the key keeps the finer
  // value.
  const Variant variants[] = {
      {"another point size", {}, RequestedSize{13, 96, 96}},
      {"another dpi", {}, RequestedSize{12, 192, 192}},
      {"another horizontal dpi", {}, RequestedSize{12, 97, 96}},
      {"synthetic bold off", {{"font-synthetic-style", "no-bold"}}},
      {"bold style disabled", {{"font-style-bold", "false"}}},
      {"a style name", {{"font-style", "Bold"}}},
      {"a variation value a hair apart", {{"font-variation", "wght=400.0000001"}}},
      {"a codepoint map", {{"font-codepoint-map", "U+2500=Symbola"}}},
      {"a metric modifier", {{"adjust-cell-height", "10%"}}},
      {"an italic family", {{"font-family-italic", "JetBrains Mono"}}},
  };
  auto first = set.ref(fontConfig(base), kGridSize);
  ASSERT_TRUE(first);
  for (const Variant& v : variants) {
    auto settings = base;
    // The extra settings follow the base ones, so a name that occurs in both is given twice.
    settings.insert(settings.end(), v.extra.begin(), v.extra.end());
    auto other = set.ref(fontConfig(settings), v.size);
    ASSERT_TRUE(other) << v.name;
    EXPECT_NE(other->grid, first->grid) << v.name;
    EXPECT_FALSE(other->key->same(*first->key)) << v.name;
    // Only the variant is released. The reference held by first keeps the base grid alive for the
    // lookup after the loop.
    set.deref(other->key);
  }
  auto same = set.ref(fontConfig(base), kGridSize);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->grid, first->grid);
}

TEST_F(SharedGridSetTest, DisabledStyleOfTheKeyReachesTheResolver) {
  auto plain = set.ref(fontConfig({}), kGridSize);
  auto disabled = set.ref(fontConfig({{"font-style-italic", "false"}}), kGridSize);
  ASSERT_TRUE(plain && disabled);
  ASSERT_NE(plain->grid, disabled->grid);
  auto italic = disabled->grid->getIndex('A', Style::italic, std::nullopt);
  ASSERT_TRUE(italic && *italic);
  // With italic disabled the request is still answered, but by the regular face. The plain grid
  // below shows that an italic face would otherwise have been found.
  EXPECT_EQ((*italic)->style(), Style::regular);
  auto enabled = plain->grid->getIndex('A', Style::italic, std::nullopt);
  ASSERT_TRUE(enabled && *enabled);
  EXPECT_EQ((*enabled)->style(), Style::italic);
}

TEST_F(SharedGridSetTest, AnEmptyConfigurationUsesTheBuiltinFaces) {
  auto r = set.ref(fontConfig({}), kGridSize);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->key->descriptors.empty());
  EXPECT_GT(r->grid->metrics().cell_width, 0u);
  EXPECT_GT(r->grid->metrics().cell_height, r->grid->metrics().cell_width);
  EXPECT_EQ(r->grid->atlasGreyscale().size(), 512u);
  EXPECT_EQ(r->grid->atlasColor().size(), 128u);  // grows with the colour glyphs drawn
}

TEST_F(SharedGridSetTest, GridsStillReferencedAreFreedWithTheSet) {
  auto s = std::make_unique<SharedGridSet>();
  // The result is dropped without a deref. That does not release the reference, which is why the
  // size is still 2 below.
  ASSERT_TRUE(s->ref(fontConfig({}), kGridSize));
  ASSERT_TRUE(s->ref(fontConfig({}), RequestedSize{14, 96, 96}));
  EXPECT_EQ(s->size(), 2u);
  s.reset();  // the sanitizers check that nothing is left
}

}  // namespace
}  // namespace nuvix::font
