/*
 * Drives the app core without a window: messages pushed into its mailbox wait there until
 * nuvix_app_tick drains them, and a recording host keeps the wakeups and actions that come out.
 * The fixture gives each of its tests a fresh app made from a configuration with nothing loaded
 * into it. The tests after it build their own configurations to look up key triggers, or read the
 * command table, which needs no app.
 */
#include <gtest/gtest.h>

#include <cctype>

#include <chrono>
#include <thread>

#include "apprt/handles.h"
#include "apprt/host_recorder.h"
#include "nuvix.h"
#include "support/log_capture.h"

namespace nuvix::apprt {
namespace {

using app::PushTimeout;
using testing::HostRecorder;

// The app is made from the address of host_.runtime, so host_ has to outlive it. TearDown frees
// the app before the members are destroyed, which keeps that order.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = nuvix_config_new();
    ASSERT_NE(config_, nullptr);
    // Finalized before the app is made from it, as in the other tests here that build a
    // configuration.
    nuvix_config_finalize(config_);
    app_ = nuvix_app_new(&host_.runtime, config_);
    ASSERT_NE(app_, nullptr);
  }
  void TearDown() override {
    nuvix_app_free(app_);
    nuvix_config_free(config_);
  }

  app::App& core() { return *app_->app; }
  // A value-initialized message carries the quit tag. The drain test relies on this when it
  // expects NUVIX_ACTION_QUIT.
  static app::Message quit() { return {}; }
  static app::Message openConfig() {
    app::Message m;
    m.tag = app::Message::Tag::open_config;
    return m;
  }

  HostRecorder host_;
  nuvix_config_t config_ = nullptr;
  nuvix_app_t app_ = nullptr;
};

TEST_F(AppTest, SixtyFourInstantPushesThenTheNextIsRefusedButStillWakes) {
  // A push returns the number of messages then waiting, itself included, so the count runs from 1
  // to 64 and leaves 0 free to mean refused.
  for (uint32_t i = 1; i <= 64; ++i)
    EXPECT_EQ(core().push(openConfig(), PushTimeout::instant()), i);
  EXPECT_EQ(host_.wakeups, 64);
  // The refused push still wakes the host, taking the count from 64 to 65, because only a tick can
  // make room. The 64 actions after the tick show that the refused message was not stored.
  EXPECT_EQ(core().push(openConfig(), PushTimeout::instant()), 0u);
  EXPECT_EQ(host_.wakeups, 65);
  nuvix_app_tick(app_);
  EXPECT_EQ(host_.ofTag(NUVIX_ACTION_OPEN_CONFIG).size(), 64u);
}

TEST_F(AppTest, ATimedPushOnAFullMailboxGivesUp) {
  for (int i = 0; i < 64; ++i)
    (void)core().push(openConfig(), PushTimeout::instant());
  // The wait is 2 ms. Nothing ticks the app meanwhile, so no slot can free and the push has to run
  // out of time.
  EXPECT_EQ(core().push(openConfig(), PushTimeout::ns(2'000'000)), 0u);
}

TEST_F(AppTest, AForeverPushWaitsForTheTickAndIsHandledByIt) {
  for (int i = 0; i < 64; ++i)
    (void)core().push(openConfig(), PushTimeout::instant());
  // Starts at 0, the value a refused push returns, so a result above 0 proves that the message was
  // stored.
  std::atomic<uint32_t> result{0};
  std::thread producer([&] {
    app::Message m;
    m.tag = app::Message::Tag::new_window;
    result = core().push(m, PushTimeout::forever());
  });
  // The producer is blocked until a slot frees; the tick frees them and then finds its
  // message too.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // One tick may not be enough: it can run before the producer thread has pushed at all. Ticking
  // goes on until the new_window action shows up, for at most 10 seconds.
  while (host_.ofTag(NUVIX_ACTION_NEW_WINDOW).empty() &&
         std::chrono::steady_clock::now() < deadline)
    nuvix_app_tick(app_);
  producer.join();
  EXPECT_GT(result.load(), 0u);
  EXPECT_EQ(host_.ofTag(NUVIX_ACTION_NEW_WINDOW).size(), 1u);
}

TEST_F(AppTest, QuitEndsTheTickAndLeavesTheRestForTheNext) {
  testing::LogCapture logs;
  (void)core().push(openConfig(), PushTimeout::instant());
  (void)core().push(quit(), PushTimeout::instant());
  (void)core().push(openConfig(), PushTimeout::instant());
  nuvix_app_tick(app_);
  // The open_config queued behind quit is missing here. It stays in the mailbox, and the second
  // tick raises the count from 1 to 2.
  EXPECT_EQ(host_.tags(), (std::vector<uint32_t>{NUVIX_ACTION_OPEN_CONFIG, NUVIX_ACTION_QUIT}));
  EXPECT_TRUE(logs.systemContains("quit message received, short circuiting mailbox drain"));
  nuvix_app_tick(app_);
  EXPECT_EQ(host_.ofTag(NUVIX_ACTION_OPEN_CONFIG).size(), 2u);
}

TEST_F(AppTest, TheRingWrapsAfterItsLastSlot) {
  // In a ring of 64 slots the first round fills slots 0 to 49. The second runs from 50 to 63 and
  // on through 0 to 35, so it crosses the end with messages in flight.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 50; ++i)
      ASSERT_GT(core().push(openConfig(), PushTimeout::instant()), 0u);
    nuvix_app_tick(app_);
  }
  EXPECT_EQ(host_.ofTag(NUVIX_ACTION_OPEN_CONFIG).size(), 150u);
}

TEST_F(AppTest, MessagesForSurfacesThatAreGoneAreDropped) {
  app::Message m;
  m.tag = app::Message::Tag::redraw_surface;
  // The address belongs to no live surface. The drain must compare it with the registered ones
  // before using it, since following the pointer would crash.
  m.surface = reinterpret_cast<surface::Surface*>(0x1000);  // never registered
  (void)core().push(m, PushTimeout::instant());
  m.tag = app::Message::Tag::surface_message;
  m.message = surface::Message::of(surface::Message::Tag::ring_bell);
  (void)core().push(m, PushTimeout::instant());
  nuvix_app_tick(app_);
  EXPECT_TRUE(host_.actions.empty());
}

TEST_F(AppTest, ColorSchemeChangesReloadOnceAndBadValuesOnlyWarn) {
  testing::LogCapture logs;
  // The first 1 changes the scheme and asks for a reload, the second 1 changes nothing, and 2 is
  // out of range and is only logged. That leaves one reload from three calls.
  nuvix_app_set_color_scheme(app_, 1);
  nuvix_app_set_color_scheme(app_, 1);
  nuvix_app_set_color_scheme(app_, 2);
  const auto reloads = host_.ofTag(NUVIX_ACTION_RELOAD_CONFIG);
  ASSERT_EQ(reloads.size(), 1u);
  // A scheme change asks for a soft reload, while the reload_config binding in the next test asks
  // for a full one, with soft false.
  EXPECT_TRUE(reloads[0].action.action.reload_config.soft);
  EXPECT_EQ(reloads[0].target.tag, uint32_t{NUVIX_TARGET_APP});
  EXPECT_TRUE(logs.systemContains("invalid color scheme"));
}

TEST_F(AppTest, AppScopedBindingsBecomeOneHostActionEach) {
  // quit is the last of the app-scoped actions; "all:" on it runs once.
  core().performAllAction(input::Binding::Action::of(input::Binding::Action::Tag::quit));
  core().performAllAction(input::Binding::Action::of(input::Binding::Action::Tag::reload_config));
  // The ignore action reaches the host as nothing, so only two tags are recorded for three
  // actions.
  core().performAllAction(input::Binding::Action::of(input::Binding::Action::Tag::ignore));
  EXPECT_EQ(host_.tags(), (std::vector<uint32_t>{NUVIX_ACTION_QUIT, NUVIX_ACTION_RELOAD_CONFIG}));
  EXPECT_FALSE(host_.ofTag(NUVIX_ACTION_RELOAD_CONFIG)[0].action.action.reload_config.soft);
}

TEST_F(AppTest, NoSurfacesNeedNoConfirmation) {
  EXPECT_FALSE(nuvix_app_needs_confirm_quit(app_));
}

TEST_F(AppTest, UserdataAndOpenConfig) {
  EXPECT_EQ(nuvix_app_userdata(app_), &host_);
  nuvix_app_open_config(app_);
  EXPECT_EQ(host_.tags(), (std::vector<uint32_t>{NUVIX_ACTION_OPEN_CONFIG}));
}

TEST(AppGlobalKeybinds, OnlyAGlobalLeafCounts) {
  HostRecorder host;
  // Each text starts by clearing the default keybinds, so the answer depends only on the line that
  // follows.
  const struct {
    const char* text;
    bool global;
  } cases[] = {
      {"keybind = clear\n", false},
      {"keybind = clear\nkeybind = global:ctrl+a=new_window\n", true},
      {"keybind = clear\nkeybind = ctrl+a=new_window\n", false},
  };
  for (const auto& c : cases) {
    nuvix_config_t config = nuvix_config_new();
    nuvix_config_load_string(config, c.text, strlen(c.text));
    nuvix_config_finalize(config);
    nuvix_app_t app = nuvix_app_new(&host.runtime, config);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(nuvix_app_has_global_keybinds(app), c.global) << c.text;
    nuvix_app_free(app);
    nuvix_config_free(config);
  }
}

TEST(ConfigTrigger, FindsTheBoundTriggerOrNone) {
  testing::LogCapture logs;
  nuvix_config_t config = nuvix_config_new();
  const char* text =
      "keybind = clear\nkeybind = ctrl+shift+A=copy_to_clipboard\nkeybind = f5=reload_config\n";
  nuvix_config_load_string(config, text, strlen(text));
  nuvix_config_finalize(config);

  // The binding names copy_to_clipboard without a parameter, yet the lookup for its mixed form
  // finds it: the bare name means mixed. The last argument is the length of the name, 23
  // characters here.
  const nuvix_input_trigger_s copy = nuvix_config_trigger(config, "copy_to_clipboard:mixed", 23);
  EXPECT_EQ(copy.tag, uint32_t{NUVIX_TRIGGER_UNICODE});
  // The letter comes back in upper case as it was written, with shift still listed in the mods
  // beside it.
  EXPECT_EQ(copy.key, uint32_t{'A'});
  EXPECT_EQ(copy.mods, uint32_t{NUVIX_MODS_CTRL | NUVIX_MODS_SHIFT});

  const nuvix_input_trigger_s reload = nuvix_config_trigger(config, "reload_config", 13);
  // F5 stands for a key and not for a character, so its trigger is physical where the one for A is
  // a code point.
  EXPECT_EQ(reload.tag, uint32_t{NUVIX_TRIGGER_PHYSICAL});
  EXPECT_NE(reload.key, 0u);

  const nuvix_input_trigger_s unbound = nuvix_config_trigger(config, "new_tab", 7);
  // The OR is 0 only if the three fields are 0, which is how "no trigger" is reported. A known
  // action without a binding is no error, so the log is checked before the bad name below adds its
  // line.
  EXPECT_EQ(unbound.tag | unbound.key | unbound.mods, 0u);
  EXPECT_FALSE(logs.systemContains("error finding trigger"));

  const nuvix_input_trigger_s bad = nuvix_config_trigger(config, "no_such_action", 14);
  EXPECT_EQ(bad.tag | bad.key | bad.mods, 0u);
  EXPECT_TRUE(logs.systemContains("error finding trigger err=error.InvalidAction"));
  nuvix_config_free(config);
}

TEST(SurfaceCommands, EightySevenStaticEntriesWithTheirActionNames) {
  nuvix_command_s* a = nullptr;
  nuvix_command_s* b = nullptr;
  size_t n = 0, m = 0;
  nuvix_surface_commands(nullptr, &a, &n);
  // The handle points at no surface. The call must ignore it and return the same table as for
  // null.
  nuvix_surface_commands(reinterpret_cast<nuvix_surface_t>(0x10), &b, &m);
  ASSERT_EQ(n, 87u);
  EXPECT_EQ(a, b);
  EXPECT_EQ(m, 87u);
  EXPECT_STREQ(a[0].action, "prompt_tab_title");
  EXPECT_STREQ(a[0].title, "Change Tab Title...");
  EXPECT_STREQ(a[86].action, "undo");
  EXPECT_STREQ(a[86].description, "Undo the last action.");
  for (size_t i = 0; i < n; ++i) {
    const std::string action = a[i].action;
    // The key is the action up to its first colon. Without a colon, find returns npos and substr
    // keeps the whole string, so "undo" is compared as it stands.
    EXPECT_EQ(action.substr(0, action.find(':')), a[i].action_key) << action;
    EXPECT_NE(a[i].description[0], 0) << action;
  }
}

// Every row follows the one before it by title, letter case aside; the product entry
// sits between "Next Search Result" and "Open Config".
TEST(SurfaceCommands, EveryRowIsInTitleOrderWithoutRegardToCase) {
  nuvix_command_s* a = nullptr;
  size_t n = 0;
  nuvix_surface_commands(nullptr, &a, &n);
  ASSERT_EQ(n, 87u);
  const auto folded = [](std::string t) {
    // The cast to unsigned char matters: tolower is undefined for negative values, which a plain
    // char can hold for bytes outside ASCII.
    for (char& c : t)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  for (size_t i = 1; i < n; ++i)
    EXPECT_LE(folded(a[i - 1].title), folded(a[i].title)) << "row " << i << ": " << a[i].title;
  EXPECT_STREQ(a[50].title, "Next Search Result");
  EXPECT_STREQ(a[51].title, "Nuvix");
  EXPECT_STREQ(a[51].action_key, "text");
  EXPECT_STREQ(a[52].title, "Open Config");
}

}  // namespace
}  // namespace nuvix::apprt
