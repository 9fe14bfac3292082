#include "input/byte_writer.h"

#include <algorithm>
#include <cstring>

namespace nuvix::input {

std::string_view errorName(WriteError e) {
  switch (e) {
    case WriteError::NoSpaceLeft:
      return "NoSpaceLeft";
    case WriteError::OutOfMemory:
      return "OutOfMemory";
  }
  return "Unknown";
}

ByteWriter::~ByteWriter() {
  if (owned_) growth_.free(data_, cap_, 1);
}

bool ByteWriter::reserve(size_t more) {
  if (failed_) return false;
  if (more <= cap_ - len_) return true;
  if (!can_grow_) {
    failed_ = true;
    error_ = WriteError::NoSpaceLeft;
    return false;
  }
  // Doubling keeps a long encoding at a few copies; 76 bytes is twice the inline size of
  // a write message, so the first growth already holds any ordinary escape sequence.
  constexpr size_t kFirstGrowth = 76;
  if (more > SIZE_MAX / 2 - len_) {
    failed_ = true;
    error_ = WriteError::OutOfMemory;
    return false;
  }
  const size_t cap = std::max({cap_ * 2, len_ + more, kFirstGrowth});
  auto* grown = static_cast<char*>(growth_.alloc(cap, 1));
  if (grown == nullptr) {
    failed_ = true;
    error_ = WriteError::OutOfMemory;
    return false;
  }
  if (len_ > 0) std::memcpy(grown, data_, len_);
  if (owned_) growth_.free(data_, cap_, 1);
  data_ = grown;
  cap_ = cap;
  owned_ = true;
  return true;
}

void ByteWriter::write(std::string_view bytes) {
  if (bytes.empty() || !reserve(bytes.size())) return;
  std::memcpy(data_ + len_, bytes.data(), bytes.size());
  len_ += bytes.size();
}

void ByteWriter::decimal(uint64_t n) {
  char digits[20];
  size_t i = sizeof digits;
  do {
    digits[--i] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  write({digits + i, sizeof digits - i});
}

void ByteWriter::signedDecimal(int64_t n) {
  if (n < 0) {
    put('-');
    // Negating in unsigned arithmetic keeps INT64_MIN defined.
    decimal(0 - static_cast<uint64_t>(n));
  } else {
    decimal(static_cast<uint64_t>(n));
  }
}

}  // namespace nuvix::input
