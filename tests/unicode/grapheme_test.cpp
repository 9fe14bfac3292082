#include "unicode/grapheme.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "unicode/fixture_path.h"

namespace nuvix::unicode {
namespace {

using C = GraphemeBoundaryClass;

// A test line in the notation of the Unicode break tests: "÷ 0061 × 0301 ÷ 0062 ÷", where ÷ is
// a break and × none. The marks at either end are always ÷ and say nothing about the breaker.
struct Marked {
  std::vector<uint32_t> cps;
  std::vector<bool> breaks;  // breaks[i]: a boundary before cps[i + 1]
};

bool parseMarked(const std::string& line, Marked& out) {
  out = {};
  std::istringstream words(line);
  std::string word;
  bool expectMark = true;
  while (words >> word) {
    if (expectMark) {
      if (word != "÷" && word != "×") return false;
      if (!out.cps.empty()) out.breaks.push_back(word == "÷");
    } else {
      size_t used = 0;
      out.cps.push_back(static_cast<uint32_t>(std::stoul(word, &used, 16)));
      if (used != word.size()) return false;
    }
    expectMark = !expectMark;
  }
  if (out.cps.empty() || expectMark || !out.breaks.back()) return false;
  out.breaks.pop_back();  // the closing ÷
  return true;
}

std::string formatMarked(const std::vector<uint32_t>& cps, const std::vector<bool>& breaks) {
  std::ostringstream text;
  text << "÷";
  for (size_t i = 0; i < cps.size(); ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, " %04X ", cps[i]);
    text << buf << (i + 1 < cps.size() && !breaks[i] ? "×" : "÷");
  }
  return text.str();
}

// Boundaries found the way the print path finds them: for every candidate, the state is
// rebuilt from 0 over the cluster the candidate would join.
std::vector<bool> breaksByContract(const std::vector<uint32_t>& cps) {
  std::vector<bool> out;
  size_t clusterStart = 0;
  for (size_t next = 1; next < cps.size(); ++next) {
    BreakState state = 0;
    bool boundary = false;
    for (size_t i = clusterStart; i < next; ++i)
      boundary = graphemeBreak(cps[i], cps[i + 1], state);
    out.push_back(boundary);
    if (boundary) clusterStart = next;
  }
  return out;
}

TEST(UnicodeGrapheme, EdgeCases) {
  const char* cases[] = {
      "÷ 1F1FA × 1F1F8 ÷ 1F1E6 ÷",          // a flag pair, then a lone indicator
      "÷ 1F1FA × 1F1F8 ÷ 1F1E6 × 1F1E7 ÷",  // two flag pairs
      "÷ 1F44D × 1F3FB ÷",                  // modifier after a modifier base
      "÷ 0061 ÷ 1F3FB ÷",                   // ... after a letter
      "÷ 1F600 ÷ 1F3FB ÷",                  // ... after a pictograph that is no base
      "÷ 1F44D × 0301 ÷ 1F3FB ÷",           // ... not directly after the base
      "÷ 1F468 × 200D × 1F469 ÷",           // ZWJ sequence
      "÷ 1F468 × 200D × 1F469 × 200D × 1F467 ÷",
      "÷ 1F44D × 1F3FB × 200D × 1F469 ÷",  // modifier inside a ZWJ sequence
      "÷ 0061 × 200D ÷ 1F469 ÷",           // ZWJ without a pictograph before it
      "÷ 1F600 × 0903 × 200D × 1F469 ÷",   // a spacing mark does not stop the ZWJ join
      "÷ 1F600 × 0301 × 200D × 1F469 ÷",
      "÷ 1100 × 1161 × 11A8 ÷",  // L V T
      "÷ AC00 × 11A8 ÷",         // LV T
      "÷ AC01 × 11A8 ÷",         // LVT T
      "÷ 11A8 ÷ 1100 ÷",         // T L
      "÷ 1100 × 1100 × AC00 ÷",  // L L LV
      "÷ AC00 ÷ 1100 ÷",         // LV L
      "÷ 0600 × 0031 ÷",         // prepend joins what follows
      "÷ 0600 × 000D ÷",         // ... even a control: controls have no rules here
      "÷ 0061 × 0301 × 0302 ÷",
      "÷ 0061 ÷ 0062 ÷",
      "÷ 000D ÷ 000A ÷",  // CR LF is no pair here
      "÷ 000A × 0301 ÷",  // a mark after a control joins it
  };
  for (const char* text : cases) {
    Marked m;
    ASSERT_TRUE(parseMarked(text, m)) << text;
    EXPECT_EQ(formatMarked(m.cps, breaksByContract(m.cps)), text);
  }
}

TEST(UnicodeGrapheme, StateBitsFollowTheCluster) {
  BreakState state = 0;
  EXPECT_TRUE(graphemeBreak(0x61, 0x62, state));
  EXPECT_EQ(state, 0);

  state = 0;
  EXPECT_FALSE(graphemeBreak(0x1F1FA, 0x1F1F8, state));
  EXPECT_EQ(state, 2);  // one pair made
  EXPECT_TRUE(graphemeBreak(0x1F1F8, 0x1F1E6, state));
  EXPECT_EQ(state, 0);

  state = 0;
  EXPECT_FALSE(graphemeBreak(0x1F468, 0x200D, state));
  EXPECT_EQ(state, 1);  // a pictograph was seen
  EXPECT_FALSE(graphemeBreak(0x200D, 0x1F469, state));
  EXPECT_EQ(state, 0);  // cleared on the join itself

  state = 0;
  EXPECT_TRUE(graphemeBreak(0x1F600, 0x61, state));
  EXPECT_EQ(state, 1);  // set after a pictograph whatever the result
}

// The rules written out once more, to hold every entry of the generated table against them.
uint8_t ruleEntry(C c1, C c2, unsigned state) {
  auto in = [](C c, std::initializer_list<C> set) {
    for (C s : set)
      if (c == s) return true;
    return false;
  };
  const bool pictograph1 = in(c1, {C::extended_pictographic, C::extended_pictographic_base});
  const bool pictograph2 = in(c2, {C::extended_pictographic, C::extended_pictographic_base});
  unsigned seen = state & 1, paired = state & 2;
  bool boundary = true;
  if (c1 == C::prepend || in(c2, {C::extend, C::zwj, C::spacing_mark})) {
    boundary = false;
  } else if ((c1 == C::L && in(c2, {C::L, C::V, C::LV, C::LVT})) ||
             (in(c1, {C::LV, C::V}) && in(c2, {C::V, C::T})) ||
             (in(c1, {C::LVT, C::T}) && c2 == C::T)) {
    boundary = false;
  } else if (c1 == C::regional_indicator && c2 == C::regional_indicator) {
    boundary = paired != 0;
    paired ^= 2;
  } else if (c1 == C::zwj && pictograph2) {
    boundary = seen == 0;
    if (!boundary) seen = 0;
  } else if (c1 == C::extended_pictographic_base && c2 == C::emoji_modifier) {
    boundary = false;
  }
  if (pictograph1) seen = 1;
  return static_cast<uint8_t>((boundary ? 1 : 0) | (seen | paired) << 1);
}

TEST(UnicodeGrapheme, TransitionTableMatchesTheRules) {
  for (unsigned c2 = 0; c2 <= 13; ++c2)
    for (unsigned c1 = 0; c1 <= 13; ++c1)
      for (unsigned state = 0; state < 4; ++state)
        EXPECT_EQ(grapheme::kBreakTable[c2 * 64 + c1 * 4 + state],
                  ruleEntry(static_cast<C>(c1), static_cast<C>(c2), state))
            << "class1 " << c1 << " class2 " << c2 << " state " << state;
}

struct Difference {
  std::string reason;
  std::string ours;
};

// The official cases where the rules here differ from UAX #29, keyed by the official line.
std::map<std::string, Difference> loadDifferences() {
  std::map<std::string, Difference> out;
  std::ifstream in(unicodeFixture("GraphemeBreakTest-16.0-differences.txt"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab1 = line.find('\t');
    const size_t tab2 = line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) continue;
    out[line.substr(tab1 + 1, tab2 - tab1 - 1)] = {line.substr(0, tab1), line.substr(tab2 + 1)};
  }
  return out;
}

// Every official case gives the official boundaries, except the listed ones, which give the
// listed boundaries; a listed case that agrees again is reported too.
TEST(UnicodeGrapheme, OfficialBreakTests) {
  std::ifstream in(unicodeFixture("GraphemeBreakTest-16.0.txt"));
  ASSERT_TRUE(in) << unicodeFixture("GraphemeBreakTest-16.0.txt");
  const std::map<std::string, Difference> differences = loadDifferences();
  ASSERT_FALSE(differences.empty());

  std::string line;
  int cases = 0;
  std::set<std::string> listedSeen;  // the official file has a few lines twice
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    Marked m;
    ASSERT_TRUE(parseMarked(line, m)) << line;
    ++cases;
    const std::string got = formatMarked(m.cps, breaksByContract(m.cps));
    EXPECT_EQ(formatMarked(m.cps, m.breaks), line);  // the notation reads back
    if (const auto it = differences.find(line); it != differences.end()) {
      listedSeen.insert(line);
      EXPECT_EQ(got, it->second.ours)
          << "listed as differing (" << it->second.reason << "): " << line;
    } else {
      EXPECT_EQ(got, line);
    }
  }
  EXPECT_GT(cases, 1000);
  EXPECT_EQ(listedSeen.size(), differences.size()) << "a listed case is not in the official tests";
}

}  // namespace
}  // namespace nuvix::unicode
