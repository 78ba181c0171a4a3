// Key scripts: one key press per character, named keys in angle brackets, # comments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform_result.h"

namespace backlaue {

// The keys of a script in order, or the reason for an unknown <token>.
// The film view's pointer tokens <Click X,Y>, <RightClick X,Y>, <Wheel N X,Y> and
// <Drag X1,Y1,X2,Y2> become pointer keys (platform/pointer.h).
PlatformResult<std::vector<std::string>> ParseKeyScript(std::string_view text);

}  // namespace backlaue
