#pragma once
// A small expected-style result: a value or an error. Failures below the
// command layer are values of this type; nothing below the dispatcher throws
// to report an ordinary failure.

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace velmar {

template <class E>
struct Unexpected {
  E error;
};

// Wraps an error so it converts into any Result<T, E>.
template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
  return {std::forward<E>(error)};
}

// The common case: a failure described by one text.
inline Unexpected<std::string> fail(std::string message) { return {std::move(message)}; }

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
  template <class G>
  Result(Unexpected<G> error)  // NOLINT(google-explicit-constructor)
      : data_(std::in_place_index<1>, std::move(error.error)) {}

  [[nodiscard]] bool has_value() const noexcept { return data_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return std::get<1>(data_); }
  const E& error() const& { return std::get<1>(data_); }
  E&& error() && { return std::get<1>(std::move(data_)); }

 private:
  std::variant<T, E> data_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <class G>
  Result(Unexpected<G> error)  // NOLINT(google-explicit-constructor)
      : error_(std::move(error.error)), failed_(true) {}

  [[nodiscard]] bool has_value() const noexcept { return !failed_; }
  explicit operator bool() const noexcept { return has_value(); }
  E& error() & { return error_; }
  const E& error() const& { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  E error_{};
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace velmar

// Passing a failure on, as the function that found it would say it:
//
//   TRY(check(x));                     // a failed Status or Result returns its error
//   TRY_LET(file, read_config(path));  // the same, else `file` names the value
//
// The enclosing function returns a Result with the same error type (or one
// the error converts to). TRY_LET declares the name in the enclosing block.
#define VELMAR_TRY_JOIN_(a, b) a##b  // NOLINT(cppcoreguidelines-macro-usage)
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage)
#define TRY(expr)                                                                                \
  do {                                                                                           \
    auto&& velmar_try_result_ = (expr);                                                          \
    if (!velmar_try_result_) return ::velmar::unexpected(std::move(velmar_try_result_).error()); \
  } while (false)
// `name` is a declared name, which takes no parentheses.
// NOLINTBEGIN(cppcoreguidelines-macro-usage,bugprone-macro-parentheses)
#define TRY_LET(name, expr)                                                           \
  auto VELMAR_TRY_JOIN_(name, _result_) = (expr);                                     \
  if (!VELMAR_TRY_JOIN_(name, _result_))                                              \
    return ::velmar::unexpected(std::move(VELMAR_TRY_JOIN_(name, _result_)).error()); \
  auto& name = *VELMAR_TRY_JOIN_(name, _result_)
// NOLINTEND(cppcoreguidelines-macro-usage,bugprone-macro-parentheses)
