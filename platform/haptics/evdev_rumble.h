// Haptic pulses as force-feedback rumble of a Linux input device (a game pad or a phone's
// vibration motor), where one offers it. Each generator is a short rumble on the strong
// (low-frequency) or the weak (high-frequency) motor, scaled by the pulse's intensity.
// Only character devices that report FF_RUMBLE are used; anything else is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/haptics/haptic_device.h"

namespace platform::haptics {

class EvdevRumbleDevice final : public HapticDevice {
 public:
  // The device at `path` when it is an input device with rumble that may be opened for
  // writing; none otherwise.
  static std::unique_ptr<EvdevRumbleDevice> open(const std::string& path);
  // The first such device among the event* nodes of `directory`, in name order.
  static std::unique_ptr<EvdevRumbleDevice> openFirst(const std::string& directory = "/dev/input");

  // The node it was opened from.
  const std::string& path() const { return path_; }

  ~EvdevRumbleDevice() override;
  EvdevRumbleDevice(const EvdevRumbleDevice&) = delete;
  EvdevRumbleDevice& operator=(const EvdevRumbleDevice&) = delete;

  // The effect stays uploaded on the device: nothing to prepare.
  void prepare(Generator) override {}
  bool preparesAhead() const override { return false; }
  // A failed pulse is dropped: feedback is never worth an error.
  void impact(Generator generator, std::optional<double> intensity) override;
  void selectionChanged() override { impact(Generator::selection, 0.3); }

 private:
  EvdevRumbleDevice(int fd, int16_t effect, std::string path)
      : fd_(fd), effect_(effect), path_(std::move(path)) {}
  int fd_;
  int16_t effect_;
  std::string path_;
};

// The app's haptic device: the first input device under `directory` that offers
// force-feedback rumble (EvdevRumbleDevice::openFirst), else a NullHapticDevice. Logs
// once which it is: "haptics: rumble on <path>" or "haptics: no force-feedback device".
std::unique_ptr<HapticDevice> openSystemHapticDevice(const std::string& directory = "/dev/input");

}  // namespace platform::haptics
