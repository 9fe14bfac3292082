// Configuration files: opening and loading one file, the two default files (with the
// template written when neither exists), the includes named by `config-file`, the
// directories searched for themes, and the user's file for an editor.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"
#include "config/load_error.h"

namespace nuvix::config {

// A file descriptor closed when it goes out of scope.
class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  File(File&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  File& operator=(File&& o) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// The kind name of a file that is not a regular file ("directory", "named_pipe", ...).
std::string_view fileKindName(unsigned mode);

// Opens a path read-only without blocking (a FIFO or a device never stalls the load).
// The result only opens; it does not check the kind.
Result<File, LoadError> openReadOnly(std::string_view path);

// Opens a configuration file: FileNotFound (not logged), FileOpenFailed (logged),
// NotAFile, FileIsEmpty, or a regular file with contents.
Result<File, LoadError> openConfigFile(std::string_view path);

// Loads one file by path; something that is not a regular file is logged and skipped.
Result<void, LoadError> loadFile(Config& config, Allocator allocator, std::string_view path);
// Loads an open file; `path` locates its diagnostics and is the base of relative paths.
Result<void, LoadError> loadFsFile(Config& config, Allocator allocator, int fd,
                                   std::string_view path);

enum class OptionalFileResult : uint8_t { loaded, not_found, failed };
OptionalFileResult loadOptionalFile(Config& config, Allocator allocator, std::string_view path);

// The legacy and the new default file, in the user's configuration directory.
Result<std::string, LoadError> defaultFilePath(bool legacy);
// Loads both default files; when neither exists, writes the template to the new one.
Result<void, LoadError> loadDefaultFiles(Config& config, Allocator allocator);
// The text of the template file created at `path`.
std::string templateText(std::string_view path);

// Loads every file `config-file` names, and those the loaded files add.
Result<void, LoadError> loadRecursiveFiles(Config& config, Allocator allocator);

// The user's configuration file, created empty (with its directory) when missing.
Result<std::string, LoadError> openPath();

// Creates a directory and its missing parents (mode 0755).
Result<void, LoadError> makePath(std::string_view dir);

namespace theme {

enum class Location : uint8_t { user, resources };

// The user's themes directory, then the "themes" directory of the resources directory;
// a location that cannot be found is skipped.
class LocationIterator {
 public:
  struct Entry {
    std::string dir;
    Location location;
  };
  Result<std::optional<Entry>, LoadError> next();
  void reset() { position_ = 0; }

 private:
  int position_ = 0;
};

}  // namespace theme

}  // namespace nuvix::config
