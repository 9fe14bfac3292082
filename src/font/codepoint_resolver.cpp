/*
 * Settles which face draws a codepoint, with the part that needs the collection kept apart from
 * the slow system search. `find` either returns an index or packs everything the search needs into
 * a FallbackRequest; `prepareFallback` works from that request alone, and `finish` repeats `find`
 * before it appends the opened face. The collection and the descriptor cache are the shared state:
 * faces found by overrides or fallback join the regular style, where later lookups of any style
 * can reach them. `finish` must get the same codepoint, style and presentation as the `find`
 * before it.
 */
#include "font/codepoint_resolver.h"

#include <cstdio>
#include <cstring>

#include "os/log.h"
#include "unicode/props.h"

namespace nuvix::font {
namespace {

constexpr log::Scoped kLog{"font_codepoint_resolver"};
using Mode = Collection::PresentationMode;

// Compares representations rather than values: a NaN equals an identical NaN, so a descriptor
// holding one can still hit the cache, while 0.0 and -0.0 count as different.
bool sameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

Presentation defaultPresentation(uint32_t cp) {
  // Every Emoji_Presentation codepoint is wide and pictographic (or a skin-tone modifier,
  // which is itself shown as a swatch); wide pictographs that default to text do not
  // exist, while narrow ones (U+263A) default to text.
  const unicode::Properties p = unicode::properties(cp);
  using G = unicode::GraphemeBoundaryClass;
  const G g = p.graphemeBoundary();
  const bool pictographic =
      g == G::extended_pictographic || g == G::extended_pictographic_base || g == G::emoji_modifier;
  // Both conditions are needed: U+1F600 is wide and pictographic, so emoji, while a CJK ideograph
  // is just as wide but not pictographic, so text.
  return p.width() == 2 && pictographic ? Presentation::emoji : Presentation::text;
}

sprite::Metrics spriteMetrics(const Metrics& m) {
  sprite::Metrics s;
  s.cell_width = m.cell_width;
  s.cell_height = m.cell_height;
  s.cell_baseline = m.cell_baseline;
  s.underline_position = m.underline_position;
  s.underline_thickness = m.underline_thickness;
  s.strikethrough_position = m.strikethrough_position;
  s.strikethrough_thickness = m.strikethrough_thickness;
  s.overline_position = m.overline_position;
  s.overline_thickness = m.overline_thickness;
  s.box_thickness = m.box_thickness;
  s.cursor_thickness = m.cursor_thickness;
  return s;
}

bool sameDescriptor(const Descriptor& a, const Descriptor& b) {
  if (a.family != b.family || a.style != b.style || a.codepoint != b.codepoint) return false;
  if (std::memcmp(&a.size, &b.size, sizeof a.size) != 0) return false;
  if (a.bold != b.bold || a.italic != b.italic || a.monospace != b.monospace) return false;
  if (a.variations.size() != b.variations.size()) return false;
  // Order matters here: the same two variations listed the other way round make a different
  // descriptor, which gets a discovery and a cache entry of its own.
  for (size_t i = 0; i < a.variations.size(); ++i) {
    if (a.variations[i].id != b.variations[i].id) return false;
    if (!sameBits(a.variations[i].value, b.variations[i].value)) return false;
  }
  return true;
}

std::optional<Collection::Index> CodepointResolver::getIndex(
    uint32_t codepoint, Style style, std::optional<Presentation> presentation) {
  Found found = find(codepoint, style, presentation);
  if (!found.fallback) return found.index;
  std::optional<PreparedFallback> prepared;
  if (discovery != nullptr) prepared = prepareFallback(*discovery, *found.fallback);
  return finish(codepoint, style, presentation, std::move(prepared));
}

CodepointResolver::Found CodepointResolver::find(uint32_t codepoint, Style style,
                                                 std::optional<Presentation> presentation) {
  // Regular is exempt from the check, so the recursion ends after one step and `style_enabled` has
  // no effect for regular.
  if (style != Style::regular && !style_enabled[size_t(style)])
    return find(codepoint, Style::regular, presentation);

  // An override whose font is missing or lacks the codepoint yields nothing here, and the lookup
  // goes on as if there were no override.
  if (auto i = overrideIndex(codepoint)) return {i, std::nullopt};

  if (sprite && sprite::Face::hasCodepoint(codepoint))
    return {Collection::Index(Collection::Index::kSprite), std::nullopt};

  const Mode mode = presentation ? Mode{Mode::Kind::explicit_, *presentation}
                                 : Mode{Mode::Kind::default_, defaultPresentation(codepoint)};
  if (auto i = styleIndex(codepoint, style, mode)) return {i, std::nullopt};

  // The regular lookup builds the fallback request for the other styles too, so a bold miss comes
  // back with a request made one level down.
  if (style != Style::regular) {
    Found regular = find(codepoint, Style::regular, presentation);
    if (regular.index || regular.fallback) return regular;
  } else if (auto request = fallbackRequest(codepoint, mode)) {
    // Returned before the search for any presentation below, so a caller that gets a request must
    // still call `finish`, even with no prepared face, or that last resort is skipped.
    return {std::nullopt, std::move(request)};
  }
  return {styleIndex(codepoint, Style::regular, Mode{Mode::Kind::any, Presentation::text}),
          std::nullopt};
}

std::optional<Collection::Index> CodepointResolver::finish(
    uint32_t codepoint, Style style, std::optional<Presentation> presentation,
    std::optional<PreparedFallback> prepared) {
  Found found = find(codepoint, style, presentation);
  if (!found.fallback) return found.index;
  if (prepared) {
    auto added =
        collection.appendLoaded(std::move(prepared->face), prepared->factor,
                                {Style::regular, Collection::SizeAdjustment::ic_width, true});
    if (added) return *added;
  }
  // Reached when nothing was prepared or the append failed. This is the search `find` left out
  // when it returned the request.
  return styleIndex(codepoint, Style::regular, Mode{Mode::Kind::any, Presentation::text});
}

std::optional<Collection::Index> CodepointResolver::styleIndex(uint32_t codepoint, Style style,
                                                               Mode mode) {
  // Faces are tried in index order and the first match wins, so their order within a style is
  // their priority. An entry that can't be fetched is passed over.
  for (size_t i = 0; i < collection.count(style); ++i) {
    const Collection::Index index(style, uint16_t(i));
    auto entry = collection.getEntry(index);
    if (entry && (*entry)->hasCodepoint(codepoint, mode)) return index;
  }
  return std::nullopt;
}

std::optional<Collection::Index> CodepointResolver::overrideIndex(uint32_t codepoint) {
  const CodepointMapEntry* hit = nullptr;
  for (const CodepointMapEntry& e : codepoint_map)
    if (codepoint >= e.first && codepoint <= e.last) hit = &e;  // later entries win
  if (hit == nullptr) return std::nullopt;

  const Mode any{Mode::Kind::any, Presentation::text};
  // The cache is keyed by descriptor, not codepoint: a font found for a whole range may lack this
  // one character and still serve the others, so its entry stays and only this answer is empty.
  auto usable = [&](std::optional<Collection::Index> index) -> std::optional<Collection::Index> {
    if (!index) return std::nullopt;
    auto entry = collection.getEntry(*index);
    if (entry && (*entry)->hasCodepoint(codepoint, any)) return index;
    return std::nullopt;
  };
  // A cached empty index also ends the search here, so a font known to be missing isn't looked for
  // on every lookup.
  for (const auto& [desc, index] : descriptor_cache_)
    if (sameDescriptor(desc, hit->descriptor)) return usable(index);
  if (discovery == nullptr) return std::nullopt;

  // Errors leave no cache entry, so the next lookup tries discovery again, unlike a search that
  // ends without a candidate.
  auto failed = [&](Error e) {
    kLog.warn("codepoint override failed codepoint={} err={}", codepoint, e);
    return std::nullopt;
  };
  auto it = discovery->discover(hit->descriptor);
  if (!it) return failed(it.error());
  auto candidate = it->next();
  if (!candidate) return failed(candidate.error());
  if (!*candidate) {
    kLog.warn("font lookup for codepoint map failed codepoint={} err=FontNotFound", codepoint);
    descriptor_cache_.emplace_back(hit->descriptor, std::nullopt);
    return std::nullopt;
  }
  auto added = collection.addDeferred(
      std::move(**candidate), {Style::regular, Collection::SizeAdjustment::ic_width, false});
  if (!added) return failed(added.error());
  descriptor_cache_.emplace_back(hit->descriptor, *added);
  return usable(*added);
}

std::optional<FallbackRequest> CodepointResolver::fallbackRequest(uint32_t codepoint, Mode mode) {
  // An empty result sends `find` straight to its last resort, with no request for the caller to
  // answer.
  if (discovery == nullptr || !collection.loadOptions()) return std::nullopt;
  FallbackRequest request;
  request.descriptor.codepoint = codepoint;
  request.descriptor.size = collection.loadOptions()->size.points;
  request.mode = mode;
  // The base may hold an error; it isn't checked here but travels with the request to
  // `discoverFallback`.
  request.base = Discovery::fallbackBase(collection, request.descriptor);
  request.size = collection.loadOptions()->size;
  request.primary = collection.primaryMetrics();
  return request;
}

std::optional<PreparedFallback> CodepointResolver::prepareFallback(const Discovery& discovery,
                                                                   const FallbackRequest& request) {
  const uint32_t codepoint = request.descriptor.codepoint;
  auto it = discovery.discoverFallback(request.base, request.descriptor);
  if (!it) return std::nullopt;
  // Candidates that can't draw the codepoint in the requested mode are skipped. The first that can
  // ends the search, even if it then fails to load.
  for (;;) {
    auto next = it->next();
    if (!next) {
      kLog.warn("fallback search failed with error err={}", next.error());
      return std::nullopt;
    }
    if (!*next) return std::nullopt;
    // Asked through a temporary entry marked as fallback, so the default presentation binds.
    Collection::Entry probe{std::move(**next), Collection::SizeAdjustment::ic_width, true};
    if (!probe.hasCodepoint(codepoint, request.mode)) continue;
    // The reference points into `probe`, which was built from a deferred face and lives until the
    // end of this pass, past the load below.
    auto& deferred = std::get<DeferredFace>(probe.face);
    std::string name = deferred.name();
    if (name.empty()) name = "<error>";
    if (name.size() > 255) name.resize(255);
    // A 32-bit value takes at most 8 hex digits, so FFFFFFFF and its terminator need 9 of the 12
    // bytes.
    char hex[12];
    std::snprintf(hex, sizeof hex, "%X", unsigned(codepoint));
    kLog.info("found codepoint 0x{} in fallback face={}", std::string_view(hex), name);
    auto loaded = Collection::loadDeferred(deferred, request.size,
                                           Collection::SizeAdjustment::ic_width, request.primary);
    if (!loaded) {
      kLog.warn("fallback face could not be loaded face={} err={}", name, loaded.error());
      return std::nullopt;
    }
    return std::move(*loaded);
  }
}

}  // namespace nuvix::font
