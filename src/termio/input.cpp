/*
 * Turns configured entries into bytes queued on a backend, in two stages. open() gets a descriptor
 * for each path entry; write() then walks the list in order, queueing literal text as it stands
 * and each file after reading it to the end. Calling write() with a file not yet opened fails,
 * because its descriptor is still -1. The entries own their descriptors, which are closed through
 * closeAll().
 */
#include "termio/input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "os/fs_error.h"
#include "os/log.h"

namespace nuvix::termio {

namespace {
constexpr log::Scoped kLog{"io_exec"};

std::span<const uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

enum class ReadError : uint8_t { InputOutput, StreamTooLong, OutOfMemory };
std::string_view errorName(ReadError e) {
  switch (e) {
    case ReadError::InputOutput:
      return "InputOutput";
    case ReadError::StreamTooLong:
      return "StreamTooLong";
    case ReadError::OutOfMemory:
      return "OutOfMemory";
  }
  return "InputOutput";
}

// The size check runs before the append, so out never grows past max and the subtraction cannot
// wrap. With max 10 and 8 bytes held, a read of 2 is kept and a read of 3 gives StreamTooLong;
// exactly max bytes followed by end of file succeeds.
Result<std::string, ReadError> readWhole(int fd, size_t max) {
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(ReadError::InputOutput);
    }
    if (n == 0) return out;
    if (static_cast<size_t>(n) > max - out.size()) return Err(ReadError::StreamTooLong);
    try {
      out.append(buf, static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
      return Err(ReadError::OutOfMemory);
    }
  }
}
}  // namespace

InputEntries::InputEntries(const config::RepeatableReadableIO& input) {
  for (const config::ReadableIO& e : input.list)
    add(e.tag == config::ReadableIO::Tag::path, std::string(e.text));
}

InputEntries& InputEntries::operator=(InputEntries&& other) noexcept {
  if (this != &other) {
    closeAll();
    entries_ = std::move(other.entries_);
    other.entries_.clear();
  }
  return *this;
}

void InputEntries::closeAll() {
  for (Entry& e : entries_) {
    if (e.fd >= 0) ::close(e.fd);
    // Marking the entry closed keeps a later closeAll() from closing a number the system has since
    // reused.
    e.fd = -1;
  }
}

Result<void, IoError> InputEntries::open() {
  for (Entry& e : entries_) {
    if (!e.path || e.fd >= 0) continue;
    const int fd = ::open(e.bytes.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      kLog.warn("failed to open input file={} err={}", e.bytes, os::fsErrorFromErrno(errno));
      // Files opened before this one are closed too, so a failed open() leaves no entry holding a
      // descriptor.
      closeAll();
      return Err(IoError{"InputNotFound"});
    }
    e.fd = fd;
  }
  return ok();
}

Result<void, IoError> InputEntries::write(Backend& backend) {
  for (Entry& e : entries_) {
    if (!e.path) {
      if (auto r = backend.queueWrite(bytesOf(e.bytes), false); !r) {
        kLog.warn("failed to queue input string err={}", r.error());
        return Err(IoError{"InputFailed"});
      }
      continue;
    }
    auto contents = readWhole(e.fd, kMaxFileBytes);
    if (!contents) {
      kLog.warn("failed to read input file err={}", contents.error());
      return Err(IoError{"InputFailed"});
    }
    if (auto r = backend.queueWrite(bytesOf(*contents), false); !r) {
      kLog.warn("failed to queue input file err={}", r.error());
      return Err(IoError{"InputFailed"});
    }
  }
  closeAll();
  return ok();
}

}  // namespace nuvix::termio
