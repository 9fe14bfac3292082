/*
 * Checks that everything which is not a rumble device is turned away, and that the app-level
 * factory then falls back to a null device. Each test fills a scratch directory with made-up
 * "event" entries and passes it in place of the system's input directory, so the result does not
 * depend on the hardware of the machine.
 */
#include "platform/haptics/evdev_rumble.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/log/logger.h"

namespace platform::haptics {
namespace {

class EvdevRumbleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep test processes running side by side out of each other's
    // entries.
    dir_ = std::filesystem::temp_directory_path() /
           ("velmoterm-rumble-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

// Only input devices that offer rumble are used: a pulse is never written into a file, a
// pipe or a character device of another kind.
TEST_F(EvdevRumbleTest, AnythingButARumbleDeviceIsRefused) {
  const auto file = dir_ / "event0";
  std::ofstream(file) << "";
  // Nobody holds the other end, so an opener that waited for a peer would hang in the loop below.
  ASSERT_EQ(mkfifo((dir_ / "event1").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/null", dir_ / "event2");
  std::filesystem::create_directory(dir_ / "event3");

  for (const char* name : {"event0", "event1", "event2", "event3", "missing"})
    EXPECT_FALSE(EvdevRumbleDevice::open((dir_ / name).string())) << name;
  EXPECT_FALSE(EvdevRumbleDevice::openFirst(dir_.string()));
  EXPECT_FALSE(EvdevRumbleDevice::openFirst((dir_ / "missing").string()));
  // Still empty: the refusal came before anything was written.
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
}

TEST_F(EvdevRumbleTest, WithoutARumbleDeviceTheAppGetsNoneAndOneLogLine) {
  std::ofstream(dir_ / "event0") << "";
  log::CaptureSink logs;
  log::setSink(&logs);
  const std::unique_ptr<HapticDevice> device = openSystemHapticDevice(dir_.string());
  // The sink is a local, so it is detached before it goes out of scope.
  log::setSink(nullptr);
  EXPECT_NE(dynamic_cast<NullHapticDevice*>(device.get()), nullptr);
  EXPECT_EQ(logs.texts("app"), std::vector<std::string>{"haptics: no force-feedback device"});
}

}  // namespace
}  // namespace platform::haptics
