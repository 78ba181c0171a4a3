// The spots of a film as a LaueTools .dat peak list, for going on in the peer program.
#include "film/lauetools_peak_list.h"

#include <cmath>

#include "core/files.h"
#include "core/number_form.h"
#include "core/quoted_text.h"

namespace backlaue {

namespace {

// The full width at half maximum of a Gaussian of unit sigma.
const double kFwhmPerSigma = 2.0 * std::sqrt(2.0 * std::log(2.0));

}  // namespace

std::string LaueToolsDatText(const std::vector<FilmSpot>& spots) {
  std::string text = std::string(kLaueToolsDatHeader) + "\n";
  for (const FilmSpot& s : spots) {
    const std::string width = FixedText(s.sigma * kFwhmPerSigma, 3);
    const std::string intensity = SignificantText(s.intensity, 7);
    text += FixedText(s.col + 1.0, 3);
    text += ' ';
    text += FixedText(s.row + 1.0, 3);
    text += ' ';
    text += intensity;
    text += ' ';
    text += intensity;
    text += ' ';
    text += width;
    text += ' ';
    text += width;
    text += " 0.000 0.000 0.000 ";
    text += SignificantText(s.background, 7);
    text += ' ';
    text += SignificantText(s.background + s.peak, 7);
    text += '\n';
  }
  text += "# " + std::to_string(spots.size()) + " peaks found by backlaue\n";
  return text;
}

Status WriteLaueToolsDat(const std::filesystem::path& path, const std::vector<FilmSpot>& spots) {
  for (const FilmSpot& s : spots) {
    for (const double v : {s.col, s.row, s.intensity, s.background, s.peak, s.sigma}) {
      if (!std::isfinite(v))
        return Error{
            ErrorKind::kBadInput,
            QuotedText(path.string()) + " is not written: a spot holds a value that is not finite"};
    }
  }
  return WithFileName(path, WriteFileAtomically(path, LaueToolsDatText(spots)));
}

}  // namespace backlaue
