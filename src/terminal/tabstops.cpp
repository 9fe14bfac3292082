/*
 * Keeps the stops as bits, with column c at bit c % 8 of the byte byteFor finds. The functions for
 * a single column check it against cols_ first, and byteFor relies on that. The heap array has one
 * owner: moves hand it over and leave the source with no columns.
 */
#include "terminal/tabstops.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace nuvix::terminal {

Tabstops::Tabstops(Tabstops&& o) noexcept
    : alloc_(o.alloc_),
      cols_(std::exchange(o.cols_, 0)),
      inline_(o.inline_),
      dynamic_(std::exchange(o.dynamic_, nullptr)),
      dynamic_len_(std::exchange(o.dynamic_len_, 0)) {}

Tabstops& Tabstops::operator=(Tabstops&& o) noexcept {
  if (this != &o) {
    // Must run before alloc_ is replaced, since the old array goes back to the allocator it came
    // from.
    deinit();
    alloc_ = o.alloc_;
    cols_ = std::exchange(o.cols_, 0);
    inline_ = o.inline_;
    dynamic_ = std::exchange(o.dynamic_, nullptr);
    dynamic_len_ = std::exchange(o.dynamic_len_, 0);
  }
  return *this;
}

Result<Tabstops, Tabstops::Error> Tabstops::init(Allocator alloc, size_t cols, size_t interval) {
  Tabstops t;
  t.alloc_ = alloc;
  if (cols > kInlineColumns) {
    // One byte per column past the inline ones: the layout this record has always had.
    const size_t len = cols - kInlineColumns;
    auto* p = static_cast<uint8_t*>(alloc.alloc(len, 1));
    if (p == nullptr) return Err(Error::OutOfMemory);
    std::memset(p, 0, len);
    t.dynamic_ = p;
    t.dynamic_len_ = len;
  }
  // Set before reset, which places no stop while cols_ is 0.
  t.cols_ = cols;
  t.reset(interval);
  return t;
}

void Tabstops::deinit() {
  if (dynamic_ != nullptr) alloc_.free(dynamic_, dynamic_len_, 1);
  dynamic_ = nullptr;
  dynamic_len_ = 0;
  cols_ = 0;
  inline_.fill(0);
}

// Needs col below cols_. Column 600 is byte 75 overall, so byte 11 of the heap array, bit 0.
uint8_t* Tabstops::byteFor(size_t col) const {
  if (col < kInlineColumns) return &inline_[col / 8];
  return dynamic_ + (col / 8 - kInlineBytes);
}

bool Tabstops::get(size_t col) const {
  if (col >= cols_) return false;
  return (*byteFor(col) >> (col % 8)) & 1;
}

void Tabstops::set(size_t col) {
  if (col >= cols_) return;
  *byteFor(col) |= static_cast<uint8_t>(1u << (col % 8));
}

void Tabstops::unset(size_t col) {
  if (col >= cols_) return;
  *byteFor(col) &= static_cast<uint8_t>(~(1u << (col % 8)));
}

void Tabstops::clearAll() {
  inline_.fill(0);
  if (dynamic_ != nullptr) std::memset(dynamic_, 0, dynamic_len_);
}

void Tabstops::reset(size_t interval) {
  clearAll();
  // An interval of 0 would keep the loop below from advancing.
  if (interval == 0 || cols_ == 0) return;
  // With 17 columns and interval 8 only column 8 is set: 16 is the last column.
  for (size_t c = interval; c + 1 < cols_; c += interval)
    set(c);
}

}  // namespace nuvix::terminal
