// Key scripts: one key press per character, named keys in angle brackets, # comments.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace backlaue {

// The keys of a script in order; nullopt (with the reason in error) for an unknown <token>.
// The film view's pointer tokens <Click X,Y>, <RightClick X,Y>, <Wheel N X,Y> and
// <Drag X1,Y1,X2,Y2> become pointer keys (platform/pointer.h).
std::optional<std::vector<std::string>> ParseKeyScript(std::string_view text, std::string& error);

}  // namespace backlaue
