#include "ssh/settings_file.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace velmoterm::ssh {

using nuvix::Err;

std::string_view errorName(FileError e) {
  switch (e) {
    case FileError::Missing:
      return "Missing";
    case FileError::Unreadable:
      return "Unreadable";
    case FileError::TooOpen:
      return "TooOpen";
  }
  return "Unknown";
}

namespace {

constexpr size_t kMaxFileSize = 1 << 20;

nuvix::Result<std::string, FileError> readFile(const std::string& path, bool secret) {
  // Without O_NONBLOCK the open of a FIFO would wait for a writer, for ever; a regular
  // file reads the same either way.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return Err(errno == ENOENT ? FileError::Missing : FileError::Unreadable);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) > kMaxFileSize) {
    ::close(fd);
    return Err(FileError::Unreadable);
  }
  // Another user who may write the file could put a key of their own in it.
  if (secret && (st.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0) {
    ::close(fd);
    return Err(FileError::TooOpen);
  }
  std::string text;
  text.reserve(static_cast<size_t>(st.st_size));  // no reallocation leaves copies behind
  std::array<char, 4096> chunk;
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || text.size() + static_cast<size_t>(n) > kMaxFileSize) {
      sodium_memzero(chunk.data(), chunk.size());
      sodium_memzero(text.data(), text.size());
      ::close(fd);
      return Err(FileError::Unreadable);
    }
    if (n == 0) break;
    text.append(chunk.data(), static_cast<size_t>(n));
  }
  sodium_memzero(chunk.data(), chunk.size());
  ::close(fd);
  return text;
}

}  // namespace

nuvix::Result<std::string, FileError> readSettingsFile(const std::string& path) {
  return readFile(path, false);
}

nuvix::Result<std::string, FileError> readSecretFile(const std::string& path) {
  return readFile(path, true);
}

}  // namespace velmoterm::ssh
