// The prologue of every batch command: its arguments read by its table, and the one way its
// refusals and failures reach standard error.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "cli/command_table.h"
#include "core/result.h"

namespace backlaue {

class CommandContext {
 public:
  // --help anywhere writes the help on out (status 0); arguments the table refuses go to err
  // with the usage (status 2). Ended() then holds the status the command ends with.
  CommandContext(const CommandTable& table, const std::vector<std::string>& args, std::ostream& out,
                 std::ostream& err);

  std::optional<int> Ended() const { return ended_; }
  const CommandTable& table() const { return table_; }
  const CommandArguments& arguments() const { return arguments_; }
  const CommandArguments* operator->() const { return &arguments_; }
  std::ostream& out() const { return out_; }
  std::ostream& err() const { return err_; }

  // "<command>: <message>" and the usage on err; returns the status (that of the error's kind).
  int Fail(std::string_view message, int status = 2) const;
  int Fail(const Error& error) const;
  // The refusal of the option `name`'s row, status 2.
  int Refuse(std::string_view name) const;
  // The error's text alone, without the usage: a file's, which names the command and the option
  // itself. Returns the status of its kind, or `status`.
  int FailAlone(const Error& error) const { return FailAlone(error, ExitStatus(error.kind)); }
  int FailAlone(const Error& error, int status) const;

  // The value of the option `name` as its row allows it, else its refusal.
  Result<std::vector<double>> Numbers(std::string_view name) const {
    return NumbersOption(table_, arguments_, name);
  }
  Result<double> Number(std::string_view name) const {
    return NumberOption(table_, arguments_, name);
  }
  Result<int> Whole(std::string_view name) const { return WholeOption(table_, arguments_, name); }

 private:
  const CommandTable& table_;
  std::ostream& out_;
  std::ostream& err_;
  CommandArguments arguments_;
  std::optional<int> ended_;
};

// An option that may be left out: when given, its value (a whole number for an integral target)
// goes into `target`, else `target` keeps its default.
template <typename T>
Status ReadOptional(const CommandTable& table, const CommandArguments& arguments,
                    std::string_view name, T& target) {
  if (!arguments.Has(name)) return Status::Ok();
  if constexpr (std::is_integral_v<T>) {
    const auto value = WholeOption(table, arguments, name);
    if (!value) return value.failure();
    target = static_cast<T>(*value);
  } else {
    const auto value = NumberOption(table, arguments, name);
    if (!value) return value.failure();
    target = static_cast<T>(*value);
  }
  return Status::Ok();
}

}  // namespace backlaue
