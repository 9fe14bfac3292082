// ByteWriter: where an encoder puts the bytes it produces for the remote side.
//
// It writes into a buffer the caller owns, usually on the stack, so that a short
// encoding allocates nothing. A writer made with an allocator moves its bytes to a
// heap buffer of its own when the caller's is full and grows that as needed; a writer
// without one fails with NoSpaceLeft instead.
//
//   char buf[38];
//   ByteWriter w(buf);                       // fixed: NoSpaceLeft when full
//   ByteWriter g(buf, Allocator::heap());    // growing: OutOfMemory when the heap says no
//
// The first failure sticks: later writes do nothing, and `status()` reports it, so an
// encoder can write a whole sequence and check once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "datastruct/allocator.h"
#include "datastruct/result.h"

namespace nuvix::input {

enum class WriteError : uint8_t { NoSpaceLeft, OutOfMemory };
std::string_view errorName(WriteError e);

class ByteWriter {
 public:
  explicit ByteWriter(std::span<char> buffer) : data_(buffer.data()), cap_(buffer.size()) {}
  ByteWriter(std::span<char> buffer, Allocator growth)
      : data_(buffer.data()), cap_(buffer.size()), growth_(growth), can_grow_(true) {}
  ~ByteWriter();
  ByteWriter(const ByteWriter&) = delete;
  ByteWriter& operator=(const ByteWriter&) = delete;

  void put(char c) {
    if (!failed_ && len_ < cap_)
      data_[len_++] = c;
    else
      write({&c, 1});
  }
  void write(std::string_view bytes);
  // An unsigned number in decimal.
  void decimal(uint64_t n);
  // A signed number in decimal, with "-" when negative.
  void signedDecimal(int64_t n);
  // Makes room for `more` bytes at once (a growing writer allocates here), so that a long
  // write that follows in pieces copies nothing twice. False when the writer has failed.
  bool reserve(size_t more);

  Result<void, WriteError> status() const {
    if (failed_) return Err(error_);
    return ok();
  }
  bool failed() const { return failed_; }
  std::string_view bytes() const { return {data_, len_}; }
  size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  // True once the bytes live in the writer's own heap buffer.
  bool grown() const { return owned_; }
  // Forgets what was written (and any failure); keeps the buffer.
  void clear() {
    len_ = 0;
    failed_ = false;
  }

 private:
  char* data_;
  size_t len_ = 0;
  size_t cap_;
  Allocator growth_{};
  bool can_grow_ = false;
  bool owned_ = false;
  bool failed_ = false;
  WriteError error_ = WriteError::NoSpaceLeft;
};

}  // namespace nuvix::input
