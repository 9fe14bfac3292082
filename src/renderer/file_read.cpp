#include "renderer/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace nuvix::renderer {

namespace {

FileError fromErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return FileError::FileNotFound;
    case EACCES:
    case EPERM:
      return FileError::AccessDenied;
    case EISDIR:
      return FileError::IsDir;
    case EIO:
      return FileError::InputOutput;
    case ENOMEM:
      return FileError::OutOfMemory;
    default:
      return FileError::Unexpected;
  }
}

// Closes the descriptor on every way out.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string_view errorName(FileError e) {
  switch (e) {
    case FileError::FileNotFound:
      return "FileNotFound";
    case FileError::AccessDenied:
      return "AccessDenied";
    case FileError::IsDir:
      return "IsDir";
    case FileError::NotAFile:
      return "NotAFile";
    case FileError::FileTooBig:
      return "FileTooBig";
    case FileError::InputOutput:
      return "InputOutput";
    case FileError::OutOfMemory:
      return "OutOfMemory";
    case FileError::Unexpected:
      return "Unexpected";
  }
  return "Unexpected";
}

Result<std::string, FileFailure> readWholeFile(const std::string& path, size_t max) {
  using Stage = FileFailure::Stage;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (file.fd < 0) return Err(FileFailure{Stage::open, fromErrno(errno)});
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return Err(FileFailure{Stage::read, fromErrno(errno)});
  if (S_ISDIR(st.st_mode)) return Err(FileFailure{Stage::read, FileError::IsDir});
  if (!S_ISREG(st.st_mode)) return Err(FileFailure{Stage::read, FileError::NotAFile});
  if (st.st_size > 0 && static_cast<uint64_t>(st.st_size) > max)
    return Err(FileFailure{Stage::read, FileError::FileTooBig});

  std::string data;
  try {
    data.resize(st.st_size > 0 ? static_cast<size_t>(st.st_size) : 4096);
  } catch (const std::bad_alloc&) {
    return Err(FileFailure{Stage::read, FileError::OutOfMemory});
  }
  // The size may change while reading: read to the end, never past `max`.
  size_t used = 0;
  for (;;) {
    if (used == data.size()) {
      if (used > max) return Err(FileFailure{Stage::read, FileError::FileTooBig});
      try {
        data.resize(std::min(data.size() * 2, max + 1));
      } catch (const std::bad_alloc&) {
        return Err(FileFailure{Stage::read, FileError::OutOfMemory});
      }
    }
    const ssize_t n = ::read(file.fd, data.data() + used, data.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(FileFailure{Stage::read, fromErrno(errno)});
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  if (used > max) return Err(FileFailure{Stage::read, FileError::FileTooBig});
  data.resize(used);
  return data;
}

FileStamp FileStamp::of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  FileStamp s;
  s.exists = true;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.size = static_cast<uint64_t>(st.st_size);
  s.mtime_ns = int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
  s.ctime_ns = int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec;
  return s;
}

}  // namespace nuvix::renderer
