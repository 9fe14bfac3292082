// Start-up with the real core: the argument vector, the configuration it gives, the
// theme, the log lines, a second runtime, and the three fatal stops.
#include <cstring>

#include "app/runtime/runtime_fixture.h"
#include "runtime/app_theme.h"
#include "runtime/config_args.h"
#include "runtime/theme.h"

namespace velmoterm::runtime::testing {
namespace {

// What recordingInit was given. The record is static because a plain function pointer carries no
// user data, so its calls add up over the tests of one process.
struct InitRecord {
  int calls = 0;
  std::vector<std::string> argv;
};
InitRecord& initRecord() {
  static InitRecord r;
  return r;
}
int recordingInit(size_t argc, char** argv) {
  InitRecord& r = initRecord();
  ++r.calls;
  // The strings are copied before the call goes on to the real nuvix_init, so the record holds the
  // arguments as they were passed in.
  r.argv.assign(argv, argv + argc);
  return nuvix_init(argc, argv);
}

// The order counts: the vector is compared entry by entry and joined with spaces for the log line.
// "Red Sands" keeps its space without quotes, as each entry is one argument.
const std::vector<std::string> kBuiltInArguments = {"--theme=Red Sands",
                                                    "--cursor-style=bar",
                                                    "--window-padding-x=2",
                                                    "--window-padding-y=2",
                                                    "--window-padding-balance=true",
                                                    "--window-padding-color=background"};

TEST_F(RuntimeTest, StartsTheCoreOnceWithTheProgramWordAndTheSixArguments) {
  // Read before start(), which leaves the core initialised; afterwards the two cases could not be
  // told apart.
  const bool before = NuvixRuntime::didInitNuvix();
  CoreEntryPoints core;
  core.init = &recordingInit;
  start(core);
  auto second =
      NuvixRuntime::create({queue_, lifecycle_, pasteboard_, opener_, defaults_, paths_, {}, core});
  // Only the first start-up of the process starts the core.
  EXPECT_EQ(initRecord().calls, before ? 0 : 1);
  // An earlier test may have started the core, with its log lines going to that test's own sink,
  // so these checks apply only when this test came first.
  if (!before) {
    std::vector<std::string> expected = {"velmoterm"};
    expected.insert(expected.end(), kBuiltInArguments.begin(), kBuiltInArguments.end());
    EXPECT_EQ(initRecord().argv, expected);
    EXPECT_EQ(count("nuvix_init ok"), 1u);
    std::string joined;
    for (const std::string& a : kBuiltInArguments)
      joined += (joined.empty() ? "" : " ") + a;
    EXPECT_TRUE(logged("nuvix init cli args: " + joined));
  }
  // Unlike the record, this vector is filled whichever test started the core: the program word and
  // six arguments make 7.
  const std::vector<char*>& argv = NuvixRuntime::initArgv();
  ASSERT_EQ(argv.size(), 7u);  // no terminating null entry
  EXPECT_STREQ(argv[0], "velmoterm");
  for (size_t i = 0; i < kBuiltInArguments.size(); ++i)
    EXPECT_EQ(argv[i + 1], kBuiltInArguments[i]);
  // Both runtimes have their own configuration and app.
  EXPECT_EQ(count("runtime init start"), 2u);
  EXPECT_EQ(count("app created"), 2u);
  EXPECT_NE(second->app(), runtime_->app());
  // runtime_ is still alive, so exactly one deinit line shows that dropping one runtime does not
  // end the other.
  second.reset();
  EXPECT_EQ(count("runtime deinit"), 1u);
}

TEST_F(RuntimeTest, TheBuiltInArgumentsGiveNoDiagnosticsAndTheRedSandsColours) {
  start();
  EXPECT_EQ(nuvix_config_diagnostics_count(runtime_->config()), 0u);
  EXPECT_TRUE(logged("config finalized diagnostics=0"));
  for (const std::string& l : nuvixLines())
    EXPECT_EQ(l.rfind("config diagnostic[", 0), std::string::npos) << l;

  // resources/themes/Red Sands: background #1f1612, foreground #ecdcc8, 16 palette entries.
  EXPECT_EQ(hexString(runtime_->terminalBackgroundColor()), "1F1612");
  const NuvixResolvedTheme& theme = AppTheme::nuvixResolvedTheme();
  EXPECT_EQ(hexString(theme.foreground), "ECDCC8");
  EXPECT_EQ(theme.palette.size(), 16u);
  EXPECT_EQ(hexString(theme.palette[1]), "D0573F");
  // named=6 is the background and foreground from the configuration plus the four synthesized keys
  // of the next line. Selection and cursor equal the foreground because they are derived from it.
  EXPECT_TRUE(
      logged("resolved nuvix iOS theme colors: named=6 extra_named=0 palette=16 background=#1F1612 "
             "foreground=#ECDCC8 selection=#ECDCC8 cursor=#ECDCC8"));
  EXPECT_TRUE(
      logged("synthesized missing nuvix semantic colors: "
             "cursor-color,cursor-text,selection-background,selection-foreground"));

  // The arguments reached the configuration.
  nuvix_config_color_s bg{};
  ASSERT_TRUE(nuvix_config_get(runtime_->config(), &bg, "background", 10));
  EXPECT_EQ(bg.r, 0x1f);
  EXPECT_EQ(bg.g, 0x16);
  EXPECT_EQ(bg.b, 0x12);
}

// CTest runs it in a process of its own (test_app_runtime/first_start_up), where it is
// the first start-up; among the other tests of a process it is skipped once the core runs.
TEST_F(RuntimeTest, FirstStartUpLogsInTheDocumentedOrder) {
  if (NuvixRuntime::didInitNuvix()) GTEST_SKIP() << "the core was started by an earlier test";
  start();
  const std::vector<std::string> lines = nuvixLines();
  const auto at = [&](const std::string& prefix) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].rfind(prefix, 0) == 0) return static_cast<long>(i);
    return -1L;
  };
  const std::vector<std::string> order = {"runtime init start",
                                          "logging defaults: quiet",
                                          "set XDG_CONFIG_HOME for iOS nuvix: ",
                                          "set NUVIX_RESOURCES_DIR",
                                          "nuvix reference commit confirmed",
                                          "nuvix init cli args: ",
                                          "nuvix_init ok",
                                          "resolved nuvix iOS theme colors: ",
                                          "config finalized diagnostics=",
                                          "app created"};
  long previous = -1;
  for (const std::string& p : order) {
    const long i = at(p);
    // The comparison is strict and previous starts at -1, so a missing line, for which at() gives
    // -1, fails just as one out of order does.
    EXPECT_GT(i, previous) << p;
    previous = i;
  }
  // The environment the core was started in.
  EXPECT_EQ(std::string(std::getenv("XDG_CONFIG_HOME")), *paths_.applicationSupport + "/nuvix-xdg");
  EXPECT_EQ(std::string(std::getenv("NUVIX_RESOURCES_DIR")), *paths_.coreResources());
}

TEST_F(RuntimeTest, TheCoreAppIsFocusedAndFollowsTheLifeCycle) {
  start();
  EXPECT_TRUE(runtime_->appIsActive());
  // The event takes effect within publish(): the queue is not drained before the state is read.
  lifecycle_.publish(platform::ui::LifecycleEvent::WillResignActive);
  EXPECT_FALSE(runtime_->appIsActive());
  EXPECT_TRUE(logged("app inactive: paused nuvix rendering"));
  lifecycle_.publish(platform::ui::LifecycleEvent::DidBecomeActive);
  EXPECT_TRUE(runtime_->appIsActive());
  EXPECT_TRUE(logged("app active: resumed nuvix rendering"));
}

TEST_F(RuntimeTest, ATornDownRuntimeNoLongerFollowsTheLifeCycle) {
  start();
  runtime_.reset();
  // Teardown logs a "runtime deinit" line of its own, so the log is emptied before the event is
  // published.
  log_.clear();
  lifecycle_.publish(platform::ui::LifecycleEvent::WillResignActive);
  EXPECT_TRUE(nuvixLines().empty());
}

int failingInit(size_t, char**) {
  return 1;
}
nuvix_config_t failingConfigNew() {
  return nullptr;
}
nuvix_app_t failingAppNew(const nuvix_runtime_config_s*, nuvix_config_t) {
  return nullptr;
}

using RuntimeDeathTest = RuntimeTest;

// GoogleTest runs suites whose name ends in DeathTest before the others; the alias gives these
// tests such a name on the same fixture.
TEST_F(RuntimeDeathTest, ACoreThatCannotStartEndsTheProcess) {
  // The threadsafe style runs the test binary anew for the child instead of carrying on from a
  // fork, so threads already running in this process do not disturb it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CoreEntryPoints core;
  core.init = &failingInit;
  // The child is a fresh process: its first start-up calls the failing entry point.
  EXPECT_DEATH(start(core), "nuvix_init failed");
}

TEST_F(RuntimeDeathTest, AConfigurationThatCannotBeMadeEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CoreEntryPoints core;
  core.configNew = &failingConfigNew;
  // nuvix_init is the real one here, so the child gets past it and stops at the configuration. The
  // text is looked for in the child's standard error; a message held only by the capturing log
  // sink would not match.
  EXPECT_DEATH(start(core), "nuvix_config_new failed");
}

TEST_F(RuntimeDeathTest, ACoreAppThatCannotBeMadeEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CoreEntryPoints core;
  // Init and configuration are the real ones, so the process ends at the last of the three steps.
  core.appNew = &failingAppNew;
  EXPECT_DEATH(start(core), "nuvix_app_new failed");
}

}  // namespace
}  // namespace velmoterm::runtime::testing
