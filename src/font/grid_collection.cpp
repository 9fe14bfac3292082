// The collection build of a new grid. The regular list ends up as: the configured regular
// faces, the built-in regular, the built-in symbols, the colour emoji face and the icon
// faces of shell prompts (each when installed); the other styles as: their configured
// faces, a synthetic face or an alias when they had none, then the built-in face of that
// style. When no configured regular face draws text, the built-in regular comes first
// and the missing styles are the built-in ones.
#include <algorithm>

#include "font/embedded.h"
#include "font/grid_key.h"
#include "os/log.h"

namespace nuvix::font {
namespace {

constexpr log::Scoped kGridLog{"font_shared_grid_set"};
constexpr log::Scoped kLog{"font_collection"};

// The first candidate of a search, or nothing.
Result<std::optional<DeferredFace>, Error> firstCandidate(const Discovery& discovery,
                                                          const Descriptor& desc) {
  auto it = discovery.discover(desc);
  if (!it) return Err(it.error());
  return it->next();
}

// Step 1: the configured families of one style, each as its first candidate.
Result<std::vector<DeferredFace>, Error> findConfigured(const Discovery& discovery,
                                                        const GridKey& key, Style style) {
  std::vector<DeferredFace> faces;
  for (const Descriptor& desc : key.descriptorsOf(style)) {
    auto found = firstCandidate(discovery, desc);
    if (!found) return Err(found.error());
    if (!*found && style != Style::regular && !desc.variations.empty()) {
      // A variable family may list only its default instance: search again without traits.
      Descriptor plain = desc;
      plain.bold = false;
      plain.italic = false;
      found = firstCandidate(discovery, plain);
      if (!found) return Err(found.error());
    }
    if (!*found) {
      kGridLog.warn("font-family {} not found: {}", styleName(style), desc.family.value_or(""));
      continue;
    }
    kGridLog.info("font {}: {}", styleName(style), (*found)->name());
    faces.push_back(std::move(**found));
  }
  return faces;
}

// The faces found for a style, deferred.
Result<void, Error> addConfigured(Collection& c, std::vector<DeferredFace>& faces, Style style) {
  for (DeferredFace& face : faces) {
    auto added = c.addDeferred(std::move(face), {style, Collection::SizeAdjustment::none, false});
    if (!added) return Err(added.error());
  }
  return ok();
}

// A face that can draw text: not a colour font, or a colour font with a glyph for "A".
bool drawsText(const DeferredFace& face) {
  const bool color = (face.font.symbolicTraits() & platform::text::kTraitColorGlyphs) != 0;
  return !color || face.font.glyphForCodepoint('A') != 0;
}

// The regular entry that synthetic faces and aliases are made from: the first that loads
// and is either not a colour font or has a glyph for "A".
Collection::Entry* baseRegular(Collection& c) {
  for (size_t i = 0; i < c.count(Style::regular); ++i) {
    auto entry = c.getEntry(Collection::Index(Style::regular, uint16_t(i)));
    if (!entry) continue;
    auto face = c.getFaceFromEntry(**entry);
    if (!face) {
      kLog.warn("error loading regular entry={} err={}", i, face.error());
      continue;
    }
    if (!(*face)->hasColor() || (*face)->font().glyphForCodepoint('A') != 0) return *entry;
  }
  return nullptr;
}

Result<void, Error> appendSynthetic(Collection& c, Style style, Result<Face, Error> made,
                                    std::string_view created, std::string_view failed,
                                    Collection::Entry& base) {
  if (made) {
    kLog.info("{}", created);
    auto r = c.appendLoaded(style, std::move(*made), false);
    if (!r) return Err(r.error());
    return ok();
  }
  kLog.warn("{}{}", failed, made.error());
  auto r = c.appendAlias(style, base);
  if (!r) return Err(r.error());
  return ok();
}

Collection::Entry& first(Collection& c, Style s) {
  return **c.getEntry(Collection::Index(s, 0));
}

// Step 2: faces for the styles the configured families lack.
Result<void, Error> completeStyles(Collection& c, const FontConfig& config) {
  const bool had_bold = c.count(Style::bold) > 0;
  const bool had_italic = c.count(Style::italic) > 0;
  const bool had_bold_italic = c.count(Style::bold_italic) > 0;

  Collection::Entry* base = baseRegular(c);
  if (base == nullptr) {
    // The built-in faces added next serve every style; a surface is better served by them
    // than by failing.
    kLog.warn("no usable regular face, the missing styles use the built-in faces");
    return ok();
  }

  if (!had_italic) {
    if (config.synthetic_style.italic) {
      auto r = appendSynthetic(c, Style::italic, c.syntheticItalic(*base),
                               "synthetic italic face created",
                               "failed to create synthetic italic, italic style will not be "
                               "available err=",
                               *base);
      if (!r) return r;
    } else {
      kLog.info("italic style not available and synthetic italic disabled");
      if (auto r = c.appendAlias(Style::italic, *base); !r) return Err(r.error());
    }
  }

  if (!had_bold) {
    if (config.synthetic_style.bold) {
      auto r =
          appendSynthetic(c, Style::bold, c.syntheticBold(*base), "synthetic bold face created",
                          "failed to create synthetic bold, bold style will not be "
                          "available err=",
                          *base);
      if (!r) return r;
    } else {
      kLog.info("bold style not available and synthetic bold disabled");
      if (auto r = c.appendAlias(Style::bold, *base); !r) return Err(r.error());
    }
  }

  if (had_bold_italic) return ok();
  if (!config.synthetic_style.bold_italic) {
    kLog.info("bold italic style not available and synthetic bold italic disabled");
    if (auto r = c.appendAlias(Style::bold_italic, *base); !r) return Err(r.error());
    return ok();
  }
  if (had_bold) {
    if (auto made = c.syntheticItalic(first(c, Style::bold))) {
      kLog.info("synthetic bold italic face created from bold");
      if (auto r = c.appendLoaded(Style::bold_italic, std::move(*made), false); !r)
        return Err(r.error());
      return ok();
    }
  }
  Collection::Entry& italic = first(c, Style::italic);
  if (auto made = c.syntheticBold(italic)) {
    kLog.info("synthetic bold italic face created from italic");
    if (auto r = c.appendLoaded(Style::bold_italic, std::move(*made), false); !r)
      return Err(r.error());
  } else {
    kLog.warn("bold italic style not available, using italic font");
    if (auto r = c.appendAlias(Style::bold_italic, italic); !r) return Err(r.error());
  }
  return ok();
}

// One built-in face added to a style.
Result<void, Error> addBuiltin(Collection& c, std::span<const uint8_t> bytes, Style style,
                               Collection::SizeAdjustment adjustment, RequestedSize size) {
  auto face = Face::init(bytes, size);
  if (!face) return Err(face.error());
  auto index = c.add(std::move(*face), {style, adjustment, true});
  if (!index) return Err(index.error());
  return ok();
}

// A face found by its family name, appended to the regular list as a fallback face; a
// family that is not installed is left out.
Result<void, Error> addInstalled(const Discovery& discovery, Collection& c,
                                 std::string_view family) {
  Descriptor desc;
  desc.family = family;
  auto found = firstCandidate(discovery, desc);
  if (!found) return Err(found.error());
  if (!*found) return ok();
  auto r =
      c.addDeferred(std::move(**found), {Style::regular, Collection::SizeAdjustment::none, true});
  if (!r) return Err(r.error());
  return ok();
}

Result<void, Error> build(const Discovery& discovery, const GridKey& key, const FontConfig& config,
                          Collection& c) {
  using SA = Collection::SizeAdjustment;
  auto regular = findConfigured(discovery, key, Style::regular);
  if (!regular) return Err(regular.error());
  // The first regular face is the primary one: the cell is measured from it. When no
  // configured regular face draws text (a colour emoji family), the built-in regular is
  // the primary face and the configured ones follow it.
  const bool text_primary = std::any_of(regular->begin(), regular->end(), drawsText);
  if (!text_primary) {
    if (!regular->empty())
      kLog.warn("no usable regular face, the missing styles use the built-in faces");
    if (auto r = addBuiltin(c, embedded::regular(), Style::regular, SA::ic_width, key.size); !r)
      return r;
  }
  if (auto r = addConfigured(c, *regular, Style::regular); !r) return r;
  for (Style s : {Style::bold, Style::italic, Style::bold_italic}) {
    auto found = findConfigured(discovery, key, s);
    if (!found) return Err(found.error());
    if (auto r = addConfigured(c, *found, s); !r) return r;
  }

  const bool any_missing =
      c.count(Style::bold) == 0 || c.count(Style::italic) == 0 || c.count(Style::bold_italic) == 0;
  if (text_primary && any_missing)
    if (auto r = completeStyles(c, config); !r) return r;

  if (text_primary)
    if (auto r = addBuiltin(c, embedded::regular(), Style::regular, SA::ic_width, key.size); !r)
      return r;
  if (auto r = addBuiltin(c, embedded::bold(), Style::bold, SA::ic_width, key.size); !r) return r;
  if (auto r = addBuiltin(c, embedded::italic(), Style::italic, SA::ic_width, key.size); !r)
    return r;
  if (auto r = addBuiltin(c, embedded::bold_italic(), Style::bold_italic, SA::ic_width, key.size);
      !r)
    return r;
  if (auto r = addBuiltin(c, embedded::symbols(), Style::regular, SA::none, key.size); !r) return r;
  if (auto r = addInstalled(discovery, c, kEmojiFamily); !r) return r;
  // The private-use icons that shell prompt themes print.
  for (std::string_view family : kIconFamilies)
    if (auto r = addInstalled(discovery, c, family); !r) return r;
  return ok();
}

}  // namespace

Result<Collection, Error> gridCollection(const Discovery& discovery, const GridKey& key,
                                         const FontConfig& config) {
  Collection c;
  c.setLoadOptions({key.size, &key.metric_modifiers});
  if (auto r = build(discovery, key, config, c); !r) return Err(r.error());
  return c;
}

}  // namespace nuvix::font
