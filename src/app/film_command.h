// The command "film": the film view of one image, in a window or headless from a key script.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace backlaue {

// The command's name, after the program's.
inline constexpr std::string_view kFilmCommandName = "film";

// The arguments after "film"; returns the exit status (0 after Esc, 1 for a file that cannot be
// read or written, 2 for bad arguments, 3 when a key script ran out).
int RunFilmCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace backlaue
