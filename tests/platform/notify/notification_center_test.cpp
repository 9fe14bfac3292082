// The notification centre: foreground notifications go to the delegate, background ones
// to the desktop when permitted, a click comes back as a response; the permission answer
// and remote registration arrive on the main queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/notify/fifo_injector.h"
#include "platform/notify/libnotify_notifier.h"
#include "platform/notify/notification_center.h"

namespace platform::notify {
namespace {

// Records titles in order of arrival; `answer` is what the next willPresent() returns.
class RecordingDelegate final : public NotificationCenterDelegate {
 public:
  PresentationOptions willPresent(const Notification& n) override {
    presented.push_back(n.content.title);
    return answer;
  }
  void didReceive(const NotificationResponse& r) override {
    received.push_back(r.notification.content.title);
  }
  // 0 asks for no presentation, so a foreground notification stays off the desktop until a test
  // sets a flag.
  PresentationOptions answer = 0;
  std::vector<std::string> presented;
  std::vector<std::string> received;
};

// Keeps the latest activation callback so that a test can play the user's click.
class RecordingDesktop final : public DesktopNotifier {
 public:
  void show(const Notification& n, std::function<void()> onActivate) override {
    shown.push_back(n.content.title);
    click = std::move(onActivate);
  }
  std::vector<std::string> shown;
  // Empty until show() has run; calling it earlier would throw std::bad_function_call.
  std::function<void()> click;
};

Notification note(std::string id, std::string title,
                  nlohmann::json userInfo = nlohmann::json::object()) {
  Notification n;
  n.identifier = std::move(id);
  n.content.title = std::move(title);
  n.content.userInfo = std::move(userInfo);
  return n;
}

class NotificationCenterTest : public ::testing::Test {
 protected:
  // The centre is given the delegate's address; the delegate is declared before it and so outlives
  // it.
  NotificationCenterTest() { center.setDelegate(&delegate); }
  // Sets the answer first, then asks and drains the queue, so the permission is settled before a
  // test delivers anything. The empty callback shows that a caller need not listen.
  void authorize(bool granted) {
    center.authorizationAnswer = {granted, std::nullopt};
    center.requestAuthorization(kAlert | kSound | kBadge, {});
    queue.drain();
  }
  dispatch::ManualClock clock;
  dispatch::CountingWaker waker;
  dispatch::MainQueue queue{clock, waker};
  RecordingDelegate delegate;
  RecordingDesktop desktop;
  // Declared last because it is built from the queue and the desktop, and destroyed first for the
  // same reason.
  NotificationCenter center{queue, &desktop};
};

// The centre counts as active from the start: no test step says so here, yet the delegate is
// asked. With answer 0 "A" stops at the delegate; with kPresentBanner "B" goes on to the desktop
// too.
TEST_F(NotificationCenterTest, AForegroundNotificationGoesToTheDelegateOnly) {
  authorize(true);
  center.deliver(note("1", "A"));
  EXPECT_TRUE(delegate.presented.empty());  // never inside deliver()
  queue.drain();
  EXPECT_EQ(delegate.presented, std::vector<std::string>{"A"});
  EXPECT_TRUE(desktop.shown.empty());
  delegate.answer = kPresentBanner;
  center.deliver(note("2", "B"));
  queue.drain();
  EXPECT_EQ(desktop.shown, std::vector<std::string>{"B"});
}

TEST_F(NotificationCenterTest, ABackgroundNotificationIsShownOnTheDesktopAndAClickResponds) {
  authorize(true);
  // From here on the delegate is no longer asked whether to present; it hears of the notification
  // again only through the click.
  center.setAppActive(false);
  center.deliver(note("1", "Build done", {{"tmux_window_id", 3}}));
  queue.drain();
  EXPECT_TRUE(delegate.presented.empty());
  ASSERT_EQ(desktop.shown, std::vector<std::string>{"Build done"});
  // Plays the click; the queue is drained again before the delegate's record is checked.
  desktop.click();
  queue.drain();
  EXPECT_EQ(delegate.received, std::vector<std::string>{"Build done"});
}

TEST_F(NotificationCenterTest, WithoutPermissionNothingReachesTheDesktop) {
  authorize(false);
  EXPECT_FALSE(center.authorized());
  center.setAppActive(false);
  center.deliver(note("1", "A"));
  queue.drain();
  EXPECT_TRUE(desktop.shown.empty());
}

TEST_F(NotificationCenterTest, TheAuthorizationAnswerAndRegistrationArriveLater) {
  std::vector<std::string> events;
  // Granted together with an error: the error wins, and the callback below reports "denied:no
  // prompt".
  center.authorizationAnswer = {true, std::string("no prompt")};
  center.requestAuthorization(kAlert, [&](bool granted, std::optional<std::string> error) {
    events.push_back(std::string(granted ? "granted" : "denied") + ":" + error.value_or(""));
  });
  center.registerForRemoteNotifications(
      [&](std::vector<uint8_t> t) {
        events.push_back(std::string("token ").append(std::to_string(t.size())));
      },
      [&](std::string e) { events.push_back(std::string("failed ").append(e)); });
  // Neither call may run its callback before returning, so a caller can finish its own setup
  // first.
  EXPECT_TRUE(events.empty());
  queue.drain();
  // The answers come in the order of the requests. With no registrationToken set, registration
  // ends in the failure callback.
  EXPECT_EQ(events,
            (std::vector<std::string>{"denied:no prompt",
                                      "failed push delivery is not available on this platform"}));
  // With a token set the success callback gets its bytes, two here, and the failure callback may
  // be left empty.
  center.registrationToken = std::vector<uint8_t>{1, 2};
  center.registerForRemoteNotifications(
      [&](std::vector<uint8_t> t) {
        events.push_back(std::string("token ").append(std::to_string(t.size())));
      },
      {});
  queue.drain();
  EXPECT_EQ(events.back(), "token 2");
}

TEST(NotificationMarkup, MarkupCharactersAreEscaped) {
  // Each input character is escaped once: the ampersand of a produced &lt; must not become
  // &amp;lt;.
  EXPECT_EQ(escapeMarkup("<b>a & 'b'</b> \"c\""),
            "&lt;b&gt;a &amp; &apos;b&apos;&lt;/b&gt; &quot;c&quot;");
}

}  // namespace
}  // namespace platform::notify

namespace platform::notify {
namespace {

TEST(FifoInjectorLines, ObjectsBecomeNotificationsAnythingElseIsSkipped) {
  // The result is an optional pair: the notification, and whether the line asked for a tap.
  const auto n = FifoInjector::parseLine(
      R"({"title":"T","subtitle":"S","body":"B","userInfo":{"tmux_window_id":"@3"},"tap":true})");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->first.content.title, "T");
  EXPECT_EQ(n->first.content.subtitle, "S");
  EXPECT_EQ(n->first.content.body, "B");
  EXPECT_EQ(n->first.content.userInfo["tmux_window_id"], "@3");
  EXPECT_TRUE(n->second);
  // Fields of the wrong type do not reject the line. The number 4 gives an empty title, the array
  // gives way to an object, and the absent tap counts as false.
  const auto plain = FifoInjector::parseLine(R"({"title": 4, "userInfo": [1]})");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->first.content.title, "");  // not a text
  EXPECT_TRUE(plain->first.content.userInfo.is_object());
  EXPECT_FALSE(plain->second);
  // Valid JSON that is not an object is refused just like broken JSON.
  EXPECT_FALSE(FifoInjector::parseLine("[1, 2]"));
  EXPECT_FALSE(FifoInjector::parseLine("{not json"));
}

// `chunks` are fed one after another; `lines` is all that may come out over the whole sequence.
struct LineCase {
  const char* name;
  std::vector<std::string> chunks;
  std::vector<std::string> lines;
};

// Lines of at most 8 bytes: an overlong one goes whole, however the pipe cuts it.
std::vector<LineCase> lineCases() {
  // The limit counts the bytes before the line feed, so "12345678" passes and "123456789" does
  // not. In the case over many chunks, "1234567" still fits, "89abc" brings the line to 12 bytes,
  // and all up to the line feed after "ij" is dropped before "ok" is read.
  return {
      {"lines in one chunk", {"ab\ncd\n"}, {"ab", "cd"}},
      {"a line across chunks", {"ab", "cd", "\n"}, {"abcd"}},
      {"a line of the limit", {"12345678\n"}, {"12345678"}},
      {"an overlong line in one chunk", {"123456789\nok\n"}, {"ok"}},
      {"the tail of an overlong line is no line", {"123456789", "tail\nok\n"}, {"ok"}},
      {"an overlong line over many chunks", {"1234567", "89abc", "defgh", "ij\nok\n"}, {"ok"}},
      {"an overlong line completed by its line feed", {"1234", "56789\nok\n"}, {"ok"}},
      {"no line feed yet", {"abc"}, {}},
  };
}

class FifoLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(FifoLines, CutsTheLinesAndSkipsOverlongOnesWhole) {
  // One reader for all chunks, as the unfinished line and the skipping of an overlong one carry
  // over from one feed() to the next.
  FifoLineReader reader(8);
  std::vector<std::string> lines;
  for (const std::string& chunk : GetParam().chunks)
    reader.feed(chunk, [&](const std::string& line) { lines.push_back(line); });
  EXPECT_EQ(lines, GetParam().lines);
}

// GoogleTest accepts only letters, digits and underscores in these names, so "no line feed yet"
// becomes no_line_feed_yet. The names must stay distinct after this replacement.
INSTANTIATE_TEST_SUITE_P(Table, FifoLines, ::testing::ValuesIn(lineCases()), [](const auto& p) {
  std::string name;
  // std::isalnum is undefined for negative values, which a plain char may hold, hence the cast.
  for (char ch : std::string(p.param.name))
    name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

}  // namespace
}  // namespace platform::notify
