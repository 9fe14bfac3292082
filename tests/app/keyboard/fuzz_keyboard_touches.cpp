// Fuzzes the keyboard with scripted touches: fingers going down, moving, lifting and being
// cancelled on the keys of both layers and on the direction pad, the app deactivating and
// coming back, and time passing, in any order. Nothing may crash, the state keeps its
// invariants after every step, and once every finger is up and the pending actions ran,
// no key holds a modifier, no timer is left and nothing more is sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "keyboard/direction_pad.h"
#include "keyboard/key_button.h"
#include "keyboard/keyboard_layouts.h"
#include "keyboard/keyboard_lifecycle.h"
#include "platform/dispatch/main_queue.h"
#include "platform/haptics/haptic_device.h"

using namespace velmoterm::keyboard;
using namespace std::chrono_literals;

namespace {

// Applies actions to the state as the terminal input router does.
class Router final : public InputRouter {
 public:
  void handleKeyAction(const KeyAction& action, KeyboardState& state) override {
    ++sent;
    if (state.shouldHandleModifierAction(action)) {
      state.handleModifierTap(action);
      return;
    }
    state.markHeldModifierUsage();
    const ModifierSet chord = state.activeChordModifiers();
    if (action.kind() == KeyAction::Kind::symbolLayer) state.toggleSymbols();
    if (action.kind() != KeyAction::Kind::directionPad) state.consumeOneShotModifiers(chord);
  }
  bool isDictationProcessing() const override { return processing; }
  bool isDictationCaptureActive() const override { return capturing; }
  size_t sent = 0;
  bool processing = false;
  bool capturing = false;
};

void check(bool ok) {
  if (!ok) std::abort();
}

void checkInvariants(const KeyboardState& s, const DirectionalPadKeyButton& pad) {
  check(!s.oneShotModifiers().contains(ModifierKey::shift));
  check(!s.lockedModifiers().contains(ModifierKey::shift));
  for (ModifierKey m : {ModifierKey::ctrl, ModifierKey::alt})
    check(!(s.oneShotModifiers().contains(m) && s.lockedModifiers().contains(m)));
  check(pad.activeDirection().has_value() == pad.activeSpeedTier().has_value());
  if (pad.activeDirection()) {
    check(pad.isPressed());
    check(pad.activeDirectionDistanceFromCenter() >= DirectionalPadKeyButton::deadZoneRadius);
  } else {
    check(pad.activeDirectionDistanceFromCenter() == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::dispatch::ManualClock clock;
  platform::dispatch::CountingWaker waker;
  platform::dispatch::MainQueue queue(clock, waker);
  platform::haptics::NullHapticDevice device;
  AppHaptics engine(queue, device);
  KeyboardHaptics haptics(engine);
  KeyboardState state(clock);
  Router router;
  KeyServices services{state, router, haptics, queue};
  KeyboardLifecycle lifecycle(state, router, haptics);

  std::vector<std::unique_ptr<KeyButton>> keys;
  std::unique_ptr<DirectionalPadKeyButton> pad;
  for (KeyboardLayer layer : {KeyboardLayer::letters, KeyboardLayer::symbols}) {
    const auto rows = KeyboardLayouts::rowsFor(layer);
    for (size_t r = 0; r < rows.size(); ++r)
      for (const KeyDefinition& k : rows[r]) {
        if (k.action.kind() == KeyAction::Kind::directionPad) {
          pad = std::make_unique<DirectionalPadKeyButton>(k, services);
          pad->setFrame({166, 8, 41.625, 45});
        } else {
          keys.push_back(std::make_unique<KeyButton>(k, static_cast<int>(r), services));
        }
      }
  }

  auto run = [&](platform::dispatch::Duration d) {
    const auto end = clock.now() + d;
    queue.drain();
    while (auto next = queue.untilNextTimer()) {
      if (clock.now() + *next > end) break;
      clock.advance(*next);
      queue.drain();
    }
    if (clock.now() < end) clock.advance(end - clock.now());
    queue.drain();
  };

  // Each step: an operation byte, a target byte and two coordinate bytes.
  for (size_t i = 0; i + 4 <= size; i += 4) {
    const uint8_t op = data[i] % 10;
    const size_t target = data[i + 1] % (keys.size() + 1);
    const Point p{static_cast<int8_t>(data[i + 2]) * 3.0 + 186,
                  static_cast<int8_t>(data[i + 3]) * 3.0 + 30};
    KeyButton* key = target < keys.size() ? keys[target].get() : nullptr;
    switch (op) {
      case 0:
        key ? key->touchDown(p) : pad->touchDown(p);
        break;
      case 1:
        key ? key->touchMoved(p) : pad->touchMoved(p);
        break;
      case 2:
        key ? key->touchUp(p) : pad->touchUp(p);
        break;
      case 3:
        key ? key->touchCancelled() : pad->touchCancelled();
        break;
      case 4:
        key ? key->viewDidDisappear() : pad->viewDidDisappear();
        break;
      case 5:
        lifecycle.handleAppWillDeactivate();
        break;
      case 6:
        lifecycle.handleAppBecameActive();
        break;
      case 7:
        router.capturing = data[i + 2] & 1;
        router.processing = data[i + 2] & 2;
        break;
      default:
        run(std::chrono::microseconds(data[i + 2] * 997 + data[i + 3] * 61));
        break;
    }
    checkInvariants(state, *pad);
  }

  // Every finger lifts; pending dictation actions run; then nothing is left.
  for (auto& k : keys)
    k->touchUp({0, 0});
  pad->touchUp({0, 0});
  lifecycle.handleAppWillDeactivate();
  run(1s);
  check(state.heldModifiers().empty());
  check(!queue.untilNextTimer());
  const size_t sent = router.sent;
  lifecycle.handleAppBecameActive();
  run(10s);
  check(router.sent == sent);
  return 0;
}
