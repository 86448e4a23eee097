// Error values carried through every operation instead of exceptions.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace tarnwick {

// A failure with its full text and, when it wraps another failure, that cause.
// wrap("failed to get chat data: ", cause) reads like the cause with a prefix
// while the cause itself stays inspectable.
class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  static Error wrap(std::string prefix, Error cause) {
    Error e(prefix + cause.message_);
    e.cause_ = std::make_shared<Error>(std::move(cause));
    return e;
  }

  // `cause` followed by more about it ("...; learning the current one failed: ..."); the cause
  // itself stays inspectable.
  static Error extend(Error cause, std::string_view more) {
    Error e(cause.message_ + std::string(more));
    e.cause_ = std::make_shared<Error>(std::move(cause));
    return e;
  }

  const std::string& message() const { return message_; }
  // The wrapped error, or nullptr.
  const Error* cause() const { return cause_.get(); }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

// A value or the error that kept it from being made. A result nobody looks at is a failure
// nobody hears of, so the compiler insists that every one is used (or dropped with (void)).
template <typename T>
class [[nodiscard]] Result : public std::expected<T, Error> {
  using Base = std::expected<T, Error>;

 public:
  using Base::Base;
  Result() = default;
  Result(Base base) : Base(std::move(base)) {}  // NOLINT: results of the standard kind convert
};

// Success, or the error.
using Status = Result<void>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error(std::move(message)));
}
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

}  // namespace tarnwick
