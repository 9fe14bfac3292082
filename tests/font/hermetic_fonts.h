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

// A fontconfig configuration of its own under `root` whose one font is a copy of the
// fixed font file `name`, indexed into its cache: a child process pointed at the returned
// configuration file (FONTCONFIG_FILE) lists that font and no other, and the test may then
// damage or replace the copy behind fontconfig's back. Empty when fc-cache failed.
inline std::string privateFontconfig(const std::filesystem::path& root, const std::string& name) {
  namespace fs = std::filesystem;
  fs::remove_all(root);
  fs::create_directories(root / "fonts");
  fs::create_directories(root / "cache");
  fs::copy_file(testFontFile(name), root / "fonts" / name);
  const fs::path conf = root / "fonts.conf";
  std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                      << "<fontconfig><dir>" << (root / "fonts").string() << "</dir><cachedir>"
                      << (root / "cache").string() << "</cachedir></fontconfig>\n";
  const std::string index = "FONTCONFIG_FILE='" + conf.string() + "' fc-cache '" +
                            (root / "fonts").string() + "' >/dev/null 2>&1";
  if (std::system(index.c_str()) != 0) return {};
  return conf.string();
}

}  // namespace nuvix::testing
