// The built-in arguments, the manual page's revision check, the logging report and the
// self-test.
#include <fstream>

#include "app/runtime/runtime_fixture.h"
#include "runtime/config_args.h"
#include "runtime/probe.h"
#include "runtime/velmo_log.h"

namespace velmoterm::runtime::testing {
namespace {

using C = VelmoTermNuvixConfig;

TEST(ConfigArgs, TheSixArgumentsAndTheirTexts) {
  EXPECT_EQ(
      C::appInitialization().cliArguments(),
      (std::vector<std::string>{"--theme=Red Sands", "--cursor-style=bar", "--window-padding-x=2",
                                "--window-padding-y=2", "--window-padding-balance=true",
                                "--window-padding-color=background"}));
  EXPECT_EQ(C::WindowPadding({2, 2}).cliValue(), "2");
  EXPECT_EQ(C::WindowPadding({2, 4}).cliValue(), "2,4");
  EXPECT_EQ(C::WindowPadding({4, 2}).cliValue(), "4,2");
  EXPECT_EQ(C::WindowPadding({0, 0}).cliValue(), "0");
  EXPECT_EQ(C::rawValue(C::CursorStyle::blockHollow), "block_hollow");
  EXPECT_EQ(C::rawValue(C::WindowPaddingColor::extendAlways), "extend-always");
  EXPECT_EQ(C::rawValue(C::WindowPaddingBalance::disabled), "false");
  EXPECT_EQ(C::ThemeName(" \tRed Sands\n").value(), "Red Sands");
  C::Initialization other = C::appInitialization();
  EXPECT_EQ(other, C::appInitialization());
  other.windowPaddingY = {2, 3};
  EXPECT_FALSE(other == C::appInitialization());
}

TEST(ConfigArgsDeathTest, AnEmptyThemeNameIsAProgrammingError) {
  EXPECT_DEATH(C::ThemeName(" \n\t "), "nuvix theme name must be non-empty");
}

TEST(ConfigArgs, TheManualPageRevisionIsTheHexRunAfterTheFirstPlus) {
  struct Case {
    const char* text;
    std::optional<std::string> hash;
  };
  const Case cases[] = {
      {"# nuvix 1.0+0123abcd rest\n", "0123abcd"},
      {"\n\n\r\nv+ABCDEF0123\n", "ABCDEF0123"},
      {"   \nv+0123abcd\n", std::nullopt},  // a line of spaces is the first line
      {"v+0123abc\n", std::nullopt},        // seven digits
      {"v+g0123abcd\n", std::nullopt},
      {"no plus here\nv+0123abcd", std::nullopt},
      {"a+b+0123abcd", std::nullopt},  // only the first "+" counts
      {"", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(C::commitHashFromManualPage(c.text), c.hash) << c.text;
}

class RevisionTest : public RuntimeTest {
 protected:
  std::string page(const std::string& firstLine) {
    const auto dir = root_ / "res";
    std::filesystem::create_directories(dir / "doc");
    std::ofstream(dir / "doc" / "nuvix.5.md") << firstLine << "\nbody\n";
    return dir.string();
  }
  const std::string pinned_ = "0123456789abcdef0123456789abcdef01234567";
};

TEST_F(RevisionTest, ConfirmedDriftAndUnreadable) {
  C::checkBundledReference(page("x+01234567 y"), pinned_);
  EXPECT_TRUE(logged("nuvix reference commit confirmed bundled=01234567"));
  C::checkBundledReference(page("x+" + pinned_), pinned_);
  EXPECT_TRUE(logged("nuvix reference commit confirmed bundled=" + pinned_));
  C::checkBundledReference(page("x+0123456789ABCDEF"), pinned_);
  EXPECT_TRUE(
      logged("nuvix reference drift detected pinned=" + pinned_ + " bundled=0123456789ABCDEF"));
  C::checkBundledReference(page("x+" + pinned_ + "0"), pinned_);
  EXPECT_TRUE(
      logged("nuvix reference drift detected pinned=" + pinned_ + " bundled=" + pinned_ + "0"));
  log_.clear();
  const std::string missing = (root_ / "none").string();
  C::checkBundledReference(missing, pinned_);
  EXPECT_EQ(
      nuvixLines(),
      (std::vector<std::string>{
          "failed to read bundled nuvix.5.md at " + missing +
              "/doc/nuvix.5.md: No such file or directory",
          "nuvix doc version parse failed; pinned references may be stale commit=" + pinned_}));
}

TEST_F(RuntimeTest, TheAppsOwnManualPageMatchesThePinnedRevision) {
  C::checkBundledReference(paths_.coreResources(), C::pinnedUpstreamCommit());
  const std::vector<std::string> lines = nuvixLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("nuvix reference commit confirmed bundled=", 0), 0u) << lines[0];
}

TEST_F(RuntimeTest, TheLoggingReportNamesTheSwitchesThatAreSet) {
  unsetenv("NUVIX_LOG");
  NuvixRuntimeEnvironment::configureCoreLoggingEnvironment();
  EXPECT_TRUE(
      logged("logging defaults: quiet (set NUVIX_LOG or VELMOTERM_VERBOSE_LOGGING to enable "
             "diagnostics)"));
  setenv("VELMOTERM_VERBOSE_LOGGING", "1", 1);
  NuvixRuntimeEnvironment::configureCoreLoggingEnvironment();
  EXPECT_TRUE(logged("logging overrides: VELMOTERM_VERBOSE_LOGGING=1"));
  setenv("NUVIX_LOG", "", 1);
  setenv("VELMOTERM_VERBOSE_LOGGING", " on ", 1);
  NuvixRuntimeEnvironment::configureCoreLoggingEnvironment();
  EXPECT_TRUE(logged("logging overrides: NUVIX_LOG= VELMOTERM_VERBOSE_LOGGING= on "));
  unsetenv("NUVIX_LOG");
  unsetenv("VELMOTERM_VERBOSE_LOGGING");
}

TEST_F(RuntimeTest, TheSelfTestRunsOnlyWhenSwitchedOn) {
  start();
  for (const char* off : {"", "0", "false", "off", "enabled"}) {
    setenv("VELMOTERM_NATIVE_PROBE_MODE", off, 1);
    log_.clear();
    NuvixProbe::runNativeProbeIfEnabled(runtime_->config());
    EXPECT_TRUE(nuvixLines().empty()) << off;
  }
  setenv("VELMOTERM_NATIVE_PROBE_MODE", " yes ", 1);
  log_.clear();
  NuvixProbe::runNativeProbeIfEnabled(runtime_->config());
  unsetenv("VELMOTERM_NATIVE_PROBE_MODE");
  const std::vector<std::string> lines = nuvixLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "native probe mode enabled; collecting startup nuvix API probes");
  EXPECT_TRUE(logged("probe nuvix_config_get background-opacity: resolved=true value=1.000000"));
  EXPECT_TRUE(
      logged("probe nuvix_config_clone background: original_resolved=true clone_resolved=true "
             "equal=true"));
  EXPECT_TRUE(
      logged("probe nuvix_config_clone selection-background: original_resolved=false "
             "clone_resolved=false"));
  EXPECT_TRUE(logged("probe nuvix_translate 'new_tab': value=new_tab"));
  // Action names are what the lookup answers: a bound action gives its trigger.
  bool someBound = false;
  for (std::string_view action : NuvixProbe::probedActions()) {
    const nuvix_input_trigger_s t =
        nuvix_config_trigger(runtime_->config(), action.data(), action.size());
    someBound = someBound || t.tag != 0 || t.key != 0 || t.mods != 0;
    EXPECT_TRUE(logged("probe nuvix_config_trigger '" + std::string(action) +
                       "': tag=" + std::to_string(t.tag) + " mods=" + std::to_string(t.mods)));
  }
  EXPECT_TRUE(someBound);
}

}  // namespace
}  // namespace velmoterm::runtime::testing
