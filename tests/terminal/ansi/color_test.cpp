/*
 * Pins down how colour text becomes RGB values, and how colours are then named, compared and
 * overridden. Whole texts go through `RGB::parse`, single channels through `fromHex` and
 * `fromIntensity`, where the rounding shows most clearly. The name table is walked in full and
 * each entry is looked up again by its lower-case form. The dynamic colours come last, as a
 * sequence of sets and resets whose order matters.
 */
#include "terminal/ansi/color.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace nuvix::terminal::ansi {
namespace {

struct ParseCase {
  const char* text;
  std::optional<RGB> want;  // nullopt: InvalidFormat
};

// A hex channel is scaled by its own digit count and the fraction is dropped: in "#123456789" the
// first channel is 0x123 = 291, and 291 × 255 / 4095 = 18.1 gives 18. After "#" the digits must
// split evenly into three channels, so "#12345" is refused.
TEST(ColorParse, Table) {
  const ParseCase cases[] = {
      {"#fff", RGB{255, 255, 255}},
      {"#FfF", RGB{255, 255, 255}},
      {"#12345", std::nullopt},
      {"#", std::nullopt},
      {"", std::nullopt},
      {"#123456", RGB{0x12, 0x34, 0x56}},
      {"#123456789", RGB{18, 69, 120}},
      {"#ffff00008000", RGB{255, 0, 127}},
      {"#12g", std::nullopt},
      {"#red", std::nullopt},  // a "#" text never falls back to the names
      {"rgb:f/80/c0c", RGB{255, 128, 192}},
      {"rgb:ffff/0/8000", RGB{255, 0, 127}},
      {"rgb:0/0", std::nullopt},
      {"rgb:/0/0", std::nullopt},
      {"rgb:0/0/12345", std::nullopt},
      {"rgb:0/0/", std::nullopt},
      {"RGB:f/f/f", std::nullopt},  // the prefix is case-sensitive
      {"rgbi:1/0.5/0", RGB{255, 127, 0}},
      {"rgbi:1.5/0/0", std::nullopt},
      {"rgbi:-0.1/0/0", std::nullopt},
      {"rgbi:1e-1/0/0", RGB{25, 0, 0}},
      {"rgbi:nan/0/0", std::nullopt},
      {"rgbi:inf/0/0", std::nullopt},
      {"rgbi:0/0/x", std::nullopt},
      {"light goldenrod yellow", RGB{250, 250, 210}},
      {" AliceBlue ", RGB{240, 248, 255}},
      {"alice  blue", std::nullopt},
      {"RED", RGB{255, 0, 0}},
      {"  red  ", RGB{255, 0, 0}},
      {"gray", RGB{190, 190, 190}},
      {"grey", RGB{190, 190, 190}},
      {"web gray", RGB{128, 128, 128}},
      {"x11 gray", RGB{190, 190, 190}},
      {"green", RGB{0, 255, 0}},
      {"web green", RGB{0, 128, 0}},
      {"maroon", RGB{176, 48, 96}},
      {"purple", RGB{160, 32, 240}},
      {"rebecca purple", RGB{102, 51, 153}},
      {"crimson", RGB{220, 20, 60}},
      {"gray0", RGB{0, 0, 0}},
      {"grey100", RGB{255, 255, 255}},
      {"snow4", RGB{139, 137, 137}},
      {"nosuchcolour", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = RGB::parse(c.text);
    if (c.want) {
      ASSERT_TRUE(r.ok()) << c.text;
      EXPECT_EQ(*r, *c.want) << c.text;
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error(), ColorError::InvalidFormat);
    }
  }
}

// -1 stands for a refusal, as no channel can hold it. "8" is 8 × 255 / 15 = 136, but "80" is 128
// and "8000" is 32768 × 255 / 65535 = 127.5, cut to 127.
TEST(ColorParse, Channels) {
  const std::pair<const char*, int> hex[] = {{"f", 255},    {"ff", 255}, {"8", 136},    {"80", 128},
                                             {"8000", 127}, {"", -1},    {"12345", -1}, {"g", -1}};
  for (auto [text, want] : hex) {
    auto r = RGB::fromHex(text);
    EXPECT_EQ(r.ok() ? int{*r} : -1, want) << text;
  }
  const std::pair<const char*, int> intensity[] = {{"0.5", 127},      {"1", 255},  {"0", 0},
                                                   {"1.0000001", -1}, {"nan", -1}, {"-nan", -1},
                                                   {"infinity", -1},  {"1x", -1},  {"", -1}};
  for (auto [text, want] : intensity) {
    auto r = RGB::fromIntensity(text);
    EXPECT_EQ(r.ok() ? int{*r} : -1, want) << text;
  }
}

TEST(ColorNames, TableShape) {
  const auto names = x11ColorNames();
  std::set<std::string> folded;
  size_t shortest = 100, longest = 0;
  for (const auto& n : names) {
    std::string f(n.name);
    for (auto& ch : f)
      ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // `insert` reports false for a name already in the set, so two names that differ only in case
    // fail here.
    EXPECT_TRUE(folded.insert(f).second) << n.name;
    shortest = std::min(shortest, n.name.size());
    longest = std::max(longest, n.name.size());
    // Every name is found through the lookup, in any case.
    auto hit = x11Lookup(f);
    ASSERT_TRUE(hit.has_value()) << n.name;
    EXPECT_EQ(*hit, n.rgb) << n.name;
  }
  EXPECT_EQ(shortest, 3u);
  EXPECT_EQ(longest, 22u);
  EXPECT_EQ(names.size(), 782u);
  EXPECT_FALSE(x11Lookup("DebianRed").has_value());  // a distribution's own, not X.Org's
}

// White against black is (1 + 0.05) / (0 + 0.05) = 21, the WCAG ratio; equal colours give 1, and
// swapping the arguments must not change the result.
TEST(ColorContrast, Ratios) {
  EXPECT_DOUBLE_EQ(RGB::contrast({0, 0, 0}, {255, 255, 255}), 21.0);
  EXPECT_DOUBLE_EQ(RGB::contrast({255, 255, 255}, {0, 0, 0}), 21.0);
  EXPECT_DOUBLE_EQ(RGB::contrast({12, 200, 30}, {12, 200, 30}), 1.0);
  const double ab = RGB::contrast({40, 80, 120}, {200, 10, 10});
  EXPECT_DOUBLE_EQ(ab, RGB::contrast({200, 10, 10}, {40, 80, 120}));
}

// Indexes 16 and 231 are opposite corners of the 6 × 6 × 6 cube; 232 to 255 are greys in steps of
// 10, so the last is 8 + 23 × 10 = 238 = 0xee.
TEST(DefaultPalette, Entries) {
  EXPECT_EQ(kDefaultPalette[0], (RGB{0x1d, 0x1f, 0x21}));
  EXPECT_EQ(kDefaultPalette[16], (RGB{0, 0, 0}));
  EXPECT_EQ(kDefaultPalette[231], (RGB{255, 255, 255}));
  EXPECT_EQ(kDefaultPalette[232], (RGB{8, 8, 8}));
  EXPECT_EQ(kDefaultPalette[255], (RGB{0xee, 0xee, 0xee}));
}

TEST(DynamicColors, SetAndReset) {
  DynamicRGB fg;
  EXPECT_FALSE(fg.get().has_value());
  fg.default_value = RGB{1, 2, 3};
  EXPECT_EQ(fg.get(), (RGB{1, 2, 3}));
  fg.set({9, 9, 9});
  EXPECT_EQ(fg.get(), (RGB{9, 9, 9}));
  fg.reset();
  // Reset leaves the default in `override` rather than emptying it.
  EXPECT_EQ(fg.override, (RGB{1, 2, 3}));

  Palette configured = kDefaultPalette;
  configured[4] = {4, 4, 4};
  // The palette given here becomes the set that `reset` returns to, so entry 4 goes back to {4, 4,
  // 4} and not to its value in `kDefaultPalette`.
  auto pal = DynamicPalette::init(configured);
  pal.set(4, {7, 7, 7});
  EXPECT_TRUE(pal.mask.test(4));
  EXPECT_EQ(pal.current[4], (RGB{7, 7, 7}));
  pal.reset(4);
  EXPECT_FALSE(pal.mask.test(4));
  EXPECT_EQ(pal.current[4], (RGB{4, 4, 4}));
}

}  // namespace
}  // namespace nuvix::terminal::ansi
