// The theme file reader and the theme resolution, with and without a theme file.
#include <fstream>

#include "app/runtime/runtime_fixture.h"
#include "runtime/theme.h"

namespace velmoterm::runtime::testing {
namespace {

// Rejected text becomes "none", so the tables and failure messages can hold plain strings.
std::string hex(const std::optional<Color>& c) {
  return c ? hexString(*c) : "none";
}

TEST(ThemeFile, HexColoursTakeSixOrEightDigitsAfterTheHash) {
  struct Case {
    const char* text;
    const char* hex;
  };
  // The whole text must match: a missing hash, another number of digits or anything after them
  // gives no colour. With eight digits the last two do not show in the result, since hexString
  // writes red, green and blue.
  const Case cases[] = {
      {"#AbCdEf", "ABCDEF"}, {"#abcdef80", "ABCDEF"},
      {"#000000", "000000"}, {"abcdef", "none"},
      {"#abc", "none"},      {"#abcde", "none"},
      {"#abcdeg", "none"},   {"#abcdef trailing", "none"},
      {"red", "none"},       {"#", "none"},
      {"", "none"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hex(colorFromHex(c.text)), c.hex) << c.text;
}

TEST(ThemeFile, ParsesNamedColoursAndADensePalette) {
  // Spaces around keys and values go, and a later duplicate replaces an earlier one, so accent
  // ends as #606060. Keys keep their case: Background stands beside background. A value that is
  // not wholly a colour drops its line, as with font-family and remark.
  const DiscoveredThemeFileData d = parseThemeFile(
      "# comment\r\n"
      "   # indented comment\r\n"
      "\r\n"
      "background=#101010\r\n"
      "  foreground   =   #202020  \r\n"
      "Background = #303030\r\n"
      "cursor-color = #404040\r\n"
      "accent = #505050\r\n"
      "accent = #606060\r\n"
      "font-family = JetBrains Mono\r\n"
      "remark = #707070 tail\r\n"
      "palette = 0=#000001\r\n"
      "palette = 1 = #000002\r\n"
      "palette = 2=#000003\r\n"
      "palette = 2=#000004\r\n"
      "palette = 4=#000005\r\n"
      "Palette = 3=#000006\r\n"
      "palette = 256=#000007\r\n"
      "palette = -1=#000008\r\n"
      "palette = 0x3=#000009\r\n"
      "palette = 7=AbCdEf\r\n"
      "= #ffffff\r\n"
      "no equals sign\r\n");
  std::map<std::string, std::string> named;
  for (const auto& [k, c] : d.namedColors)
    named[k] = hexString(c);
  const std::map<std::string, std::string> expected = {{"background", "101010"},
                                                       {"foreground", "202020"},
                                                       {"Background", "303030"},
                                                       {"cursor-color", "404040"},
                                                       {"accent", "606060"}};
  EXPECT_EQ(named, expected);
  // 0, 1 and 2 (the later 2 wins); 3 is missing, so 4 is dropped.
  ASSERT_EQ(d.palette.size(), 3u);
  // "Palette = 3" and "0x3" must both be refused: either would fill the gap at 3 and bring entry 4
  // back, for a size of 5.
  EXPECT_EQ(hexString(d.palette[0]), "000001");
  EXPECT_EQ(hexString(d.palette[1]), "000002");
  EXPECT_EQ(hexString(d.palette[2]), "000004");
}

// A palette is the run of entries from 0 up to the first gap, so 255 entries that start at 1 give
// nothing.
TEST(ThemeFile, APaletteWithoutEntryZeroIsEmptyAndAFullOneHas256) {
  std::string from1;
  std::string full;
  for (int i = 0; i < 256; ++i) {
    const std::string line = "palette = " + std::to_string(i) + "=#0000ff\n";
    if (i > 0) from1 += line;
    full += line;
  }
  EXPECT_TRUE(parseThemeFile(from1).palette.empty());
  EXPECT_EQ(parseThemeFile(full).palette.size(), 256u);
  EXPECT_TRUE(parseThemeFile("").namedColors.empty());
  // A carriage return left on the value would make it no colour, and the second count would be 0
  // against 1.
  EXPECT_EQ(parseThemeFile("a=#010203\n").namedColors.size(),
            parseThemeFile("a=#010203\r\n").namedColors.size());
}

TEST(ThemeColors, HexStringRoundsHalvesAwayFromZero) {
  // 0.5 * 255 is 127.5, which becomes 128, or 80 in hex.
  EXPECT_EQ(hexString(Color{0.5, 1.0, 0.0, 1}), "80FF00");
  EXPECT_EQ(hexString(Color::fromBytes(1, 2, 254)), "0102FE");
}

// The runtime starts on the app's own resources, so its configuration holds the real Red Sands
// colours; useThemeFile then points the environment at another file of the same name. The tests
// can thus tell which of the two a colour came from.
class ThemeTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    start();
    // Read after start(), which may set the variable, and copied, since a later setenv can
    // invalidate the pointer that getenv returned.
    const char* dir = std::getenv("NUVIX_RESOURCES_DIR");
    savedResources_ = dir != nullptr ? dir : "";
  }
  void TearDown() override {
    // The environment belongs to the process and would otherwise still name a folder under root_,
    // which the base TearDown deletes.
    setenv("NUVIX_RESOURCES_DIR", savedResources_.c_str(), 1);
    RuntimeTest::TearDown();
  }
  // A resources folder holding one theme file "Red Sands" with `text`.
  void useThemeFile(const std::string& text) {
    const auto dir = root_ / "resources";
    std::filesystem::create_directories(dir / "themes");
    // The temporary stream closes at the end of the statement, so the text is written out before a
    // reader opens the file.
    std::ofstream(dir / "themes" / "Red Sands") << text;
    setenv("NUVIX_RESOURCES_DIR", dir.c_str(), 1);
  }
  std::string savedResources_;
};

TEST_F(ThemeTest, ConfigurationColoursWinAndExtraFileKeysAreKept) {
  useThemeFile(
      "background = #ffffff\ncursor-color = #00ff00\naccent = #123456\npalette = 0=#010101\n");
  // Drops the start-up lines, so the loop at the end looks at this one resolution.
  log_.clear();
  const NuvixResolvedTheme t = buildResolvedNuvixTheme(runtime_->config(), "Red Sands");
  EXPECT_EQ(hexString(t.background), "1F1612");  // the configuration's, not the file's
  EXPECT_EQ(hexString(t.foreground), "ECDCC8");
  EXPECT_EQ(t.selectionBackground, t.foreground);  // never answered by the core: derived
  // The file's #00ff00 for cursor-color does not count: the cursor takes the foreground, and the
  // text on it the background.
  EXPECT_EQ(t.cursorColor, t.foreground);
  EXPECT_EQ(t.namedColors.at(NuvixNamedColorKey::selectionForeground), t.background);
  EXPECT_EQ(t.namedColors.at(NuvixNamedColorKey::cursorText), t.background);
  // A search colour is neither given nor derived, so its key stays absent.
  EXPECT_EQ(t.namedColors.count(NuvixNamedColorKey::searchForeground), 0u);
  // background and cursor-color are known keys, which leaves accent as the one extra.
  ASSERT_EQ(t.extraNamedColors.size(), 1u);
  EXPECT_EQ(hexString(t.extraNamedColors.at("accent")), "123456");
  ASSERT_EQ(t.palette.size(), 1u);
  EXPECT_EQ(hexString(t.palette[0]), "010101");
  for (const std::string& l : nuvixLines())
    EXPECT_EQ(l.find("named-color probe"), std::string::npos);
}

TEST_F(ThemeTest, WithoutAThemeFileThePaletteIsEmptyAndOneLineSaysWhy) {
  useThemeFile("");
  // The folder and the variable stay in place and just the file is gone, so the error names a path
  // the test knows.
  std::filesystem::remove(root_ / "resources" / "themes" / "Red Sands");
  log_.clear();
  const NuvixResolvedTheme t = buildResolvedNuvixTheme(runtime_->config(), "Red Sands");
  EXPECT_TRUE(t.palette.empty());
  EXPECT_TRUE(t.extraNamedColors.empty());
  EXPECT_EQ(hexString(t.background), "1F1612");
  const std::string path = (root_ / "resources" / "themes" / "Red Sands").string();
  EXPECT_TRUE(
      logged("failed to read bundled nuvix theme file at " + path + ": No such file or directory"));
}

// Getters standing in for a configuration that gives no required colour, or no
// foreground; other keys go to the core's getter.
bool noBaseColors(nuvix_config_t c, void* out, const char* key, size_t len) {
  const std::string_view k(key, len);
  // The key comes with a length, so it is compared as a view. A refused key leaves out unwritten,
  // which the probe lines show as rgb=(0,0,0).
  if (k == "background" || k == "foreground") return false;
  return nuvix_config_get(c, out, key, len);
}
bool noForeground(nuvix_config_t c, void* out, const char* key, size_t len) {
  if (std::string_view(key, len) == "foreground") return false;
  return nuvix_config_get(c, out, key, len);
}

TEST_F(ThemeTest, MissingRequiredColoursFallBackAndAreReportedKeyByKey) {
  useThemeFile("cursor-color = #00ff00\n");
  log_.clear();
  const NuvixResolvedTheme t =
      buildResolvedNuvixTheme(runtime_->config(), "Red Sands", &noBaseColors);
  // The base colours fall back to a fixed pair, and selection, cursor and cursor text are derived
  // from that pair as they would be from configured ones.
  EXPECT_EQ(hexString(t.background), "282C34");
  EXPECT_EQ(hexString(t.foreground), "FFFFFF");
  EXPECT_EQ(hexString(t.selectionBackground), "FFFFFF");
  EXPECT_EQ(hexString(t.cursorColor), "FFFFFF");
  EXPECT_EQ(hexString(t.namedColors.at(NuvixNamedColorKey::cursorText)), "282C34");
  const std::vector<std::string> lines = nuvixLines();
  // One summary line, 14 probes and the fallback line fill indices 0 to 15, and at least one more
  // line follows. ASSERT stops the test before a shorter list is indexed.
  ASSERT_GE(lines.size(), 17u);
  EXPECT_EQ(lines[0],
            "nuvix named-color probe: missing_required=background,foreground discovered_count=1");
  const std::vector<std::string> order = {"background",
                                          "bold-color",
                                          "cursor-color",
                                          "cursor-text",
                                          "foreground",
                                          "search-background",
                                          "search-foreground",
                                          "search-selected-background",
                                          "search-selected-foreground",
                                          "selection-background",
                                          "selection-foreground",
                                          "split-divider-color",
                                          "window-titlebar-background",
                                          "window-titlebar-foreground"};
  for (size_t i = 0; i < order.size(); ++i)
    EXPECT_EQ(lines[1 + i].rfind("nuvix_config_get probe key=" + order[i] + " ", 0), 0u)
        << lines[1 + i];
  EXPECT_EQ(lines[1],
            "nuvix_config_get probe key=background resolved=false rgb=(0,0,0) in_theme_file=false");
  EXPECT_EQ(
      lines[3],
      "nuvix_config_get probe key=cursor-color resolved=false rgb=(0,0,0) in_theme_file=true");
  EXPECT_EQ(lines[15],
            "falling back to default base colors for missing nuvix keys: background,foreground");
}

TEST_F(ThemeTest, OnlyAMissingForegroundTakesTheFallbackForegroundForDerivedColours) {
  useThemeFile("");
  const NuvixResolvedTheme t =
      buildResolvedNuvixTheme(runtime_->config(), "Red Sands", &noForeground);
  // Each base colour falls back alone: the background stays the configuration's, while the
  // selection follows the fallback white and not the theme's #ECDCC8.
  EXPECT_EQ(hexString(t.background), "1F1612");
  EXPECT_EQ(hexString(t.foreground), "FFFFFF");
  EXPECT_EQ(hexString(t.selectionBackground), "FFFFFF");
  EXPECT_TRUE(logged("falling back to default base colors for missing nuvix keys: foreground"));
}

}  // namespace
}  // namespace velmoterm::runtime::testing
