// Files in tests: the source tree's installation data and reading back what a test wrote.
#pragma once

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/data_paths.h"
#include "core/files.h"

namespace backlaue {

// The paths of a run in `work` with the source tree's data/ as the installation data.
inline DataPaths SourceDataPaths(const std::filesystem::path& work = ".") {
  return {work, BACKLAUE_SOURCE_DATA};
}

// Files that tests read back are small; the bound only keeps a broken test from eating memory.
inline std::optional<std::string> ReadTestFile(const std::filesystem::path& path) {
  return ReadBoundedFile(path, size_t{256} * 1024 * 1024).value;
}

// The text of a "#@file NAME TEXT" line of a key script, with \r and \n written as escapes.
inline std::string UnescapeLineEnds(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'r' || text[i + 1] == 'n')) {
      out += text[i + 1] == 'r' ? '\r' : '\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The stems of the files of `dir` that end in `extension`, sorted.
inline std::vector<std::string> FileStems(const std::filesystem::path& dir,
                                          const std::string& extension) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    if (entry.path().extension() == extension) names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Writes into `dir` a font configuration under which "monospace" is a serif face, and returns
// its path: a drawing that depends on the installed fonts changes under FONTCONFIG_FILE=path.
inline std::filesystem::path WriteSerifMonospaceFontConfig(const std::filesystem::path& dir) {
  std::filesystem::path conf = dir / "fonts.conf";
  (void)WriteFileAtomically(
      conf,
      "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
      "<dir>/usr/share/fonts</dir>\n<cachedir>" +
          (dir / "cache").string() +
          "</cachedir>\n"
          "<match target=\"pattern\"><test name=\"family\"><string>monospace</string></test>"
          "<edit name=\"family\" mode=\"assign\" binding=\"strong\"><string>DejaVu Serif</string>"
          "</edit></match>\n</fontconfig>\n");
  return conf;
}

}  // namespace backlaue
