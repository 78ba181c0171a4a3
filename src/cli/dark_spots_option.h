// --dark-spots: a film whose spots are dark on a light ground, kept in IMAGE.calib.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "cli/film_options.h"

namespace backlaue {

inline constexpr const char* kDarkSpotsFlag = "--dark-spots";

// Whether the flag stands among those given.
bool DarkSpotsGiven(const std::vector<std::string>& flags);

// With the flag given, marks the calibration as of dark spots and, unless not `keep`, keeps that
// in IMAGE.calib (a notice on err when that fails). Then, when the calibration says the spots are
// dark, inverts the image: everything after works on the inverted values.
void ApplyDarkSpots(LoadedFilm& film, const std::string& image, bool given,
                    std::string_view command, std::ostream& err, bool keep = true);

}  // namespace backlaue
