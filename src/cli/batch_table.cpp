// What the batch commands share: their options, their errors and their CSV or JSON tables.
#include "cli/batch_table.h"

#include <charconv>
#include <ostream>

std::string FloatText(float value) {
  if (value == 0.0f) return "0";  // no "-0"
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

int BatchUsageError(std::ostream& err, std::string_view command, std::string_view usage,
                    std::string_view message) {
  err << command << ": " << message << "\n" << usage;
  return 2;
}

std::optional<BatchOptions> ParseBatchOptions(const std::vector<std::string>& args,
                                              const std::map<std::string, bool>& options,
                                              std::string_view repeatable, std::string& error) {
  BatchOptions parsed;
  bool format_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    const bool is_repeatable = !repeatable.empty() && name == repeatable;
    if (!is_repeatable && name != "--format" && options.count(name) == 0) {
      error = "unknown argument " + name;
      return std::nullopt;
    }
    if (i + 1 >= args.size()) {
      error = name + " needs a value";
      return std::nullopt;
    }
    const std::string& value = args[++i];
    if (is_repeatable) {
      parsed.repeated.push_back(value);
    } else if (name == "--format") {
      if (format_given) {
        error = "--format given twice";
        return std::nullopt;
      }
      format_given = true;
      parsed.format = value;
    } else if (!parsed.values.emplace(name, value).second) {
      error = name + " given twice";
      return std::nullopt;
    }
  }
  for (const auto& [name, required] : options) {
    if (required && parsed.values.count(name) == 0) {
      error = name + " is missing";
      return std::nullopt;
    }
  }
  if (parsed.format != "csv" && parsed.format != "json") {
    error = "--format is csv or json";
    return std::nullopt;
  }
  return parsed;
}

std::optional<int> ParseThreadCount(std::string_view text) {
  int value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  if (value < 1 || value > kMostThreads) return std::nullopt;
  return value;
}

void BatchTable::Write(std::ostream& out, std::string_view format) const {
  if (format == "json") {
    out << "[";
    for (size_t r = 0; r < rows_.size(); ++r) {
      out << (r == 0 ? "\n  {" : ",\n  {");
      for (size_t c = 0; c < columns_.size(); ++c) {
        const BatchCell& cell = rows_[r][c];
        out << (c == 0 ? "" : ", ") << '"' << columns_[c] << "\": ";
        if (cell.text.empty()) {
          out << "null";
        } else if (cell.is_string) {
          out << '"' << cell.text << '"';
        } else {
          out << cell.text;
        }
      }
      out << "}";
    }
    out << (rows_.empty() ? "]\n" : "\n]\n");
    return;
  }
  for (size_t c = 0; c < columns_.size(); ++c) out << (c == 0 ? "" : ",") << columns_[c];
  out << '\n';
  for (const auto& row : rows_) {
    for (size_t c = 0; c < row.size(); ++c) out << (c == 0 ? "" : ",") << row[c].text;
    out << '\n';
  }
}
