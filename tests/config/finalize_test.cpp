/*
 * Checks what finalize makes of a Config once its values have been read. A test fills a record
 * through cli or parseIntoField, calls finalize on it, then looks at the fields, the diagnostics
 * and sometimes the log. HOME and XDG_CONFIG_HOME point into a fresh temporary directory while the
 * resources directory is the one in the source tree, so a theme lookup meets an empty user
 * location first and the shipped themes second. Records and clones made inside a test are released
 * there with deinit; the fixture releases its own.
 */
#include "config/finalize.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "config/clone.h"
#include "config/files.h"
#include "config/load.h"
#include "config/process.h"
#include "os/passwd.h"
#include "os/scoped_env.h"
#include "os/temp_dir.h"
#include "support/log_capture.h"

namespace nuvix::config {
namespace {

std::string resources() {
  return std::string(NUVIX_SOURCE_DIR) + "/resources";
}

struct Finalize : ::testing::Test {
  void SetUp() override {
    cfg = *Config::makeDefault(Allocator::heap());
    auto t = os::TempDir::init();
    ASSERT_TRUE(t.ok());
    tmp.emplace(std::move(*t));
    char real[4096];
    // The entry under /proc/self/fd is a symbolic link to the open directory, and realpath turns
    // it into an absolute name without links. The expected messages are built from this same text,
    // so they can be compared exactly.
    ASSERT_NE(::realpath(("/proc/self/fd/" + std::to_string(tmp->dirFd())).c_str(), real), nullptr);
    dir = real;
    saved_home = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/xdg").c_str(), 1);
    process::setResourcesDir(resources());
  }
  void TearDown() override {
    process::setArgs(0, nullptr);
    cfg.deinit();
    setenv("HOME", saved_home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
  }
  // argv is a member so that the pointer array handed to setArgs outlives this call; TearDown
  // clears the process arguments before the array goes. The program name takes index 0, which puts
  // the caller's first argument at index 1. A failing ASSERT ends this helper, not the test that
  // called it.
  void cli(std::vector<const char*> args) {
    argv = std::move(args);
    argv.insert(argv.begin(), "velmoterm");
    process::setArgs(static_cast<int>(argv.size()), argv.data());
    ASSERT_TRUE(loadCliArgs(cfg, Allocator::heap()).ok());
  }
  std::vector<std::string> diagnostics() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < cfg._diagnostics.size(); ++i)
      out.emplace_back(cfg._diagnostics.text(i));
    return out;
  }
  Config cfg;
  std::optional<os::TempDir> tmp;
  std::string dir, saved_home;
  std::vector<const char*> argv;
};

using V = std::vector<std::string>;

TEST_F(Finalize, AppStartUpArgumentsApplyTheTheme) {
  cli({"--theme=Red Sands", "--cursor-style=bar", "--window-padding-x=2", "--window-padding-y=2",
       "--window-padding-balance=true", "--window-padding-color=background"});
  ASSERT_TRUE(finalize(cfg).ok());
  EXPECT_EQ(diagnostics(), V{});
  // No argument sets a colour, so the background, foreground and palette values come from the
  // theme.
  EXPECT_EQ(cfg.background, rgb(0x1f1612));
  EXPECT_EQ(cfg.foreground, rgb(0xecdcc8));
  EXPECT_EQ(cfg.palette[1], rgb(0xd0573f));
  EXPECT_EQ(cfg.cursor_style, CursorStyle::bar);
  EXPECT_TRUE(cfg.window_padding_balance);
  EXPECT_EQ(cfg.window_theme, WindowTheme::auto_);
  // A single theme name does not depend on light or dark, so the record is not marked as
  // conditional on the theme and window_theme stays auto_.
  EXPECT_FALSE(cfg._conditional_set.contains(conditional::Key::theme));
  EXPECT_EQ(cfg._replay_steps[0].kind, ReplayStep::Kind::conditional_argument);
}

TEST_F(Finalize, DarkToLightRebuildAndTheUserWins) {
  cfg._conditional_state.theme = conditional::Theme::dark;
  cli({"--theme=light:Paper Dune,dark:Red Sands", "--foreground=#123456"});
  ASSERT_TRUE(finalize(cfg).ok());
  EXPECT_EQ(diagnostics(), V{});
  EXPECT_EQ(cfg.background, rgb(0x1f1612));
  // The theme is applied beneath the user's own values, so the explicit foreground holds here and
  // again after the switch to light.
  EXPECT_EQ(cfg.foreground, rgb(0x123456));
  EXPECT_EQ(cfg.window_theme, WindowTheme::system);
  EXPECT_TRUE(cfg._conditional_set.contains(conditional::Key::theme));

  conditional::State dark = cfg._conditional_state;
  // An unchanged state succeeds without a value: there is nothing to rebuild and no second record
  // to release.
  EXPECT_FALSE(changeConditionalState(cfg, dark)->has_value());
  conditional::State light = dark;
  light.theme = conditional::Theme::light;
  auto rebuilt = changeConditionalState(cfg, light);
  ASSERT_TRUE(rebuilt.ok() && rebuilt->has_value());
  // The record is copied out of the result as a plain value, so l is the one to deinit and rebuilt
  // must not be released as well.
  Config l = **rebuilt;
  EXPECT_EQ(l.background, rgb(0xf6efe4));
  EXPECT_EQ(l.foreground, rgb(0x123456));
  EXPECT_EQ(l.palette[15], rgb(0xfbf7f0));
  EXPECT_EQ(l.cursor_color, TerminalColor::of(rgb(0xb4532a)));
  // Back to dark: every value of the dark record again.
  auto back = changeConditionalState(l, dark);
  ASSERT_TRUE(back.ok() && back->has_value());
  Config d = **back;
  // d was built from l, not from cfg. The light record must therefore still carry what is needed
  // to return to the dark theme.
  EXPECT_EQ(d.background, cfg.background);
  EXPECT_EQ(d.foreground, cfg.foreground);
  EXPECT_EQ(d.palette, cfg.palette);
  EXPECT_EQ(d.cursor_color, cfg.cursor_color);
  EXPECT_EQ(d.selection_background, cfg.selection_background);
  EXPECT_EQ(d.cursor_text, cfg.cursor_text);
  d.deinit();
  l.deinit();
}

TEST_F(Finalize, ThemeProblemsAreDiagnostics) {
  ASSERT_TRUE(parseIntoField(cfg, "theme", "sub/name").ok());
  // A theme that cannot be used does not make finalize fail. A name with a separator is refused
  // outright with one message, whereas a plain name that is not found gives one message per
  // location tried, the user's directory before the resources.
  ASSERT_TRUE(finalize(cfg).ok());
  EXPECT_EQ(diagnostics(),
            V{"theme \"sub/name\" cannot include path separators unless it is an absolute path"});

  Config other = *Config::makeDefault(Allocator::heap());
  ASSERT_TRUE(parseIntoField(other, "theme", "Nowhere").ok());
  ASSERT_TRUE(finalize(other).ok());
  ASSERT_EQ(other._diagnostics.size(), 2u);
  EXPECT_EQ(other._diagnostics.text(0),
            "theme \"Nowhere\" not found, tried path \"" + dir + "/xdg/nuvix/themes/Nowhere\"");
  EXPECT_EQ(other._diagnostics.text(1),
            "theme \"Nowhere\" not found, tried path \"" + resources() + "/themes/Nowhere\"");
  other.deinit();
}

TEST_F(Finalize, DerivedDefaultsAndClamps) {
  testing::LogCapture logs;
  // Width 5 rises to 10 and height 3 to 4, contrast 30 falls to 21 and opacity 1.5 to 1. The bold
  // family, left unset, takes "A" from font-family, while the italic one keeps its own "B".
  for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
           {"font-family", "A"},
           {"font-family-italic", "B"},
           {"window-width", "5"},
           {"window-height", "3"},
           {"minimum-contrast", "30"},
           {"faint-opacity", "1.5"},
           {"working-directory", "inherit"},
           {"link-url", "false"},
           {"quit-after-last-window-closed-delay", "4999ms"}})
    ASSERT_TRUE(parseIntoField(cfg, k, v).ok()) << k;
  ASSERT_TRUE(finalize(cfg).ok());
  EXPECT_EQ(cfg.font_family_bold.list[0], "A");
  EXPECT_EQ(cfg.font_family_italic.list[0], "B");
  EXPECT_EQ(cfg.window_width, 10u);
  EXPECT_EQ(cfg.window_height, 4u);
  EXPECT_EQ(cfg.minimum_contrast, 21.0);
  EXPECT_EQ(cfg.faint_opacity, 1.0);
  EXPECT_EQ(cfg.click_repeat_interval, 500u);
  EXPECT_FALSE(cfg.working_directory.has_value());
  EXPECT_TRUE(cfg.link.list.empty());
  EXPECT_EQ(cfg.auto_update_channel, AutoUpdateChannel::tip);
  EXPECT_TRUE(logs.hasStderrLine(
      "warning(config): quit-after-last-window-closed-delay is set to a very short value (4s "
      "999ms), which might cause problems"));
  std::string t;
  // The count is in nanoseconds: 1,000,001,000 is one second plus 1,000 ns, or 1 µs. The
  // milliseconds are zero and are left out. The two escaped bytes are the micro sign in UTF-8.
  formatDuration(Duration{1'000'001'000}, t);
  EXPECT_EQ(t, "1s 1\xC2\xB5s");
}

TEST_F(Finalize, ConfiguredCommandIsLoggedInItsStructuralForm) {
  testing::LogCapture logs;
  ASSERT_TRUE(parseIntoField(cfg, "command", "ls -l").ok());
  ASSERT_TRUE(finalize(cfg).ok());
  // The command is logged as the decimal values of its bytes: 108 is l, 115 is s, 32 the space and
  // 45 the hyphen, which spells "ls -l".
  EXPECT_TRUE(logs.hasStderrLine(
      "info(config): shell src=config value=.{ .shell = { 108, 115, 32, 45, 108 } }"))
      << logs.stderrText();
}

// The shell comes from SHELL on a command-line launch whatever the working directory;
// otherwise, or without SHELL, from the account entry. A home working directory always
// becomes the account's home.
TEST_F(Finalize, ShellAndWorkingDirectoryByLaunchKind) {
  const auto entry = os::passwd::get();
  ASSERT_TRUE(entry.ok());
  const std::optional<std::string> account_shell = entry->shell;
  const std::optional<std::string> account_home = entry->home;
  struct Case {
    const char* term_program;
    const char* shell;
    const char* working_directory;  // nullptr: not set
    std::optional<std::string> want_command;
    std::optional<std::string> want_directory;
  };
  // A non-empty TERM_PROGRAM marks the command-line launch; unset and empty both count as the
  // other kind. SHELL differs: set but empty, it is still used and gives an empty command. Without
  // a working directory, the command-line launch leaves it unset and the other kind takes the
  // account's home. HOME names the temporary directory here, so the home rows also show that the
  // account entry is used instead.
  const Case cases[] = {
      {"velmoterm", "/bin/zsh", "home", "/bin/zsh", account_home},
      {"velmoterm", "/bin/zsh", nullptr, "/bin/zsh", std::nullopt},
      {"velmoterm", "/bin/zsh", "/tmp", "/bin/zsh", "/tmp"},
      {"velmoterm", "", "home", "", account_home},
      {"velmoterm", nullptr, "home", account_shell, account_home},
      {nullptr, "/bin/zsh", nullptr, account_shell, account_home},
      {"", "/bin/zsh", "/tmp", account_shell, "/tmp"},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.term_program ? c.term_program : "(unset)") + " " +
                              (c.shell ? c.shell : "(unset)") + " " +
                              (c.working_directory ? c.working_directory : "(unset)");
    // Both variables have to be in place before finalize runs, and they last until the end of this
    // round.
    testing::ScopedEnv term_program("TERM_PROGRAM", c.term_program);
    testing::ScopedEnv shell("SHELL", c.shell);
    Config one = *Config::makeDefault(Allocator::heap());
    if (c.working_directory) {
      ASSERT_TRUE(parseIntoField(one, "working-directory", c.working_directory).ok());
    }
    ASSERT_TRUE(finalize(one).ok()) << label;
    std::optional<std::string> command;
    if (one.command) {
      EXPECT_EQ(one.command->tag, Command::Tag::shell) << label;
      command = std::string(one.command->shell);
    }
    EXPECT_EQ(command, c.want_command) << label;
    std::optional<std::string> directory;
    if (one.working_directory) directory = std::string(*one.working_directory);
    EXPECT_EQ(directory, c.want_directory) << label;
    one.deinit();
  }
}

// A command-line binding of a very long key sequence is stored, finalised, cloned and
// freed like any other.
TEST_F(Finalize, VeryLongKeySequenceFromTheCommandLine) {
  std::string arg = "--keybind=";
  // 30,000 leading keys and the final b make a sequence of 30,001 triggers in an argument of
  // 60,016 characters.
  for (int i = 0; i < 30'000; ++i)
    arg += "a>";
  arg += "b=quit";
  cli({arg.c_str()});
  ASSERT_TRUE(finalize(cfg).ok());
  EXPECT_EQ(diagnostics(), V{});
  auto copy = clone(cfg, Allocator::heap());
  ASSERT_TRUE(copy.ok());
  const auto* v = copy->keybind.set->get(input::Binding::Trigger::unicode('a'));
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->isLeader());
  copy->deinit();
}

}  // namespace
}  // namespace nuvix::config
