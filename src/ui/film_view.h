// The film view: a digital film in a true-colour window, its spots found and edited by hand, and
// the simulated spots of an orientation over it.
#pragma once

#include <iosfwd>

#include "platform/film_window.h"
#include "ui/film_session.h"

namespace backlaue {

// Runs the view until Esc (status 0) or, in a scripted window, until the script is done
// (status 3). The picture last presented is the window's. The spots, the calibration and the
// orientation are written after a pause in the edits and when the view ends, unless another view
// holds the image's spots; when that last write fails the status is 1 and err (if given) says why.
int RunFilmView(FilmWindow& window, FilmViewInputs inputs, std::ostream* err = nullptr);

}  // namespace backlaue
