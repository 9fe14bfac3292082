#include "platform/text/plain_text.h"

#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <utility>

#include "platform/text/shape.h"

namespace platform::text {
namespace tables {

// Big-endian reads from a table; a read past its end gives 0 and marks the reader bad.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint32_t u16(uint64_t at) const {
    if (at + 2 > bytes_.size()) return fail();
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
};

}  // namespace tables

namespace {

using tables::Reader;

// Whether a coverage table may hold the glyph: a superset of what a binary search finds,
// and every glyph for a format this does not read.
bool covered(const Reader& r, uint64_t at, uint32_t glyph) {
  const uint32_t format = r.u16(at), count = r.u16(at + 2);
  if (format == 1) {
    for (uint32_t i = 0; i < count; ++i)
      if (r.u16(at + 4 + 2 * i) == glyph) return true;
    return r.bad();
  }
  if (format == 2) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t range = at + 4 + 6 * i;
      if (r.u16(range) <= glyph && glyph <= r.u16(range + 2)) return true;
    }
    return r.bad();
  }
  return true;
}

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

// One chain rule (format 1 or 2) at `rule`, read as glyphs (same(position, value) compares
// the glyph at a run position with a rule value): backtrack, input after the first glyph,
// lookahead.
template <typename Same>
bool chainRuleMatches(const Reader& r, uint64_t rule, std::span<const uint32_t> glyphs, size_t at,
                      Same same) {
  const uint32_t back = r.u16(rule);
  const uint64_t input_at = rule + 2 + 2 * uint64_t(back);
  const uint32_t input = r.u16(input_at);
  if (input == 0) return true;  // no first glyph: not a rule this reads
  const uint64_t ahead_at = input_at + 2 + 2 * uint64_t(input - 1);
  const uint32_t ahead = r.u16(ahead_at);
  if (back > at || at + input + ahead > glyphs.size()) return false;
  for (uint32_t j = 0; j < back; ++j)
    if (!same(0, glyphs[at - 1 - j], r.u16(rule + 2 + 2 * j))) return false;
  for (uint32_t j = 1; j < input; ++j)
    if (!same(1, glyphs[at + j], r.u16(input_at + 2 * j))) return false;
  for (uint32_t j = 0; j < ahead; ++j)
    if (!same(2, glyphs[at + input + j], r.u16(ahead_at + 2 + 2 * j))) return false;
  return true;
}

// The rules of one rule set (offset 0: none) match at `at`.
template <typename Same>
bool chainSetMatches(const Reader& r, uint64_t set, std::span<const uint32_t> glyphs, size_t at,
                     Same same) {
  const uint32_t rules = r.u16(set);
  for (uint32_t k = 0; k < rules; ++k)
    if (chainRuleMatches(r, set + r.u16(set + 2 + 2 * k), glyphs, at, same)) return true;
  return false;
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

using ByGlyph = std::span<const std::pair<uint32_t, uint32_t>>;  // glyph, character

}  // namespace

struct PlainText::Reading {
  PlainText& self;
  const tables::Reader& r;
  int table;
  int plan;
  ByGlyph by_glyph;

  bool lookup(uint32_t list, uint32_t index);
  bool addCandidates(uint64_t coverage, const Candidate& c, bool indexed);
};

PlainText::PlainText() = default;

PlainText::~PlainText() {
  reset();
}

void PlainText::reset() {
  for (hb_blob_t*& blob : tables_) {
    if (blob != nullptr) hb_blob_destroy(blob);
    blob = nullptr;
  }
  chars_ = {};
  built_ = enabled_ = false;
}

void PlainText::build(hb_font_t* font, std::span<const hb_feature_t> features) {
  reset();
  features_.assign(features.begin(), features.end());
  enabled_ = read(font, features);
  if (!enabled_) chars_ = {};
  built_ = true;
}

bool PlainText::builtFor(std::span<const hb_feature_t> features) const {
  return built_ && std::equal(features.begin(), features.end(), features_.begin(), features_.end(),
                              [](const hb_feature_t& a, const hb_feature_t& b) {
                                return a.tag == b.tag && a.value == b.value && a.start == b.start &&
                                       a.end == b.end;
                              });
}

bool PlainText::read(hb_font_t* font, std::span<const hb_feature_t> features) {
  hb_face_t* face = hb_font_get_face(font);
  // Kerning, tracking and AAT layout tables change positions or glyphs outside GSUB and
  // GPOS; without GPOS, fallback positioning may apply.
  for (const char* t : {"kern", "kerx", "morx", "mort", "trak"}) {
    hb_blob_t* blob = hb_face_reference_table(face, hb_tag_from_string(t, 4));
    const unsigned length = hb_blob_get_length(blob);
    hb_blob_destroy(blob);
    if (length != 0) return false;
  }
  for (int t = 0; t < 2; ++t) {
    tables_[t] = hb_face_reference_table(face, kTables[t]);
    unsigned length = 0;
    const char* data = hb_blob_get_data(tables_[t], &length);
    bytes_[t] = {reinterpret_cast<const uint8_t*>(data), length};
  }
  if (hb_blob_get_length(tables_[1]) == 0) return false;

  // The characters: their glyphs, classes, advances and whether they decide the script.
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  std::vector<std::pair<uint32_t, uint32_t>> by_glyph;  // glyph, character
  for (uint32_t c = kFirst; c < kEnd; ++c) {
    Char& ch = chars_[c - kFirst];
    hb_codepoint_t glyph = 0;
    if (!hb_font_get_nominal_glyph(font, c, &glyph) || glyph == 0) continue;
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
    ch.advance = hb_font_get_glyph_h_advance(font, glyph);
    by_glyph.emplace_back(glyph, c);
  }
  std::sort(by_glyph.begin(), by_glyph.end());

  // The plans a run is shaped with: left to right, the script guessed from its text (Latin
  // or none), the default language, the font's variation coordinates.
  unsigned coords_length = 0;
  const int* coords = hb_font_get_var_coords_normalized(font, &coords_length);
  for (int p = 0; p < 2; ++p) {
    hb_buffer_t* sample = hb_buffer_create();
    hb_buffer_add_utf8(sample, p == 0 ? "a" : " ", 1, 0, 1);
    hb_buffer_guess_segment_properties(sample);
    hb_buffer_set_direction(sample, HB_DIRECTION_LTR);
    hb_segment_properties_t props;
    hb_buffer_get_segment_properties(sample, &props);
    hb_buffer_destroy(sample);
    if (props.script != (p == 0 ? HB_SCRIPT_LATIN : HB_SCRIPT_INVALID)) return false;
    hb_shape_plan_t* plan = hb_shape_plan_create_cached2(
        face, &props, features.data(), unsigned(features.size()), coords, coords_length, nullptr);
    const bool ot = std::string_view(hb_shape_plan_get_shaper(plan)) == "ot";
    hb_set_t* lookups = hb_set_create();
    bool read_all = ot;
    for (int t = 0; t < 2 && read_all; ++t) {
      hb_set_clear(lookups);
      hb_ot_shape_plan_collect_lookups(plan, kTables[t], lookups);
      const Reader r(bytes_[t]);
      const uint32_t list = r.u16(8);
      hb_codepoint_t index = HB_SET_VALUE_INVALID;
      while (read_all && hb_set_next(lookups, &index))
        read_all = Reading{*this, r, t, p, by_glyph}.lookup(list, index);
      read_all = read_all && !r.bad();
    }
    hb_set_destroy(lookups);
    hb_shape_plan_destroy(plan);
    if (!read_all) return false;
  }
  return true;
}

bool PlainText::Reading::lookup(uint32_t list, uint32_t index) {
  if (index >= r.u16(list)) return false;
  const uint64_t at = list + r.u16(list + 2 + 2 * uint64_t(index));
  const uint32_t type = r.u16(at), flags = r.u16(at + 2), count = r.u16(at + 4);
  if (flags & 0x2) return false;  // skips base glyphs: matches would reach past them
  const uint32_t extension = table == 0 ? 7 : 9, context_type = table == 0 ? 5 : 7;
  for (uint32_t s = 0; s < count; ++s) {
    uint64_t sub = at + r.u16(at + 6 + 2 * uint64_t(s));
    uint32_t sub_type = type;
    if (sub_type == extension) {  // its own type, and the subtable at a 32-bit offset
      sub_type = r.u16(sub + 2);
      sub += r.u32(sub + 4);
      if (sub_type == extension) return false;
    }
    const uint32_t format = r.u16(sub);
    const bool context = sub_type == context_type, chain = sub_type == context_type + 1;
    Candidate c;
    c.table = uint8_t(table);
    c.offset = uint32_t(sub);
    uint64_t coverage = sub + r.u16(sub + 2);
    bool indexed = false;  // the candidate reads its glyph's coverage index
    if (chain && format == 1) {
      c.kind = Candidate::Kind::chain1;
      indexed = true;
    } else if (chain && format == 2) {
      c.kind = Candidate::Kind::chain2;
      for (uint64_t def = sub + 4; def < sub + 10; def += 2)
        if (r.u16(def) != 0 && !sortedClasses(r, sub + r.u16(def))) return false;
    } else if (chain && format == 3) {
      c.kind = Candidate::Kind::chain3;
      const uint64_t input = sub + 4 + 2 * uint64_t(r.u16(sub + 2));
      if (r.u16(input) == 0) return false;
      coverage = sub + r.u16(input + 2);
    } else if (context && format == 3) {
      if (r.u16(sub + 2) == 0) return false;
      coverage = sub + r.u16(sub + 6);
    } else if (table == 0 && sub_type == 4 && format == 1) {
      c.kind = Candidate::Kind::ligature;
      indexed = true;
    } else if (context || chain) {
      if (format != 1 && format != 2) return false;
    } else if (!knownFormat(table, sub_type, format)) {
      return false;
    }
    if (!addCandidates(coverage, c, indexed)) return false;
  }
  return !r.bad();
}

bool PlainText::Reading::addCandidates(uint64_t coverage, const Candidate& c, bool indexed) {
  auto add = [&](uint32_t glyph, uint32_t coverage_index) {
    auto it = std::lower_bound(by_glyph.begin(), by_glyph.end(), std::pair{glyph, 0u});
    for (; it != by_glyph.end() && it->first == glyph; ++it) {
      Candidate made = c;
      made.coverage_index = coverage_index;
      if (c.kind == Candidate::Kind::chain2)  // its rule set is chosen by the input class
        made.coverage_index = classOf(r, c.offset, r.u16(c.offset + 6), glyph);
      self.chars_[it->second - kFirst].candidates[plan].push_back(made);
    }
  };
  const uint32_t format = r.u16(coverage), count = r.u16(coverage + 2);
  int64_t last = -1;  // coverage indices need ordered glyphs, as a binary search reads them
  if (format == 1) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t glyph = r.u16(coverage + 4 + 2 * uint64_t(i));
      if (indexed && int64_t(glyph) <= last) return false;
      last = glyph;
      add(glyph, i);
    }
  } else if (format == 2) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t range = coverage + 4 + 6 * uint64_t(i);
      const uint32_t start = r.u16(range), end = r.u16(range + 2), first = r.u16(range + 4);
      if (indexed && (int64_t(start) <= last || end < start)) return false;
      last = end;
      auto it = std::lower_bound(by_glyph.begin(), by_glyph.end(), std::pair{start, 0u});
      for (; it != by_glyph.end() && it->first <= end; ++it)
        if (it == by_glyph.begin() || std::prev(it)->first != it->first)
          add(it->first, first + it->first - start);
    }
  } else {
    return false;
  }
  return !r.bad();
}

bool PlainText::mayMatch(const Candidate& c, std::span<const uint32_t> glyphs, size_t at) const {
  const Reader r(bytes_[c.table]);
  const uint64_t sub = c.offset;
  bool matches = true;
  switch (c.kind) {
    case Candidate::Kind::any:
      return true;
    case Candidate::Kind::ligature: {
      matches = false;
      if (c.coverage_index >= r.u16(sub + 4)) break;
      const uint32_t set_offset = r.u16(sub + 6 + 2 * uint64_t(c.coverage_index));
      if (set_offset == 0) break;
      const uint64_t set = sub + set_offset;
      const uint32_t count = r.u16(set);
      for (uint32_t k = 0; k < count && !matches; ++k) {
        const uint64_t lig = set + r.u16(set + 2 + 2 * uint64_t(k));
        const uint32_t components = r.u16(lig + 2);
        if (components == 0) return true;  // not a ligature this reads
        if (at + components > glyphs.size()) continue;
        matches = true;
        for (uint32_t j = 1; j < components && matches; ++j)
          matches = glyphs[at + j] == r.u16(lig + 4 + 2 * uint64_t(j - 1));
      }
      break;
    }
    case Candidate::Kind::chain1: {
      matches = false;
      if (c.coverage_index >= r.u16(sub + 4)) break;
      const uint32_t set_offset = r.u16(sub + 6 + 2 * uint64_t(c.coverage_index));
      if (set_offset == 0) break;
      matches = chainSetMatches(r, sub + set_offset, glyphs, at,
                                [](int, uint32_t glyph, uint32_t value) { return glyph == value; });
      break;
    }
    case Candidate::Kind::chain2: {
      matches = false;
      if (c.coverage_index >= r.u16(sub + 10)) break;
      const uint32_t set_offset = r.u16(sub + 12 + 2 * uint64_t(c.coverage_index));
      if (set_offset == 0) break;
      const uint32_t defs[3] = {r.u16(sub + 4), r.u16(sub + 6), r.u16(sub + 8)};
      matches = chainSetMatches(r, sub + set_offset, glyphs, at,
                                [&](int which, uint32_t glyph, uint32_t value) {
                                  return classOf(r, sub, defs[which], glyph) == value;
                                });
      break;
    }
    case Candidate::Kind::chain3: {
      const uint32_t back = r.u16(sub + 2);
      const uint64_t input_at = sub + 4 + 2 * uint64_t(back);
      const uint32_t input = r.u16(input_at);
      const uint64_t ahead_at = input_at + 2 + 2 * uint64_t(input);
      const uint32_t ahead = r.u16(ahead_at);
      if (back > at || at + input + ahead > glyphs.size()) {
        matches = false;
        break;
      }
      for (uint32_t j = 0; j < back && matches; ++j)
        matches = covered(r, sub + r.u16(sub + 4 + 2 * j), glyphs[at - 1 - j]);
      for (uint32_t j = 1; j < input && matches; ++j)
        matches = covered(r, sub + r.u16(input_at + 2 + 2 * j), glyphs[at + j]);
      for (uint32_t j = 0; j < ahead && matches; ++j)
        matches = covered(r, sub + r.u16(ahead_at + 2 + 2 * j), glyphs[at + input + j]);
      break;
    }
  }
  return matches || r.bad();
}

bool PlainText::layout(std::span<const uint16_t> utf16, std::vector<ShapedGlyph>& out) const {
  constexpr size_t kMost = 256;  // longer runs are shaped
  if (!enabled_ || utf16.empty() || utf16.size() > kMost) return false;
  std::array<uint32_t, kMost> glyph_buf;
  const std::span<uint32_t> glyphs(glyph_buf.data(), utf16.size());
  bool letter = false;
  for (size_t i = 0; i < utf16.size(); ++i) {
    const uint16_t u = utf16[i];
    if (u < kFirst || u >= kEnd || !chars_[u - kFirst].usable) return false;
    glyphs[i] = chars_[u - kFirst].glyph;
    letter = letter || chars_[u - kFirst].letter;
  }
  const int plan = letter ? 0 : 1;
  for (size_t i = 0; i < utf16.size(); ++i)
    for (const Candidate& c : chars_[utf16[i] - kFirst].candidates[plan])
      if (mayMatch(c, glyphs, i)) return false;
  out.clear();
  for (size_t i = 0; i < utf16.size(); ++i)
    out.push_back(shapedGlyph(glyphs[i], uint32_t(i), chars_[utf16[i] - kFirst].advance, 0, 0, 0));
  return true;
}

}  // namespace platform::text
