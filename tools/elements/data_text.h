// Text of the generated data files: numbers in the program's decimal form, lines ended by CR LF.
#pragma once

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/number_form.h"

namespace backlaue {

// Values `per_line` to a line, separated by ", ".
inline std::string NumberLines(const std::vector<double>& values, size_t per_line) {
  std::string text;
  for (size_t i = 0; i < values.size(); ++i) {
    text += DecimalForm(static_cast<float>(values[i]));
    text += (i + 1) % per_line == 0 || i + 1 == values.size() ? "\r\n" : ", ";
  }
  return text;
}

inline bool WriteDataFile(const std::filesystem::path& path, const std::string& text) {
  if (const std::string problem = WriteFileAtomically(path, text).error; !problem.empty()) {
    std::cerr << path << " " << problem << "\n";
    return false;
  }
  return true;
}

}  // namespace backlaue
