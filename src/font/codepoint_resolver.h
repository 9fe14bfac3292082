// Which face of a grid draws a codepoint, and the rasterising of one glyph of a face.
//
// getIndex applies, in order: a disabled style asks as regular; the user's
// font-codepoint-map overrides (the last entry covering the codepoint wins); the glyphs
// the core draws itself (the sprite face); the style's faces; regular for other styles;
// system fallback discovery; and last any regular face regardless of presentation. A face
// found by an override or by fallback is appended to the collection, so the next lookup
// finds it there. Nothing fails outward: problems are logged and the lookup goes on.
//
// The resolver is not thread-safe: its grid calls it under the grid's write lock. Asking
// the system's fallback (fontconfig, then opening and sizing the font it names) is the
// slow part of a lookup, so a lookup can be made in three steps: `find` (under the lock)
// answers from the collection or says what fallback must be asked; `prepareFallback`
// (without the lock) asks and opens the face; `finish` (under the lock again) looks once
// more, since another thread may have added a face meanwhile, and appends the face.
//
//   CodepointResolver r{std::move(collection)};
//   r.discovery = &discovery;
//   r.sprite = sprite::Face{spriteMetrics(metrics)};
//   auto index = r.getIndex(0x2500, Style::regular, std::nullopt);   // the sprite face
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

#include "datastruct/allocator.h"
#include "datastruct/result.h"
#include "font/atlas.h"
#include "font/collection.h"
#include "font/discovery.h"
#include "font/render_options.h"
#include "font/sprite/face.h"

namespace nuvix::font {

// One font-codepoint-map override: the codepoints first to last (inclusive) are drawn
// with the font the descriptor finds.
struct CodepointMapEntry {
  uint32_t first = 0;
  uint32_t last = 0;
  Descriptor descriptor;
};

// A rendered glyph as the renderer places it: its raster's size, where the raster starts
// against the cell (offset_x from the left edge, offset_y from the bottom edge up to the
// raster's top) and where it lies in its atlas.
struct Glyph {
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t offset_x = 0;
  int32_t offset_y = 0;
  uint32_t atlas_x = 0;
  uint32_t atlas_y = 0;
  friend bool operator==(const Glyph&, const Glyph&) = default;
};

// The default presentation of a codepoint: emoji for the codepoints Unicode shows as
// emoji unless asked otherwise (Emoji_Presentation), text for every other.
Presentation defaultPresentation(uint32_t codepoint);

// The sprite face's metrics from the grid's.
sprite::Metrics spriteMetrics(const Metrics& m);

// What a lookup asks the system's fallback for, with what it needs of the collection
// copied out, so that it is answered without the collection.
struct FallbackRequest {
  Descriptor descriptor;              // the codepoint at the load size
  Collection::PresentationMode mode;  // what the face found must draw it as
  Result<std::string, Error> base{Err(Error::IndexOutOfBounds)};  // see fallbackBase
  RequestedSize size;                                             // the collection's load size
  std::optional<FaceMetrics> primary;  // the primary face's, to scale the face to
};

// A fallback face opened and sized, ready to be appended.
using PreparedFallback = Collection::Loaded;

class CodepointResolver {
 public:
  CodepointResolver() = default;
  explicit CodepointResolver(Collection c) : collection(std::move(c)) {}

  // The three steps below in a row.
  std::optional<Collection::Index> getIndex(uint32_t codepoint, Style style,
                                            std::optional<Presentation> presentation);

  // The face from the collection (and overrides, which are kept once found), or, when only
  // the system's fallback can tell, what to ask it.
  struct Found {
    std::optional<Collection::Index> index;
    std::optional<FallbackRequest> fallback;  // set: ask, then finish
  };
  Found find(uint32_t codepoint, Style style, std::optional<Presentation> presentation);
  // Asks the system's fallback and opens the face it names; nothing when no font draws the
  // codepoint. Reads neither the resolver nor its collection.
  static std::optional<PreparedFallback> prepareFallback(const Discovery& discovery,
                                                         const FallbackRequest& request);
  // Looks again (a face added since `find` may draw the codepoint; the prepared face is
  // then dropped), else appends the prepared face, else the last resort.
  std::optional<Collection::Index> finish(uint32_t codepoint, Style style,
                                          std::optional<Presentation> presentation,
                                          std::optional<PreparedFallback> prepared);

  // Rasterises one glyph of a face (for the sprite face, the glyph is its codepoint) into
  // the atlas. Errors: IndexOutOfBounds, the face's loading errors, InvalidAtlasFormat,
  // OutOfMemory, AtlasFull (the caller grows the atlas and asks again), sprite errors.
  Result<Glyph, Error> renderGlyph(Allocator allocator, Atlas& atlas, Collection::Index index,
                                   uint32_t glyph, const RenderOptions& opts);

  Collection collection;
  const Discovery* discovery = nullptr;  // none: no override or fallback face can be found
  std::span<const CodepointMapEntry> codepoint_map;  // borrowed from the grid's key
  std::optional<sprite::Face> sprite;
  std::array<bool, kStyleCount> style_enabled{true, true, true, true};

 private:
  std::optional<Collection::Index> overrideIndex(uint32_t codepoint);
  std::optional<Collection::Index> styleIndex(uint32_t codepoint, Style style,
                                              Collection::PresentationMode mode);
  std::optional<FallbackRequest> fallbackRequest(uint32_t codepoint,
                                                 Collection::PresentationMode mode);
  Result<Glyph, Error> renderSprite(Allocator allocator, Atlas& atlas, uint32_t codepoint,
                                    const RenderOptions& opts);
  Result<Glyph, Error> renderFace(Allocator allocator, Atlas& atlas, Collection::Index index,
                                  uint32_t glyph, const RenderOptions& opts);

  // The glyphs (face index << 32 | glyph) whose rasterising failed, each logged once.
  std::unordered_set<uint64_t> raster_failures_;
  // Override descriptors already looked for, with the face each became (nothing: the
  // font was not found). Compared by value.
  std::vector<std::pair<Descriptor, std::optional<Collection::Index>>> descriptor_cache_;
};

// Two descriptors ask for the same font: every field equal, variation values exactly.
bool sameDescriptor(const Descriptor& a, const Descriptor& b);

}  // namespace nuvix::font
