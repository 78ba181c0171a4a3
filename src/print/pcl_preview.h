// The print preview: a PCL stream drawn with cairo at 300 dots per inch on A4 or US Letter pages.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "print/pcl_interpreter.h"

namespace backlaue {

enum class PreviewFormat { kPdf, kPng };

struct PreviewPage {
  std::filesystem::path file;
  size_t rectangles = 0;
  size_t characters = 0;
};

// What a preview made: the pages written, or why they could not be, with the warnings of reading
// either way.
struct PreviewOutcome {
  Status written;                     // why the output could not be written
  std::vector<std::string> warnings;  // commands skipped while reading
  std::vector<PreviewPage> pages;
  size_t marks_off_paper = 0;  // marks that run, wholly or in part, off their sheet
};

// The file of page `page` (from 1) of a PNG preview: OUT.png itself for page 1, OUT-2.png,
// OUT-3.png, ... for the next ones.
std::filesystem::path PngPagePath(const std::filesystem::path& out, size_t page);

// PDF: one document with one page per page eject. PNG: one image per page, one pixel per dot of
// the paper (2480 x 3508 on A4, 2550 x 3300 on Letter). Every file is written to a temporary
// and renamed only when all of them are whole (core/atomic_file.h): when one cannot be written
// `written` says why and every old file, and anything not a regular file at a name, is as it
// was.
PreviewOutcome RenderPclPreview(std::string_view pcl, const std::filesystem::path& out,
                                PreviewFormat format, const Paper& paper);

// The font file of the preview's text, fixed at build time so that a page looks the same on

}  // namespace backlaue
