/*
 * Turns a font request into ranked candidates and opens them one by one. discover sends the
 * descriptor's query to the platform, scores the returned records and hands them, best first, to a
 * DiscoverIterator, whose next makes the deferred faces. The fallback paths can also ask the
 * system's cascade about a codepoint, starting from the family that fallbackBase reads from the
 * collection, which may load a deferred face there.
 */
#include "font/discovery.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "font/collection.h"
#include "os/log.h"

namespace nuvix::font {
namespace {

constexpr log::Scoped kLog{"discovery"};

// The size deferred faces are made at.
constexpr double kNominalSize = 12.0;

void hashBytes(datastruct::Wyhash& h, const void* data, size_t len) {
  h.update(data, len);
}
void hashU32(datastruct::Wyhash& h, uint32_t v) {
  uint8_t b[4];
  for (int k = 0; k < 4; ++k)
    b[k] = static_cast<uint8_t>(v >> (8 * k));
  h.update(b, 4);
}
// The length follows the bytes so that neighbouring texts do not run together: "ab" then "c" and
// "a" then "bc" feed different input. An absent text adds nothing, an empty one its zero length.
void hashText(datastruct::Wyhash& h, const std::optional<std::string_view>& t) {
  if (!t) return;
  hashBytes(h, t->data(), t->size());
  h.updateU64(t->size());
}

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}
bool containsIgnoreCase(std::string_view hay, std::string_view needle) {
  if (needle.size() > hay.size()) return false;
  for (size_t i = 0; i + needle.size() <= hay.size(); ++i)
    if (equalsIgnoreCase(hay.substr(i, needle.size()), needle)) return true;
  return false;
}

}  // namespace

void Descriptor::hash(datastruct::Wyhash& h) const {
  hashText(h, family);
  hashText(h, style);
  hashU32(h, codepoint);
  uint32_t size_bits = 0;
  std::memcpy(&size_bits, &size, 4);
  hashU32(h, size_bits);
  const uint8_t flags[3] = {uint8_t(bold), uint8_t(italic), uint8_t(monospace)};
  hashBytes(h, flags, 3);
  h.updateU64(variations.size());
  for (const Variation& v : variations) {
    hashU32(h, v.id);
    // Truncated toward zero: settings differing only in their fractions hash alike.
    const double t = std::trunc(v.value);
    // Casting a NaN or out-of-range double to int64_t is undefined, so those are mapped to fixed
    // values first; 400.7 simply becomes 400.
    const int64_t i = std::isnan(t)  ? 0
                      : t >= 9.2e18  ? INT64_MAX
                      : t <= -9.2e18 ? INT64_MIN
                                     : static_cast<int64_t>(t);
    h.updateU64(static_cast<uint64_t>(i));
  }
}

platform::text::FontQuery Descriptor::query() const {
  platform::text::FontQuery q;
  q.family = family;
  q.style = style;
  q.codepoint = codepoint;
  if (size > 0) q.size = std::round(size);
  // Only flags that are set add a trait. For a plain request it is bold_match in Score::score that
  // puts bold fonts lower.
  if (bold) q.traits |= platform::text::kTraitBold;
  if (italic) q.traits |= platform::text::kTraitItalic;
  if (monospace) q.traits |= platform::text::kTraitMonoSpace;
  return q;
}

// Never returns an empty list, which score relies on when it takes front(). A given style is
// borrowed from the descriptor, so the views must not outlive its text.
std::vector<std::string_view> Score::wantedStyles(const Descriptor& d) {
  if (d.style) return {*d.style};
  if (d.bold && d.italic) return {"bold italic", "bold", "italic", "oblique"};
  if (d.bold) return {"bold", "upright"};
  if (d.italic) return {"italic", "regular", "oblique"};
  return {"regular", "upright"};
}

// Each wanted name found in the style takes its length off the remainder. For a bold italic
// request, "Bold Oblique" starts at 12, loses 4 for bold and 7 for oblique, and the 1 left gives
// 254.
uint8_t Score::closeness(std::string_view style, std::span<const std::string_view> wanted) {
  size_t left = style.size();
  for (std::string_view w : wanted) {
    if (left == 0) break;
    if (containsIgnoreCase(style, w)) left -= std::min(left, w.size());
  }
  return static_cast<uint8_t>(255 - std::min<size_t>(left, 255));
}

Score Score::score(const Descriptor& d, const platform::text::FontRecord& record) {
  Score s;
  // Clamped to the 16 bits the count has in value(): 70000 becomes 65535 instead of wrapping to
  // 4464.
  s.glyph_count = static_cast<uint16_t>(std::min<uint32_t>(record.char_count, 0xFFFF));
  s.has_codepoint = d.codepoint != 0 && record.has_codepoint;
  const uint32_t traits = record.traits;
  s.monospace = (traits & platform::text::kTraitMonoSpace) != 0;
  const bool bold = (traits & platform::text::kTraitBold) != 0;
  const bool italic = (traits & platform::text::kTraitItalic) != 0;
  s.bold_match = bold == d.bold;
  s.italic_match = italic == d.italic;

  const std::string_view style = std::string_view(record.style).substr(0, 127);
  const auto wanted = wantedStyles(d);
  s.style_exact = equalsIgnoreCase(style, wanted.front());
  s.style_closeness = closeness(style, wanted);
  return s;
}

Result<std::optional<DeferredFace>, Error> DiscoverIterator::next() {
  for (; index_ < candidates_.size(); ++index_) {
    const auto& r = candidates_[index_];
    DeferredFace face;
    const auto e = platform::text::Font::fromFile(r.path, r.index, kNominalSize, face.font);
    if (e == platform::text::Error::OutOfMemory) return Err(Error::OutOfMemory);
    if (e != platform::text::Error::none) {
      // Listed by fontconfig but not readable (a damaged or replaced file): the next
      // candidate stands in, so one bad file never keeps a surface from opening.
      kLog.warn("font file could not be loaded, skipping it path={} err={}", r.path,
                Error::FontInitFailure);
      continue;
    }
    face.variations = variations_;
    // The return skips the loop's own increment, so the index moves here; otherwise the next call
    // would open the same file again.
    ++index_;
    return std::optional<DeferredFace>{std::move(face)};
  }
  return std::optional<DeferredFace>{};
}

Result<DiscoverIterator, Error> Discovery::discover(const Descriptor& desc) const {
  std::vector<platform::text::FontRecord> matches;
  if (platform::text::matchFonts(desc.query(), matches) != platform::text::Error::none)
    return Err(Error::OutOfMemory);
  // Score each candidate once, then order best first.
  std::vector<std::pair<uint32_t, size_t>> ranked;
  ranked.reserve(matches.size());
  for (size_t i = 0; i < matches.size(); ++i)
    ranked.emplace_back(Score::score(desc, matches[i]).value(), i);
  // Ties keep the platform's order because the sort is stable. With codepoint coverage equal, a
  // monospaced candidate (1 << 27 = 134217728) beats one that has every lower bit set instead
  // (134217727).
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<platform::text::FontRecord> sorted;
  sorted.reserve(matches.size());
  for (const auto& [value, i] : ranked)
    sorted.push_back(std::move(matches[i]));
  return DiscoverIterator(std::move(sorted), desc.variations);
}

// A bold italic request tries bold italic, bold, italic, then regular; a bold-only or italic-only
// one tries its own style, then regular. getFace can change the collection by loading the face, so
// the grid's lock must be held here.
Result<std::string, Error> Discovery::fallbackBase(Collection& collection, const Descriptor& desc) {
  auto has = [&](Style s) { return collection.count(s) > 0; };
  Style start = Style::regular;
  if (desc.bold) {
    if (desc.italic && has(Style::bold_italic))
      start = Style::bold_italic;
    else if (has(Style::bold))
      start = Style::bold;
    else if (desc.italic && has(Style::italic))
      start = Style::italic;
  } else if (desc.italic && has(Style::italic)) {
    start = Style::italic;
  }
  if (!has(start)) return Err(Error::IndexOutOfBounds);
  auto face = collection.getFace(Collection::Index(start, 0));
  if (!face) return Err(face.error());
  return (*face)->font().familyName();
}

namespace {

Result<std::optional<platform::text::FontRecord>, Error> cascadeFor(
    const Result<std::string, Error>& base, uint32_t cp) {
  if (!base) return Err(base.error());
  // UTF-8 cannot encode surrogates or values past 0x10FFFF, so both are refused before the
  // platform is asked.
  if (cp >= 0xD800 && cp <= 0xDFFF) return Err(Error::Utf8CannotEncodeSurrogateHalf);
  if (cp > 0x10FFFF) return Err(Error::CodepointTooLarge);
  return platform::text::fallbackFor(*base, cp);
}

}  // namespace

Result<std::optional<platform::text::FontRecord>, Error> Discovery::discoverCodepoint(
    Collection& collection, const Descriptor& desc) const {
  return cascadeFor(fallbackBase(collection, desc), desc.codepoint);
}

Result<DiscoverIterator, Error> Discovery::discoverFallback(Collection& collection,
                                                            const Descriptor& desc) const {
  return discoverFallback(fallbackBase(collection, desc), desc);
}

// A failed base is reported only when the cascade is consulted: outside the ideograph range, a
// search that finds candidates succeeds even if no base face could be named.
Result<DiscoverIterator, Error> Discovery::discoverFallback(const Result<std::string, Error>& base,
                                                            const Descriptor& desc) const {
  auto single = [&](platform::text::FontRecord r) {
    std::vector<platform::text::FontRecord> one;
    one.push_back(std::move(r));
    return DiscoverIterator(std::move(one), desc.variations);
  };
  // The ideographs of the CJK block are served by the system's cascade first: a family
  // query would pick any font that happens to cover them.
  if (desc.codepoint >= 0x4E00 && desc.codepoint <= 0x9FFF) {
    auto found = cascadeFor(base, desc.codepoint);
    if (!found) return Err(found.error());
    if (*found) return single(std::move(**found));
  }
  auto it = discover(desc);
  if (!it) return Err(it.error());
  // Emptiness is judged by matched records, before a file is opened. Without a codepoint the
  // cascade has nothing to look up, so the empty iterator is returned as it is.
  if (it->candidates().empty() && desc.codepoint != 0) {
    auto found = cascadeFor(base, desc.codepoint);
    if (!found) return Err(found.error());
    if (*found) return single(std::move(**found));
  }
  return it;
}

}  // namespace nuvix::font
