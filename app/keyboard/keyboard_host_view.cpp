#include "keyboard/keyboard_host_view.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "keyboard/direction_pad.h"
#include "keyboard/direction_pad_appearance.h"
#include "keyboard/key_appearance.h"
#include "keyboard/key_button.h"
#include "keyboard/key_callout.h"
#include "keyboard/keyboard_layouts.h"
#include "platform/ui/animator.h"
#include "platform/ui/gesture.h"
#include "platform/ui/view.h"

namespace velmoterm::keyboard {

namespace {

namespace ui = platform::ui;
using platform::ui::Animator;
using platform::ui::Timing;

// The press spring: short and without overshoot.
constexpr double kPressDuration = 0.04;
// The dictation key's phases.
constexpr double kDictationDuration = 0.09;
// The direction pad: the cross-fade, the growth (a snappy spring: damping 0.85), and the
// direction spring (stiffness 400, damping 22: ratio 0.55, settled to a thousandth in
// ln 1000 / 11 s).
constexpr double kPadFadeDuration = 0.04;
constexpr double kPadExpandDuration = 0.15;
constexpr double kPadExpandDamping = 0.85;
constexpr double kPadDirectionDamping = 0.55;
const double kPadDirectionDuration = std::log(1000.0) / 11;
// One turn of the processing spinner.
constexpr double kSpinnerTurn = 1.0;
// Room around a key for its scale, border and shadows.
constexpr double kKeyMargin = 8;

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

// One animated value's run: its progress from the old look to the new.
struct Run {
  double t = 1;
  Animator::Id id = 0;
};

double lerp(double a, double b, double t) {
  return a + (b - a) * t;
}

}  // namespace

struct KeyboardHostView::KeyView {
  explicit KeyView(KeyDefinition d) : definition(std::move(d)) {}
  KeyDefinition definition;
  int rowIndex = 0;
  std::unique_ptr<KeyButton> button;  // every key but the direction pad
  std::unique_ptr<DirectionalPadKeyButton> pad;
  std::shared_ptr<ui::View> view;
  std::shared_ptr<KeyTouchRecognizer> touches;

  // An ordinary key's look: on the way from `from` to `to`.
  bool hasLook = false;
  bool fadesIn = false;
  KeyAppearance from, to;
  Run look;
  bool wasPressed = false, wasDictationActive = false, wasShiftActive = false;
  double spinnerTurn = 0;
  Run spinner;
  // The direction pad's look, each part with its own run.
  DirectionPadLook padFrom, padTo;
  Run fade, expand, direction;

  bool isPressed() const { return button ? button->isPressed() : pad->isPressed(); }
  bool accepts(Point p) const { return button ? button->hitTest(p) : pad->hitTest(p); }
  // Over the neighbours of its row: a key showing its callout, a pressed direction pad.
  double zIndex() const {
    if (button) return button->shouldShowKeyCallout() ? 100 : 0;
    return pad->isPressed() ? 10 : 0;
  }
  KeyAppearance shownAppearance() const { return KeyAppearance::between(from, to, look.t); }
  // What the key's paint shows besides the mask, palette and frame: a refresh that leaves
  // it as it was leaves the key's pixels alone (a press elsewhere repaints only that key).
  struct Shown {
    KeyAppearance look;
    DirectionPadLook padLook;
    bool callout = false;
    std::string calloutLabel;
    bool operator==(const Shown&) const = default;
  };
  Shown shown(const KeyboardState& state) const {
    if (pad) return {{}, shownPadLook(), false, {}};
    const bool callout = button->shouldShowKeyCallout();
    return {shownAppearance(), {}, callout, callout ? displayLabel(definition, state) : ""};
  }
  DirectionPadLook shownPadLook() const {
    DirectionPadLook out = padTo;
    out.pressed = lerp(padFrom.pressed, padTo.pressed, fade.t);
    out.expansion = lerp(padFrom.expansion, padTo.expansion, expand.t);
    const double dt = padTo.pressed != padFrom.pressed ? expand.t : direction.t;
    for (size_t i = 0; i < out.activity.size(); ++i)
      out.activity[i] = lerp(padFrom.activity[i], padTo.activity[i], dt);
    // A direction let go keeps its trail while it springs back.
    if (!padTo.trailDirection && dt < 1) {
      out.trailDirection = padFrom.trailDirection;
      out.chevronCount = padFrom.chevronCount;
    }
    return out;
  }
  void setFrame(Rect f) {
    if (button)
      button->setFrame(f);
    else
      pad->setFrame(f);
    view->setFrame({f.x, f.y, f.width, f.height});
    // What the key paints past its frame: the callout above it, the pad's disc all round.
    const double reach = DirectionPadAppearance::reach;
    const ui::Insets out =
        pad ? ui::Insets{std::max(0.0, reach - f.height / 2), std::max(0.0, reach - f.width / 2),
                         std::max(0.0, reach - f.height / 2), std::max(0.0, reach - f.width / 2)}
            : ui::Insets{
                  -KeyButton::keyCalloutOffsetY + kKeyMargin,
                  std::max(0.0, (KeyPressCallout::bubbleWidth(f.width) - f.width) / 2) + kKeyMargin,
                  kKeyMargin,
                  std::max(0.0, (KeyPressCallout::bubbleWidth(f.width) - f.width) / 2) +
                      kKeyMargin};
    view->setPaintOutsets(out);
  }
  void stopAnimations(Animator* animator) {
    if (animator == nullptr) return;
    for (Run* r : {&look, &spinner, &fade, &expand, &direction})
      if (r->id != 0) animator->cancel(r->id);
  }
  void disappear(Animator* animator) {
    stopAnimations(animator);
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
  // The background is not masked: it fills the corners the mask takes from the keys.
  view_->setPaint([this](cairo_t* cr, ui::Size size) {
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, size.height);
    const KeyColor top = palette_.keyboardGradientTop, bottom = palette_.keyboardGradientBottom;
    cairo_pattern_add_color_stop_rgba(gradient, 0, top.red, top.green, top.blue, top.alpha);
    cairo_pattern_add_color_stop_rgba(gradient, 1, bottom.red, bottom.green, bottom.blue,
                                      bottom.alpha);
    cairo_set_source(cr, gradient);
    cairo_paint(cr);
    cairo_pattern_destroy(gradient);
  });
  rebuildKeys();
}

KeyboardHostView::~KeyboardHostView() {
  if (bus_ != nullptr)
    for (auto token : busTokens_)
      bus_->unsubscribe(token);
  state_.unobserve(observer_);
  removeKeys();
  std::vector<std::unique_ptr<KeyView>> leaving = std::move(leaving_);
  leaving_.clear();
  for (auto& key : leaving)
    key->stopAnimations(animator_);
  view_->removeFromSuperview();
}

void KeyboardHostView::setPalette(const KeyboardPalette& palette) {
  palette_ = palette;
  view_->setNeedsDisplay();
  for (auto& key : keys_) {
    key->hasLook = false;  // no animation from colours of the old palette
    key->view->setNeedsDisplay();
  }
  refreshKeys();
}

void KeyboardHostView::subscribe(ui::LifecycleBus& bus) {
  if (bus_ != nullptr) return;
  bus_ = &bus;
  const auto deactivate = [this] { appWillDeactivate(); };
  busTokens_.push_back(bus.subscribe(ui::LifecycleEvent::WillResignActive, deactivate));
  busTokens_.push_back(
      bus.subscribe(ui::LifecycleEvent::DidEnterBackground, [this] { didDisappear(); }));
  busTokens_.push_back(
      bus.subscribe(ui::LifecycleEvent::DidBecomeActive, [this] { appBecameActive(); }));
}

void KeyboardHostView::removeKeys() {
  // Out of the list first: a key ending its press changes the state, and the refresh
  // that follows must not find (and restack) the keys on their way out.
  std::vector<std::unique_ptr<KeyView>> leaving = std::move(keys_);
  keys_.clear();
  for (auto& key : leaving)
    key->disappear(animator_);
}

void KeyboardHostView::fadeOutKeys() {
  std::vector<std::unique_ptr<KeyView>> fading = std::move(keys_);
  keys_.clear();
  for (auto& key : fading) {
    KeyView* raw = key.get();
    raw->stopAnimations(animator_);
    raw->touches->disconnect();
    if (raw->button)
      raw->button->viewDidDisappear();
    else
      raw->pad->viewDidDisappear();
    raw->view->userInteractionEnabled = false;
    const double start = raw->view->alpha();
    leaving_.push_back(std::move(key));
    raw->look.id = animator_->animate(
        KeyGridMetrics::changeAnimationDuration, 0, Timing::easeInOut(),
        [raw, start](double p) { raw->view->setAlpha(start * (1 - p)); },
        [this, raw, alive = std::weak_ptr(alive_)](bool) {
          if (alive.expired()) return;
          raw->look.id = 0;
          raw->view->removeFromSuperview();
          std::erase_if(leaving_, [raw](const auto& k) { return k.get() == raw; });
        });
  }
}

void KeyboardHostView::rebuildKeys() {
  rebuildPosted_ = false;
  const bool layerChanged = !keys_.empty() && state_.layer() != builtLayer_;
  if (layerChanged && animator_ != nullptr)
    fadeOutKeys();
  else
    removeKeys();
  builtLayer_ = state_.layer();
  rows_ = KeyboardLayouts::rowsFor(builtLayer_);
  const KeyServices services{state_, router_, haptics_, queue_};
  for (size_t row = 0; row < rows_.size(); ++row) {
    for (const KeyDefinition& definition : rows_[row]) {
      auto key = std::make_unique<KeyView>(definition);
      key->rowIndex = static_cast<int>(row);
      key->fadesIn = layerChanged;
      if (definition.action.kind() == KeyAction::Kind::directionPad)
        key->pad = std::make_unique<DirectionalPadKeyButton>(definition, services);
      else
        key->button = std::make_unique<KeyButton>(definition, static_cast<int>(row), services);
      key->view = std::make_shared<ui::View>();
      key->view->capturesTouches = true;
      KeyView* raw = key.get();
      key->view->setPaint([this, raw](cairo_t* cr, ui::Size size) {
        // Nothing of the keys within the mask inset of the window's edges.
        const ui::Rect f = raw->view->frame();
        const double r = maskCornerRadius_;
        appendRoundedRect(cr, maskRect_.x - f.x, maskRect_.y - f.y, maskRect_.width,
                          maskRect_.height, {r, r, r, r});
        cairo_clip(cr);
        if (raw->pad) {
          paintDirectionPad(cr, size.width, size.height, raw->shownPadLook(), palette_);
          return;
        }
        const KeyAppearance look = raw->shownAppearance();
        cairo_save(cr);
        paintKeyCap(cr, size.width, size.height, look, palette_, raw->spinnerTurn);
        cairo_restore(cr);
        if (raw->button->shouldShowKeyCallout()) {
          // The callout stands on the key and scales with it, about the key's centre.
          const KeyPressCallout callout{displayLabel(raw->definition, state_), size.width,
                                        size.height};
          const Rect c = callout.frameInKey();
          cairo_translate(cr, size.width / 2, size.height / 2);
          cairo_scale(cr, look.scale, look.scale);
          cairo_translate(cr, c.x - size.width / 2, c.y - size.height / 2);
          callout.paint(cr, palette_);
        }
      });
      key->touches = std::make_shared<KeyTouchRecognizer>(
          [this, raw, alive = std::weak_ptr(alive_)](ui::GestureRecognizer& r) {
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
            // The key's action may have switched the layer (its views go on the next
            // turn) or changed the state (the keys are refreshed already).
            if (alive.expired()) return;
            refreshKey(*raw);
            restack();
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
  if (window_.width > 0) layout(window_, bottomSafeAreaInset_, windowCornerRadius_);
  // The host hears of a change after the keys, so that it sees their presses ended.
  state_.unobserve(observer_);
  observer_ = state_.observe([this](KeyboardProperty property) { stateDidChange(property); });
  refreshKeys();
}

double KeyboardHostView::layout(ui::Size window, double bottomSafeAreaInset,
                                double windowCornerRadius) {
  window_ = window;
  const double inset = std::isfinite(bottomSafeAreaInset) ? std::max(bottomSafeAreaInset, 0.0) : 0;
  bottomSafeAreaInset_ = inset;
  windowCornerRadius_ = std::isfinite(windowCornerRadius) ? std::max(windowCornerRadius, 0.0) : 0;
  const KeyGridLayout grid = layoutKeyGrid(rows_, builtLayer_, window.width);
  const double lift = keyboardBottomLift(inset);
  // The keys stand on the safe area's edge less the lift; the background reaches the
  // window's bottom edge.
  const double top = window.height - inset - (grid.height - lift);
  claimedHeight_ = window.height - top;
  view_->setFrame({0, top, grid.width, claimedHeight_});
  // The window's outline shrunk by the inset, its corners concentric with the window's.
  maskRect_ = {maskInset, maskInset - top, std::max(window.width - 2 * maskInset, 0.0),
               std::max(window.height - 2 * maskInset, 0.0)};
  maskCornerRadius_ = std::max(windowCornerRadius_ - maskInset, 0.0);
  for (size_t i = 0; i < keys_.size() && i < grid.keys.size(); ++i) {
    keys_[i]->setFrame(grid.keys[i].frame);
    keys_[i]->view->setNeedsDisplay();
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
    refreshKey(*key);
  }
  restack();
}

void KeyboardHostView::refreshKey(KeyView& key) {
  const KeyView::Shown before = key.shown(state_);
  updateLook(key);
  if (key.shown(state_) != before) key.view->setNeedsDisplay();
}

void KeyboardHostView::updateLook(KeyView& key) {
  KeyView* raw = &key;
  const auto run = [this, raw](Run& r, double duration, Timing timing) {
    if (r.id != 0 && animator_ != nullptr) animator_->cancel(r.id);
    r.id = 0;
    if (animator_ == nullptr || duration <= 0) {
      r.t = 1;
      return;
    }
    r.t = 0;
    Run* target = &r;
    r.id = animator_->animate(
        duration, 0, timing,
        [this, raw, target](double p) {
          // A run between equal looks (a tap's press and lift in one turn) shows nothing.
          const KeyView::Shown before = raw->shown(state_);
          target->t = p;
          if (raw->shown(state_) != before) raw->view->setNeedsDisplay();
        },
        [target](bool) { target->id = 0; });
  };
  const bool pressed = key.isPressed();
  if (key.pad) {
    const DirectionPadLook next = DirectionPadLook::of(*key.pad);
    if (next.pressed != key.padTo.pressed) {
      key.padFrom = key.shownPadLook();
      key.padTo = next;
      run(key.fade, kPadFadeDuration, Timing::easeOut());
      run(key.expand, kPadExpandDuration, Timing::spring(kPadExpandDamping, 0));
    } else if (next.activity != key.padTo.activity) {
      key.padFrom = key.shownPadLook();
      key.padTo = next;
      run(key.direction, kPadDirectionDuration, Timing::spring(kPadDirectionDamping, 0));
    } else {
      // The trail grows and shrinks at once along one arm.
      key.padTo.chevronCount = next.chevronCount;
    }
    return;
  }
  const KeyAppearance next = KeyAppearance::of(key.definition, state_, router_, pressed, palette_);
  const bool dictationActive = key.definition.action.kind() == KeyAction::Kind::dictation &&
                               router_.isDictationButtonActive();
  const bool shiftActive = state_.isShiftModifierActive();
  if (!key.hasLook) {
    key.from = key.to = next;
    key.hasLook = true;
    if (key.fadesIn) {
      // A new layer's key fades in as the grid changes.
      key.from.opacity = 0;
      run(key.look, KeyGridMetrics::changeAnimationDuration, Timing::easeInOut());
    }
  } else {
    // The change that came with the new look picks its animation; any other change
    // shows at once, or retargets the animation under way.
    const auto restart = [&](double duration, Timing timing) {
      key.from = key.shownAppearance();
      key.to = next;
      run(key.look, duration, timing);
    };
    if (pressed != key.wasPressed) {
      restart(kPressDuration, Timing::spring(1, 0));
    } else if (dictationActive != key.wasDictationActive) {
      restart(kDictationDuration, Timing::spring(1, 0));
    } else if (shiftActive != key.wasShiftActive) {
      restart(KeyGridMetrics::changeAnimationDuration, Timing::easeInOut());
    } else {
      key.to = next;
      if (key.look.id == 0) key.from = next;
    }
  }
  key.wasPressed = pressed;
  key.wasDictationActive = dictationActive;
  key.wasShiftActive = shiftActive;
  if (next.content == KeyFace::spinner)
    spinWhileProcessing(key);
  else if (key.spinner.id != 0 && animator_ != nullptr)
    animator_->cancel(key.spinner.id);
}

void KeyboardHostView::spinWhileProcessing(KeyView& key) {
  if (animator_ == nullptr || key.spinner.id != 0) return;
  KeyView* raw = &key;
  key.spinner.id = animator_->animate(
      kSpinnerTurn, 0, Timing::linear(),
      [raw](double p) {
        raw->spinnerTurn = p;
        raw->view->setNeedsDisplay();
      },
      [this, raw](bool finished) {
        raw->spinner.id = 0;
        if (finished && router_.isDictationProcessing()) spinWhileProcessing(*raw);
      });
}

void KeyboardHostView::restack() {
  // Drawn in order: rows by their z-index, then keys by theirs, each in layout order.
  const std::optional<int> calloutRow = state_.activeKeyCalloutRow();
  std::vector<KeyView*> order;
  order.reserve(keys_.size());
  for (auto& key : keys_)
    order.push_back(key.get());
  std::stable_sort(order.begin(), order.end(), [&](const KeyView* a, const KeyView* b) {
    const double za = rowZIndex(a->rowIndex, rows_.size(), calloutRow);
    const double zb = rowZIndex(b->rowIndex, rows_.size(), calloutRow);
    if (za != zb) return za < zb;
    return a->zIndex() < b->zIndex();
  });
  const auto& subviews = view_->subviews();
  bool same = subviews.size() == order.size();
  for (size_t i = 0; same && i < order.size(); ++i)
    same = subviews[i] == order[i]->view;
  if (same) return;
  for (KeyView* key : order)
    view_->addSubview(key->view);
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

void KeyboardHostView::didDisappear() {
  lifecycle_.handleAppWillDeactivate();
}

}  // namespace velmoterm::keyboard
