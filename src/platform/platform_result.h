// What a platform call that can fail returns: its value, or the text that says why not. The
// platform uses no other layer, so it has this small form of core's Result; the layers above
// carry the text on in a Result with the kind of error that fits where they stand.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace backlaue {

template <typename T>
struct [[nodiscard]] PlatformResult {
  std::optional<T> value;
  std::string error;  // empty exactly when value holds

  PlatformResult(T made) : value(std::move(made)) {}  // NOLINT(google-explicit-constructor)
  static PlatformResult Fail(std::string text) { return PlatformResult(Failed{std::move(text)}); }

  explicit operator bool() const { return value.has_value(); }
  T& operator*() { return *value; }
  const T& operator*() const { return *value; }

 private:
  struct Failed {
    std::string text;
  };
  explicit PlatformResult(Failed failed) : error(std::move(failed.text)) {}
};

}  // namespace backlaue
