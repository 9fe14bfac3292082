// One font grid, shared by the renderers of every surface with the same font
// configuration: which face draws a codepoint in a style (getIndex) and where a rendered
// glyph lies in one of the two atlases (renderGlyph), each behind a cache.
//
// One readers-writer lock guards both caches, both atlases and every face: cache hits take
// it shared; misses, face loading, codepoint resolution, rasterising and atlas writes take
// it exclusive, except the system's fallback search and the opening of the face it finds,
// which a miss does with the lock released (and then looks at the cache again). The
// renderer takes it shared while it uploads an atlas and reads the atlases' counters
// without it.
//
// Atlases double when a glyph does not fit, up to a maximum side. An atlas that would have
// to grow past it is cleared instead, and the glyphs it held are dropped from the cache,
// so a full grid keeps drawing (re-rendering what is asked for again) instead of failing
// every frame.
//
//   auto grid = SharedGrid::init(std::move(resolver), metrics);
//   auto index = (*grid)->getIndex('A', Style::regular, std::nullopt);
//   auto render = (*grid)->renderGlyph(**index, glyph, opts);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <unordered_map>

#include "datastruct/allocator.h"
#include "datastruct/result.h"
#include "font/atlas.h"
#include "font/codepoint_resolver.h"
#include "font/collection.h"
#include "font/metrics.h"
#include "font/render_options.h"

namespace nuvix::font {

class SharedGrid {
 public:
  // A rendered glyph and the atlas that holds it (emoji: the colour atlas).
  struct Render {
    Glyph glyph;
    Presentation presentation = Presentation::text;
  };

  struct Options {
    uint32_t atlas_size = 512;
    // The colour atlas starts no larger than this: most sessions draw a few emoji or none,
    // and each of its pixels takes four bytes, in the atlas and in its texture.
    uint32_t color_atlas_size = 128;
    uint32_t max_atlas_size = 8192;  // a side no GPU of ours refuses as a texture
    Allocator allocator = Allocator::heap();
  };

  // Errors: OutOfMemory (the atlases).
  static Result<std::unique_ptr<SharedGrid>, Error> init(CodepointResolver resolver,
                                                         const Metrics& metrics, Options options);
  static Result<std::unique_ptr<SharedGrid>, Error> init(CodepointResolver resolver,
                                                         const Metrics& metrics) {
    return init(std::move(resolver), metrics, Options{});
  }

  // The face of a codepoint; nothing when no face has it (cached too). Errors: the face's
  // loading errors, IndexOutOfBounds.
  Result<std::optional<Collection::Index>, Error> getIndex(
      uint32_t codepoint, Style style, std::optional<Presentation> presentation);
  // A glyph of a face, rendered once per key. Errors: OutOfMemory, AtlasFull (the glyph is
  // larger than the largest atlas), IndexOutOfBounds, InvalidAtlasFormat, sprite and
  // face-loading errors.
  Result<Render, Error> renderGlyph(Collection::Index index, uint32_t glyph,
                                    const RenderOptions& opts);
  // A codepoint drawn outside shaping, in the regular style. Nothing when no face has it.
  // Errors: those above and SpecialHasNoFace.
  Result<std::optional<Render>, Error> renderCodepoint(uint32_t codepoint,
                                                       std::optional<Presentation> presentation,
                                                       const RenderOptions& opts);

  // The packed value that alone decides whether two glyph requests are the same.
  static uint64_t glyphKey(Collection::Index index, uint32_t glyph, const RenderOptions& opts);

  const Metrics& metrics() const { return metrics_; }
  // Read under `lock` shared (the counters may be read without it).
  const Atlas& atlasGreyscale() const { return atlas_greyscale_; }
  const Atlas& atlasColor() const { return atlas_color_; }
  // How many times an atlas reached its maximum size and was started afresh.
  uint64_t resets() const { return resets_; }
  // The resolver and its faces: under `lock` (shared for reading a loaded face).
  CodepointResolver& resolver() { return resolver_; }

  mutable std::shared_mutex lock;

 private:
  struct CodepointKey {
    uint32_t codepoint;
    Style style;
    std::optional<Presentation> presentation;
    friend bool operator==(const CodepointKey&, const CodepointKey&) = default;
  };
  struct CodepointHash {
    size_t operator()(const CodepointKey& k) const;
  };
  struct GlyphHash {
    size_t operator()(uint64_t packed) const;
  };

  SharedGrid() = default;
  Result<Render, Error> renderLocked(Collection::Index index, uint32_t glyph,
                                     const RenderOptions& opts);
  void resetAtlas(Presentation presentation);

  CodepointResolver resolver_;
  std::unordered_map<CodepointKey, std::optional<Collection::Index>, CodepointHash> codepoints_;
  std::unordered_map<uint64_t, Render, GlyphHash> glyphs_;
  Atlas atlas_greyscale_;
  Atlas atlas_color_;
  Metrics metrics_;
  Options options_;
  uint64_t resets_ = 0;
};

}  // namespace nuvix::font
