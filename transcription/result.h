// A value or an error: what every fallible operation of the transcription library returns.
// The library stands on its own, so it has this small type of its own.
//
//   Result<Clip, TranscriptionKitError> makeClip(...) {
//     if (bad) return failure(TranscriptionKitError::invalidRequest("..."));
//     return Clip{...};
//   }
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace velmoterm::transcription {

// The error side of a Result on its way out of a function.
template <typename E>
struct Failure {
  E error;
};
template <typename E>
Failure<std::decay_t<E>> failure(E&& error) {
  return {std::forward<E>(error)};
}

// The value of a Result that only succeeds or fails.
struct Ok {
  bool operator==(const Ok&) const = default;
};

template <typename T, typename E>
class Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  template <typename F>
  Result(Failure<F> f) : v_(std::in_place_index<1>, std::move(f.error)) {}  // NOLINT: implicit

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const T& operator*() const& { return value(); }
  const T* operator->() const { return &value(); }

  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

template <typename E>
using Status = Result<Ok, E>;

}  // namespace velmoterm::transcription
