// The app delegate: launch (permission, registration), the device token as lowercase hex
// in the settings, the tmux_window_id table, and the decision between dropping a
// foreground notification and showing it as a banner; a tapped notification's window.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cmath>
#include <filesystem>
#include <limits>

#include "app/shell/shell_fixture.h"
#include "shell/tmux_window_id.h"

namespace velmoterm::shell {
namespace {

using nlohmann::json;
using testing::ShellFixture;

// Exercises the app delegate from launch to a tapped notification. Launch asks for permission and
// registers, and the token bytes go through deviceTokenHex() into an APNsTokenStore. A
// notification's payload goes through parseTmuxWindowId(); in the foreground the resulting id is
// compared with the active window of the attached shell state to drop or show it, and on a tap it
// becomes the pending navigation id. Work posted to the queue runs when a test drains it.
TEST(DeviceTokenHex, EachByteIsTwoLowercaseDigitsInOrder) {
  const uint8_t bytes[] = {0, 10, 255, 16, 0xAB};
  EXPECT_EQ(deviceTokenHex(bytes), "000aff10ab");
  EXPECT_EQ(deviceTokenHex({}), "");
}

class TokenStoreTest : public ShellFixture {};

TEST_F(TokenStoreTest, AnEmptyTokenIsPresentAndAbsentRemovesTheEntry) {
  APNsTokenStore store(defaults);
  EXPECT_FALSE(store.pendingToken());
  // The store keeps an empty token apart from a missing one, so callers must test the optional and
  // not the text's length.
  store.setPendingToken(std::string());
  ASSERT_TRUE(store.pendingToken());
  EXPECT_EQ(*store.pendingToken(), "");
  store.setPendingToken("aa");
  store.setPendingToken("bb");
  EXPECT_EQ(*store.pendingToken(), "bb");
  store.setPendingToken(std::nullopt);
  EXPECT_FALSE(store.pendingToken());
  // A value of another type under the key reads as no token instead of being converted.
  defaults.set(APNsTokenStore::key, 12.0);  // not a text: no token
  EXPECT_FALSE(store.pendingToken());
}

TEST_F(TokenStoreTest, ARegisteredTokenLandsInTheSettingsFileAsLowercaseHexWithMode0600) {
  // The process id keeps parallel runs out of each other's directory, and a leftover from an
  // earlier run with the same id is removed first.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      std::string("velmoterm-token-").append(std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  {
    // The inner block ends the life of the file store and the delegate before the directory is
    // deleted.
    platform::defaults::JsonFileDefaults file(dir.string());
    VelmoTermAppDelegate d(queue, center, APNsTokenStore(file));
    const uint8_t token[] = {0xDE, 0xAD, 0x00, 0x0F};
    d.didRegisterForRemoteNotifications(token);
    // Read through a second store on the same file, so the token must have reached the defaults
    // and not just the delegate. Each byte keeps its leading zero: 0x00 gives 00 and 0x0F gives
    // 0f.
    EXPECT_EQ(*APNsTokenStore(file).pendingToken(), "dead000f");
    struct stat st {};
    ASSERT_EQ(stat(file.path().c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds. What remains allows reading and
    // writing by the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The token's value never reaches the log.
    for (const auto& l : log.lines())
      EXPECT_EQ(l.full.find("dead000f"), std::string::npos) << l.full;
    // A failed registration is logged and leaves the token from the earlier success in place.
    d.didFailToRegisterForRemoteNotifications("offline");
    EXPECT_EQ(*APNsTokenStore(file).pendingToken(), "dead000f");
    EXPECT_TRUE(log.contains("app", "Failed to register for remote notifications: offline"));
  }
  std::filesystem::remove_all(dir);
}

TEST_F(TokenStoreTest, LaunchAsksThenRegistersWhateverTheAnswer) {
  struct Case {
    platform::notify::AuthorizationAnswer answer;
    const char* line;
  };
  // An error outranks the granted flag: the last row says true but carries an error, and is logged
  // as false.
  const Case cases[] = {{{true, std::nullopt}, "Notification permission granted: true"},
                        {{false, std::nullopt}, "Notification permission granted: false"},
                        {{true, std::string("failed")}, "Notification permission granted: false"}};
  for (const Case& c : cases) {
    log.clear();
    // Without this the token left by the previous row would satisfy the check below.
    defaults.remove(APNsTokenStore::key);
    center.authorizationAnswer = c.answer;
    center.registrationToken = std::vector<uint8_t>{1, 0xff};
    EXPECT_TRUE(delegate.didFinishLaunching());
    EXPECT_EQ(center.delegate(), &delegate);
    // Drained twice so that work posted while the first drain runs is also done before the checks.
    queue.drain();
    queue.drain();
    // The permission line has to be the first one logged, ahead of anything registration writes.
    EXPECT_EQ(appLines().front(), c.line);
    EXPECT_EQ(*APNsTokenStore(defaults).pendingToken(), "01ff");  // stored even when denied
  }
  // Without push delivery registration fails and says so.
  center.registrationToken.reset();
  delegate.didFinishLaunching();
  queue.drain();
  queue.drain();
  EXPECT_TRUE(log.contains("app",
                           "Failed to register for remote notifications: push delivery is not "
                           "available on this platform"));
}

class TmuxWindowIdTest : public ShellFixture {};

TEST_F(TmuxWindowIdTest, ValuesTheirResultsAndWhichAreLogged) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    json info;
    std::optional<int64_t> id;
    // Separates a payload that names no window, which stays silent, from one whose value cannot be
    // read, which logs one line.
    bool logged;
  };
  // Text is trimmed, Unicode line separator included, may start with one @, and must then be a
  // whole signed decimal number that fits int64. Numbers lose their fraction towards zero: 7.9
  // gives 7 and -7.9 gives -7. As a double, -2^63 fits but 2^63 does not. The largest int64 has no
  // exact double and rounds up to 2^63, so an upper bound written as "not greater than max" would
  // let that value through. Booleans, null, arrays and objects are rejected and logged.
  const Case cases[] = {
      {json::object(), std::nullopt, false},
      {{{"tmux_window_id", "@3"}}, 3, false},
      {{{"tmux_window_id", " @3 "}}, 3, false},
      {{{"tmux_window_id", "\n\t3\xE2\x80\xA8"}}, 3, false},
      {{{"tmux_window_id", "3"}}, 3, false},
      {{{"tmux_window_id", "+3"}}, 3, false},
      {{{"tmux_window_id", "-2"}}, -2, false},
      {{{"tmux_window_id", "-9223372036854775808"}}, std::numeric_limits<int64_t>::min(), false},
      {{{"tmux_window_id", "9223372036854775807"}}, std::numeric_limits<int64_t>::max(), false},
      {{{"tmux_window_id", "9223372036854775808"}}, std::nullopt, true},
      {{{"tmux_window_id", "99999999999999999999999"}}, std::nullopt, true},
      {{{"tmux_window_id", "@@3"}}, std::nullopt, true},
      {{{"tmux_window_id", "@"}}, std::nullopt, true},
      {{{"tmux_window_id", "@ 3"}}, std::nullopt, true},
      {{{"tmux_window_id", "3a"}}, std::nullopt, true},
      {{{"tmux_window_id", "0x10"}}, std::nullopt, true},
      {{{"tmux_window_id", "+"}}, std::nullopt, true},
      {{{"tmux_window_id", ""}}, std::nullopt, false},
      {{{"tmux_window_id", "   "}}, std::nullopt, false},
      {{{"tmux_window_id", 7}}, 7, false},
      {{{"tmux_window_id", 7.9}}, 7, false},
      {{{"tmux_window_id", -7.9}}, -7, false},
      {{{"tmux_window_id", 18446744073709551615u}}, std::nullopt, true},
      {{{"tmux_window_id", 1e300}}, std::nullopt, true},
      {{{"tmux_window_id", -9223372036854775808.0}}, std::numeric_limits<int64_t>::min(), false},
      {{{"tmux_window_id", 9223372036854775808.0}}, std::nullopt, true},
      {{{"tmux_window_id", nan}}, std::nullopt, true},
      {{{"tmux_window_id", inf}}, std::nullopt, true},
      {{{"tmux_window_id", -inf}}, std::nullopt, true},
      {{{"tmux_window_id", true}}, std::nullopt, true},
      {{{"tmux_window_id", json::array({3})}}, std::nullopt, true},
      {{{"tmux_window_id", json::object()}}, std::nullopt, true},
      {{{"tmux_window_id", nullptr}}, std::nullopt, true},
  };
  for (const Case& c : cases) {
    log.clear();
    EXPECT_EQ(parseTmuxWindowId(c.info), c.id) << c.info.dump();
    EXPECT_EQ(appLines().size(), c.logged ? 1u : 0u) << c.info.dump();
  }
  log.clear();
  // The log line carries the JSON type and not the payload's contents.
  parseTmuxWindowId({{"tmux_window_id", json::array({1, 2})}});
  EXPECT_EQ(appLines(), std::vector<std::string>{
                            "failed to parse tmux_window_id from push payload type=array"});
}

// Leaves the delegate without a shell state; each test attaches one when it needs the comparison.
class ForegroundTest : public ShellFixture {
 protected:
  ForegroundTest() {
    state.update(3, 1, {1, 2, 5});  // window 2 is on screen
  }
};

TEST_F(ForegroundTest, ANotificationForTheWindowOnScreenIsDroppedEveryOtherIsABanner) {
  struct Case {
    json info;
    bool attached;
    bool shown;
  };
  // The parsed ids are compared, so "@2" is dropped just like 2. An unreadable id counts as no
  // window and is shown.
  const Case cases[] = {
      {{{"tmux_window_id", 2}}, true, false},
      {{{"tmux_window_id", "@2"}}, true, false},
      {{{"tmux_window_id", 5}}, true, true},
      {json::object(), true, true},
      {{{"tmux_window_id", "x"}}, true, true},
      {{{"tmux_window_id", 2}}, false, true},  // no shell state yet
  };
  for (const Case& c : cases) {
    // Clears the previous row's banner, which would otherwise pass for this row's result.
    delegate.dismissNotification();
    delegate.setShellState(c.attached ? &state : nullptr);
    // The result is 0 whether the notification is dropped or shown, so the decision can be seen
    // only in inAppNotification().
    EXPECT_EQ(delegate.willPresent(notification("T", c.info)), 0) << c.info.dump();
    EXPECT_EQ(delegate.inAppNotification().has_value(), c.shown) << c.info.dump();
  }
}

TEST_F(ForegroundTest, NoActiveWindowDropsNothingAndTheBannerCarriesTheTexts) {
  state.update(0, 0, {});
  delegate.setShellState(&state);
  delegate.willPresent(notification("Build", {{"tmux_window_id", 2}}, "", "done"));
  ASSERT_TRUE(delegate.inAppNotification());
  // Refers into the delegate's current notification, so it must not be used after the dismissal
  // below.
  const InAppNotification& n = *delegate.inAppNotification();
  EXPECT_EQ(n.title, "Build");
  EXPECT_EQ(n.body, "done");
  EXPECT_FALSE(n.subtitle);  // an empty subtitle is none
  EXPECT_EQ(n.tmuxWindowId, 2);
  // The clock has not moved, so without this the next notification would wait behind the first and
  // the checks would read the old one.
  delegate.dismissNotification();
  delegate.willPresent(notification("Build", json::object(), "ci"));
  EXPECT_EQ(delegate.inAppNotification()->subtitle, "ci");
  EXPECT_FALSE(delegate.inAppNotification()->tmuxWindowId);
}

TEST_F(ForegroundTest, ATappedNotificationAsksForItsWindowEvenWhenItIsOnScreen) {
  delegate.setShellState(&state);
  std::vector<std::optional<int64_t>> published;
  delegate.observe([&](VelmoTermAppDelegate::Change c) {
    if (c == VelmoTermAppDelegate::Change::pendingNavigationWindowId)
      published.push_back(delegate.pendingNavigationWindowId());
  });
  // No scene is installed here to use up the pending id, so the observer sees each value as the
  // delegate sets it.
  delegate.didReceive({notification("T", {{"tmux_window_id", 2}})});
  // A payload without a window neither publishes a change nor clears the id set before.
  delegate.didReceive({notification("T", json::object())});  // changes nothing
  delegate.didReceive({notification("T", {{"tmux_window_id", "@5"}})});
  EXPECT_EQ(published, (std::vector<std::optional<int64_t>>{2, 5}));
  EXPECT_FALSE(delegate.inAppNotification());
}

TEST_F(ForegroundTest, TheCentreRoutesAnInjectedNotificationToTheDelegate) {
  delegate.setShellState(&state);
  center.setDelegate(&delegate);
  center.deliver(notification("from the injector", {{"tmux_window_id", 5}}));
  // Delivery from the centre goes through the queue, so the banner is looked for after a drain.
  queue.drain();
  ASSERT_TRUE(delegate.inAppNotification());
  EXPECT_EQ(delegate.inAppNotification()->title, "from the injector");
}

}  // namespace
}  // namespace velmoterm::shell
