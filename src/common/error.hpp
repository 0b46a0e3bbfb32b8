#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace tovik {

// A one-line, lower-case message without a final stop; causes are appended after ": ".
struct Error {
  std::string message;

  [[nodiscard]] Error wrap(std::string_view context) const { return Error{std::string(context) + ": " + message}; }
};

template <typename T> class [[nodiscard]] Result {
public:
  Result(T value) : state_(std::move(value)) {}     // NOLINT(google-explicit-constructor)
  Result(Error error) : state_(std::move(error)) {} // NOLINT(google-explicit-constructor)

  [[nodiscard]] bool ok() const noexcept { return std::holds_alternative<T>(state_); }
  explicit operator bool() const noexcept { return ok(); }

  [[nodiscard]] T &value() & {
    assert(ok());
    return std::get<T>(state_);
  }
  [[nodiscard]] const T &value() const & {
    assert(ok());
    return std::get<T>(state_);
  }
  [[nodiscard]] T &&value() && {
    assert(ok());
    return std::get<T>(std::move(state_));
  }
  [[nodiscard]] const Error &error() const {
    assert(!ok());
    return std::get<Error>(state_);
  }

  T *operator->() { return &value(); }
  const T *operator->() const { return &value(); }

private:
  std::variant<T, Error> state_;
};

// The outcome of an operation that returns nothing but may fail.
class [[nodiscard]] Status {
public:
  Status() = default;
  Status(Error error) : error_(std::move(error)), failed_(true) {} // NOLINT(google-explicit-constructor)

  [[nodiscard]] bool ok() const noexcept { return !failed_; }
  explicit operator bool() const noexcept { return ok(); }
  [[nodiscard]] const Error &error() const {
    assert(failed_);
    return error_;
  }

private:
  Error error_;
  bool failed_ = false;
};

} // namespace tovik
