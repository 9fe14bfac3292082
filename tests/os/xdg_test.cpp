/*
 * Checks how an XDG directory path is built: a base, then "nuvix", then the optional subdirectory.
 * The base is the folder's own XDG variable when that is absolute, and otherwise the folder under
 * the home directory, taken from HOME or else from the account entry. Tests set the variables
 * through ScopedEnv first. Some call xdg::detail::dir with their own account lookup, so that the
 * result does not depend on the machine's accounts.
 */
#include "os/xdg.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <ostream>

#include <string>

#include "os/scoped_env.h"
#include "support/log_capture.h"

namespace nuvix::os {
namespace {

using testing::LogCapture;
using testing::ScopedEnv;

struct DirCase {
  const char* folder;
  const char* variable;  // the folder's XDG variable
  const char* value;     // nullptr: unset
  const char* subdir;    // nullptr: absent
  const char* expected;
};

void PrintTo(const DirCase& c, std::ostream* os) {
  *os << c.folder << " " << c.variable << "=" << (c.value ? c.value : "(unset)")
      << " subdir=" << (c.subdir ? c.subdir : "(absent)");
}

class XdgDir : public ::testing::TestWithParam<DirCase> {};

TEST_P(XdgDir, JoinsBaseCoreFolderAndSubdir) {
  const auto& c = GetParam();
  ScopedEnv home("HOME", "/home/u");
  ScopedEnv var(c.variable, c.value);
  xdg::Options options;
  // A null subdir leaves the option at its default, which differs from setting it to some text.
  if (c.subdir) options.subdir = c.subdir;
  auto path = xdg::dir(options, c.folder);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, c.expected);
}

// An empty or relative variable counts as unset, so "rel/cache" gives the path under HOME. With
// "/c" and "nuvix/sentry" the parts join to "/c/nuvix/nuvix/sentry".
INSTANTIATE_TEST_SUITE_P(
    Kinds, XdgDir,
    ::testing::Values(
        DirCase{".config", "XDG_CONFIG_HOME", "/x/conf", "nuvix/config",
                "/x/conf/nuvix/nuvix/config"},
        DirCase{".config", "XDG_CONFIG_HOME", nullptr, nullptr, "/home/u/.config/nuvix"},
        DirCase{".cache", "XDG_CACHE_HOME", nullptr, nullptr, "/home/u/.cache/nuvix"},
        DirCase{".cache", "XDG_CACHE_HOME", "", nullptr, "/home/u/.cache/nuvix"},
        DirCase{".cache", "XDG_CACHE_HOME", "rel/cache", nullptr, "/home/u/.cache/nuvix"},
        DirCase{".cache", "XDG_CACHE_HOME", "/c", "nuvix/sentry", "/c/nuvix/nuvix/sentry"},
        // The callers' subdirs start with the core's folder: the path holds it twice.
        DirCase{".local/state", "XDG_STATE_HOME", nullptr, "nuvix/crash",
                "/home/u/.local/state/nuvix/nuvix/crash"},
        DirCase{".local/state", "XDG_STATE_HOME", "/s", "nuvix/crash", "/s/nuvix/nuvix/crash"},
        // Another kind's variable does not apply.
        DirCase{".cache", "XDG_CONFIG_HOME", "/x/conf", nullptr, "/home/u/.cache/nuvix"}));

TEST(Xdg, LogsItsStepsWithTheBaseUsed) {
  ScopedEnv home("HOME", "/home/u");
  ScopedEnv var("XDG_CACHE_HOME", nullptr);
  LogCapture logs;
  ASSERT_TRUE(xdg::dir({}, ".cache"));
  // The whole list is compared, so an added, missing or reordered log line fails the test. The
  // last line shows the base before "nuvix" is appended.
  EXPECT_EQ(
      logs.stderrLines(),
      (std::vector<std::string>{
          "info(xdg): dir() called, os.tag=linux", "info(xdg): Taking iOS path",
          "info(xdg): iosDir called for: .cache", "info(xdg): iOS home path: /home/u/.cache"}));
}

TEST(Xdg, DoesNotCreateTheDirectory) {
  ScopedEnv home("HOME", "/nonexistent-nuvix-home");
  ScopedEnv var("XDG_CONFIG_HOME", nullptr);
  auto path = xdg::dir({.subdir = "nuvix/config"}, ".config");
  ASSERT_TRUE(path);
  struct stat st {};
  // stat must still fail for the home directory, which shows that building the path made no
  // directories.
  EXPECT_NE(::stat("/nonexistent-nuvix-home", &st), 0);
}

TEST(Xdg, HomeFallsBackToTheAccountEntry) {
  ScopedEnv home("HOME", nullptr);
  ScopedEnv var("XDG_CONFIG_HOME", nullptr);
  const struct ::passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  auto path = xdg::dir({}, ".config");
  ASSERT_TRUE(path);
  // No lookup is passed here, so the expected home comes from the real entry of the current user.
  EXPECT_EQ(*path, std::string(pw->pw_dir) + "/.config/nuvix");
}

TEST(Xdg, EmptyHomeIsNoHome) {
  ScopedEnv home("HOME", "");
  ScopedEnv var("XDG_CONFIG_HOME", nullptr);
  // HOME is set but empty, so the path can only succeed through the home this lookup supplies.
  auto path = xdg::detail::dir({}, ".config", []() -> Result<passwd::Entry, passwd::Error> {
    return passwd::Entry{.shell = {}, .home = "/from/passwd", .name = {}};
  });
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, "/from/passwd/.config/nuvix");
}

TEST(Xdg, NoHomeAnywhereIsAnError) {
  ScopedEnv home("HOME", nullptr);
  ScopedEnv var("XDG_STATE_HOME", nullptr);
  LogCapture logs;
  // The lookup succeeds but its entry has no home, so both sources are exhausted and the result is
  // NoHomeDir.
  auto path = xdg::detail::dir(
      {}, ".local/state", []() -> Result<passwd::Entry, passwd::Error> { return passwd::Entry{}; });
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), xdg::Error::NoHomeDir);
  EXPECT_TRUE(logs.hasStderrLine("error(xdg): NSHomeDirectory returned null"));
  // The base is logged only once a home is known, so this line must be absent after the error.
  EXPECT_FALSE(logs.systemContains("iOS home path"));
}

TEST(Xdg, AbsoluteVariableNeedsNoHome) {
  ScopedEnv home("HOME", nullptr);
  ScopedEnv var("XDG_STATE_HOME", "/state");
  // The same empty entry led to NoHomeDir above; success here shows that an absolute variable is
  // enough without any home.
  auto path = xdg::detail::dir(
      {}, ".local/state", []() -> Result<passwd::Entry, passwd::Error> { return passwd::Entry{}; });
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, "/state/nuvix");
}

}  // namespace
}  // namespace nuvix::os
