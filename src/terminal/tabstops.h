// Tab stops: one bit per column. Columns 0-511 live inline, wider terminals get a heap
// array for the rest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "datastruct/allocator.h"
#include "datastruct/result.h"

namespace nuvix::terminal {

class Tabstops {
 public:
  enum class Error : uint8_t { OutOfMemory };
  friend std::string_view errorName(Error) { return "OutOfMemory"; }

  static constexpr size_t kInlineColumns = 512;
  static constexpr size_t kInlineBytes = kInlineColumns / 8;

  Tabstops() = default;
  ~Tabstops() { deinit(); }
  Tabstops(const Tabstops&) = delete;
  Tabstops& operator=(const Tabstops&) = delete;
  Tabstops(Tabstops&& o) noexcept;
  Tabstops& operator=(Tabstops&& o) noexcept;

  // Stops for `cols` columns, reset with `interval` (0: none). OutOfMemory when the heap
  // array cannot be had; the record is then empty.
  static Result<Tabstops, Error> init(Allocator alloc, size_t cols, size_t interval);
  void deinit();

  size_t cols() const { return cols_; }
  bool get(size_t col) const;
  void set(size_t col);
  void unset(size_t col);
  void clearAll();
  // Clears every stop, then sets every `interval`-th column from `interval` while it lies
  // before the last column (column 0 and the last column never get one).
  void reset(size_t interval);

 private:
  uint8_t* byteFor(size_t col) const;

  Allocator alloc_;
  size_t cols_ = 0;
  mutable std::array<uint8_t, kInlineBytes> inline_{};
  uint8_t* dynamic_ = nullptr;
  size_t dynamic_len_ = 0;
};

}  // namespace nuvix::terminal
