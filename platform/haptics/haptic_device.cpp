/*
 * Names the generators and records haptic calls with the clock's time at each call. Calls are
 * appended in the order they arrive, preparations included, and stay until cleared.
 */
#include "platform/haptics/haptic_device.h"

namespace platform::haptics {

std::string_view generatorName(Generator g) {
  switch (g) {
    case Generator::light:
      return "light";
    case Generator::medium:
      return "medium";
    case Generator::heavy:
      return "heavy";
    case Generator::rigid:
      return "rigid";
    case Generator::soft:
      return "soft";
    case Generator::selection:
      return "selection";
  }
  return "?";
}

void RecordingHapticDevice::prepare(Generator generator) {
  calls_.push_back({Call::Kind::prepare, generator, std::nullopt, clock_.now()});
}

// Keeps the intensity as passed: an absent value stays absent and an out-of-range one is not
// clamped, so callers can be checked exactly.
void RecordingHapticDevice::impact(Generator generator, std::optional<double> intensity) {
  calls_.push_back({Call::Kind::impact, generator, intensity, clock_.now()});
}

void RecordingHapticDevice::selectionChanged() {
  calls_.push_back(
      {Call::Kind::selectionChanged, Generator::selection, std::nullopt, clock_.now()});
}

// Returns copies, so the result survives a later clear().
std::vector<RecordingHapticDevice::Call> RecordingHapticDevice::pulses() const {
  std::vector<Call> out;
  for (const Call& c : calls_)
    if (c.kind != Call::Kind::prepare) out.push_back(c);
  return out;
}

}  // namespace platform::haptics
