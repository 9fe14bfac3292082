// A fontconfig configuration that sees a fixed set of font files and nothing else of the
// machine, so discovery answers the same everywhere. The files (NUVIX_TEST_FONT_FILES,
// set by the build) are linked into a fresh directory, a configuration listing only that
// directory is written beside it, and FONTCONFIG_FILE points at it before fontconfig
// first loads its configuration.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

namespace nuvix::testing {

// The path of one of the fixed font files, by its file name.
inline std::string testFontFile(const std::string& name) {
  std::stringstream files(NUVIX_TEST_FONT_FILES);
  for (std::string file; std::getline(files, file, ':');)
    if (std::filesystem::path(file).filename() == name) return file;
  return {};
}

inline void useHermeticFonts() {
  static std::once_flag once;
  std::call_once(once, [] {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("nuvix-fonts-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "fonts");
    fs::create_directories(root / "cache");
    std::stringstream files(NUVIX_TEST_FONT_FILES);
    for (std::string file; std::getline(files, file, ':');)
      fs::create_symlink(file, root / "fonts" / fs::path(file).filename());
    std::ofstream conf(root / "fonts.conf");
    conf << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
         << "<fontconfig>\n  <dir>" << (root / "fonts").string() << "</dir>\n"
         << "  <cachedir>" << (root / "cache").string() << "</cachedir>\n</fontconfig>\n";
    conf.close();
    setenv("FONTCONFIG_FILE", (root / "fonts.conf").c_str(), 1);
    static const fs::path created = root;
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(created, ignored);
    });
  });
}

}  // namespace nuvix::testing
