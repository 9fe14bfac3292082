// The gesture layer on a manual clock: which recogniser wins a touch sequence (tap, pan,
// long press and their failure requirements), pan translation and velocity, fingers
// captured by the view they went down on, the wheel as a pan, display links and
// animations on the frame clock, and the edit menu.
#include <SDL2/SDL.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/main_queue.h"
#include "platform/ui/animator.h"
#include "platform/ui/display_link.h"
#include "platform/ui/edit_menu.h"
#include "platform/ui/gesture.h"
#include "platform/ui/touch_router.h"
#include "platform/ui/view.h"

namespace platform::ui {
namespace {

using std::chrono::milliseconds;
using Names = std::vector<std::string>;

// The edit menu's text leaves fonts in Cairo's and fontconfig's caches: released at exit,
// so that the leak check sees only real leaks.
class ReleaseFontCaches final : public ::testing::Environment {
 public:
  void TearDown() override {
    cairo_debug_reset_static_data();
    FcFini();
  }
};
const auto* const kReleaseFontCaches = ::testing::AddGlobalTestEnvironment(new ReleaseFontCaches);

std::string stateName(GestureState s) {
  switch (s) {
    case GestureState::possible:
      return "possible";
    case GestureState::began:
      return "began";
    case GestureState::changed:
      return "changed";
    case GestureState::ended:
      return "ended";
    case GestureState::cancelled:
      return "cancelled";
    case GestureState::failed:
      return "failed";
  }
  return "?";
}

// A view with the terminal's arrangement of recognisers: a tap that waits for a pan, the
// pan, a long press, and a second pan that only takes horizontal movement.
class GestureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_->setFrame({0, 0, 400, 800});
    view_->setFrame({0, 0, 400, 600});
    root_->addSubview(view_);
    tap_ = std::make_shared<TapGestureRecognizer>(record("tap"));
    pan_ = std::make_shared<PanGestureRecognizer>(record("pan"));
    pan_->shouldBegin = [this](GestureRecognizer&) {
      const Point v = pan_->velocity();
      return std::abs(v.x) <= std::abs(v.y);
    };
    press_ = std::make_shared<LongPressGestureRecognizer>(record("press"), milliseconds(350), 36);
    swipe_ = std::make_shared<PanGestureRecognizer>(record("swipe"));
    swipe_->shouldBegin = [this](GestureRecognizer&) {
      const Point v = swipe_->velocity();
      return std::abs(v.x) > std::abs(v.y);
    };
    tap_->requireToFail(pan_);
    view_->addGestureRecognizer(tap_);
    view_->addGestureRecognizer(pan_);
    view_->addGestureRecognizer(press_);
    view_->addGestureRecognizer(swipe_);
  }
  GestureRecognizer::Action record(std::string name) {
    return [this, name](GestureRecognizer& r) {
      events_.push_back(name + ":" + stateName(r.state()));
    };
  }
  void advance(dispatch::Duration d) {
    clock_.advance(d);
    queue_.drain();
  }
  // Moves finger 1 from `from` by `step` per 10 ms, `steps` times.
  void drag(Point from, Point step, int steps) {
    Point p = from;
    for (int i = 0; i < steps; ++i) {
      advance(milliseconds(10));
      p = {p.x + step.x, p.y + step.y};
      router_.fingerMoved(1, p);
    }
    last_ = p;
  }

  dispatch::ManualClock clock_;
  dispatch::CountingWaker waker_;
  dispatch::MainQueue queue_{clock_, waker_};
  std::shared_ptr<View> root_ = std::make_shared<View>();
  std::shared_ptr<View> view_ = std::make_shared<View>();
  TouchRouter router_{root_, queue_};
  std::shared_ptr<TapGestureRecognizer> tap_;
  std::shared_ptr<PanGestureRecognizer> pan_;
  std::shared_ptr<LongPressGestureRecognizer> press_;
  std::shared_ptr<PanGestureRecognizer> swipe_;
  Names events_;
  Point last_;
};

TEST_F(GestureTest, OneRecognizerWinsEachSequence) {
  struct Case {
    const char* what;
    Point step;  // per 10 ms
    int steps;
    milliseconds holdBefore;  // still, before moving
    Names events;
  } cases[] = {
      {"a tap", {1, 1}, 2, milliseconds(0), {"tap:ended"}},
      {"a vertical drag",
       {0, 4},
       5,
       milliseconds(0),
       {"pan:began", "pan:changed", "pan:changed", "pan:ended"}},
      {"a diagonal drag scrolls",
       {4, 4},
       3,
       milliseconds(0),
       {"pan:began", "pan:changed", "pan:ended"}},
      {"a horizontal drag swipes",
       {-6, 1},
       3,
       milliseconds(0),
       {"swipe:began", "swipe:changed", "swipe:ended"}},
      {"a held finger",
       {0, 4},
       2,
       milliseconds(400),
       {"press:began", "press:changed", "press:changed", "press:ended"}},
      {"a short hold is a tap", {0, 0}, 0, milliseconds(300), {"tap:ended"}},
  };
  for (const Case& c : cases) {
    events_.clear();
    router_.fingerDown(1, {100, 100});
    advance(c.holdBefore);
    drag({100, 100}, c.step, c.steps);
    router_.fingerUp(1, c.steps > 0 ? last_ : Point{100, 100});
    advance(milliseconds(500));  // a long press timer left behind would fire here
    EXPECT_EQ(events_, c.events) << c.what;
  }
}

TEST_F(GestureTest, APanBeginsAtTenPointsAndMeasuresFromTheTouchDown) {
  router_.fingerDown(1, {100, 100});
  advance(milliseconds(10));
  router_.fingerMoved(1, {100, 109.9});
  EXPECT_EQ(pan_->state(), GestureState::possible);
  advance(milliseconds(10));
  router_.fingerMoved(1, {100, 110});
  EXPECT_EQ(pan_->state(), GestureState::began);
  EXPECT_EQ(pan_->translation(), (Point{0, 10}));
  pan_->setTranslation({});
  advance(milliseconds(10));
  router_.fingerMoved(1, {100, 115});
  EXPECT_EQ(pan_->translation(), (Point{0, 5}));
  router_.fingerUp(1, {100, 115});
}

TEST_F(GestureTest, VelocityIsTheLastTenthOfASecondOfMovementAndZeroAfterARest) {
  router_.fingerDown(1, {100, 100});
  drag({100, 100}, {0, 10}, 20);  // 1000 pt/s
  EXPECT_NEAR(pan_->velocity().y, 1000, 1e-6);
  EXPECT_NEAR(pan_->velocity().x, 0, 1e-6);
  advance(milliseconds(150));
  router_.fingerUp(1, last_);  // lifted after resting
  EXPECT_EQ(pan_->velocity(), (Point{}));
}

// A finger that rests longer than the velocity window and then moves: the move's own
// direction decides which pan may begin (a pressed mouse, or a slow event loop, does this).
TEST_F(GestureTest, AMoveAfterARestHasTheMovesDirection) {
  router_.fingerDown(1, {200, 100});
  advance(milliseconds(150));
  router_.fingerMoved(1, {175, 100});
  EXPECT_EQ(events_, Names{"swipe:began"});
  EXPECT_NEAR(swipe_->velocity().x, -25 / 0.15, 1e-6);
  router_.fingerUp(1, {175, 100});
}

TEST_F(GestureTest, AFingerStaysWithTheViewItWentDownOn) {
  auto other = std::make_shared<View>(Rect{0, 600, 400, 200});
  root_->addSubview(other);
  auto otherPan = std::make_shared<PanGestureRecognizer>(record("other"));
  other->addGestureRecognizer(otherPan);
  router_.fingerDown(1, {100, 590});
  drag({100, 590}, {0, 10}, 3);  // onto the other view
  router_.fingerUp(1, last_);
  EXPECT_EQ(events_, (Names{"pan:began", "pan:changed", "pan:changed", "pan:ended"}));
  EXPECT_EQ(pan_->location(), (Point{100, 620}));  // in its own view's coordinates, outside it
}

TEST_F(GestureTest, AViewThatCapturesTouchesKeepsThemFromItsAncestors) {
  auto menu = std::make_shared<View>(Rect{50, 50, 100, 30});
  menu->capturesTouches = true;
  auto menuTap = std::make_shared<TapGestureRecognizer>(record("menu"));
  menu->addGestureRecognizer(menuTap);
  view_->addSubview(menu);
  router_.fingerDown(1, {60, 60});
  router_.fingerUp(1, {60, 60});
  EXPECT_EQ(menuTap->location(), (Point{10, 10}));
  router_.fingerDown(1, {10, 10});  // beside the menu: the view's own tap
  router_.fingerUp(1, {10, 10});
  EXPECT_EQ(events_, (Names{"menu:ended", "tap:ended"}));
}

TEST_F(GestureTest, AReceiveRefusalLeavesTheSequenceToTheOthers) {
  tap_->shouldReceiveTouch = [](GestureRecognizer&) { return false; };
  router_.fingerDown(1, {100, 100});
  router_.fingerUp(1, {100, 100});
  advance(milliseconds(500));
  EXPECT_EQ(events_, Names{});
  EXPECT_EQ(tap_->state(), GestureState::possible);  // never joined
}

TEST_F(GestureTest, ACancelledTouchCancelsTheActiveRecognizer) {
  router_.fingerDown(1, {100, 100});
  drag({100, 100}, {0, 6}, 3);
  router_.fingerCancelled(1);
  EXPECT_EQ(events_.back(), "pan:cancelled");
}

TEST_F(GestureTest, TheWheelDrivesThePanAndEndsAfterItsLastStep) {
  router_.wheel({100, 100}, {0, 40});
  advance(milliseconds(20));
  router_.wheel({100, 100}, {0, 40});
  EXPECT_EQ(events_, (Names{"pan:began", "pan:changed"}));
  EXPECT_EQ(pan_->translation(), (Point{0, 80}));
  // 80 pt from one step interval before the first step to 20 ms after it.
  const double seconds =
      std::chrono::duration<double>(TouchRouter::kWheelStepInterval).count() + 0.02;
  EXPECT_NEAR(pan_->velocity().y, 80 / seconds, 1e-6);
  advance(TouchRouter::kWheelEndDelay - milliseconds(1));
  EXPECT_EQ(pan_->state(), GestureState::changed);
  advance(milliseconds(1));
  EXPECT_EQ(events_.back(), "pan:ended");
  EXPECT_NEAR(pan_->velocity().y, 80 / seconds, 1e-6);  // the burst's own speed
  events_.clear();
  router_.wheel({100, 100}, {-40, 0});  // sideways: the swipe
  advance(TouchRouter::kWheelEndDelay);
  EXPECT_EQ(events_, (Names{"swipe:began", "swipe:ended"}));
}

// A view's wheel handler takes the wheel's steps over it and its subviews, with the
// notches and where the pointer is; a step it declines drives the pans as before.
TEST_F(GestureTest, AWheelHandlerTakesTheStepsItWantsAndDeclinesTheRest) {
  auto child = std::make_shared<View>(Rect{50, 50, 100, 100});
  view_->addSubview(child);
  std::vector<WheelEvent> taken;
  view_->wheelHandler = [&](const WheelEvent& e) {
    taken.push_back(e);
    return e.notches.x == 0;
  };
  router_.scrollWheel({60, 70}, {0, 1}, false);
  router_.scrollWheel({60, 70}, {0, -0.25}, true);
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].location, (Point{60, 70}));
  EXPECT_EQ(taken[0].notches, (Point{0, 1}));
  EXPECT_FALSE(taken[0].precise);
  EXPECT_TRUE(taken[1].precise);
  EXPECT_EQ(events_, Names{});  // no pan, so no momentum after it
  router_.scrollWheel({60, 70}, {1, 0}, false);  // declined: the swipe as a finger
  advance(TouchRouter::kWheelEndDelay);
  EXPECT_EQ(events_, (Names{"swipe:began", "swipe:ended"}));
  view_->wheelHandler = nullptr;
}

// SDL's events: fingers in window fractions, the left mouse button as one more finger
// (but not the mouse events SDL makes from touches), the wheel as content movement.
TEST_F(GestureTest, SdlFingersMouseAndWheelBecomeTouches) {
  const Size window{400, 800};
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_FINGERDOWN;
  e.tfinger.fingerId = 7;
  e.tfinger.x = 0.25F;
  e.tfinger.y = 0.125F;
  EXPECT_TRUE(router_.handle(e, window));
  e.type = SDL_FINGERUP;
  EXPECT_TRUE(router_.handle(e, window));
  EXPECT_EQ(events_, Names{"tap:ended"});
  EXPECT_EQ(tap_->location(), (Point{100, 100}));

  events_.clear();
  SDL_Event m;
  SDL_zero(m);
  m.type = SDL_MOUSEBUTTONDOWN;
  m.button.button = SDL_BUTTON_LEFT;
  m.button.which = SDL_TOUCH_MOUSEID;  // made from a touch: already seen as a finger
  m.button.x = 50;
  m.button.y = 60;
  EXPECT_TRUE(router_.handle(m, window));
  m.type = SDL_MOUSEBUTTONUP;
  router_.handle(m, window);
  EXPECT_EQ(events_, Names{});
  m.button.which = 0;
  m.type = SDL_MOUSEBUTTONDOWN;
  router_.handle(m, window);
  m.type = SDL_MOUSEBUTTONUP;
  router_.handle(m, window);
  EXPECT_EQ(events_, Names{"tap:ended"});
  EXPECT_EQ(tap_->location(), (Point{50, 60}));

  events_.clear();
  SDL_Event w;
  SDL_zero(w);
  w.type = SDL_MOUSEWHEEL;
  w.wheel.preciseY = 1;  // wheel up: older lines, as a finger moving down
  w.wheel.mouseX = 100;
  w.wheel.mouseY = 100;
  EXPECT_TRUE(router_.handle(w, window));
  EXPECT_EQ(pan_->translation(), (Point{0, TouchRouter::kWheelStepPoints}));
  advance(TouchRouter::kWheelEndDelay);
  w.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;  // natural scrolling: the other way
  router_.handle(w, window);
  EXPECT_EQ(pan_->translation(), (Point{0, -TouchRouter::kWheelStepPoints}));
  advance(TouchRouter::kWheelEndDelay);
  SDL_Event other;
  SDL_zero(other);
  other.type = SDL_KEYDOWN;
  EXPECT_FALSE(router_.handle(other, window));
}

TEST(FrameClock, LinksTickWhileActiveAndTheClockIdlesWithoutThem) {
  dispatch::ManualClock clock;
  dispatch::CountingWaker waker;
  dispatch::MainQueue queue(clock, waker);
  FrameClock frames(queue);
  EXPECT_FALSE(frames.running());
  std::vector<double> stamps;
  std::shared_ptr<DisplayLink> link;
  link = DisplayLink::make(frames, [&](DisplayLink& l) {
    stamps.push_back(l.timestamp());
    if (stamps.size() == 3) link.reset();  // dropped from its own callback
  });
  for (int i = 0; i < 5; ++i) {
    clock.advance(FrameClock::kFrameInterval);
    queue.drain();
  }
  ASSERT_EQ(stamps.size(), 3u);
  EXPECT_NEAR(stamps[1] - stamps[0], 1.0 / 120, 1e-9);
  EXPECT_FALSE(frames.running());
  EXPECT_FALSE(queue.untilNextTimer().has_value());
}

TEST(Animator, StepsEndAtOneAndCompleteOnceOrReportTheCancel) {
  dispatch::ManualClock clock;
  dispatch::CountingWaker waker;
  dispatch::MainQueue queue(clock, waker);
  FrameClock frames(queue);
  Animator animator(frames);
  for (const Timing timing : {Timing::easeOut(), Timing::spring(0.8, 2.0)}) {
    std::vector<double> steps;
    std::vector<bool> completions;
    animator.animate(
        0.3, 0.05, timing, [&](double p) { steps.push_back(p); },
        [&](bool finished) { completions.push_back(finished); });
    for (int i = 0; i < 60; ++i) {
      clock.advance(FrameClock::kFrameInterval);
      queue.drain();
    }
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), 1.0);
    EXPECT_GT(steps.front(), 0.0);
    EXPECT_EQ(completions, std::vector<bool>{true});
    // 0.35 s at 120 frames per second: no step before the delay, none after the end.
    EXPECT_NEAR(static_cast<double>(steps.size()), 0.3 * 120, 2);
  }
  EXPECT_TRUE(animator.empty());
  std::vector<bool> completions;
  const Animator::Id id = animator.animate(1, 0, Timing::easeOut(), {},
                                           [&](bool finished) { completions.push_back(finished); });
  EXPECT_TRUE(animator.cancel(id));
  EXPECT_FALSE(animator.cancel(id));
  EXPECT_EQ(completions, std::vector<bool>{false});
}

TEST(Timing, EaseInOutAndLinearShapes) {
  const Timing ease = Timing::easeInOut();
  EXPECT_EQ(ease.progress(0, 0.12), 0.0);
  EXPECT_NEAR(ease.progress(0.25, 0.12), 0.15625, 1e-12);  // slow at the start
  EXPECT_NEAR(ease.progress(0.5, 0.12), 0.5, 1e-12);
  EXPECT_NEAR(ease.progress(0.75, 0.12), 0.84375, 1e-12);  // and at the end
  EXPECT_EQ(ease.progress(1, 0.12), 1.0);
  const Timing linear = Timing::linear();
  EXPECT_NEAR(linear.progress(0.3, 1), 0.3, 1e-12);
  EXPECT_EQ(linear.progress(2, 1), 1.0);
}

TEST(View, WhatAViewPaintsPastItsBoundsTakesNoTouches) {
  auto root = std::make_shared<View>(Rect{0, 0, 200, 200});
  auto key = std::make_shared<View>(Rect{50, 100, 40, 40});
  key->setPaintOutsets({80, 20, 0, 20});
  root->addSubview(key);
  EXPECT_EQ(root->hitTest({60, 110}), key.get());
  EXPECT_EQ(root->hitTest({60, 60}), root.get());  // over the key, in what it paints
  const uint64_t version = key->contentVersion();
  key->setPaintOutsets({80, 20, 0, 20});
  EXPECT_EQ(key->contentVersion(), version);
  key->setPaintOutsets({});
  EXPECT_GT(key->contentVersion(), version);
}

TEST(Timing, EaseOutAndSpringShapes) {
  const Timing ease = Timing::easeOut();
  EXPECT_EQ(ease.progress(0, 0.2), 0.0);
  EXPECT_NEAR(ease.progress(0.5, 0.2), 0.75, 1e-12);
  const Timing spring = Timing::spring(0.8, 0);
  double peak = 0;
  for (double f = 0; f <= 1; f += 0.01)
    peak = std::max(peak, spring.progress(f, 0.3));
  EXPECT_GT(peak, 1.0);  // underdamped: it overshoots a little
  EXPECT_LT(peak, 1.05);
  EXPECT_NEAR(spring.progress(0.999, 0.3), 1.0, 0.002);  // settled by the end
}

TEST(EditMenu, ATappedActionDismissesTheMenuThenRuns) {
  dispatch::ManualClock clock;
  dispatch::CountingWaker waker;
  dispatch::MainQueue queue(clock, waker);
  auto root = std::make_shared<View>(Rect{0, 0, 400, 600});
  TouchRouter router(root, queue);
  EditMenuInteraction menu;
  Names ran;
  bool visibleWhileRunning = true;
  menu.menuForConfiguration = [&](const EditMenuConfiguration&) {
    return std::vector<EditMenuAction>{
        {"Copy",
         [&] {
           ran.push_back("Copy");
           visibleWhileRunning = menu.visible();
         }},
        {"Select All", [&] { ran.push_back("Select All"); }},
    };
  };
  menu.targetRectForConfiguration = [](const EditMenuConfiguration& c) {
    return std::optional<Rect>(Rect{c.sourcePoint.x, c.sourcePoint.y, 1, 1});
  };
  menu.install(root);
  menu.presentEditMenu({{200, 300}});
  ASSERT_TRUE(menu.visible());
  EXPECT_EQ(menu.titles(), (Names{"Copy", "Select All"}));
  const Rect f = menu.menuView()->frame();
  EXPECT_NEAR(f.x + f.width / 2, 200.5, 1e-9);  // centred over the target, above it
  EXPECT_EQ(f.maxY(), 300 - EditMenuInteraction::kGap);
  router.fingerDown(1, {f.x + f.width - 4, f.y + 10});  // the last item
  router.fingerUp(1, {f.x + f.width - 4, f.y + 10});
  EXPECT_EQ(ran, Names{"Select All"});
  EXPECT_FALSE(menu.visible());
  EXPECT_TRUE(root->subviews().empty());
  menu.presentEditMenu({{2, 3}});  // no room above: below the target, inside the bounds
  EXPECT_EQ(menu.menuView()->frame().x, 0);
  EXPECT_EQ(menu.menuView()->frame().y, 3 + 1 + EditMenuInteraction::kGap);
  EXPECT_TRUE(menu.perform("Copy"));
  EXPECT_FALSE(visibleWhileRunning);
  EXPECT_FALSE(menu.perform("Copy"));  // nothing shown any more
}

// A menu over the terminal goes at a touch on another view (a key of the keyboard), as a
// system menu does; a touch on the terminal itself is the terminal's to handle.
TEST(EditMenu, ATouchOnAnotherViewDismissesTheMenu) {
  dispatch::ManualClock clock;
  dispatch::CountingWaker waker;
  dispatch::MainQueue queue(clock, waker);
  auto root = std::make_shared<View>(Rect{0, 0, 400, 600});
  auto terminal = std::make_shared<View>(Rect{0, 0, 400, 400});
  auto keyboard = std::make_shared<View>(Rect{0, 400, 400, 200});
  root->addSubview(terminal);
  root->addSubview(keyboard);
  TouchRouter router(root, queue);
  EditMenuInteraction menu;
  Names ran;
  menu.menuForConfiguration = [&](const EditMenuConfiguration&) {
    return std::vector<EditMenuAction>{{"Copy", [&] { ran.push_back("Copy"); }}};
  };
  menu.install(terminal);

  menu.presentEditMenu({{200, 300}});
  router.fingerDown(1, {20, 20});  // the terminal
  router.fingerUp(1, {20, 20});
  EXPECT_TRUE(menu.visible());
  router.fingerDown(1, {200, 500});  // a key
  EXPECT_FALSE(menu.visible());
  router.fingerUp(1, {200, 500});

  menu.presentEditMenu({{200, 300}});
  const Rect f = menu.menuView()->frame();
  router.fingerDown(1, {f.x + 4, f.y + 10});
  router.fingerUp(1, {f.x + 4, f.y + 10});
  EXPECT_EQ(ran, Names{"Copy"});
  EXPECT_FALSE(menu.visible());
}

}  // namespace
}  // namespace platform::ui
