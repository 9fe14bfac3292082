/*
 * Small pieces are gathered in memory and larger ones passed straight to the descriptor, with
 * waiting bytes sent first so that output keeps the order of the calls.
 */
#include "cli/writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nuvix::cli {

Result<void, Error> writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(errno == EPIPE ? errors::BrokenPipe : errors::WriteFailed);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

// A capacity of 0 becomes 1. cap_ is declared before buf_, so it is already set when the array is
// sized from it.
Writer::Writer(int fd, size_t capacity)
    : fd_(fd), cap_(capacity == 0 ? 1 : capacity), buf_(new char[cap_]) {}

Result<void, Error> Writer::drain(std::string_view bytes) {
  auto r = writeAll(fd_, bytes);
  if (!r) len_ = 0;
  return r;
}

Result<void, Error> Writer::write(std::string_view bytes) {
  if (len_ + bytes.size() <= cap_) {
    if (!bytes.empty()) std::memcpy(buf_.get() + len_, bytes.data(), bytes.size());
    len_ += bytes.size();
    return Ok();
  }
  if (auto r = flush(); !r) return r;
  if (bytes.size() >= cap_) return drain(bytes);
  std::memcpy(buf_.get(), bytes.data(), bytes.size());
  len_ = bytes.size();
  return Ok();
}

Result<void, Error> Writer::flush() {
  if (len_ == 0) return Ok();
  const size_t n = len_;
  // Cleared before the write, so a failed flush cannot send the same bytes twice.
  len_ = 0;
  return writeAll(fd_, {buf_.get(), n});
}

}  // namespace nuvix::cli
