#include "platform/text/discovery.h"

#include <fontconfig/fontconfig.h>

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
  return r;
}

}  // namespace

Error matchFonts(const FontQuery& query, std::vector<FontRecord>& out) {
  out.clear();
  std::lock_guard guard(fcLock());
  FcConfig* cfg = config();
  if (cfg == nullptr) return Error::OutOfMemory;

  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects =
      FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_SPACING,
                       FC_COLOR, FC_CHARSET, FC_OUTLINE, static_cast<char*>(nullptr));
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

  const uint32_t wanted = query.traits & (kTraitBold | kTraitItalic | kTraitMonoSpace);
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* p = set->fonts[i];
    if (query.codepoint != 0 && !hasChar(p, query.codepoint)) continue;
    FontRecord r = recordOf(p);
    if ((r.traits & wanted) != wanted || r.path.empty()) continue;
    out.push_back(std::move(r));
  }
  FcFontSetDestroy(set);
  return Error::none;
}

std::optional<FontRecord> fallbackFor(std::string_view base_family, uint32_t codepoint) {
  std::lock_guard guard(fcLock());
  FcConfig* cfg = config();
  if (cfg == nullptr) return std::nullopt;

  FcPattern* pattern = FcPatternCreate();
  FcCharSet* cs = FcCharSetCreate();
  if (pattern == nullptr || cs == nullptr) {
    if (pattern) FcPatternDestroy(pattern);
    if (cs) FcCharSetDestroy(cs);
    return std::nullopt;
  }
  const std::string family(base_family);
  if (!family.empty())
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcCharSetAddChar(cs, codepoint);
  FcPatternAddCharSet(pattern, FC_CHARSET, cs);
  FcCharSetDestroy(cs);
  FcConfigSubstitute(cfg, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);

  FcResult result = FcResultNoMatch;
  FcFontSet* sorted = FcFontSort(cfg, pattern, FcFalse, nullptr, &result);
  FcPatternDestroy(pattern);
  if (sorted == nullptr) return std::nullopt;

  // The cascade: the best-sorted font that really has the codepoint. When none has it the
  // answer is "not found" rather than a placeholder font.
  std::optional<FontRecord> found;
  for (int i = 0; i < sorted->nfont && !found; ++i) {
    FcPattern* p = sorted->fonts[i];
    if (!hasChar(p, codepoint)) continue;
    FontRecord r = recordOf(p);
    if (!r.path.empty()) found = std::move(r);
  }
  FcFontSetDestroy(sorted);
  return found;
}

}  // namespace platform::text
