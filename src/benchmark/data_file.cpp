/*
 * Wraps one file descriptor for the benchmarks, with -1 standing for no file. Opening drops
 * whatever was held before, and full reads are built from single reads that retry when a signal
 * interrupts them. A failed read stores its errno, which later supplies the name in the log line.
 */
#include "benchmark/data_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "os/fs_error.h"

namespace nuvix::benchmark {

Res DataFile::open(const std::optional<std::string>& path, const log::Scoped& log) {
  close();
  if (!path) return ok();
  if (*path == "-") {
    fd_ = STDIN_FILENO;
    return ok();
  }
  const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    log.warn("error opening data file err={}", os::fsErrorFromErrno(errno));
    return Err(errors::BenchmarkFailed);
  }
  fd_ = fd;
  return ok();
}

void DataFile::close() {
  if (fd_ < 0) return;
  (void)::close(fd_);
  fd_ = -1;
}

void DataFile::rewind() {
  if (fd_ >= 0) (void)::lseek(fd_, 0, SEEK_SET);
}

std::optional<size_t> DataFile::read(std::span<uint8_t> buffer) {
  while (true) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    // Saved at once, because later library calls may overwrite errno before the error is logged.
    errno_ = errno;
    return std::nullopt;
  }
}

std::optional<size_t> DataFile::readFull(std::span<uint8_t> buffer) {
  size_t got = 0;
  while (got < buffer.size()) {
    auto n = read(buffer.subspan(got));
    if (!n) return std::nullopt;
    // A pipe may deliver fewer bytes than asked, so only 0 means the end. If 8 are wanted and 5
    // then 3 arrive, got goes 5, 8.
    if (*n == 0) break;
    got += *n;
  }
  return got;
}

std::string DataFile::lastError() const {
  if (errno_ == 0) return "null";
  std::string out = "error.";
  out.append(os::errorName(os::fsErrorFromErrno(errno_)));
  return out;
}

Res DataFile::readFailed(const log::Scoped& log) const {
  log.warn("error reading data file err={}", lastError());
  return Err(errors::BenchmarkFailed);
}

}  // namespace nuvix::benchmark
