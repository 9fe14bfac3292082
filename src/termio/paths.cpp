/*
 * Joins path pieces within a size limit, and tests paths by opening them and closing them at once.
 */
#include "termio/paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace nuvix::termio::paths {
namespace {

Result<void, os::FsError> openAndClose(const std::string& path, int flags) {
  // The terminating zero needs a byte too, so the longest path accepted is 1023 bytes; join()
  // allows 1024, and such a result ends here as NameTooLong.
  if (path.size() >= kBufferSize) return Err(os::FsError::NameTooLong);
  const int fd = ::openat(AT_FDCWD, path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return Err(os::fsErrorFromErrno(errno));
  ::close(fd);
  return ok();
}

}  // namespace

Result<std::string, Error> join(std::initializer_list<std::string_view> pieces) {
  size_t total = 0;
  for (std::string_view p : pieces)
    total += p.size();
  if (total > kBufferSize) return Err(Error::NoSpaceLeft);
  try {
    std::string out;
    out.reserve(total);
    // Pieces are joined as given, with no separator added: "/a" and "b" give "/ab".
    for (std::string_view p : pieces)
      out += p;
    return out;
  } catch (const std::bad_alloc&) {
    return Err(Error::OutOfMemory);
  }
}

Result<void, os::FsError> openDir(const std::string& path) {
  return openAndClose(path, O_RDONLY | O_DIRECTORY);
}

Result<void, os::FsError> openFile(const std::string& path) {
  return openAndClose(path, O_RDONLY);
}

}  // namespace nuvix::termio::paths
