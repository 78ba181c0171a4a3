// What a call that can fail returns: its value, or an error with the text the user reads and a
// kind that callers decide on (never on the text).
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace backlaue {

// Why a call failed. Messages say the details; callers branch on this alone.
enum class ErrorKind {
  kBadInput,     // an argument or value of the wrong form or out of its range
  kCannotRead,   // a file that is missing, not a regular file, unreadable or too large
  kCannotWrite,  // an output that cannot be written
  kDamaged,      // a file whose contents are not what its form says (truncated, bad cells)
  kUnsupported,  // a well-formed input of a form or variant the program does not take
  kOutOfMemory,  // an input larger than the memory the program may take for it
  kStopped,      // the user stopped the work before it ended
};

// The status of a batch command for an error of this kind: 2 for bad arguments or values, 1 for
// everything else (a file that cannot be read or written, or what a file holds).
inline int ExitStatus(ErrorKind kind) { return kind == ErrorKind::kBadInput ? 2 : 1; }

// An error alone, which any Result takes: `return Error{ErrorKind::kDamaged, text};` or
// `return other.failure();` to pass on another call's error.
struct Error {
  ErrorKind kind = ErrorKind::kBadInput;
  std::string text;
};

template <typename T>
struct [[nodiscard]] Result {
  std::optional<T> value;
  std::string error;                      // empty exactly when value holds
  ErrorKind kind = ErrorKind::kBadInput;  // meaningful only on failure

  Result(T made) : value(std::move(made)) {}  // NOLINT(google-explicit-constructor)
  Result(Error failed)                        // NOLINT(google-explicit-constructor)
      : error(std::move(failed.text)), kind(failed.kind) {}

  static Result Ok(T made) { return Result(std::move(made)); }
  static Result Fail(ErrorKind why, std::string text) {
    return Result(Error{why, std::move(text)});
  }

  bool ok() const { return value.has_value(); }
  bool has_value() const { return value.has_value(); }
  explicit operator bool() const { return value.has_value(); }
  template <typename U>
  T value_or(U&& otherwise) const {
    return value.value_or(std::forward<U>(otherwise));
  }
  T& operator*() { return *value; }
  const T& operator*() const { return *value; }
  T* operator->() { return &*value; }
  const T* operator->() const { return &*value; }
  Error failure() const { return Error{kind, error}; }
};

// What a call that makes nothing returns: empty error when it succeeded.
template <>
struct [[nodiscard]] Result<void> {
  std::string error;
  ErrorKind kind = ErrorKind::kBadInput;

  Result() = default;
  Result(Error failed)  // NOLINT(google-explicit-constructor)
      : error(std::move(failed.text)), kind(failed.kind) {}

  static Result Ok() { return Result(); }
  static Result Fail(ErrorKind why, std::string text) {
    return Result(Error{why, std::move(text)});
  }

  bool ok() const { return error.empty(); }
  explicit operator bool() const { return error.empty(); }
  Error failure() const { return Error{kind, error}; }
};

using Status = Result<void>;

}  // namespace backlaue
