// A buffered writer on a file descriptor, as every action writes its output: the bytes
// collect in a buffer of the size the action chooses and go out when it is full and on
// flush(). A failed write(2) is WriteFailed (BrokenPipe when the reader of a pipe has
// gone); the bytes still buffered then are dropped.
//
//   cli::Writer out(STDOUT_FILENO, 4096);
//   if (auto r = out.write("text\n"); !r) return Err(r.error());
//   return out.flush();
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "cli/error.h"

namespace nuvix::cli {

class Writer {
 public:
  Writer(int fd, size_t capacity);
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  Result<void, Error> write(std::string_view bytes);
  Result<void, Error> flush();
  // Bytes waiting in the buffer.
  size_t buffered() const { return len_; }

 private:
  Result<void, Error> drain(std::string_view bytes);

  int fd_;
  size_t cap_;
  size_t len_ = 0;
  std::unique_ptr<char[]> buf_;
};

// Writes all of `bytes` to `fd` straight away (retrying short writes and EINTR).
Result<void, Error> writeAll(int fd, std::string_view bytes);

}  // namespace nuvix::cli
