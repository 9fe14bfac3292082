/*
 * Runs a renderer thread on a hand-driven clock, so that intervals can be checked to the
 * millisecond, and records what the thread asks of a fake target. A test pushes a message and
 * notifies a wake-up, but nothing is handled until it runs the loop, with runPending for work that
 * is ready or advance to let time pass too. A wake-up drains the mailbox and arms the render
 * timer, whose tick snapshots through updateFrame and, while the thread has focus, draws. The
 * tests then check the target's records, the timers, the QoS changes and the log.
 */
#include "renderer/thread.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "font/grid_fixture.h"
#include "font/hermetic_fonts.h"
#include "font/shared_grid_set.h"
#include "manual_loop.h"
#include "support/log_capture.h"

namespace nuvix::renderer {
namespace {

using Timer = Loop::Timer;
using testing::ManualLoop;

// Stands in for the renderer: it counts the calls and keeps their last arguments, and can be told
// to fail a config change or to report custom shaders.
class FakeTarget final : public ThreadTarget {
 public:
  Result<void, DrawError> updateFrame(bool cursor_visible) override {
    ++updates;
    last_cursor_visible = cursor_visible;
    // Sampled inside the call, because the moment of the snapshot is what matters: by then the
    // thread must already have cleared the flag, or a write made during the snapshot would skip
    // its wake-up.
    if (thread != nullptr) due_at_update = thread->renderDue();
    return ok();
  }
  Result<void, DrawError> drawFrame(bool sync) override {
    // Checked on each draw of each test: the thread must ask for asynchronous frames only.
    EXPECT_FALSE(sync);
    ++draws;
    return ok();
  }
  bool hasCustomShaders() const override { return custom_shaders; }
  void setFocused(bool f) override { focused = f; }
  void resize(const Size& s) override { last_size = s; }
  void setFontGrid(font::SharedGrid* grid) override { grids.push_back(grid); }
  Result<void, DrawError> changeConfig(const DerivedConfig&) override {
    // Counted before the failure is decided, so a failed change still shows up as an attempt.
    ++config_changes;
    if (fail_config) return Err(DrawError::OutOfMemory);
    return ok();
  }
  bool redrawInspector() override {
    ++inspector_redraws;
    return false;  // a full app mailbox: the redraw is dropped, never waited for
  }
  void setSearchViewportMatches(std::span<const terminal::highlight::Flattened> m) override {
    // Only the columns are copied out. The matches belong to the message and go away with it, so
    // the span must not be kept for a later check.
    viewport_matches.clear();
    for (const auto& h : m)
      viewport_matches.push_back(h.top_x);
  }
  void setSearchSelectedMatch(const terminal::highlight::Flattened* m) override {
    selected_match = m != nullptr ? std::optional<uint16_t>(m->top_x) : std::nullopt;
    // Counts clearing as well as setting, which tells a second call with null from no call at all.
    ++selected_changes;
  }

  int updates = 0;
  int draws = 0;
  int config_changes = 0;
  int inspector_redraws = 0;
  bool last_cursor_visible = false;
  bool custom_shaders = false;
  std::vector<uint16_t> viewport_matches;  // the first column of each
  std::optional<uint16_t> selected_match;
  int selected_changes = 0;
  bool fail_config = false;
  bool focused = true;
  Size last_size;
  std::vector<font::SharedGrid*> grids;
  const Thread* thread = nullptr;  // when set, updateFrame notes its renderDue()
  // Starts true so that the check for false fails unless updateFrame really stored a value.
  bool due_at_update = true;
};

// Owns the loop, the target and the thread that is built on both. thread_ is declared last and so
// destroyed first, while the loop and target it was given still exist.
class ThreadTest : public ::testing::Test {
 protected:
  void startThread(ThreadConfig config = {}) {
    thread_ = std::make_unique<Thread>(loop_, target_, config);
    thread_->start();
    loop_.runPending();  // the first wake-up
  }
  // Queues a message without waiting for room (push returns 0 if it could not) and notifies a
  // wake-up. The message is handled only when the test next runs the loop. A failed assertion here
  // leaves this helper, not the calling test.
  void send(const Message& m) {
    ASSERT_NE(thread_->mailbox().push(m, datastruct::Timeout::instant()), 0u);
    loop_.notifyWakeup();
  }

  nuvix::testing::LogCapture logs_;
  ManualLoop loop_;
  FakeTarget target_;
  std::unique_ptr<Thread> thread_;
};

TEST_F(ThreadTest, WakeupsWithinTheIntervalCoalesceIntoOneRender) {
  startThread();
  // The start's own wake-up has already armed the first render, one 10 ms interval ahead.
  EXPECT_EQ(loop_.dueIn(Timer::render), 10u);
  loop_.advance(3);
  for (int i = 0; i < 20; ++i) {
    loop_.notifyWakeup();
    // Advancing by 0 handles the wake-up without moving the clock, so the thread sees 20 separate
    // wake-ups, all at 3 ms.
    loop_.advance(0);
  }
  EXPECT_EQ(loop_.dueIn(Timer::render), 7u);  // not pushed back by later wake-ups
  loop_.advance(7);
  EXPECT_EQ(target_.updates, 1);
  EXPECT_EQ(target_.draws, 1);
  EXPECT_FALSE(loop_.armed(Timer::render));  // fires once; the next wake-up arms it
  loop_.notifyWakeup();
  loop_.advance(10);
  EXPECT_EQ(target_.updates, 2);
}

// Writers skip the wake-up while a render is due: it must be due from the wake-up that
// arms the render until the render's snapshot, and not after.
TEST_F(ThreadTest, ARenderIsDueFromItsWakeupUntilItsSnapshot) {
  // The first render is armed here at 0 ms, so it is still due at 9 ms and takes its snapshot at
  // 10 ms.
  startThread();
  target_.thread = thread_.get();
  EXPECT_TRUE(thread_->renderDue());
  loop_.advance(9);
  EXPECT_TRUE(thread_->renderDue());
  loop_.advance(1);
  ASSERT_EQ(target_.updates, 1);
  EXPECT_FALSE(target_.due_at_update) << "a write during the snapshot needs its own wake-up";
  EXPECT_FALSE(thread_->renderDue());
  loop_.notifyWakeup();
  loop_.advance(0);
  EXPECT_TRUE(thread_->renderDue());
  // Unfocused, the render still takes its snapshot.
  send(Message::focus(false));
  loop_.advance(10);
  EXPECT_EQ(target_.updates, 2);
  EXPECT_FALSE(thread_->renderDue());
}

TEST_F(ThreadTest, LowPowerModeRendersEvery30msOnTheUtilityClass) {
  startThread();
  loop_.advance(10);
  // Drops the changes made at the start, so the comparison below sees only what the power mode
  // caused.
  loop_.qos_changes_.clear();
  send(Message::powerMode(PowerMode::low_power));
  // The message is handled before the same wake-up arms the render, so the new interval counts
  // from this very render.
  loop_.advance(0);
  EXPECT_EQ(loop_.dueIn(Timer::render), 30u);
  EXPECT_EQ(loop_.qos_changes_, std::vector<QosClass>{QosClass::utility});
  EXPECT_TRUE(logs_.hasStderrLine("info(renderer_thread): POWER MODE: low_power (coalesce=30ms)"));
  // The 30 ms render has to fire first. An armed timer is not moved by a wake-up, so the 10 ms
  // interval would not show while it was still pending.
  loop_.advance(30);
  send(Message::powerMode(PowerMode::normal));
  loop_.advance(0);
  EXPECT_EQ(loop_.dueIn(Timer::render), 10u);
  EXPECT_EQ(loop_.qos_changes_.back(), QosClass::user_interactive);
  EXPECT_TRUE(logs_.hasStderrLine("info(renderer_thread): POWER MODE: normal (coalesce=10ms)"));
}

TEST_F(ThreadTest, CursorBlinksEvery600msWhileFocused) {
  startThread();
  // The blink state starts hidden and flips at the first timer tick.
  EXPECT_FALSE(thread_->cursorBlinkVisible());
  loop_.advance(600);
  EXPECT_TRUE(thread_->cursorBlinkVisible());
  // The flip at 600 ms sends a wake-up, which arms a render for 610 ms; only then does the target
  // see the new state.
  loop_.advance(10);
  EXPECT_TRUE(target_.last_cursor_visible);  // the wake-up it sent rendered the new state
  // 610 + 590 reaches 1200 ms, the second flip.
  loop_.advance(590);
  EXPECT_FALSE(thread_->cursorBlinkVisible());

  // A reset shows the cursor and starts the 600 ms over.
  loop_.advance(400);
  // Sent 400 ms into a period: without the restart the timer would be due in 200 ms, not 600.
  send(Message::resetCursorBlink());
  loop_.advance(0);
  EXPECT_TRUE(thread_->cursorBlinkVisible());
  EXPECT_EQ(loop_.dueIn(Timer::cursor), 600u);

  // Focus lost: the blink stops; a reset then shows the cursor without arming the timer.
  send(Message::focus(false));
  loop_.advance(0);
  EXPECT_FALSE(loop_.armed(Timer::cursor));
  loop_.advance(300);
  send(Message::resetCursorBlink());
  loop_.advance(5000);
  EXPECT_TRUE(thread_->cursorBlinkVisible());
  EXPECT_FALSE(loop_.armed(Timer::cursor));

  // Focus gained: visible at once and blinking again.
  send(Message::focus(true));
  loop_.advance(0);
  EXPECT_EQ(loop_.dueIn(Timer::cursor), 600u);
}

TEST_F(ThreadTest, UnchangedFocusOrVisibilityDoesNothing) {
  startThread();
  loop_.advance(10);
  loop_.qos_changes_.clear();
  // Taken after the first render has fired, so the count can only grow through the messages below.
  const int draws = target_.draws;
  send(Message::focus(true));
  send(Message::visible(true));
  // Time stands still here, so the render armed by these wake-ups cannot fire; a draw would have
  // to come from the messages themselves.
  loop_.runPending();
  EXPECT_TRUE(loop_.qos_changes_.empty());
  EXPECT_EQ(target_.draws, draws);
}

TEST_F(ThreadTest, UnfocusedFramesAreUpdatedButDrawnOnlyOnDemand) {
  startThread();
  send(Message::focus(false));
  loop_.advance(10);
  // Unfocused but visible gets the middle class; hidden drops to utility further down.
  EXPECT_EQ(loop_.qos_changes_.back(), QosClass::user_initiated);
  const int draws = target_.draws;
  const int updates = target_.updates;
  loop_.notifyWakeup();
  loop_.advance(10);
  EXPECT_EQ(target_.updates, updates + 1);
  EXPECT_EQ(target_.draws, draws);  // snapshotted, not drawn

  // A draw request bypasses the focus test that holds back the render tick's draw, but not the
  // visibility test below.
  loop_.notifyDrawNow();
  loop_.runPending();
  EXPECT_EQ(target_.draws, draws + 1);

  send(Message::visible(false));
  loop_.runPending();
  EXPECT_EQ(loop_.qos_changes_.back(), QosClass::utility);
  loop_.notifyDrawNow();
  loop_.runPending();
  EXPECT_EQ(target_.draws, draws + 1);  // hidden: nothing is drawn
  send(Message::visible(true));
  loop_.runPending();
  EXPECT_EQ(target_.draws, draws + 2);  // becoming visible draws at once
}

TEST_F(ThreadTest, DrawTimerRunsOnlyWithCustomShadersAndAnimation) {
  // One row for each combination worth telling apart: whether the 8 ms draw timer is armed at the
  // start, and whether it goes on once focus is lost.
  struct Case {
    const char* name;
    bool shaders;
    CustomShaderAnimation animation;
    bool armed_at_start;
    bool runs_after_focus_loss;
  };
  const Case cases[] = {
      {"no shaders, always", false, CustomShaderAnimation::always, false, false},
      {"shaders, off", true, CustomShaderAnimation::off, false, false},
      {"shaders, on", true, CustomShaderAnimation::on, true, false},
      {"shaders, always", true, CustomShaderAnimation::always, true, true},
  };
  for (const Case& c : cases) {
    // Each row gets a loop, target and thread of its own, so no timer or count carries over from
    // the row before.
    ManualLoop loop;
    FakeTarget target;
    target.custom_shaders = c.shaders;
    Thread thread(loop, target, {c.animation});
    thread.start();
    loop.runPending();
    EXPECT_EQ(loop.dueIn(Timer::draw), c.armed_at_start ? std::optional<uint64_t>(8) : std::nullopt)
        << c.name;
    // Stops at 7 ms, 1 ms before the draw timer and 3 ms before the render timer. The step to 8 ms
    // can then add a draw only through the draw timer.
    loop.advance(7);  // before the first render tick
    const int draws = target.draws;
    loop.advance(1);
    EXPECT_EQ(target.draws, draws + (c.armed_at_start ? 1 : 0)) << c.name;

    ASSERT_NE(thread.mailbox().push(Message::focus(false), datastruct::Timeout::instant()), 0u);
    loop.notifyWakeup();
    loop.advance(16);  // the timer still fires once after it was stopped
    const int after = target.draws;
    // Ten draw periods with no wake-up in between: a timer that still runs must add draws, a
    // stopped one adds none.
    loop.advance(80);
    EXPECT_EQ(target.draws > after, c.runs_after_focus_loss) << c.name;
  }
}

TEST_F(ThreadTest, AFailingConfigChangeLeavesTheRestQueuedForTheNextWakeup) {
  startThread();
  target_.fail_config = true;
  ASSERT_NE(thread_->mailbox().push(Message::changeConfig({}, {}), datastruct::Timeout::instant()),
            0u);
  Size size;
  // A value other than the default 0, so that the target's last_size shows whether the resize has
  // arrived.
  size.padding.left = 7;
  ASSERT_NE(thread_->mailbox().push(Message::resize(size), datastruct::Timeout::instant()), 0u);
  // One wake-up for both messages, so that both are queued when draining starts and the first
  // one's failure is what holds back the second.
  loop_.notifyWakeup();
  loop_.runPending();
  EXPECT_EQ(target_.config_changes, 1);
  EXPECT_EQ(target_.last_size.padding.left, 0u);
  // The failed config message has been taken off the queue; only the resize is left. The next
  // wake-up therefore gets through although fail_config is still set.
  EXPECT_EQ(thread_->mailbox().len(), 1u);
  EXPECT_TRUE(
      logs_.hasStderrLine("error(renderer_thread): error draining mailbox err=error.OutOfMemory"));
  loop_.notifyWakeup();
  loop_.runPending();
  EXPECT_EQ(target_.last_size.padding.left, 7u);
}

TEST_F(ThreadTest, RenderDiagnosticsEveryFiveSeconds) {
  startThread();
  loop_.advance(10);  // the first tick always logs
  EXPECT_TRUE(logs_.hasStderrLine("info(renderer_thread): RENDER DIAG: fps=0.0 frames=1 total=1"));
  logs_.clear();
  // 500 renders, 10 ms apart, fill exactly the 5 s window: 500 frames / 5 s = 100 fps, and the
  // first tick's frame makes the total 501.
  for (int i = 0; i < 500; ++i) {
    loop_.notifyWakeup();
    loop_.advance(10);
  }
  EXPECT_TRUE(
      logs_.hasStderrLine("info(renderer_thread): RENDER DIAG: fps=100.0 frames=500 total=501"))
      << logs_.stderrText();
}

TEST_F(ThreadTest, InspectorRedrawsNeverWaitAndQosFailuresAreOnlyLogged) {
  // Must be set before the start, because the thread sets its QoS class there.
  loop_.deny_qos_ = true;
  startThread();
  EXPECT_TRUE(logs_.hasStderrLine(
      "warning(renderer_thread): error setting QoS class err=error.PermissionDenied"));
  send(Message::inspector(true));
  loop_.advance(10);
  EXPECT_EQ(target_.inspector_redraws, 1);
  EXPECT_EQ(target_.draws, 1);  // the full app mailbox held nothing up
}

// A match of one chunk starting at column `x`, in a block of the test's own.
SearchMatches* matchesAt(std::initializer_list<uint16_t> columns) {
  // The block goes to the message it is passed to, which frees it; the test must not delete it. An
  // empty column list still gives a block, unlike a null pointer.
  auto* m = new SearchMatches(Allocator::heap());
  for (const uint16_t x : columns) {
    terminal::highlight::Flattened f;
    // Room for the one chunk is reserved first, so that the append has space to go to.
    EXPECT_TRUE(f.reserve(Allocator::heap(), 1));
    f.append({nullptr, 0, 0, 1});
    f.top_x = x;
    f.bot_x = x;
    m->list.push_back(f);
  }
  return m;
}

TEST_F(ThreadTest, SearchMatchesReachTheTargetAndAreFreedWithTheirMessages) {
  startThread();
  send(Message::searchViewportMatches(matchesAt({3, 7})));
  send(Message::searchSelectedMatch(matchesAt({7})));
  loop_.advance(0);
  EXPECT_EQ(target_.viewport_matches, (std::vector<uint16_t>{3, 7}));
  EXPECT_EQ(target_.selected_match, std::optional<uint16_t>(7));
  // None clears the selected match; an empty list clears the viewport's.
  send(Message::searchSelectedMatch(nullptr));
  send(Message::searchViewportMatches(matchesAt({})));
  loop_.advance(0);
  EXPECT_EQ(target_.selected_match, std::nullopt);
  // One change for setting the match and one for clearing it.
  EXPECT_EQ(target_.selected_changes, 2);
  EXPECT_TRUE(target_.viewport_matches.empty());
  // Messages still queued when the thread goes are freed with it (ASan checks).
  ASSERT_NE(thread_->mailbox().push(Message::searchViewportMatches(matchesAt({1})),
                                    datastruct::Timeout::instant()),
            0u);
  // No wake-up was sent for the last message, so it is still in the mailbox when the thread is
  // destroyed.
  thread_.reset();
}

TEST(ThreadDeathTest, ACrashMessageStopsTheProcess) {
  // Runs the dying statement in a freshly started copy of the test program instead of a bare fork,
  // which is unreliable once a process has several threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The loop, target and thread are built inside the statement, so they exist only in the process
  // that dies. A default-constructed Message carries the crash tag.
  EXPECT_DEATH(
      {
        ManualLoop loop;
        FakeTarget target;
        Thread thread(loop, target, {});
        (void)thread.mailbox().push(Message{}, datastruct::Timeout::instant());  // tag crash
        loop.notifyWakeup();
        loop.runPending();
      },
      "crash request, crashing intentionally");
}

TEST_F(ThreadTest, QueuedConfigRecordsAreFreedWithTheThread) {
  startThread();
  ASSERT_NE(thread_->mailbox().push(Message::changeConfig({}, {}), datastruct::Timeout::instant()),
            0u);
  // The push above sent no wake-up, so the message is destroyed unhandled.
  thread_.reset();  // LeakSanitizer checks that the records went with it
}

// A grid change reaches the target before the old grid's reference is given back; one
// still queued when the thread goes gives its reference back as well.
TEST_F(ThreadTest, AFontGridChangeGivesTheOldGridBackOnlyAfterTheSwitch) {
  nuvix::testing::useHermeticFonts();
  font::SharedGridSet set;
  // Each ref call takes one reference, which a fontGrid message later gives back by key for the
  // grid being replaced.
  auto small = set.ref(font::testing::fontConfig({}), font::testing::kGridSize);
  auto large = set.ref(font::testing::fontConfig({}), font::RequestedSize{20, 96, 96});
  ASSERT_TRUE(small && large);
  startThread();
  send(Message::fontGrid(large->grid, &set, small->key));
  EXPECT_EQ(set.refCount(small->key), 1u);  // not handled yet
  loop_.advance(0);
  EXPECT_EQ(target_.grids, (std::vector<font::SharedGrid*>{large->grid}));
  // The small grid's only reference is gone, and its entry with it; the large one remains.
  EXPECT_EQ(set.size(), 1u);

  // The small grid is no longer in the set, so this adds it anew beside the large one.
  auto again = set.ref(font::testing::fontConfig({}), font::testing::kGridSize);
  ASSERT_TRUE(again);
  ASSERT_NE(thread_->mailbox().push(Message::fontGrid(again->grid, &set, large->key),
                                    datastruct::Timeout::instant()),
            0u);
  // Destroyed here and not by the fixture: the queued message points to `set`, a local that would
  // be gone before the fixture's members are.
  thread_.reset();
  EXPECT_EQ(set.refCount(large->key), 0u);
  // What remains is the grid held by `again`, whose reference was not given back.
  EXPECT_EQ(set.size(), 1u);
}

}  // namespace
}  // namespace nuvix::renderer
