// The glass bar's sizes, the indicator's geometry, the settings stepper and the scene's
// handlers between the delegate, the shell state and the banner.
#include <gtest/gtest.h>

#include "app/shell/shell_fixture.h"
#include "runtime/app_theme.h"
#include "runtime/font_size.h"
#include "shell/app_scene.h"
#include "shell/glass_capsule_bar.h"
#include "shell/shell_indicator_view.h"
#include "shell/terminal_settings.h"

namespace velmoterm::shell {
namespace {

using namespace std::chrono_literals;
using platform::ui::Rect;
using platform::ui::Size;
using testing::ShellFixture;

// Checks the chrome from plain arithmetic up to the wired scene. The bar and indicator tests
// compare computed sizes and rectangles with exact numbers, and the stepper and sheet tests run on
// in-memory defaults. SceneTest then installs an AppScene on a root view and feeds notifications
// to the delegate; the scene turns them into a banner and unread marks in the shell state, and
// taps come back as recorded window ids. The theme and the stored font size are shared state, so
// tests set or restore them before relying on them.
TEST(GlassCapsuleBar, SizesFromItsParameters) {
  struct Case {
    GlassCapsuleBar bar;
    Size content;
    Size want;
    Rect contentAt;
  };
  GlassCapsuleBar twoUnits;
  twoUnits.heightMultiplier = 2;
  GlassCapsuleBar fitted;
  // Fitting the content switches the multiplier off: 30 of content plus 11 above and below gives
  // 52, not three units of 38.
  fitted.fitContentHeight = true;
  fitted.heightMultiplier = 3;
  fitted.verticalContentPadding = 11;
  GlassCapsuleBar fixed;
  fixed.fixedWidth = 200;
  fixed.maxWidth = 50;  // the fixed width wins
  GlassCapsuleBar capped;
  // The cap cuts the content, before the side paddings are added: 120 becomes 50, and 50 + 2 * 14
  // makes a bar of 78.
  capped.maxWidth = 50;
  GlassCapsuleBar padded;
  padded.verticalContentPadding = 11;
  GlassCapsuleBar hugging;
  hugging.horizontalContentPadding = 0;
  // By default the sides take 14 each and the height is one unit of 38. Content is centred
  // vertically, so a height of 17 starts at (38 - 17) / 2 = 10.5, or at 29.5 in two units. With
  // the fixed width the bar is 200 + 28 = 228, yet the content keeps its own 120.
  const Case cases[] = {
      {GlassCapsuleBar{}, {65, 17}, {93, 38}, {14, 10.5, 65, 17}},
      {twoUnits, {65, 17}, {93, 76}, {14, 29.5, 65, 17}},
      {fitted, {100, 30}, {128, 52}, {14, 11, 100, 30}},
      {fixed, {120, 20}, {228, 38}, {14, 9, 120, 20}},
      {capped, {120, 20}, {78, 38}, {14, 9, 50, 20}},
      {padded, {40, 16}, {68, 38}, {14, 11, 40, 16}},  // 16 of 38 between the paddings
      {hugging, {38, 38}, {38, 38}, {0, 0, 38, 38}},
  };
  for (const Case& c : cases) {
    const GlassCapsuleBar::Layout l = c.bar.layout(c.content);
    EXPECT_EQ(l.bar, c.want) << c.want.width << "x" << c.want.height;
    EXPECT_EQ(l.content, c.contentAt) << c.want.width << "x" << c.want.height;
  }
  EXPECT_EQ(GlassCapsuleBar::sharedCornerRadius, GlassCapsuleBar::unitHeight / 2);
}

TEST(GlassCapsuleBar, TheTintFollowsTheTheme) {
  runtime::NuvixResolvedTheme theme = runtime::NuvixResolvedTheme::fallback();
  theme.background = {0, 0, 0, 1};
  theme.foreground = {1, 1, 1, 1};
  runtime::AppTheme::applyNuvixResolvedTheme(theme);
  EXPECT_EQ(GlassCapsuleBar::sharedTint(), (runtime::Color{0.18, 0.18, 0.18, 0.5}));
  // Puts the process-wide theme back for later tests, and shows that the tint is derived from the
  // current theme instead of being kept from the first call.
  runtime::AppTheme::applyNuvixResolvedTheme(runtime::NuvixResolvedTheme::fallback());
  EXPECT_NE(GlassCapsuleBar::sharedTint(), (runtime::Color{0.18, 0.18, 0.18, 0.5}));
}

TEST(ShellIndicatorGeometry, ThreeWindowsAndTheClampedCases) {
  // Three squares of 17 with gaps of 7 give the row 3 * 17 + 2 * 7 = 65, and the side paddings
  // make the capsule 93. Squares start 24 apart: 14, 38, 62. The first one ends at x = 31, so its
  // 5 pt dot at 28 reaches 33.
  const ShellIndicatorGeometry g = ShellIndicatorGeometry::of(3, 1, {0, 2, 7});
  EXPECT_EQ(g.rowWidth, 65);
  EXPECT_EQ(g.capsule, (Size{93, 38}));
  ASSERT_EQ(g.squares.size(), 3u);
  EXPECT_EQ(g.squares[0], (Rect{14, 10.5, 17, 17}));
  EXPECT_EQ(g.squares[2], (Rect{62, 10.5, 17, 17}));
  EXPECT_EQ(g.active, 1);
  ASSERT_EQ(g.dots.size(), 2u);                        // position 7 lies beyond the row
  EXPECT_EQ(g.dots[0].second, (Rect{28, 8.5, 5, 5}));  // 2 pt beyond the top and trailing edge
  EXPECT_EQ(g.dots[1].first, 2);

  // A count of zero is raised to one square, so the capsule keeps a width of 17 + 2 * 14 = 45.
  const ShellIndicatorGeometry none = ShellIndicatorGeometry::of(0, 0, {});
  EXPECT_EQ(none.count, 1);
  EXPECT_EQ(none.active, 0);
  EXPECT_EQ(none.capsule, (Size{45, 38}));
  // An active position outside the row is clamped to the nearest end: 9 becomes 2 and -4 becomes
  // 0.
  EXPECT_EQ(ShellIndicatorGeometry::of(3, 9, {}).active, 2);
  EXPECT_EQ(ShellIndicatorGeometry::of(3, -4, {}).active, 0);
}

TEST(ShellIndicatorViewState, TheViewFollowsTheState) {
  ShellIndicatorState state;
  ShellIndicatorView view(state, nullptr);
  EXPECT_EQ(view.size(), (Size{45, 38}));
  int resized = 0;
  // Set after construction, so the initial size is not counted.
  view.onSizeChange = [&] { ++resized; };
  state.update(3, 2, {4, 5, 6});
  EXPECT_EQ(view.size(), (Size{93, 38}));
  EXPECT_EQ(view.geometry().active, 2);
  // Window 4 sits at position 0. Its dot changes the geometry but not the capsule's size, which is
  // why the count below stays at 1.
  state.markUnread(4);
  EXPECT_EQ(view.geometry().dots.size(), 1u);
  EXPECT_EQ(resized, 1);
  EXPECT_FALSE(view.view()->userInteractionEnabled);
}

TEST(FontSizeStepperSteps, TenthsBetweenFourAndTwentyFour) {
  platform::defaults::MemoryDefaults defaults;
  FontSizeStepper stepper(defaults);
  std::vector<double> stored;
  stepper.onChange = [&](double v) { stored.push_back(v); };
  EXPECT_EQ(stepper.valueText(), "7.0 pt");
  EXPECT_TRUE(stepper.increment());
  EXPECT_EQ(stepper.valueText(), "7.1 pt");
  EXPECT_TRUE(stepper.decrement());
  EXPECT_EQ(stepper.valueText(), "7.0 pt");
  EXPECT_EQ(stored, (std::vector<double>{7.1, 7.0}));

  struct Case {
    double stored;
    const char* shown;
    bool canDown;
    bool canUp;
    double down;
    double up;
  };
  // A step starts from the rounded value: 7.07 reads as 7.1 and so steps to 7.0 or 7.2. The limits
  // are judged the same way: 4.04 already counts as 4.0 and cannot go down, though it can go up to
  // 4.1.
  const Case cases[] = {
      {4.0, "4.0 pt", false, true, 4.0, 4.1},   {24.0, "24.0 pt", true, false, 23.9, 24.0},
      {4.04, "4.0 pt", false, true, 4.04, 4.1}, {23.96, "24.0 pt", true, false, 23.9, 23.96},
      {7.07, "7.1 pt", true, true, 7.0, 7.2},
  };
  for (const Case& c : cases) {
    // Written behind the stepper's back: it must read the defaults on each call, not a copy of its
    // own.
    defaults.set(runtime::TerminalFontSizeSetting::storageKey, c.stored);
    EXPECT_EQ(stepper.valueText(), c.shown) << c.stored;
    EXPECT_EQ(stepper.decrement(), c.canDown) << c.stored;
    // A refused step is checked too: its expected value is the stored one, passed through
    // quantized().
    EXPECT_NEAR(stepper.value(), runtime::TerminalFontSizeSetting::quantized(c.down), 1e-9)
        << c.stored;
    // The decrement above may have changed the stored value, so the increment needs a fresh start.
    defaults.set(runtime::TerminalFontSizeSetting::storageKey, c.stored);
    EXPECT_EQ(stepper.increment(), c.canUp) << c.stored;
    EXPECT_NEAR(stepper.value(), runtime::TerminalFontSizeSetting::quantized(c.up), 1e-9)
        << c.stored;
  }
}

TEST(TerminalSettingsSheetControls, TapsOnTheRowStepAndDoneCloses) {
  platform::defaults::MemoryDefaults defaults;
  TerminalSettingsSheet sheet(defaults, nullptr);
  sheet.layout({430, 860});
  sheet.present();
  EXPECT_TRUE(sheet.presented());
  EXPECT_EQ(sheet.view()->subviews()[0]->frame().y, 430);  // half the window
  // The same size and detent as the live sheet, so the rectangles computed here can be used as
  // touch points for controlAt().
  const TerminalSettingsSheet::Layout l =
      TerminalSettingsSheet::layoutFor({430, 860}, sheet.detent());
  const auto centre = [](Rect r) {
    return platform::ui::Point{r.x + r.width / 2, r.y + r.height / 2};
  };
  EXPECT_EQ(sheet.controlAt(centre(l.increase)), TerminalSettingsSheet::Control::increase);
  EXPECT_EQ(sheet.controlAt(centre(l.decrease)), TerminalSettingsSheet::Control::decrease);
  EXPECT_EQ(sheet.controlAt(centre(l.done)), TerminalSettingsSheet::Control::done);
  EXPECT_FALSE(sheet.controlAt(centre(l.label)));
  EXPECT_GE(l.value.width, TerminalSettingsSheet::valueMinWidth);
  sheet.press(TerminalSettingsSheet::Control::increase);
  sheet.press(TerminalSettingsSheet::Control::increase);
  EXPECT_EQ(sheet.stepper().valueText(), "7.2 pt");
  int closed = 0;
  sheet.onDismiss = [&] { ++closed; };
  sheet.press(TerminalSettingsSheet::Control::done);
  EXPECT_FALSE(sheet.presented());
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(sheet.stepper().valueText(), "7.2 pt");  // stored, no undo
}

// Starts with window 2 active at position 0, while 5 and 7 sit at positions 1 and 2. Navigation is
// recorded and not carried out, so a tap here does not change the active window.
class SceneTest : public ShellFixture {
 protected:
  SceneTest() {
    state.navigateToWindow = [this](int64_t id) { navigations.push_back(id); };
    state.update(3, 0, {2, 5, 7});
    scene.install(root);
    scene.layout({430, 860}, 0);
  }
  void arrive(const char* title, nlohmann::json info) {
    delegate.willPresent(notification(title, std::move(info)));
  }
  std::vector<int64_t> navigations;
  std::shared_ptr<platform::ui::View> root =
      std::make_shared<platform::ui::View>(Rect{0, 0, 430, 860});
  AppScene scene{{queue, nullptr, defaults, delegate, state}};
};

TEST_F(SceneTest, TheChromeSitsAtTheTopRight) {
  EXPECT_EQ(TerminalLayout::contentTopInset(0), 0);
  // The inset is ten points less than the top safe area and stops at zero, as 8 shows.
  EXPECT_EQ(TerminalLayout::contentTopInset(47), 37);
  EXPECT_EQ(TerminalLayout::contentTopInset(8), 0);
  EXPECT_EQ(scene.settingsButton().view()->frame(), (Rect{430 - 14 - 38, 6, 38, 38}));
  // Placed from the right edge inwards: margin 14, button 38, gap 8, then the indicator's own 93,
  // so its x depends on the number of windows.
  EXPECT_EQ(scene.indicator().view()->frame(), (Rect{430 - 14 - 38 - 8 - 93, 6, 93, 38}));
  arrive("A", {{"tmux_window_id", 5}});
  ASSERT_NE(scene.banner(), nullptr);
  const Rect b = scene.banner()->view()->frame();
  EXPECT_EQ(b.y, 6 + 38 + 12);
  EXPECT_EQ(b.maxX(), 430 - 14);
  // 55 percent of the width left by one margin, plus the two side paddings: 0.55 * 416 + 28 =
  // 256.8.
  EXPECT_DOUBLE_EQ(b.width, 0.55 * (430 - 14) + 28);
}

// While the terminal's top-right cells hold text (status lines, tmux's copy-mode position)
// the indicator and the button yield: a touch there reaches what is below them.
TEST_F(SceneTest, TheChromeYieldsWhileTheTopRightIsInUse) {
  // The centre of the 38 pt button.
  const platform::ui::Point onButton{430 - 14 - 19, 6 + 19};
  ASSERT_EQ(root->hitTest(onButton), scene.settingsButton().view().get());
  scene.setTerminalTopRightInUse(true);
  EXPECT_TRUE(scene.chromeYields());
  EXPECT_TRUE(scene.settingsButton().view()->hidden());
  EXPECT_TRUE(scene.indicator().view()->hidden());
  // Hiding has to take the button out of hit testing as well, or it would keep swallowing touches
  // meant for the terminal.
  EXPECT_NE(root->hitTest(onButton), scene.settingsButton().view().get());
  scene.setTerminalTopRightInUse(false);
  EXPECT_FALSE(scene.indicator().view()->hidden());
  EXPECT_EQ(root->hitTest(onButton), scene.settingsButton().view().get());
}

TEST_F(SceneTest, ABannerForAnotherWindowMarksItUnreadAndATapOpensIt) {
  arrive("A", {{"tmux_window_id", 5}});
  EXPECT_EQ(state.unreadPositions(), (std::set<int64_t>{1}));
  scene.banner()->tapped();
  EXPECT_EQ(navigations, std::vector<int64_t>{5});
  // The tap itself clears the mark; the active window is still 2, so no state update could have
  // done it.
  EXPECT_TRUE(state.unreadPositions().empty());
  EXPECT_FALSE(delegate.inAppNotification());
  // The delegate's value is already gone after the tap, but the banner is checked after pending
  // queue work has run.
  queue.drain();
  EXPECT_EQ(scene.banner(), nullptr);
}

TEST_F(SceneTest, TheBannerGoesWhenItsWindowBecomesActive) {
  arrive("A", {{"tmux_window_id", 5}});
  state.update(3, 2, {2, 5, 7});  // 7 active: nothing
  EXPECT_TRUE(delegate.inAppNotification());
  state.update(3, 1, {2, 5, 7});
  EXPECT_FALSE(delegate.inAppNotification());
  state.update(0, 0, {});  // no active window: nothing happens
}

TEST_F(SceneTest, ABannerForTheActiveWindowArrivingLaterIsDismissedAtOnce) {
  // The delegate drops one for the window on screen; one that reaches the queue while its
  // window is active (the state changed since) goes at once.
  delegate.setShellState(nullptr);
  arrive("A", {{"tmux_window_id", 2}});
  // No drain in between: the dismissal happens within the delivery itself.
  EXPECT_FALSE(delegate.inAppNotification());
  EXPECT_TRUE(state.unreadPositions().empty());
}

TEST_F(SceneTest, ATappedNotificationNavigatesAndClearsThePendingId) {
  state.markUnread(7);
  delegate.didReceive({notification("T", {{"tmux_window_id", 7}})});
  EXPECT_EQ(navigations, std::vector<int64_t>{7});
  EXPECT_FALSE(delegate.pendingNavigationWindowId());
  EXPECT_TRUE(state.unreadPositions().empty());
  // The pending id was used up by the first tap, so a second tap for the same window navigates
  // again.
  delegate.didReceive({notification("T", {{"tmux_window_id", 7}})});
  EXPECT_EQ(navigations, (std::vector<int64_t>{7, 7}));
}

TEST_F(SceneTest, ABannerWithoutAWindowMarksNothingAndATapDismissesIt) {
  arrive("A", nlohmann::json::object());
  EXPECT_TRUE(state.unreadPositions().empty());
  scene.banner()->tapped();
  EXPECT_TRUE(navigations.empty());
  EXPECT_FALSE(delegate.inAppNotification());
}

TEST_F(SceneTest, AReplacementKeepsTheSameBanner) {
  arrive("A", {{"tmux_window_id", 5}});
  InAppNotificationBanner* first = scene.banner();
  // At four seconds a newcomer replaces the banner; any earlier and B would wait in the queue with
  // A still showing.
  advance(4000ms);
  arrive("B", {{"tmux_window_id", 7}});
  // The same object takes the new content, so a pointer to the banner survives a replacement.
  EXPECT_EQ(scene.banner(), first);
  EXPECT_EQ(scene.banner()->notification().title, "B");
}

TEST_F(SceneTest, TheDictationAlertShowsTheErrorAndOKClearsIt) {
  int cleared = 0;
  scene.showDictationError(std::string("Microphone access denied"), [&] { ++cleared; });
  EXPECT_TRUE(scene.alert().presented());
  EXPECT_EQ(scene.alert().message(), "Microphone access denied");
  scene.alert().pressOK();
  EXPECT_FALSE(scene.alert().presented());
  EXPECT_EQ(cleared, 1);
}

}  // namespace
}  // namespace velmoterm::shell
