/*
 * Shows a menu bar as a subview of the host, paints it with cairo and routes taps on it back to
 * the actions. Presenting asks the callbacks, measures the titles, places the bar and enters the
 * interaction in a process-wide list; dismissing undoes this. The item edges found when presenting
 * serve both the painting and the hit test, so the two agree.
 */
#include "platform/ui/edit_menu.h"

#include <cairo.h>

#include <algorithm>

#include "platform/ui/gesture.h"

namespace platform::ui {
namespace {

constexpr const char* kFontFamily = "DejaVu Sans";

// The menus on screen, for touchBegan.
std::vector<EditMenuInteraction*>& shownMenus() {
  // Holds raw pointers, so an interaction must leave the list before it dies; the destructor does
  // this through dismissMenu.
  static std::vector<EditMenuInteraction*> menus;
  return menus;
}

void useMenuFont(cairo_t* cr) {
  cairo_select_font_face(cr, kFontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, EditMenuInteraction::kFontSize);
}

double textWidth(const std::string& text) {
  // Only metrics are needed, so a 1x1 surface will do. The font setup is the one used for
  // painting, so the edges fit the drawn titles.
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(scratch);
  useMenuFont(cr);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  cairo_destroy(cr);
  cairo_surface_destroy(scratch);
  return extents.x_advance;
}

void roundedRect(cairo_t* cr, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, w - r, r, r, -M_PI / 2, 0);
  cairo_arc(cr, w - r, h - r, r, 0, M_PI / 2);
  cairo_arc(cr, r, h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

}  // namespace

EditMenuInteraction::~EditMenuInteraction() {
  dismissMenu();
  // The taps capture this, and a touch sequence may still hold one after its view is gone.
  for (const auto& weak : menuTaps_)
    if (auto tap = weak.lock()) tap->disconnect();
}

std::vector<std::string> EditMenuInteraction::titles() const {
  std::vector<std::string> out;
  if (!menu_) return out;
  for (const auto& a : actions_)
    out.push_back(a.title);
  return out;
}

void EditMenuInteraction::presentEditMenu(const EditMenuConfiguration& configuration) {
  // The old menu goes even if a check below keeps the new one from showing.
  dismissMenu();
  std::shared_ptr<View> host = host_.lock();
  if (!host || !menuForConfiguration) return;
  std::vector<EditMenuAction> actions = menuForConfiguration(configuration);
  if (actions.empty()) return;
  const std::optional<Rect> target =
      targetRectForConfiguration
          ? targetRectForConfiguration(configuration)
          : Rect{configuration.sourcePoint.x, configuration.sourcePoint.y, 1, 1};
  if (!target) return;

  std::vector<double> edges;
  double width = 0;
  for (const auto& a : actions) {
    // Titles 30 and 60 points wide give edges 58 and 146; the last edge is the bar's width.
    width += textWidth(a.title) + 2 * kItemPadding;
    edges.push_back(width);
  }
  const Rect bounds = host->bounds();
  double x = target->x + target->width / 2 - width / 2;
  double y = target->y - kGap - kHeight;
  // A target at y 80 puts the bar at 80 - 8 - 36 = 36. One at y 20, 1 high, would give -24, so in
  // bounds starting at 0 the bar goes below, at 29.
  if (y < bounds.minY()) y = target->maxY() + kGap;
  // The inner max keeps the upper limit from falling below the lower one, which std::clamp
  // forbids; a bar wider than the host starts at its left edge.
  x = std::clamp(x, bounds.minX(), std::max(bounds.minX(), bounds.maxX() - width));
  y = std::clamp(y, bounds.minY(), std::max(bounds.minY(), bounds.maxY() - kHeight));

  auto menu = std::make_shared<View>(Rect{x, y, width, kHeight});
  menu->capturesTouches = true;
  std::vector<std::string> titles;
  for (const auto& a : actions)
    titles.push_back(a.title);
  menu->setPaint([titles, edges](cairo_t* cr, Size size) {
    roundedRect(cr, size.width, size.height, 9);
    cairo_set_source_rgba(cr, 0.16, 0.16, 0.17, 0.96);
    cairo_fill(cr);
    useMenuFont(cr);
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    const double baseline = size.height / 2 + (font.ascent - font.descent) / 2;
    double left = 0;
    for (size_t i = 0; i < titles.size(); ++i) {
      if (i > 0) {
        cairo_set_source_rgba(cr, 1, 1, 1, 0.25);
        cairo_rectangle(cr, left - 0.5, 7, 1, size.height - 14);
        cairo_fill(cr);
      }
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_move_to(cr, left + kItemPadding, baseline);
      cairo_show_text(cr, titles[i].c_str());
      left = edges[i];
    }
  });
  auto tap = std::make_shared<TapGestureRecognizer>([this](GestureRecognizer& r) {
    if (r.state() == GestureState::ended) tapped(r.location());
  });
  menu->addGestureRecognizer(tap);
  std::erase_if(menuTaps_, [](const auto& weak) { return weak.expired(); });
  menuTaps_.push_back(tap);
  actions_ = std::move(actions);
  itemEdges_ = std::move(edges);
  menu_ = menu;
  shownMenus().push_back(this);
  host->addSubview(menu);
}

void EditMenuInteraction::dismissMenu() {
  if (!menu_) return;
  std::erase(shownMenus(), this);
  // Taken out of menu_ first, so visible() is already false while the view is being removed.
  std::shared_ptr<View> menu = std::move(menu_);
  menu_.reset();
  menu->removeFromSuperview();
}

bool EditMenuInteraction::perform(const std::string& title) {
  if (!menu_) return false;
  for (const auto& a : actions_) {
    if (a.title != title) continue;
    // Copied because the action may present a new menu, which replaces actions_ while it runs.
    std::function<void()> run = a.perform;
    dismissMenu();
    if (run) run();
    return true;
  }
  return false;
}

void EditMenuInteraction::touchBegan(const View* hit) {
  // Dismissing changes the list.
  const std::vector<EditMenuInteraction*> shown = shownMenus();
  for (EditMenuInteraction* menu : shown) {
    const std::shared_ptr<View> host = menu->host_.lock();
    // A null hit or a host that is gone matches nothing, so the menu is dismissed. The menu's own
    // view sits under the host and counts as inside.
    bool inHost = false;
    for (const View* v = hit; v != nullptr && !inHost; v = v->superview())
      inHost = v == host.get();
    if (!inHost) menu->dismissMenu();
  }
}

void EditMenuInteraction::tapped(Point inMenu) {
  for (size_t i = 0; i < itemEdges_.size() && i < actions_.size(); ++i) {
    // The edges ascend, so the first one beyond the tap decides: with 58 and 146, x 57 is the
    // first item and x 58 the second.
    if (inMenu.x < itemEdges_[i]) {
      perform(actions_[i].title);
      return;
    }
  }
}

}  // namespace platform::ui
