// Text that shaping would leave alone, laid out without HarfBuzz.
//
// A run of printable ASCII that no lookup of the font's shaping plan acts on shapes into
// one glyph per character: its nominal glyph, its own cluster, its advance and no offsets.
// HarfBuzz costs microseconds for such a run in a font with many contextual lookups (it
// steps through every lookup of the plan), while the check here looks only at the lookups
// whose first coverage holds one of the run's glyphs, and at their rules. It reads the
// GSUB and GPOS lookups the way HarfBuzz applies them, and wherever it does not follow a
// lookup exactly it answers that the lookup may act, so the run is shaped: the result is
// always the one shaping gives.
//
//   PlainText plain;
//   plain.build(hb_font, features);
//   if (!plain.layout(utf16, glyphs)) { /* shape with HarfBuzz */ }
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct hb_font_t;
struct hb_blob_t;
struct hb_feature_t;

namespace platform::text {

struct ShapedGlyph;

class PlainText {
 public:
  PlainText();
  ~PlainText();
  PlainText(const PlainText&) = delete;
  PlainText& operator=(const PlainText&) = delete;

  // Reads the lookups of the font's shaping plans for left-to-right text with these
  // features (one plan for Latin text, one for text with no letters). When the font has
  // anything the check does not read, nothing is plain and every run is shaped.
  void build(hb_font_t* font, std::span<const hb_feature_t> features);
  // Whether the last build read the plans of these features.
  bool builtFor(std::span<const hb_feature_t> features) const;
  // Whether any run can be plain at all.
  bool enabled() const { return enabled_; }

  // Replaces `out` with the glyphs of `utf16` and returns true when no lookup can act on
  // the text; otherwise returns false and leaves `out` alone.
  bool layout(std::span<const uint16_t> utf16, std::vector<ShapedGlyph>& out) const;

 private:
  static constexpr uint32_t kFirst = 0x20, kEnd = 0x7F;  // printable ASCII
  // One lookup subtable whose first coverage holds a character's glyph: how to check
  // whether it matches, where it is and the glyph's coverage index.
  struct Candidate {
    enum class Kind : uint8_t { any, ligature, chain1, chain2, chain3 };
    Kind kind = Kind::any;
    uint8_t table = 0;  // 0 GSUB, 1 GPOS
    uint32_t offset = 0;
    uint32_t coverage_index = 0;
  };
  struct Char {
    bool usable = false;
    bool letter = false;  // decides the run's script
    uint32_t glyph = 0;
    int32_t advance = 0;
    // The candidates of each plan (Latin, no script).
    std::array<std::vector<Candidate>, 2> candidates;
  };

  struct Reading;  // the table reading, in the source file

  bool read(hb_font_t* font, std::span<const hb_feature_t> features);
  bool mayMatch(const Candidate& c, std::span<const uint32_t> glyphs, size_t at) const;
  void reset();

  bool built_ = false;
  bool enabled_ = false;
  std::vector<hb_feature_t> features_;
  std::array<hb_blob_t*, 2> tables_{};  // GSUB, GPOS
  std::array<std::span<const uint8_t>, 2> bytes_;
  std::array<Char, kEnd - kFirst> chars_{};
};

}  // namespace platform::text
