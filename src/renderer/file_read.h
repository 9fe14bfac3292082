// Reading a whole file the renderer was configured with (a background image, a custom
// shader) into memory, up to a size limit. The file is opened without blocking and must
// be a regular file: a FIFO, a device such as /dev/zero or a socket is refused before a
// byte is read, so a configuration cannot make the renderer wait or read without end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "datastruct/result.h"

namespace nuvix::renderer {

enum class FileError : uint8_t {
  FileNotFound,
  AccessDenied,
  IsDir,
  NotAFile,  // a FIFO, device or socket: no regular file
  FileTooBig,
  InputOutput,
  OutOfMemory,
  Unexpected,
};
std::string_view errorName(FileError e);

// Where opening failed and where reading failed are told apart: the callers log them
// differently.
struct FileFailure {
  enum class Stage : uint8_t { open, read };
  Stage stage;
  FileError error;
};

// The whole regular file at `path` (relative to the working directory when not absolute),
// at most `max` bytes; a larger file fails with FileTooBig, anything but a regular file
// with IsDir or NotAFile.
Result<std::string, FileFailure> readWholeFile(const std::string& path, size_t max);

// What identifies a file's content without reading it: a file rewritten, replaced or
// renamed over gets another stamp.
struct FileStamp {
  bool exists = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;

  static FileStamp of(const std::string& path);
  bool operator==(const FileStamp&) const = default;
};

}  // namespace nuvix::renderer
