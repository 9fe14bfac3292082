// Keys and binding actions through the C interface on a headless surface: what reaches
// the remote side is read from the pty-input callback, with a device-status query as
// the barrier behind everything queued before it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>

#include "apprt/handles.h"
#include "apprt/headless_host.h"
#include "font/hermetic_fonts.h"
#include "nuvix.h"
#include "platform/gpu/headless.h"
#include "support/log_capture.h"

namespace nuvix::apprt {
namespace {

using testing::HostRecorder;

// Tests build an app and surface with surface(), send key events or named actions, and check the
// actions the host recorded and the bytes the remote side got. written() uses up what it returns,
// so each check covers just the bytes since the previous one. Tests that replace a host callback
// do so before surface(), which creates the app. Where the C interface answers too little, the
// tests look into the surface's core directly.
constexpr std::string_view kBarrierReply = "\x1b[0n";

// Native key codes of the keys used below.
constexpr uint32_t kA = 0x00, kC = 0x08, kX = 0x07, kN = 0x2D, kEnter = 0x24, kEscape = 0x35;
// Key code 0 is the A key, so an event without a usable key has to carry kNoKey rather than a zero
// code.
constexpr uint32_t kShiftLeft = 0x38, kUp = 0x7E, kNoKey = 0x34;

// The event borrows text, so the string must live until the call that takes the event returns.
// Fields not set here stay zero, and an unshifted codepoint of 0 means that none is given.
nuvix_input_key_s key(uint32_t keycode, const char* text, uint32_t mods = 0, uint32_t unshifted = 0,
                      uint32_t action = NUVIX_ACTION_PRESS) {
  nuvix_input_key_s k{};
  k.action = action;
  k.mods = mods;
  k.keycode = keycode;
  k.text = text;
  k.unshifted_codepoint = unshifted;
  return k;
}
// Covers the letters a, c and x; another character would get the text "x", so a new letter needs
// its own entry here.
nuvix_input_key_s ctrl(uint32_t keycode, char c, uint32_t action = NUVIX_ACTION_PRESS) {
  static const char* const kLetters[] = {"a", "c", "x"};
  const char* text = c == 'a' ? kLetters[0] : c == 'c' ? kLetters[1] : kLetters[2];
  return key(keycode, text, NUVIX_MODS_CTRL, static_cast<uint32_t>(c), action);
}

class KeysTest : public ::testing::Test, protected testing::HeadlessHost {
 protected:
  // A close adds 1000 to the counter that an ordinary wake-up raises by 1, so a test can tell a
  // close by a jump of at least 1000. It must be set before surface() creates the app.
  void SetUp() override {
    openView();
    host_.runtime.close_surface_cb = [](void* userdata, bool) {
      (*static_cast<HostRecorder**>(userdata))->wakeups += 1000;
    };
  }
  void TearDown() override { closeApp(); }

  // A surface of an app with this configuration.
  nuvix_surface_t surface(const std::string& config_text = "") {
    makeApp(config_text);
    nuvix_surface_t s = app_ ? newSurface() : nullptr;
    EXPECT_NE(s, nullptr);
    host_.clear();
    return s;
  }

  static bool action(nuvix_surface_t s, std::string_view text) {
    return nuvix_surface_binding_action(s, text.data(), text.size());
  }

  // Everything the remote side received so far: a status query goes behind it through
  // the same I/O thread, and its answer marks the end.
  static std::string written(nuvix_surface_t s) {
    feed(s, "\x1b[5n");
    return takeUpTo(kBarrierReply).value_or("<timeout>");
  }
};

// ---- sequences ----

TEST_F(KeysTest, ASequenceHoldsItsLeaderBackUntilItEnds) {
  nuvix_surface_t s = surface("keybind = ctrl+a>n=new_window\n");
  // The leader counts as consumed although no action ran yet; the host just learns that a sequence
  // is active.
  EXPECT_TRUE(nuvix_surface_key(s, ctrl(kA, 'a')));
  const auto started = host_.ofTag(NUVIX_ACTION_KEY_SEQUENCE);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_TRUE(started[0].action.action.key_sequence.active);
  EXPECT_EQ(written(s), "");

  EXPECT_TRUE(nuvix_surface_key(s, key(kN, "n", 0, 'n')));
  EXPECT_EQ(host_.ofTag(NUVIX_ACTION_NEW_WINDOW).size(), 1u);
  EXPECT_EQ(written(s), "");

  // A miss sends the held-back leader, then the key itself.
  EXPECT_TRUE(nuvix_surface_key(s, ctrl(kA, 'a')));
  EXPECT_TRUE(nuvix_surface_key(s, key(kX, "x", 0, 'x')));
  // Ctrl+a is the byte 0x01, so the late leader and the x arrive as 0x01 followed by "x", in the
  // order they were typed.
  EXPECT_EQ(written(s), "\x01x");
  EXPECT_FALSE(s->core->keySequencePending());

  // A modifier on the way keeps the sequence pending.
  EXPECT_TRUE(nuvix_surface_key(s, ctrl(kA, 'a')));
  nuvix_surface_key(s, key(kShiftLeft, nullptr, NUVIX_MODS_SHIFT));
  // Without this rule, shift on the way to a shifted second key would count as a miss and end the
  // sequence.
  EXPECT_TRUE(s->core->keySequencePending());
  EXPECT_TRUE(nuvix_surface_key(s, key(kN, "n", 0, 'n')));
  EXPECT_EQ(host_.ofTag(NUVIX_ACTION_NEW_WINDOW).size(), 2u);
  EXPECT_EQ(written(s), "");
}

TEST_F(KeysTest, BindingFlagsDecideWhetherTheKeyAlsoReachesTheTerminal) {
  // Three ways to treat a bound key: unconsumed runs the action and still sends the key,
  // performable takes the key just when the action can be done, and ignore drops it.
  nuvix_surface_t s = surface(
      "keybind = unconsumed:ctrl+a=reload_config\n"
      "keybind = performable:ctrl+c=scroll_to_selection\n"
      "keybind = ctrl+x=ignore\n");
  EXPECT_TRUE(nuvix_surface_key(s, ctrl(kA, 'a')));
  EXPECT_EQ(host_.ofTag(NUVIX_ACTION_RELOAD_CONFIG).size(), 1u);
  EXPECT_EQ(written(s), "\x01");

  // Without a selection the performable binding does not apply: the key goes through.
  EXPECT_TRUE(nuvix_surface_key(s, ctrl(kC, 'c')));
  EXPECT_EQ(written(s), "\x03");
  // The screen needs some text, or select_all would have nothing to select and the binding would
  // still not apply.
  feed(s, "some text");
  ASSERT_TRUE(action(s, "select_all"));
  EXPECT_TRUE(nuvix_surface_key(s, ctrl(kC, 'c')));
  // Now that the action could be done, the 0x03 byte of ctrl+c is held back.
  EXPECT_EQ(written(s), "");

  // ignore: neither sent nor consumed.
  EXPECT_FALSE(nuvix_surface_key(s, ctrl(kX, 'x')));
  EXPECT_EQ(written(s), "");
}

// One key press on the first surface has to give one action per surface, each with its own target,
// and send no bytes.
TEST_F(KeysTest, AnAllBindingRunsOnEverySurface) {
  nuvix_surface_t s = surface("keybind = all:ctrl+a=toggle_split_zoom\n");
  nuvix_surface_config_s c = nuvix_surface_config_new();
  c.platform_tag = NUVIX_PLATFORM_HOST_VIEW;
  c.platform = view_.get();
  // The callbacks expect a pointer to the recorder pointer here, so the second surface reports to
  // the same recorder as the first.
  c.userdata = &recorder_;
  nuvix_surface_t other = nuvix_surface_new(app_, &c);
  ASSERT_NE(other, nullptr);
  // Creating the second surface may have caused actions too, and the count of two below must not
  // include them.
  host_.clear();
  EXPECT_TRUE(nuvix_surface_key(s, ctrl(kA, 'a')));
  const auto zoom = host_.ofTag(NUVIX_ACTION_TOGGLE_SPLIT_ZOOM);
  ASSERT_EQ(zoom.size(), 2u);
  // The surfaces are visited in the order they were created.
  EXPECT_EQ(zoom[0].target.target.surface, s);
  EXPECT_EQ(zoom[1].target.target.surface, other);
  EXPECT_EQ(written(s), "");
}

// A host that applies a new configuration from inside the action a key ran: the key path
// goes on with the binding it hit, which must outlive the replaced bindings.
nuvix_config_t reload_config_for_host = nullptr;
TEST_F(KeysTest, AConfigurationAppliedFromInsideTheActionLeavesTheKeyPathSound) {
  // Replaces the recording callback, so this test has no recorded actions to look at and judges by
  // the return values and the bytes.
  host_.runtime.action_cb = [](nuvix_app_t, nuvix_target_s target, nuvix_action_s a) {
    if (a.tag == NUVIX_ACTION_NEW_TAB && target.tag == NUVIX_TARGET_SURFACE)
      nuvix_surface_update_config(target.target.surface, reload_config_for_host);
    return true;
  };
  nuvix_surface_t s = surface("keybind = ctrl+a=new_tab\n");
  // config_ is set while surface() builds the app, so it can't be handed to the callback earlier.
  reload_config_for_host = config_;
  EXPECT_TRUE(nuvix_surface_key(s, ctrl(kA, 'a')));
  // The release must still be matched with its consumed press, although the bindings were replaced
  // in between.
  EXPECT_TRUE(nuvix_surface_key(s, ctrl(kA, 'a', NUVIX_ACTION_RELEASE)));
  EXPECT_EQ(written(s), "");
  // The configuration is freed with the app, so the pointer must not stay behind for a later test.
  reload_config_for_host = nullptr;
}

// A program that never saw the press must not see its release either, so the surface remembers
// which key it consumed.
TEST_F(KeysTest, TheReleaseOfAConsumedPressIsConsumedToo) {
  nuvix_surface_t s = surface("keybind = ctrl+a=scroll_to_top\n");
  EXPECT_TRUE(nuvix_surface_key(s, ctrl(kA, 'a')));
  EXPECT_TRUE(nuvix_surface_key(s, ctrl(kA, 'a', NUVIX_ACTION_RELEASE)));
  // Another key's release is not; the legacy encoding sends nothing for it.
  EXPECT_FALSE(nuvix_surface_key(s, ctrl(kX, 'x', NUVIX_ACTION_RELEASE)));
  EXPECT_EQ(written(s), "");
}

// ---- the terminal side ----

TEST_F(KeysTest, KeyboardActionModeSwallowsKeysOnlyWhenAllowed) {
  // The terminal sets the mode with CSI 2 h in both passes; the setting decides whether it has an
  // effect. The key call answers true either way, so just the bytes tell the two apart.
  for (const bool allowed : {true, false}) {
    SCOPED_TRACE(allowed);
    nuvix_surface_t s = surface(allowed ? "vt-kam-allowed = true\n" : "");
    feed(s, "\x1b[2h");
    EXPECT_TRUE(nuvix_surface_key(s, key(kA, "a", 0, 'a')));
    EXPECT_EQ(written(s), allowed ? "" : "a");
    TearDown();
    // The framework calls TearDown() once more after the test body, and cleared handles keep it
    // from closing the same app twice.
    app_ = nullptr;
    config_ = nullptr;
  }
}

TEST_F(KeysTest, UnboundKeysAreEncodedWithTheTerminalsModes) {
  nuvix_surface_t s = surface();
  EXPECT_TRUE(nuvix_surface_key(s, key(kUp, nullptr)));
  feed(s, "\x1b[?1h");  // DECCKM
  EXPECT_TRUE(nuvix_surface_key(s, key(kUp, nullptr)));
  feed(s, "\x1b[>1u");  // kitty: disambiguate
  EXPECT_TRUE(nuvix_surface_key(s, key(kEscape, "\x1b")));
  EXPECT_TRUE(nuvix_surface_key(s, key(kEnter, "\r", NUVIX_MODS_SHIFT)));
  // Up changes from CSI A to SS3 A under DECCKM. Under the kitty protocol Escape is sent as its
  // code 27, and shift+Enter as 13 with modifier 2, which is 1 plus the shift bit 1.
  EXPECT_EQ(written(s), "\x1b[A\x1bOA\x1b[27u\x1b[13;2u");

  // Longer than a message carries inline: one allocated write.
  feed(s, "\x1b[>25u");  // report_all | report_associated | disambiguate
  // Flags 25 are 16 + 8 + 1. The key is x, code 120, and its text is 30 times x.
  const std::string text(30, 'x');
  EXPECT_TRUE(nuvix_surface_key(s, key(kX, text.c_str(), 0, 'x')));
  // Key code, an empty modifier field, then the text's code points joined by colons. The start
  // holds the first one and the loop adds 29 more, so with the final u the sequence is 10 + 116 +
  // 1 = 127 bytes long.
  std::string expected = "\x1b[120;;120";
  for (int i = 1; i < 30; ++i)
    expected += ":120";
  EXPECT_EQ(written(s), expected + "u");
}

// Key and text action still answer true: read-only mode stops the bytes on their way out, not the
// handling before that.
TEST_F(KeysTest, AReadOnlySurfaceEncodesKeysButWritesNothing) {
  nuvix_surface_t s = surface();
  EXPECT_TRUE(action(s, "toggle_readonly"));  // the host does not handle it
  const auto readonly = host_.ofTag(NUVIX_ACTION_READONLY);
  ASSERT_EQ(readonly.size(), 1u);
  EXPECT_EQ(readonly[0].action.action.readonly, uint32_t{NUVIX_READONLY_ON});
  EXPECT_TRUE(nuvix_surface_key(s, key(kA, "a", 0, 'a')));
  EXPECT_TRUE(action(s, "text:abc"));
  EXPECT_EQ(written(s), "");
}

TEST_F(KeysTest, AKeyAfterTheChildExitedClosesTheSurface) {
  nuvix_surface_t s = surface();
  surface::Message exited = surface::Message::childExited(0, 5000);
  (void)app_->app->pushSurfaceMessage(s->core.get(), exited, app::PushTimeout::instant());
  // The exit message waits in the app's queue until a tick delivers it; before that the surface
  // doesn't know that its child is gone.
  nuvix_app_tick(app_);
  ASSERT_TRUE(nuvix_surface_process_exited(s));
  // Taken after the tick, so wake-ups from delivering the message don't count towards the
  // difference.
  const int before = host_.wakeups;
  EXPECT_TRUE(nuvix_surface_key(s, key(kA, "a", 0, 'a')));
  EXPECT_GE(host_.wakeups - before, 1000);  // close_surface_cb
  // The core tells a key that closed the surface from one it only consumed.
  input::KeyEvent press;
  // The host only counted the close and destroyed nothing, so the surface can take a second key.
  // It goes straight to the core because the C call's bool can't say closed.
  press.text = "a";
  press.unshifted_codepoint = 'a';
  auto effect = s->core->keyCallback(press);
  ASSERT_TRUE(effect);
  EXPECT_EQ(*effect, surface::Surface::InputEffect::closed);
  EXPECT_EQ(received(), "");
}

// With the left option key acting as alt, alt is removed before the host translates the key, so
// left alt+shift leaves shift. The right option key keeps its modifiers and can still compose
// characters.
TEST_F(KeysTest, TranslationModsFollowOptionAsAlt) {
  nuvix_surface_t s = surface("macos-option-as-alt = left\n");
  const uint32_t left = NUVIX_MODS_ALT | NUVIX_MODS_SHIFT;
  const uint32_t right = left | NUVIX_MODS_ALT_RIGHT;
  EXPECT_EQ(nuvix_surface_key_translation_mods(s, left), uint32_t{NUVIX_MODS_SHIFT});
  EXPECT_EQ(nuvix_surface_key_translation_mods(s, right), right);
}

TEST_F(KeysTest, AnUnknownKeycodeStillMatchesThroughItsText) {
  // The two bytes are the UTF-8 form of U+00F6. The event carries neither a known key code nor an
  // unshifted codepoint, so the text is what can match the binding.
  nuvix_surface_t s = surface("keybind = \xc3\xb6=new_tab\n");
  EXPECT_TRUE(nuvix_surface_key_is_binding(s, key(kNoKey, "\xc3\xb6")));
  EXPECT_FALSE(
      nuvix_surface_key_is_binding(s, key(kNoKey, "\xc3\xb6", 0, 0, NUVIX_ACTION_RELEASE)));
  EXPECT_FALSE(nuvix_surface_key_is_binding(s, key(kA, "a", 0, 'a')));
}

// An app-level key has no surface to act on, so reload_config runs while new_tab is refused.
// Releases run nothing, and once the app loses focus its binding for ctrl+a stops too.
TEST_F(KeysTest, AppKeysRunOnlyAppAndGlobalBindings) {
  nuvix_surface_t s = surface("keybind = ctrl+a=reload_config\nkeybind = ctrl+x=new_tab\n");
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(nuvix_app_key_is_binding(app_, ctrl(kA, 'a')));
  EXPECT_TRUE(nuvix_app_key(app_, ctrl(kA, 'a')));
  EXPECT_EQ(host_.ofTag(NUVIX_ACTION_RELOAD_CONFIG).size(), 1u);
  EXPECT_FALSE(nuvix_app_key(app_, ctrl(kX, 'x')));  // surface-scoped
  EXPECT_FALSE(nuvix_app_key(app_, ctrl(kA, 'a', NUVIX_ACTION_RELEASE)));
  nuvix_app_set_focus(app_, false);
  EXPECT_FALSE(nuvix_app_key(app_, ctrl(kA, 'a')));
}

TEST_F(KeysTest, LosingFocusReleasesTheHeldKeyAndItsModifiers) {
  nuvix_surface_t s = surface();
  feed(s, "\x1b[>10u");  // kitty: report_events | report_all
  EXPECT_TRUE(nuvix_surface_key(s, key(kA, "A", NUVIX_MODS_SHIFT, 'a')));
  nuvix_surface_set_focus(s, false);
  // Press and release of a (97) with shift, modifier 2, where :3 marks a release. Then the left
  // shift (57441) and right shift (57447) are released with modifier 1, meaning none held.
  EXPECT_EQ(written(s), "\x1b[97;2u\x1b[97;2:3u\x1b[57441;1:3u\x1b[57447;1:3u");
  // Shows that the first focus loss forgot the held key, as a second one would otherwise send the
  // releases again.
  nuvix_surface_set_focus(s, true);
  nuvix_surface_set_focus(s, false);  // nothing held any more
  EXPECT_EQ(written(s), "");
}

TEST_F(KeysTest, TypingScrollsToTheBottomAndClearsTheSelection) {
  for (const bool clear_on_typing : {true, false}) {
    SCOPED_TRACE(clear_on_typing);
    nuvix_surface_t s = surface(clear_on_typing ? "" : "selection-clear-on-typing = false\n");
    std::string lines;
    for (int i = 0; i < 100; ++i)
      lines += "line " + std::to_string(i) + "\r\n";
    feed(s, lines);
    const size_t bottom = nuvix_surface_scrollback_offset(s);
    // Without history the top and the bottom would be the same offset, and the scroll checks would
    // prove nothing.
    ASSERT_GT(bottom, 0u);
    ASSERT_TRUE(action(s, "scroll_to_top"));
    ASSERT_TRUE(action(s, "select_all"));
    (void)written(s);
    // A modifier key alone changes neither.
    nuvix_surface_key(s, key(kShiftLeft, nullptr, NUVIX_MODS_SHIFT));
    EXPECT_EQ(nuvix_surface_scrollback_offset(s), 0u);
    EXPECT_TRUE(nuvix_surface_has_selection(s));
    EXPECT_TRUE(nuvix_surface_key(s, key(kA, "a", 0, 'a')));
    EXPECT_EQ(nuvix_surface_scrollback_offset(s), bottom);
    // The setting affects just the selection; typing returns to the bottom in both passes.
    EXPECT_EQ(nuvix_surface_has_selection(s), !clear_on_typing);
    // Escape clears it whatever the setting.
    EXPECT_TRUE(nuvix_surface_key(s, key(kEscape, "\x1b")));
    EXPECT_FALSE(nuvix_surface_has_selection(s));
    // Clearing the selection doesn't use up Escape: it is sent after the a.
    EXPECT_EQ(written(s), "a\x1b");
    TearDown();
    app_ = nullptr;
    config_ = nullptr;
  }
}

TEST_F(KeysTest, TypingHidesThePointerOnce) {
  nuvix_surface_t s = surface("mouse-hide-while-typing = true\n");
  EXPECT_TRUE(nuvix_surface_key(s, key(kA, "a", 0, 'a')));
  EXPECT_TRUE(nuvix_surface_key(s, key(kX, "x", 0, 'x')));
  const auto visibility = host_.ofTag(NUVIX_ACTION_MOUSE_VISIBILITY);
  // The second key finds the pointer already hidden, so the host isn't asked again.
  ASSERT_EQ(visibility.size(), 1u);
  EXPECT_EQ(visibility[0].action.action.mouse_visibility, uint32_t{NUVIX_MOUSE_HIDDEN});
  EXPECT_EQ(written(s), "ax");
}

// A global binding runs on every surface while the host replaces the app's configuration
// from inside the first surface's callback.
nuvix_config_t app_config_for_host = nullptr;
TEST_F(KeysTest, AGlobalBindingSurvivesTheAppConfigurationBeingReplacedOnTheWay) {
  host_.runtime.action_cb = [](nuvix_app_t app, nuvix_target_s, nuvix_action_s a) {
    // Updating the configuration can call back into this function, and the flag stops a nested
    // call from starting another update.
    static bool updating = false;
    if (a.tag == NUVIX_ACTION_KEY_TABLE && !updating && app_config_for_host != nullptr) {
      updating = true;
      nuvix_app_update_config(app, app_config_for_host);
      updating = false;
      // Clearing the pointer limits the replacement to the first surface's action; the second
      // surface runs without another one.
      app_config_for_host = nullptr;
    }
    return true;
  };
  // Both configurations use this text, so table foo exists before and after the swap and
  // activating it on the second surface can succeed.
  const std::string text =
      "keybind = global:ctrl+a=activate_key_table:foo\nkeybind = foo/ctrl+x=new_tab\n";
  ASSERT_NE(surface(text), nullptr);
  nuvix_surface_config_s c = nuvix_surface_config_new();
  c.platform_tag = NUVIX_PLATFORM_HOST_VIEW;
  c.platform = view_.get();
  c.userdata = &recorder_;
  nuvix_surface_t other = nuvix_surface_new(app_, &c);
  ASSERT_NE(other, nullptr);
  nuvix_config_t next = nuvix_config_new();
  nuvix_config_load_string(next, text.data(), text.size());
  nuvix_config_finalize(next);
  app_config_for_host = next;
  EXPECT_TRUE(nuvix_app_key(app_, ctrl(kA, 'a')));
  // The second surface is reached after the swap, so its depth of 1 shows that the walk and the
  // binding's action outlived the old configuration.
  EXPECT_EQ(other->core->keyTableDepth(), 1u);
  nuvix_config_free(next);
}

// ---- key tables ----

TEST_F(KeysTest, KeyTablesStackAtMostEightDeepWithoutRepeatingTheTop) {
  std::string config;
  // A table exists through the bindings that name it, so nine bindings make t0 to t8, one more
  // than the stack can hold.
  for (int i = 0; i < 9; ++i)
    config += "keybind = t" + std::to_string(i) + "/ctrl+x=new_tab\n";
  nuvix_surface_t s = surface(config);
  EXPECT_FALSE(action(s, "deactivate_key_table"));
  EXPECT_FALSE(action(s, "activate_key_table:nope"));
  EXPECT_TRUE(action(s, "activate_key_table:t0"));
  EXPECT_FALSE(action(s, "activate_key_table:t0"));
  testing::LogCapture logs;
  // Seven more tables on top of t0 fill the stack to 8, so t8 is the first to be refused.
  for (int i = 1; i < 8; ++i)
    EXPECT_TRUE(action(s, "activate_key_table:t" + std::to_string(i)));
  EXPECT_FALSE(action(s, "activate_key_table:t8"));
  EXPECT_TRUE(logs.systemContains("ignoring activate table, max depth reached: t8"));
  EXPECT_EQ(s->core->keyTableDepth(), 8u);
  const auto tables = host_.ofTag(NUVIX_ACTION_KEY_TABLE);
  // Refused activations aren't reported: the repeated t0 and the t8 leave the count at 8.
  ASSERT_EQ(tables.size(), 8u);
  EXPECT_EQ(tables[0].action.action.key_table.tag, uint32_t{NUVIX_KEY_TABLE_ACTIVATE});
  // The name comes with a length, so the string is built from both instead of relying on a
  // terminator.
  EXPECT_EQ(std::string(tables[0].action.action.key_table.value.activate.name,
                        tables[0].action.action.key_table.value.activate.len),
            "t0");
  EXPECT_TRUE(action(s, "deactivate_key_table"));
  EXPECT_EQ(s->core->keyTableDepth(), 7u);
  EXPECT_TRUE(action(s, "deactivate_all_key_tables"));
  // With the stack already empty there is nothing to remove, so the same action now answers false.
  EXPECT_FALSE(action(s, "deactivate_all_key_tables"));
  EXPECT_EQ(host_.ofTag(NUVIX_ACTION_KEY_TABLE).back().action.action.key_table.tag,
            uint32_t{NUVIX_KEY_TABLE_DEACTIVATE_ALL});
}

TEST_F(KeysTest, AConfigurationChangeEndsAPendingSequence) {
  nuvix_surface_t s = surface("keybind = ctrl+a>n=new_window\n");
  nuvix_surface_update_config(s, config_);
  EXPECT_TRUE(host_.ofTag(NUVIX_ACTION_KEY_SEQUENCE).empty());  // none was pending
  EXPECT_TRUE(nuvix_surface_key(s, ctrl(kA, 'a')));
  nuvix_surface_update_config(s, config_);
  const auto sequence = host_.ofTag(NUVIX_ACTION_KEY_SEQUENCE);
  // The first report is the leader starting the sequence, the second is the update ending it with
  // active set to false.
  ASSERT_EQ(sequence.size(), 2u);
  EXPECT_FALSE(sequence[1].action.action.key_sequence.active);
  EXPECT_FALSE(s->core->keySequencePending());
  // The held-back leader is dropped, and n alone is just a key.
  EXPECT_TRUE(nuvix_surface_key(s, key(kN, "n", 0, 'n')));
  EXPECT_EQ(written(s), "n");
}

TEST_F(KeysTest, KeysAreLookedUpInTheTablesTopDownAndAOnceTablePopsItself) {
  // The lookup goes from inner to outer to the bindings outside any table. Ctrl+x is bound at the
  // top and at the bottom, so the action that runs shows which level answered.
  nuvix_surface_t s = surface(
      "keybind = outer/ctrl+a=new_tab\n"
      "keybind = inner/ctrl+x=toggle_split_zoom\n"
      "keybind = ctrl+x=equalize_splits\n");
  ASSERT_TRUE(action(s, "activate_key_table:outer"));
  ASSERT_TRUE(action(s, "activate_key_table_once:inner"));
  // A hit in a lower table leaves the stack alone.
  EXPECT_TRUE(nuvix_surface_key(s, ctrl(kA, 'a')));
  EXPECT_EQ(host_.ofTag(NUVIX_ACTION_NEW_TAB).size(), 1u);
  // The one-shot table goes away when it answers a key itself, not when a table below it does.
  EXPECT_EQ(s->core->keyTableDepth(), 2u);
  // The one-shot table on top answers this key, then is gone.
  EXPECT_TRUE(nuvix_surface_key(s, ctrl(kX, 'x')));
  EXPECT_EQ(host_.ofTag(NUVIX_ACTION_TOGGLE_SPLIT_ZOOM).size(), 1u);
  EXPECT_EQ(s->core->keyTableDepth(), 1u);
  // With inner gone and no ctrl+x in outer, the same key now reaches the binding outside the
  // tables.
  EXPECT_TRUE(nuvix_surface_key(s, ctrl(kX, 'x')));
  EXPECT_EQ(host_.ofTag(NUVIX_ACTION_EQUALIZE_SPLITS).size(), 1u);
  EXPECT_EQ(written(s), "");

  // A configuration change drops the tables.
  nuvix_surface_update_config(s, config_);
  EXPECT_EQ(s->core->keyTableDepth(), 0u);
}

// ---- actions ----

TEST_F(KeysTest, CsiAndEscFitA128ByteBuffer) {
  nuvix_surface_t s = surface();
  // The prefix counts towards the 128 bytes: ESC [ and 126 letters fill them exactly, while 127
  // letters make 129 and fail. An esc action has a one-byte prefix, so there 127 letters still
  // fit.
  const std::string fits = "csi:" + std::string(126, 'A');
  EXPECT_TRUE(action(s, fits));
  EXPECT_EQ(written(s), "\x1b[" + std::string(126, 'A'));
  testing::LogCapture logs;
  EXPECT_FALSE(action(s, "csi:" + std::string(127, 'A')));
  EXPECT_TRUE(logs.systemContains("error performing binding action action=csi:"));
  EXPECT_TRUE(logs.systemContains("err=error.NoSpaceLeft"));
  EXPECT_TRUE(action(s, "esc:" + std::string(127, 'B')));
  EXPECT_EQ(written(s), "\x1b" + std::string(127, 'B'));
}

TEST_F(KeysTest, TextDecodesEscapesAndABadOneWritesNothing) {
  nuvix_surface_t s = surface();
  // The doubled backslash passes the four characters \x1b to the action, which decodes them into
  // one ESC byte.
  EXPECT_TRUE(action(s, "text:\\x1b[A"));
  EXPECT_EQ(written(s), "\x1b[A");
  testing::LogCapture logs;
  // An unknown escape fails the whole action, so not even part of the text is sent.
  EXPECT_FALSE(action(s, "text:\\q"));
  EXPECT_TRUE(logs.systemContains("error parsing text binding text="));
  EXPECT_EQ(written(s), "");
}

TEST_F(KeysTest, CursorKeySendsTheApplicationStringOnlyUnderDecckm) {
  nuvix_surface_t s = surface();
  input::Binding::Action a = input::Binding::Action::of(input::Binding::Action::Tag::cursor_key);
  {
    // Strings that are gone before the I/O thread writes them.
    std::string normal = "\x1b[A", application = "\x1bOA";
    // str is sent in normal cursor mode and str2 under DECCKM, so the same action gives different
    // bytes before and after the mode is set.
    a.str = normal;
    a.str2 = application;
    ASSERT_TRUE(s->core->performBindingAction(a).value_or(false));
    feed(s, "\x1b[?1h");
    ASSERT_TRUE(s->core->performBindingAction(a).value_or(false));
    // Overwrites the text after both calls returned, so a write that still pointed at these
    // strings would show up in the result.
    normal.assign("junk");
    application.assign("junk");
  }
  EXPECT_EQ(written(s), "\x1b[A\x1bOA");
}

TEST_F(KeysTest, FontSizeActionsClampAndMarkTheSizeAdjusted) {
  nuvix_surface_t s = surface("font-size = 12\n");
  // The steps run in order on one surface, each from the size the last one left. 12 + 300 stops at
  // 255, 12 - 50 stops at 1, and a reset returns to the configured 12 and clears the adjusted
  // mark.
  const struct {
    const char* action;
    float points;
    bool adjusted;
  } steps[] = {
      {"increase_font_size:300", 255, true}, {"reset_font_size", 12, false},
      {"decrease_font_size:50", 1, true},    {"set_font_size:0", 1, true},
      {"set_font_size:14.5", 14.5f, true},   {"reset_font_size", 12, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.action);
    EXPECT_TRUE(action(s, step.action));
    EXPECT_FLOAT_EQ(s->core->fontSize().points, step.points);
    EXPECT_EQ(s->core->fontSizeAdjusted(), step.adjusted);
  }
  testing::LogCapture logs;
  EXPECT_FALSE(action(s, "no_such_action"));
  EXPECT_TRUE(logs.systemContains("error parsing binding action action=no_such_action"));
}

TEST_F(KeysTest, ScrollPageFractionalMovesTruncatedRows) {
  nuvix_surface_t s = surface();
  std::string lines;
  for (int i = 0; i < 300; ++i)
    lines += "line " + std::to_string(i) + "\r\n";
  feed(s, lines);
  const size_t rows = nuvix_surface_size(s).rows;
  ASSERT_TRUE(action(s, "scroll_to_top"));
  (void)written(s);
  // After each scroll written() is called for its wait, and its bytes are thrown away; the offset
  // is read after that.
  ASSERT_EQ(nuvix_surface_scrollback_offset(s), 0u);
  EXPECT_TRUE(action(s, "scroll_page_fractional:0.5"));
  (void)written(s);
  // The half row is cut off: with 25 rows, 0.5 pages is 12.5 and moves 12. The same cut for -0.5
  // leads back to exactly 0.
  EXPECT_EQ(nuvix_surface_scrollback_offset(s), rows / 2);
  EXPECT_TRUE(action(s, "scroll_page_fractional:-0.5"));
  (void)written(s);
  EXPECT_EQ(nuvix_surface_scrollback_offset(s), 0u);
  EXPECT_TRUE(action(s, "scroll_page_lines:7"));
  (void)written(s);
  EXPECT_EQ(nuvix_surface_scrollback_offset(s), 7u);
}

TEST_F(KeysTest, AutoSplitsFollowTheSurfacesShape) {
  nuvix_surface_t s = surface();
  host_.handled.insert(NUVIX_ACTION_NEW_SPLIT);
  // Auto picks by shape: 1000 by 600 is wider than tall and splits to the right, while the square
  // 600 by 600 splits down. A named direction ignores the shape.
  nuvix_surface_set_size(s, 1000, 600);
  EXPECT_TRUE(action(s, "new_split:auto"));
  nuvix_surface_set_size(s, 600, 600);
  EXPECT_TRUE(action(s, "new_split:auto"));
  EXPECT_TRUE(action(s, "new_split:left"));
  const auto splits = host_.ofTag(NUVIX_ACTION_NEW_SPLIT);
  ASSERT_EQ(splits.size(), 3u);
  EXPECT_EQ(splits[0].action.action.new_split, uint32_t{NUVIX_SPLIT_DIRECTION_RIGHT});
  EXPECT_EQ(splits[1].action.action.new_split, uint32_t{NUVIX_SPLIT_DIRECTION_DOWN});
  EXPECT_EQ(splits[2].action.action.new_split, uint32_t{NUVIX_SPLIT_DIRECTION_LEFT});
  host_.handled.clear();
  EXPECT_FALSE(action(s, "new_split:auto"));  // the host's answer
}

TEST_F(KeysTest, ActionsWithNothingToActOnAnswerFalse) {
  nuvix_surface_t s = surface();
  host_.handled.insert(NUVIX_ACTION_END_SEARCH);
  EXPECT_FALSE(action(s, "end_search"));
  // The host is told even without a running search, but its answer doesn't count: the action stays
  // false although the tag is in handled.
  EXPECT_EQ(host_.ofTag(NUVIX_ACTION_END_SEARCH).size(), 1u);
  EXPECT_FALSE(action(s, "adjust_selection:down"));
  EXPECT_FALSE(action(s, "scroll_to_selection"));
  EXPECT_FALSE(action(s, "copy_to_clipboard"));
  EXPECT_FALSE(action(s, "copy_title_to_clipboard"));
  EXPECT_FALSE(action(s, "copy_url_to_clipboard"));
  EXPECT_FALSE(action(s, "navigate_search:next"));
  // On the alternate screen clear_screen is refused; leaving that screen makes the same action
  // work.
  feed(s, "\x1b[?1049h");
  EXPECT_FALSE(action(s, "clear_screen"));
  feed(s, "\x1b[?1049l");
  EXPECT_TRUE(action(s, "clear_screen"));
  EXPECT_EQ(written(s), "");
}

TEST_F(KeysTest, AdjustingTheSelectionKeepsItsEndInView) {
  nuvix_surface_t s = surface();
  std::string lines;
  for (int i = 0; i < 200; ++i)
    lines += "line " + std::to_string(i) + "\r\n";
  feed(s, lines);
  const size_t rows = nuvix_surface_size(s).rows;
  // Select from the top of the viewport to its last row, with the viewport in history.
  ASSERT_TRUE(action(s, "scroll_page_lines:-50"));
  (void)written(s);
  // The viewport is now 50 rows above the bottom, so there is room to scroll down by one row
  // later.
  const size_t offset = nuvix_surface_scrollback_offset(s);
  {
    // The I/O thread changes the same terminal, so pins and selection are made under its lock. The
    // block releases it before the next action runs.
    std::lock_guard lock(s->core->lock());
    terminal::Screen& screen = s->core->terminalLocked().screen();
    const auto top = screen.pages().pin(terminal::page::Point::viewport(0, 0));
    // The end sits in column 2 of the last visible row, which leaves it room to move left without
    // leaving that row.
    const auto last =
        screen.pages().pin(terminal::page::Point::viewport(2, static_cast<uint32_t>(rows - 1)));
    ASSERT_TRUE(top && last);
    ASSERT_TRUE(screen.select(terminal::page::Selection(*top, *last, false)));
  }
  EXPECT_TRUE(action(s, "adjust_selection:left"));  // still in view: no scrolling
  EXPECT_EQ(nuvix_surface_scrollback_offset(s), offset);
  EXPECT_TRUE(action(s, "adjust_selection:down"));  // one row below: the end stays last
  EXPECT_EQ(nuvix_surface_scrollback_offset(s), offset + 1);
  ASSERT_TRUE(action(s, "scroll_to_selection"));
  // The selection still starts at the old top row, so scrolling to it undoes the one-row move.
  EXPECT_EQ(nuvix_surface_scrollback_offset(s), offset);
}

TEST_F(KeysTest, HostActionsCarryTheirParameters) {
  nuvix_surface_t s = surface();
  // Undo is in the set and redo isn't, so their answers follow the host. new_window isn't in it
  // either, yet answers true.
  host_.handled = {NUVIX_ACTION_GOTO_TAB, NUVIX_ACTION_CLOSE_TAB, NUVIX_ACTION_UNDO};
  EXPECT_TRUE(action(s, "previous_tab"));
  EXPECT_TRUE(action(s, "goto_tab:3"));
  EXPECT_TRUE(action(s, "close_tab:other"));
  EXPECT_TRUE(action(s, "undo"));
  EXPECT_FALSE(action(s, "redo"));
  EXPECT_TRUE(action(s, "new_window"));
  const auto tabs = host_.ofTag(NUVIX_ACTION_GOTO_TAB);
  // Both tab actions arrive under one tag: a relative move as a named constant, a numbered tab as
  // the number itself.
  ASSERT_EQ(tabs.size(), 2u);
  EXPECT_EQ(tabs[0].action.action.goto_tab, NUVIX_GOTO_TAB_PREVIOUS);
  EXPECT_EQ(tabs[1].action.action.goto_tab, 3);
  EXPECT_EQ(host_.ofTag(NUVIX_ACTION_CLOSE_TAB)[0].action.action.close_tab_mode, 1u);
  const auto undo = host_.ofTag(NUVIX_ACTION_UNDO);
  ASSERT_EQ(undo.size(), 1u);
  EXPECT_EQ(undo[0].target.tag, uint32_t{NUVIX_TARGET_SURFACE});
  const auto windows = host_.ofTag(NUVIX_ACTION_NEW_WINDOW);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].target.target.surface, s);
}

}  // namespace
}  // namespace nuvix::apprt
