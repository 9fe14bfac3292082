// velmoterm-keys: where the on-screen keyboard's keys lie in the app's window, for driving
// the app from outside with a pointer (scripts/run, the end-to-end test). The keyboard's
// own code decides: the host view placed across the bottom of a window of the given size
// as the app places it, its keys laid out by the key grid. Points, x right, y down, from
// the window's top left corner; each key is given by its centre, rounded to whole points.
//
//   velmoterm-keys WIDTH HEIGHT          every key of both layers, the letters' first:
//                                        "id x y" lines (no id is in both layers)
//   velmoterm-keys WIDTH HEIGHT TEXT     the keys to tap to type TEXT: one "x y" line per
//                                        tap (a space is the space bar, a line feed the
//                                        enter key); a character of the symbols layer is
//                                        preceded by a tap on the layer key when the
//                                        letters show, and a letter by one on its way back.
//                                        The keyboard is left on the letters layer.
//
// The keyboard must show the letters layer at the start. TEXT may only hold characters
// of the two layers; any other one is an error (exit status 1), as is a size that is not
// a positive number.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keyboard/input_router.h"
#include "keyboard/key_grid.h"
#include "keyboard/keyboard_haptics.h"
#include "keyboard/keyboard_host_view.h"
#include "keyboard/keyboard_layouts.h"
#include "platform/dispatch/main_queue.h"
#include "platform/haptics/haptic_device.h"
#include "platform/ui/view.h"

namespace {

using namespace velmoterm::keyboard;

// The host view needs a router; nothing is typed here.
class NoRouter final : public InputRouter {
 public:
  void handleKeyAction(const KeyAction&, KeyboardState&) override {}
  bool isDictationProcessing() const override { return false; }
  bool isDictationCaptureActive() const override { return false; }
};

struct KeyCentre {
  const KeyDefinition* key;
  long x;
  long y;
};

std::optional<double> parseSide(const char* text) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(value) || value <= 0) return std::nullopt;
  return value;
}

// The centre of every key of `layer` in a window of `width` × `height` points.
std::vector<KeyCentre> keyCentres(KeyboardLayer layer, double width, double height) {
  platform::dispatch::SteadyClock clock;
  platform::dispatch::CountingWaker waker;
  platform::dispatch::MainQueue queue(clock, waker);
  platform::haptics::NullHapticDevice device;
  AppHaptics haptics(queue, device);
  NoRouter router;
  // The host decides where the keyboard sits in the window; the grid where each key
  // sits in the keyboard.
  KeyboardHostView host(router, queue, haptics);
  host.layout({width, height});
  const platform::ui::Rect origin = host.view()->frame();
  static const std::vector<KeyRow> letters = KeyboardLayouts::letterRows();
  static const std::vector<KeyRow> symbols = KeyboardLayouts::symbolRows();
  const KeyGridLayout grid =
      layoutKeyGrid(layer == KeyboardLayer::symbols ? symbols : letters, layer, width);
  std::vector<KeyCentre> centres;
  for (const KeyGridKey& key : grid.keys) {
    const Point c = key.frame.center();
    centres.push_back({key.definition, std::lround(origin.x + c.x), std::lround(origin.y + c.y)});
  }
  queue.drain();
  return centres;
}

const KeyCentre* keyFor(char c, const std::vector<KeyCentre>& centres) {
  for (const KeyCentre& centre : centres) {
    const KeyAction& action = centre.key->action;
    const bool match = c == ' '    ? action.kind() == KeyAction::Kind::space
                       : c == '\n' ? action.kind() == KeyAction::Kind::enter
                                   : action.kind() == KeyAction::Kind::character &&
                                         action.text() == std::string_view(&c, 1);
    if (match) return &centre;
  }
  return nullptr;
}

const KeyCentre* layerKey(const std::vector<KeyCentre>& centres) {
  for (const KeyCentre& centre : centres)
    if (centre.key->action.kind() == KeyAction::Kind::symbolLayer) return &centre;
  return nullptr;
}

std::string tapLine(const KeyCentre& key) {
  return std::to_string(key.x) + " " + std::to_string(key.y) + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: velmoterm-keys WIDTH HEIGHT [TEXT]\n");
    return 2;
  }
  const std::optional<double> width = parseSide(argv[1]);
  const std::optional<double> height = parseSide(argv[2]);
  if (!width || !height) {
    std::fprintf(stderr, "velmoterm-keys: the window size must be two positive numbers\n");
    return 1;
  }
  const std::vector<KeyCentre> letters = keyCentres(KeyboardLayer::letters, *width, *height);
  const std::vector<KeyCentre> symbols = keyCentres(KeyboardLayer::symbols, *width, *height);
  if (argc == 3) {
    for (const auto* layer : {&letters, &symbols})
      for (const KeyCentre& c : *layer)
        std::printf("%s %ld %ld\n", c.key->id.c_str(), c.x, c.y);
    return 0;
  }
  std::string taps;
  bool onSymbols = false;
  const auto switchLayer = [&] {
    taps += tapLine(*layerKey(onSymbols ? symbols : letters));
    onSymbols = !onSymbols;
  };
  for (const char c : std::string_view(argv[3])) {
    // The space bar and the enter key are on both layers: no switch for them.
    const KeyCentre* key = keyFor(c, onSymbols ? symbols : letters);
    if (key == nullptr) {
      key = keyFor(c, onSymbols ? letters : symbols);
      if (key == nullptr) {
        std::fprintf(stderr, "velmoterm-keys: no key of the keyboard types 0x%02x\n",
                     static_cast<unsigned char>(c));
        return 1;
      }
      switchLayer();
    }
    taps += tapLine(*key);
  }
  if (onSymbols) switchLayer();
  std::fputs(taps.c_str(), stdout);
  return 0;
}
