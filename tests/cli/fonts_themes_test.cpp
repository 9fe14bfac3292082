// +list-fonts, +show-face and +list-themes as a user runs them, on a fixed set of fonts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "run_program.h"

namespace nuvix::cli {
namespace {

using testing::ProgramOptions;
using testing::runNuvix;
using testing::TempHome;
using testing::writeFile;

// A fontconfig configuration inside the home that lists only the build's test fonts.
std::string hermeticFonts(const TempHome& home) {
  namespace fs = std::filesystem;
  // Everything lives below the temporary home, so the fonts and caches installed on the machine
  // cannot change the results.
  const fs::path root = fs::path(home.path()) / "fontconfig";
  fs::create_directories(root / "fonts");
  fs::create_directories(root / "cache");
  // The build passes the font files as one list separated by colons. Each link keeps the file's
  // own name, so two fonts with the same file name would make create_symlink throw.
  std::stringstream files(NUVIX_TEST_FONT_FILES);
  for (std::string file; std::getline(files, file, ':');)
    fs::create_symlink(file, root / "fonts" / fs::path(file).filename());
  // The configuration names one font directory and one cache directory and includes no other file,
  // so fontconfig finds nothing beyond the links made above.
  writeFile((root / "fonts.conf").string(),
            "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
            "  <dir>" +
                (root / "fonts").string() + "</dir>\n  <cachedir>" + (root / "cache").string() +
                "</cachedir>\n</fontconfig>\n");
  // Returned as a NAME=value entry, ready for ProgramOptions::env.
  return "FONTCONFIG_FILE=" + (root / "fonts.conf").string();
}

// Empty lines inside the text are kept, but the final line feed adds no extra entry: "a\n\nb\n"
// gives "a", "" and "b".
std::vector<std::string> lineList(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// Checks the order by walking the blocks instead of pinning the full list, so only a few families
// are named.
TEST(CliListFonts, SortedFamiliesAndFaces) {
  TempHome home;
  const ProgramOptions fonts{.env = {hermeticFonts(home)}};
  auto run = runNuvix(home, {"+list-fonts"}, fonts);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // The loop below checks a block's faces when it meets the empty line after it, so the last block
  // is only covered because the output ends with one too.
  ASSERT_TRUE(run.out.ends_with("\n\n")) << run.out;
  // A second run must give the same bytes, whatever order the fonts are found in.
  EXPECT_EQ(run.out, runNuvix(home, {"+list-fonts"}, fonts).out);
  // Blocks: a family, its faces indented and sorted, an empty line; families sorted.
  std::vector<std::string> families;
  std::vector<std::string> faces;
  for (const auto& line : lineList(run.out)) {
    if (line.empty()) {
      EXPECT_TRUE(std::is_sorted(faces.begin(), faces.end()));
      faces.clear();
    } else if (line.starts_with("  ")) {
      faces.push_back(line);
    } else {
      families.push_back(line);
    }
  }
  EXPECT_TRUE(std::is_sorted(families.begin(), families.end()));
  EXPECT_NE(std::find(families.begin(), families.end(), "JetBrains Mono"), families.end())
      << run.out;
  // Fixes the exact shape of a block: the family at the left edge, then its first face in sorted
  // order, indented by two spaces and with its full name.
  EXPECT_NE(run.out.find("JetBrains Mono\n  JetBrains Mono Bold\n"), std::string::npos) << run.out;

  // The family name holds spaces and travels as a single argument.
  auto one = runNuvix(home, {"+list-fonts", "--family=DejaVu Sans Mono"}, fonts);
  EXPECT_EQ(one.status, 0);
  EXPECT_TRUE(one.out.starts_with("DejaVu Sans Mono\n  DejaVu Sans Mono")) << one.out;
  // An unknown family gives empty output, while an empty name is the same as no filter.
  EXPECT_EQ(runNuvix(home, {"+list-fonts", "--family=No Such Family"}, fonts).out, "");
  EXPECT_EQ(runNuvix(home, {"+list-fonts", "--family="}, fonts).out, run.out);
  // A value that a switch does not take, an option without its value and a stray word all end with
  // status 1.
  for (const char* bad : {"--bold=yes", "--family", "mono"})
    EXPECT_EQ(runNuvix(home, {"+list-fonts", bad}, fonts).status, 1) << bad;
}

TEST(CliShowFace, ResultsAndReports) {
  TempHome home;
  const ProgramOptions fonts{.env = {hermeticFonts(home)}};
  // `out` is only a prefix, because the rest of the line can depend on the face that was chosen;
  // `err` has to match in full.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  // The bytes are the guillemets around the character and the opening quote before the face name.
  // The prefix stops there so that no particular font is required.
  const std::string a = "U+41 \xC2\xAB A \xC2\xBB found in face \xE2\x80\x9C";
  // Codepoint 10 is a line feed and is printed as the escape `\x0a`. 0x110000 lies one past the
  // last Unicode codepoint, 0x10FFFF, and is shown as the replacement character U+FFFD. In `cli:2`
  // the number is the argument's position, with the action itself as 1.
  const Case cases[] = {
      {{"+show-face"}, 1, "", "You must specify a codepoint with --cp or a string with --string\n"},
      {{"+show-face", "--cp="},
       1,
       "",
       "You must specify a codepoint with --cp or a string with --string\n"},
      {{"+show-face", "--cp=0x2500"},
       0,
       "U+2500 \xC2\xAB \xE2\x94\x80 \xC2\xBB is handled by Nuvix's internal sprites.\n",
       ""},
      {{"+show-face", "--cp=10"}, 0, "U+0A \xC2\xAB \\x0a \xC2\xBB", ""},
      {{"+show-face", "--cp=0x110000"}, 0, "U+110000 \xC2\xAB \xEF\xBF\xBD \xC2\xBB", ""},
      {{"+show-face", "--cp=0x"}, 1, "", "config error: cli:2:cp: invalid value \"0x\"\n"},
      {{"+show-face", "--cp=65_"}, 1, "", "config error: cli:2:cp: invalid value \"65_\"\n"},
      {{"+show-face", "--style=heavy", "--cp=65"},
       1,
       "",
       "config error: cli:2:style: invalid value \"heavy\", valid values are: regular, bold, "
       "italic, bold_italic\n"},
      {{"+show-face", "--presentation=color", "--cp=65"},
       1,
       "",
       "config error: cli:2:presentation: invalid value \"color\"\n"},
      {{"+show-face", "--string=\xff"},
       1,
       "",
       "Unable to parse string as unicode: error.InvalidUtf8\n"},
  };
  for (const auto& c : cases) {
    auto run = runNuvix(home, c.args, fonts);
    EXPECT_EQ(run.status, c.status) << c.args.back();
    EXPECT_TRUE(run.out.starts_with(c.out)) << c.args.back() << ": " << run.out;
    // Every string starts with an empty prefix, so a case that expects no output needs this
    // separate check.
    if (c.out.empty()) {
      EXPECT_EQ(run.out, "") << c.args.back();
    }
    EXPECT_EQ(run.err, c.err) << c.args.back();
  }
  // Every spelling of the letter A, and a text resolved one codepoint at a time.
  for (const char* cp : {"65", "0x41", "0X41", "0o101", "0b1000001", "+65", "6_5"}) {
    // All seven are 65: 0x41 is 4*16+1, 0o101 is 64+1 and 0b1000001 is 64+1. An underscore may
    // stand between digits, though `65_` is refused above.
    auto run = runNuvix(home, {"+show-face", std::string("--cp=") + cp}, fonts);
    EXPECT_EQ(run.status, 0) << cp;
    EXPECT_TRUE(run.out.starts_with(a)) << cp << ": " << run.out;
  }
  // The --cp codepoint comes first, then those of the string. The letter e and the combining
  // accent U+0301 stay two entries and are not composed into U+00E9, which makes three lines in
  // all.
  auto text = runNuvix(home, {"+show-face", "--cp=66", "--string=e\xCC\x81"}, fonts);
  EXPECT_EQ(text.status, 0);
  const auto lines = lineList(text.out);
  ASSERT_EQ(lines.size(), 3u) << text.out;
  EXPECT_TRUE(lines[0].starts_with("U+42 "));
  EXPECT_TRUE(lines[1].starts_with("U+65 "));
  EXPECT_TRUE(lines[2].starts_with("U+301 "));
}

TEST(CliListThemes, UnusualEntries) {
  TempHome home;
  // Two theme folders are in play: the resources folder given through the environment and the
  // user's own below the configuration home. `alpha` exists in both, with opposite brightness.
  const std::string resources = home.path() + "/resources";
  const std::string user = home.config() + "/nuvix/themes";
  writeFile(resources + "/themes/alpha", "background = #ffffff\n");
  writeFile(resources + "/themes/Ayu Light", "background = #000000\n");
  writeFile(resources + "/themes/.hidden", "palette = 1=#ff0000\n");
  // This one name is left out although `.hidden` is listed, so a leading dot alone does not
  // exclude a file. The directory `extra` is left out as well.
  writeFile(resources + "/themes/.DS_Store", "junk");
  std::filesystem::create_directories(resources + "/themes/extra");
  writeFile(user + "/alpha", "background = #101010\n");
  writeFile(user + "/ayu_light", "background = #f0f0f0\n");
  // A link to a file is a theme under the link's own name and belongs to the folder that holds the
  // link.
  std::filesystem::create_symlink(resources + "/themes/alpha", user + "/mine");
  std::filesystem::create_symlink(home.path() + "/nowhere", user + "/broken");
  const ProgramOptions env{.env = {"NUVIX_RESOURCES_DIR=" + resources}};

  auto all = runNuvix(home, {"+list-themes"}, env);
  EXPECT_EQ(all.status, 0);
  // The dangling link is left out with a warning; every other file or link is listed.
  EXPECT_EQ(all.err, "skipping theme " + user + "/broken: the link leads nowhere\n");
  const auto lines = lineList(all.out);
  // The six are `.hidden`, `alpha` twice, `Ayu Light`, `ayu_light` and `mine`.
  ASSERT_EQ(lines.size(), 6u) << all.out;
  EXPECT_EQ(lines[0], ".hidden (resources)");
  // Entries of the same name have no fixed order between them, so either is accepted.
  EXPECT_TRUE((lines[1] == "alpha (user)" && lines[2] == "alpha (resources)") ||
              (lines[1] == "alpha (resources)" && lines[2] == "alpha (user)"))
      << all.out;
  // Letter case does not count in the order: by plain bytes `Ayu Light` would come before `alpha`.
  // It precedes `ayu_light` because a space sorts before an underscore.
  EXPECT_EQ(lines[3], "Ayu Light (resources)");
  EXPECT_EQ(lines[4], "ayu_light (user)");
  EXPECT_EQ(lines[5], "mine (user)");

  // Each theme is judged by its own background: .hidden sets none and is dark by the
  // default background whatever was loaded before it.
  auto dark = runNuvix(home, {"+list-themes", "--color=dark"}, env);
  EXPECT_EQ(dark.status, 0);
  const auto dark_lines = lineList(dark.out);
  EXPECT_EQ(dark_lines, (std::vector<std::string>{".hidden (resources)", "alpha (user)",
                                                  "Ayu Light (resources)"}));
  // `mine` is judged by the file it leads to, #ffffff, but --path prints the link itself and not
  // its target.
  auto light = runNuvix(home, {"+list-themes", "--color=light", "--path"}, env);
  EXPECT_EQ(lineList(light.out),
            (std::vector<std::string>{"alpha (resources) " + resources + "/themes/alpha",
                                      "ayu_light (user) " + user + "/ayu_light",
                                      "mine (user) " + user + "/mine"}));
  EXPECT_EQ(runNuvix(home, {"+list-themes", "--plain"}, env).out, all.out);
  // The filter's values are matched with their letter case.
  EXPECT_EQ(runNuvix(home, {"+list-themes", "--color=Dark"}, env).status, 1);
}

// An empty file costs only a warning: the themes on either side of it are still listed and the
// status stays 0.
TEST(CliListThemes, AnEmptyThemeIsSkippedWithAWarning) {
  TempHome home;
  const std::string themes = home.path() + "/resources/themes";
  writeFile(themes + "/alpha", "background = #ffffff\n");
  writeFile(themes + "/empty", "");
  writeFile(themes + "/zeta", "background = #000000\n");
  auto run = runNuvix(home, {"+list-themes"},
                      {.env = {"NUVIX_RESOURCES_DIR=" + home.path() + "/resources"}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "alpha (resources)\nzeta (resources)\n");
  EXPECT_EQ(run.err, "skipping theme " + themes + "/empty: the file is empty\n");
}

// The program of the build tree finds its resources beside it, as the installed one
// does: the terminfo entry the build compiled marks the folder.
TEST(CliListThemes, TheBuildTreeFindsItsResources) {
  TempHome home;
  auto run = runNuvix(home, {"+list-themes"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The line feed in front makes sure the name starts its own line and is not the tail of a longer
  // one.
  EXPECT_NE(run.out.find("\nRed Sands (resources)\n"), std::string::npos);
  // The same folder has to serve the configuration loader: a theme that could not be found would
  // make the validation fail.
  writeFile(home.config() + "/nuvix/config.nuvix", "theme = Red Sands\n");
  auto valid = runNuvix(home, {"+validate-config"});
  EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
  EXPECT_EQ(valid.out, "");
}

TEST(CliListThemes, NothingFound) {
  TempHome home;
  // A copy of the program away from the build tree has no resources directory.
  const std::string lone = home.path() + "/bin/nuvix";
  std::filesystem::create_directories(home.path() + "/bin");
  std::filesystem::copy_file(NUVIX_PROGRAM, lone);
  // The copy must be executable for its owner, or it could not be started.
  std::filesystem::permissions(lone, std::filesystem::perms::owner_all);
  auto run = runNuvix(home, {"+list-themes"}, {.program = lone});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  // Both messages appear, and the second ends without a line feed.
  EXPECT_EQ(run.err,
            "Could not find the Nuvix resources directory. Please ensure that Nuvix is installed "
            "correctly.\nNo themes found, check to make sure that the themes were installed "
            "correctly.");
}

}  // namespace
}  // namespace nuvix::cli
