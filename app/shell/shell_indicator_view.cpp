#include "shell/shell_indicator_view.h"

#include <cairo.h>

#include <algorithm>
#include <string>

#include "runtime/app_theme.h"
#include "shell/chrome_paint.h"
#include "shell/glass_capsule_bar.h"

namespace velmoterm::shell {

namespace ui = platform::ui;
using G = ShellIndicatorGeometry;

namespace {
constexpr runtime::Color kIndicatorWhite{1, 1, 1, 1};
constexpr runtime::Color kSystemRed{1, 0.231, 0.188, 1};
constexpr double kInactiveOverlayOpacity = 0.18;
constexpr double kInactiveFillOpacity = 0.35;
}  // namespace

ShellIndicatorGeometry ShellIndicatorGeometry::of(int64_t windowCount, int64_t activePosition,
                                                  const std::set<int64_t>& unreadPositions) {
  G g;
  g.count = std::max<int64_t>(1, windowCount);
  g.active = std::min(std::max<int64_t>(0, activePosition), g.count - 1);
  const auto n = static_cast<double>(g.count);
  g.rowWidth = n * dotSize + (n - 1) * spacing;
  const GlassCapsuleBar bar;  // every default
  const GlassCapsuleBar::Layout l = bar.layout({g.rowWidth, dotSize});
  g.capsule = l.bar;
  for (int64_t i = 0; i < g.count; ++i) {
    const ui::Rect square{l.content.x + static_cast<double>(i) * (dotSize + spacing), l.content.y,
                          dotSize, dotSize};
    g.squares.push_back(square);
    if (unreadPositions.count(i) != 0) {
      // At the item's top-trailing corner, moved 2 pt right and 2 pt up.
      g.dots.emplace_back(i, ui::Rect{square.maxX() - unreadDotSize + unreadDotShift,
                                      square.y - unreadDotShift, unreadDotSize, unreadDotSize});
    }
  }
  return g;
}

void paintShellIndicator(cairo_t* cr, const ShellIndicatorGeometry& g, double rowOpacity,
                         bool withGlass) {
  if (withGlass) GlassCapsuleBar::paintGlass(cr, g.capsule);
  const runtime::Color bright = runtime::AppTheme::terminalBackgroundBright();
  const TextStyle number{G::fontSize, /*semibold=*/true};
  for (int64_t i = 0; i < g.count; ++i) {
    const ui::Rect& s = g.squares[static_cast<size_t>(i)];
    const bool active = i == g.active;
    const double overlay = active ? 1 : kInactiveOverlayOpacity;
    const double stroke = active ? G::activeStrokeWidth : G::inactiveStrokeWidth;
    roundedRectPath(cr, s.x, s.y, s.width, s.height, G::cornerRadius);
    setColor(cr, bright, rowOpacity * (active ? 1 : kInactiveFillOpacity));
    cairo_fill_preserve(cr);
    setColor(cr, kIndicatorWhite, rowOpacity * overlay);
    cairo_set_line_width(cr, stroke);
    cairo_stroke(cr);
    const std::string label = std::to_string(i + 1);
    useTextStyle(cr, number);
    cairo_text_extents_t e;
    cairo_text_extents(cr, label.c_str(), &e);
    cairo_move_to(cr, s.x + (s.width - e.x_advance) / 2,
                  s.y + s.height / 2 - (e.y_bearing + e.height / 2));
    setColor(cr, kIndicatorWhite, rowOpacity * overlay);
    cairo_show_text(cr, label.c_str());
  }
  for (const auto& [position, dot] : g.dots) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, dot.x + dot.width / 2, dot.y + dot.height / 2, dot.width / 2, 0, 2 * M_PI);
    setColor(cr, kSystemRed, rowOpacity);
    cairo_fill(cr);
  }
}

ShellIndicatorView::ShellIndicatorView(ShellIndicatorState& state, ui::Animator* animator)
    : state_(state), animator_(animator) {
  view_->userInteractionEnabled = false;  // it takes no touches
  key_ = {state.windowCount(), state.activePosition(), state.unreadPositions()};
  current_ = G::of(key_.windowCount, key_.activePosition, key_.unread);
  previous_ = current_;
  view_->setFrame({0, 0, current_.capsule.width, current_.capsule.height});
  view_->setPaint([this](cairo_t* cr, ui::Size size) { paint(cr, size); });
  state.observe([this, alive = std::weak_ptr<bool>(alive_)] {
    if (!alive.expired()) refresh();
  });
}

ShellIndicatorView::~ShellIndicatorView() {
  if (animation_ && animator_ != nullptr) animator_->cancel(*animation_);
  alive_.reset();
}

void ShellIndicatorView::refresh() {
  Key key{state_.windowCount(), state_.activePosition(), state_.unreadPositions()};
  if (key == key_) return;
  key_ = std::move(key);
  if (animation_ && animator_ != nullptr) animator_->cancel(*animation_);
  previous_ = current_;
  current_ = G::of(key_.windowCount, key_.activePosition, key_.unread);
  const auto apply = [this](double p) {
    progress_ = p;
    const double width =
        previous_.capsule.width + (current_.capsule.width - previous_.capsule.width) * p;
    const ui::Rect f = view_->frame();
    const bool resized = width != f.width;
    view_->setFrame({f.x, f.y, width, current_.capsule.height});
    view_->setNeedsDisplay();
    if (resized && onSizeChange) onSizeChange();
  };
  if (animator_ == nullptr) {
    apply(1);
    return;
  }
  apply(0);
  std::weak_ptr<bool> alive = alive_;
  animation_ = animator_->animate(
      animationDuration, 0, ui::Timing::easeInOut(),
      [apply, alive](double p) {
        if (!alive.expired()) apply(p);
      },
      [this, alive](bool) {
        if (!alive.expired()) animation_.reset();
      });
}

ui::Size ShellIndicatorView::size() const {
  return view_->frame().size();
}

void ShellIndicatorView::paint(cairo_t* cr, ui::Size size) const {
  GlassCapsuleBar::paintGlass(cr, size);
  // Each row keeps its place relative to the capsule's trailing edge while the width moves.
  const auto row = [&](const G& g, double opacity) {
    if (opacity <= 0) return;
    cairo_save(cr);
    cairo_translate(cr, size.width - g.capsule.width, 0);
    paintShellIndicator(cr, g, opacity, /*withGlass=*/false);
    cairo_restore(cr);
  };
  if (progress_ < 1) row(previous_, 1 - progress_);
  row(current_, progress_);
}

}  // namespace velmoterm::shell
