// A grid built the way surfaces get theirs: a configuration, finalised, through a
// SharedGridSet, over the hermetic font directory.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/finalize.h"
#include "font/hermetic_fonts.h"
#include "font/shared_grid_set.h"

namespace nuvix::font::testing {

inline constexpr RequestedSize kGridSize{12, 96, 96};

// A finalised configuration with the given key = value settings.
inline FontConfig fontConfig(const std::vector<std::pair<const char*, const char*>>& settings) {
  // The settings are parsed in the order given and before finalize, which works on the complete
  // configuration. The FontConfig is used after cfg is released, so it must not borrow anything
  // from cfg.
  auto made = config::Config::makeDefault(Allocator::heap());
  EXPECT_TRUE(made);
  config::Config cfg = std::move(*made);
  for (const auto& [name, value] : settings)
    EXPECT_TRUE(config::parseIntoField(cfg, name, std::string_view(value))) << name;
  EXPECT_TRUE(config::finalize(cfg));
  FontConfig fc = FontConfig::fromConfig(cfg);
  cfg.deinit();
  return fc;
}

class GridTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { nuvix::testing::useHermeticFonts(); }

  // Builds a fresh set with one grid in it. The fixture's ref holds on to the grid while the test
  // uses the returned reference. A second call replaces both set and ref, so don't go on using a
  // grid from an earlier call.
  SharedGrid& grid(const std::vector<std::pair<const char*, const char*>>& settings = {},
                   SharedGrid::Options options = {}) {
    set.emplace(options);
    auto r = set->ref(fontConfig(settings), kGridSize);
    EXPECT_TRUE(r) << (r ? "" : errorName(r.error()));
    ref = *r;
    return *r->grid;
  }

  // The family of the face an index names.
  static std::string family(SharedGrid& g, Collection::Index index) {
    // A special index names no face in the collection, so it is answered before getFace is asked.
    if (index.special()) return "<sprite>";
    auto face = g.resolver().collection.getFace(index);
    return face ? (*face)->font().familyName() : "<error>";
  }

  static uint32_t glyphOf(SharedGrid& g, Collection::Index index, uint32_t cp) {
    auto face = g.resolver().collection.getFace(index);
    EXPECT_TRUE(face);
    return face ? (*face)->font().glyphForCodepoint(cp) : 0;
  }

  static RenderOptions options(SharedGrid& g) {
    RenderOptions o;
    o.grid_metrics = g.metrics();
    o.cell_count = 1;
    o.constraint_width = 1;
    return o;
  }

  std::optional<SharedGridSet> set;
  // Declared after set so that it is destroyed first, while the set it came from still exists.
  SharedGridSet::Ref ref;
};

}  // namespace nuvix::font::testing
