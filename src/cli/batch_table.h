// What the batch commands share: their options, their errors and their CSV or JSON tables.
#pragma once

#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/number_form.h"
#include "core/result.h"

namespace backlaue {

// Writes "<command>: <message>" and the usage; returns the status of bad arguments, 2.
int BatchUsageError(std::ostream& err, std::string_view command, std::string_view usage,
                    std::string_view message);

struct BatchOptions {
  std::map<std::string, std::string> values;  // each option given once
  std::vector<std::string> repeated;          // the values of the repeatable option, in order
  std::string format = "csv";                 // "csv" or "json"
  bool help = false;                          // --help: the usage is asked for, nothing else
};

// Options are "--name value" pairs; `options` says which exist and whether each is required, in
// the order of the usage line; `repeatable` names the one option that may be given more than
// once (empty: none; it may stand in `options` too, to be required). --format and --help are
// always allowed. Every required option that is missing is named in one error, in the order of
// `options`. The reason (kind kBadInput) when the arguments are not right.
Result<BatchOptions> ParseBatchOptions(const std::vector<std::string>& args,
                                       const std::vector<std::pair<std::string, bool>>& options,
                                       std::string_view repeatable);

// The values a numeric option allows: from `low` to `high` (above `low` when `above_low`), and
// only whole numbers when `whole`.
struct NumberRange {
  double low = 0.0;
  double high = 0.0;
  bool whole = false;
  bool above_low = false;
};
// "from 1 to 39", "above 0 and at most 90": the range as an error message gives it.
std::string RangeText(const NumberRange& range);
// A bound as a person writes it: 1000000, not 1e+06.
std::string BoundText(double value);
// `count` comma-separated numbers, each within `range`; nullopt otherwise.
std::optional<std::vector<double>> ParseNumbersIn(const std::string& text, size_t count,
                                                  const NumberRange& range);
// One number within `range`, and one whole number from low to high.
std::optional<double> NumberIn(const std::string& text, const NumberRange& range);
std::optional<int> WholeIn(const std::string& text, int low, int high);
// The value of --threads of the window and the commands that search: a whole number from 0 (one
// thread on every core, as without the option) to kMostThreads; nullopt when it is not such a
// number.
inline constexpr int kMostThreads = 1024;
std::optional<int> ParseThreadCount(std::string_view text);

// One cell: a number (written bare in JSON), a string (quoted in JSON), or empty (null in JSON).
struct BatchCell {
  std::string text;
  bool is_string = false;
};

// A table written as CSV with a header row, or as a JSON array of objects.
class BatchTable {
 public:
  explicit BatchTable(std::vector<std::string> columns) : columns_(std::move(columns)) {}
  void AddRow(std::vector<BatchCell> row) { rows_.push_back(std::move(row)); }
  void Write(std::ostream& out, std::string_view format) const;

 private:
  std::vector<std::string> columns_;
  std::vector<std::vector<BatchCell>> rows_;
};

}  // namespace backlaue
