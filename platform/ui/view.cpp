/*
 * Keeps the view tree and tells its root when something drawn has changed. Changes to size or
 * paint also raise `contentVersion_`, while moving, fading or hiding a view only asks for a new
 * composite. Hit testing walks down the tree and point conversion walks up, both subtracting the
 * frame's origin and the translation.
 */
#include "platform/ui/view.h"

#include <algorithm>

#include "platform/ui/gesture.h"

namespace platform::ui {

// Recognisers and subviews may have other owners, so their pointers back to this view are cleared.
View::~View() {
  for (const auto& r : recognizers_)
    r->detach();
  for (const auto& v : subviews_)
    v->superview_ = nullptr;
}

void View::setFrame(Rect frame) {
  if (frame == frame_) return;
  const bool resized = frame.size() != frame_.size();
  frame_ = frame;
  if (resized) ++contentVersion_;
  needsPresent();
}

void View::setTranslationX(double dx) {
  if (dx == translationX_) return;
  translationX_ = dx;
  needsPresent();
}

void View::setAlpha(double alpha) {
  // Clamped before comparing, so 1.5 on an opaque view changes nothing.
  alpha = std::clamp(alpha, 0.0, 1.0);
  if (alpha == alpha_) return;
  alpha_ = alpha;
  needsPresent();
}

void View::setHidden(bool hidden) {
  if (hidden == hidden_) return;
  hidden_ = hidden;
  needsPresent();
}

void View::setPaint(Paint paint) {
  paint_ = std::move(paint);
  setNeedsDisplay();
}

void View::setPaintOutsets(Insets outsets) {
  if (outsets == paintOutsets_) return;
  paintOutsets_ = outsets;
  setNeedsDisplay();
}

void View::setNeedsDisplay() {
  ++contentVersion_;
  needsPresent();
}

void View::addSubview(const std::shared_ptr<View>& view) {
  if (!view || view.get() == this) return;
  std::shared_ptr<View> keep = view;  // removeFromSuperview may drop the last owner
  // Adding a view again to the same parent therefore moves it to the top.
  keep->removeFromSuperview();
  keep->superview_ = this;
  subviews_.push_back(std::move(keep));
  needsPresent();
}

void View::removeFromSuperview() {
  View* parent = superview_;
  if (parent == nullptr) return;
  superview_ = nullptr;
  auto& list = parent->subviews_;
  auto it =
      std::find_if(list.begin(), list.end(), [this](const auto& v) { return v.get() == this; });
  if (it == list.end()) return;
  std::shared_ptr<View> keep = std::move(*it);  // this view lives to the end of the call
  list.erase(it);
  // Asked of the parent, since this view no longer reaches the root.
  parent->needsPresent();
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
  if (!recognizer) return;
  recognizer->attach(this);
  recognizers_.push_back(recognizer);
}

View* View::hitTest(Point p) {
  if (hidden_ || !userInteractionEnabled || alpha_ <= 0.01) return nullptr;
  if (!bounds().contains(p)) return nullptr;
  // Later subviews lie on top, so they are tried first.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    const View& v = **it;
    // With a frame at x 20 shifted by 5, x 30 becomes 5.
    const Point inChild{p.x - v.frame_.x - v.translationX_, p.y - v.frame_.y};
    if (View* hit = (*it)->hitTest(inChild)) return hit;
  }
  return this;
}

Point View::convertFromWindow(Point p) const {
  // Stops before the root, whose own coordinates are the window's.
  for (const View* v = this; v != nullptr && v->superview_ != nullptr; v = v->superview_) {
    p.x -= v->frame_.x + v->translationX_;
    p.y -= v->frame_.y;
  }
  return p;
}

void View::needsPresent() {
  View* root = this;
  while (root->superview_ != nullptr)
    root = root->superview_;
  if (root->onNeedsPresent_) root->onNeedsPresent_();
}

}  // namespace platform::ui
