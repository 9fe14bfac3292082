#include "platform/text/discovery.h"

#include <fontconfig/fontconfig.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace platform::text {
namespace {

// fontconfig's configuration, loaded once (FONTCONFIG_FILE is read here). Calls into
// fontconfig are serialised: its configuration objects are not meant for concurrent use.
std::mutex& fcLock() {
  static std::mutex lock;
  return lock;
}
FcConfig* config() {
  static FcConfig* cfg = FcInitLoadConfigAndFonts();
  return cfg;
}

std::string getString(FcPattern* p, const char* object) {
  FcChar8* s = nullptr;
  if (FcPatternGetString(p, object, 0, &s) != FcResultMatch || s == nullptr) return {};
  return reinterpret_cast<const char*>(s);
}

int getInt(FcPattern* p, const char* object, int fallback) {
  int v = fallback;
  if (FcPatternGetInteger(p, object, 0, &v) != FcResultMatch) return fallback;
  return v;
}

uint32_t traitsOf(FcPattern* p) {
  uint32_t t = 0;
  if (getInt(p, FC_WEIGHT, FC_WEIGHT_REGULAR) >= FC_WEIGHT_BOLD) t |= kTraitBold;
  if (getInt(p, FC_SLANT, FC_SLANT_ROMAN) != FC_SLANT_ROMAN) t |= kTraitItalic;
  if (getInt(p, FC_SPACING, FC_PROPORTIONAL) == FC_MONO) t |= kTraitMonoSpace;
  FcBool color = FcFalse;
  if (FcPatternGetBool(p, FC_COLOR, 0, &color) == FcResultMatch && color) t |= kTraitColorGlyphs;
  return t;
}

bool hasChar(FcPattern* p, uint32_t codepoint) {
  FcCharSet* cs = nullptr;
  if (FcPatternGetCharSet(p, FC_CHARSET, 0, &cs) != FcResultMatch || cs == nullptr) return false;
  return FcCharSetHasChar(cs, codepoint);
}

FontRecord recordOf(FcPattern* p) {
  FontRecord r;
  r.path = getString(p, FC_FILE);
  r.index = uint32_t(getInt(p, FC_INDEX, 0));
  r.family = getString(p, FC_FAMILY);
  r.style = getString(p, FC_STYLE);
  r.traits = traitsOf(p);
  FcCharSet* cs = nullptr;
  if (FcPatternGetCharSet(p, FC_CHARSET, 0, &cs) == FcResultMatch && cs != nullptr)
    r.char_count = FcCharSetCount(cs);
  return r;
}

FcObjectSet* listedObjects() {
  return FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_SPACING,
                          FC_COLOR, FC_CHARSET, FC_OUTLINE, static_cast<char*>(nullptr));
}

// The fonts of a list that fit the query's codepoint and traits, in the list's order.
void appendMatches(const FcFontSet* set, const FontQuery& query, std::vector<FontRecord>& out) {
  const uint32_t wanted = query.traits & (kTraitBold | kTraitItalic | kTraitMonoSpace);
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* p = set->fonts[i];
    if (query.codepoint != 0 && !hasChar(p, query.codepoint)) continue;
    if ((traitsOf(p) & wanted) != wanted) continue;
    FontRecord r = recordOf(p);
    if (r.path.empty()) continue;
    r.has_codepoint = query.codepoint != 0;
    out.push_back(std::move(r));
  }
}

// The font sets kept for the process: every installed font, listed once (the fallback
// search asks for all of them by codepoint on every miss), and fontconfig's cascade per
// family (every installed font, best first), sorted once per family. They are freed at
// exit. Under fcLock.
struct KeptFontSets {
  bool listed = false;
  FcFontSet* all = nullptr;
  std::map<std::string, FcFontSet*, std::less<>> sorted;
  ~KeptFontSets() {
    if (all != nullptr) FcFontSetDestroy(all);
    for (auto& entry : sorted)
      FcFontSetDestroy(entry.second);
  }
};
KeptFontSets& keptSets() {
  static KeptFontSets sets;
  return sets;
}

const FcFontSet* everyFont(FcConfig* cfg) {
  KeptFontSets& kept = keptSets();
  if (kept.listed) return kept.all;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = listedObjects();
  if (pattern != nullptr && objects != nullptr) kept.all = FcFontList(cfg, pattern, objects);
  if (pattern) FcPatternDestroy(pattern);
  if (objects) FcObjectSetDestroy(objects);
  kept.listed = true;
  return kept.all;
}

const FcFontSet* cascadeOf(FcConfig* cfg, const std::string& family) {
  auto& sorted = keptSets().sorted;
  if (auto it = sorted.find(family); it != sorted.end()) return it->second;
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return nullptr;
  if (!family.empty())
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(cfg, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcFontSet* set = FcFontSort(cfg, pattern, FcFalse, nullptr, &result);
  FcPatternDestroy(pattern);
  if (set != nullptr) sorted.emplace(family, set);
  return set;
}

}  // namespace

Error matchFonts(const FontQuery& query, std::vector<FontRecord>& out) {
  out.clear();
  std::lock_guard guard(fcLock());
  FcConfig* cfg = config();
  if (cfg == nullptr) return Error::OutOfMemory;

  if (!query.family && !query.style) {
    const FcFontSet* all = everyFont(cfg);
    if (all == nullptr) return Error::OutOfMemory;
    appendMatches(all, query, out);
    return Error::none;
  }

  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = listedObjects();
  if (pattern == nullptr || objects == nullptr) {
    if (pattern) FcPatternDestroy(pattern);
    if (objects) FcObjectSetDestroy(objects);
    return Error::OutOfMemory;
  }
  const std::string family(query.family.value_or(""));
  const std::string style(query.style.value_or(""));
  if (query.family)
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  if (query.style)
    FcPatternAddString(pattern, FC_STYLE, reinterpret_cast<const FcChar8*>(style.c_str()));

  FcFontSet* set = FcFontList(cfg, pattern, objects);
  FcPatternDestroy(pattern);
  FcObjectSetDestroy(objects);
  if (set == nullptr) return Error::none;  // no match is an empty list
  appendMatches(set, query, out);
  FcFontSetDestroy(set);
  return Error::none;
}

std::optional<FontRecord> fallbackFor(std::string_view base_family, uint32_t codepoint) {
  std::lock_guard guard(fcLock());
  FcConfig* cfg = config();
  if (cfg == nullptr) return std::nullopt;
  const FcFontSet* sorted = cascadeOf(cfg, std::string(base_family));
  if (sorted == nullptr) return std::nullopt;
  // The cascade: the best-sorted font that really has the codepoint. When none has it the
  // answer is "not found" rather than a placeholder font.
  for (int i = 0; i < sorted->nfont; ++i) {
    FcPattern* p = sorted->fonts[i];
    if (!hasChar(p, codepoint)) continue;
    FontRecord r = recordOf(p);
    if (r.path.empty()) continue;
    r.has_codepoint = true;
    return r;
  }
  return std::nullopt;
}

}  // namespace platform::text
