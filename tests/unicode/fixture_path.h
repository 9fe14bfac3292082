// Where the unicode tests find their fixtures: $NUVIX_FIXTURES/unicode, or the source tree's
// tests/fixtures/unicode when the variable is unset (running a test binary by hand).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace nuvix::unicode {

inline std::filesystem::path unicodeFixture(const std::string& name) {
  if (const char* dir = std::getenv("NUVIX_FIXTURES"); dir && *dir)
    return std::filesystem::path(dir) / "unicode" / name;
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures" / "unicode" /
         name;
}

}  // namespace nuvix::unicode
