// The value a film function returns: what it made, or the text that says what went wrong.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/quoted_text.h"

// Holds a value, or else an error text that names the file (or input) and what is wrong with it.
template <typename T>
struct FilmResult {
  std::optional<T> value;
  std::string error;  // empty exactly when value holds

  static FilmResult Ok(T made) { return FilmResult{std::move(made), {}}; }
  static FilmResult Fail(std::string why) { return FilmResult{std::nullopt, std::move(why)}; }
  bool ok() const { return value.has_value(); }
  explicit operator bool() const { return value.has_value(); }
  T& operator*() { return *value; }
  const T& operator*() const { return *value; }
  T* operator->() { return &*value; }
  const T* operator->() const { return &*value; }
};

// A file name as the error texts quote it: "name", safe for a terminal.
inline std::string QuotedName(std::string_view name) { return QuotedText(name); }

// What a film function that makes nothing returns: empty when it succeeded.
struct FilmStatus {
  std::string error;
  bool ok() const { return error.empty(); }
  explicit operator bool() const { return error.empty(); }
};
