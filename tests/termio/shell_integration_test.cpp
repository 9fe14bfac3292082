/*
 * Checks how a shell's command and environment are changed so that it loads the integration
 * scripts. Each test starts from its own environment map, runs one setup call on it, and then
 * reads the result, the variables and often the log. A temporary resources directory supplies the
 * paths that setup opens. A shell that is not recognised is an ordinary result without a shell,
 * while text that outgrows a fixed buffer is an error.
 */
#include "termio/shell_integration.h"

#include <gtest/gtest.h>

#include "resources_fixture.h"
#include "support/log_capture.h"

namespace nuvix::termio::shell_integration {
namespace {

using config::ShellIntegration;
using config::ShellIntegrationFeatures;
using nuvix::testing::ResourcesDir;

// Builds a feature set from positional flags, so that a test states every one of these features
// and does not lean on the defaults.
ShellIntegrationFeatures features(bool cursor, bool sudo, bool title, bool ssh_env,
                                  bool ssh_terminfo, bool path) {
  ShellIntegrationFeatures f;
  f.cursor = cursor;
  f.sudo = sudo;
  f.title = title;
  f.ssh_env = ssh_env;
  f.ssh_terminfo = ssh_terminfo;
  f.path = path;
  return f;
}

// The value lists the enabled names in alphabetical order whatever the order of the fields: path
// comes last in the helper above but second in the text.
TEST(ShellFeatures, Table) {
  const std::pair<ShellIntegrationFeatures, const char*> cases[] = {
      {ShellIntegrationFeatures{}, "cursor,path,title"},
      {features(true, true, true, true, true, true), "cursor,path,ssh-env,ssh-terminfo,sudo,title"},
      {features(false, true, false, false, true, false), "ssh-terminfo,sudo"},
  };
  for (const auto& [f, want] : cases) {
    EnvMap env;
    ASSERT_TRUE(setupFeatures(env, f).ok());
    ASSERT_NE(env.get("NUVIX_SHELL_FEATURES"), nullptr);
    EXPECT_EQ(*env.get("NUVIX_SHELL_FEATURES"), want);
  }
  // Pins the length of the list with everything enabled: 33 letters and hyphens in the first five
  // names, 5 in the last and 5 commas make 43.
  EXPECT_EQ(std::string("cursor,path,ssh-env,ssh-terminfo,sudo,title").size(), 43u);
}

TEST(ShellFeatures, NoneKeepsAnInheritedValue) {
  EnvMap env;
  ASSERT_TRUE(env.put("NUVIX_SHELL_FEATURES", "inherited").ok());
  // With nothing enabled the variable is left alone; it is neither emptied nor removed.
  ASSERT_TRUE(setupFeatures(env, features(false, false, false, false, false, false)).ok());
  EXPECT_EQ(*env.get("NUVIX_SHELL_FEATURES"), "inherited");
}

TEST(ShellIntegrationSetup, ModeNoneStillPutsFeatures) {
  nuvix::testing::LogCapture logs;
  ResourcesDir res;
  EnvMap env;
  // Turning integration off stops the injection into the shell but not the feature list, which a
  // script loaded by hand can still read.
  auto r = setup(res.path(), Command::makeShell("zsh"), env, ShellIntegration::none, {});
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->shell);
  EXPECT_EQ(*env.get("NUVIX_SHELL_FEATURES"), "cursor,path,title");
  EXPECT_EQ(env.get("ZDOTDIR"), nullptr);
  EXPECT_TRUE(logs.hasStderrLine("info(io_exec): shell integration disabled by configuration"));
}

TEST(ShellIntegrationSetup, NoResourcesDirPutsNothing) {
  nuvix::testing::LogCapture logs;
  EnvMap env;
  auto r = setup(std::nullopt, Command::makeShell("zsh"), env, ShellIntegration::detect, {});
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->shell);
  // Without a resources directory even the feature list is left out, unlike with the mode none.
  EXPECT_EQ(env.size(), 0u);
  EXPECT_TRUE(
      logs.hasStderrLine("warning(io_exec): no resources dir set, shell integration disabled"));
}

TEST(ShellIntegrationSetup, DetectTable) {
  ResourcesDir res;
  struct Case {
    Command command;
    std::optional<Shell> want;
  };
  // The shell is recognised by the last part of the program's path, so directories, arguments and
  // even a trailing slash as in "/opt/bin/zsh/" do not matter.
  const Case cases[] = {
      {Command::makeShell("/usr/local/bin/fish -l"), Shell::fish},
      {Command::makeShell("/bin/sh"), std::nullopt},
      {Command::makeDirect({"/opt/bin/zsh/", "-i"}), Shell::zsh},
      {Command::makeShell("elvish"), Shell::elvish},
      {Command::makeShell("tcsh"), std::nullopt},
      {Command::makeShell(""), std::nullopt},
      {Command::makeDirect({}), std::nullopt},
      // The whole text "/bin/bash" is kept as it is, but /bin/bash -l is integrated.
      {Command::makeShell("/bin/bash"), std::nullopt},
      {Command::makeShell("/bin/bash -l"), Shell::bash},
      // A direct command is compared by its first argument.
      {Command::makeDirect({"/bin/bash", "-l"}), std::nullopt},
  };
  for (const auto& c : cases) {
    // A fresh capture for each case keeps a line logged by an earlier case from satisfying this
    // one.
    nuvix::testing::LogCapture logs;
    EnvMap env;
    auto r = setup(res.path(), c.command, env, ShellIntegration::detect, {});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->shell, c.want) << c.command.shell
                                << (c.command.args.empty() ? "" : c.command.args[0]);
    if (c.want) {
      EXPECT_TRUE(
          logs.hasStderrLine("info(io_exec): shell integration automatically injected shell=." +
                             std::string(enumName(*c.want))));
    } else {
      EXPECT_TRUE(logs.hasStderrLine(
          "warning(io_exec): shell could not be detected, no automatic shell integration will be "
          "injected"));
      // When no shell is detected, the command must come back exactly as given.
      EXPECT_EQ(r->command, c.command);
    }
  }
}

TEST(ShellIntegrationSetup, BashTable) {
  ResourcesDir res;
  struct Case {
    const char* command;
    std::optional<std::string> rewritten;  // none: not integrated
    const char* inject;
    std::optional<std::string> rcfile;
  };
  // The rewrite adds --posix after the program. --norc and --noprofile leave the command and
  // follow the "1" in the inject variable, and the argument of --rcfile or --init-file moves to
  // its own variable. Everything from "-" or "--" on is kept as it is. A flag group containing c,
  // or an explicit --posix, turns integration off.
  const Case cases[] = {
      {"bash -l", "bash --posix -l", "1", std::nullopt},
      {"bash --norc --noprofile", "bash --posix", "1 --norc --noprofile", std::nullopt},
      {"bash --rcfile ~/.myrc -i", "bash --posix -i", "1", "~/.myrc"},
      {"bash --init-file x", "bash --posix", "1", "x"},
      {"bash -- -c x", "bash --posix -- -c x", "1", std::nullopt},
      {"bash - --norc", "bash --posix - --norc", "1", std::nullopt},
      {"bash -ic ls", std::nullopt, nullptr, std::nullopt},
      {"bash --posix", std::nullopt, nullptr, std::nullopt},
      {"/usr/bin/bash \"-l\" --login", "/usr/bin/bash --posix -l --login", "1", std::nullopt},
  };
  for (const auto& c : cases) {
    EnvMap env;
    // Bash in POSIX mode reads the file named by ENV when it starts interactively. Setup therefore
    // points ENV at the integration script and must keep the user's value elsewhere.
    ASSERT_TRUE(env.put("ENV", "/home/u/.envrc").ok());
    auto r = setup(res.path(), Command::makeShell(c.command), env, ShellIntegration::detect, {});
    ASSERT_TRUE(r.ok()) << c.command;
    // For a command that is not integrated, the user's ENV has to survive and no inject variable
    // may be left behind.
    if (!c.rewritten) {
      EXPECT_FALSE(r->shell) << c.command;
      EXPECT_EQ(env.get("NUVIX_BASH_INJECT"), nullptr) << c.command;
      EXPECT_EQ(*env.get("ENV"), "/home/u/.envrc");
      continue;
    }
    EXPECT_EQ(r->shell, Shell::bash) << c.command;
    EXPECT_EQ(r->command, Command::makeShell(*c.rewritten));
    EXPECT_EQ(*env.get("NUVIX_BASH_INJECT"), c.inject) << c.command;
    const std::string* rc = env.get("NUVIX_BASH_RCFILE");
    // The lookup gives a null pointer for an unset variable; turning it into an empty optional
    // lets one comparison cover both kinds of case.
    EXPECT_EQ(rc ? std::optional<std::string>(*rc) : std::nullopt, c.rcfile) << c.command;
    EXPECT_EQ(*env.get("NUVIX_BASH_ENV"), "/home/u/.envrc");
    EXPECT_EQ(*env.get("ENV"), res.path() + "/shell-integration/bash/nuvix.bash");
  }
}

TEST(ShellIntegrationSetup, BashFlagsPastTheirBufferFail) {
  ResourcesDir res;
  EnvMap env;
  // Each flag adds 7 bytes with its space to the leading "1": five make 36, past the 32 available,
  // while four make 29.
  auto r = setup(res.path(), Command::makeShell("bash --norc --norc --norc --norc --norc"), env,
                 ShellIntegration::detect, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), Error::WriteFailed);
  // Four fit in the 32 bytes.
  EXPECT_TRUE(setup(res.path(), Command::makeShell("bash --norc --norc --norc --norc"), env,
                    ShellIntegration::detect, {})
                  .ok());
}

TEST(ShellIntegrationSetup, MissingBashScriptOnlyDisablesIntegration) {
  nuvix::testing::LogCapture logs;
  ResourcesDir res(/*with_bash_script=*/false);
  EnvMap env;
  auto r = setup(res.path(), Command::makeShell("bash -l"), env, ShellIntegration::detect, {});
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->shell);
  EXPECT_EQ(*env.get("NUVIX_BASH_INJECT"), "1");  // put before the open failed
  // ENV is set only once the script could be opened, so bash is not pointed at a file that is not
  // there.
  EXPECT_EQ(env.get("ENV"), nullptr);
  EXPECT_TRUE(logs.hasStderrLine("warning(shell_integration): unable to open " + res.path() +
                                 "/shell-integration/bash/nuvix.bash: error.FileNotFound"));
}

TEST(ShellIntegrationSetup, ForcedZshWhateverTheCommand) {
  ResourcesDir res;
  EnvMap env;
  ASSERT_TRUE(env.put("ZDOTDIR", "/home/u/.zsh").ok());
  // A forced shell skips detection: the command names sh, is passed on unchanged, and still gets
  // the zsh variables.
  auto r = setup(res.path(), Command::makeShell("/bin/sh"), env, ShellIntegration::zsh, {});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->shell, Shell::zsh);
  EXPECT_EQ(r->command, Command::makeShell("/bin/sh"));
  EXPECT_EQ(*env.get("ZDOTDIR"), res.path() + "/shell-integration/zsh");
  // ZDOTDIR now names the integration directory, so the user's own value is kept here for later
  // use.
  EXPECT_EQ(*env.get("NUVIX_ZSH_ZDOTDIR"), "/home/u/.zsh");
}

TEST(ShellIntegrationSetup, OverlongResourcesDirIsNoSpaceLeft) {
  EnvMap env;
  // The suffix "/shell-integration/zsh" adds 22 characters to the 1010, which gives 1032. The call
  // fails and does not go on with a shortened path.
  auto r =
      setup(std::string(1010, 'r'), Command::makeShell("zsh"), env, ShellIntegration::detect, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), Error::NoSpaceLeft);
}

TEST(ShellXdgDataDirs, IntegrationDirectoryComesFirst) {
  ResourcesDir res;
  const std::string dir = res.path() + "/shell-integration";
  struct Case {
    const char* inherited;  // nullptr: unset
    std::string want;
  };
  // Unset and empty differ: an unset variable gets the two standard directories appended, while an
  // empty one gives the integration directory alone, with no trailing colon.
  const Case cases[] = {
      {nullptr, dir + ":/usr/local/share:/usr/share"},
      {"", dir},
      {"/opt/share", dir + ":/opt/share"},
  };
  for (const auto& c : cases) {
    EnvMap env;
    if (c.inherited) {
      ASSERT_TRUE(env.put("XDG_DATA_DIRS", c.inherited).ok());
    }
    auto r = setupXdgDataDirs(res.path(), env);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(*r);
    EXPECT_EQ(*env.get("XDG_DATA_DIRS"), c.want);
    // The added directory is also put in a variable of its own, which identifies it apart from the
    // rest of the list.
    EXPECT_EQ(*env.get("NUVIX_SHELL_INTEGRATION_XDG_DIR"), dir);
  }
}

TEST(ShellXdgDataDirs, MissingDirectoryIsFalse) {
  nuvix::testing::LogCapture logs;
  EnvMap env;
  auto r = setupXdgDataDirs("/nonexistent/nuvix", env);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(*r);
  // The directory is tried before anything is put, so a failure leaves the environment untouched.
  EXPECT_EQ(env.size(), 0u);
  EXPECT_TRUE(logs.hasStderrLine(
      "warning(shell_integration): unable to open /nonexistent/nuvix/shell-integration: "
      "error.FileNotFound"));
}

}  // namespace
}  // namespace nuvix::termio::shell_integration
