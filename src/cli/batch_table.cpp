// What the batch commands share: their options, their errors and their CSV or JSON tables.
#include "cli/batch_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ostream>

#include "cli/commands.h"
#include "core/number_form.h"
#include "core/quoted_text.h"

namespace backlaue {

// Reads the options and numbers of batch commands and writes their result tables. The number
// readers build on one another: WholeIn asks NumberIn, which asks ParseNumbersIn for a list of
// one, so bounds and wholeness are decided in one place, and RangeText words the same range for
// the refusals. A table is filled row by row and then written in one call. An error message is
// followed by the usage as given, so the usage must bring its own final newline.
int BatchUsageError(std::ostream& err, std::string_view command, std::string_view usage,
                    std::string_view message) {
  err << command << ": " << message << "\n" << usage;
  return 2;
}

// Reads the words in one pass and stops at the first bad one; missing options are checked only
// afterwards. --help returns at once, without that check, but only if the words before it were
// accepted: "--format --help" is refused because --format has no value.
Result<BatchOptions> ParseBatchOptions(const std::vector<std::string>& args,
                                       const std::vector<std::pair<std::string, bool>>& options,
                                       std::string_view repeatable) {
  const auto refuse = [](std::string text) { return Error{ErrorKind::kBadInput, std::move(text)}; };
  // Used for names and also for spotting a name where a value belongs. The test for an empty
  // `repeatable` keeps an empty argument from matching it.
  const auto known = [&](const std::string& name) {
    return name == "--format" || name == "--help" || (!repeatable.empty() && name == repeatable) ||
           std::any_of(options.begin(), options.end(),
                       [&name](const auto& option) { return option.first == name; });
  };
  BatchOptions parsed;
  bool format_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (name == "--help") {
      parsed.help = true;
      return parsed;
    }
    if (!known(name)) return refuse("unknown argument " + PrintableText(name));
    // An option name in place of the value means the value was left out.
    if (i + 1 >= args.size() || known(args[i + 1])) return refuse(name + " needs a value");
    const std::string& value = args[++i];
    if (!repeatable.empty() && name == repeatable) {
      parsed.repeated.push_back(value);
    } else if (name == "--format") {
      if (format_given) return refuse("--format given twice");
      format_given = true;
      parsed.format = value;
    } else if (!parsed.values.emplace(name, value).second) {
      // emplace leaves an existing entry alone and reports false, which is how a second use is
      // noticed.
      return refuse(name + " given twice");
    }
  }
  // A required option that is also the repeatable one counts as given once it has at least one
  // value.
  std::string missing;
  for (const auto& [name, required] : options) {
    const bool given =
        name == repeatable ? !parsed.repeated.empty() : parsed.values.count(name) != 0;
    if (required && !given) missing += (missing.empty() ? "" : ", ") + name;
  }
  if (!missing.empty()) return refuse("missing " + missing);
  if (parsed.format != "csv" && parsed.format != "json") return refuse("--format is csv or json");
  return parsed;
}

// Whole numbers below 1e15 in size fit a long long exactly, so 1e6 gives "1000000". Fractions,
// larger values, infinity and NaN go to ShortestText, which avoids a cast out of range.
std::string BoundText(double value) {
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    return std::to_string(static_cast<long long>(value));
  }
  return ShortestText(value);
}

std::string RangeText(const NumberRange& range) {
  if (range.above_low)
    return "above " + BoundText(range.low) + " and at most " + BoundText(range.high);
  return "from " + BoundText(range.low) + " to " + BoundText(range.high);
}

// One value outside the range refuses the whole list.
std::optional<std::vector<double>> ParseNumbersIn(const std::string& text, size_t count,
                                                  const NumberRange& range) {
  auto values = ParseNumberList(text, count);
  if (!values) return std::nullopt;
  for (const double v : *values) {
    // With a low bound of 0, a value of 0 passes only when above_low is false; the high bound is
    // included in both cases.
    const bool above = range.above_low ? v > range.low : v >= range.low;
    if (!(above && v <= range.high)) return std::nullopt;  // NaN fails too
    if (range.whole && v != std::floor(v)) return std::nullopt;
  }
  return values;
}

// from_chars stops at the first character that does not fit, so the end pointer is compared too:
// "8x" is refused, as are an empty text, a leading space or plus sign, and a number too large for
// int. 1024 passes and 1025 does not.
std::optional<int> ParseThreadCount(std::string_view text) {
  int value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  if (value < 0 || value > kMostThreads) return std::nullopt;
  return value;
}

// Any format other than "json" is written as CSV. Texts and column names go out as they are.
void BatchTable::Write(std::ostream& out, std::string_view format) const {
  if (format == "json") {
    out << "[";
    for (size_t r = 0; r < rows_.size(); ++r) {
      out << (r == 0 ? "\n  {" : ",\n  {");
      for (size_t c = 0; c < columns_.size(); ++c) {
        // JSON walks the column names, so each row needs a cell for every column; CSV walks the
        // cells of the row itself.
        const BatchCell& cell = rows_[r][c];
        out << (c == 0 ? "" : ", ") << '"' << columns_[c] << "\": ";
        // Tested before is_string, so an empty string cell becomes null and not "".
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
    // A table without rows gives "[]" on one line.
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

std::optional<double> NumberIn(const std::string& text, const NumberRange& range) {
  const auto v = ParseNumbersIn(text, 1, range);
  if (!v) return std::nullopt;
  return (*v)[0];
}

// The range asks for whole numbers between two int bounds, so the cast back to int loses nothing.
std::optional<int> WholeIn(const std::string& text, int low, int high) {
  const auto v =
      NumberIn(text, NumberRange{static_cast<double>(low), static_cast<double>(high), true});
  if (!v) return std::nullopt;
  return static_cast<int>(*v);
}

}  // namespace backlaue
