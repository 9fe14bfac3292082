// A fixed buffer for composing a reply on the stack. An append that does not fit is
// dropped and marks the buffer as overflowed, so a caller checks once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace nuvix::terminal::handlers {

template <size_t N>
class ReplyBuffer {
 public:
  void put(std::string_view s) {
    if (overflowed_ || s.size() > N - len_) {
      overflowed_ = true;
      return;
    }
    for (char c : s)
      buf_[len_++] = c;
  }
  void putChar(char c) { put(std::string_view(&c, 1)); }
  void putNumber(uint64_t v) {
    char tmp[20];
    size_t n = 0;
    do {
      tmp[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    char out[20];
    for (size_t i = 0; i < n; ++i)
      out[i] = tmp[n - 1 - i];
    put({out, n});
  }
  // Two lower-case hex digits.
  void putHex8(uint8_t v) {
    constexpr char kDigits[] = "0123456789abcdef";
    const char h[2] = {kDigits[v >> 4], kDigits[v & 0xf]};
    put({h, 2});
  }

  bool overflowed() const { return overflowed_; }
  bool empty() const { return len_ == 0; }
  size_t size() const { return len_; }
  std::string_view view() const { return {buf_, len_}; }
  std::span<const uint8_t> bytes() const { return {reinterpret_cast<const uint8_t*>(buf_), len_}; }

 private:
  char buf_[N];
  size_t len_ = 0;
  bool overflowed_ = false;
};

}  // namespace nuvix::terminal::handlers
