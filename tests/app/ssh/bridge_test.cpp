// The terminal bridge with scripted sessions on a manual clock: status lines and sizes,
// generations and back-off, polling and its bursts, swipes, insertion and teardown.
#include <gtest/gtest.h>

#include <regex>

#include "bridge_fixture.h"
#include "test_server.h"

namespace velmoterm::ssh::testing {
namespace {

using namespace std::chrono_literals;

TEST(TerminalBridgeTexts, StatusLineIsWhiteOnBlueBetweenLineBreaks) {
  EXPECT_EQ(TerminalBridge::statusLineBytes("abc"),
            std::string("\x0D\x0A\x1B[0m\x1B[97;44m abc \x1B[0m\x0D\x0A"));
  EXPECT_EQ(TerminalBridge::statusLineBytes("abc").size(), 25u);
}

TEST(TerminalBridgeTexts, ReconnectDelaysDoubleUpToEightSeconds) {
  const int64_t expected[] = {1, 2, 4, 8, 8, 8};
  for (int64_t attempt = 1; attempt <= 6; ++attempt)
    EXPECT_EQ(TerminalBridge::reconnectDelaySeconds(attempt), expected[attempt - 1]) << attempt;
}

TEST(TerminalBridgeTexts, PushTokenMustBeAsciiHex) {
  EXPECT_EQ(
      TerminalBridge::apnsTokenUploadCommand("0a1B9f"),
      "umask 077 && mkdir -p ~/.velmoterm && chmod 700 ~/.velmoterm && printf '%s' '0a1B9f' > "
      "~/.velmoterm/apns_device_token && chmod 600 ~/.velmoterm/apns_device_token");
  EXPECT_EQ(TerminalBridge::apnsTokenUploadCommand(""),
            "umask 077 && mkdir -p ~/.velmoterm && chmod 700 ~/.velmoterm && printf '%s' '' > "
            "~/.velmoterm/apns_device_token && chmod 600 ~/.velmoterm/apns_device_token");
  const char* refused[] = {"x'; touch /tmp/pwned; '",
                           "ab cd",
                           "abcg",
                           "ab'cd",
                           "$(id)",
                           "\xEF\xBC\x91"};  // a full-width digit one
  for (const char* token : refused)
    EXPECT_EQ(TerminalBridge::apnsTokenUploadCommand(token), std::nullopt) << token;
}

TEST(TerminalBridgeTexts, WindowCommands) {
  EXPECT_EQ(
      TerminalBridge::tmuxListWindowsCommand(),
      "set -e\ntmux -u has-session -t velmoterm-main >/dev/null 2>&1\n"
      "tmux -u list-windows -t velmoterm-main -F '#{window_id}:#{window_index}:#{window_active}'");
  EXPECT_EQ(
      TerminalBridge::tmuxCreateWindowCommand(),
      "set -e\nnew_window_id=$(tmux -u new-window -d -P -F '#{window_id}' -t velmoterm-main)\n"
      "tmux -u select-window -t \"$new_window_id\"\nprintf '%s\\n' \"$new_window_id\"");
  EXPECT_EQ(TerminalBridge::tmuxSelectWindowCommand(4), "tmux -u select-window -t @4");
  EXPECT_EQ(TerminalBridge::tmuxSelectWindowCommand(-2), "tmux -u select-window -t @-2");
}

TEST(TerminalBridgeTexts, WindowListParser) {
  using W = TerminalBridge::TmuxWindowState;
  struct Case {
    std::string output;
    std::vector<W> windows;
  };
  const Case cases[] = {
      {"@3:0:0\n@1:1:1\n@2:2:0", {{1, 1, true}, {2, 2, false}, {3, 0, false}}},
      {"@5:1:1:x", {{5, 1, false}}},
      {"@5: 1:1", {}},
      {"@5:1: 1 ", {{5, 1, true}}},
      {"5:1:1", {{5, 1, true}}},
      {"@:1:1\n@7:1\n@x:1:1\n@7:1x:1", {}},
      {"@4:1:1\r\n@2:0:0\r\n", {{2, 0, false}, {4, 1, true}}},
      {"@2:+3:0\x0b@2:-1:0\xE2\x80\xA8 @9 :0:\t1\xC2\xA0",
       {{2, -1, false}, {2, 3, false}, {9, 0, true}}},
      {"@99999999999999999999:0:1", {}},
      {"", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TerminalBridge::parseTmuxWindowStates(c.output), c.windows)
        << ::testing::PrintToString(c.output);
  EXPECT_EQ(TerminalBridge::parseTmuxWindowID("@7"), 7);
  EXPECT_EQ(TerminalBridge::parseTmuxWindowID(" 7\t"), 7);
  EXPECT_EQ(TerminalBridge::parseTmuxWindowID("@"), std::nullopt);
}

TEST(TerminalBridgeTexts, ImagePathsAndBracketedPaste) {
  const std::regex path(
      "/tmp/velmoterm-clipboard-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-"
      "[0-9A-F]{12}\\.([a-z0-9]+)");
  const std::pair<std::string, std::string> extensions[] = {
      {"png", "png"}, {"PNG", "png"},  {"jpeg", "jpeg"},      {"tar.gz", "targz"},
      {"", "png"},    {".-_ ", "png"}, {"a/../b;rm", "abrm"}, {"p'n\"g", "png"}};
  for (const auto& [given, kept] : extensions) {
    const std::string p = TerminalBridge::remoteClipboardImagePath(given);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(p, m, path)) << p;
    EXPECT_EQ(m[1], kept) << given;
  }
  EXPECT_NE(TerminalBridge::remoteClipboardImagePath("png"),
            TerminalBridge::remoteClipboardImagePath("png"));
  EXPECT_EQ(TerminalBridge::bracketedPasteData("/tmp/a b"), "\x1b[200~/tmp/a b\x1b[201~");
  EXPECT_EQ(TerminalBridge::bracketedPasteData(std::string("a\x1b[201~b\0c", 10)),
            "\x1b[200~a[201~bc\x1b[201~");
}

TEST(TerminalBridgeTexts, PasteMarkersCannotEndAPaste) {
  EXPECT_EQ(SSHClientSession::withoutPasteMarkers("a\x1b[201~; rm -rf ~\r"), "a; rm -rf ~\r");
  // Taking one marker out joins its neighbours into another, which goes too.
  EXPECT_EQ(SSHClientSession::withoutPasteMarkers("\x1b[20\x1b[201~1~x\x1b[200~"), "x");
  EXPECT_EQ(SSHClientSession::withoutPasteMarkers("\x1b[A \x1b[2001~"), "\x1b[A \x1b[2001~");
}

TEST_F(BridgeTest, StatusLinesWaitForTheFirstSizeThenTheConnectionStarts) {
  makeBridge(scriptedServices());
  queue_.drain();
  EXPECT_TRUE(scripted_.sessions.empty());
  EXPECT_EQ(dataUpdates_, 0);
  EXPECT_TRUE(
      loggedTerminal("deferring ssh connect until terminal size is available "
                     "reason=initial connect"));

  giveSize();
  ASSERT_EQ(scripted_.sessions.size(), 1u);
  EXPECT_TRUE(scripted_.last()->connected);
  ASSERT_TRUE(waitForScreen("(tmux: velmoterm-main)..."));
  const std::string screen = screenText();
  const size_t waiting = screen.find("[velmoterm] waiting for terminal size before ssh connect...");
  const size_t connecting =
      screen.find("[velmoterm] connecting to me@example.org:2222 (tmux: velmoterm-main)...");
  ASSERT_NE(waiting, std::string::npos) << screen;
  ASSERT_NE(connecting, std::string::npos) << screen;
  EXPECT_LT(waiting, connecting);
  EXPECT_TRUE(loggedTerminal(
      "starting ssh generation=1 reason=surface became size-ready host=example.org"));
  EXPECT_TRUE(loggedTerminal("render #1 reason=size update"));
  // One per status line; the second may still be on its way from the bridge's writer.
  EXPECT_TRUE(drainUntil([&] { return dataUpdates_ >= 2; }));
  EXPECT_EQ(dataUpdates_, 2);

  // Clamped sizes reach the session; a pixel change alone logs no size line.
  const size_t sizeLines = [&] {
    size_t n = 0;
    for (const auto& l : terminalLines())
      n += l.rfind("size cols=", 0) == 0 ? 1 : 0;
    return n;
  }();
  bridge_->updateWindowSize(0, 0, -3, -1);
  bridge_->updateWindowSize(1, 1, 50, 0);
  EXPECT_TRUE(loggedTerminal("size cols=1 rows=1 px=0x0"));
  EXPECT_FALSE(loggedTerminal("size cols=1 rows=1 px=50x0"));
  const auto& sizes = scripted_.last()->sizes;
  ASSERT_GE(sizes.size(), 2u);
  EXPECT_EQ(sizes[sizes.size() - 2], (std::array<int64_t, 4>{1, 1, 0, 0}));
  EXPECT_EQ(sizes.back(), (std::array<int64_t, 4>{1, 1, 50, 0}));
  size_t after = 0;
  for (const auto& l : terminalLines())
    after += l.rfind("size cols=", 0) == 0 ? 1 : 0;
  EXPECT_EQ(after, sizeLines + 1);
  EXPECT_EQ(scripted_.sessions.size(), 1u);  // a size change while connected starts nothing
}

TEST_F(BridgeTest, BackoffGrowsUntilReadyAndStaleSessionsAreIgnored) {
  makeBridge(scriptedServices());
  giveSize();
  std::vector<int64_t> delays;
  // Five losses without a ready session: 1, 2, 4, 8, 8 seconds.
  for (int i = 0; i < 5; ++i) {
    auto s = scripted_.last();
    s->handlers.disconnect("connect failed: refused");
    queue_.drain();
    ASSERT_TRUE(bridge_->reconnectPending());
    ASSERT_TRUE(queue_.untilNextTimer().has_value());
    delays.push_back(
        std::chrono::duration_cast<std::chrono::seconds>(*queue_.untilNextTimer()).count());
    // A size change during the wait does not connect early.
    giveSize();
    EXPECT_EQ(scripted_.sessions.size(), static_cast<size_t>(i + 1));
    advance(std::chrono::seconds(delays.back()));
    ASSERT_EQ(scripted_.sessions.size(), static_cast<size_t>(i + 2));
    EXPECT_TRUE(s->closed);
    EXPECT_FALSE(s->alive);
  }
  EXPECT_EQ(delays, (std::vector<int64_t>{1, 2, 4, 8, 8}));
  EXPECT_TRUE(loggedTerminal("scheduling reconnect attempt=5 delay=8s"));
  EXPECT_TRUE(
      loggedTerminal("starting ssh generation=6 reason=reconnect attempt 5 host=example.org"));
  ASSERT_TRUE(waitForScreen("[velmoterm] reconnecting in 8s (attempt 5)..."));
  EXPECT_NE(screenText().find("[velmoterm] disconnected: connect failed: refused"),
            std::string::npos);

  // The replaced sessions' late reports are dropped: no bytes, no line, no reconnect.
  auto current = scripted_.last();
  scripted_.sessions[2]->handlers.output("stale-bytes");
  scripted_.sessions[3]->handlers.disconnect("late");
  scripted_.sessions[3]->handlers.ready();
  queue_.drain();
  EXPECT_FALSE(bridge_->reconnectPending());

  current->handlers.ready();
  current->handlers.output("fresh-bytes");
  ASSERT_TRUE(waitForScreen("fresh-bytes"));
  EXPECT_EQ(screenText().find("stale-bytes"), std::string::npos);
  EXPECT_EQ(screenText().find("disconnected: late"), std::string::npos);
  EXPECT_NE(screenText().find("[velmoterm] ssh connected (tmux session: velmoterm-main)"),
            std::string::npos);

  // Ready reset the count: the next loss waits one second again.
  current->handlers.disconnect("shell channel closed");
  queue_.drain();
  EXPECT_TRUE(loggedTerminal("scheduling reconnect attempt=1 delay=1s"));
  const size_t made = scripted_.sessions.size();
  advance(999ms);
  EXPECT_EQ(scripted_.sessions.size(), made);
  advance(1ms);
  EXPECT_EQ(scripted_.sessions.size(), made + 1);
}

// A configuration error is shown once, with the file and its fix, and tried again only
// when the settings files change or a key asks for it; no back-off runs meanwhile.
TEST_F(BridgeTest, SettingsErrorsWaitForAChangeOrAKey) {
  int loads = 0;
  std::string error = "settings file /cfg/velmoterm/settings.json not found: create it";
  auto services = scriptedServices();
  auto scriptedLoad = services.loadSettings;
  services.loadSettings = [&]() -> nuvix::Result<ConnectionSettings, std::string> {
    ++loads;
    if (!error.empty()) return nuvix::Err(error);
    return scriptedLoad();
  };
  makeBridge(std::move(services));
  giveSize();
  ASSERT_TRUE(
      waitForScreen("[velmoterm] not retrying until the settings files change; press a "
                    "key to try again"));
  EXPECT_NE(screenText().find("[velmoterm] cannot connect: settings file "
                              "/cfg/velmoterm/settings.json not found: create it"),
            std::string::npos);
  EXPECT_TRUE(bridge_->waitingForSettingsFix());
  EXPECT_FALSE(bridge_->reconnectPending());
  advance(60s);
  giveSize();
  EXPECT_EQ(loads, 1);
  EXPECT_TRUE(scripted_.sessions.empty());

  // A key asks: tried again at once (it fails the same way and waits again).
  const uint8_t key = 'x';
  bridge_->sendRawBytes(&key, 1);
  EXPECT_EQ(loads, 2);
  EXPECT_TRUE(bridge_->waitingForSettingsFix());

  // The files change: tried again within the watch interval, and it connects.
  error.clear();
  settingsSignature_ = "settings v2";
  advance(
      std::chrono::duration_cast<std::chrono::milliseconds>(TerminalBridge::settingsWatchInterval));
  EXPECT_EQ(loads, 3);
  ASSERT_EQ(scripted_.sessions.size(), 1u);
  EXPECT_FALSE(bridge_->waitingForSettingsFix());
}

// A refusal (host key, authentication) waits the same way; a lost link keeps its back-off.
TEST_F(BridgeTest, RefusalsWaitForTheSettingsAndLossesBackOff) {
  makeBridge(scriptedServices());
  giveSize();
  scripted_.last()->handlers.refused("failed to open shell channel: host key rejected (mismatch)");
  queue_.drain();
  EXPECT_TRUE(bridge_->waitingForSettingsFix());
  EXPECT_FALSE(bridge_->reconnectPending());
  advance(60s);
  EXPECT_EQ(scripted_.sessions.size(), 1u);
  ASSERT_TRUE(
      waitForScreen("[velmoterm] disconnected: failed to open shell channel: host key "
                    "rejected (mismatch)"));
  settingsSignature_ = "settings v2";
  advance(
      std::chrono::duration_cast<std::chrono::milliseconds>(TerminalBridge::settingsWatchInterval));
  ASSERT_EQ(scripted_.sessions.size(), 2u);

  scripted_.last()->handlers.disconnect("connect failed: Connection refused");
  queue_.drain();
  EXPECT_TRUE(bridge_->reconnectPending());
  EXPECT_FALSE(bridge_->waitingForSettingsFix());
  advance(1s);
  EXPECT_EQ(scripted_.sessions.size(), 3u);
}

// The top-right cells hold the status lines until a session is ready and again after a
// loss, and tmux's position while the pane is in copy mode.
TEST_F(BridgeTest, TheTopRightIsInUseForStatusLinesAndCopyMode) {
  makeBridge(scriptedServices());
  std::vector<bool> told;
  bridge_->terminalTopRightDidChange = [&](bool inUse) { told.push_back(inUse); };
  giveSize();
  EXPECT_EQ(told, std::vector<bool>{true});
  auto s = scripted_.last();
  s->handlers.ready();
  queue_.drain();
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
  advance(500ms);  // the first poll
  ASSERT_EQ(s->pending().size(), 1u);
  EXPECT_EQ(s->pending()[0]->command, TerminalBridge::tmuxPollCommand());
  s->complete(true, "@1:0:1\ncopy-mode=1\n");
  queue_.drain();
  EXPECT_EQ(told, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(published_.back(), (Published{1, 0, {1}}));
  advance(500ms);
  s->complete(true, "@1:0:1\ncopy-mode=0\n");
  queue_.drain();
  EXPECT_EQ(told, (std::vector<bool>{true, false, true, false}));
  s->handlers.disconnect("shell channel closed");
  queue_.drain();
  EXPECT_EQ(told, (std::vector<bool>{true, false, true, false, true}));
}

TEST_F(BridgeTest, StallsAreShown) {
  makeBridge(scriptedServices());
  giveSize();
  auto s = scripted_.last();
  s->handlers.ready();
  s->handlers.stalled(true);
  ASSERT_TRUE(waitForScreen("[velmoterm] connection stalled: no answer from the server..."));
  s->handlers.stalled(false);
  ASSERT_TRUE(waitForScreen("[velmoterm] connection answers again"));
}

// The bytes a session hands on count against its flow until they are in the surface, or
// until the job that drops them (a replaced session's) is gone.
TEST_F(BridgeTest, OutputCountsUntilItIsInTheSurface) {
  makeBridge(scriptedServices());
  giveSize();
  auto first = scripted_.last();
  ASSERT_TRUE(first->handlers.flow);
  const std::shared_ptr<OutputFlow> flow = first->handlers.flow;
  first->handlers.ready();
  ASSERT_EQ(flow->take(12), 12u);  // as the session does before it hands bytes on
  first->handlers.output("counted-text");
  EXPECT_EQ(flow->inFlight(), 12u);
  ASSERT_TRUE(waitForScreen("counted-text"));
  ASSERT_TRUE(drainUntil([&] { return flow->inFlight() == 0; }));

  first->handlers.disconnect("shell channel closed");
  queue_.drain();
  advance(1s);
  ASSERT_EQ(scripted_.sessions.size(), 2u);
  EXPECT_NE(scripted_.last()->handlers.flow, flow);
  ASSERT_EQ(flow->take(5), 5u);
  first->handlers.output("stale");
  queue_.drain();
  EXPECT_EQ(flow->inFlight(), 0u);
}

// Once the main thread has handled the session's ready (and written its status line),
// the session's bytes go into the surface from the session's side, without waiting for the
// main queue, in the order they came, after the bytes that took the main queue.
TEST_F(BridgeTest, ALiveSessionsBytesReachTheSurfaceWithoutTheMainQueue) {
  makeBridge(scriptedServices());
  giveSize();
  auto s = scripted_.last();
  s->handlers.ready();
  s->handlers.output("main-road");  // ready is not handled yet: through the main queue
  queue_.drain();
  s->handlers.output("-direct-1");
  s->handlers.output("-direct-2");
  ASSERT_TRUE(pollUntil(
      [&] { return screenText().find("main-road-direct-1-direct-2") != std::string::npos; },
      std::chrono::seconds(10)))
      << screenText();
  EXPECT_LT(screenText().find("[velmoterm] ssh connected"), screenText().find("main-road"));
  const int updatesBefore = dataUpdates_;
  // The listener hears of them on the main thread.
  EXPECT_TRUE(drainUntil([&] { return dataUpdates_ > updatesBefore; }, std::chrono::seconds(10)));
}

// The main thread hears of every chunk of the live session's bytes, but a stream of small
// packets must not wake it once a packet: chunks written while a notice waits ride with it.
class BridgeNoticeTest : public BridgeTest {
 protected:
  // A session that is ready, once the notices of its status lines have come.
  auto liveSession() {
    makeBridge(scriptedServices());
    giveSize();
    auto s = scripted_.last();
    s->handlers.ready();
    EXPECT_TRUE(waitForScreen("[velmoterm] ssh connected"));
    for (int seen = -1; seen != dataUpdates_;) {
      seen = dataUpdates_;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      queue_.drain();
    }
    return s;
  }
};

TEST_F(BridgeNoticeTest, ChunksWrittenWhileANoticeWaitsAreToldByItOnceEach) {
  auto s = liveSession();
  const int before = dataUpdates_;
  std::string shown;
  for (int i = 0; i < 20; ++i) {
    s->handlers.output("-more");
    shown += "-more";
  }
  // The main thread does not run meanwhile, so the first chunk's notice waits for all.
  ASSERT_TRUE(pollUntil([&] { return screenText().find(shown) != std::string::npos; },
                        std::chrono::seconds(10)));
  size_t jobs = 0;
  ASSERT_TRUE(pollUntil(
      [&] {
        jobs += queue_.drain();
        return dataUpdates_ >= before + 20;
      },
      std::chrono::seconds(10)));
  EXPECT_EQ(dataUpdates_, before + 20) << "once for each chunk";
  // The last chunk's notice may have been asked for after the first job ran.
  EXPECT_LE(jobs, 2u);
  s->handlers.output("-late");
  EXPECT_TRUE(drainUntil([&] { return dataUpdates_ == before + 21; }));
}

TEST_F(BridgeTest, ReadyStartsPollingAndUploadsTheToken) {
  defaults_.set("apns_device_token", std::string("00ff"));
  makeBridge(scriptedServices());
  giveSize();
  auto s = scripted_.last();
  s->handlers.ready();
  queue_.drain();
  ASSERT_EQ(s->commands.size(), 1u);
  EXPECT_EQ(s->commands[0].command,
            "umask 077 && mkdir -p ~/.velmoterm && chmod 700 ~/.velmoterm && printf '%s' '00ff' > "
            "~/.velmoterm/apns_device_token && chmod 600 ~/.velmoterm/apns_device_token");
  s->complete(true);
  EXPECT_TRUE(loggedTerminal("APNs token uploaded to server"));
  for (const auto& line : log_.lines())
    EXPECT_EQ(line.full.find("00ff"), std::string::npos) << line.full;

  // The first poll 0.5 s after ready, then 0.5 s after each completion, failed or not.
  advance(499ms);
  EXPECT_EQ(s->pending().size(), 0u);
  advance(1ms);
  ASSERT_EQ(s->pending().size(), 1u);
  EXPECT_EQ(s->pending()[0]->command, TerminalBridge::tmuxPollCommand());
  s->complete(true, "@4:1:1\n@2:0:0\n");
  queue_.drain();
  EXPECT_TRUE(s->pending().empty());
  advance(500ms);
  s->complete(true, "@4:1:0\n@2:0:0\n");
  queue_.drain();
  advance(500ms);
  s->complete(false, "no server running");
  queue_.drain();
  advance(500ms);
  s->complete(true, "@4:1:0\n@2:0:0\n");
  queue_.drain();
  EXPECT_EQ(published_, (std::vector<Published>{{2, 1, {2, 4}}, {2, 0, {2, 4}}, {2, 0, {2, 4}}}));
  EXPECT_TRUE(bridge_->periodicPollPending());
}

TEST_F(BridgeTest, CtrlDStartsABurstOfPolls) {
  makeBridge(scriptedServices());
  const uint8_t ctrlD[] = {0x61, 0x04, 0x0A};
  bridge_->sendRawBytes(ctrlD, 3);  // no session: no burst
  EXPECT_EQ(bridge_->burstPollsScheduled(), 0u);
  giveSize();
  auto s = scripted_.last();
  s->handlers.ready();
  queue_.drain();
  const uint8_t plain[] = {'l', 's', '\r'};
  bridge_->sendRawBytes(plain, 3);
  EXPECT_EQ(bridge_->burstPollsScheduled(), 0u);
  EXPECT_EQ(s->sent, "ls\r");

  // Two Ctrl-D 0.2 s apart: the second burst replaces what is left of the first.
  bridge_->sendRawBytes(ctrlD, 3);
  EXPECT_EQ(bridge_->burstPollsScheduled(), 3u);
  advance(120ms);
  EXPECT_EQ(s->pending().size(), 1u);  // the first burst poll
  advance(80ms);
  bridge_->sendRawBytes(ctrlD, 3);
  // Polls sent by each moment after the first Ctrl-D: the second burst at 0.32, 0.55 and
  // 0.95 s; the first burst's 0.35 and 0.75 s are gone; the periodic poll at 0.5 s.
  const std::pair<std::chrono::milliseconds, size_t> sentBy[] = {
      {319ms, 1}, {320ms, 2}, {350ms, 2}, {499ms, 2}, {500ms, 3},
      {550ms, 4}, {750ms, 4}, {949ms, 4}, {950ms, 5}, {2000ms, 5}};
  std::chrono::milliseconds now = 200ms;
  for (const auto& [at, count] : sentBy) {
    advance(at - now);
    now = at;
    EXPECT_EQ(s->pending().size(), count) << at.count() << " ms";
  }
  EXPECT_TRUE(loggedTerminal("first keyboard write bytes=3"));
}

TEST_F(BridgeTest, SwipesSelectCreateOrStop) {
  struct Case {
    const char* listing;
    TerminalShellSwipeDirection direction;
    std::string command;  // empty: the swipe ends without one
    const char* line;
  };
  const auto fwd = TerminalShellSwipeDirection::forward;
  const auto back = TerminalShellSwipeDirection::backward;
  // A listing of `count` windows, the last one active (built by appending: g++ 12 at -O3
  // warns falsely on a literal + a temporary string).
  const auto listing = [](int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) {
      const std::string n = std::to_string(i);
      text.append("@").append(n).append(":").append(n).append(i == count ? ":1\n" : ":0\n");
    }
    return text;
  };
  const std::string ten = listing(10);
  const std::string nine = listing(9);
  const Case cases[] = {
      {"@3:0:0\n@1:1:1\n@2:2:0", fwd, "tmux -u select-window -t @2", nullptr},
      {"@3:0:0\n@1:1:1\n@2:2:0", back, "", nullptr},
      {"@3:0:1\n@1:1:0\n@2:2:0", back, "tmux -u select-window -t @2", nullptr},
      {"@1:0:0\n@2:1:0", fwd, TerminalBridge::tmuxCreateWindowCommand(), nullptr},
      {"@1:0:0\n@2:1:0\n@3:2:0", back, "tmux -u select-window -t @2", nullptr},
      {nine.c_str(), fwd, TerminalBridge::tmuxCreateWindowCommand(), nullptr},
      {ten.c_str(), fwd, "", "tmux shell swipe ignored: max shell count (10) reached"},
      {"garbage", fwd, "", "tmux shell swipe ignored: no tmux windows found"},
  };
  makeBridge(scriptedServices());
  giveSize();
  auto s = scripted_.last();
  s->handlers.ready();
  queue_.drain();
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listing);
    ++round;
    s->commands.clear();
    log_.clear();
    ASSERT_TRUE(bridge_->navigateTmuxShell(c.direction));
    EXPECT_FALSE(bridge_->navigateTmuxShell(c.direction));  // one at a time
    ASSERT_EQ(s->pending().size(), 1u);
    s->complete(true, c.listing);
    queue_.drain();
    if (c.command.empty()) {
      EXPECT_FALSE(bridge_->tmuxShellSwipeInFlight());
      EXPECT_TRUE(s->pending().empty());
      if (c.line != nullptr) {
        EXPECT_TRUE(loggedTerminal(c.line));
      }
      continue;
    }
    ASSERT_EQ(s->pending().size(), 1u);
    EXPECT_EQ(s->pending()[0]->command, c.command);
    EXPECT_TRUE(bridge_->tmuxShellSwipeInFlight());
    // Output during the swipe reaches the surface but does not tell the view. The bytes
    // are written on the bridge's own thread: once they show, their notice is on its way.
    const int before = dataUpdates_;
    const std::string line = "output during swipe " + std::to_string(round);
    s->handlers.output("\r\n" + line);
    ASSERT_TRUE(waitForScreen(line));
    queue_.drain();
    EXPECT_EQ(dataUpdates_, before);
    s->complete(true, "@9\n");
    queue_.drain();
    EXPECT_EQ(dataUpdates_, before + 1);  // once, when the swipe ends
    if (c.command == TerminalBridge::tmuxCreateWindowCommand()) {
      EXPECT_TRUE(
          loggedTerminal("tmux shell swipe succeeded action=create new window output=@9\\n"));
    }
    EXPECT_FALSE(bridge_->tmuxShellSwipeInFlight());
    ASSERT_EQ(s->pending().size(), 1u);  // the poll right after
    EXPECT_EQ(s->pending()[0]->command, TerminalBridge::tmuxPollCommand());
    s->complete(false);
    queue_.drain();
  }

  // A lost session's drop clears the swipe: the next session takes swipes at once.
  ASSERT_TRUE(bridge_->navigateTmuxShell(fwd));
  s->handlers.disconnect("gone");
  queue_.drain();
  advance(1s);
  EXPECT_FALSE(bridge_->tmuxShellSwipeInFlight());
  EXPECT_TRUE(bridge_->navigateTmuxShell(fwd));
}

TEST_F(BridgeTest, WithoutASessionNothingIsSent) {
  makeBridge(scriptedServices());
  EXPECT_FALSE(bridge_->navigateTmuxShell(TerminalShellSwipeDirection::forward));
  bridge_->selectTmuxWindow(4);
  bridge_->insertDictationText("hello", "hello");
  bridge_->insertClipboardText("hi", "\x16");
  bridge_->insertClipboardImage("PNG", "png", "\x16");
  bridge_->insertDictationText("", "x");
  queue_.drain();
  for (const char* line :
       {"cannot swipe tmux shells: ssh unavailable", "selectTmuxWindow failed: ssh unavailable",
        "dictation insert failed: ssh unavailable", "clipboard text insert failed: ssh unavailable",
        "clipboard image insert failed: ssh unavailable"}) {
    EXPECT_TRUE(loggedTerminal(line)) << line;
  }
  EXPECT_TRUE(scripted_.sessions.empty());
}

TEST_F(BridgeTest, InsertionsPasteOrFallBack) {
  makeBridge(scriptedServices());
  giveSize();
  auto s = scripted_.last();
  s->handlers.ready();
  queue_.drain();
  s->commands.clear();

  bridge_->insertDictationText("list\nthe \x1b[31mfiles", "list files\r");
  bridge_->insertClipboardText("a\nb", "\x16");
  bridge_->insertClipboardImage(std::string("\x89PNG\r\n", 6), "PNG", "\x16");
  bridge_->insertClipboardText("", "\x16");  // nothing at all
  ASSERT_EQ(s->pending().size(), 3u);
  EXPECT_EQ(s->commands[0].command, "paste");
  EXPECT_EQ(s->commands[0].input, "listthe [31mfiles");  // no controls in a transcript
  EXPECT_EQ(s->commands[1].input, "a\nb");               // a paste stays as it is
  const std::string upload = s->commands[2].command;
  ASSERT_EQ(upload.rfind("upload /tmp/velmoterm-clipboard-", 0), 0u) << upload;
  EXPECT_EQ(upload.substr(upload.size() - 4), ".png");
  EXPECT_EQ(s->commands[2].input, std::string("\x89PNG\r\n", 6));

  s->complete(false);      // the dictation: its own bytes are typed
  s->complete(true);       // the text paste
  s->complete(true);       // the image: its path is typed as one bracketed paste
  EXPECT_EQ(s->sent, "");  // outcomes wait for the main queue
  queue_.drain();
  EXPECT_EQ(s->sent, "list files\r" + TerminalBridge::bracketedPasteData(upload.substr(7)));
  EXPECT_TRUE(loggedTerminal("dictation tmux insertion failed; falling back to raw bytes"));
  EXPECT_TRUE(loggedTerminal("clipboard text inserted via tmux paste-buffer bytes=3"));
  EXPECT_TRUE(loggedTerminal("clipboard image uploaded bytes=6 remote_path=" + upload.substr(7)));

  // An outcome after the bridge went does nothing.
  bridge_->insertClipboardText("late", "\x16");
  auto session = scripted_.last();
  bridge_.reset();
  session->complete(false);
  queue_.drain();
  EXPECT_EQ(session->sent.find('\x16'), std::string::npos);
}

TEST_F(BridgeTest, TeardownClosesTheSessionAndCancelsItsWork) {
  makeBridge(scriptedServices());
  giveSize();
  auto s = scripted_.last();
  s->handlers.ready();
  queue_.drain();
  const uint8_t ctrlD[] = {0x04};
  bridge_->sendRawBytes(ctrlD, 1);
  s->handlers.output("queued-before-teardown");
  bridge_.reset();
  EXPECT_TRUE(s->closed);
  EXPECT_FALSE(s->alive);
  EXPECT_TRUE(loggedTerminal("bridge deinit"));
  EXPECT_EQ(queue_.untilNextTimer(), std::nullopt);  // no reconnect, no poll
  const int updates = dataUpdates_;
  queue_.drain();
  EXPECT_EQ(dataUpdates_, updates);
}

// Output fed while the bridge goes: the teardown waits for the write that runs and skips
// the rest, so nothing reaches the surface after the bridge is gone (ASan sees a write
// into a freed surface).
TEST_F(BridgeTest, TeardownLeavesNoWriteForTheFreedSurface) {
  makeBridge(scriptedServices());
  giveSize();
  auto s = scripted_.last();
  s->handlers.ready();
  const std::string chunk(64 * 1024, 'x');
  for (int i = 0; i < 64; ++i)
    s->handlers.output(chunk);
  queue_.drain();
  bridge_.reset();
  host_->freeSurface();
}

// Output whose requests to the host (notifications, clipboard writes) fill the core app's
// mailbox makes the write wait for a tick of the main thread, the thread the teardown runs
// on: the teardown ticks while it waits, so it ends.
TEST_F(BridgeTest, TeardownEndsWhileAWriteWaitsForATick) {
  makeBridge(scriptedServices());
  giveSize();
  auto s = scripted_.last();
  s->handlers.ready();
  std::string requests = "requests-start\r\n";
  for (int i = 0; i < 300; ++i)
    requests += "\x1b]777;notify;n;" + std::to_string(i) + "\x07\x1b]52;c;aGk=\x07";
  s->handlers.output(requests);
  queue_.drain();  // hands the chunk to the bridge's queue; nothing ticks from here on
  // The write has begun (it lets go of the terminal while it waits for room).
  ASSERT_TRUE(pollUntil([&] { return screenText().find("requests-start") != std::string::npos; }));
  bridge_.reset();
  EXPECT_TRUE(loggedTerminal("bridge deinit"));
}

}  // namespace
}  // namespace velmoterm::ssh::testing
