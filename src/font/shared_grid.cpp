/*
 * Shares two caches among threads: codepoint to face index, and glyph request to its place in an
 * atlas. Both are read under a shared lock first; on a miss the exclusive lock is taken and the
 * cache read again before any work is done. getIndex loads a face before caching its index, and
 * renderCodepoint relies on this when it reads the face under a shared lock. Grey and colour
 * glyphs live in separate atlases, which grow on demand and are emptied at their largest size
 * together with the cache entries that point into them.
 */
#include "font/shared_grid.h"

#include <algorithm>
#include <mutex>

#include "datastruct/mix.h"
#include "datastruct/wyhash.h"
#include "os/log.h"

namespace nuvix::font {
namespace {

constexpr log::Scoped kLog{"font_shared_grid_set"};

Error fromAtlas(Atlas::Error e) {
  return e == Atlas::Error::AtlasFull ? Error::AtlasFull : Error::OutOfMemory;
}

}  // namespace

// The fields are written out byte by byte so that padding never enters the hash. The has_value
// byte keeps "no presentation asked for" apart from an explicit text request.
size_t SharedGrid::CodepointHash::operator()(const CodepointKey& k) const {
  const uint8_t bytes[8] = {uint8_t(k.codepoint),
                            uint8_t(k.codepoint >> 8),
                            uint8_t(k.codepoint >> 16),
                            uint8_t(k.codepoint >> 24),
                            uint8_t(k.style),
                            uint8_t(k.presentation.has_value()),
                            uint8_t(k.presentation.value_or(Presentation::text)),
                            0};
  return size_t(datastruct::Wyhash::hash(0, bytes, sizeof bytes));
}

size_t SharedGrid::GlyphHash::operator()(uint64_t x) const {
  return size_t(datastruct::mix64(x));
}

// The index starts at bit 0, the glyph at 16, the cell count at 48, thicken at 50, its strength at
// 51 and the constraint width at 59. An absent cell count is stored as 0. The constraint and the
// metrics are not in the key, so requests that differ only there share one entry.
uint64_t SharedGrid::glyphKey(Collection::Index index, uint32_t glyph, const RenderOptions& o) {
  return uint64_t(index.value) | (uint64_t(glyph) << 16) |
         (uint64_t(o.cell_count.value_or(0) & 0x3) << 48) | (uint64_t(o.thicken) << 50) |
         (uint64_t(o.thicken_strength) << 51) | (uint64_t(o.constraint_width & 0x3) << 59);
}

Result<std::unique_ptr<SharedGrid>, Error> SharedGrid::init(CodepointResolver resolver,
                                                            const Metrics& metrics,
                                                            Options options) {
  std::unique_ptr<SharedGrid> grid(new SharedGrid());
  auto grey = Atlas::init(options.allocator, options.atlas_size, Atlas::Format::greyscale);
  if (!grey) return Err(Error::OutOfMemory);
  auto color =
      Atlas::init(options.allocator, std::min(options.color_atlas_size, options.atlas_size),
                  Atlas::Format::bgra);
  if (!color) return Err(Error::OutOfMemory);
  grid->resolver_ = std::move(resolver);
  grid->atlas_greyscale_ = std::move(*grey);
  grid->atlas_color_ = std::move(*color);
  grid->metrics_ = metrics;
  grid->options_ = options;
  grid->codepoints_.reserve(128);
  grid->glyphs_.reserve(128);
  return grid;
}

Result<std::optional<Collection::Index>, Error> SharedGrid::getIndex(
    uint32_t codepoint, Style style, std::optional<Presentation> presentation) {
  const CodepointKey key{codepoint, style, presentation};
  {
    std::shared_lock read(lock);
    if (auto it = codepoints_.find(key); it != codepoints_.end()) return it->second;
  }
  std::unique_lock write(lock);
  // Another thread may have filled the entry between the release of the shared lock and this one.
  if (auto it = codepoints_.find(key); it != codepoints_.end()) return it->second;
  CodepointResolver::Found found = resolver_.find(codepoint, style, presentation);
  std::optional<Collection::Index> index = found.index;
  if (found.fallback) {
    // The system's fallback is asked and its face opened without the lock, so the other
    // users of the grid draw meanwhile; another thread may have cached the codepoint or
    // added a face for it by then, which finish and the second look at the cache see.
    std::optional<PreparedFallback> prepared;
    // Without a discovery the lock stays held and finish gets no prepared face.
    if (const Discovery* discovery = resolver_.discovery) {
      write.unlock();
      prepared = CodepointResolver::prepareFallback(*discovery, *found.fallback);
      write.lock();
      if (auto it = codepoints_.find(key); it != codepoints_.end()) return it->second;
    }
    index = resolver_.finish(codepoint, style, presentation, std::move(prepared));
  }
  if (index && !index->special()) {
    // Every face reached through a cached index is loaded, so readers only read faces.
    auto entry = resolver_.collection.getEntry(*index);
    if (!entry) return Err(entry.error());
    // Loading changes the collection, which is why it happens under the exclusive lock. A failure
    // returns before the entry is made, so a later call tries again.
    if (auto face = resolver_.collection.getFaceFromEntry(**entry); !face) return Err(face.error());
  }
  // A missing face is cached as well, so a codepoint that no face has is searched for only once.
  codepoints_.emplace(key, index);
  return index;
}

Result<SharedGrid::Render, Error> SharedGrid::renderGlyph(Collection::Index index, uint32_t glyph,
                                                          const RenderOptions& opts) {
  const uint64_t key = glyphKey(index, glyph, opts);
  {
    std::shared_lock read(lock);
    if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
  }
  std::unique_lock write(lock);
  // Without this second look two threads missing the same glyph would each draw it and use atlas
  // space twice.
  if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
  auto render = renderLocked(index, glyph, opts);
  if (!render) return render;  // no entry stays behind for a failed render
  // Inserted only after rendering, because a reset on the way erases entries from this same map.
  glyphs_.emplace(key, *render);
  return render;
}

// Expects the lock to be held exclusively, as renderGlyph does: it may load a face, draws into an
// atlas and may erase cached glyphs.
Result<SharedGrid::Render, Error> SharedGrid::renderLocked(Collection::Index index, uint32_t glyph,
                                                           const RenderOptions& caller_opts) {
  Presentation presentation = Presentation::text;
  if (!index.special()) {
    auto entry = resolver_.collection.getEntry(index);
    if (!entry) return Err(entry.error());
    auto face = resolver_.collection.getFaceFromEntry(**entry);
    if (!face) return Err(face.error());
    // Only ids that fit 16 bits are tested for colour; larger ones, and glyphs of special faces,
    // go to the grey atlas.
    if (glyph <= 0xFFFF && (*face)->isColorGlyph(glyph)) presentation = Presentation::emoji;
  }
  RenderOptions opts = caller_opts;
  // For colour glyphs the caller's constraint is replaced, not combined. The change is made on a
  // copy of the options.
  if (presentation == Presentation::emoji) opts.constraint = Constraint::colorGlyph();
  Atlas& atlas = presentation == Presentation::emoji ? atlas_color_ : atlas_greyscale_;

  auto glyph_render = resolver_.renderGlyph(options_.allocator, atlas, index, glyph, opts);
  // A full atlas doubles until the glyph fits; at the largest size it starts afresh once.
  while (!glyph_render && glyph_render.error() == Error::AtlasFull) {
    // With a size of 512 and a maximum of 2048, the atlas goes to 1024, then 2048; as 4096 is too
    // large, it is then emptied and the glyph tried once more. A glyph that still does not fit
    // ends the loop with AtlasFull. The 64-bit product cannot wrap.
    const uint64_t doubled = uint64_t{atlas.size()} * 2;
    const bool grows = doubled <= options_.max_atlas_size;
    if (grows) {
      if (auto g = atlas.grow(uint32_t(doubled)); !g) return Err(fromAtlas(g.error()));
    } else {
      resetAtlas(presentation);
    }
    glyph_render = resolver_.renderGlyph(options_.allocator, atlas, index, glyph, opts);
    if (!grows) break;
  }
  if (!glyph_render) return Err(glyph_render.error());
  return Render{*glyph_render, presentation};
}

// Needs the exclusive lock, held by way of renderGlyph. Entries of the other presentation stay,
// since their atlas is untouched.
void SharedGrid::resetAtlas(Presentation presentation) {
  Atlas& atlas = presentation == Presentation::emoji ? atlas_color_ : atlas_greyscale_;
  kLog.warn("glyph atlas reached its maximum size, starting it afresh size={} glyphs={}",
            atlas.size(), glyphs_.size());
  // These entries must go along with the pixels, or cache hits would name places that new glyphs
  // overwrite.
  std::erase_if(glyphs_, [&](const auto& kv) { return kv.second.presentation == presentation; });
  atlas.clear();
  // Renders handed out earlier for this atlas no longer match its contents; the count records that
  // this has happened.
  ++resets_;
}

// Gives nothing, not an error, when no face has the codepoint or the face maps it to glyph 0, the
// missing-glyph shape. A special index is an error, as it has no face to map the codepoint.
Result<std::optional<SharedGrid::Render>, Error> SharedGrid::renderCodepoint(
    uint32_t codepoint, std::optional<Presentation> presentation, const RenderOptions& opts) {
  auto index = getIndex(codepoint, Style::regular, presentation);
  if (!index) return Err(index.error());
  if (!*index) return std::optional<Render>();
  uint32_t glyph = 0;
  {
    // The shared lock ends with this block because renderGlyph takes the same lock itself.
    std::shared_lock read(lock);
    if ((*index)->special()) return Err(Error::SpecialHasNoFace);
    auto face = resolver_.collection.getFace(**index);  // loaded by getIndex
    if (!face) return Err(face.error());
    glyph = (*face)->font().glyphForCodepoint(codepoint);
  }
  if (glyph == 0) return std::optional<Render>();
  auto render = renderGlyph(**index, glyph, opts);
  if (!render) return Err(render.error());
  return std::optional<Render>(*render);
}

}  // namespace nuvix::font
