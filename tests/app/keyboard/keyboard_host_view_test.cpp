#include "keyboard/keyboard_host_view.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "keyboard/key_grid.h"
#include "keyboard/keyboard_palette.h"
#include "keyboard_fixture.h"
#include "platform/ui/animator.h"
#include "platform/ui/display_link.h"
#include "platform/ui/lifecycle.h"
#include "platform/ui/touch_router.h"
#include "platform/ui/view.h"

namespace velmoterm::keyboard {
namespace {

using testing::KeyboardFixture;

constexpr platform::ui::Size kWindow{390, 800};

class KeyboardHostViewTest : public KeyboardFixture {
 protected:
  KeyboardHostViewTest() {
    root->addSubview(host.view());
    host.layout(kWindow);
    host.didAppear(/*active=*/true);
  }

  // The centre of a key of the shown layer, in window points.
  platform::ui::Point centreOf(const std::string& id) {
    const KeyboardLayer layer = host.state().layer();
    const std::vector<KeyRow> rows = KeyboardLayouts::rowsFor(layer);
    const KeyGridLayout grid = layoutKeyGrid(rows, layer, kWindow.width);
    for (const KeyGridKey& k : grid.keys)
      if (k.definition->id == id) {
        const Point c = k.frame.center();
        return {c.x, host.view()->frame().y + c.y};
      }
    ADD_FAILURE() << "no key " << id;
    return {};
  }

  void tap(const std::string& id, platform::ui::TouchRouter::FingerId finger = 1) {
    const platform::ui::Point p = centreOf(id);
    touches.fingerDown(finger, p);
    touches.fingerUp(finger, p);
    queue.drain();
  }

  std::vector<std::string> sentTexts() const {
    std::vector<std::string> out;
    for (const auto& a : router.sent)
      out.push_back(a.action.text());
    return out;
  }

  std::shared_ptr<platform::ui::View> root =
      std::make_shared<platform::ui::View>(platform::ui::Rect{0, 0, kWindow.width, kWindow.height});
  platform::ui::LifecycleBus bus;  // outlives the keyboard that follows it
  KeyboardHostView host{router, queue, engine};
  platform::ui::TouchRouter touches{root, queue};
};

TEST(KeyboardHostViewLayoutTest, StandsOnTheWindowsBottomLessTheLift) {
  testing::RecordingRouter router;
  platform::dispatch::ManualClock clock;
  platform::dispatch::CountingWaker waker;
  MainQueue queue{clock, waker};
  platform::haptics::NullHapticDevice device;
  AppHaptics engine{queue, device};
  KeyboardHostView host{router, queue, engine};
  const struct {
    double inset;
    double claimed;  // what the terminal leaves free
    double top;
  } cases[] = {{0, 272, 528}, {20, 292, 508}, {26, 298, 502}, {34, 298, 502}};
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(host.layout(kWindow, c.inset), c.claimed) << c.inset;
    EXPECT_DOUBLE_EQ(host.view()->frame().y, c.top) << c.inset;
    EXPECT_DOUBLE_EQ(host.view()->frame().width, 390) << c.inset;
  }
}

TEST_F(KeyboardHostViewTest, AKeyActsAtTouchDownAndKeepsItsFinger) {
  const platform::ui::Point q = centreOf("char-q");
  touches.fingerDown(1, q);
  EXPECT_EQ(sentTexts(), std::vector<std::string>{"q"});
  // The finger slides onto "w" and lifts there: "w" gets nothing.
  touches.fingerMoved(1, centreOf("char-w"));
  touches.fingerUp(1, centreOf("char-w"));
  // A second finger on another key while the first is down is that key's own.
  touches.fingerDown(2, centreOf("char-e"));
  touches.fingerDown(3, centreOf("char-r"));
  touches.fingerUp(2, centreOf("char-e"));
  touches.fingerUp(3, centreOf("char-r"));
  EXPECT_EQ(sentTexts(), (std::vector<std::string>{"q", "e", "r"}));
}

TEST_F(KeyboardHostViewTest, NoKeyTakesATouchWhileInputIsOff) {
  host.appWillDeactivate();
  tap("char-q");
  EXPECT_TRUE(router.sent.empty());
  for (const auto& key : host.view()->subviews())
    EXPECT_DOUBLE_EQ(key->alpha(), 1);
  host.appBecameActive();
  tap("char-q");
  EXPECT_EQ(sentTexts(), std::vector<std::string>{"q"});
}

TEST_F(KeyboardHostViewTest, WhileDictatingEveryKeyButDictationIsDimmedAndRefusesTouches) {
  router.capturing = true;
  host.dictationDidChange();
  tap("char-q");
  tap("key-esc");
  EXPECT_TRUE(router.sent.empty());
  size_t bright = 0;
  for (const auto& key : host.view()->subviews()) {
    if (key->alpha() == 1) ++bright;
    EXPECT_TRUE(key->alpha() == 1 || key->alpha() == KeyGridMetrics::dimmedOpacity);
  }
  EXPECT_EQ(bright, 1u);  // the dictation key
  router.capturing = false;
  host.dictationDidChange();
  tap("char-q");
  EXPECT_EQ(sentTexts(), std::vector<std::string>{"q"});
  for (const auto& key : host.view()->subviews())
    EXPECT_DOUBLE_EQ(key->alpha(), 1);
}

TEST_F(KeyboardHostViewTest, TheLayerKeyShowsTheOtherLayersKeys) {
  tap("key-#+=");
  ASSERT_EQ(host.state().layer(), KeyboardLayer::symbols);
  tap("char-1");
  tap("key-abc-r5");
  ASSERT_EQ(host.state().layer(), KeyboardLayer::letters);
  tap("char-q");
  ASSERT_EQ(router.sent.size(), 4u);
  EXPECT_EQ(router.sent[1].action.text(), "1");
  EXPECT_EQ(router.sent[3].action.text(), "q");
}

TEST_F(KeyboardHostViewTest, ALayerSwitchUnderAHeldKeyLeavesOnlyTheNewLayersKeys) {
  const auto keyCount = [](KeyboardLayer layer) {
    size_t n = 0;
    for (const KeyRow& row : KeyboardLayouts::rowsFor(layer))
      n += row.size();
    return n;
  };
  // "p" is held (its callout shows) while the layer key switches the layers.
  const platform::ui::Point p = centreOf("char-p");
  touches.fingerDown(1, p);
  tap("key-#+=", 2);
  ASSERT_EQ(host.state().layer(), KeyboardLayer::symbols);
  EXPECT_EQ(host.view()->subviews().size(), keyCount(KeyboardLayer::symbols));
  touches.fingerUp(1, p);
  queue.drain();
  EXPECT_EQ(host.view()->subviews().size(), keyCount(KeyboardLayer::symbols));
}

// The row of each key view in drawing order, from the views' tops.
std::vector<int> drawnRows(const platform::ui::View& host) {
  std::vector<int> rows;
  for (const auto& key : host.subviews())
    rows.push_back(static_cast<int>(std::lround((key->frame().y - 8) / 53)));
  return rows;
}

TEST_F(KeyboardHostViewTest, RowsDrawBottomFirstAndTheCalloutsRowOverAll) {
  const auto isSorted = [](const std::vector<int>& rows, std::vector<int> order) {
    std::vector<int> seen;
    for (int r : rows)
      if (seen.empty() || seen.back() != r) seen.push_back(r);
    return seen == order;
  };
  EXPECT_TRUE(isSorted(drawnRows(*host.view()), {4, 3, 2, 1, 0}));
  // "a" (row index 2) shows its callout: its row goes over all, and within the row the
  // key itself over its neighbours.
  const platform::ui::Point a = centreOf("char-a");
  touches.fingerDown(1, a);
  EXPECT_TRUE(isSorted(drawnRows(*host.view()), {4, 3, 1, 0, 2}));
  const platform::ui::View& last = *host.view()->subviews().back();
  EXPECT_DOUBLE_EQ(last.frame().x + last.frame().width / 2, a.x);
  touches.fingerUp(1, a);
  EXPECT_TRUE(isSorted(drawnRows(*host.view()), {4, 3, 2, 1, 0}));
}

// A press changes the look of one key: the others keep their paintings, so the window
// draws again only that key and its callout, not the whole keyboard.
TEST_F(KeyboardHostViewTest, APressRepaintsOnlyThePressedKeyAndShiftTheLetters) {
  const auto versions = [&] {
    std::vector<std::pair<const platform::ui::View*, uint64_t>> out;
    for (const auto& v : host.view()->subviews())
      out.emplace_back(v.get(), v->contentVersion());
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto repainted = [&](const auto& before) {
    std::vector<std::string> ids;
    const auto now = versions();
    const std::vector<KeyRow> rows = KeyboardLayouts::rowsFor(host.state().layer());
    const KeyGridLayout grid = layoutKeyGrid(rows, host.state().layer(), kWindow.width);
    for (size_t i = 0; i < now.size() && i < before.size(); ++i) {
      if (now[i].second == before[i].second) continue;
      const platform::ui::Rect f = now[i].first->frame();
      for (const KeyGridKey& k : grid.keys)
        if (k.frame.x == f.x && k.frame.y == f.y) ids.push_back(k.definition->id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  const uint64_t background = host.view()->contentVersion();
  const platform::ui::Point a = centreOf("char-a");
  auto before = versions();
  touches.fingerDown(1, a);
  EXPECT_EQ(repainted(before), std::vector<std::string>{"char-a"});
  before = versions();
  touches.fingerUp(1, a);
  queue.drain();
  EXPECT_EQ(repainted(before), std::vector<std::string>{"char-a"});
  EXPECT_EQ(host.view()->contentVersion(), background);

  // Shift changes every letter's face: they all paint again.
  before = versions();
  tap("key-\u21E7");
  const std::vector<std::string> shifted = repainted(before);
  for (const char* id : {"char-a", "char-q", "char-m", "key-\u21E7"})
    EXPECT_NE(std::find(shifted.begin(), shifted.end(), id), shifted.end()) << id;
}

TEST_F(KeyboardHostViewTest, CalloutsAndThePadsDiscTakeNoTouches) {
  // The bubble of "p" covers the "/" above it: "/" still takes its touch.
  touches.fingerDown(1, centreOf("char-p"));
  tap("char-/", 2);
  touches.fingerUp(1, centreOf("char-p"));
  EXPECT_EQ(sentTexts(), (std::vector<std::string>{"p", "/"}));
  // The pressed pad's disc covers the keys below it: they still take theirs.
  router.sent.clear();
  touches.fingerDown(1, centreOf("key-dpad"));
  const platform::ui::Point pad = centreOf("key-dpad");
  const platform::ui::Point below{pad.x, centreOf("char-t").y};
  touches.fingerDown(2, below);
  touches.fingerUp(2, below);
  touches.fingerUp(1, pad);
  ASSERT_EQ(router.sent.size(), 1u);
  EXPECT_EQ(router.sent[0].action.kind(), KeyAction::Kind::character);
  // Above the keyboard, where the disc reached, the keyboard takes nothing.
  touches.fingerDown(3, {pad.x, host.view()->frame().y - 20});
  touches.fingerUp(3, {pad.x, host.view()->frame().y - 20});
  EXPECT_EQ(router.sent.size(), 1u);
}

// The tap that cancels a transcription reaches the router; the other keys stay dimmed.
TEST_F(KeyboardHostViewTest, TheProcessingDictationKeyTakesTheCancellingTap) {
  router.processing = true;
  host.dictationDidChange();
  tap("char-q");
  tap("key-dictation");
  queue.drain();
  runFor(std::chrono::milliseconds(20));  // the action follows its haptic
  ASSERT_EQ(router.sent.size(), 1u);
  EXPECT_EQ(router.sent[0].action.kind(), KeyAction::Kind::dictation);
}

TEST_F(KeyboardHostViewTest, FollowsTheAppsLifeCycleNotifications) {
  host.subscribe(bus);
  touches.fingerDown(1, centreOf("char-q"));
  touches.fingerUp(1, centreOf("char-q"));
  runFor(std::chrono::milliseconds(300));
  // Typed 0.3 s before the app resigned: taken back with one backspace, once.
  bus.publish(platform::ui::LifecycleEvent::WillResignActive);
  bus.publish(platform::ui::LifecycleEvent::DidEnterBackground);
  ASSERT_EQ(router.sent.size(), 2u);
  EXPECT_EQ(router.sent[1].action.kind(), KeyAction::Kind::backspace);
  EXPECT_FALSE(host.state().isInputEnabled());
  tap("char-w");
  EXPECT_EQ(router.sent.size(), 2u);
  bus.publish(platform::ui::LifecycleEvent::DidBecomeActive);
  EXPECT_TRUE(host.state().isInputEnabled());
  tap("char-w");
  EXPECT_EQ(router.sent.size(), 3u);
}

TEST_F(KeyboardHostViewTest, TheMaskIsTheWindowShrunkByFivePoints) {
  const double top = host.view()->frame().y;
  EXPECT_EQ(host.maskRect(), (Rect{5, 5 - top, 380, 790}));
  EXPECT_DOUBLE_EQ(host.maskCornerRadius(), 0);
  host.layout(kWindow, 34, 39);
  EXPECT_EQ(host.maskRect(), (Rect{5, 5 - host.view()->frame().y, 380, 790}));
  EXPECT_DOUBLE_EQ(host.maskCornerRadius(), 34);
}

TEST_F(KeyboardHostViewTest, APressAnimatesAndSettles) {
  platform::ui::FrameClock frames(queue);
  platform::ui::Animator animator(frames);
  host.setAnimator(&animator);
  const platform::ui::Point q = centreOf("char-q");
  touches.fingerDown(1, q);
  EXPECT_FALSE(animator.empty());
  runFor(std::chrono::milliseconds(100));
  EXPECT_TRUE(animator.empty());
  touches.fingerUp(1, q);
  EXPECT_FALSE(animator.empty());
  runFor(std::chrono::milliseconds(100));
  EXPECT_TRUE(animator.empty());
  // Settled on the idle look: the fill near the key's top left is the idle one again.
  size_t painted = 0;
  for (const auto& key : host.view()->subviews()) {
    const platform::ui::Rect f = key->frame();
    if (!f.contains({q.x, q.y - host.view()->frame().y})) continue;
    ++painted;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
    cairo_t* cr = cairo_create(surface);
    key->paint()(cr, f.size());
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const uint32_t px =
        *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface) +
                                           4 * cairo_image_surface_get_stride(surface) + 4 * 4);
    const KeyColor idle = KeyboardPalette::standard().keyCharacterIdle;
    EXPECT_NEAR(((px >> 16) & 0xff) / 255.0, idle.red, 0.02);
    cairo_surface_destroy(surface);
  }
  EXPECT_EQ(painted, 1u);
  // The other layer's keys fade in, and take touches from the start.
  tap("key-#+=");
  EXPECT_FALSE(animator.empty());
  tap("char-1");
  EXPECT_EQ(router.sent.back().action.text(), "1");
  runFor(std::chrono::milliseconds(200));
  EXPECT_TRUE(animator.empty());
  host.setAnimator(nullptr);
}

// A press animates the key's look; a tap whose press and lift come in one turn leaves the
// look where it was, and its runs paint nothing while they go.
TEST_F(KeyboardHostViewTest, APressRepaintsAsItAnimatesATapInOneTurnDoesNot) {
  platform::ui::FrameClock frames(queue);
  platform::ui::Animator animator(frames);
  host.setAnimator(&animator);
  const platform::ui::Point w = centreOf("char-w");
  const platform::ui::View* key = nullptr;
  for (const auto& v : host.view()->subviews())
    if (v->frame().contains({w.x, w.y - host.view()->frame().y})) key = v.get();
  ASSERT_NE(key, nullptr);

  uint64_t before = key->contentVersion();
  touches.fingerDown(1, w);
  runFor(std::chrono::milliseconds(100));
  EXPECT_GT(key->contentVersion(), before + 1);  // the press's frames
  touches.fingerUp(1, w);
  runFor(std::chrono::milliseconds(100));

  touches.fingerDown(1, w);
  touches.fingerUp(1, w);
  before = key->contentVersion();
  EXPECT_FALSE(animator.empty());
  runFor(std::chrono::milliseconds(100));
  EXPECT_TRUE(animator.empty());
  EXPECT_EQ(key->contentVersion(), before);
  EXPECT_EQ(router.sent.size(), 2u);
  host.setAnimator(nullptr);
}

TEST_F(KeyboardHostViewTest, TheOldLayersKeysFadeOutTakingNoTouchesAndGo) {
  platform::ui::FrameClock frames(queue);
  platform::ui::Animator animator(frames);
  host.setAnimator(&animator);
  const auto keyCount = [](KeyboardLayer layer) {
    size_t n = 0;
    for (const KeyRow& row : KeyboardLayouts::rowsFor(layer))
      n += row.size();
    return n;
  };
  const size_t letters = keyCount(KeyboardLayer::letters);
  const size_t symbols = keyCount(KeyboardLayer::symbols);
  const std::shared_ptr<platform::ui::View> old = host.view()->subviews().front();
  tap("key-#+=");
  ASSERT_EQ(host.state().layer(), KeyboardLayer::symbols);
  EXPECT_EQ(host.view()->subviews().size(), letters + symbols) << "both layers while they fade";
  EXPECT_FALSE(old->userInteractionEnabled);
  runFor(std::chrono::milliseconds(60));
  EXPECT_GT(old->alpha(), 0);
  EXPECT_LT(old->alpha(), 1);
  runFor(std::chrono::milliseconds(200));
  EXPECT_EQ(old->alpha(), 0);
  EXPECT_EQ(host.view()->subviews().size(), symbols) << "the old layer's keys are gone";
  EXPECT_EQ(old->superview(), nullptr);
  EXPECT_TRUE(animator.empty());
  host.setAnimator(nullptr);
}

// The window hidden or minimised takes the keyboard off screen: it is deactivated by
// that signal alone.
TEST_F(KeyboardHostViewTest, TakenOffScreenItDeactivates) {
  host.subscribe(bus);
  tap("char-q");
  runFor(std::chrono::milliseconds(300));
  bus.publish(platform::ui::LifecycleEvent::DidEnterBackground);
  EXPECT_FALSE(host.state().isInputEnabled());
  ASSERT_EQ(router.sent.size(), 2u);
  EXPECT_EQ(router.sent[1].action.kind(), KeyAction::Kind::backspace) << "the typed q taken back";
  bus.publish(platform::ui::LifecycleEvent::DidBecomeActive);
  EXPECT_TRUE(host.state().isInputEnabled());
}

}  // namespace
}  // namespace velmoterm::keyboard
