// Result<T, E>: a value or an error, the core's way of reporting failure.
//
// No exception crosses a module boundary; a fallible call returns a Result and the
// caller decides. std::expected would do, but it is C++23 and clang 14 cannot use it
// with this standard library, so this is the small subset the core needs.
//
//   Result<int, Error> parse(...);
//   if (auto r = parse(...); !r) return Err(r.error());
//   else use(*r);
//
// E is a small error enum. An enum names itself in log lines through an ADL-found
// `errorName(E) -> std::string_view` (rendered as "error." followed by the name).
#pragma once

#include <cassert>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace nuvix {

// The error half of a Result, written `return Err(Error::OutOfMemory);`.
template <class E>
struct Err {
  E error;
  constexpr explicit Err(E e) : error(e) {}
};

template <class T, class E>
class [[nodiscard]] Result {
  static_assert(!std::is_reference_v<T>, "Result holds values; use a pointer for a reference");

 public:
  using value_type = T;
  using error_type = E;

  template <class U = T>
    requires std::is_constructible_v<T, U&&>
  constexpr Result(U&& v) : ok_(true) {  // NOLINT(google-explicit-constructor)
    std::construct_at(&value_, std::forward<U>(v));
  }
  template <class G>
    requires std::is_convertible_v<G, E>
  constexpr Result(Err<G> e) : ok_(false) {  // NOLINT(google-explicit-constructor)
    std::construct_at(&error_, static_cast<E>(e.error));
  }

  constexpr Result(const Result& o) : ok_(o.ok_) {
    if (ok_) std::construct_at(&value_, o.value_);
    else std::construct_at(&error_, o.error_);
  }
  constexpr Result(Result&& o) noexcept(std::is_nothrow_move_constructible_v<T>) : ok_(o.ok_) {
    if (ok_) std::construct_at(&value_, std::move(o.value_));
    else std::construct_at(&error_, std::move(o.error_));
  }
  constexpr Result& operator=(Result o) noexcept(std::is_nothrow_move_constructible_v<T>) {
    destroy();
    ok_ = o.ok_;
    if (ok_) std::construct_at(&value_, std::move(o.value_));
    else std::construct_at(&error_, std::move(o.error_));
    return *this;
  }
  constexpr ~Result() { destroy(); }

  constexpr bool ok() const { return ok_; }
  constexpr explicit operator bool() const { return ok_; }

  constexpr T& value() & {
    assert(ok_);
    return value_;
  }
  constexpr const T& value() const& {
    assert(ok_);
    return value_;
  }
  constexpr T&& value() && {
    assert(ok_);
    return std::move(value_);
  }
  constexpr T& operator*() & { return value(); }
  constexpr const T& operator*() const& { return value(); }
  constexpr T&& operator*() && { return std::move(*this).value(); }
  constexpr T* operator->() { return &value(); }
  constexpr const T* operator->() const { return &value(); }

  constexpr E error() const {
    assert(!ok_);
    return error_;
  }

  template <class U>
  constexpr T value_or(U&& fallback) const& {
    return ok_ ? value_ : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  constexpr void destroy() {
    if (ok_) std::destroy_at(&value_);
    else std::destroy_at(&error_);
  }

  union {
    T value_;
    E error_;
  };
  bool ok_;
};

// Result of a call that has nothing to return but may fail.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  constexpr Result() = default;
  template <class G>
    requires std::is_convertible_v<G, E>
  constexpr Result(Err<G> e) : ok_(false), error_(static_cast<E>(e.error)) {}  // NOLINT

  constexpr bool ok() const { return ok_; }
  constexpr explicit operator bool() const { return ok_; }
  constexpr E error() const {
    assert(!ok_);
    return error_;
  }

 private:
  bool ok_ = true;
  E error_{};
};

// `return ok();` in a function returning Result<void, E>.
struct Ok {
  template <class E>
  constexpr operator Result<void, E>() const {  // NOLINT(google-explicit-constructor)
    return Result<void, E>();
  }
};
constexpr Ok ok() { return {}; }

}  // namespace nuvix
