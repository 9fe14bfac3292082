/*
 * Keeps one alert's text, buttons and cancelling index, and shows it by unhiding a backdrop that
 * covers the window. Presenting fills this state and wraps the message; painting and tap handling
 * then both derive their rectangles from it, so what is drawn and what responds agree. A tap,
 * pressOK and press all end in pressAt, which empties the button list and hides the backdrop
 * before it runs the action.
 */
#include "shell/alert_view.h"

#include <cairo.h>

#include <algorithm>

#include "runtime/app_theme.h"
#include "shell/chrome_paint.h"

namespace velmoterm::shell {

namespace ui = platform::ui;

namespace {
constexpr TextStyle kAlertTitle{17, true};
constexpr TextStyle kAlertMessage{13, false};
constexpr double kAlertPadding = 16;
constexpr double kAlertButtonHeight = 44;
constexpr const char* kOK = "OK";
}  // namespace

AlertView::AlertView() {
  backdrop_ = std::make_shared<ui::View>();
  backdrop_->setHidden(true);
  backdrop_->capturesTouches = true;
  backdrop_->setPaint([this](cairo_t* cr, ui::Size size) { paint(cr, size); });
  tap_ = std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer& g) {
    if (g.state() != ui::GestureState::ended) return;
    const ui::Point p = g.location();
    // Outside the box the cancelling button is pressed. Inside it only the button row reacts: a
    // tap on the title or message matches no button frame and leaves the alert up.
    if (!boxRect().contains(p)) return pressOK();
    for (size_t i = 0; i < actions_.size(); ++i)
      if (buttonFrame(i).contains(p)) return pressAt(i);
  });
  backdrop_->addGestureRecognizer(tap_);
}

AlertView::~AlertView() {
  // The recognizer's callback captures this, and view() shares ownership of the backdrop that
  // holds the recognizer, so both may outlive the alert.
  tap_->disconnect();
}

void AlertView::present(std::string title, std::string message, std::function<void()> onDismiss) {
  // The single action sits at index 0, which is also the cancelling index, so the button and a tap
  // beside the box both run onDismiss.
  present(std::move(title), std::move(message), {{kOK, std::move(onDismiss)}}, 0);
}

void AlertView::present(std::string title, std::string message, std::vector<AlertAction> actions,
                        size_t cancelIndex) {
  title_ = std::move(title);
  message_ = std::move(message);
  actions_ = std::move(actions);
  // An empty list would leave nothing to press, so it gets an "OK" that only hides the alert. This
  // must precede the next line, whose size() - 1 needs at least one action.
  if (actions_.empty()) actions_.push_back({kOK, {}});
  // An index out of range falls back to the last button: 5 with two actions becomes 1.
  cancelIndex_ = cancelIndex < actions_.size() ? cancelIndex : actions_.size() - 1;
  // Wrapped once per presentation, to 270 - 2 * 16 = 238 wide. The box height depends on the
  // number of lines, so they must be ready before anything is laid out or painted.
  messageLines_ = wrapText(kAlertMessage, message_, boxWidth - 2 * kAlertPadding, 8);
  backdrop_->setHidden(false);
  backdrop_->setNeedsDisplay();
}

void AlertView::hide() {
  backdrop_->setHidden(true);
  // Dropping the actions also releases whatever their callbacks captured. The title and message
  // stay readable.
  actions_.clear();
}

std::vector<std::string> AlertView::buttonTitles() const {
  std::vector<std::string> titles;
  for (const AlertAction& a : actions_)
    titles.push_back(a.title);
  return titles;
}

void AlertView::layout(ui::Size window) {
  backdrop_->setFrame({0, 0, window.width, window.height});
}

void AlertView::pressOK() {
  if (presented() && cancelIndex_ < actions_.size()) pressAt(cancelIndex_);
}

bool AlertView::press(const std::string& title) {
  if (!presented()) return false;
  for (size_t i = 0; i < actions_.size(); ++i) {
    // With equal titles the leftmost button is pressed.
    if (actions_[i].title != title) continue;
    pressAt(i);
    return true;
  }
  return false;
}

void AlertView::pressAt(size_t index) {
  if (index >= actions_.size()) return;
  // The action may present the alert again: it runs after the alert has let go of it.
  const std::function<void()> done = std::move(actions_[index].perform);
  actions_.clear();
  // Hidden before the action runs, not after: an action that presents a new alert would otherwise
  // have it hidden again at once.
  backdrop_->setHidden(true);
  if (done) done();
}

ui::Rect AlertView::boxRect() const {
  const ui::Rect f = backdrop_->frame();
  // Padding, title, a gap of 6, the message lines, padding and the button row: 82 plus the heights
  // of the text. paint() repeats the upper offsets, so a change here needs the same change there.
  const double height = kAlertPadding + lineHeight(kAlertTitle) + 6 +
                        lineHeight(kAlertMessage) * static_cast<double>(messageLines_.size()) +
                        kAlertPadding + kAlertButtonHeight;
  return {(f.width - boxWidth) / 2, (f.height - height) / 2, boxWidth, height};
}

ui::Rect AlertView::buttonRowRect() const {
  const ui::Rect box = boxRect();
  return {box.x, box.maxY() - kAlertButtonHeight, box.width, kAlertButtonHeight};
}

ui::Rect AlertView::buttonFrame(size_t index) const {
  const ui::Rect row = buttonRowRect();
  // At least 1, so that an alert without actions does not divide by zero. Two buttons get 135
  // each, the second starting 135 to the right of the box's edge.
  const double count = static_cast<double>(std::max<size_t>(actions_.size(), 1));
  const double width = row.width / count;
  return {row.x + width * static_cast<double>(index), row.y, width, row.height};
}

void AlertView::paint(cairo_t* cr, ui::Size) const {
  cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
  cairo_paint(cr);
  const runtime::AppTheme::Palette& p = runtime::AppTheme::palette();
  const ui::Rect box = boxRect();
  roundedRectPath(cr, box.x, box.y, box.width, box.height, 14);
  setColor(cr, runtime::mixed(p.terminalBackground, p.terminalBackgroundBright, 0.7), 0.98);
  cairo_fill(cr);
  setColor(cr, p.primaryText);
  const double titleWidth = textWidth(kAlertTitle, title_);
  drawLines(cr, kAlertTitle, {title_}, box.x + (box.width - titleWidth) / 2, box.y + kAlertPadding);
  double y = box.y + kAlertPadding + lineHeight(kAlertTitle) + 6;
  for (const std::string& line : messageLines_) {
    const double w = textWidth(kAlertMessage, line);
    drawLines(cr, kAlertMessage, {line}, box.x + (box.width - w) / 2, y);
    y += lineHeight(kAlertMessage);
  }
  const ui::Rect row = buttonRowRect();
  setColor(cr, p.primaryText, 0.2);
  cairo_set_line_width(cr, 0.5);
  cairo_move_to(cr, row.x, row.y);
  cairo_line_to(cr, row.maxX(), row.y);
  // Starts at 1 because dividers stand only between buttons. They join the path of the row's top
  // line, and one stroke draws them all.
  for (size_t i = 1; i < actions_.size(); ++i) {
    const ui::Rect b = buttonFrame(i);
    cairo_move_to(cr, b.x, b.y);
    cairo_line_to(cr, b.x, b.maxY());
  }
  cairo_stroke(cr);
  // A palette whose accent is fully transparent falls back to the text colour, since labels mixed
  // from it could be hard to see.
  setColor(cr, p.accent.alpha > 0 ? runtime::mixed(p.accent, p.primaryText, 0.4) : p.primaryText);
  for (size_t i = 0; i < actions_.size(); ++i) {
    const ui::Rect b = buttonFrame(i);
    const std::string& label = actions_[i].title;
    const double w = textWidth(kAlertTitle, label);
    drawLines(cr, kAlertTitle, {label}, b.x + (b.width - w) / 2,
              b.y + (b.height - lineHeight(kAlertTitle)) / 2);
  }
}

}  // namespace velmoterm::shell
