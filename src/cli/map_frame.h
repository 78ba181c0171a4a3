// One frame of a map: its spots found, indexed and refined, as one row of the summary. The
// command "map" and the Python module run the same function.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/batch_table.h"
#include "cli/command_table.h"
#include "cli/material_argument.h"
#include "core/result.h"
#include "core/vec3.h"
#include "crystal/crystal.h"
#include "identify/many_spot_index.h"
#include "image/spot_search.h"
#include "solutions/grains.h"
#include "solutions/refinement.h"

namespace backlaue {

// A frame: a file, and which image of a stack (nullopt: the file's only or first image).
struct FrameRef {
  std::string path;
  std::optional<int> frame;
};

// The frames of the command's operands, in order: a file; an HDF5 or NeXus file (.h5, .hdf5,
// .hdf, .nxs) of a stack for each of its frames (of `dataset`, empty for the file's own);
// FILE:K, when no file has that name, for frame K of FILE; a pattern (* ? [) that names no file,
// expanded as the shell would. A name that is none of these stays a frame, whose row says so.
std::vector<FrameRef> ExpandFrameArguments(const std::vector<std::string>& operands,
                                           const std::string& dataset);
// "PATH" or "PATH:K" for frame K of a stack.
std::string FrameName(const FrameRef& frame);
// The name of the frame's files in the output folder: its file's name, with "-K" for frame K.
std::string FrameFileStem(const FrameRef& frame);

// What every frame of a map is run with, as the options of spots, index and refine give it.
struct MapSettings {
  CrystalDefinition crystal;
  SpotSearchSettings spots;
  ManySpotSettings
      index;  // threads 1 (and the spot search's): a map runs frames side by side instead
  GrainSettings grains;  // 1 grain: the best orientation of all spots alone
  // --material: orientations that index nearly the same spots rank by their intensities.
  std::shared_ptr<const MaterialArgument> material;
  RefinementSettings refine;  // max_index 0: the largest index of the orientation found
  BatchOptions film;          // --calibration, --placement and the image's calibration options
  bool detector = false;      // --calibration given: the detector is refined on pixels
};

// The settings of the options of the "map" table (the operands and --out, --threads aside), or
// the refusal (kCannotRead for a crystal or material file that cannot be read).
Result<MapSettings> MapSettingsOf(const CommandArguments& arguments);

enum class FrameStatus {
  kOk,            // indexed and refined
  kUnindexed,     // read and searched, but no orientation found (or too few spots)
  kNotConverged,  // indexed, the refinement did not settle
  kFailed,        // could not be read, or its files not written
  kInterrupted,   // stopped before its end
};
const char* FrameStatusName(FrameStatus status);

struct MapRefinedValue {
  std::string name;
  RefinedParameter parameter;
};

struct MapRow {
  std::string frame;
  FrameStatus status = FrameStatus::kFailed;
  std::string message;  // why a frame failed or found nothing; empty when it went well
  int spots = 0;
  int matched = 0;
  std::optional<double> rms_degrees;
  std::optional<double> rms_px;
  std::optional<int> uniqueness;
  int grains = 0;
  std::optional<math::Mat3d> u;
  std::vector<MapRefinedValue> refined;  // the refinement's parameters, in the order of its rows
  bool converged = false;
  std::vector<std::string> notes;  // what the steps said, for the log
};

struct MapFrameResult {
  MapRow row;
  std::vector<FilmSpot> spots;  // strongest first, as the spots command writes them
};

// Reads the frame, finds its spots, indexes them (the first orientation) and refines it. Every
// failure is the row's status and message; nothing is written. `cancel`, when set, stops the
// frame soon (status interrupted).
MapFrameResult MapFrame(const FrameRef& frame, const MapSettings& settings,
                        const std::atomic<bool>* cancel = nullptr);

// A text as one CSV field: in double quotes (those within doubled) when it holds a comma, a quote
// or a line break, a line break made a space.
std::string CsvField(std::string text);

// The summary's columns for these settings, and a row's cells under them.
std::vector<std::string> MapSummaryColumns(const MapSettings& settings);
std::vector<BatchCell> MapRowCells(const MapRow& row, const MapSettings& settings);
// The spots table of a frame, as the spots command writes it (CSV).
std::string MapSpotsText(const std::vector<FilmSpot>& spots);

}  // namespace backlaue
