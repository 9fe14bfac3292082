// The temporary files of dictation recordings: each one "velmoterm-dictation-<UUID>.m4a",
// made 0600 with O_EXCL in a directory of our own (0700) below the temporary directory,
// so that no other user can read a recording or plant a file in its place.
#pragma once

#include <string>

#include "runtime/result.h"

namespace velmoterm::input {

class DictationFiles {
 public:
  // `parent` is the temporary directory; the private one is made in it on first use.
  explicit DictationFiles(std::string parent);
  ~DictationFiles();  // removes the private directory when it is empty
  DictationFiles(const DictationFiles&) = delete;
  DictationFiles& operator=(const DictationFiles&) = delete;

  // A new empty file's path, or the failure's description.
  runtime::Result<std::string, std::string> create();
  // Deletes the file; the failure's description, empty on success.
  static std::string remove(const std::string& path);
  const std::string& directory() const { return directory_; }

 private:
  std::string parent_;
  std::string directory_;  // empty until made
};

// A random (version 4) UUID in upper-case canonical form.
std::string makeUuid();

}  // namespace velmoterm::input
