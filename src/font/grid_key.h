// What a grid is built from: the font configuration values and the key derived from
// them at one size (the discovery descriptors of every configured family, style by
// style, and the metric modifiers).
//
//   auto fc = font::FontConfig::fromConfig(cfg);
//   auto key = font::GridKey::make(fc, font::RequestedSize{13, 192, 192});
//   auto collection = font::gridCollection(discovery, *key, fc);
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "config/config.h"
#include "datastruct/wyhash.h"
#include "font/codepoint_resolver.h"
#include "font/collection.h"
#include "font/discovery.h"
#include "font/face.h"
#include "font/metrics.h"

namespace nuvix::font {

// The font configuration values a grid reads, copied out of the configuration.
struct FontConfig {
  struct StyleValue {
    enum class Tag : uint8_t { default_, false_, name };
    Tag tag = Tag::default_;
    std::string name;
  };
  struct Synthetic {
    bool bold = true;
    bool italic = true;
    bool bold_italic = true;
  };

  std::array<std::vector<std::string>, kStyleCount> families;
  std::array<StyleValue, kStyleCount> styles;
  std::array<std::vector<Variation>, kStyleCount> variations;
  // font-codepoint-map: the codepoints first to last are drawn with `family`.
  struct CodepointOverride {
    uint32_t first = 0;
    uint32_t last = 0;
    std::string family;
  };
  std::vector<CodepointOverride> codepoint_map;
  Synthetic synthetic_style;
  Metrics::ModifierSet metric_modifiers;

  // From a finalised configuration (a lone font-family has been copied to the others).
  static FontConfig fromConfig(const config::Config& config);
};

// The key of one grid. It owns everything its descriptors refer to, so it stays where it
// was made (held by pointer).
struct GridKey {
  FontConfig values;                    // the key's own copy
  std::vector<Descriptor> descriptors;  // regular ones first, then bold, italic, bold-italic
  std::array<size_t, kStyleCount> style_ends{};
  std::vector<CodepointMapEntry> codepoint_map;  // descriptors over `values`
  Metrics::ModifierSet metric_modifiers;
  RequestedSize size;

  static std::unique_ptr<GridKey> make(const FontConfig& config, RequestedSize size);
  std::span<const Descriptor> descriptorsOf(Style s) const;

  // Spreads keys over the grid set's buckets; equal keys hash equally, but only `same`
  // says two keys are equal.
  uint64_t hash() const;
  // Every value the key was made from is equal: families, style values (a disabled
  // style included), variations and modifiers to the exact bit, the codepoint map, the
  // synthetic styles and the size.
  bool same(const GridKey& other) const;
};

// Builds the faces of a new grid: the configured families style by style, synthetic or
// aliased faces for the styles they lack, the built-in faces, and the colour emoji font.
// Errors: those of discovery and face loading, CollectionFull, OutOfMemory.
Result<Collection, Error> gridCollection(const Discovery& discovery, const GridKey& key,
                                         const FontConfig& config);

// The family asked of discovery for colour emoji.
inline constexpr std::string_view kEmojiFamily = "Noto Color Emoji";
// The families of the private-use icons that shell prompt themes print (a home, a branch,
// a padlock, …), added after the built-in faces when installed.
inline constexpr std::string_view kIconFamilies[] = {"FontAwesome", "PowerlineSymbols"};

}  // namespace nuvix::font
