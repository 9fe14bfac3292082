// Haptic feedback generators: five impact generators by feel (light, medium, heavy, rigid,
// soft) and one selection generator. A device is prepared ahead of use so that the next
// pulse starts without delay, then fires impacts of a given intensity.
//
// Backends: NullHapticDevice (a machine without a haptic actuator), RecordingHapticDevice
// (tests: every call with the time it came), EvdevRumbleDevice (a Linux input device
// that offers force-feedback rumble).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/dispatch/main_queue.h"

namespace platform::haptics {

enum class Generator : uint8_t { light, medium, heavy, rigid, soft, selection };

std::string_view generatorName(Generator g);

// Main thread only.
class HapticDevice {
 public:
  virtual ~HapticDevice() = default;
  virtual void prepare(Generator generator) = 0;
  // Whether prepare() readies anything; a device without it needs no keeping warm.
  virtual bool preparesAhead() const { return true; }
  // One pulse of an impact generator; `intensity` is a fraction of full strength (0 to 1),
  // none for the generator's own strength.
  virtual void impact(Generator generator, std::optional<double> intensity) = 0;
  // One tick of the selection generator.
  virtual void selectionChanged() = 0;
};

class NullHapticDevice final : public HapticDevice {
 public:
  void prepare(Generator) override {}
  bool preparesAhead() const override { return false; }
  void impact(Generator, std::optional<double>) override {}
  void selectionChanged() override {}
};

class RecordingHapticDevice final : public HapticDevice {
 public:
  struct Call {
    enum class Kind : uint8_t { prepare, impact, selectionChanged };
    Kind kind;
    Generator generator;
    std::optional<double> intensity;
    dispatch::Instant at;
    bool operator==(const Call&) const = default;
  };

  explicit RecordingHapticDevice(const dispatch::Clock& clock) : clock_(clock) {}
  void prepare(Generator generator) override;
  void impact(Generator generator, std::optional<double> intensity) override;
  void selectionChanged() override;

  const std::vector<Call>& calls() const { return calls_; }
  // The impacts and selection ticks only, in order.
  std::vector<Call> pulses() const;
  void clear() { calls_.clear(); }

 private:
  const dispatch::Clock& clock_;
  std::vector<Call> calls_;
};

}  // namespace platform::haptics
