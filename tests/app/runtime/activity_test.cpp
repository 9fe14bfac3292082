// Ticks, renders and wake-ups: counted, logged for their first few occurrences, skipped
// while the app is inactive; becoming active ticks once.
#include <cstring>
#include "app/runtime/runtime_fixture.h"

#include "runtime/diagnostics.h"

namespace velmoterm::runtime::testing {
namespace {

TEST_F(RuntimeTest, CountLinesStopAtTheirLimitsUnlessVerbose) {
  start();
  auto host = newHost();
  ASSERT_NE(host->nuvixSurface(), nullptr);
  log_.clear();
  for (int i = 0; i < 7; ++i)
    runtime_->tick();
  for (int i = 0; i < 7; ++i)
    runtime_->render(host->nuvixSurface());
  for (int i = 0; i < 11; ++i)
    runtime_->handleWakeupFromRuntimeCallback();
  EXPECT_TRUE(logged("tick #1 active=true"));
  EXPECT_TRUE(logged("tick #6 active=true"));
  EXPECT_FALSE(logged("tick #7 active=true"));
  EXPECT_TRUE(logged("runtime render #6 active=true"));
  EXPECT_FALSE(logged("runtime render #7 active=true"));
  EXPECT_TRUE(logged("wakeup #10 active=true"));
  EXPECT_FALSE(logged("wakeup #11 active=true"));
  // Renders drain the mailbox without counting ticks; every wake-up ticks.
  EXPECT_EQ(runtime_->tickCount(), 7 + 11);
  EXPECT_EQ(runtime_->renderCount(), 7);

  setenv("VELMOTERM_VERBOSE_LOGGING", "on\n", 1);
  runtime_->tick();
  EXPECT_TRUE(logged("tick #19 active=true"));
  unsetenv("VELMOTERM_VERBOSE_LOGGING");
}

TEST_F(RuntimeTest, InactiveTicksAndRendersAreCountedSkippedAndLoggedOnce) {
  start();
  auto host = newHost();
  ASSERT_NE(host->nuvixSurface(), nullptr);
  runtime_->appDidResignActive();
  log_.clear();
  runtime_->handleWakeupFromRuntimeCallback();
  runtime_->tick();
  runtime_->render(host->nuvixSurface());
  runtime_->render(host->nuvixSurface());
  EXPECT_EQ(runtime_->wakeupCount(), 1);
  EXPECT_EQ(runtime_->tickCount(), 2);
  EXPECT_TRUE(logged("wakeup #1 active=false"));
  EXPECT_EQ(count("tick skipped while app inactive"), 1u);
  EXPECT_EQ(count("render skipped while app inactive"), 1u);

  // Resign twice in a row: still one line each until the app becomes active again.
  runtime_->appDidResignActive();
  runtime_->tick();
  EXPECT_EQ(count("tick skipped while app inactive"), 1u);
  runtime_->appDidBecomeActive();
  runtime_->appDidResignActive();
  runtime_->tick();
  runtime_->render(host->nuvixSurface());
  EXPECT_EQ(count("tick skipped while app inactive"), 2u);
  EXPECT_EQ(count("render skipped while app inactive"), 2u);
}

TEST_F(RuntimeTest, BecomingActiveTicksOnceSoQueuedWorkDoesNotWait) {
  start();
  runtime_->appDidResignActive();
  const int64_t before = runtime_->tickCount();
  lifecycle_.publish(platform::ui::LifecycleEvent::DidBecomeActive);
  EXPECT_EQ(runtime_->tickCount(), before + 1);
  const std::vector<std::string> lines = nuvixLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "app active: resumed nuvix rendering");
  EXPECT_EQ(lines.back(), "tick #" + std::to_string(before + 1) + " active=true");
}

TEST_F(RuntimeTest, WorkQueuedWhileInactiveIsDeliveredOnBecomingActive) {
  start();
  auto host = newHost();
  nuvix_surface_t s = host->nuvixSurface();
  ASSERT_NE(s, nullptr);
  runtime_->appDidResignActive();
  const int64_t wakeups = runtime_->wakeupCount();
  // A program's clipboard read reaches the host through the core app's mailbox.
  feed(s, "\x1b]52;c;?\x07");
  ASSERT_TRUE(drainUntil([&] { return runtime_->wakeupCount() > wakeups; }));
  queue_.drain();
  EXPECT_EQ(RemoteBytes::instance().text().find("\x1b]52;"), std::string::npos);
  // Once active, the queued read is handed over and answered.
  runtime_->appDidBecomeActive();
  EXPECT_TRUE(drainUntil(
      [] { return RemoteBytes::instance().text().find("\x1b]52;c;") != std::string::npos; }));
}

TEST(Throttle, AdmitsOneToTheLimitUnlessVerbose) {
  unsetenv("VELMOTERM_VERBOSE_LOGGING");
  EXPECT_TRUE(VelmoDiagnostics::shouldLog(6, 6));
  EXPECT_FALSE(VelmoDiagnostics::shouldLog(7, 6));
  EXPECT_TRUE(VelmoDiagnostics::shouldLog(0, 6));
  for (const char* on : {"1", "TRUE", " yes ", "on\n"}) {
    setenv("VELMOTERM_VERBOSE_LOGGING", on, 1);
    EXPECT_TRUE(VelmoDiagnostics::verboseLoggingEnabled()) << on;
    EXPECT_TRUE(VelmoDiagnostics::shouldLog(1'000'000, 6)) << on;
  }
  for (const char* off : {"", "0", "false", "2", "enabled"}) {
    setenv("VELMOTERM_VERBOSE_LOGGING", off, 1);
    EXPECT_FALSE(VelmoDiagnostics::verboseLoggingEnabled()) << off;
  }
  unsetenv("VELMOTERM_VERBOSE_LOGGING");
}

}  // namespace
}  // namespace velmoterm::runtime::testing
