// Mapping the typed material names to files.
#include "materials/material_path.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <system_error>
#include <vector>

namespace backlaue {

namespace {

constexpr std::string_view kExtension = ".mat";

bool IsTypedSeparator(char c) { return c == '\\' || c == '/'; }

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The entry of path's directory whose name equals path's file name but for letter case.
std::optional<std::filesystem::path> FindIgnoringCase(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
  const std::string wanted = Lower(path.filename().string());
  // The forms that report through error_code: a typed name may make any path at all.
  for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code entry_error;
    if (Lower(it->path().filename().string()) == wanted && it->is_regular_file(entry_error))
      return it->path();
  }
  return std::nullopt;
}

}  // namespace

std::string JoinTypedPath(std::string_view path, std::string_view name) {
  std::string joined(path);
  if (!joined.empty() && !IsTypedSeparator(joined.back())) joined += '\\';
  joined += name;
  return joined;
}

bool MaterialNameIsPlain(std::string_view name) {
  return std::none_of(name.begin(), name.end(), IsTypedSeparator) &&
         name.find("..") == std::string_view::npos;
}

std::filesystem::path HostPath(std::string_view typed) {
  std::string host(typed);
  for (char& c : host) {
    if (IsTypedSeparator(c)) c = static_cast<char>(std::filesystem::path::preferred_separator);
  }
  return std::filesystem::path(host);
}

std::filesystem::path MaterialFileToRead(const DataPaths& paths, std::string_view typed_name) {
  const std::filesystem::path relative =
      HostPath(std::string(typed_name) + std::string(kExtension));
  std::vector<std::filesystem::path> candidates{WorkPath(paths, relative)};
  if (relative.is_relative() && !paths.data.empty()) candidates.push_back(paths.data / relative);
  std::error_code error;
  for (const auto& candidate : candidates) {
    if (std::filesystem::is_regular_file(candidate, error)) return candidate;
  }
  for (const auto& candidate : candidates) {
    if (const auto found = FindIgnoringCase(candidate)) return *found;
  }
  return candidates.front();
}

std::filesystem::path MaterialFileToWrite(const DataPaths& paths, std::string_view typed_name) {
  return WorkPath(paths, HostPath(std::string(typed_name) + std::string(kExtension)));
}

}  // namespace backlaue
