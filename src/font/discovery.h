// Font discovery: which installed fonts fit a descriptor, best first.
//
// discover lists every installed font matching the descriptor's family, style, codepoint
// and traits and orders the candidates by Score: fonts that cover the codepoint, then
// monospaced ones, the exact style name, matching italic and bold, close style names, and
// finally more glyphs. Scoring reads fontconfig's records only, so a search over every
// installed font (the fallback for a codepoint) opens none of them. Candidates become
// DeferredFaces one at a time: fonts at a nominal size that a collection loads at its own
// size only when it needs them.
//
//   Discovery d;
//   auto it = d.discover(Descriptor{.family = "DejaVu Sans Mono", .bold = true});
//   while (auto face = it->next(); face && *face) use(std::move(**face));
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "datastruct/result.h"
#include "datastruct/wyhash.h"
#include "font/face.h"
#include "platform/text/discovery.h"
#include "platform/text/font.h"

namespace nuvix::font {

class Collection;

// A request. It borrows its texts and its variation list.
struct Descriptor {
  std::optional<std::string_view> family = std::nullopt;
  std::optional<std::string_view> style = std::nullopt;
  uint32_t codepoint = 0;  // a codepoint the font must cover, 0 for none
  float size = 0;          // points, 0 for any
  bool bold = false;
  bool italic = false;
  bool monospace = false;
  std::span<const Variation> variations = {};  // handed on to every face found

  void hash(datastruct::Wyhash& hasher) const;
  // The platform query: traits are asked for as wanted traits, the size rounded.
  platform::text::FontQuery query() const;
};

// A font found by discovery, not yet loaded at a collection's size.
struct DeferredFace {
  platform::text::Font font;              // at the nominal size
  std::span<const Variation> variations;  // borrowed from the descriptor it was found with

  // The display name; empty when there is no font.
  std::string name() const { return font.valid() ? font.displayName() : std::string(); }
};

// A candidate's rank: compared as an integer, higher is better.
struct Score {
  uint16_t glyph_count = 0;
  uint8_t style_closeness = 0;
  bool bold_match = false;
  bool italic_match = false;
  bool style_exact = false;
  bool monospace = false;
  bool has_codepoint = false;

  uint32_t value() const {
    return uint32_t(glyph_count) | (uint32_t(style_closeness) << 16) |
           (uint32_t(bold_match) << 24) | (uint32_t(italic_match) << 25) |
           (uint32_t(style_exact) << 26) | (uint32_t(monospace) << 27) |
           (uint32_t(has_codepoint) << 28);
  }

  // The score of one candidate from what fontconfig's index says of it: no font file is
  // opened. Its weight and slant (which fontconfig took from the font's OS/2 and head
  // tables, or a named instance's coordinates) give bold and italic, its spacing the
  // monospace bit, and the number of codepoints it covers stands for its glyph count.
  static Score score(const Descriptor& desc, const platform::text::FontRecord& record);
  // The style names a descriptor wants, the first deciding `style_exact`.
  static std::vector<std::string_view> wantedStyles(const Descriptor& desc);
  // 255 minus the characters of `style` not covered by the wanted names.
  static uint8_t closeness(std::string_view style, std::span<const std::string_view> wanted);
};

class DiscoverIterator {
 public:
  DiscoverIterator() = default;
  DiscoverIterator(std::vector<platform::text::FontRecord> candidates,
                   std::span<const Variation> variations)
      : candidates_(std::move(candidates)), variations_(variations) {}

  // The next candidate as a deferred face; nothing when the list is exhausted. A
  // candidate whose file cannot be loaded is skipped with a warning; running out of
  // memory leaves the iterator where it was.
  Result<std::optional<DeferredFace>, Error> next();
  const std::vector<platform::text::FontRecord>& candidates() const { return candidates_; }

 private:
  std::vector<platform::text::FontRecord> candidates_;
  std::span<const Variation> variations_;
  size_t index_ = 0;
};

// The discovery handle: no state of its own.
class Discovery {
 public:
  Result<DiscoverIterator, Error> discover(const Descriptor& desc) const;
  // The system's fallback for the descriptor's codepoint, starting from the collection's
  // face of the matching style; nothing when no font draws it.
  Result<std::optional<platform::text::FontRecord>, Error> discoverCodepoint(
      Collection& collection, const Descriptor& desc) const;
  Result<DiscoverIterator, Error> discoverFallback(Collection& collection,
                                                   const Descriptor& desc) const;
  // The same from the family of the collection's face that fallback starts from (see
  // fallbackBase), so that it runs without the collection.
  Result<DiscoverIterator, Error> discoverFallback(const Result<std::string, Error>& base,
                                                   const Descriptor& desc) const;
  // The family name of the collection's face of the descriptor's style (or the nearest
  // style it has): where the system's cascade starts. Errors: IndexOutOfBounds (no face),
  // the face's loading errors.
  static Result<std::string, Error> fallbackBase(Collection& collection, const Descriptor& desc);
};

}  // namespace nuvix::font
