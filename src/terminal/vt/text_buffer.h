// A fixed-size text buffer on the stack for rendering sequences into log lines without
// allocating. Text past the capacity is cut and the result ends in "...".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace nuvix::terminal::vt {

template <size_t N>
class TextBuffer {
 public:
  void put(std::string_view s) {
    for (char c : s)
      putChar(c);
  }
  void putChar(char c) {
    if (len_ < N)
      buf_[len_++] = c;
    else
      cut_ = true;
  }
  void putNumber(uint64_t v) {
    char tmp[20];
    size_t n = 0;
    do {
      tmp[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (n > 0)
      putChar(tmp[--n]);
  }
  // "{ 1, 2, 3 }", or "{  }" for an empty list.
  template <class T>
  void putNumberList(std::span<const T> values) {
    put("{ ");
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) put(", ");
      putNumber(values[i]);
    }
    put(" }");
  }
  std::string_view view() {
    if (cut_ && N >= 3) std::memcpy(buf_ + N - 3, "...", 3);
    return {buf_, len_};
  }

 private:
  char buf_[N];
  size_t len_ = 0;
  bool cut_ = false;
};

}  // namespace nuvix::terminal::vt
