#include "shell/terminal_settings.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "runtime/app_theme.h"
#include "runtime/font_size.h"
#include "shell/chrome_paint.h"
#include "shell/glass_capsule_bar.h"

namespace velmoterm::shell {

namespace ui = platform::ui;
using runtime::TerminalFontSizeSetting;

namespace {

constexpr runtime::Color kSettingsWhite{1, 1, 1, 1};
constexpr double kSecondaryOpacity = 0.6;
constexpr double kSheetCorner = 26;
constexpr double kSheetMargin = 16;
constexpr double kSlideSeconds = 0.35;
constexpr const char* kTitle = "Settings";
constexpr const char* kDone = "Done";
constexpr const char* kFontSizeLabel = "Font Size";
constexpr const char* kFooter = "Font size changes apply instantly.";

// A gear of eight teeth filling a square of `size` centred at (cx, cy).
void paintGear(cairo_t* cr, double cx, double cy, double size) {
  const double outer = size * 0.5;
  const double inner = size * 0.36;
  const double hole = size * 0.16;
  constexpr int kTeeth = 8;
  cairo_new_path(cr);
  for (int i = 0; i < kTeeth * 2; ++i) {
    const double r = (i % 2 == 0) ? outer : inner;
    const double a0 = (i - 0.5) * M_PI / kTeeth;
    const double a1 = (i + 0.5) * M_PI / kTeeth;
    cairo_arc(cr, cx, cy, r, a0 + 0.06, a1 - 0.06);
  }
  cairo_close_path(cr);
  cairo_new_sub_path(cr);
  cairo_arc_negative(cr, cx, cy, hole, 2 * M_PI, 0);
  cairo_close_path(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_fill(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

// A filled circle with a minus or plus cut out of it.
void paintStepSymbol(cairo_t* cr, const ui::Rect& r, bool plus) {
  const double cx = r.x + r.width / 2;
  const double cy = r.y + r.height / 2;
  const double radius = r.width / 2;
  const double arm = radius * 0.5;
  const double bar = radius * 0.18;
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
  cairo_close_path(cr);
  cairo_rectangle(cr, cx - arm, cy - bar / 2, 2 * arm, bar);
  if (plus) {
    cairo_rectangle(cr, cx - bar / 2, cy - arm, bar, arm - bar / 2);
    cairo_rectangle(cr, cx - bar / 2, cy + bar / 2, bar, arm - bar / 2);
  }
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  setColor(cr, kSettingsWhite, kSecondaryOpacity);
  cairo_fill(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

void drawText(cairo_t* cr, const TextStyle& style, const std::string& text, const ui::Rect& in,
              bool centred) {
  useTextStyle(cr, style);
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  const double x = centred ? in.x + (in.width - e.x_advance) / 2 : in.x;
  cairo_move_to(cr, x, in.y + in.height / 2 - (e.y_bearing + e.height / 2));
  cairo_show_text(cr, text.c_str());
}

bool inside(const ui::Rect& r, ui::Point p, double slop = 0) {
  return p.x >= r.x - slop && p.y >= r.y - slop && p.x < r.maxX() + slop && p.y < r.maxY() + slop;
}

}  // namespace

// The button.

TerminalSettingsButton::TerminalSettingsButton(std::function<void()> onTap) {
  GlassCapsuleBar bar;
  bar.horizontalContentPadding = 0;
  const ui::Size size = bar.layout({GlassCapsuleBar::unitHeight, GlassCapsuleBar::unitHeight}).bar;
  view_ = std::make_shared<ui::View>(ui::Rect{0, 0, size.width, size.height});
  view_->setPaint([](cairo_t* cr, ui::Size s) {
    GlassCapsuleBar::paintGlass(cr, s);
    setColor(cr, kSettingsWhite);
    paintGear(cr, s.width / 2, s.height / 2, iconSize);
  });
  tap_ = std::make_shared<ui::TapGestureRecognizer>(
      [onTap = std::move(onTap)](ui::GestureRecognizer& g) {
        if (g.state() == ui::GestureState::ended && hits(g.location()) && onTap) onTap();
      });
  view_->addGestureRecognizer(tap_);
  view_->capturesTouches = true;
}

TerminalSettingsButton::~TerminalSettingsButton() {
  tap_->disconnect();
}

ui::Size TerminalSettingsButton::size() const {
  return view_->frame().size();
}

bool TerminalSettingsButton::hits(ui::Point p) {
  const double r = GlassCapsuleBar::unitHeight / 2;
  return std::hypot(p.x - r, p.y - r) <= r;
}

// The stepper.

double FontSizeStepper::value() const {
  return TerminalFontSizeSetting::persistedValue(defaults_);
}

std::string FontSizeStepper::valueText() const {
  std::string text = TerminalFontSizeSetting::formattedValue(value());
  text.append(" pt");
  return text;
}

bool FontSizeStepper::decrement() {
  const double v = value();
  if (!TerminalFontSizeSetting::canDecrement(v)) return false;
  return store(TerminalFontSizeSetting::decrement(v));
}

bool FontSizeStepper::increment() {
  const double v = value();
  if (!TerminalFontSizeSetting::canIncrement(v)) return false;
  return store(TerminalFontSizeSetting::increment(v));
}

bool FontSizeStepper::store(double v) {
  if (defaults_.set(TerminalFontSizeSetting::storageKey, v)) return false;
  if (onChange) onChange(v);
  return true;
}

// The sheet.

TerminalSettingsSheet::TerminalSettingsSheet(platform::defaults::UserDefaults& defaults,
                                             ui::Animator* animator)
    : stepper_(defaults), animator_(animator) {
  backdrop_ = std::make_shared<ui::View>();
  backdrop_->setHidden(true);
  backdrop_->capturesTouches = true;
  backdrop_->setPaint([](cairo_t* cr, ui::Size) {
    cairo_set_source_rgba(cr, 0, 0, 0, 0.25);
    cairo_paint(cr);
  });
  sheet_ = std::make_shared<ui::View>();
  sheet_->setPaint([this](cairo_t* cr, ui::Size size) { paint(cr, size); });
  backdrop_->addSubview(sheet_);

  std::weak_ptr<bool> alive = alive_;
  auto outside =
      std::make_shared<ui::TapGestureRecognizer>([this, alive](ui::GestureRecognizer& g) {
        if (alive.expired() || g.state() != ui::GestureState::ended) return;
        const ui::Point p = g.location();
        const ui::Rect s = sheet_->frame();
        if (!inside(s, p)) dismiss();
      });
  auto taps = std::make_shared<ui::TapGestureRecognizer>([this, alive](ui::GestureRecognizer& g) {
    if (alive.expired() || g.state() != ui::GestureState::ended) return;
    if (const std::optional<Control> c = controlAt(g.location())) press(*c);
  });
  auto drag = std::make_shared<ui::PanGestureRecognizer>([this, alive](ui::GestureRecognizer& g) {
    if (alive.expired()) return;
    // On the backdrop, which stays put: the translation is not disturbed by the sheet
    // following the finger. Only drags that start on the sheet move it.
    auto& pan = static_cast<ui::PanGestureRecognizer&>(g);
    const double dy = pan.translation().y;
    if (g.state() == ui::GestureState::began) {
      const ui::Point start{pan.location().x - pan.translation().x, pan.location().y - dy};
      draggingSheet_ = presented_ && inside(sheet_->frame(), start);
      dragBaseY_ = sheet_->frame().y;
    }
    if (!draggingSheet_) return;
    if (g.state() == ui::GestureState::began || g.state() == ui::GestureState::changed) {
      const ui::Rect f = sheet_->frame();
      const double top = layoutFor(host_, Detent::large).sheet.y;
      sheet_->setFrame({f.x, std::max(top, dragBaseY_ + dy), f.width, f.height});
    } else if (g.state() == ui::GestureState::ended || g.state() == ui::GestureState::cancelled) {
      draggingSheet_ = false;
      dragEnded(dy);
    }
  });
  sheet_->addGestureRecognizer(taps);
  backdrop_->addGestureRecognizer(drag);
  backdrop_->addGestureRecognizer(outside);
  recognizers_ = {outside, taps, drag};
}

TerminalSettingsSheet::~TerminalSettingsSheet() {
  if (animation_ && animator_ != nullptr) animator_->cancel(*animation_);
  for (const auto& r : recognizers_)
    r->disconnect();
  alive_.reset();
}

TerminalSettingsSheet::Layout TerminalSettingsSheet::layoutFor(ui::Size host, Detent detent) {
  Layout l;
  const double height =
      detent == Detent::large ? std::max(0.0, host.height - 10) : std::round(host.height / 2);
  l.sheet = {0, host.height - height, host.width, height};
  const double w = host.width;
  l.grabber = {(w - 36) / 2, 5, 36, 5};
  l.title = {0, 12, w, 44};
  l.done = {w - kSheetMargin - 64, 12, 64, 44};
  l.row = {kSheetMargin, 72, std::max(0.0, w - 2 * kSheetMargin), rowHeight};
  l.label = {l.row.x + 16, l.row.y, 120, rowHeight};
  l.increase = {l.row.maxX() - 16 - symbolSize, l.row.y + (rowHeight - symbolSize) / 2, symbolSize,
                symbolSize};
  // At least 44 pt, and as wide as the widest value, so the buttons never move.
  const double valueWidth = std::max(valueMinWidth, std::ceil(textWidth({17, false}, "24.0 pt")));
  l.value = {l.increase.x - stepperSpacing - valueWidth, l.row.y, valueWidth, rowHeight};
  l.decrease = {l.value.x - stepperSpacing - symbolSize, l.increase.y, symbolSize, symbolSize};
  l.footer = {l.row.x + 16, l.row.maxY() + 6, l.row.width - 32, 20};
  return l;
}

void TerminalSettingsSheet::layout(ui::Size size) {
  host_ = size;
  backdrop_->setFrame({0, 0, size.width, size.height});
  layout_ = layoutFor(size, detent_);
  if (!animation_)
    sheet_->setFrame(presented_ ? layout_.sheet
                                : ui::Rect{0, size.height, size.width, layout_.sheet.height});
}

std::optional<TerminalSettingsSheet::Control> TerminalSettingsSheet::controlAt(ui::Point p) const {
  if (inside(layout_.done, p)) return Control::done;
  if (inside(layout_.decrease, p, 8)) return Control::decrease;
  if (inside(layout_.increase, p, 8)) return Control::increase;
  return std::nullopt;
}

void TerminalSettingsSheet::press(Control control) {
  switch (control) {
    case Control::done:
      dismiss();
      return;
    case Control::decrease:
      stepper_.decrement();
      break;
    case Control::increase:
      stepper_.increment();
      break;
  }
  sheet_->setNeedsDisplay();
}

void TerminalSettingsSheet::present() {
  if (presented_) return;
  presented_ = true;
  detent_ = Detent::medium;
  layout_ = layoutFor(host_, detent_);
  backdrop_->setHidden(false);
  sheet_->setNeedsDisplay();  // the stored value may have changed meanwhile
  slide(host_.height, layout_.sheet.y, {});
}

void TerminalSettingsSheet::dismiss() {
  if (!presented_) return;
  presented_ = false;
  slide(sheet_->frame().y, host_.height, [this] {
    backdrop_->setHidden(true);
    if (onDismiss) onDismiss();
  });
}

void TerminalSettingsSheet::setDetent(Detent detent) {
  detent_ = detent;
  layout_ = layoutFor(host_, detent_);
  slide(sheet_->frame().y, layout_.sheet.y, {});
}

void TerminalSettingsSheet::dragEnded(double dy) {
  if (dy <= -detentDragThreshold) {
    setDetent(Detent::large);
  } else if (dy >= detentDragThreshold) {
    if (detent_ == Detent::large)
      setDetent(Detent::medium);
    else
      dismiss();
  } else {
    setDetent(detent_);  // back to where it was
  }
}

void TerminalSettingsSheet::slide(double fromY, double toY, std::function<void()> done) {
  if (animation_ && animator_ != nullptr) animator_->cancel(*animation_);
  animation_.reset();
  const auto place = [this](double y) {
    const ui::Rect target = layout_.sheet;
    sheet_->setFrame({target.x, y, target.width, std::max(target.height, host_.height - y)});
  };
  if (animator_ == nullptr) {
    place(toY);
    if (done) done();
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  animation_ = animator_->animate(
      kSlideSeconds, 0, ui::Timing::spring(0.999, 0),
      [place, fromY, toY, alive](double p) {
        if (!alive.expired()) place(fromY + (toY - fromY) * p);
      },
      [this, alive, done = std::move(done)](bool finished) {
        if (alive.expired()) return;
        animation_.reset();
        if (finished && done) done();
      });
}

void TerminalSettingsSheet::paint(cairo_t* cr, ui::Size size) const {
  const runtime::AppTheme::Palette& palette = runtime::AppTheme::palette();
  // The sheet's material: the terminal's ground lifted a little, top corners round.
  cairo_new_path(cr);
  cairo_arc(cr, kSheetCorner, kSheetCorner, kSheetCorner, M_PI, 3 * M_PI / 2);
  cairo_arc(cr, size.width - kSheetCorner, kSheetCorner, kSheetCorner, 3 * M_PI / 2, 2 * M_PI);
  cairo_line_to(cr, size.width, size.height);
  cairo_line_to(cr, 0, size.height);
  cairo_close_path(cr);
  setColor(cr, runtime::mixed(palette.terminalBackground, palette.terminalBackgroundBright, 0.6));
  cairo_fill(cr);

  const Layout& l = layout_;
  roundedRectPath(cr, l.grabber.x, l.grabber.y, l.grabber.width, l.grabber.height, 2.5);
  setColor(cr, kSettingsWhite, 0.3);
  cairo_fill(cr);

  setColor(cr, palette.primaryText);
  drawText(cr, {17, true}, kTitle, l.title, /*centred=*/true);
  drawText(cr, {17, true}, kDone,
           {l.done.x + l.done.width - textWidth({17, true}, kDone), l.done.y, l.done.width,
            l.done.height},
           /*centred=*/false);

  roundedRectPath(cr, l.row.x, l.row.y, l.row.width, l.row.height, 14);
  setColor(cr, kSettingsWhite, 0.08);
  cairo_fill(cr);
  setColor(cr, palette.primaryText);
  drawText(cr, {17, false}, kFontSizeLabel, l.label, /*centred=*/false);
  paintStepSymbol(cr, l.decrease, /*plus=*/false);
  setColor(cr, palette.primaryText);
  drawText(cr, {17, false}, stepper_.valueText(), l.value, /*centred=*/true);
  paintStepSymbol(cr, l.increase, /*plus=*/true);

  setColor(cr, palette.primaryText, kSecondaryOpacity);
  drawText(cr, {13, false}, kFooter, l.footer, /*centred=*/false);
}

}  // namespace velmoterm::shell
