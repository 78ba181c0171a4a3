// Reading numbers from files, atomic writes, and the working and data directories.
#include "core/files.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "core/number_form.h"

namespace {
std::filesystem::path& WorkDirectoryStorage() {
  static std::filesystem::path dir = ".";
  return dir;
}
std::filesystem::path& DataDirectoryStorage() {
  static std::filesystem::path dir = BACKLAUE_SOURCE_DATA;
  return dir;
}
bool IsSeparator(char c) { return c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

std::optional<std::vector<double>> ParseNumberItems(std::string_view text, size_t max_count) {
  std::vector<double> values;
  size_t i = 0;
  while (values.size() < max_count) {
    while (i < text.size() && IsSeparator(text[i])) ++i;
    if (i >= text.size()) break;
    const size_t start = i;
    while (i < text.size() && !IsSeparator(text[i])) ++i;
    const auto value = ParseNumber(text.substr(start, i - start));
    if (!value) return std::nullopt;
    values.push_back(*value);
  }
  return values;
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
  // A directory opens as a stream on Linux and fails only on reading: accept regular files only.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) text.append(buffer, static_cast<size_t>(in.gcount()));
  if (in.bad()) return std::nullopt;
  return text;
}

std::optional<std::vector<double>> ReadNumberFile(const std::filesystem::path& path,
                                                  size_t max_count) {
  const auto text = ReadWholeFile(path);
  if (!text) return std::nullopt;
  return ParseNumberItems(*text, max_count);
}

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.flush();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    return false;
  }
  return true;
}

void SetWorkDirectory(const std::filesystem::path& dir) { WorkDirectoryStorage() = dir; }

std::filesystem::path WorkPath(const std::filesystem::path& relative) {
  if (relative.is_absolute()) return relative;
  return WorkDirectoryStorage() / relative;
}

void SetDataDirectory(const std::filesystem::path& dir) { DataDirectoryStorage() = dir; }
const std::filesystem::path& DataDirectory() { return DataDirectoryStorage(); }

std::filesystem::path DataPath(const std::filesystem::path& relative) {
  std::error_code error;
  const std::filesystem::path local = WorkPath(relative);
  if (std::filesystem::exists(local, error)) return local;
  return DataDirectoryStorage() / relative;
}

std::filesystem::path DataBesideProgram(const std::filesystem::path& program) {
  return program.parent_path().parent_path() / "share" / "backlaue";
}

std::filesystem::path ChooseDataDirectory(const std::string& option) {
  if (!option.empty()) return option;
  if (const char* env = std::getenv("BACKLAUE_DATA"); env && *env) return env;
  std::error_code code;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", code);
  if (!code) {
    const std::filesystem::path beside = DataBesideProgram(program);
    if (std::filesystem::is_directory(beside, code)) return beside;
  }
  if (std::filesystem::is_directory(BACKLAUE_INSTALLED_DATA, code)) return BACKLAUE_INSTALLED_DATA;
  return BACKLAUE_SOURCE_DATA;
}
