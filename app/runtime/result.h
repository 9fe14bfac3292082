// A value or an error, for the runtime's own small fallible operations.
#pragma once

#include <utility>
#include <variant>

namespace velmoterm::runtime {

template <typename T, typename E>
class Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  static Result failure(E e) { return Result(e, 0); }
  explicit operator bool() const { return v_.index() == 0; }
  const T& value() const { return std::get<0>(v_); }
  const T& operator*() const { return value(); }
  E error() const { return std::get<1>(v_); }

 private:
  Result(E e, int) : v_(std::in_place_index<1>, e) {}
  std::variant<T, E> v_;
};

}  // namespace velmoterm::runtime
