// A fresh temporary directory for crash files, removed with its files at the end.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace nuvix::testing {

class CrashDir {
 public:
  CrashDir() {
    std::string tmpl = "/tmp/nuvix-crash-XXXXXX";
    // mkdtemp replaces the X's inside tmpl itself, so tmpl then holds the real name. On failure
    // the path stays empty, which a test can check and removeAll ignores.
    path_ = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
  }
  ~CrashDir() { removeAll(path_); }
  CrashDir(const CrashDir&) = delete;
  CrashDir& operator=(const CrashDir&) = delete;

  const std::string& path() const { return path_; }

  // Names of the entries of `dir`, without "." and "..".
  static std::vector<std::string> list(const std::string& dir) {
    std::vector<std::string> names;
    // A directory that can't be opened gives an empty list, the same as an empty one.
    if (DIR* d = ::opendir(dir.c_str())) {
      while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
      }
      ::closedir(d);
    }
    return names;
  }
  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  static void removeAll(const std::string& dir) {
    if (dir.empty()) return;
    for (const auto& n : list(dir)) {
      const std::string p = dir + "/" + n;
      struct stat st {};
      // lstat doesn't follow symbolic links, so a link to a directory is unlinked and its target
      // is left alone. Subdirectories are emptied first because rmdir refuses a directory that
      // still has entries.
      if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        removeAll(p);
      else
        ::unlink(p.c_str());
    }
    ::rmdir(dir.c_str());
  }
  std::string path_;
};

}  // namespace nuvix::testing
