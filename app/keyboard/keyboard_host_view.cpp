#include "keyboard/keyboard_host_view.h"

#include <cairo.h>

#include <cmath>

#include "keyboard/direction_pad.h"
#include "keyboard/key_appearance.h"
#include "keyboard/key_button.h"
#include "keyboard/keyboard_layouts.h"
#include "platform/ui/gesture.h"
#include "platform/ui/view.h"

namespace velmoterm::keyboard {

namespace {

namespace ui = platform::ui;

// Hands every touch of its one finger to a key: down, each move, the lift or the cancel.
class KeyTouchRecognizer final : public ui::GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;

  void touchDown(ui::Point at, platform::dispatch::Instant) override {
    setLocation(at);
    requestRecognition(/*discrete=*/false);
  }
  void touchMoved(ui::Point at, platform::dispatch::Instant) override {
    setLocation(at);
    changed();
  }
  void touchUp(ui::Point at, platform::dispatch::Instant) override {
    setLocation(at);
    end();
  }
};

void paintDirectionPadTile(cairo_t* cr, double width, double height, bool pressed) {
  const KeyboardPalette& p = KeyboardPalette::standard();
  appendRoundedRect(cr, 0, 0, width, height, {});
  const KeyColor fill = pressed ? p.keyModifierPressed : p.keyModifierIdle;
  cairo_set_source_rgba(cr, fill.red, fill.green, fill.blue, fill.alpha);
  cairo_fill_preserve(cr);
  const KeyColor stroke = p.keyStroke;
  cairo_set_source_rgba(cr, stroke.red, stroke.green, stroke.blue,
                        stroke.alpha * (pressed ? 0.68 : 0.48));
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  // Four small arrow heads around the centre.
  const double cx = width / 2, cy = height / 2, r = std::min(width, height) * 0.3, s = 3.5;
  const KeyColor text = p.primaryText;
  cairo_set_source_rgba(cr, text.red, text.green, text.blue, 0.85);
  for (int i = 0; i < 4; ++i) {
    const double angle = i * M_PI / 2;
    const double dx = std::cos(angle), dy = std::sin(angle);
    const double tipX = cx + dx * r, tipY = cy + dy * r;
    cairo_move_to(cr, tipX, tipY);
    cairo_line_to(cr, tipX - dx * s * 1.4 - dy * s, tipY - dy * s * 1.4 + dx * s);
    cairo_line_to(cr, tipX - dx * s * 1.4 + dy * s, tipY - dy * s * 1.4 - dx * s);
    cairo_close_path(cr);
    cairo_fill(cr);
  }
}

}  // namespace

struct KeyboardHostView::KeyView {
  explicit KeyView(KeyDefinition d) : definition(std::move(d)) {}
  KeyDefinition definition;
  std::unique_ptr<KeyButton> button;  // every key but the direction pad
  std::unique_ptr<DirectionalPadKeyButton> pad;
  std::shared_ptr<ui::View> view;
  std::shared_ptr<KeyTouchRecognizer> touches;

  bool isPressed() const { return button ? button->isPressed() : pad->isPressed(); }
  bool accepts(Point p) const { return button ? button->hitTest(p) : pad->hitTest(p); }
  void setFrame(Rect f) {
    if (button)
      button->setFrame(f);
    else
      pad->setFrame(f);
    view->setFrame({f.x, f.y, f.width, f.height});
  }
  void disappear() {
    touches->disconnect();
    if (button)
      button->viewDidDisappear();
    else
      pad->viewDidDisappear();
    view->removeFromSuperview();
  }
};

KeyboardHostView::KeyboardHostView(InputRouter& router, MainQueue& queue, AppHaptics& haptics)
    : router_(router),
      queue_(queue),
      haptics_(haptics),
      state_(queue.clock()),
      lifecycle_(state_, router, haptics_),
      view_(std::make_shared<ui::View>()) {
  view_->capturesTouches = true;
  view_->setPaint([](cairo_t* cr, ui::Size size) {
    const KeyboardPalette& p = KeyboardPalette::standard();
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, size.height);
    const KeyColor top = p.keyboardGradientTop, bottom = p.keyboardGradientBottom;
    cairo_pattern_add_color_stop_rgba(gradient, 0, top.red, top.green, top.blue, top.alpha);
    cairo_pattern_add_color_stop_rgba(gradient, 1, bottom.red, bottom.green, bottom.blue,
                                      bottom.alpha);
    cairo_set_source(cr, gradient);
    cairo_paint(cr);
    cairo_pattern_destroy(gradient);
  });
  observer_ = state_.observe([this](KeyboardProperty property) { stateDidChange(property); });
  rebuildKeys();
}

KeyboardHostView::~KeyboardHostView() {
  state_.unobserve(observer_);
  for (auto& key : keys_)
    key->disappear();
  keys_.clear();
  view_->removeFromSuperview();
}

void KeyboardHostView::rebuildKeys() {
  rebuildPosted_ = false;
  for (auto& key : keys_)
    key->disappear();
  keys_.clear();
  builtLayer_ = state_.layer();
  rows_ = KeyboardLayouts::rowsFor(builtLayer_);
  const KeyServices services{state_, router_, haptics_, queue_};
  for (size_t row = 0; row < rows_.size(); ++row) {
    for (const KeyDefinition& definition : rows_[row]) {
      auto key = std::make_unique<KeyView>(definition);
      if (definition.action.kind() == KeyAction::Kind::directionPad)
        key->pad = std::make_unique<DirectionalPadKeyButton>(definition, services);
      else
        key->button = std::make_unique<KeyButton>(definition, static_cast<int>(row), services);
      key->view = std::make_shared<ui::View>();
      key->view->capturesTouches = true;
      KeyView* raw = key.get();
      key->view->setPaint([this, raw](cairo_t* cr, ui::Size size) {
        if (raw->pad) {
          paintDirectionPadTile(cr, size.width, size.height, raw->pad->isPressed());
          return;
        }
        paintKeyCap(cr, size.width, size.height,
                    KeyAppearance::of(raw->definition, state_, router_, raw->isPressed()));
      });
      key->touches = std::make_shared<KeyTouchRecognizer>(
          [raw, alive = std::weak_ptr(alive_)](ui::GestureRecognizer& r) {
            if (alive.expired()) return;
            const ui::Rect f = raw->view->frame();
            const Point p{f.x + r.location().x, f.y + r.location().y};
            const auto forward = [&](auto& logic) {
              switch (r.state()) {
                case ui::GestureState::began:
                  logic.touchDown(p);
                  break;
                case ui::GestureState::changed:
                  logic.touchMoved(p);
                  break;
                case ui::GestureState::ended:
                  logic.touchUp(p);
                  break;
                case ui::GestureState::cancelled:
                  logic.touchCancelled();
                  break;
                default:
                  return;
              }
            };
            if (raw->button)
              forward(*raw->button);
            else
              forward(*raw->pad);
            raw->view->setNeedsDisplay();
          });
      // A key that refuses the touch where it went down (the dictation key while a
      // transcription runs) lets the whole sequence pass.
      key->touches->shouldBegin = [raw](ui::GestureRecognizer& r) {
        const ui::Rect f = raw->view->frame();
        return raw->accepts({f.x + r.location().x, f.y + r.location().y});
      };
      key->view->addGestureRecognizer(key->touches);
      view_->addSubview(key->view);
      keys_.push_back(std::move(key));
    }
  }
  if (width_ > 0) layout({width_, view_->frame().y + view_->frame().height});
  refreshKeys();
}

double KeyboardHostView::layout(ui::Size window, double bottomSafeAreaInset) {
  width_ = window.width;
  const KeyGridLayout grid = layoutKeyGrid(rows_, builtLayer_, window.width);
  const double inset = std::isfinite(bottomSafeAreaInset) ? std::max(bottomSafeAreaInset, 0.0) : 0;
  const double lift = keyboardBottomLift(inset);
  // The keys stand on the safe area's edge less the lift; the background reaches the
  // window's bottom edge.
  const double top = window.height - inset - (grid.height - lift);
  claimedHeight_ = window.height - top;
  view_->setFrame({0, top, grid.width, claimedHeight_});
  for (size_t i = 0; i < keys_.size() && i < grid.keys.size(); ++i) {
    const Rect& f = grid.keys[i].frame;
    keys_[i]->setFrame(f);
  }
  return claimedHeight_;
}

void KeyboardHostView::stateDidChange(KeyboardProperty property) {
  if (property == KeyboardProperty::layer && state_.layer() != builtLayer_) {
    if (!rebuildPosted_) {
      rebuildPosted_ = true;
      queue_.post([this, alive = std::weak_ptr(alive_)] {
        if (!alive.expired() && rebuildPosted_) rebuildKeys();
      });
    }
    return;
  }
  refreshKeys();
}

void KeyboardHostView::dictationDidChange() {
  refreshKeys();
}

void KeyboardHostView::refreshKeys() {
  // The whole keyboard refuses touches while input is off; nothing looks dimmed for it.
  view_->userInteractionEnabled = state_.isInputEnabled();
  const bool dictating = router_.isDictationButtonActive();
  for (auto& key : keys_) {
    const bool dimmed = dictating && key->definition.action.kind() != KeyAction::Kind::dictation;
    key->view->setAlpha(dimmed ? KeyGridMetrics::dimmedOpacity : 1);
    key->view->userInteractionEnabled = !dimmed;
    key->view->setNeedsDisplay();
  }
}

void KeyboardHostView::didAppear(bool active) {
  haptics_.beginInteractiveSession();
  if (active)
    appBecameActive();
  else
    appWillDeactivate();
}

void KeyboardHostView::appBecameActive() {
  lifecycle_.handleAppBecameActive();
}

void KeyboardHostView::appWillDeactivate() {
  lifecycle_.handleAppWillDeactivate();
}

}  // namespace velmoterm::keyboard
