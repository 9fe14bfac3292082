// +show-config, +list-keybinds and +validate-config as a user runs them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "run_program.h"

namespace nuvix::cli {
namespace {

using testing::runNuvix;
using testing::TempHome;
using testing::writeFile;

// Builds the path of the default configuration file; the expected messages start with it.
std::string configPath(const TempHome& home) {
  return home.config() + "/nuvix/config.nuvix";
}

TEST(CliShowConfig, DefaultsAndChanges) {
  TempHome home;
  // No file yet: the template is created, and nothing differs from the defaults.
  auto none = runNuvix(home, {"+show-config"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "");
  EXPECT_EQ(runNuvix(home, {"+show-config", "--docs"}).out, "");

  writeFile(configPath(home),
            "font-size = 15\nbogus-key = 1\nkeybind = ctrl+shift+x=quit\ntitle = \"  t \"\n");
  auto changed = runNuvix(home, {"+show-config"});
  EXPECT_EQ(changed.status, 0);
  // Keybinds are printed as a full list led by "keybind = clear", so loading the text replaces the
  // default bindings instead of adding to them.
  EXPECT_TRUE(changed.out.starts_with("font-size = 15\ntitle = \"  t \"\nkeybind = clear\n"))
      << changed.out;
  EXPECT_NE(changed.out.find("\nkeybind = ctrl+shift+x=quit\n"), std::string::npos);
  // What the loader rejected is said on standard error.
  EXPECT_EQ(changed.err, configPath(home) + ":2:bogus-key: unknown field\n");

  // Options still at their defaults appear too, such as the empty font-family, next to the changed
  // font-size.
  auto whole = runNuvix(home, {"+show-config", "--changes-only=false"});
  EXPECT_TRUE(whole.out.starts_with("font-family = \n")) << whole.out.substr(0, 80);
  EXPECT_NE(whole.out.find("\nfont-size = 15\n"), std::string::npos);

  // --default leaves the user's file out of it: font-size is 12 again and the bogus key draws no
  // message. Adding --changes-only does not empty the output.
  auto defaults = runNuvix(home, {"+show-config", "--default"});
  EXPECT_EQ(defaults.out, runNuvix(home, {"+show-config", "--default", "--changes-only"}).out);
  EXPECT_NE(defaults.out.find("\nfont-size = 12\n"), std::string::npos);
  EXPECT_EQ(defaults.err, "");

  auto docs = runNuvix(home, {"+show-config", "--default", "--docs"});
  EXPECT_TRUE(docs.out.starts_with("# The font families to use.\n# \n"));
  EXPECT_EQ(runNuvix(home, {"+show-config", "--default", "--docs="}).out, defaults.out);
}

TEST(CliShowConfig, BadOptions) {
  TempHome home;
  // "--font-size=12" is a valid configuration key but no option of this action.
  for (const char* bad : {"--verbose", "--docs=maybe", "--font-size=12"}) {
    auto run = runNuvix(home, {"+show-config", bad});
    EXPECT_EQ(run.status, 1) << bad;
    EXPECT_EQ(run.out, "") << bad;
  }
}

TEST(CliShowConfig, OutputLoadsBackAsTheSameConfiguration) {
  TempHome home;
  // The values are ones that a careless printer would alter: outer spaces, quotes within quotes, a
  // "global:" prefix, a percentage and an indexed palette entry.
  writeFile(configPath(home),
            "font-family = \"  Spaced Mono \"\ntitle = \"\"quoted\"\"\n"
            "keybind = global:ctrl+grave_accent=toggle_quick_terminal\n"
            "env = A=1\nadjust-cell-height = 20%\npalette = 1=#ff0000\n");
  auto first = runNuvix(home, {"+show-config"});
  // Fatal, because the output is about to become the configuration file.
  ASSERT_EQ(first.status, 0);
  // The printed text as the configuration: it prints itself again.
  writeFile(configPath(home), first.out);
  auto second = runNuvix(home, {"+show-config"});
  // Equal output shows that nothing was lost on the second pass, and the empty standard error that
  // each printed line was accepted.
  EXPECT_EQ(second.out, first.out);
  EXPECT_EQ(second.err, "");
}

TEST(CliListKeybinds, DeterministicAndFlagsKept) {
  TempHome home;
  auto defaults = runNuvix(home, {"+list-keybinds", "--default"});
  EXPECT_EQ(defaults.status, 0);
  EXPECT_TRUE(defaults.out.starts_with("keybind = ")) << defaults.out.substr(0, 80);
  // Separate processes must agree, so the order may not depend on anything that varies between
  // runs, such as addresses.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(runNuvix(home, {"+list-keybinds", "--default"}).out, defaults.out);
  EXPECT_EQ(runNuvix(home, {"+list-keybinds", "--default", "--plain"}).out, defaults.out);
  EXPECT_EQ(runNuvix(home, {"+list-keybinds", "--default"}, {.tty = true}).out, defaults.out);
  EXPECT_EQ(runNuvix(home, {"+list-keybinds", "--plain=maybe"}).status, 1);
  EXPECT_EQ(runNuvix(home, {"+list-keybinds", "--font-size=12"}).status, 1);

  // The leading clear drops the default bindings, so the output is exactly these three, in file
  // order and with "global:" kept.
  writeFile(configPath(home),
            "keybind = clear\nkeybind = global:ctrl+a=new_window\nkeybind = b=new_tab\n"
            "keybind = t/x=quit\n");
  auto mine = runNuvix(home, {"+list-keybinds"});
  EXPECT_EQ(mine.out,
            "keybind = global:ctrl+a=new_window\nkeybind = b=new_tab\nkeybind = t/x=quit\n");
  auto docs = runNuvix(home, {"+list-keybinds", "--docs"});
  EXPECT_TRUE(docs.out.starts_with("\n# new_window\n#   Open a new window.\n#   \n")) << docs.out;
  // A binding follows the documentation of its action, but the sequence t/x=quit is printed
  // without any.
  EXPECT_TRUE(
      docs.out.ends_with("keybind = global:ctrl+a=new_window\n\n# new_tab\n#   Open a new tab.\n"
                         "keybind = b=new_tab\nkeybind = t/x=quit\n"));
  // The file now has its own bindings, and --default must still ignore them.
  EXPECT_EQ(runNuvix(home, {"+list-keybinds", "--default"}).out, defaults.out);

  writeFile(configPath(home), "keybind = clear\n");
  // An empty set prints a "keybind = " line rather than nothing.
  EXPECT_EQ(runNuvix(home, {"+list-keybinds"}).out, "keybind = \n");
}

TEST(CliValidateConfig, Cases) {
  TempHome home;
  auto clean = runNuvix(home, {"+validate-config"});
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.out, "");

  const std::string bad = home.path() + "/bad.nuvix";
  writeFile(bad, "font-size = huge\nnot-a-key = 1\n\nkeybind = nonsense\n");
  auto three = runNuvix(home, {"+validate-config", "--config-file=bad.nuvix"});
  EXPECT_EQ(three.status, 1);
  // The relative name is reported as an absolute path. The keybind message is checked up to its
  // key, and the newline count below makes sure nothing follows it.
  EXPECT_TRUE(three.out.starts_with(bad + ":1:font-size: invalid value \"huge\"\n" + bad +
                                    ":2:not-a-key: unknown field\n" + bad + ":4:keybind: "))
      << three.out;
  EXPECT_EQ(std::count(three.out.begin(), three.out.end(), '\n'), 3);
  // A link shows as its target; the later option wins; an empty one checks the default.
  std::filesystem::create_symlink(bad, home.path() + "/link.nuvix");
  EXPECT_EQ(runNuvix(home, {"+validate-config", "--config-file=link.nuvix"}).out, three.out);
  // The file "x" does not exist, so this would fail if the earlier option were still used.
  EXPECT_EQ(runNuvix(home, {"+validate-config", "--config-file=x", "--config-file=bad.nuvix"}).out,
            three.out);
  EXPECT_EQ(runNuvix(home, {"+validate-config", "--config-file="}).status, 0);

  // The default file's problems are not reported for another file.
  writeFile(configPath(home), "oops = 1\n");
  const std::string good = home.path() + "/good.nuvix";
  writeFile(good, "font-size = 14\n");
  auto other = runNuvix(home, {"+validate-config", "--config-file=" + good});
  EXPECT_EQ(other.status, 0);
  EXPECT_EQ(other.out, "");
  auto own = runNuvix(home, {"+validate-config"});
  EXPECT_EQ(own.status, 1);
  EXPECT_EQ(own.out, configPath(home) + ":1:oops: unknown field\n");

  struct Failure {
    std::vector<std::string> args;
    std::string err;
  };
  writeFile(home.path() + "/empty.nuvix", "");
  std::filesystem::create_directories(home.path() + "/dir.nuvix");
  // These cases give nothing to check, so the error goes to standard error and standard output
  // stays empty; problems inside a file are listed on standard output, as above.
  const Failure failures[] = {
      {{"+validate-config", "--config-file=missing.nuvix"}, "error.FileNotFound"},
      {{"+validate-config", "--config-file=empty.nuvix"}, "error.FileIsEmpty"},
      {{"+validate-config", "--config-file=dir.nuvix"}, "error.NotAFile"},
      {{"+validate-config", "--config-file", "bad.nuvix"}, "error.ValueRequired"},
      {{"+validate-config", "--font-size=3"}, "error.InvalidField"},
  };
  for (const auto& f : failures) {
    auto run = runNuvix(home, f.args);
    EXPECT_EQ(run.status, 1) << f.args[1];
    EXPECT_EQ(run.out, "") << f.args[1];
    EXPECT_NE(run.err.find(f.err), std::string::npos) << f.args[1] << ": " << run.err;
  }
}

// A default file that exists and cannot be read is no valid configuration: the terminal
// would start without it. An empty one is valid.
TEST(CliValidateConfig, AnUnreadableDefaultFileFails) {
  struct Case {
    // Also selects the root exception and the message prefix in the loop below, so a renamed case
    // needs both changed.
    std::string name;
    std::function<void(const std::string& path)> make;
    std::string out;  // after the file's path
  };
  // Opening a named pipe for reading would wait for a writer, so its type must be noticed first.
  // The link points at itself and cannot be resolved.
  const Case cases[] = {
      {"named pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
       ": file type is named_pipe\n"},
      {"link loop", [](const std::string& p) { std::filesystem::create_symlink(p, p); },
       ": error.SymLinkLoop\n"},
      {"no permission",
       [](const std::string& p) {
         // Written before the mode is cleared, since afterwards the file could not be opened for
         // writing.
         writeFile(p, "font-size = 14\n");
         ::chmod(p.c_str(), 0);
       },
       ": error.AccessDenied\n"},
  };
  for (const auto& c : cases) {
    if (c.name == "no permission" && ::geteuid() == 0) continue;  // root reads it anyway
    // A new home per case, so that the pipe or link of the previous one is not in the way.
    TempHome home;
    const std::string path = configPath(home);
    // mkfifo and create_symlink do not create missing parent folders.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    c.make(path);
    auto run = runNuvix(home, {"+validate-config"});
    EXPECT_EQ(run.status, 1) << c.name;
    // The pipe is passed over on account of its type, the other two fail when read; the wording
    // differs accordingly.
    const std::string prefix = c.name == "named pipe" ? "not reading" : "error reading";
    EXPECT_EQ(run.out, prefix + " config file " + path + c.out) << c.name;
  }
  TempHome home;
  // The default file may be empty, whereas an empty file named with --config-file fails with
  // FileIsEmpty.
  writeFile(configPath(home), "");
  auto empty = runNuvix(home, {"+validate-config"});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "");
}

}  // namespace
}  // namespace nuvix::cli
