// Mapping the typed material names to files.
#include "materials/material_path.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <system_error>
#include <vector>

#include "core/files.h"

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
  std::filesystem::directory_iterator it(dir, error);
  if (error) return std::nullopt;
  for (const auto& entry : it) {
    if (Lower(entry.path().filename().string()) == wanted && entry.is_regular_file(error)) return entry.path();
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

std::filesystem::path HostPath(std::string_view typed) {
  std::string host(typed);
  for (char& c : host) {
    if (IsTypedSeparator(c)) c = static_cast<char>(std::filesystem::path::preferred_separator);
  }
  return std::filesystem::path(host);
}

std::filesystem::path MaterialFileToRead(std::string_view typed_name) {
  const std::filesystem::path relative = HostPath(std::string(typed_name) + std::string(kExtension));
  std::vector<std::filesystem::path> candidates{WorkPath(relative)};
  if (relative.is_relative()) candidates.push_back(DataDirectory() / relative);
  std::error_code error;
  for (const auto& candidate : candidates) {
    if (std::filesystem::is_regular_file(candidate, error)) return candidate;
  }
  for (const auto& candidate : candidates) {
    if (const auto found = FindIgnoringCase(candidate)) return *found;
  }
  return candidates.front();
}

std::filesystem::path MaterialFileToWrite(std::string_view typed_name) {
  return WorkPath(HostPath(std::string(typed_name) + std::string(kExtension)));
}
