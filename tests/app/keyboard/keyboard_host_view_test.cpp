#include "keyboard/keyboard_host_view.h"

#include <gtest/gtest.h>

#include <string>

#include "keyboard/key_grid.h"
#include "keyboard_fixture.h"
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

}  // namespace
}  // namespace velmoterm::keyboard
