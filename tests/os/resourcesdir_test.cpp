/*
 * Checks how the resources directory is found: the environment variable comes first, and otherwise
 * a walk climbs from the executable's path towards the root. A search that finds nothing is a
 * success holding no value, while a path too long for the buffer is an error.
 */
#include "os/resourcesdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "os/scoped_env.h"
#include "os/temp_dir.h"

namespace nuvix::os::resourcesdir {
namespace {

TEST(ResourcesDir, WalkWithoutResourcesReachesTheRootAndFindsNothing) {
  // Every probe of the root is built from an empty base; no resources anywhere above.
  auto r = detail::walkFrom("/no/such/prefix/bin/velmoterm");
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->has_value());
  r = detail::walkFrom("/velmoterm");
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->has_value());
}

TEST(ResourcesDir, MaybeDirWithAnEmptyBaseStartsAtTheRoot) {
  Buffer buffer;
  auto r = maybeDir(buffer, {}, "proc", "self");
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ(**r, "/proc");
  auto missing = maybeDir(buffer, {}, "no-such-dir", "x");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());
  // The base alone has as many characters as the buffer size, so no room is left for the joined
  // names.
  EXPECT_EQ(maybeDir(buffer, std::string(kBufferSize, 'a'), "share", "x").error(),
            Error::NoSpaceLeft);
}

TEST(ResourcesDir, FindsShareAboveTheExecutable) {
  auto t = TempDir::init();
  ASSERT_TRUE(t.ok());
  char real[4096];
  // Resolving the descriptor's link under /proc gives the directory's absolute path. realpath
  // needs room for PATH_MAX bytes, 4096 on Linux.
  ASSERT_NE(::realpath(("/proc/self/fd/" + std::to_string(t->dirFd())).c_str(), real), nullptr);
  const std::string root = real;
  ASSERT_EQ(::mkdir((root + "/share").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((root + "/share/terminfo").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((root + "/share/terminfo/x").c_str(), 0700), 0);
  // This terminfo entry is what marks the directory as found. Neither bin/velmoterm nor
  // share/nuvix is created, so the walk needs neither to exist.
  std::ofstream(root + "/share/terminfo/x/xterm-nuvix") << "entry";
  auto r = detail::walkFrom(root + "/bin/velmoterm");
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ(**r, root + "/share/nuvix");
}

TEST(ResourcesDir, EnvironmentWins) {
  testing::ScopedEnv env("NUVIX_RESOURCES_DIR", "/somewhere/else");
  auto r = find();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->value_or(""), "/somewhere/else");
}

}  // namespace
}  // namespace nuvix::os::resourcesdir
