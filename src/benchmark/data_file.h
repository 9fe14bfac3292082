// The data file a benchmark reads: a path, "-" for standard input, or none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "benchmark/runner.h"
#include "os/log.h"

namespace nuvix::benchmark {

class DataFile {
 public:
  static constexpr size_t kChunk = 4096;

  DataFile() = default;
  ~DataFile() { close(); }
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  // No path: no file. "-": standard input. Otherwise the path, read-only. A failure logs
  // "error opening data file err=" in `log`'s scope and gives BenchmarkFailed.
  Res open(const std::optional<std::string>& path, const log::Scoped& log);
  // Closes the descriptor (standard input too); a close failure is ignored.
  void close();
  bool held() const { return fd_ >= 0; }

  // Goes back to offset 0 where the file can seek (a pipe cannot).
  void rewind();
  // Reads up to buffer.size() bytes: the count (0 at end of file), or nothing on a read
  // error, whose name `lastError` then gives.
  std::optional<size_t> read(std::span<uint8_t> buffer);
  // Reads until `buffer` is full or the file ends: the count, or nothing on an error.
  std::optional<size_t> readFull(std::span<uint8_t> buffer);
  // "error.<name>" of the last read error, or "null".
  std::string lastError() const;
  // Logs "error reading data file err=" and the last error, and gives BenchmarkFailed.
  Res readFailed(const log::Scoped& log) const;

 private:
  int fd_ = -1;
  int errno_ = 0;
};

}  // namespace nuvix::benchmark
