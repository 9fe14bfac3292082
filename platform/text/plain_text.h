// Text that shaping would leave alone, laid out without HarfBuzz.
//
// A run of printable ASCII that no lookup of the font's shaping plan acts on shapes into
// one glyph per character: its nominal glyph, its own cluster, its advance and no offsets.
// HarfBuzz costs microseconds for such a run in a font with many contextual lookups (it
// steps through every lookup of the plan), while the check here looks only at the lookups
// whose first coverage holds one of the run's characters, and at their rules.
//
// Building reads the GSUB and GPOS lookups of the plans the way HarfBuzz applies them and
// turns each rule that could act on a character into a pattern: the characters that may
// stand at each place before and after it. Rules that name a glyph no printable character
// maps to can never match and are dropped; wherever the reading does not follow a lookup
// exactly it keeps a pattern that always matches, so that run is shaped. The result is
// always the one shaping gives.
//
//   PlainText plain;
//   plain.build(hb_font, features);
//   if (!plain.layout(utf16, glyphs)) { /* shape with HarfBuzz */ }
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct hb_font_t;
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
  // anything the reading does not follow, nothing is plain and every run is shaped.
  void build(hb_font_t* font, std::span<const hb_feature_t> features);
  // Whether the last build read the plans of these features.
  bool builtFor(std::span<const hb_feature_t> features) const;
  // Whether any run can be plain at all.
  bool enabled() const { return analysis_ && analysis_->enabled; }

  // Replaces `out` with the glyphs of `utf16` and returns true when no lookup can act on
  // the text; otherwise returns false and leaves `out` alone.
  bool layout(std::span<const uint16_t> utf16, std::vector<ShapedGlyph>& out) const;

 private:
  static constexpr uint32_t kFirst = 0x20, kEnd = 0x7F;  // printable ASCII
  static constexpr size_t kChars = kEnd - kFirst;
  using CharSet = std::bitset<kChars>;  // by character - kFirst

  // What must hold around a character for one rule to act on it: the characters that may
  // stand at each place before it (nearest first), then at each place after it. A pattern
  // without places matches wherever the character stands.
  struct Pattern {
    uint32_t sets = 0;  // its first set in sets_
    uint16_t back = 0, ahead = 0;
  };
  struct Char {
    bool usable = false;
    bool letter = false;  // decides the run's script
    uint32_t glyph = 0;
    std::array<std::vector<Pattern>, 2> patterns;  // of the plans: Latin, no script
    // Per plan, the characters the patterns allow right after this one, and whether a
    // pattern has no place after it: a character followed by none of those matches none.
    std::array<CharSet, 2> next;
    std::array<bool, 2> any_next{};
  };
  // What the reading of one font's tables with one feature set found. Fonts with the same
  // tables, nominal glyphs, features and variation coordinates (the same font at another
  // size, in a new grid) share it, without shaping plans made or tables read again.
  struct Analysis {
    bool enabled = false;
    std::array<Char, kChars> chars{};
    std::vector<CharSet> sets;
  };
  struct Reading;  // the table reading, in the source file
  struct Shared;   // the analyses shared by fonts

  // Reads the plans' lookups into `out`; false when the font has anything the reading does
  // not follow.
  static bool read(hb_font_t* font, std::span<const hb_feature_t> features,
                   const std::array<uint32_t, kChars>& glyphs, Analysis& out);

  bool built_ = false;
  std::vector<hb_feature_t> features_;
  std::shared_ptr<const Analysis> analysis_;
  std::array<int32_t, kChars> advances_{};
};

}  // namespace platform::text
