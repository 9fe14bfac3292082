// A folder of this test process's own for the files a test writes (pictures, shaders).
// ctest runs every test as its own process, several at once, and tests that share a file
// name under the common temporary folder would read, rewrite or delete each other's.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace nuvix::renderer::testing {

// The folder, ending in a slash; made on first use, removed at exit once empty.
inline const std::string& scratchDir() {
  struct Dir {
    std::string path = ::testing::TempDir() + "nuvix_renderer_" + std::to_string(::getpid()) + "/";
    Dir() { ::mkdir(path.c_str(), 0700); }
    ~Dir() { ::rmdir(path.c_str()); }
  };
  static const Dir dir;
  return dir.path;
}

}  // namespace nuvix::renderer::testing
