// Long-press selection on the real core, headless, through the gesture layer on a manual
// clock: the core calls in order, the edit menu's place and actions, and the tap that
// clears a selection.
#include <cairo.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/view/view_fixture.h"
#include "platform/ui/view_compositor.h"

namespace velmoterm::view {
namespace {

using platform::ui::Point;
using std::chrono::milliseconds;
using Strings = std::vector<std::string>;

// The edit menu's text leaves fonts in Cairo's caches: released at exit, so that the leak
// check sees only real leaks. (Fontconfig's own are the core's to release.)
class ReleaseMenuFontCaches final : public ::testing::Environment {
 public:
  void TearDown() override { cairo_debug_reset_static_data(); }
};
const auto* const kReleaseMenuFontCaches =
    ::testing::AddGlobalTestEnvironment(new ReleaseMenuFontCaches);

class TouchSelectionTest : public testing::TouchViewTest {
 protected:
  // A view with two lines of text; the haptic counted.
  bool makeTextView() {
    if (!makeTouchView(2)) return false;
    view_->setSelectionStartHaptic([this] { ++haptics_; });
    feed(view_->nuvixSurface(), "hello world from velmoterm\r\nsecond line\r\n");
    const nuvix_surface_size_s size = surfaceSize();
    cellW_ = size.cell_width_px / 2.0;  // points
    cellH_ = size.cell_height_px / 2.0;
    takeCalls();
    return true;
  }
  TerminalTouchSelectionController& selection() { return view_->touchSelectionController(); }
  std::string selectedText() {
    nuvix_text_s t{};
    if (!nuvix_surface_read_selection(view_->nuvixSurface(), &t)) return "";
    std::string s(t.text, t.text_len);
    nuvix_surface_free_text(view_->nuvixSurface(), &t);
    return s;
  }
  // A long press at `at`, held 0.4 s, dragged by `dx` points in two steps, lifted.
  void longPress(Point at, double dx) {
    router_->fingerDown(1, at);
    advance(milliseconds(400));
    router_->fingerMoved(1, {at.x + dx / 2, at.y});
    router_->fingerMoved(1, {at.x + dx, at.y});
    router_->fingerUp(1, {at.x + dx, at.y});
  }
  std::string pos(double x, double y, int mods) {
    return "pos " + std::to_string(static_cast<int>(x)) + "," +
           std::to_string(static_cast<int>(y)) + " mods=" + std::to_string(mods);
  }

  double cellW_ = 0;
  double cellH_ = 0;
  int haptics_ = 0;
};

TEST_F(TouchSelectionTest, ALongPressSelectsWithShiftClicksAndShowsTheMenuAtTheSelection) {
  ASSERT_TRUE(makeTextView());
  const double y = cellH_ / 2;
  longPress({cellW_ / 2, y}, cellW_ * 4);
  Strings calls = takeCalls();
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0], pos(cellW_ / 2, y, 1));
  EXPECT_EQ(calls[1].substr(0, 13), "press mods=1");
  EXPECT_EQ(calls[2], pos(cellW_ / 2 + cellW_ * 2, y, 1));
  EXPECT_EQ(calls[3], pos(cellW_ / 2 + cellW_ * 4, y, 1));
  EXPECT_EQ(calls[4], pos(cellW_ / 2 + cellW_ * 4, y, 1));
  EXPECT_EQ(calls[5].substr(0, 15), "release mods=1");
  EXPECT_EQ(haptics_, 1);
  EXPECT_FALSE(selection().selectionGestureActive());
  EXPECT_TRUE(logged("surface focus=true reason=selectionLongPressBegan windowAttached=true"));
  EXPECT_TRUE(log_.contains("terminal", "touch selection ended"));

  const std::string text = selectedText();
  ASSERT_EQ(text.substr(0, 4), "hell");
  auto& menu = selection().editMenu();
  ASSERT_TRUE(menu.visible());
  EXPECT_EQ(menu.titles(), (Strings{"Copy", "Select All"}));
  // The selection's top-left cell, as the core reports it.
  nuvix_text_s t{};
  ASSERT_TRUE(nuvix_surface_read_selection(view_->nuvixSurface(), &t));
  const Point corner{t.start_x, t.start_y};
  nuvix_surface_free_text(view_->nuvixSurface(), &t);
  EXPECT_EQ(selection().selectionMenuAnchorPoint(), corner);
  EXPECT_TRUE(menu.menuView()->superview() == view_->uiView().get());
  platform::gpu::writePng(std::string(VELMOTERM_TEST_PNG_DIR) + "/edit-menu.png",
                          platform::ui::paintToPixels(*menu.menuView(), 2));

  ASSERT_TRUE(menu.perform("Copy"));
  EXPECT_EQ(pasteboard_.text(platform::ui::PasteboardKind::Clipboard), text);
  EXPECT_FALSE(menu.visible());
}

// The menu keeps clear of the selected rows: below the last one when there is no room
// above the first, above the first (clear of its text) otherwise.
TEST_F(TouchSelectionTest, TheMenuNeverCoversTheSelectedRows) {
  ASSERT_TRUE(makeTextView());
  view_->applyTerminalFontSize(14);
  const nuvix_surface_size_s size = surfaceSize();
  cellW_ = size.cell_width_px / 2.0;
  cellH_ = size.cell_height_px / 2.0;
  feed(view_->nuvixSurface(), "\x1b[12;1Hlower text here\r\nand below it\r\n");
  const auto selectRows = [&](int first, int last) {
    const Point from{cellW_ / 2, cellH_ * (first + 0.5)};
    router_->fingerDown(1, from);
    advance(milliseconds(400));
    router_->fingerMoved(1, {cellW_ * 5, cellH_ * (last + 0.5)});
    router_->fingerUp(1, {cellW_ * 5, cellH_ * (last + 0.5)});
    nuvix_text_s t{};
    EXPECT_TRUE(nuvix_surface_read_selection(view_->nuvixSurface(), &t));
    const std::pair<double, double> baselines{t.start_y, t.end_y};
    nuvix_surface_free_text(view_->nuvixSurface(), &t);
    return baselines;
  };
  // Rows 0 and 1: no room above, so below the second row's text.
  const auto [top, bottom] = selectRows(0, 1);
  ASSERT_GT(bottom, top);
  auto& menu = selection().editMenu();
  ASSERT_TRUE(menu.visible());
  EXPECT_GT(menu.menuView()->frame().y, bottom);
  // Rows 11 and 12: above the first row, clear of its letters (more than half a row above
  // their baseline).
  tap({cellW_, cellH_ * 20});  // clears the selection
  const auto [lowerTop, lowerBottom] = selectRows(11, 12);
  ASSERT_GT(lowerBottom, lowerTop);
  ASSERT_TRUE(menu.visible());
  EXPECT_LT(menu.menuView()->frame().maxY(), lowerTop - cellH_ / 2);
}

TEST_F(TouchSelectionTest, SelectAllRunsTheBindingActionAndShowsTheMenuAgain) {
  ASSERT_TRUE(makeTextView());
  longPress({cellW_ / 2, cellH_ / 2}, cellW_ * 3);
  ASSERT_TRUE(selection().editMenu().visible());
  takeCalls();
  // Tapped on the menu itself: its last item.
  const platform::ui::Rect f = selection().editMenu().menuView()->frame();
  tap({f.maxX() - 3, f.y + f.height / 2});
  EXPECT_EQ(takeCalls(), Strings{"action select_all"});
  EXPECT_NE(selectedText().find("second line"), std::string::npos);
  EXPECT_TRUE(selection().editMenu().visible());
}

TEST_F(TouchSelectionTest, ShortOrMovingPressesSelectNothing) {
  ASSERT_TRUE(makeTextView());
  struct Case {
    const char* what;
    milliseconds hold;
    Point move;
  } cases[] = {
      {"lifted after 0.3 s", milliseconds(300), {0, 0}},
      {"moved 40 pt within 0.3 s", milliseconds(300), {0, 40}},
  };
  for (const Case& c : cases) {
    router_->fingerDown(1, {100, 100});
    clock_.advance(c.hold);
    router_->fingerMoved(1, {100 + c.move.x, 100 + c.move.y});
    router_->fingerUp(1, {100 + c.move.x, 100 + c.move.y});
    advance(milliseconds(200));  // a long press timer left behind would fire here
    for (const std::string& call : takeCalls())
      EXPECT_EQ(call.find("mods=1"), std::string::npos) << c.what << ": " << call;
    EXPECT_EQ(haptics_, 0) << c.what;
    EXPECT_FALSE(nuvix_surface_has_selection(view_->nuvixSurface())) << c.what;
  }
}

TEST_F(TouchSelectionTest, ALongPressThatSelectsNothingDismissesTheMenu) {
  ASSERT_TRUE(makeTextView());
  selection().editMenu().menuForConfiguration = [](auto&) {
    return std::vector<platform::ui::EditMenuAction>{{"Stale", {}}};
  };
  selection().editMenu().presentEditMenu({{10, 10}});
  ASSERT_TRUE(selection().editMenu().visible());
  longPress({200, 500}, 0);  // empty rows, no drag: no text selected
  EXPECT_FALSE(nuvix_surface_has_selection(view_->nuvixSurface()) && !selectedText().empty());
  EXPECT_FALSE(selection().editMenu().visible());
}

TEST_F(TouchSelectionTest, ATapWithASelectionClearsItWithOnePlainClick) {
  ASSERT_TRUE(makeTextView());
  longPress({cellW_ / 2, cellH_ / 2}, cellW_ * 3);
  ASSERT_TRUE(nuvix_surface_has_selection(view_->nuvixSurface()));
  takeCalls();
  const Point at{cellW_ * 12.5, cellH_ * 1.5};  // on the second line
  tap(at);
  const Strings calls = takeCalls();
  ASSERT_EQ(calls.size(), 3u);  // the scroll controller's tap never saw it
  EXPECT_EQ(calls[0], pos(at.x, at.y, 0));
  EXPECT_EQ(calls[1].substr(0, 12), "press mods=0");
  EXPECT_EQ(calls[2].substr(0, 14), "release mods=0");
  EXPECT_FALSE(nuvix_surface_has_selection(view_->nuvixSurface()));
  EXPECT_FALSE(selection().editMenu().visible());
  EXPECT_TRUE(logged("surface focus=true reason=selectionTapClear windowAttached=true") ||
              !logged("surface focus=true reason=tap windowAttached=true"));
  EXPECT_TRUE(log_.contains("terminal", "touch selection cleared by tap"));
}

TEST_F(TouchSelectionTest, DeactivationEndsTheGestureAndDismissesTheMenu) {
  ASSERT_TRUE(makeTextView());
  longPress({cellW_ / 2, cellH_ / 2}, cellW_ * 3);
  ASSERT_TRUE(selection().editMenu().visible());
  takeCalls();
  lifecycle_.publish(platform::ui::LifecycleEvent::WillResignActive);
  EXPECT_FALSE(selection().editMenu().visible());
  EXPECT_FALSE(selection().selectionMenuAnchorPoint().has_value());
  EXPECT_EQ(takeCalls(), Strings{});  // nothing sent to the core
}

}  // namespace
}  // namespace velmoterm::view
