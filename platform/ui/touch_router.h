// Routes touches to gesture recognisers. Each finger is captured by the view it went
// down on: every later move and the lift go to the recognisers of that view and of its
// ancestors (unless the view captures its touches), in that order, whatever view lies
// under the finger by then. The mouse's left button is one more finger. The wheel goes to
// the wheel handler of the view under the pointer or of its nearest ancestor that has one;
// a step no handler takes drives the pans of the view under the pointer as a finger
// would, ending kWheelEndDelay after its last step.
//
// The SDL backend converts finger, mouse and wheel events; tests call the finger
// operations directly (window points) on a manual clock. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/dispatch/main_queue.h"
#include "platform/ui/gesture.h"
#include "platform/ui/view.h"

union SDL_Event;

namespace platform::ui {

class TouchRouter {
 public:
  using FingerId = int64_t;
  static constexpr FingerId kMouseFinger = -1;
  // Points one wheel step moves the content, as a finger moving that far would.
  static constexpr double kWheelStepPoints = 40;
  static constexpr dispatch::Duration kWheelEndDelay = std::chrono::milliseconds(150);
  // A burst's virtual finger goes down this long before its first step, so that the first
  // step already has a speed and a direction (which pan may begin depends on it).
  static constexpr dispatch::Duration kWheelStepInterval = std::chrono::milliseconds(16);

  TouchRouter(std::shared_ptr<View> root, dispatch::MainQueue& queue);
  ~TouchRouter();
  TouchRouter(const TouchRouter&) = delete;
  TouchRouter& operator=(const TouchRouter&) = delete;

  void fingerDown(FingerId finger, Point window);
  void fingerMoved(FingerId finger, Point window);
  void fingerUp(FingerId finger, Point window);
  void fingerCancelled(FingerId finger);
  // One wheel step as a finger: the content moves by `delta` points (y > 0: as a finger
  // moving down).
  void wheel(Point window, Point delta);
  // One step of the wheel or the touchpad (see WheelEvent): to the wheel handlers, else
  // as a finger moving kWheelStepPoints per notch.
  void scrollWheel(Point window, Point notches, bool precise);

  // Finger, mouse-button, mouse-motion and wheel events; `window` is the window's size in
  // points. True when the event was one of these.
  bool handle(const SDL_Event& event, Size window);

 private:
  struct Sequence {
    std::shared_ptr<View> view;
    std::unique_ptr<GestureArena> arena;
    std::vector<FingerId> fingers;  // the first one is tracked
  };
  Sequence* sequenceOf(FingerId finger);
  // The sequence's recognisers join it and see the touch go down `earlier` than now.
  void start(Sequence& s, Point window, dispatch::Duration earlier = {});
  void finish(View* view);
  void endWheel();

  std::shared_ptr<View> root_;
  dispatch::MainQueue& queue_;
  std::map<View*, Sequence> sequences_;
  std::map<FingerId, View*> capturedBy_;
  // The wheel's burst: its view, the point its virtual finger has reached, its end timer.
  View* wheelView_ = nullptr;
  Point wheelPoint_;
  std::optional<dispatch::MainQueue::TimerId> wheelTimer_;
  bool mouseDown_ = false;
};

}  // namespace platform::ui
