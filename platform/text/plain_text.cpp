#include "platform/text/plain_text.h"

#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/text/shape.h"

namespace platform::text {
namespace tables {

// Big-endian reads from a table; a read past its end, or past a budget of reads that
// bounds the work a broken table can cause, gives 0 and marks the reader bad (every later
// count reads as 0, so the reading ends soon).
class Reader {
 public:
  static constexpr uint64_t kBudget = uint64_t(1) << 22;
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint32_t u16(uint64_t at) const {
    if (at + 2 > bytes_.size() || ++reads_ > kBudget) return fail();
    return uint32_t(bytes_[at]) << 8 | bytes_[at + 1];
  }
  uint32_t u32(uint64_t at) const { return u16(at) << 16 | u16(at + 2); }
  bool bad() const { return bad_; }

 private:
  uint32_t fail() const {
    bad_ = true;
    return 0;
  }
  std::span<const uint8_t> bytes_;
  mutable bool bad_ = false;
  mutable uint64_t reads_ = 0;
};

}  // namespace tables

namespace {

using tables::Reader;

constexpr uint8_t kNone = 0xFF, kSeveral = 0xFE;
// HarfBuzz matches no rule with more glyphs than this; longer ones are kept as patterns
// that always match, unread.
constexpr uint32_t kMostPlaces = 64;

// A table of the face, held while it is read.
class Table {
 public:
  Table(hb_face_t* face, hb_tag_t tag) : blob_(hb_face_reference_table(face, tag)) {}
  ~Table() { hb_blob_destroy(blob_); }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  std::span<const uint8_t> bytes() const {
    unsigned length = 0;
    const char* data = hb_blob_get_data(blob_, &length);
    return {reinterpret_cast<const uint8_t*>(data), length};
  }

 private:
  hb_blob_t* blob_;
};

// A glyph's class in a class definition checked by `sortedClasses` (offset 0: none, class 0).
uint32_t classOf(const Reader& r, uint64_t table, uint32_t offset, uint32_t glyph) {
  if (offset == 0) return 0;
  const uint64_t at = table + offset;
  const uint32_t format = r.u16(at);
  if (format == 1) {
    const uint32_t start = r.u16(at + 2), count = r.u16(at + 4);
    return glyph >= start && glyph - start < count ? r.u16(at + 6 + 2 * (glyph - start)) : 0;
  }
  const uint32_t count = r.u16(at + 2);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t range = at + 4 + 6 * i;
    if (r.u16(range) <= glyph && glyph <= r.u16(range + 2)) return r.u16(range + 4);
  }
  return 0;
}

// Whether a class definition is one a binary search reads the same way as `classOf`: format
// 1, or format 2 with ordered ranges that do not overlap.
bool sortedClasses(const Reader& r, uint64_t at) {
  const uint32_t format = r.u16(at);
  if (format == 1) return !r.bad();
  if (format != 2) return false;
  const uint32_t count = r.u16(at + 2);
  int64_t last = -1;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t start = r.u16(at + 4 + 6 * i), end = r.u16(at + 6 + 6 * i);
    if (int64_t(start) <= last || end < start) return false;
    last = end;
  }
  return !r.bad();
}

constexpr hb_tag_t kTables[2] = {HB_OT_TAG_GSUB, HB_OT_TAG_GPOS};

// The subtable formats read as "covered: may act" (GSUB 1-3, 8; GPOS 1-6). Contextual
// lookups and ligatures are read elsewhere.
bool knownFormat(int table, uint32_t type, uint32_t format) {
  if (table == 0)
    return (type == 1 && (format == 1 || format == 2)) ||
           ((type == 2 || type == 3 || type == 8) && format == 1);
  return ((type == 1 || type == 2) && (format == 1 || format == 2)) ||
         (type >= 3 && type <= 6 && format == 1);
}

}  // namespace

// Reads the lookups of one plan in one table into the characters' patterns.
struct PlainText::Reading {
  Analysis& out;
  const Reader& r;
  int table;
  int plan;
  std::span<const std::pair<uint32_t, uint32_t>> by_glyph;  // glyph, character - kFirst
  std::span<const uint8_t> char_of;  // by glyph: its character - kFirst, kNone or kSeveral
  std::unordered_map<uint64_t, std::array<uint32_t, kChars>>& classes;  // read so far

  bool lookup(uint32_t list, uint32_t index);
  bool subtable(uint64_t sub, uint32_t type);

  // The characters whose glyph is `glyph`, whose glyph has class `value` in a class
  // definition, or whose glyph a coverage table may hold.
  CharSet glyphSet(uint32_t glyph) const;
  CharSet classSet(uint64_t sub, uint32_t def_offset, uint32_t value);
  CharSet coverageSet(uint64_t coverage) const;
  // Each covered character with its coverage index, in order. False for a format this does
  // not read, or (when the index is read) glyphs out of order.
  template <typename Each>
  bool eachCovered(uint64_t coverage, bool indexed, Each each) const;
  // Adds a pattern to a character unless one of its places can hold no character.
  void add(uint32_t c, std::span<const CharSet> back, std::span<const CharSet> ahead);
  // Adds the rules of a chain rule set (offset 0: none) to a character, each value read
  // into a set by `set_of(place kind (0 back, 1 input, 2 ahead), value)`.
  template <typename SetOf>
  bool chainRules(uint32_t c, uint64_t set, SetOf set_of);
};

PlainText::PlainText() = default;
PlainText::~PlainText() = default;

// The analyses of the fonts built last, most recent last.
struct PlainText::Shared {
  static constexpr size_t kMost = 8;
  struct Entry {
    std::array<std::vector<uint8_t>, 3> tables;  // GSUB, GPOS, GDEF
    std::array<uint32_t, kChars> glyphs{};
    std::vector<hb_feature_t> features;
    std::vector<int> coords;
    hb_language_t language = nullptr;
    std::shared_ptr<const Analysis> analysis;
  };
  // Never destroyed: a font may still be built while the process exits.
  static std::mutex& lock() {
    static auto* m = new std::mutex;
    return *m;
  }
  static std::vector<Entry>& entries() {
    static auto* e = new std::vector<Entry>;
    return *e;
  }
};

namespace {

bool sameFeatures(std::span<const hb_feature_t> a, std::span<const hb_feature_t> b) {
  return std::equal(
      a.begin(), a.end(), b.begin(), b.end(), [](const hb_feature_t& x, const hb_feature_t& y) {
        return x.tag == y.tag && x.value == y.value && x.start == y.start && x.end == y.end;
      });
}

bool sameBytes(const std::vector<uint8_t>& a, std::span<const uint8_t> b) {
  return a.size() == b.size() && (b.empty() || std::memcmp(a.data(), b.data(), b.size()) == 0);
}

}  // namespace

void PlainText::build(hb_font_t* font, std::span<const hb_feature_t> features) {
  features_.assign(features.begin(), features.end());
  built_ = true;
  hb_face_t* face = hb_font_get_face(font);
  static const auto* kOff = new std::shared_ptr<const Analysis>(std::make_shared<Analysis>());
  analysis_ = *kOff;
  // Kerning, tracking and AAT layout tables change positions or glyphs outside GSUB and
  // GPOS.
  for (const char* t : {"kern", "kerx", "morx", "mort", "trak"})
    if (!Table(face, hb_tag_from_string(t, 4)).bytes().empty()) return;

  // What the analysis depends on: the layout tables, the nominal glyphs, the features, the
  // variation coordinates and the language. The advances are the font's own.
  std::array<uint32_t, kChars> glyphs{};
  for (uint32_t c = kFirst; c < kEnd; ++c) {
    hb_codepoint_t glyph = 0;
    if (hb_font_get_nominal_glyph(font, c, &glyph)) glyphs[c - kFirst] = glyph;
    advances_[c - kFirst] = glyph == 0 ? 0 : hb_font_get_glyph_h_advance(font, glyph);
  }
  const Table tables[3] = {{face, kTables[0]}, {face, kTables[1]}, {face, HB_OT_TAG_GDEF}};
  unsigned coords_length = 0;
  const int* coords = hb_font_get_var_coords_normalized(font, &coords_length);
  const std::span<const int> coord_span(coords, coords_length);
  const hb_language_t language = hb_language_get_default();
  {
    std::lock_guard guard(Shared::lock());
    auto& entries = Shared::entries();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (it->glyphs != glyphs || it->language != language ||
          !sameFeatures(it->features, features) ||
          !std::equal(it->coords.begin(), it->coords.end(), coord_span.begin(), coord_span.end()))
        continue;
      bool same = true;
      for (int t = 0; t < 3 && same; ++t)
        same = sameBytes(it->tables[t], tables[t].bytes());
      if (!same) continue;
      analysis_ = it->analysis;
      std::rotate(it, it + 1, entries.end());  // the most recent last
      return;
    }
  }
  auto made = std::make_shared<Analysis>();
  made->enabled = read(font, features, glyphs, *made);
  if (!made->enabled) made = std::make_shared<Analysis>();
  Shared::Entry entry;
  for (int t = 0; t < 3; ++t)
    entry.tables[t].assign(tables[t].bytes().begin(), tables[t].bytes().end());
  entry.glyphs = glyphs;
  entry.features.assign(features.begin(), features.end());
  entry.coords.assign(coord_span.begin(), coord_span.end());
  entry.language = language;
  entry.analysis = made;
  analysis_ = std::move(made);
  std::lock_guard guard(Shared::lock());
  auto& entries = Shared::entries();
  if (entries.size() >= Shared::kMost) entries.erase(entries.begin());
  entries.push_back(std::move(entry));
}

bool PlainText::builtFor(std::span<const hb_feature_t> features) const {
  return built_ && sameFeatures(features, features_);
}

bool PlainText::read(hb_font_t* font, std::span<const hb_feature_t> features,
                     const std::array<uint32_t, kChars>& glyphs, Analysis& out) {
  hb_face_t* face = hb_font_get_face(font);
  if (!hb_ot_layout_has_positioning(face)) return false;  // fallback positioning may apply

  // The characters: their glyphs, classes, advances and whether they decide the script.
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  std::vector<std::pair<uint32_t, uint32_t>> by_glyph;
  for (uint32_t c = kFirst; c < kEnd; ++c) {
    Char& ch = out.chars[c - kFirst];
    const uint32_t glyph = glyphs[c - kFirst];
    if (glyph == 0) continue;
    const hb_ot_layout_glyph_class_t cls = hb_ot_layout_get_glyph_class(face, glyph);
    if (cls != HB_OT_LAYOUT_GLYPH_CLASS_UNCLASSIFIED && cls != HB_OT_LAYOUT_GLYPH_CLASS_BASE_GLYPH)
      continue;
    const hb_script_t script = hb_unicode_script(unicode, c);
    if (script != HB_SCRIPT_COMMON && script != HB_SCRIPT_INHERITED &&
        script != HB_SCRIPT_UNKNOWN) {
      if (script != HB_SCRIPT_LATIN) return false;
      ch.letter = true;
    }
    ch.usable = true;
    ch.glyph = glyph;
    by_glyph.emplace_back(glyph, c - kFirst);
  }
  std::sort(by_glyph.begin(), by_glyph.end());
  const uint32_t last_glyph = by_glyph.empty() ? 0 : by_glyph.back().first;
  std::vector<uint8_t> char_of(std::max(hb_face_get_glyph_count(face), last_glyph + 1), kNone);
  for (const auto& [glyph, c] : by_glyph)
    if (glyph < char_of.size()) char_of[glyph] = char_of[glyph] == kNone ? uint8_t(c) : kSeveral;
  std::unordered_map<uint64_t, std::array<uint32_t, kChars>> classes[2];

  // The plans a run is shaped with: left to right, the script guessed from its text (Latin
  // or none), the default language, the font's variation coordinates.
  const Table tables[2] = {{face, kTables[0]}, {face, kTables[1]}};
  unsigned coords_length = 0;
  const int* coords = hb_font_get_var_coords_normalized(font, &coords_length);
  hb_set_t* lookups[2][2];  // by plan and table
  bool read_all = true;
  for (int p = 0; p < 2; ++p) {
    hb_buffer_t* sample = hb_buffer_create();
    hb_buffer_add_utf8(sample, p == 0 ? "a" : " ", 1, 0, 1);
    hb_buffer_guess_segment_properties(sample);
    hb_buffer_set_direction(sample, HB_DIRECTION_LTR);
    hb_segment_properties_t props;
    hb_buffer_get_segment_properties(sample, &props);
    hb_buffer_destroy(sample);
    if (props.script != (p == 0 ? HB_SCRIPT_LATIN : HB_SCRIPT_INVALID)) read_all = false;
    hb_shape_plan_t* plan = hb_shape_plan_create_cached2(
        face, &props, features.data(), unsigned(features.size()), coords, coords_length, nullptr);
    if (std::string_view(hb_shape_plan_get_shaper(plan)) != "ot") read_all = false;
    for (int t = 0; t < 2; ++t) {
      lookups[p][t] = hb_set_create();
      hb_ot_shape_plan_collect_lookups(plan, kTables[t], lookups[p][t]);
    }
    hb_shape_plan_destroy(plan);
  }
  // Fonts commonly give both plans the same lookups: then they share the patterns.
  const bool same = hb_set_is_equal(lookups[0][0], lookups[1][0]) &&
                    hb_set_is_equal(lookups[0][1], lookups[1][1]);
  for (int p = 0; p < (same ? 1 : 2) && read_all; ++p) {
    for (int t = 0; t < 2 && read_all; ++t) {
      const Reader r(tables[t].bytes());
      const uint32_t list = r.u16(8);
      hb_codepoint_t index = HB_SET_VALUE_INVALID;
      while (read_all && hb_set_next(lookups[p][t], &index))
        read_all = Reading{out, r, t, p, by_glyph, char_of, classes[t]}.lookup(list, index);
      read_all = read_all && !r.bad();
    }
  }
  if (same)
    for (Char& ch : out.chars)
      ch.patterns[1] = ch.patterns[0];
  for (Char& ch : out.chars) {
    for (int p = 0; p < 2; ++p) {
      for (const Pattern& pattern : ch.patterns[p]) {
        if (pattern.ahead == 0)
          ch.any_next[p] = true;
        else
          ch.next[p] |= out.sets[pattern.sets + pattern.back];
      }
    }
  }
  for (auto& plan : lookups)
    for (hb_set_t* set : plan)
      hb_set_destroy(set);
  return read_all;
}

bool PlainText::Reading::lookup(uint32_t list, uint32_t index) {
  if (index >= r.u16(list)) return false;
  const uint64_t at = list + r.u16(list + 2 + 2 * uint64_t(index));
  const uint32_t type = r.u16(at), flags = r.u16(at + 2), count = r.u16(at + 4);
  if (flags & 0x2) return false;  // skips base glyphs: matches would reach past them
  const uint32_t extension = table == 0 ? 7 : 9;
  for (uint32_t s = 0; s < count; ++s) {
    uint64_t sub = at + r.u16(at + 6 + 2 * uint64_t(s));
    uint32_t sub_type = type;
    if (sub_type == extension) {  // its own type, and the subtable at a 32-bit offset
      sub_type = r.u16(sub + 2);
      sub += r.u32(sub + 4);
      if (sub_type == extension) return false;
    }
    if (!subtable(sub, sub_type)) return false;
  }
  return !r.bad();
}

bool PlainText::Reading::subtable(uint64_t sub, uint32_t type) {
  const uint32_t format = r.u16(sub);
  const uint32_t context_type = table == 0 ? 5 : 7;
  const bool context = type == context_type, chain = type == context_type + 1;
  const uint64_t coverage = sub + r.u16(sub + 2);
  auto always = [&](uint32_t c, uint32_t) {
    add(c, {}, {});
    return true;
  };

  if (chain && format == 1) {  // rules of glyphs, a rule set per coverage index
    return eachCovered(coverage, true, [&](uint32_t c, uint32_t index) {
      if (index >= r.u16(sub + 4)) return true;
      const uint32_t set = r.u16(sub + 6 + 2 * uint64_t(index));
      return chainRules(c, set == 0 ? 0 : sub + set,
                        [&](int, uint32_t value) { return glyphSet(value); });
    });
  }
  if (chain && format == 2) {  // rules of classes, a rule set per input class
    for (uint64_t def = sub + 4; def < sub + 10; def += 2)
      if (r.u16(def) != 0 && !sortedClasses(r, sub + r.u16(def))) return false;
    const uint32_t defs[3] = {r.u16(sub + 4), r.u16(sub + 6), r.u16(sub + 8)};
    return eachCovered(coverage, false, [&](uint32_t c, uint32_t) {
      const uint32_t cls = classOf(r, sub, defs[1], out.chars[c].glyph);
      if (cls >= r.u16(sub + 10)) return true;
      const uint32_t set = r.u16(sub + 12 + 2 * uint64_t(cls));
      return chainRules(c, set == 0 ? 0 : sub + set, [&](int place, uint32_t value) {
        return classSet(sub, defs[place], value);
      });
    });
  }
  if (chain && format == 3) {  // a coverage per place
    const uint32_t back = r.u16(sub + 2);
    const uint64_t input_at = sub + 4 + 2 * uint64_t(back);
    const uint32_t input = r.u16(input_at);
    if (input == 0) return false;
    const uint64_t ahead_at = input_at + 2 + 2 * uint64_t(input);
    const uint32_t ahead = r.u16(ahead_at);
    if (uint64_t(back) + input + ahead > kMostPlaces)
      return eachCovered(sub + r.u16(input_at + 2), false, always);
    std::vector<CharSet> backs, aheads;
    for (uint32_t j = 0; j < back; ++j)
      backs.push_back(coverageSet(sub + r.u16(sub + 4 + 2 * uint64_t(j))));
    for (uint32_t j = 1; j < input; ++j)
      aheads.push_back(coverageSet(sub + r.u16(input_at + 2 + 2 * uint64_t(j))));
    for (uint32_t j = 0; j < ahead; ++j)
      aheads.push_back(coverageSet(sub + r.u16(ahead_at + 2 + 2 * uint64_t(j))));
    return eachCovered(sub + r.u16(input_at + 2), false, [&](uint32_t c, uint32_t) {
      add(c, backs, aheads);
      return true;
    });
  }
  if (table == 0 && type == 4 && format == 1) {  // ligatures, a set per coverage index
    return eachCovered(coverage, true, [&](uint32_t c, uint32_t index) {
      if (index >= r.u16(sub + 4)) return true;
      const uint32_t set_offset = r.u16(sub + 6 + 2 * uint64_t(index));
      if (set_offset == 0) return true;
      const uint64_t set = sub + set_offset;
      for (uint32_t k = 0, count = r.u16(set); k < count; ++k) {
        const uint64_t lig = set + r.u16(set + 2 + 2 * uint64_t(k));
        const uint32_t components = r.u16(lig + 2);
        std::vector<CharSet> aheads;
        if (components > kMostPlaces) {
          add(c, {}, {});
          continue;
        }
        for (uint32_t j = 1; j < components; ++j)
          aheads.push_back(glyphSet(r.u16(lig + 4 + 2 * uint64_t(j - 1))));
        add(c, {}, aheads);
      }
      return true;
    });
  }
  if (context && format == 3) {  // matched as "covered: may act"
    if (r.u16(sub + 2) == 0) return false;
    return eachCovered(sub + r.u16(sub + 6), false, always);
  }
  if ((context && (format == 1 || format == 2)) ||
      (!context && !chain && knownFormat(table, type, format)))
    return eachCovered(coverage, false, always);
  return false;
}

PlainText::CharSet PlainText::Reading::glyphSet(uint32_t glyph) const {
  CharSet set;
  const uint8_t c = glyph < char_of.size() ? char_of[glyph] : kNone;
  if (c == kSeveral) {
    auto it = std::lower_bound(by_glyph.begin(), by_glyph.end(), std::pair{glyph, 0u});
    for (; it != by_glyph.end() && it->first == glyph; ++it)
      set.set(it->second);
  } else if (c != kNone) {
    set.set(c);
  }
  return set;
}

PlainText::CharSet PlainText::Reading::classSet(uint64_t sub, uint32_t def_offset, uint32_t value) {
  const uint64_t def = def_offset == 0 ? 0 : sub + def_offset;
  auto known = classes.find(def);
  if (known == classes.end()) {
    std::array<uint32_t, kChars> of{};
    for (const auto& [glyph, c] : by_glyph)
      of[c] = classOf(r, sub, def_offset, glyph);
    known = classes.emplace(def, of).first;
  }
  CharSet set;
  for (const auto& [glyph, c] : by_glyph)
    if (known->second[c] == value) set.set(c);
  return set;
}

PlainText::CharSet PlainText::Reading::coverageSet(uint64_t coverage) const {
  CharSet set;
  const uint32_t format = r.u16(coverage);
  if (format != 1 && format != 2) {  // a format this does not read may hold any glyph
    for (const auto& [glyph, c] : by_glyph)
      set.set(c);
    return set;
  }
  eachCovered(coverage, false, [&](uint32_t c, uint32_t) {
    set.set(c);
    return true;
  });
  return set;
}

template <typename Each>
bool PlainText::Reading::eachCovered(uint64_t coverage, bool indexed, Each each) const {
  const uint32_t format = r.u16(coverage), count = r.u16(coverage + 2);
  if (format != 1 && format != 2) return false;
  int64_t last = -1;  // coverage indices need ordered glyphs, as a binary search reads them
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t at = coverage + 4 + (format == 1 ? 2 : 6) * uint64_t(i);
    const uint32_t start = r.u16(at), end = format == 1 ? start : r.u16(at + 2);
    const uint32_t first = format == 1 ? i : r.u16(at + 4);
    if (indexed && (int64_t(start) <= last || end < start)) return false;
    last = end;
    auto it = std::lower_bound(by_glyph.begin(), by_glyph.end(), std::pair{start, 0u});
    for (; it != by_glyph.end() && it->first <= end; ++it)
      if (!each(it->second, first + it->first - start)) return false;
  }
  return !r.bad();
}

void PlainText::Reading::add(uint32_t c, std::span<const CharSet> back,
                             std::span<const CharSet> ahead) {
  if (back.size() > 0xFFFF || ahead.size() > 0xFFFF) {  // longer than a pattern holds
    back = {};
    ahead = {};
  }
  for (const CharSet& s : back)
    if (s.none()) return;
  for (const CharSet& s : ahead)
    if (s.none()) return;
  Pattern p;
  p.sets = uint32_t(out.sets.size());
  p.back = uint16_t(back.size());
  p.ahead = uint16_t(ahead.size());
  out.sets.insert(out.sets.end(), back.begin(), back.end());
  out.sets.insert(out.sets.end(), ahead.begin(), ahead.end());
  out.chars[c].patterns[plan].push_back(p);
}

template <typename SetOf>
bool PlainText::Reading::chainRules(uint32_t c, uint64_t set, SetOf set_of) {
  if (set == 0) return true;
  std::vector<CharSet> backs, aheads;
  for (uint32_t k = 0, rules = r.u16(set); k < rules; ++k) {
    const uint64_t rule = set + r.u16(set + 2 + 2 * uint64_t(k));
    const uint32_t back = r.u16(rule);
    const uint64_t input_at = rule + 2 + 2 * uint64_t(back);
    const uint32_t input = r.u16(input_at);
    if (input == 0) {  // no first glyph: not a rule this reads
      add(c, {}, {});
      continue;
    }
    const uint64_t ahead_at = input_at + 2 * uint64_t(input);
    const uint32_t ahead = r.u16(ahead_at);
    if (uint64_t(back) + input + ahead > kMostPlaces) {
      add(c, {}, {});
      continue;
    }
    // A place no character can fill ends the reading of the rule: it never matches.
    backs.clear();
    aheads.clear();
    auto place = [&](std::vector<CharSet>& to, int kind, uint64_t at) {
      to.push_back(set_of(kind, r.u16(at)));
      return to.back().any();
    };
    bool can_match = true;
    for (uint32_t j = 0; j < back && can_match; ++j)
      can_match = place(backs, 0, rule + 2 + 2 * uint64_t(j));
    for (uint32_t j = 1; j < input && can_match; ++j)
      can_match = place(aheads, 1, input_at + 2 * uint64_t(j));
    for (uint32_t j = 0; j < ahead && can_match; ++j)
      can_match = place(aheads, 2, ahead_at + 2 + 2 * uint64_t(j));
    if (can_match) add(c, backs, aheads);
  }
  return !r.bad();
}

bool PlainText::layout(std::span<const uint16_t> utf16, std::vector<ShapedGlyph>& out) const {
  if (!enabled() || utf16.empty()) return false;
  const auto& chars = analysis_->chars;
  bool letter = false;
  for (const uint16_t u : utf16) {
    if (u < kFirst || u >= kEnd || !chars[u - kFirst].usable) return false;
    letter = letter || chars[u - kFirst].letter;
  }
  const int plan = letter ? 0 : 1;
  const size_t n = utf16.size();
  for (size_t i = 0; i < n; ++i) {
    const Char& ch = chars[utf16[i] - kFirst];
    if (!ch.any_next[plan] && (i + 1 == n || !ch.next[plan].test(utf16[i + 1] - kFirst))) continue;
    for (const Pattern& p : ch.patterns[plan]) {
      if (p.back > i || i + p.ahead >= n) continue;
      const CharSet* sets = analysis_->sets.data() + p.sets;
      bool match = true;
      for (size_t j = 0; j < p.back && match; ++j)
        match = sets[j].test(utf16[i - 1 - j] - kFirst);
      for (size_t j = 0; j < p.ahead && match; ++j)
        match = sets[p.back + j].test(utf16[i + 1 + j] - kFirst);
      if (match) return false;
    }
  }
  out.clear();
  for (size_t i = 0; i < n; ++i) {
    const uint32_t c = utf16[i] - kFirst;
    out.push_back(shapedGlyph(chars[c].glyph, uint32_t(i), advances_[c], 0, 0, 0));
  }
  return true;
}

}  // namespace platform::text
