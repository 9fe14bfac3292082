// Focus and visibility follow the life cycle and the window, and reach the core only
// when they differ from what it was told last.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/log/logger.h"
#include "view/lifecycle_controller.h"

namespace velmoterm::view {
namespace {

using platform::ui::LifecycleEvent;

// Both recorders append to this one list, so a test can check the order of focus and visibility
// calls against each other. It is static and outlives each test, so SetUp has to empty it.
std::vector<std::string>& calls() {
  static std::vector<std::string> c;
  return c;
}
void recordFocus(nuvix_surface_t, bool v) {
  calls().push_back(v ? "focus" : "unfocus");
}
// True is recorded as "visible": the flag passed here is visibility, the opposite of the occluded
// value in the log line.
void recordOcclusion(nuvix_surface_t, bool v) {
  calls().push_back(v ? "visible" : "hidden");
}

class FakeHost final : public TerminalSurfaceLifecycleHost {
 public:
  nuvix_surface_t nuvixSurface() const override { return surface; }
  bool isSurfaceAttachedToWindow() const override { return attached; }
  nuvix_surface_t surface = reinterpret_cast<nuvix_surface_t>(0x1);  // never dereferenced
  bool attached = true;
};

class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    calls().clear();
    platform::log::setSink(&log_);
    controller_ = std::make_unique<TerminalSurfaceLifecycleController>(
        host_, [this] { ++deactivations_; }, bus_, SurfaceStateCalls{recordFocus, recordOcclusion});
  }
  // The controller goes first, while the bus, host and log sink it was built with still exist. The
  // sink is then unset because log_ is destroyed with the fixture.
  void TearDown() override {
    controller_.reset();
    platform::log::setSink(nullptr);
  }
  // Reading also empties the list, so each expectation covers just the calls made since the
  // previous take().
  std::vector<std::string> take() {
    std::vector<std::string> c = calls();
    calls().clear();
    return c;
  }
  using V = std::vector<std::string>;

  platform::log::CaptureSink log_;
  platform::ui::LifecycleBus bus_;
  std::shared_ptr<FakeHost> host_ = std::make_shared<FakeHost>();
  std::unique_ptr<TerminalSurfaceLifecycleController> controller_;
  int deactivations_ = 0;
};

TEST_F(LifecycleTest, EnteringTheWindowFocusesThenShowsOnceAndLeavingItUndoesBoth) {
  EXPECT_EQ(take(), V{});  // construction makes no core call
  controller_->didMoveToWindow();
  EXPECT_EQ(take(), (V{"focus", "visible"}));
  EXPECT_EQ(
      log_.texts("nuvix"),
      (V{"surface focus=true reason=didMoveToWindow windowAttached=true",
         "surface visibility=true occluded=false reason=didMoveToWindow windowAttached=true"}));
  // Repeating the move with the same attachment adds neither a core call nor a log line, so the
  // log stays at two.
  controller_->didMoveToWindow();
  EXPECT_EQ(take(), V{});
  EXPECT_EQ(log_.texts("nuvix").size(), 2u);
  host_->attached = false;
  controller_->didMoveToWindow();
  EXPECT_EQ(take(), (V{"unfocus", "hidden"}));
}

// The deactivation callback runs for both events, hence 2. The core hears of the change at the
// first one, and the second finds focus and visibility already false.
TEST_F(LifecycleTest, ResignAndBackgroundDeactivateTwiceButTellTheCoreOnce) {
  controller_->didMoveToWindow();
  take();
  bus_.publish(LifecycleEvent::WillResignActive);
  bus_.publish(LifecycleEvent::DidEnterBackground);
  EXPECT_EQ(deactivations_, 2);
  EXPECT_EQ(take(), (V{"unfocus", "hidden"}));
  EXPECT_TRUE(
      log_.contains("nuvix", "surface focus=false reason=willResignActive windowAttached=true"));
  bus_.publish(LifecycleEvent::DidBecomeActive);  // visibility first, then focus
  EXPECT_EQ(take(), (V{"visible", "focus"}));
}

// The unfocus is sent even though focus was never given: nothing had been told to the core yet, so
// a first false still counts as a change.
TEST_F(LifecycleTest, BecomingActiveWithoutAWindowShowsButDoesNotFocus) {
  host_->attached = false;
  bus_.publish(LifecycleEvent::DidBecomeActive);
  EXPECT_EQ(take(), (V{"visible", "unfocus"}));
}

TEST_F(LifecycleTest, AFocusRequestThatChangesNothingIsNotSentOrLogged) {
  controller_->setSurfaceFocus(true, "tap");
  controller_->setSurfaceFocus(true, "tap");
  EXPECT_EQ(take(), V{"focus"});
  EXPECT_EQ(log_.texts("nuvix"), V{"surface focus=true reason=tap windowAttached=true"});
}

TEST_F(LifecycleTest, WithoutASurfaceNothingIsRecordedAndTheFirstRequestAfterwardsArrives) {
  host_->surface = nullptr;
  controller_->didMoveToWindow();
  bus_.publish(LifecycleEvent::WillResignActive);
  EXPECT_EQ(take(), V{});
  host_->surface = reinterpret_cast<nuvix_surface_t>(0x1);
  // Had the calls without a surface been remembered, the resign would have left focus at false and
  // this request would be dropped as a repeat.
  controller_->setSurfaceFocus(false, "tap");  // not recorded before: it reaches the core
  EXPECT_EQ(take(), V{"unfocus"});
}

TEST_F(LifecycleTest, WithTheHostGoneADeactivationStillCancelsAndActivationDoesNothing) {
  // The fixture lets go of its host. The cancel callback needs no surface, so it still runs once,
  // while activation makes no call, unlike with a live but unattached host, which gets "visible"
  // and "unfocus".
  host_.reset();
  bus_.publish(LifecycleEvent::WillResignActive);
  bus_.publish(LifecycleEvent::DidBecomeActive);
  EXPECT_EQ(deactivations_, 1);
  EXPECT_EQ(take(), V{});
}

// The window's keyboard focus is the surface's focus: losing it neither hides the surface
// nor deactivates anything, and becoming active again keeps a window without it unfocused.
TEST_F(LifecycleTest, TheWindowsFocusIsTheSurfacesFocusAndNeverHidesIt) {
  controller_->didMoveToWindow();
  take();
  bus_.publish(LifecycleEvent::WindowDidLoseFocus);
  EXPECT_EQ(take(), V{"unfocus"});
  EXPECT_EQ(deactivations_, 0);
  EXPECT_TRUE(
      log_.contains("nuvix", "surface focus=false reason=windowFocusLost windowAttached=true"));
  // Focus is already false here, so resigning adds only "hidden".
  bus_.publish(LifecycleEvent::WillResignActive);
  bus_.publish(LifecycleEvent::DidBecomeActive);
  EXPECT_EQ(take(), (V{"hidden", "visible"}));
  bus_.publish(LifecycleEvent::WindowDidGainFocus);
  EXPECT_EQ(take(), V{"focus"});
  bus_.publish(LifecycleEvent::WindowDidGainFocus);
  EXPECT_EQ(take(), V{});
}

TEST_F(LifecycleTest, AControllerThatWentAwayHearsNoMoreNotifications) {
  // The bus outlives the controller here, so the publish below would still run the callback if
  // destruction left a subscription behind.
  controller_.reset();
  bus_.publish(LifecycleEvent::WillResignActive);
  EXPECT_EQ(deactivations_, 0);
}

}  // namespace
}  // namespace velmoterm::view
