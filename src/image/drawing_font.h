// The one face of every text that cairo draws (the overlay's labels, the film report, the print
// preview), loaded from its font file so that a picture is the same on every machine, whichever
// fonts are installed beside it and whatever the font configuration calls "monospace".
#pragma once

#include <cairo.h>

#include <filesystem>

#include "core/result.h"

namespace backlaue {

// The TrueType file of the face (DejaVu Sans Mono, from fonts-dejavu-core), fixed at build time.
std::filesystem::path DrawingFontFile();

// Loads that face at the first call and keeps it for the run; the error names the file when it
// cannot be loaded, so that a drawing can be refused before any file is begun.
Status LoadDrawingFont();

// Makes that face the font of cr. When the file cannot be loaded it fails as LoadDrawingFont does,
// and nothing is drawn in a face that fontconfig would choose instead.
Status UseDrawingFont(cairo_t* cr);

}  // namespace backlaue
