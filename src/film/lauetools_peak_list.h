// The spots of a film as a LaueTools .dat peak list, for going on in the peer program.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"
#include "image/spot_search.h"

namespace backlaue {

// The peer's header line of a .dat, its columns in order.
inline constexpr const char* kLaueToolsDatHeader =
    "peak_X peak_Y peak_Itot peak_Isub peak_fwaxmaj peak_fwaxmin peak_inclination Xdev Ydev "
    "peak_bkg Ipixmax";

// The header and one line a spot in the order given: X and Y in the peer's pixels (col + 1,
// row + 1), the intensity above the background as peak_Itot and peak_Isub, the full width at half
// maximum of a round Gaussian fit on both axes (0 for a centre found as a centroid), no
// inclination nor deviation, the background and the brightest pixel (background plus peak); then
// the peer's comment line that counts the peaks. Every value must be finite.
std::string LaueToolsDatText(const std::vector<FilmSpot>& spots);
// Writes the file atomically; a spot with a value that is not finite is refused.
Status WriteLaueToolsDat(const std::filesystem::path& path, const std::vector<FilmSpot>& spots);

}  // namespace backlaue
