// The fixed-pitch face of the pages the program draws, named by its font file so that a page
// looks the same on every machine, whichever fonts are installed beside it.
#pragma once

#include <cairo.h>

#include <filesystem>

// The TrueType file of the face (from fonts-dejavu-core).
std::filesystem::path PreviewFontFile();

// The face of that file, loaded once for the whole run; null when the file cannot be read.
cairo_font_face_t* PreviewFontFace();
