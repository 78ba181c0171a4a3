// The prologue of every batch command.
#include "cli/command_context.h"

#include <algorithm>
#include <ostream>

namespace backlaue {

// Parses a command's arguments on construction and leaves either the arguments or a final status,
// so a command asks Ended() before it reads values. The failure methods write to the error stream
// and return the status to end with. The table and the streams are held by reference and must
// outlive the context.
CommandContext::CommandContext(const CommandTable& table, const std::vector<std::string>& args,
                               std::ostream& out, std::ostream& err)
    : table_(table), out_(out), err_(err) {
  // --help answers whatever else stands beside it.
  if (std::find(args.begin(), args.end(), "--help") != args.end()) {
    out_ << HelpText(table_);
    ended_ = 0;
    return;
  }
  auto parsed = ParseCommandArguments(table_, args);
  if (!parsed) {
    ended_ = Fail(parsed.failure());
    return;
  }
  arguments_ = std::move(*parsed);
}

int CommandContext::Fail(std::string_view message, int status) const {
  return CommandError(table_, err_, message, status);
}

int CommandContext::Fail(const Error& error) const {
  return Fail(error.text, ExitStatus(error.kind));
}

int CommandContext::FailAlone(const Error& error, int status) const {
  err_ << error.text << "\n";
  return status;
}

// The name must be one of the table's rows; RowOf throws for any other.
int CommandContext::Refuse(std::string_view name) const {
  return Fail(RefusalText(RowOf(table_, name)));
}

}  // namespace backlaue
