// The renderer thread on a real event loop and a real thread: waits are on conditions,
// each bounded.
#include "renderer/renderer_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "renderer/renderer_target.h"
#include "renderer_fixture.h"

namespace nuvix::renderer {
namespace {

using namespace std::chrono_literals;
constexpr auto kWait = 10s;

// Polls `done` until it holds or `kWait` passes; `step` runs between polls.
bool pollUntil(const std::function<bool()>& done, const std::function<void()>& step = {}) {
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (step) step();
    std::this_thread::yield();
  }
  return true;
}

int niceOf(pid_t tid) {
  return getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
}

// Records what the renderer thread does, and where, for the test thread to wait on.
class RecordingTarget final : public ThreadTarget {
 public:
  Result<void, DrawError> updateFrame(bool) override {
    std::unique_lock lock(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !held_; });
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    thread_name_ = name;
    tid_ = ::gettid();
    if (const auto* state = crash::sentry::threadState()) crash_state_ = *state;
    ++updates_;
    changed_.notify_all();
    return ok();
  }
  Result<void, DrawError> drawFrame(bool) override {
    std::lock_guard lock(mutex_);
    ++draws_;
    changed_.notify_all();
    return ok();
  }
  bool hasCustomShaders() const override { return custom_shaders_; }
  void setFocused(bool) override {}
  void resize(const Size& size) override {
    std::lock_guard lock(mutex_);
    paddings_.push_back(size.padding.left);
    changed_.notify_all();
  }
  Result<void, DrawError> changeConfig(const DerivedConfig&) override { return ok(); }
  bool redrawInspector() override { return false; }

  void hold(bool held) {
    std::lock_guard lock(mutex_);
    held_ = held;
    changed_.notify_all();
  }

  // Waits until `done` holds with the lock held, at most `kWait`.
  template <class F>
  bool waitFor(F done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] { return done(*this); });
  }

  std::string thread_name_;
  pid_t tid_ = 0;
  crash::sentry::ThreadState crash_state_;
  int entered_ = 0;
  bool held_ = false;  // frame updates wait while it is set
  int updates_ = 0;
  int draws_ = 0;
  std::vector<uint32_t> paddings_;
  bool custom_shaders_ = false;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

Message resizeWithLeftPadding(uint32_t left) {
  Size size;
  size.padding.left = left;
  return Message::resize(size);
}

std::unique_ptr<RendererThread> startedThread(ThreadTarget& target, ThreadConfig config = {}) {
  auto made = RendererThread::create(target, config);
  EXPECT_TRUE(made);
  if (!made) return nullptr;
  EXPECT_TRUE((*made)->start());
  return std::move(*made);
}

TEST(RendererThreadTest, RunsOnAThreadNamedRendererAndRendersAtOnce) {
  RecordingTarget target;
  const int surface = 0;
  auto made = RendererThread::create(target, {}, {&surface, nullptr});
  ASSERT_TRUE(made);
  ASSERT_TRUE((*made)->start());
  // The first wake-up, sent as the thread starts, renders without any message.
  ASSERT_TRUE(target.waitFor([](auto& t) { return t.updates_ >= 1 && t.draws_ >= 1; }));
  EXPECT_EQ(target.thread_name_, "renderer");
  EXPECT_NE(target.tid_, ::gettid());
  // A crash on the thread is reported as the renderer's, for this surface.
  EXPECT_EQ(target.crash_state_.type, crash::sentry::ThreadType::renderer);
  EXPECT_EQ(target.crash_state_.surface, &surface);
  EXPECT_TRUE((*made)->stop(kWait));
}

TEST(RendererThreadTest, OneWakeupDrainsAFullMailboxInOrderAndRenders) {
  RecordingTarget target;
  auto made = RendererThread::create(target, {});
  ASSERT_TRUE(made);
  auto& thread = **made;
  // Unfocused from the start: no cursor blink, so nothing but the wake-ups below wakes
  // the thread (and its renders update the frame without drawing it).
  ASSERT_NE(thread.mailbox().push(Message::focus(false), datastruct::Timeout::instant()), 0u);
  ASSERT_TRUE(thread.start());
  ASSERT_TRUE(target.waitFor([](auto& t) { return t.updates_ == 1; }));

  constexpr uint32_t n = Thread::Mailbox::kCapacity;
  for (uint32_t i = 0; i < n; ++i)
    ASSERT_NE(thread.mailbox().push(resizeWithLeftPadding(i), datastruct::Timeout::instant()), 0u)
        << i;
  thread.notifyWakeup();
  ASSERT_TRUE(target.waitFor([](auto& t) { return t.paddings_.size() == n && t.updates_ == 2; }));
  std::vector<uint32_t> want(n);
  for (uint32_t i = 0; i < n; ++i)
    want[i] = i;
  EXPECT_EQ(target.paddings_, want);
  EXPECT_EQ(thread.mailbox().len(), 0u);
  EXPECT_TRUE(thread.stop(kWait));
  EXPECT_EQ(target.draws_, 0);  // unfocused renders draw nothing
}

TEST(RendererThreadTest, SendersWaitingForRoomAreLetInAsTheThreadDrains) {
  RecordingTarget target;
  auto thread = startedThread(target);
  ASSERT_NE(thread, nullptr);
  constexpr uint32_t n = 5 * Thread::Mailbox::kCapacity;
  std::thread sender([&] {
    for (uint32_t i = 0; i < n; ++i) {
      ASSERT_NE(
          thread->mailbox().push(resizeWithLeftPadding(i), datastruct::Timeout::ns(10'000'000'000)),
          0u)
          << i;
      thread->notifyWakeup();
    }
  });
  sender.join();
  ASSERT_TRUE(target.waitFor([](auto& t) { return t.paddings_.size() == n; }));
  EXPECT_TRUE(std::is_sorted(target.paddings_.begin(), target.paddings_.end()));
  EXPECT_TRUE(thread->stop(kWait));
}

TEST(RendererThreadTest, StopEndsTheThreadWhileItsTimersAreArmed) {
  // Custom shaders that animate keep the 8 ms draw timer armed at all times, beside the
  // cursor timer; a render timer is armed by the wake-up just before the stop.
  RecordingTarget target;
  target.custom_shaders_ = true;
  auto thread = startedThread(target, {CustomShaderAnimation::always});
  ASSERT_NE(thread, nullptr);
  ASSERT_TRUE(target.waitFor([](auto& t) { return t.draws_ >= 3; }));  // the draw timer ticks
  thread->notifyWakeup();
  EXPECT_TRUE(thread->stop(kWait));
  const int draws = target.draws_;   // the thread has ended
  EXPECT_TRUE(thread->stop(kWait));  // a second stop finds the thread ended
  thread->notifyWakeup();            // and a late wake-up runs nothing
  thread.reset();
  EXPECT_EQ(target.draws_, draws);
}

TEST(RendererThreadTest, AStopGivesUpAtItsBoundWhileTheThreadIsBusy) {
  RecordingTarget target;
  target.hold(true);
  auto thread = startedThread(target);
  ASSERT_NE(thread, nullptr);
  ASSERT_TRUE(target.waitFor([](auto& t) { return t.entered_ == 1; }));  // stuck in a render
  EXPECT_FALSE(thread->stop(std::chrono::milliseconds(20)));
  target.hold(false);
  EXPECT_TRUE(thread->stop(kWait));  // the render ends, and with it the thread
  EXPECT_EQ(target.updates_, 1);
}

TEST(RendererThreadTest, AStopBeforeTheStartIsHarmless) {
  RecordingTarget target;
  auto made = RendererThread::create(target, {});
  ASSERT_TRUE(made);
  EXPECT_TRUE((*made)->stop(kWait));  // never started: nothing to wait for
  ASSERT_TRUE((*made)->start());
  ASSERT_TRUE(target.waitFor([](auto& t) { return t.updates_ >= 1; }));
  EXPECT_TRUE((*made)->stop(kWait));
}

TEST(RendererThreadTest, SchedulingClassesAreNiceLevelsOfTheRendererThread) {
  RecordingTarget target;
  const int base = niceOf(::gettid());  // a new thread starts with its creator's
  auto thread = startedThread(target);
  ASSERT_NE(thread, nullptr);
  ASSERT_TRUE(target.waitFor([](auto& t) { return t.updates_ >= 1; }));
  const pid_t tid = target.tid_;
  EXPECT_EQ(niceOf(tid), std::min(base + niceOffset(QosClass::user_interactive), 19));

  struct Step {
    Message message;
    QosClass qos;
  };
  const Step steps[] = {
      {Message::focus(false), QosClass::user_initiated},
      {Message::visible(false), QosClass::utility},
  };
  for (const Step& s : steps) {
    ASSERT_NE(thread->mailbox().push(s.message, datastruct::Timeout::instant()), 0u);
    thread->notifyWakeup();
    const int want = std::min(base + niceOffset(s.qos), 19);
    EXPECT_TRUE(pollUntil([&] { return niceOf(tid) == want; }))
        << static_cast<int>(s.qos) << ": nice " << niceOf(tid) << ", want " << want;
  }
  EXPECT_LT(niceOffset(QosClass::user_interactive), niceOffset(QosClass::user_initiated));
  EXPECT_LT(niceOffset(QosClass::user_initiated), niceOffset(QosClass::utility));
  EXPECT_TRUE(thread->stop(kWait));
}

// With a real renderer on a headless host: a wake-up draws the renderer's current frame,
// which reaches the layer through the host's queue.
class RendererThreadDrawTest : public testing::RendererTest {
 protected:
  static CellBuffers filled(uint32_t rgba) {
    CellBuffers cells;
    cells.size = {6, 3};
    cells.bg_colors.assign(18, rgba);
    return cells;
  }
  // Drains the host queue until the layer shows `rgb` inside the first cell.
  bool waitForShown(uint8_t r, uint8_t g, uint8_t b) {
    return pollUntil(
        [&] {
          if (view_->layer()->contents() == nullptr) return false;
          auto frame = view_->readBack();
          if (!frame) return false;
          const uint8_t* p = frame.value.at(6, 6);
          const auto near = [](uint8_t got, uint8_t want) { return std::abs(got - want) <= 1; };
          return near(p[0], r) && near(p[1], g) && near(p[2], b);
        },
        [&] { view_->queue().drain(); });
  }
};

TEST_F(RendererThreadDrawTest, AWakeupDrawsTheCurrentFrame) {
  DerivedConfig config;
  config.window_colorspace = ColorSpace::display_p3;  // colours drawn as given
  makeRenderer(config);
  renderer_->setCells(filled(0xFF'20'40'C0));  // ABGR: red C0, green 40, blue 20
  RendererTarget target(*renderer_);
  auto thread = RendererThread::create(target, {});
  ASSERT_TRUE(thread);
  ASSERT_TRUE((*thread)->start());
  EXPECT_TRUE(waitForShown(0xC0, 0x40, 0x20));

  renderer_->setCells(filled(0xFF'A0'80'10));
  (*thread)->notifyWakeup();
  EXPECT_TRUE(waitForShown(0x10, 0x80, 0xA0));

  // Unfocused, renders stop drawing; a draw-now still draws the current frame.
  ASSERT_NE((*thread)->mailbox().push(Message::focus(false), datastruct::Timeout::instant()), 0u);
  (*thread)->notifyWakeup();
  renderer_->setCells(filled(0xFF'00'F0'70));
  (*thread)->notifyDrawNow();
  EXPECT_TRUE(waitForShown(0x70, 0xF0, 0x00));
  EXPECT_TRUE((*thread)->stop(kWait));
  view_->queue().drain();  // frames that completed after the last look
}

}  // namespace
}  // namespace nuvix::renderer
