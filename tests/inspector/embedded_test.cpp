// The embedding side's input translation against this Dear ImGui's IO (key-down flags
// indexed by the inspector's key numbers, the named-key map, modifier flags, mouse
// buttons, position and wheel), and its frames.
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "inspector/embedded.h"
#include "inspector/keys.h"

namespace nuvix::inspector {
namespace {

using input::key::Key;
using keys::ImKey;

// Each test gets its own inspector and context. Input calls only queue events, and a test sees
// their effect on ImGui's state once apply() has taken one frame's share of the queue.
class EmbeddedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = Embedded::create();
    ASSERT_TRUE(made);
    e_ = std::move(*made);
    // Gives the context a display size before a test builds a frame.
    e_->setSize(800, 600);
  }
  // The input one frame takes.
  ImGuiIO& apply() {
    // The context has to be current first, because GetIO() returns the state of whichever context
    // is selected. The reference stays good for later calls in the same test.
    e_->makeCurrent();
    e_->applyQueuedInput();
    return ImGui::GetIO();
  }
  // The keys that are down, by name.
  std::vector<std::string> keysDown() {
    // Consumes queued input through apply(), so calling it twice advances two frames. The names
    // come out in the order of the key numbers, not in the order of the presses.
    ImGuiIO& io = apply();
    std::vector<std::string> out;
    for (size_t i = 1; i < static_cast<size_t>(ImKey::count); ++i)
      if (io.KeysDown[i]) out.emplace_back(keys::name(static_cast<ImKey>(i)));
    return out;
  }
  void press(Key k, uint32_t mods = 0) { e_->key(1, static_cast<uint32_t>(k), mods); }
  // The mods argument describes the state after the event, so the default of 0 also lets go of any
  // modifiers still held.
  void release(Key k, uint32_t mods = 0) { e_->key(0, static_cast<uint32_t>(k), mods); }

  std::unique_ptr<Embedded> e_;
};

struct KeyCase {
  Key key;
  const char* imgui;  // "" for no counterpart
};

// Several keys may share a counterpart: numpad_up and arrow_up both become UpArrow. A key without
// one must leave no key down.
TEST_F(EmbeddedTest, KeysTranslateToTheirImGuiCounterparts) {
  const KeyCase cases[] = {
      {Key::key_a, "A"},
      {Key::key_z, "Z"},
      {Key::digit_0, "Key0"},
      {Key::digit_9, "Key9"},
      {Key::f1, "F1"},
      {Key::f12, "F12"},
      {Key::f13, ""},
      {Key::f25, ""},
      {Key::numpad_0, "Keypad0"},
      {Key::numpad_9, "Keypad9"},
      {Key::backquote, "GraveAccent"},
      {Key::backslash, "Backslash"},
      {Key::bracket_left, "LeftBracket"},
      {Key::bracket_right, "RightBracket"},
      {Key::comma, "Comma"},
      {Key::equal, "Equal"},
      {Key::minus, "Minus"},
      {Key::period, "Period"},
      {Key::quote, "Apostrophe"},
      {Key::semicolon, "Semicolon"},
      {Key::slash, "Slash"},
      {Key::alt_right, "RightAlt"},
      {Key::control_right, "RightCtrl"},
      {Key::meta_right, "RightSuper"},
      {Key::shift_right, "RightShift"},
      {Key::backspace, "Backspace"},
      {Key::caps_lock, "CapsLock"},
      {Key::context_menu, "Menu"},
      {Key::enter, "Enter"},
      {Key::space, "Space"},
      {Key::tab, "Tab"},
      {Key::escape, "Escape"},
      {Key::delete_, "Delete"},
      {Key::end, "End"},
      {Key::home, "Home"},
      {Key::insert, "Insert"},
      {Key::page_down, "PageDown"},
      {Key::page_up, "PageUp"},
      {Key::arrow_down, "DownArrow"},
      {Key::arrow_left, "LeftArrow"},
      {Key::arrow_right, "RightArrow"},
      {Key::arrow_up, "UpArrow"},
      {Key::num_lock, "NumLock"},
      {Key::print_screen, "PrintScreen"},
      {Key::scroll_lock, "ScrollLock"},
      {Key::pause, "Pause"},
      {Key::numpad_add, "KeypadAdd"},
      {Key::numpad_decimal, "KeypadDecimal"},
      {Key::numpad_divide, "KeypadDivide"},
      {Key::numpad_enter, "KeypadEnter"},
      {Key::numpad_equal, "KeypadEqual"},
      {Key::numpad_multiply, "KeypadMultiply"},
      {Key::numpad_subtract, "KeypadSubtract"},
      {Key::numpad_up, "UpArrow"},
      {Key::numpad_down, "DownArrow"},
      {Key::numpad_right, "RightArrow"},
      {Key::numpad_left, "LeftArrow"},
      {Key::numpad_home, "Home"},
      {Key::numpad_end, "End"},
      {Key::numpad_insert, "Insert"},
      {Key::numpad_delete, "Delete"},
      {Key::numpad_page_up, "PageUp"},
      {Key::numpad_page_down, "PageDown"},
      {Key::numpad_begin, "Tab"},
      {Key::unidentified, ""},
      {Key::intl_backslash, ""},
      {Key::help, ""},
      {Key::numpad_clear, ""},
      {Key::fn, ""},
      {Key::media_play_pause, ""},
      {Key::audio_volume_up, ""},
      {Key::paste, ""},
  };
  for (const KeyCase& c : cases) {
    // Names the key in a failure, since one loop covers the whole table.
    SCOPED_TRACE(std::string(input::key::name(c.key)));
    press(c.key);
    const std::vector<std::string> expected =
        c.imgui[0] ? std::vector<std::string>{c.imgui} : std::vector<std::string>{};
    EXPECT_EQ(keysDown(), expected);
    release(c.key);
    // The release has to find the same ImGui key as the press, or the key would stay down and
    // spoil the next case.
    EXPECT_TRUE(keysDown().empty());
  }
}

// ImGui's own widgets look keys up through its named keys, so this goes through GetKeyIndex()
// rather than reading KeysDown by the inspector's number. The numpad arrows and paging keys have
// to answer to the plain names too.
TEST_F(EmbeddedTest, ImGuisNamedKeysFindTheKeysTheyName) {
  const std::pair<ImGuiKey, Key> cases[] = {
      {ImGuiKey_Tab, Key::tab},
      {ImGuiKey_LeftArrow, Key::arrow_left},
      {ImGuiKey_UpArrow, Key::numpad_up},
      {ImGuiKey_PageDown, Key::numpad_page_down},
      {ImGuiKey_Backspace, Key::backspace},
      {ImGuiKey_Enter, Key::enter},
      {ImGuiKey_Escape, Key::escape},
      {ImGuiKey_KeyPadEnter, Key::numpad_enter},
      {ImGuiKey_A, Key::key_a},
      {ImGuiKey_C, Key::key_c},
      {ImGuiKey_V, Key::key_v},
      {ImGuiKey_X, Key::key_x},
      {ImGuiKey_Y, Key::key_y},
      {ImGuiKey_Z, Key::key_z},
  };
  for (const auto& [named, key] : cases) {
    press(key);
    // Press and release are applied in separate frames so that both states can be observed.
    apply();
    EXPECT_TRUE(ImGui::IsKeyDown(ImGui::GetKeyIndex(named))) << input::key::name(key);
    release(key);
    apply();
    EXPECT_FALSE(ImGui::IsKeyDown(ImGui::GetKeyIndex(named)));
  }
}

// The modifier bits are shift 1, ctrl 2, alt 4 and super 8. They set ImGui's flags and also hold
// down the left-hand modifier keys, so those appear in the list of keys.
TEST_F(EmbeddedTest, EveryKeyReportsAllFourModifiersFirst) {
  press(Key::key_c, 0b0110);  // ctrl and alt
  ImGuiIO& io = apply();
  EXPECT_FALSE(io.KeyShift);
  EXPECT_TRUE(io.KeyCtrl);
  EXPECT_TRUE(io.KeyAlt);
  EXPECT_FALSE(io.KeySuper);
  EXPECT_EQ(keysDown(), (std::vector<std::string>{"LeftCtrl", "LeftAlt", "C"}));
  // A key without a counterpart still updates the modifiers; mods 0 releases them all.
  press(Key::f13, 0b1001);
  EXPECT_EQ(keysDown(), (std::vector<std::string>{"LeftShift", "LeftSuper", "C"}));
  e_->key(2, static_cast<uint32_t>(Key::key_c), 0);  // a repeat is down as well
  EXPECT_EQ(keysDown(), std::vector<std::string>{"C"});
}

// Button numbers start at 1 here and at 0 in ImGui, so button 1 appears in MouseDown[0] and button
// 3 in MouseDown[2].
TEST_F(EmbeddedTest, MouseButtonsPositionAndWheel) {
  e_->mouseButton(1, 1);
  e_->mouseButton(1, 3);
  e_->mouseButton(1, 0);  // neither button 0 nor 4 reaches ImGui
  e_->mouseButton(1, 4);
  ImGuiIO& io = apply();
  EXPECT_TRUE(io.MouseDown[0]);
  EXPECT_FALSE(io.MouseDown[1]);
  EXPECT_TRUE(io.MouseDown[2]);
  EXPECT_FALSE(io.MouseDown[3]);
  EXPECT_FALSE(io.MouseDown[4]);
  // The two rejected buttons leave nothing behind in the queue for a later frame.
  EXPECT_EQ(e_->queuedInput(), 0u);

  // The scale multiplies the position, from (10, 20) to (20, 40), and the style's sizes, but not
  // the wheel amounts.
  e_->setContentScale(2.0);
  e_->mousePos(10, 20);
  e_->mouseScroll(1.5, -2);
  apply();
  EXPECT_EQ(io.MousePos.x, 20);
  EXPECT_EQ(io.MousePos.y, 40);
  EXPECT_EQ(io.MouseWheelH, 1.5f);
  EXPECT_EQ(io.MouseWheel, -2.0f);
  // Compares with a freshly constructed style, which holds the unscaled padding.
  EXPECT_EQ(ImGui::GetStyle().WindowPadding.x, ImGuiStyle().WindowPadding.x * 2);
}

// If a press and its release were applied in the same frame, the final state would be up and a
// fast click would be lost. The queue therefore stops before a second change to the same button
// and keeps the order of what follows.
TEST_F(EmbeddedTest, APressAndReleaseBetweenFramesAreSeenInTwoFrames) {
  e_->mouseButton(1, 1);
  e_->mouseButton(0, 1);
  press(Key::key_j);
  release(Key::key_j);
  ImGuiIO& io = apply();
  EXPECT_TRUE(io.MouseDown[0]);
  EXPECT_FALSE(io.KeysDown[static_cast<size_t>(ImKey::J)]);  // waits behind the button
  // The second frame takes the button's release together with the key's press, and stops again
  // before the key's release.
  apply();
  EXPECT_FALSE(io.MouseDown[0]);
  EXPECT_TRUE(io.KeysDown[static_cast<size_t>(ImKey::J)]);
  apply();
  EXPECT_FALSE(io.KeysDown[static_cast<size_t>(ImKey::J)]);
  EXPECT_EQ(e_->queuedInput(), 0u);
}

TEST_F(EmbeddedTest, TextAndFocus) {
  e_->text("h\xc3\xa9");
  // Null text is accepted and adds no character, as the count of two below confirms.
  e_->text(nullptr);
  ImGuiIO& io = apply();
  // The three UTF-8 bytes arrive as two characters, 'h' and 0xe9, so the text is decoded before it
  // reaches ImGui.
  ASSERT_EQ(io.InputQueueCharacters.Size, 2);
  EXPECT_EQ(io.InputQueueCharacters[1], 0xe9);
  // Focus goes through the queue like other input, so it takes effect with the next frame and not
  // at the call.
  e_->setFocus(false);
  EXPECT_EQ(e_->queuedInput(), 1u);
  apply();
  EXPECT_EQ(e_->queuedInput(), 0u);
}

// The first frame has no earlier one to measure from, so its step is 0. Later steps have a lower
// bound, which keeps the time positive even when two frames follow each other at once.
TEST_F(EmbeddedTest, TheFirstFrameRunsWithoutATimeStepAndLaterOnesWithOne) {
  ASSERT_TRUE(e_->buildFrame(nullptr));
  EXPECT_EQ(e_->lastDeltaTime(), 0.0f);
  ASSERT_TRUE(e_->buildFrame(nullptr));
  EXPECT_GE(e_->lastDeltaTime(), 0.00001f);
  EXPECT_EQ(ImGui::GetCurrentContext(), e_->context());
}

// ImGui works on one selected context for the whole program, so an inspector must select its own
// before it touches any ImGui state.
TEST(EmbeddedContexts, EachCallSelectsItsOwnContext) {
  auto a = Embedded::create();
  auto b = Embedded::create();
  ASSERT_TRUE(a && b);
  EXPECT_NE((*a)->context(), (*b)->context());
  (*a)->setSize(100, 50);
  (*b)->setSize(300, 200);
  // The size of b was set last, so a frame for a only gets the width 100 if buildFrame() selects
  // a's context first.
  ASSERT_TRUE((*a)->buildFrame(nullptr));  // frames are built in their own context
  EXPECT_EQ(ImGui::GetCurrentContext(), (*a)->context());
  EXPECT_EQ(ImGui::GetIO().DisplaySize.x, 100);
  (*b)->key(1, static_cast<uint32_t>(Key::key_a), 0);
  // Queuing a key is enough to switch contexts; no frame of b has been built.
  EXPECT_EQ(ImGui::GetCurrentContext(), (*b)->context());
  EXPECT_EQ(ImGui::GetIO().DisplaySize.x, 300);
}

}  // namespace
}  // namespace nuvix::inspector
