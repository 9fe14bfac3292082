/*
 * Builds font collections from configuration settings and checks which faces serve each style, in
 * what order and with which log lines. A fixture test sets its fields first, then build()
 * finalises the configuration, derives the FontConfig and the GridKey from it and hands them to
 * gridCollection. list() flattens one style of the result into Seen values that compare and print
 * easily. A parent and child pair covers a font file damaged after fontconfig indexed it, which
 * needs a process whose fontconfig has not been loaded yet. The last test builds a GridKey
 * directly, without fonts.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "config/finalize.h"
#include "font/grid_fixture.h"
#include "font/grid_key.h"
#include "font/hermetic_fonts.h"
#include "support/child_process.h"
#include "support/log_capture.h"

namespace nuvix::font {
namespace {

using Index = Collection::Index;

// 12 points at 96 dpi is 12 * 96 / 72 = 16 pixels, the size the first test expects of a loaded
// face.
constexpr RequestedSize kCollectionGridSize{12, 96, 96};

// What one entry of a built collection is, as the tests compare it.
struct Seen {
  std::string family;
  bool fallback = false;
  bool synthetic_italic = false;
  bool synthetic_bold = false;
  // The entry is the very one at index 0 of the regular style, not merely a face of the same
  // family.
  bool alias_of_regular = false;
  // Compares every field, so an expected value made by a helper below also asserts that the flags
  // it leaves false are false.
  friend bool operator==(const Seen&, const Seen&) = default;
  friend std::ostream& operator<<(std::ostream& o, const Seen& s) {
    return o << "{" << s.family << (s.fallback ? " fallback" : "")
             << (s.synthetic_italic ? " slanted" : "") << (s.synthetic_bold ? " emboldened" : "")
             << (s.alias_of_regular ? " =regular" : "") << "}";
  }
};
Seen entry(std::string family, bool fallback = false) {
  return {std::move(family), fallback};
}
Seen slanted(std::string family) {
  return {std::move(family), false, true};
}
Seen emboldened(std::string family, bool fallback = false) {
  return {std::move(family), fallback, false, true};
}

class GridCollectionTest : public ::testing::Test {
 protected:
  // Has to come before anything loads fontconfig's configuration, because FONTCONFIG_FILE is read
  // at that point.
  static void SetUpTestSuite() { nuvix::testing::useHermeticFonts(); }
  void SetUp() override {
    auto made = config::Config::makeDefault(Allocator::heap());
    ASSERT_TRUE(made);
    cfg.emplace(std::move(*made));
  }
  void TearDown() override { cfg->deinit(); }

  void set(const char* name, const char* value) {
    ASSERT_TRUE(config::parseIntoField(*cfg, name, std::string_view(value))) << name;
  }

  // Call it after the last set(), since later settings would not reach fc or key. Both stay in the
  // fixture and so outlive the collection the test works with. The check on finalize is an EXPECT
  // because gtest's ASSERT macros cannot be used in a function that returns a value.
  Result<Collection, Error> build() {
    EXPECT_TRUE(config::finalize(*cfg));
    fc = FontConfig::fromConfig(*cfg);
    key = GridKey::make(fc, kCollectionGridSize);
    return gridCollection(Discovery{}, *key, fc);
  }

  static std::vector<Seen> list(Collection& c, Style s) {
    std::vector<Seen> out;
    // With no regular entry this holds an error, and the alias check below is then false for each
    // entry.
    auto regular0 = c.count(Style::regular) ? c.getEntry(Index(Style::regular, 0))
                                            : Err(Error::IndexOutOfBounds);
    for (size_t i = 0; i < c.count(s); ++i) {
      auto e = c.getEntry(Index(s, uint16_t(i)));
      EXPECT_TRUE(e);
      Seen seen;
      seen.fallback = (*e)->fallback;
      seen.family = (*e)->font().familyName();
      // An entry whose face is not loaded holds something other than a Face here, so both
      // synthetic flags stay false for it.
      if (const auto* face = std::get_if<Face>(&(*e)->face)) {
        seen.synthetic_italic = face->font().matrix().c != 0;
        seen.synthetic_bold = face->syntheticBold().has_value();
      }
      // Regular itself is left out, or its first entry would compare equal to itself and be
      // reported as an alias.
      seen.alias_of_regular = s != Style::regular && regular0 && *e == *regular0;
      out.push_back(seen);
    }
    return out;
  }

  std::optional<config::Config> cfg;
  FontConfig fc;
  std::unique_ptr<GridKey> key;
  // Constructed with the fixture, before SetUp, so whatever build() logs is captured.
  nuvix::testing::LogCapture logs;
};

TEST_F(GridCollectionTest, WithoutFamiliesTheBuiltinFacesServeEveryStyle) {
  auto c = build();
  ASSERT_TRUE(c);
  EXPECT_EQ(list(*c, Style::regular),
            (std::vector<Seen>{entry("JetBrains Mono", true), entry("Symbola", true),
                               entry("Noto Color Emoji", true), entry("FontAwesome", true),
                               entry("PowerlineSymbols", true)}));
  // Bold and bold italic are the package's own faces, not emboldened ones.
  EXPECT_EQ(list(*c, Style::bold), (std::vector<Seen>{entry("JetBrains Mono", true)}));
  EXPECT_EQ(list(*c, Style::italic), (std::vector<Seen>{entry("JetBrains Mono", true)}));
  EXPECT_EQ(list(*c, Style::bold_italic), (std::vector<Seen>{entry("JetBrains Mono", true)}));
  // All four styles list the same family name, so only the style name shows that each got its own
  // face.
  for (const auto& [style, name] : {std::pair{Style::regular, "Regular"},
                                    {Style::bold, "Bold"},
                                    {Style::italic, "Italic"},
                                    {Style::bold_italic, "Bold Italic"}}) {
    auto face = c->getFace(Index(style, 0));
    ASSERT_TRUE(face);
    EXPECT_EQ((*face)->font().styleName(), name);
  }
  // Log scopes such as font_collection print as "(font_collection)". With no family configured
  // there is nothing to look up or synthesise, so no font scope may log a line.
  for (const std::string& line : logs.stderrLines())
    EXPECT_EQ(line.find("(font_"), std::string::npos) << line;

  // Built-in faces are loaded at the key's size; the emoji face waits for its first use.
  EXPECT_DOUBLE_EQ((*c->getFace(Index(Style::regular, 0)))->font().size(), 16.0);
  // list() has already read this entry's family name, so reading the name must not load the face
  // either.
  EXPECT_FALSE((*c->getEntry(Index(Style::regular, 2)))->loaded());
  auto italic = c->getFace(Index(Style::italic, 0));
  ASSERT_TRUE(italic);
  // The italic trait comes from the font itself; the list above already showed that the face is
  // not slanted.
  EXPECT_NE((*italic)->font().symbolicTraits() & platform::text::kTraitItalic, 0u);
}

// The family is installed with a Book and a Bold face but no italic ones. Bold is therefore a real
// face, while both italic styles are made by slanting.
TEST_F(GridCollectionTest, AFamilyWithoutItalicsGetsSyntheticOnes) {
  set("font-family", "DejaVu Sans Mono");
  auto c = build();
  ASSERT_TRUE(c);
  EXPECT_EQ(list(*c, Style::regular),
            (std::vector<Seen>{entry("DejaVu Sans Mono"), entry("JetBrains Mono", true),
                               entry("Symbola", true), entry("Noto Color Emoji", true),
                               entry("FontAwesome", true), entry("PowerlineSymbols", true)}));
  EXPECT_EQ(list(*c, Style::bold),
            (std::vector<Seen>{entry("DejaVu Sans Mono"), entry("JetBrains Mono", true)}));
  EXPECT_EQ(list(*c, Style::italic),
            (std::vector<Seen>{slanted("DejaVu Sans Mono"), entry("JetBrains Mono", true)}));
  // Only slanted, not emboldened: the weight comes from the real bold face that it is made from.
  EXPECT_EQ(list(*c, Style::bold_italic),
            (std::vector<Seen>{slanted("DejaVu Sans Mono"), entry("JetBrains Mono", true)}));
  // The slanted bold italic is made from the configured bold, not from regular.
  auto bi = c->getFace(Index(Style::bold_italic, 0));
  ASSERT_TRUE(bi);
  EXPECT_EQ((*bi)->font().styleName(), "Bold");

  for (const char* line : {
           "info(font_shared_grid_set): font regular: DejaVu Sans Mono Book",
           "info(font_shared_grid_set): font bold: DejaVu Sans Mono Bold",
           "warning(font_shared_grid_set): font-family italic not found: DejaVu Sans Mono",
           "warning(font_shared_grid_set): font-family bold_italic not found: DejaVu Sans Mono",
           "info(font_collection): synthetic italic face created",
           "info(font_collection): synthetic bold italic face created from bold",
       })
    EXPECT_TRUE(logs.hasStderrLine(line)) << line << "\n" << logs.stderrText();
}

// With a single Book face, bold is regular emboldened and italic is regular slanted. Bold italic
// has no real bold to start from, so it is made from the slanted italic and carries both effects.
TEST_F(GridCollectionTest, WithoutBoldTheBoldItalicIsAnEmboldenedItalic) {
  set("font-family", "DejaVu Sans");  // only its Book face is installed
  auto c = build();
  ASSERT_TRUE(c);
  EXPECT_EQ(list(*c, Style::bold).front(), emboldened("DejaVu Sans"));
  EXPECT_EQ(list(*c, Style::italic).front(), slanted("DejaVu Sans"));
  // Checked by its flags because no helper builds a Seen with both effects set.
  const Seen bi = list(*c, Style::bold_italic).front();
  EXPECT_TRUE(bi.synthetic_italic && bi.synthetic_bold) << bi;
  EXPECT_TRUE(
      logs.hasStderrLine("info(font_collection): synthetic bold italic face created from italic"));
}

// An alias keeps index 0 of the style filled with the regular face, so the built-in face still
// comes after it as a fallback.
TEST_F(GridCollectionTest, DisabledSyntheticStylesAliasTheRegularFace) {
  set("font-family", "DejaVu Sans");
  set("font-synthetic-style", "no-italic,no-bold-italic");
  auto c = build();
  ASSERT_TRUE(c);
  const auto italic = list(*c, Style::italic);
  ASSERT_EQ(italic.size(), 2u);
  EXPECT_TRUE(italic[0].alias_of_regular);
  EXPECT_EQ(*c->getFace(Index(Style::italic, 0)), *c->getFace(Index(Style::regular, 0)));
  EXPECT_EQ(italic[1], entry("JetBrains Mono", true));
  EXPECT_TRUE(list(*c, Style::bold_italic)[0].alias_of_regular);
  // Only the two italic styles were disabled, so bold is still synthesised.
  EXPECT_EQ(list(*c, Style::bold)[0], emboldened("DejaVu Sans"));
  EXPECT_TRUE(logs.hasStderrLine(
      "info(font_collection): italic style not available and synthetic italic disabled"));
  EXPECT_TRUE(logs.hasStderrLine(
      "info(font_collection): bold italic style not available and synthetic bold italic disabled"));
}

TEST_F(GridCollectionTest, AMissingFamilyIsLoggedAndTheBuiltinsTakeItsPlace) {
  set("font-family", "Nope Mono");
  auto c = build();
  ASSERT_TRUE(c);
  EXPECT_EQ(list(*c, Style::regular).front(), entry("JetBrains Mono", true));
  // Just the built-in italic: no slanted copy or alias of the built-in regular is put in front of
  // it.
  EXPECT_EQ(c->count(Style::italic), 1u);
  // The single font-family setting is also the family of the other three styles, so the failed
  // search is reported for each of them.
  for (const char* style : {"regular", "bold", "italic", "bold_italic"})
    EXPECT_TRUE(logs.hasStderrLine(std::string("warning(font_shared_grid_set): font-family ") +
                                   style + " not found: Nope Mono"))
        << style;
}

// Only the Book face of this family is installed, so a search that asks for bold finds nothing.
// Since a variation is set for the style, the family is accepted without the trait. The entry is
// then a plain one, unlike the emboldened bold of the tests above.
TEST_F(GridCollectionTest, AVariedBoldFamilyIsSearchedAgainWithoutTraits) {
  set("font-family-bold", "DejaVu Sans");
  set("font-variation-bold", "wght=700");
  auto c = build();
  ASSERT_TRUE(c);
  EXPECT_EQ(list(*c, Style::bold).front(), entry("DejaVu Sans"));
  EXPECT_TRUE(logs.hasStderrLine("info(font_shared_grid_set): font bold: DejaVu Sans Book"))
      << logs.stderrText();
}

TEST_F(GridCollectionTest, AColourRegularFaceWithoutLettersFallsBackToTheBuiltins) {
  // No configured regular face can stand in for the missing styles: rather than failing
  // the grid, those styles are served by the built-in faces.
  set("font-family", "Noto Color Emoji");
  auto c = build();
  ASSERT_TRUE(c);
  EXPECT_EQ(list(*c, Style::italic), (std::vector<Seen>{entry("JetBrains Mono", true)}));
  // The built-in regular is the primary face (the cell is measured from it), the colour
  // face comes after it.
  const auto regular = list(*c, Style::regular);
  ASSERT_GE(regular.size(), 2u);
  EXPECT_EQ(regular[0], entry("JetBrains Mono", true));
  EXPECT_EQ(regular[1], entry("Noto Color Emoji"));
  // Moving the built-in regular to the front must not leave a second copy of it among the
  // fallbacks.
  EXPECT_EQ(std::count(regular.begin(), regular.end(), entry("JetBrains Mono", true)), 1);
  EXPECT_TRUE(
      logs.hasStderrLine("warning(font_collection): no usable regular face, the missing styles use "
                         "the built-in faces"));
}

// A configured family whose file fontconfig lists but FreeType cannot open. The child
// runs with a private fontconfig configuration whose font directory holds a copy of a
// real font, indexed into the cache and then overwritten with junk: fontconfig still
// lists it, and the grid a surface asks for is built from the built-in faces instead.
constexpr const char* kBrokenConfVar = "NUVIX_TEST_BROKEN_FONTCONFIG";

TEST(BrokenFontChild, TheGridIsBuiltFromTheBuiltinFaces) {
  const char* conf = std::getenv(kBrokenConfVar);
  if (conf == nullptr) GTEST_SKIP() << "runs only as the broken-font child";
  // Set before the first fontconfig call of this process; once a configuration is loaded the
  // variable has no effect.
  setenv("FONTCONFIG_FILE", conf, 1);
  std::vector<platform::text::FontRecord> listed;
  platform::text::FontQuery query;
  query.family = "DejaVu Sans Mono";
  ASSERT_EQ(platform::text::matchFonts(query, listed), platform::text::Error::none);
  // Guards the premise of the test. If the file were no longer listed, the built-in faces would be
  // chosen because the search came back empty, and the failed open would go untested.
  ASSERT_EQ(listed.size(), 1u) << "fontconfig no longer lists the damaged file";

  nuvix::testing::LogCapture logs;
  SharedGridSet set;
  auto ref = set.ref(font::testing::fontConfig({{"font-family", "DejaVu Sans Mono"}}),
                     font::testing::kGridSize);
  ASSERT_TRUE(ref) << errorName(ref.error());
  auto primary = ref->grid->resolver().collection.getFace(Index(Style::regular, 0));
  ASSERT_TRUE(primary);
  EXPECT_EQ((*primary)->font().familyName(), "JetBrains Mono");
  // A family whose only file fails to open is reported like one that is not installed. The
  // discovery warning below gives the actual cause.
  EXPECT_TRUE(logs.hasStderrLine(
      "warning(font_shared_grid_set): font-family regular not found: DejaVu Sans Mono"))
      << logs.stderrText();
  EXPECT_TRUE(
      logs.hasStderrLine("warning(discovery): font file could not be loaded, skipping it "
                         "path=" +
                         listed[0].path + " err=error.FontInitFailure"))
      << logs.stderrText();
}

TEST(BrokenFont, AListedFileThatCannotBeOpenedLeavesTheBuiltinFaces) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's directories.
  const fs::path root =
      fs::temp_directory_path() / ("nuvix-broken-font-" + std::to_string(::getpid()));
  const std::string conf = nuvix::testing::privateFontconfig(root, "DejaVuSansMono.ttf");
  ASSERT_FALSE(conf.empty());
  // Rewriting the file in place leaves the directory's time alone: the cache stays valid.
  std::ofstream(root / "fonts" / "DejaVuSansMono.ttf", std::ios::trunc) << "no font here";

  // The child test skips itself unless this variable is in its environment.
  const int status = nuvix::testing::rerunSelf(
      "BrokenFontChild.*", {std::string(kBrokenConfVar) + "=" + conf}, {"FONTCONFIG_FILE"});
  // Removed before the assertions, so a failing child does not leave the directory behind.
  fs::remove_all(root);
  // The exit code has a meaning only after a normal exit; a child killed by a signal fails here.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's test failed";
}

TEST(GridKey, DescriptorsFollowTheConfiguredStyles) {
  FontConfig fc;
  // Index 2, italic, stays empty on purpose, to show that a style without families gets an empty
  // range.
  fc.families[0] = {"A", "B"};
  fc.families[1] = {"C"};
  fc.families[3] = {"D"};
  fc.styles[size_t(Style::bold_italic)] = {FontConfig::StyleValue::Tag::name, "Heavy"};
  fc.variations[size_t(Style::regular)] = {{platform::text::tag("wght"), 350}};
  auto key = GridKey::make(fc, RequestedSize{13, 96, 96});
  ASSERT_EQ(key->descriptors.size(), 4u);
  // Running totals of the families per style: 2, 2 + 1 = 3, 3 + 0 = 3, 3 + 1 = 4. A style's
  // descriptors run from the end of the style before it up to its own end, so italic covers 3 to
  // 3, which is nothing.
  EXPECT_EQ(key->style_ends, (std::array<size_t, 4>{2, 3, 3, 4}));
  const auto regular = key->descriptorsOf(Style::regular);
  ASSERT_EQ(regular.size(), 2u);
  EXPECT_EQ(regular[1].family, std::optional<std::string_view>("B"));
  EXPECT_EQ(regular[0].variations.size(), 1u);
  // The size stays in points as requested, not converted to pixels by the dpi.
  EXPECT_EQ(regular[0].size, 13.0f);
  EXPECT_FALSE(regular[0].bold || regular[0].italic || regular[0].monospace);
  const auto bold = key->descriptorsOf(Style::bold);
  EXPECT_TRUE(bold[0].bold);
  EXPECT_FALSE(bold[0].italic);
  EXPECT_TRUE(key->descriptorsOf(Style::italic).empty());
  // A named style replaces the trait flags.
  const auto bi = key->descriptorsOf(Style::bold_italic);
  EXPECT_EQ(bi[0].style, std::optional<std::string_view>("Heavy"));
  EXPECT_FALSE(bi[0].bold || bi[0].italic);
}

}  // namespace
}  // namespace nuvix::font
