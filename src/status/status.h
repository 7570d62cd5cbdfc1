// Error values and a small result type. Errors are returned up the call chain, never thrown.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace qv::status {

// An error returned by the forge: an HTTP status of 400 or more, or a failing `status` member.
struct APIError {
  long long status_code = 0;
  long long code = 0;
  std::string message;
};

struct Error {
  std::string message;
  // Set when the error is a forge answer; `message` then reads "[code] message".
  std::optional<APIError> api;

  // Wraps a cause under a short lower-case prefix: Wrap("request failed", e) gives
  // "request failed: ...".
  static Error Wrap(const std::string& prefix, const Error& cause) {
    return Error{prefix + ": " + cause.message, std::nullopt};
  }
  static Error FromAPI(APIError api) {
    std::string text = "[" + std::to_string(api.code) + "] " + api.message;
    return Error{std::move(text), std::move(api)};
  }
};

// The outcome of a step that gives no value: ok(), or the error that stopped it. A dropped
// Status is a compiler warning.
class [[nodiscard]] Status {
 public:
  Status() = default;                                // success
  Status(Error error) : error_(std::move(error)) {}  // NOLINT: implicit by design
  bool ok() const { return !error_.has_value(); }
  // Only for a failed status.
  const Error& error() const { return *error_; }
  Error& error() { return *error_; }

 private:
  std::optional<Error> error_;
};

// A plain error: the message alone, no forge answer. The one way to make one.
inline Error Fail(std::string message) { return Error{std::move(message), std::nullopt}; }

// A value, or the error that kept it from being made. A dropped Result is a compiler warning.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}      // NOLINT: implicit by design
  Result(Error error) : error_(std::move(error)) {}  // NOLINT: implicit by design
  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  const Error& error() const { return *error_; }
  Status status() const { return ok() ? Status{} : Status{*error_}; }

 private:
  std::optional<T> value_;
  std::optional<Error> error_;
};

}  // namespace qv::status

// Also named from the project namespace: the error vocabulary every layer speaks.
namespace qv {
using status::APIError;
using status::Error;
using status::Fail;
using status::Result;
using status::Status;
}  // namespace qv
