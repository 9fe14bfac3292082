// A fallback miss opens the font it found with the grid's lock released, so the other
// users of the grid (renderers drawing, hits on other threads) go on meanwhile.
//
// The child runs with a private fontconfig whose one font, DejaVu Sans Mono, is replaced by
// a FIFO once the grid is built: fontconfig still names the file, and FreeType's open of it
// blocks until this test opens the FIFO's other end. While the miss is held there, the
// test takes the grid's lock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "font/grid_fixture.h"
#include "font/hermetic_fonts.h"
#include "support/child_process.h"
#include "support/log_capture.h"

namespace nuvix::font {
namespace {

constexpr const char* kConfVar = "NUVIX_TEST_FIFO_FONTCONFIG";
constexpr uint32_t kArmenian = 0x0531;  // DejaVu Sans Mono has it, the built-in faces do not

// The FIFO's writing end, opened once a reader holds the other end; -1 after the deadline.
int openWhenRead(const std::string& fifo) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0 || errno != ENXIO) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

TEST(FallbackLockChild, TheGridIsFreeWhileTheFoundFontIsOpened) {
  const char* conf = std::getenv(kConfVar);
  if (conf == nullptr) GTEST_SKIP() << "runs only as the FIFO-font child";
  setenv("FONTCONFIG_FILE", conf, 1);

  SharedGridSet set;
  auto ref = set.ref(testing::fontConfig({}), testing::kGridSize);
  ASSERT_TRUE(ref) << errorName(ref.error());
  SharedGrid& grid = *ref->grid;

  const std::string font =
      (std::filesystem::path(conf).parent_path() / "fonts" / "DejaVuSansMono.ttf").string();
  ASSERT_TRUE(std::filesystem::remove(font));
  ASSERT_EQ(::mkfifo(font.c_str(), 0600), 0);

  nuvix::testing::LogCapture logs;
  auto miss = std::async(std::launch::async,
                         [&] { return grid.getIndex(kArmenian, Style::regular, std::nullopt); });
  const int fd = openWhenRead(font);
  ASSERT_GE(fd, 0) << "the miss never opened the font fontconfig found";
  const bool free = grid.lock.try_lock();
  if (free) grid.lock.unlock();
  ::close(fd);  // the font is empty: FreeType refuses it and the miss goes on
  ASSERT_EQ(miss.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(free) << "the grid's lock was held while the font was opened";

  auto index = miss.get();
  ASSERT_TRUE(index);
  EXPECT_TRUE(
      logs.hasStderrLine("warning(discovery): font file could not be loaded, skipping it "
                         "path=" +
                         font + " err=error.FontInitFailure"))
      << logs.stderrText();
  // The answer was cached as any other: the next lookup is a hit and opens nothing.
  auto again = grid.getIndex(kArmenian, Style::regular, std::nullopt);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *index);
}

TEST(FallbackLock, AMissOpensTheFoundFontWithoutTheGridsLock) {
  namespace fs = std::filesystem;
  const fs::path root =
      fs::temp_directory_path() / ("nuvix-fifo-font-" + std::to_string(::getpid()));
  const std::string conf = nuvix::testing::privateFontconfig(root, "DejaVuSansMono.ttf");
  ASSERT_FALSE(conf.empty());
  const int status = nuvix::testing::rerunSelf(
      "FallbackLockChild.*", {std::string(kConfVar) + "=" + conf}, {"FONTCONFIG_FILE"});
  fs::remove_all(root);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's test failed";
}

}  // namespace
}  // namespace nuvix::font
