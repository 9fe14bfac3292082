// The settings file as user defaults: values by key, atomic writes of mode 0600 that keep
// the other keys, a file that is not an object never overwritten, the folder fixed at
// the first resolution.
#include "platform/defaults/user_defaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform::defaults {
namespace {

class JsonDefaultsTest : public ::testing::Test {
 protected:
  // The process id and the test's name keep tests that run side by side out of each other's
  // folder. The folder is removed here but not created, so a test that does not call write starts
  // without one.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("velmoterm-defaults-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string file() const { return (dir_ / "settings.json").string(); }
  std::string read() const {
    std::ifstream in(file());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void write(const std::string& text) {
    std::filesystem::create_directories(dir_);
    std::ofstream(file()) << text;
  }
  std::filesystem::path dir_;
};

TEST_F(JsonDefaultsTest, WritesCreateTheFolderAndAPrivateFile) {
  // Neither dir_ nor the folder below it exists yet, so the first set has two levels to create.
  JsonFileDefaults d((dir_ / "nested").string());
  EXPECT_FALSE(d.object("terminalFontSize").has_value());
  EXPECT_EQ(d.set("terminalFontSize", 12.5), std::nullopt);
  struct stat st {};
  ASSERT_EQ(::stat(d.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir_ / "nested").c_str(), &st), 0);
  // The mask keeps the bits of group and others, which must all be clear; the owner's bits are
  // left open.
  EXPECT_EQ(st.st_mode & 0077, 0u);
  EXPECT_EQ(d.object("terminalFontSize"), Value(12.5));
}

TEST_F(JsonDefaultsTest, AWriteKeepsTheOtherKeysAndLeavesNoTemporaryFile) {
  // The file starts out readable by everyone, so that the mode check further down proves something
  // about the writes that follow.
  write(R"({"ssh": {"host": "example.org", "port": 2222}, "apns_device_token": "abc"})");
  ::chmod(file().c_str(), 0644);
  JsonFileDefaults d(dir_.string());
  ASSERT_EQ(d.set("terminalFontSize", 9.0), std::nullopt);
  ASSERT_EQ(d.set("flag", true), std::nullopt);
  ASSERT_EQ(d.remove("apns_device_token"), std::nullopt);
  EXPECT_EQ(d.object("flag"), Value(true));
  EXPECT_FALSE(d.object("apns_device_token").has_value());
  const std::string text = read();
  // The search text includes the space after the colon, so it also fixes the layout that is
  // written. The port has to come back as 2222, without a fraction.
  EXPECT_NE(text.find("\"host\": \"example.org\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"port\": 2222"), std::string::npos) << text;
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // the replacement is private, whatever was before
  // The settings file is the one entry expected; a temporary file left beside it would make two.
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    entries += e.exists() ? 1 : 0;
  EXPECT_EQ(entries, 1u);
}

TEST_F(JsonDefaultsTest, AFileThatIsNoObjectIsNeverOverwritten) {
  // An object cut short, valid JSON of another kind and plain text must all be refused, each
  // leaving the file's text as it was.
  for (const std::string text : {"{\"ssh\": {\"host\": ", "[1, 2]", "not json"}) {
    write(text);
    JsonFileDefaults d(dir_.string());
    EXPECT_EQ(d.set("terminalFontSize", 9.0), WriteError::NotAnObject) << text;
    EXPECT_EQ(read(), text);
    EXPECT_FALSE(d.object("terminalFontSize").has_value());
  }
}

TEST_F(JsonDefaultsTest, AnEmptyFileTakesTheFirstValue) {
  write("");
  JsonFileDefaults d(dir_.string());
  EXPECT_EQ(d.set("a", std::string("b")), std::nullopt);
  EXPECT_EQ(d.object("a"), Value(std::string("b")));
}

TEST_F(JsonDefaultsTest, AWriteIntoAFolderItCannotMakeFails) {
  write("{}");
  // The parent of this folder is a regular file, so no directory can be made there. The relative
  // path below is refused with the same error.
  JsonFileDefaults d(file() + "/below-a-file");
  EXPECT_EQ(d.set("a", 1.0), WriteError::NoFolder);
  JsonFileDefaults relative("relative/folder");
  EXPECT_EQ(relative.set("a", 1.0), WriteError::NoFolder);
}

TEST_F(JsonDefaultsTest, OtherJsonValuesReadAsTheirText) {
  write(R"({"n": 3, "o": {"k": 1}, "z": null})");
  JsonFileDefaults d(dir_.string());
  // Numbers read as doubles, even when written as integers, and a nested object as compact JSON
  // without spaces. A null reads like a key that is absent.
  EXPECT_EQ(d.object("n"), Value(3.0));
  EXPECT_EQ(d.object("o"), Value(std::string(R"({"k":1})")));
  EXPECT_FALSE(d.object("z").has_value());
}

TEST(SettingsFolder, ResolvedFromTheEnvironmentOnceAndKept) {
  // The first call of settingsDirectory in the process fixes its answer, so this test depends on
  // no earlier code in the same process having asked for it. The environment it sets stays changed
  // for whatever runs afterwards.
  setenv("XDG_CONFIG_HOME", "/first/config", 1);
  const auto first = settingsDirectory();
  EXPECT_EQ(first, "/first/config/velmoterm");
  setenv("XDG_CONFIG_HOME", "/somewhere/else", 1);
  EXPECT_EQ(settingsDirectory(), first);
  // This function reads the environment at each call, unlike the one above it.
  EXPECT_EQ(settingsDirectoryFromEnvironment(), "/somewhere/else/velmoterm");
  // A relative XDG_CONFIG_HOME is passed over in favour of .config below HOME.
  setenv("XDG_CONFIG_HOME", "relative", 1);
  setenv("HOME", "/home/me", 1);
  EXPECT_EQ(settingsDirectoryFromEnvironment(), "/home/me/.config/velmoterm");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", "", 1);
  EXPECT_EQ(settingsDirectoryFromEnvironment(), std::nullopt);
}

}  // namespace
}  // namespace platform::defaults
