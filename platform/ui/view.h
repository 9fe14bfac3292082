// The app's own retained views: a tree of rectangles, each painting itself with Cairo
// when its contents change. The window composites them, in tree order, over the
// terminal's image (ViewCompositor); the touch router hit-tests them and hands each
// finger to the gesture recognizers of the view it went down on and of that view's
// ancestors.
//
//   auto menu = std::make_shared<View>(Rect{20, 40, 180, 36});
//   menu->setPaint([](cairo_t* cr, Size size) { ... });
//   terminal->addSubview(menu);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/geometry.h"

typedef struct _cairo cairo_t;

namespace platform::ui {

class GestureRecognizer;

// One step of the mouse wheel, or of a touchpad's scrolling, over a view.
struct WheelEvent {
  // Where the pointer is, in the view's coordinates.
  Point location;
  // Notches turned: y > 0 away from the person (older content comes into view), x > 0 to
  // the right. A touchpad's steps are fractions of a notch.
  Point notches;
  // A touchpad's (or any fractional) step rather than whole notches of a wheel.
  bool precise = false;
};

class View : public std::enable_shared_from_this<View> {
 public:
  // Paints the view's contents into a surface of the view's size (points; the compositor
  // scales the context to the screen's pixels). The surface starts transparent.
  using Paint = std::function<void(cairo_t*, Size)>;

  explicit View(Rect frame = {}) : frame_(frame) {}
  virtual ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // In the superview's coordinates.
  Rect frame() const { return frame_; }
  void setFrame(Rect frame);
  Rect bounds() const { return {0, 0, frame_.width, frame_.height}; }
  // A horizontal shift of the view and its subviews as drawn (the frame stays).
  double translationX() const { return translationX_; }
  void setTranslationX(double dx);
  double alpha() const { return alpha_; }
  void setAlpha(double alpha);
  bool hidden() const { return hidden_; }
  void setHidden(bool hidden);

  void setPaint(Paint paint);
  // Room the view paints beyond its bounds, outward from each edge (a bubble or a shadow
  // over its neighbours). The paint's origin stays the view's; touches there miss it.
  Insets paintOutsets() const { return paintOutsets_; }
  void setPaintOutsets(Insets outsets);
  const Paint& paint() const { return paint_; }
  // Asks for the contents to be painted again before the next composite.
  void setNeedsDisplay();
  // Grows with every setNeedsDisplay(); the compositor repaints when it changed.
  uint64_t contentVersion() const { return contentVersion_; }

  // Appends `view` above the current subviews (taking it from a former superview).
  void addSubview(const std::shared_ptr<View>& view);
  // Harmless without a superview.
  void removeFromSuperview();
  View* superview() const { return superview_; }
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }

  void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
  const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const {
    return recognizers_;
  }
  // False: touches pass through to the views below (the view and its subviews are skipped).
  bool userInteractionEnabled = true;
  // True: touches on this view reach only its own recognizers, not its ancestors'.
  bool capturesTouches = false;
  // Takes the wheel's steps over the view (and its subviews that have none); true when it
  // handled the step. Without one, or when it declines, the wheel drives the pans as a
  // finger would (TouchRouter).
  std::function<bool(const WheelEvent&)> wheelHandler;

  // The deepest visible, interactive view under `p` (in this view's coordinates, with
  // translations applied), topmost first; this view when no subview takes it and `p`
  // lies inside; none otherwise.
  View* hitTest(Point p);
  // `p` in window coordinates (the root's) converted into this view's.
  Point convertFromWindow(Point p) const;

  // Called on the root after any change that alters what is drawn (main thread).
  void setOnNeedsPresent(std::function<void()> callback) { onNeedsPresent_ = std::move(callback); }

 private:
  void needsPresent();

  Rect frame_;
  double translationX_ = 0;
  double alpha_ = 1;
  bool hidden_ = false;
  Paint paint_;
  Insets paintOutsets_;
  uint64_t contentVersion_ = 1;
  View* superview_ = nullptr;
  std::vector<std::shared_ptr<View>> subviews_;
  std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
  std::function<void()> onNeedsPresent_;
};

}  // namespace platform::ui
