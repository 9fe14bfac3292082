// Life-cycle notifications from SDL window events, the bus, the in-memory pasteboard and
// the URL opener's child process.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/ui/lifecycle.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/url_opener.h"

namespace platform::ui {
namespace {

// Exercises the UI pieces that need no display. Made-up SDL events go straight into
// WindowLifecycle, the bus and the memory pasteboard are called directly, and XdgUrlOpener starts
// a small shell script instead of a real opener. The life-cycle cases compare whole sequences, so
// a surplus notification fails just as a missing one does. For the opener, a helper turns the
// callback into a return value, and the file the script leaves behind shows what reached the
// child, or that none ran.
SDL_Event windowEvent(Uint8 kind) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_WINDOWEVENT;
  e.window.event = kind;
  return e;
}

// What a run of window events publishes, each change once: the window stays active
// while it is mapped and not minimised, whatever its keyboard focus does.
TEST(Lifecycle, WindowEventsMapToOneNotificationPerChange) {
  using L = LifecycleEvent;
  struct Case {
    const char* name;
    std::vector<Uint8> kinds;
    std::vector<L> events;
  };
  const std::vector<L> away = {L::WillResignActive, L::DidEnterBackground};
  // Takes its first list by value, so away stays unchanged for the other cases.
  const auto then = [](std::vector<L> a, const std::vector<L>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Hidden and minimised count separately. In the case with both, MINIMIZED publishes the two away
  // events, HIDDEN adds nothing, RESTORED is silent because the window is still hidden, and SHOWN
  // brings DidBecomeActive.
  const Case cases[] = {
      {"focus changes are focus, not activity",
       {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_FOCUS_GAINED, SDL_WINDOWEVENT_FOCUS_LOST},
       {L::WindowDidLoseFocus, L::WindowDidGainFocus, L::WindowDidLoseFocus}},
      {"a repeated focus event changes nothing",
       {SDL_WINDOWEVENT_FOCUS_GAINED, SDL_WINDOWEVENT_FOCUS_GAINED},
       {L::WindowDidGainFocus}},
      {"the shown window at start changes nothing", {SDL_WINDOWEVENT_SHOWN}, {}},
      {"an unmap (hidden, minimised, focus lost) resigns once, the map comes back once",
       {SDL_WINDOWEVENT_HIDDEN, SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_FOCUS_LOST,
        SDL_WINDOWEVENT_SHOWN, SDL_WINDOWEVENT_RESTORED},
       then(then(away, {L::WindowDidLoseFocus}), {L::DidBecomeActive})},
      {"minimised and restored",
       {SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_RESTORED},
       then(away, {L::DidBecomeActive})},
      {"minimised while hidden stays away until both end",
       {SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_HIDDEN, SDL_WINDOWEVENT_RESTORED,
        SDL_WINDOWEVENT_SHOWN},
       then(away, {L::DidBecomeActive})},
      {"a maximised window is not minimised",
       {SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_MAXIMIZED},
       then(away, {L::DidBecomeActive})},
      {"moves, sizes and exposures stand for nothing",
       {SDL_WINDOWEVENT_MOVED, SDL_WINDOWEVENT_SIZE_CHANGED, SDL_WINDOWEVENT_EXPOSED},
       {}},
  };
  for (const Case& c : cases) {
    // A new window for each case, since the outcome depends on what came before: it starts active,
    // so a first SHOWN is no change, but with its focus unknown, so a first FOCUS_LOST is one.
    WindowLifecycle window;
    std::vector<L> seen;
    for (Uint8 kind : c.kinds)
      for (L e : window.handle(windowEvent(kind)))
        seen.push_back(e);
    EXPECT_EQ(seen, c.events) << c.name;
  }
  WindowLifecycle window;
  SDL_Event quit;
  SDL_zero(quit);
  quit.type = SDL_QUIT;
  EXPECT_TRUE(window.handle(quit).empty());
  EXPECT_TRUE(window.active());
  // Empty means that no focus event has arrived yet, which is different from false.
  EXPECT_FALSE(window.focused().has_value());
}

TEST(Lifecycle, TheBusDeliversInOrderAndSurvivesUnsubscribing) {
  LifecycleBus bus;
  std::vector<int> seen;
  // Declared ahead of the first subscriber, which captures it by reference: the real token is
  // assigned only after that lambda is made, and is read when the event is published.
  LifecycleBus::Token second = 0;
  bus.subscribe(LifecycleEvent::DidBecomeActive, [&] {
    seen.push_back(1);
    bus.unsubscribe(second);  // the later subscriber is not called any more
  });
  second = bus.subscribe(LifecycleEvent::DidBecomeActive, [&] { seen.push_back(2); });
  bus.subscribe(LifecycleEvent::WillResignActive, [&] { seen.push_back(3); });
  // The first subscriber removes the second in the middle of this delivery, so 2 is never
  // recorded. The next publish adds 3, and the last one has no subscriber.
  bus.publish(LifecycleEvent::DidBecomeActive);
  bus.publish(LifecycleEvent::WillResignActive);
  bus.publish(LifecycleEvent::DidEnterBackground);
  EXPECT_EQ(seen, (std::vector<int>{1, 3}));
}

TEST(Pasteboard, TheInMemoryOneKeepsBothPasteboardsApart) {
  MemoryPasteboard p;
  EXPECT_FALSE(p.text(PasteboardKind::Clipboard).has_value());
  p.setText(PasteboardKind::PrimarySelection, "sel");
  EXPECT_FALSE(p.text(PasteboardKind::Clipboard).has_value());
  EXPECT_EQ(p.text(PasteboardKind::PrimarySelection), "sel");
  // An empty text that was set reads back as "", while a pasteboard never written reads as no
  // value.
  p.setText(PasteboardKind::Clipboard, "");
  EXPECT_EQ(p.text(PasteboardKind::Clipboard), "");
}

TEST(Pasteboard, TheInMemoryClipboardHoldsAnImageBesideItsTextUntilTextReplacesBoth) {
  MemoryPasteboard p;
  EXPECT_FALSE(p.hasImages());
  p.setText(PasteboardKind::Clipboard, "t");
  p.setImage(PasteboardImage{.width = 1, .height = 1, .rgba = {1, 2, 3, 4}});
  EXPECT_TRUE(p.hasImages());
  ASSERT_TRUE(p.image().has_value());
  EXPECT_EQ(p.image()->rgba, (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(p.text(PasteboardKind::Clipboard), "t");
  p.setText(PasteboardKind::PrimarySelection, "sel");
  EXPECT_TRUE(p.hasImages()) << "the primary selection is another pasteboard";
  p.setText(PasteboardKind::Clipboard, "u");
  EXPECT_FALSE(p.hasImages());
  // No value here does not mean no image: it models one that is present but unreadable, and it
  // takes clear() or a new clipboard text to remove it.
  p.setImage(std::nullopt);
  EXPECT_TRUE(p.hasImages()) << "an image that cannot be read is still reported";
  EXPECT_FALSE(p.image().has_value());
  p.clear(PasteboardKind::Clipboard);
  EXPECT_FALSE(p.hasImages());
}

// A stand-in for xdg-open that writes its arguments, one a line, and exits 0 or 3.
class OpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        std::filesystem::temp_directory_path() / ("velmoterm-opener-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    script_ = (dir_ / "opener").string();
    // The quoted "$@" keeps an argument with spaces on one line. The redirection creates the args
    // file even when there are no arguments, so its absence proves that the script never ran. The
    // stream is closed at the end of the statement, as Linux refuses to execute a file still open
    // for writing.
    std::ofstream(script_) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                           << (dir_ / "args").string()
                           << "\"\n[ \"$1\" = fail ] && exit 3\nexit 0\n";
    std::filesystem::permissions(script_, std::filesystem::perms::owner_all);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string args() {
    std::ifstream in(dir_ / "args");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Opens `url` and waits (bounded) for the answer.
  std::optional<bool> open(XdgUrlOpener& o, const std::string& url) {
    std::mutex m;
    std::condition_variable cv;
    std::optional<bool> result;
    // Notifies with the mutex held, so the waiter cannot return and destroy cv while it is still
    // being used here.
    o.open(url, [&](bool ok) {
      std::lock_guard g(m);
      result = ok;
      cv.notify_all();
    });
    // Locked only after open() has returned, so a callback made within that call does not
    // deadlock. The predicate catches an answer that came before the wait, and a timeout returns
    // no value, which equals neither true nor false.
    std::unique_lock l(m);
    cv.wait_for(l, std::chrono::seconds(10), [&] { return result.has_value(); });
    return result;
  }
  std::filesystem::path dir_;
  std::string script_;
};

TEST_F(OpenerTest, TheUrlIsOneArgumentAndNoShellSeesIt) {
  XdgUrlOpener o(script_);
  // Unquoted in a shell this would be split at the space, the semicolon and the ampersand, and
  // both substitutions would run. The args file must hold it as one unchanged line.
  const std::string url = "https://example.org/a b;$(touch pwned)&x=`id`";
  EXPECT_EQ(open(o, url), true);
  EXPECT_EQ(args(), url + "\n");
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  EXPECT_EQ(open(o, "fail"), false);
}

TEST_F(OpenerTest, OptionLikeEmptyAndUnstartableUrlsAreRefused) {
  XdgUrlOpener o(script_);
  // The script would exit 0 for this argument, so a false answer has to come from the opener
  // itself.
  EXPECT_EQ(open(o, "--help"), false);
  EXPECT_EQ(open(o, ""), false);
  // The explicit length keeps the NUL inside the string; passed on as a C string, the URL would be
  // cut to "a".
  EXPECT_EQ(open(o, std::string("a\0b", 3)), false);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "args"));
  // A program that cannot be started must still produce an answer, since silence would end in the
  // timeout's empty result.
  XdgUrlOpener missing((dir_ / "no-such-program").string());
  EXPECT_EQ(open(missing, "https://example.org/"), false);
}

TEST(RecordingOpener, RecordsAndAnswers) {
  RecordingUrlOpener o(false);
  // Starts as the opposite of the configured answer, so the check passes only if the callback ran
  // before open() returned.
  bool answer = true;
  o.open("mailto:a@b", [&](bool ok) { answer = ok; });
  EXPECT_FALSE(answer);
  EXPECT_EQ(o.opened(), std::vector<std::string>{"mailto:a@b"});
}

}  // namespace
}  // namespace platform::ui
