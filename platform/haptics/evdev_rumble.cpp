/*
 * Plays haptic pulses through the Linux force-feedback interface, using one effect slot per opened
 * device. Opening probes a node for rumble support and uploads a first effect, from which the
 * kernel assigns the id kept for the object's lifetime. Each impact rewrites that effect with the
 * motor shares and length of its generator, then writes a play event to start it. Destruction
 * removes the effect before closing the descriptor.
 */
#include "platform/haptics/evdev_rumble.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "platform/log/logger.h"

namespace platform::haptics {

namespace {

struct Rumble {
  double strong;  // share of the strong motor, 0…1
  double weak;
  uint16_t milliseconds;
};

// Light and soft pulses on the quick weak motor, heavy and rigid ones on the strong one.
Rumble rumbleOf(Generator g) {
  switch (g) {
    case Generator::light:
      return {0, 1, 15};
    case Generator::medium:
      return {0.6, 0.6, 20};
    case Generator::heavy:
      return {1, 0.4, 30};
    case Generator::rigid:
      return {1, 0, 12};
    case Generator::soft:
      return {0, 0.8, 25};
    case Generator::selection:
      return {0, 1, 8};
  }
  return {0, 1, 15};
}

// Scales a motor share to the 16-bit range. The clamp keeps an intensity above 1 or below 0 from
// wrapping in the cast: share 1 at intensity 0.5 gives 32768, and at intensity 2 gives 65535.
uint16_t magnitude(double share, double intensity) {
  const double v = std::clamp(share * intensity, 0.0, 1.0);
  return static_cast<uint16_t>(std::lround(v * 0xFFFF));
}

ff_effect rumbleEffect(int16_t id, Generator g, double intensity) {
  const Rumble r = rumbleOf(g);
  ff_effect e{};
  e.type = FF_RUMBLE;
  e.id = id;
  e.replay.length = r.milliseconds;
  e.u.rumble.strong_magnitude = magnitude(r.strong, intensity);
  e.u.rumble.weak_magnitude = magnitude(r.weak, intensity);
  return e;
}

// Reads the device's force-feedback capability bitmap and tests one bit. FF_RUMBLE is 0x50, so
// with 64-bit words it is bit 16 of word 1.
bool hasRumble(int fd) {
  std::array<unsigned long, FF_MAX / (8 * sizeof(unsigned long)) + 1> bits{};
  if (ioctl(fd, EVIOCGBIT(EV_FF, sizeof bits), bits.data()) < 0) return false;
  constexpr size_t perWord = 8 * sizeof(unsigned long);
  return (bits[FF_RUMBLE / perWord] >> (FF_RUMBLE % perWord)) & 1UL;
}

}  // namespace

std::unique_ptr<EvdevRumbleDevice> EvdevRumbleDevice::open(const std::string& path) {
  // O_NOCTTY matters because the path may name a terminal, which must not become the controlling
  // one before the checks below refuse it.
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !hasRumble(fd)) {
    ::close(fd);
    return nullptr;
  }
  ff_effect effect = rumbleEffect(-1, Generator::light, 1);  // the device picks the id
  if (ioctl(fd, EVIOCSFF, &effect) < 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<EvdevRumbleDevice>(new EvdevRumbleDevice(fd, effect.id, path));
}

std::unique_ptr<EvdevRumbleDevice> EvdevRumbleDevice::openFirst(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(directory.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.rfind("event", 0) == 0) names.push_back(name);
    }
    closedir(dir);
  }
  // The order is by text, not by number: event10 is tried before event2.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names)
    if (auto device = open(directory + "/" + name)) return device;
  return nullptr;
}

EvdevRumbleDevice::~EvdevRumbleDevice() {
  ioctl(fd_, EVIOCRMFF, static_cast<int>(effect_));
  ::close(fd_);
}

// Uploading under the existing id changes the effect in place, so repeated pulses take no further
// slots on the device.
void EvdevRumbleDevice::impact(Generator generator, std::optional<double> intensity) {
  ff_effect effect = rumbleEffect(effect_, generator, intensity.value_or(1));
  if (ioctl(fd_, EVIOCSFF, &effect) < 0) return;
  input_event play{};
  play.type = EV_FF;
  play.code = static_cast<uint16_t>(effect_);
  play.value = 1;
  [[maybe_unused]] const ssize_t written = ::write(fd_, &play, sizeof play);
}

std::unique_ptr<HapticDevice> openSystemHapticDevice(const std::string& directory) {
  constexpr log::Logger kHapticsLog{"app"};
  if (std::unique_ptr<EvdevRumbleDevice> device = EvdevRumbleDevice::openFirst(directory)) {
    kHapticsLog.info("haptics: rumble on {}", log::pub(device->path()));
    return device;
  }
  kHapticsLog.info("haptics: no force-feedback device");
  return std::make_unique<NullHapticDevice>();
}

}  // namespace platform::haptics
