// The inspector through the C interface on a real surface: creation and freeing, the
// redraw requests of input calls, and what the surface's paths record into it (remote
// output as VT events, keys with their binding and bytes, the cell picker).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "apprt/handles.h"
#include "apprt/headless_host.h"
#include "inspector/inspector.h"

namespace nuvix::inspector {
namespace {

// Native key codes (the macOS virtual key codes the C interface takes).
constexpr uint32_t kNativeA = 0x00, kNativeC = 0x08;

// Runs a real surface in a headless host, which records the actions the app asks for in host_.
// Ctrl+C is bound so that a key with a binding is at hand.
class InspectorSurfaceTest : public ::testing::Test, protected testing::HeadlessHost {
 protected:
  // The order matters: the surface belongs to the app, which in turn needs the view to be open.
  void SetUp() override {
    openView();
    makeApp("keybind = ctrl+c=copy_to_clipboard\n");
    surface_ = newSurface();
    ASSERT_NE(surface_, nullptr);
  }
  void TearDown() override {
    // The check is needed because this also runs when SetUp() has failed before making a surface.
    // Freeing the surface frees an attached inspector too.
    if (surface_ != nullptr) nuvix_surface_free(surface_);
  }
  // The inspector that the surface itself refers to, or null while none is attached. It is asked
  // for anew each time because freeing and creating change it.
  Inspector* core() { return static_cast<Inspector*>(surface_->core->inspector()); }
  // Builds a key event that borrows the text pointer, so callers pass literals. The unshifted code
  // point is taken from the first byte, which is right for ASCII text only.
  static nuvix_input_key_s key(uint32_t keycode, const char* text, uint32_t mods = 0,
                               uint32_t action = NUVIX_ACTION_PRESS) {
    nuvix_input_key_s k{};
    k.action = action;
    k.mods = mods;
    k.keycode = keycode;
    k.text = text;
    k.unshifted_codepoint = text != nullptr ? static_cast<uint32_t>(text[0]) : 0;
    return k;
  }

  nuvix_surface_t surface_ = nullptr;
};

TEST_F(InspectorSurfaceTest, ASecondCreationReturnsTheSameHandleAndFreeingTwiceIsHarmless) {
  nuvix_inspector_t a = nuvix_surface_inspector(surface_);
  ASSERT_NE(a, nullptr);
  // Remembered so that the second creation can be shown to keep both the handle and the inspector
  // behind it.
  Inspector* first_core = core();
  ASSERT_NE(first_core, nullptr);
  EXPECT_EQ(nuvix_surface_inspector(surface_), a);
  EXPECT_EQ(core(), first_core);
  nuvix_inspector_free(surface_);
  // Both references must be cleared: the core's, through which events are recorded, and the
  // handle's, which a second free would otherwise use again.
  EXPECT_EQ(core(), nullptr);
  EXPECT_EQ(surface_->inspector, nullptr);
  nuvix_inspector_free(surface_);  // none left: nothing happens
  nuvix_inspector_free(nullptr);
  EXPECT_EQ(nuvix_surface_inspector(nullptr), nullptr);
  // After a free, a new one can be made; freeing the surface frees it too.
  EXPECT_NE(nuvix_surface_inspector(surface_), nullptr);
}

// An embedder may still call in with the null it got from a failed creation. Apart from not
// crashing, none of the calls may ask the host for a redraw.
TEST_F(InspectorSurfaceTest, CallsOnANullHandleDoNothing) {
  nuvix_inspector_set_size(nullptr, 10, 10);
  nuvix_inspector_set_content_scale(nullptr, 2);
  nuvix_inspector_mouse_button(nullptr, NUVIX_MOUSE_PRESS, NUVIX_MOUSE_LEFT);
  nuvix_inspector_mouse_pos(nullptr, 1, 2);
  nuvix_inspector_mouse_scroll(nullptr, 1, 2);
  nuvix_inspector_key(nullptr, 1, 20, 0);
  nuvix_inspector_text(nullptr, "a");
  nuvix_inspector_set_focus(nullptr, true);
  // Of the calls made here this one has a result to check, and it reports failure for a null
  // handle.
  EXPECT_FALSE(nuvix_inspector_gl_init(nullptr));
  nuvix_inspector_gl_render(nullptr, 0);
  nuvix_inspector_gl_shutdown(nullptr);
  EXPECT_TRUE(host_.ofTag(NUVIX_ACTION_RENDER_INSPECTOR).empty());
}

// ImGui shows the effect of input only when a new frame is built, so the input calls ask the host
// for one.
TEST_F(InspectorSurfaceTest, EveryInputCallAsksForARedrawFirst) {
  nuvix_inspector_t i = nuvix_surface_inspector(surface_);
  ASSERT_NE(i, nullptr);
  // Drops the actions recorded during setup and creation, so that the count covers the calls below
  // alone.
  host_.clear();
  nuvix_inspector_set_size(i, 800, 600);  // no redraw for a size
  nuvix_inspector_mouse_button(i, NUVIX_MOUSE_PRESS, static_cast<nuvix_input_mouse_button_e>(4));
  nuvix_inspector_mouse_pos(i, 1, 2);
  nuvix_inspector_mouse_scroll(i, 0, 1);
  nuvix_inspector_key(i, 1, 20, 0);
  nuvix_inspector_text(i, "x");
  nuvix_inspector_set_focus(i, true);
  const auto redraws = host_.ofTag(NUVIX_ACTION_RENDER_INSPECTOR);
  // Button, position, scroll, key, text and focus make six; setting the size makes none. The
  // button with the value 4 counts as well.
  ASSERT_EQ(redraws.size(), 6u);
  EXPECT_EQ(redraws[0].target.tag, NUVIX_TARGET_SURFACE);
  EXPECT_EQ(redraws[0].target.target.surface, surface_);
}

TEST_F(InspectorSurfaceTest, WhileAttachedTheRendererAsksForRedrawsOnItsTicks) {
  ASSERT_NE(nuvix_surface_inspector(surface_), nullptr);
  host_.clear();
  // The renderer runs on its own thread, so the test polls for up to ten seconds and stops at the
  // first request instead of sleeping for a fixed time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (host_.ofTag(NUVIX_ACTION_RENDER_INSPECTOR).empty() &&
         std::chrono::steady_clock::now() < deadline) {
    feed(surface_, "x");  // wakes the renderer thread
    // Handles what the other threads have posted to the app, which is how a request from the
    // renderer reaches the host.
    nuvix_app_tick(app_);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(host_.ofTag(NUVIX_ACTION_RENDER_INSPECTOR).empty());
}

TEST_F(InspectorSurfaceTest, RemoteOutputIsRecordedBeforeTheTerminalAppliesIt) {
  // Moves the cursor to column 5 before recording begins. That offset shows up in the first
  // recorded cursor position.
  feed(surface_, "\x1b[5C");  // not recorded: no inspector yet
  ASSERT_NE(nuvix_surface_inspector(surface_), nullptr);
  // The text "ab" takes the cursor from 5 to 7, the sequence sends it to the third column, x = 2,
  // and "cd" takes it on to 4, where the title change arrives.
  feed(surface_, "ab\x1b[3Gcd\x1b]2;hi\x07");
  std::vector<std::string> seen;
  std::vector<uint16_t> cursor_x;
  {
    // The ring and the terminal are also used by the surface's output path, so both are read under
    // the surface's lock.
    std::lock_guard lock(surface_->core->lock());
    auto it = core()->vtEvents().iterator(termio::VTEventRing::Direction::forward);
    while (const termio::VTEvent* e = it.next()) {
      seen.emplace_back(e->descriptionText());
      cursor_x.push_back(e->cursor.x);
    }
    // The terminal got every byte as well.
    EXPECT_EQ(surface_->core->terminalLocked().screen().cursor().x, 4);
  }
  // Only the control sequences are listed; the printed letters add no events of their own.
  EXPECT_EQ(seen, (std::vector<std::string>{"3 G", "change_window_title "}));
  EXPECT_EQ(cursor_x, (std::vector<uint16_t>{7, 4}));  // before each action took effect
}

// One key press gathers its parts in a single event: the key and text from the input call, then
// either the bytes sent to the pty or the binding that took it.
TEST_F(InspectorSurfaceTest, KeysAreRecordedWithTheirBindingAndTheirBytes) {
  ASSERT_NE(nuvix_surface_inspector(surface_), nullptr);
  nuvix_surface_key(surface_, key(kNativeA, "a"));
  nuvix_surface_key(surface_, key(kNativeC, "c", NUVIX_MODS_CTRL));
  key::Ring& ring = core()->keyEvents();
  ASSERT_EQ(ring.len(), 2u);
  auto it = ring.iterator(key::Ring::Direction::forward);
  const key::Event* a = it.next();
  EXPECT_EQ(a->key, input::key::Key::key_a);
  EXPECT_EQ(a->text(), "a");
  // The plain key is encoded as its own letter, so the bytes for the pty equal the text.
  EXPECT_EQ(a->ptyBytes(), "a");
  EXPECT_FALSE(a->has_binding);
  const key::Event* c = it.next();
  EXPECT_TRUE(c->has_binding);
  EXPECT_EQ(input::Binding::Action::name(c->binding), "copy_to_clipboard");
  // Masks out the one bit, so other modifier bits would not fail the test.
  EXPECT_EQ(c->mods & NUVIX_MODS_CTRL, NUVIX_MODS_CTRL);
}

// A full ring drops its oldest event for a new one, so the memory used by a long session stays
// bounded.
TEST_F(InspectorSurfaceTest, TheKeyRingKeepsTheNewestFifty) {
  ASSERT_NE(nuvix_surface_inspector(surface_), nullptr);
  // One press more than the ring holds. Only the first carries "x", so its absence shows which end
  // was dropped.
  for (int n = 0; n < 51; ++n)
    nuvix_surface_key(surface_, key(kNativeA, n == 0 ? "x" : "a"));
  key::Ring& ring = core()->keyEvents();
  EXPECT_EQ(ring.capacity(), 50u);
  EXPECT_EQ(ring.len(), 50u);
  auto it = ring.iterator(key::Ring::Direction::forward);
  EXPECT_EQ(it.next()->text(), "a");  // the first ("x") was dropped
}

TEST_F(InspectorSurfaceTest, ThePickerTakesTheNextLeftPress) {
  // The size gives the grid a layout in which the pixel (1, 1) falls in the first cell.
  nuvix_surface_set_size(surface_, 800, 600);
  feed(surface_, "e\xcc\x81x");  // e with a combining acute accent
  ASSERT_NE(nuvix_surface_inspector(surface_), nullptr);
  // Arms the picker for one press. The pointer must be moved before that press, because the button
  // call carries no position and the cell comes from the last one known.
  core()->requestCellPick();
  nuvix_surface_mouse_pos(surface_, 1, 1, NUVIX_MODS_NONE);
  // The press is taken by the picker and reported back as not consumed.
  EXPECT_FALSE(
      nuvix_surface_mouse_button(surface_, NUVIX_MOUSE_PRESS, NUVIX_MOUSE_LEFT, NUVIX_MODS_NONE));
  ASSERT_EQ(core()->cellPick(), Inspector::CellPickState::selected);
  const surface::PickedCell& cell = core()->pickedCell();
  EXPECT_EQ(cell.row, 0u);
  EXPECT_EQ(cell.col, 0u);
  // The cell keeps its base letter, 0x65, apart from the combining accent, 0x301, which shares the
  // cell and comes as an extra code point.
  EXPECT_EQ(cell.codepoint, 0x65u);
  ASSERT_EQ(cell.extra_len, 1u);
  EXPECT_EQ(cell.extra_codepoints[0], 0x301u);
  ASSERT_TRUE(core()->hover().pin.has_value());
}

}  // namespace
}  // namespace nuvix::inspector
