// The Python module "backlaue": the film steps of the program on numpy arrays, and the map's
// one frame, for scripts and for a cluster.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/batch_table.h"
#include "cli/command_table.h"
#include "cli/commands.h"
#include "cli/film_options.h"
#include "cli/map_frame.h"
#include "cli/spots_file.h"
#include "core/atomic_file.h"
#include "core/data_paths.h"
#include "crystal/index_code.h"
#include "film/calibration_file.h"
#include "geometry/detector.h"
#include "identify/many_spot_index.h"
#include "image/csv_table.h"
#include "image/film_calibration.h"
#include "image/image_reader.h"
#include "image/spot_search.h"
#include "solutions/refinement.h"

using namespace backlaue;

namespace py = pybind11;

namespace {

// The program's refusals: status 2 (a bad value) is a ValueError, status 1 (a file) an OSError.
[[noreturn]] void Raise(const std::string& message, int status) {
  // Only status 1 becomes an OSError; every other status falls through to the ValueError below.
  // The lock of the interpreter must be held here, since both paths end in a Python exception.
  if (status == 1) {
    // The error is set first because error_already_set takes over the one pending in the
    // interpreter; thrown with none pending it would have nothing to carry.
    PyErr_SetString(PyExc_OSError, message.c_str());
    throw py::error_already_set();
  }
  throw py::value_error(message);
}

// The first line of what a step wrote on its error stream, without the command's name.
std::string Message(const std::string& text) {
  // Without a newline find gives npos, and substr then keeps the whole text.
  std::string line = text.substr(0, text.find('\n'));
  // Each name is tested at the start of what is left, in this order, so "python: map: no file"
  // loses both names. A name further inside the line stays, as rfind from position 0 matches only
  // at the start.
  for (const char* name : {"python: ", "map: ", "simulate: "}) {
    if (line.rfind(name, 0) == 0) line.erase(0, std::string(name).size());
  }
  return line;
}

// Shared by index and refine, so that a bad crystal text ends in the same exception in both. The
// error's kind decides between ValueError and OSError through its exit status.
CrystalDefinition CrystalOf(const std::string& text) {
  auto crystal = ParseCrystalArgument(text);
  if (!crystal) Raise(crystal.error, ExitStatus(crystal.kind));
  return *crystal;
}

// An image read by the program: numpy sees its pixels where they are, and keeps it alive.
py::array ImageArray(std::unique_ptr<FilmImage> image) {
  // Ownership passes from the unique_ptr to the capsule, whose destructor deletes the image when
  // the last array referring to it is gone. The image itself does not move, so the pointer to its
  // pixels handed to numpy stays valid.
  FilmImage* kept = image.release();
  py::capsule owner(kept, [](void* p) { delete static_cast<FilmImage*>(p); });
  // The strides are in bytes: for an image 2048 pixels wide a step of one row is 8192 and a step
  // of one column 4. Naming the capsule as the base is what makes the array refer to the pixels;
  // without a base pybind11 would copy them.
  return py::array_t<float>({kept->height, kept->width},
                            {static_cast<py::ssize_t>(sizeof(float)) * kept->width,
                             static_cast<py::ssize_t>(sizeof(float))},
                            kept->pixels.data(), owner);
}

// The image under an array: the program's own when the array is one of read_image's (no copy),
// else a copy of the array's values as float.
struct ImageView {
  // Points either into the image behind the caller's array or at `copy`. In the first case the
  // view does not keep that array alive, so the caller must hold it for as long as the view is
  // used.
  const FilmImage* image = nullptr;
  // Empty when the pixels are borrowed. Being on the heap, the copy keeps its address when the
  // view is moved or returned, and `image` goes on pointing at it.
  std::unique_ptr<FilmImage> copy;
};

// Does all the work that needs Python objects before the search starts: find_spots afterwards
// reads only the plain FilmImage, which it can do with the interpreter's lock released.
ImageView ImageOf(const py::array& array) {
  ImageView view;
  if (array.ndim() != 2) throw py::value_error("the image is a 2-D array (rows, columns)");
  const py::handle base = array.base();
  if (base && py::isinstance<py::capsule>(base)) {
    const auto capsule = py::reinterpret_borrow<py::capsule>(base);
    const auto* image = static_cast<const FilmImage*>(capsule.get_pointer());
    if (image != nullptr && array.data() == image->pixels.data() &&
        array.shape(0) == image->height && array.shape(1) == image->width &&
        array.strides(1) == sizeof(float)) {
      view.image = image;
      return view;
    }
  }
  // Brings other number types and memory orders to float32 in row order. When numpy cannot convert
  // the values, ensure clears its error and gives an empty handle, so the failure has to be tested
  // here.
  const auto values = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(array);
  if (!values) throw py::value_error("the image holds no numbers");
  auto copy = std::make_unique<FilmImage>();
  copy->height = static_cast<int>(values.shape(0));
  copy->width = static_cast<int>(values.shape(1));
  // An array with no rows or no columns, such as one of shape (0, 5), is still 2-D and gets this
  // far; it is refused here along with sides over the limit.
  if (copy->width <= 0 || copy->height <= 0 || copy->width > kMaxFilmSide ||
      copy->height > kMaxFilmSide) {
    throw py::value_error("the image is empty or larger than " + std::to_string(kMaxFilmSide) +
                          " pixels a side");
  }
  // The values lie row after row because of c_style above, so pixel (r, c) lands at r * width + c,
  // the layout that ImageArray's strides describe too.
  copy->pixels.assign(values.data(), values.data() + values.size());
  view.copy = std::move(copy);
  view.image = view.copy.get();
  return view;
}

// Turns Python keywords into the options of the command line: {"max_index": 12} becomes
// "--max-index" with the text "12". Values pass through Python's str, so the option parsers see
// what a user would have typed. Nothing is checked here; MapSettingsOfDict checks the names for
// the map functions.
BatchOptions OptionsOf(const py::dict& settings) {
  BatchOptions options;
  for (const auto& [key, value] : settings) {
    std::string name = py::str(key);
    // Dashes are kept, so "max_index" and "max-index" name the same option, and the later one in
    // the dict replaces the earlier.
    for (char& c : name) c = c == '_' ? '-' : c;
    options.values["--" + name] = py::str(value);
  }
  return options;
}

// The counterpart of MatrixOf: element (i, j) is u[i][j] in both, so the u that index returns can
// be handed to refine without transposing it.
py::array_t<double> MatrixArray(const math::Mat3d& u) {
  py::array_t<double> a({3, 3});
  auto m = a.mutable_unchecked<2>();
  for (py::ssize_t i = 0; i < 3; ++i) {
    for (py::ssize_t j = 0; j < 3; ++j) m(i, j) = u[static_cast<size_t>(i)][static_cast<size_t>(j)];
  }
  return a;
}

// Takes any numeric type and memory order, but only the shape is checked: the nine values go on as
// they stand, and it is for the caller to pass a rotation.
math::Mat3d MatrixOf(const py::array& array) {
  const auto a = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(array);
  if (!a || a.ndim() != 2 || a.shape(0) != 3 || a.shape(1) != 3)
    throw py::value_error("u is a 3 x 3 matrix");
  math::Mat3d u{};
  for (size_t i = 0; i < 3; ++i) {
    for (size_t j = 0; j < 3; ++j)
      u[i][j] = a.at(static_cast<py::ssize_t>(i), static_cast<py::ssize_t>(j));
  }
  return u;
}

// The spots of a dict of arrays x_cm, y_cm (and intensity), placed by the camera given.
SpotsFile SpotsOf(const py::dict& spots, const CrystalDefinition& crystal,
                  const std::optional<FilmCalibration>& calibration) {
  // A missing key is an error at once, while values that cannot become numbers give an empty
  // handle, which the caller has to test. Since ensure converts, a plain Python list serves as
  // well as an array.
  const auto column = [&](const char* name) {
    if (!spots.contains(name)) throw py::value_error(std::string("the spots have no ") + name);
    return py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(spots[name]);
  };
  // The two arrays are walked together below, entry i of each making spot i, so their lengths must
  // agree.
  const auto x = column("x_cm"), y = column("y_cm");
  if (!x || !y || x.size() != y.size())
    throw py::value_error("x_cm and y_cm are arrays of one length");
  py::array_t<double> intensity;
  if (spots.contains("intensity")) intensity = column("intensity");
  std::vector<LaueSpot> laue;
  for (py::ssize_t i = 0; i < x.size(); ++i) {
    laue.push_back(
        {x.at(i), y.at(i), intensity && intensity.size() == x.size() ? intensity.at(i) : 0.0});
  }
  // Without a calibration the camera keeps its defaults, and the placing has only the crystal's
  // distance to go by. With one, the placement is set beside the calibration as well, because
  // CameraArguments holds it separately.
  CameraArguments camera;
  if (calibration) {
    camera.calibration = CameraCalibration{*calibration};
    camera.placement = calibration->placement;
  }
  std::ostringstream err;
  // The crystal's distance is in cm and is wanted here in mm: 3 cm is passed as 30.0.
  auto placed = PlaceFilmSpots(laue, "given", camera, static_cast<double>(crystal.distance) * 10.0,
                               "spots", err);
  if (!placed) throw py::value_error(Message(placed.error));
  placed->has_intensity = static_cast<bool>(intensity);
  return *placed;
}

// Gives a cell of the summary the Python type its text suggests: None for an empty cell, text for
// a string cell, and otherwise a number if the whole text is one.
py::object Cell(const BatchCell& cell) {
  if (cell.text.empty()) return py::none();
  if (cell.is_string) return py::str(cell.text);
  try {
    size_t used = 0;
    const double v = std::stod(cell.text, &used);
    // stod stops at the first character it cannot use, so "12px" gives 12 with used = 2 of 4
    // characters and is kept as text. A text that does not start with a number throws, is caught
    // below and ends as text too.
    if (used == cell.text.size()) {
      // The spelling decides the type, not the value: "3" becomes an int, "3.0" and "3e2" become
      // floats.
      if (cell.text.find_first_of(".eE") == std::string::npos)
        return py::int_(static_cast<long long>(v));
      return py::float_(v);
    }
  } catch (const std::exception&) {
  }
  return py::str(cell.text);
}

// Columns and cells are two parallel lists made from the same settings, cell i belonging to column
// i. The row must therefore be turned into a dict with the very settings its frame was run with,
// or values would land under the wrong names.
py::dict RowDict(const MapRow& row, const MapSettings& settings) {
  py::dict d;
  const auto columns = MapSummaryColumns(settings);
  const auto cells = MapRowCells(row, settings);
  for (size_t i = 0; i < columns.size(); ++i) d[py::str(columns[i])] = Cell(cells[i]);
  // The texts as they are, not as a CSV field.
  d["frame"] = row.frame;
  // Both branches are wrapped in py::object because the two arms of a conditional need one common
  // type, and none and str have none of their own.
  d["message"] = row.message.empty() ? py::object(py::none()) : py::object(py::str(row.message));
  return d;
}

// Checks in three steps: each name against the option table of map, then the two required options,
// then the values by MapSettingsOf. The map functions that take settings all go through here, so
// that they accept and refuse the same dicts.
MapSettings MapSettingsOfDict(const py::dict& settings) {
  CommandArguments arguments;
  arguments.options = OptionsOf(settings);
  const CommandTable& table = MapCommandTable();
  for (const auto& [name, value] : arguments.options.values) {
    // Only options that take a value count as known, so a switch of the command is refused here as
    // unknown. --out and --threads are refused even if the table lists them.
    bool known = false;
    for (const OptionRow& row : table.options)
      known = known || (row.kind == OptionKind::kValue && row.name == name);
    if (!known || name == "--out" || name == "--threads") {
      throw py::value_error("unknown setting " + name.substr(2) +
                            " (the settings are the options of map)");
    }
  }
  // Both names are collected before the exception, so an empty dict reports "missing crystal,
  // max-index" in one go. The + 2 steps over the dashes.
  std::string missing;
  for (const char* name : {"--crystal", "--max-index"}) {
    if (!arguments.Has(name)) missing += std::string(missing.empty() ? "" : ", ") + (name + 2);
  }
  if (!missing.empty()) throw py::value_error("missing " + missing);
  auto parsed = MapSettingsOf(arguments);
  if (!parsed) Raise(parsed.error, ExitStatus(parsed.kind));
  return *parsed;
}

}  // namespace

// find_spots, index, refine and map_frame share one order of work: Python arguments become the
// program's own types, the computation runs in an inner lambda with the interpreter's lock
// released, and the result is built once the lock is back. Code added inside such a lambda must
// not create, read or drop a Python object, nor throw a Python exception by hand.
PYBIND11_MODULE(backlaue, m) {
  m.doc() =
      "The film steps of backlaue on numpy arrays: read an image, find its spots, index them,\n"
      "refine the orientation and camera, simulate a pattern, and map_frame, the one frame of\n"
      "'backlaue map' (spots, index and refine), for a pool or a cluster. A crystal is the path "
      "of\n"
      "a last-crystal file or its nine values 'system,lattice,a,b,c,gamma,beta,alpha,distance'.\n"
      "Errors are ValueError (a bad value) or OSError (a file), with the program's messages.";

  // Numbers are exposed directly and not checked on assignment. The flip and the placement are
  // enumerations inside and appear in Python as their names.
  py::class_<FilmCalibration>(
      m, "Calibration",
      "How a film's pixels lie: pixel size (mm), the beam centre (pixels), the flip,\n"
      "the mask radius (pixels), the placement (back, transmission, top), the distance\n"
      "(mm, 0: the crystal's), the tilts and the turn (degrees).")
      .def(py::init<>())
      .def_readwrite("pixel_size_mm", &FilmCalibration::pixel_size_mm)
      .def_readwrite("centre_col", &FilmCalibration::centre_col)
      .def_readwrite("centre_row", &FilmCalibration::centre_row)
      .def_readwrite("mask_radius_px", &FilmCalibration::mask_radius_px)
      .def_readwrite("distance_mm", &FilmCalibration::distance_mm)
      .def_readwrite("tilt_x_deg", &FilmCalibration::tilt_x_deg)
      .def_readwrite("tilt_y_deg", &FilmCalibration::tilt_y_deg)
      .def_readwrite("turn_deg", &FilmCalibration::turn_deg)
      .def_property(
          "flip", [](const FilmCalibration& c) { return std::string(DetectorFlipName(c.flip)); },
          [](FilmCalibration& c, const std::string& text) {
            // The name is parsed before anything is assigned, so a bad one raises and leaves the
            // calibration as it was.
            const auto flip = ParseDetectorFlip(text);
            if (!flip) throw py::value_error("flip is none, x or y");
            c.flip = *flip;
          })
      .def_property(
          "placement",
          [](const FilmCalibration& c) { return std::string(DetectorPlacementName(c.placement)); },
          [](FilmCalibration& c, const std::string& text) {
            const auto placement = ParseDetectorPlacement(text);
            if (!placement) throw py::value_error("placement is back, transmission or top");
            c.placement = *placement;
          })
      .def_static(
          "read",
          [](const std::string& path) {
            // Goes through the parser of the command line as if --calibration PATH had been given,
            // so the file is read by the same rules as there.
            BatchOptions options;
            options.values["--calibration"] = path;
            const auto camera = ParseCameraArguments(options);
            if (!camera) Raise(Message(camera.error), ExitStatus(camera.kind));
            if (!camera->calibration) Raise("", 1);
            return camera->calibration->calibration;
          },
          py::arg("path"),
          "The calibration of a file: this program's IMAGE.calib or a LaueTools .det.")
      .def("__repr__", [](const FilmCalibration& c) {
        // Shows only part of the fields: calibrations that differ in flip, mask, distance, tilts
        // or turn alone print alike. Numbers have the stream's six digits, so a centre of
        // 1023.4567 shows as 1023.46.
        std::ostringstream text;
        text << "Calibration(pixel_size_mm=" << c.pixel_size_mm << ", centre=(" << c.centre_col
             << ", " << c.centre_row << "), placement=" << DetectorPlacementName(c.placement)
             << ")";
        return text.str();
      });

  py::class_<Detector>(m, "Detector",
                       "The detector of a calibration: pixels to rays and plane normals.")
      .def(py::init([](const FilmCalibration& calibration, double crystal_distance_mm, int width,
                       int height) {
             // The parameters are worked out first because that step can fail; the detector is
             // built only from a good set, and a refusal reaches Python as a ValueError from the
             // constructor.
             const auto parameters =
                 CalibrationDetector(calibration, crystal_distance_mm, width, height);
             if (!parameters) throw py::value_error(parameters.error);
             return Detector(*parameters);
           }),
           py::arg("calibration"), py::arg("crystal_distance_mm") = 30.0, py::arg("width") = 0,
           py::arg("height") = 0,
           "The detector of `calibration`; its distance, when 0, is `crystal_distance_mm`.")
      .def(
          "pixel_to_normal",
          [](const Detector& d, double col, double row) {
            // The column comes first, unlike the [row, column] order in which numpy indexes the
            // image.
            const math::Vec3d n = d.PixelToNormal({col, row});
            return py::make_tuple(n[0], n[1], n[2]);
          },
          py::arg("col"), py::arg("row"),
          "The unit plane normal (laboratory frame) of the spot at a pixel; zeros on the beam.");

  m.def(
      "read_image",
      [](const std::string& path, int frame, const std::string& dataset) {
        FilmReadOptions which;
        which.frame = frame;
        which.dataset = dataset;
        auto read = ReadFilmImage(path, which);
        // Every failure of the reader is reported as an OSError, whatever its cause, because the
        // status is fixed at 1 here.
        if (!read) Raise(read.error, 1);
        // The image is moved to the heap since the returned array outlives this call; ImageArray
        // then ties its life to that array.
        return ImageArray(std::make_unique<FilmImage>(std::move(*read)));
      },
      py::arg("path"), py::arg("frame") = 0, py::arg("dataset") = "",
      "The image of a file (any format the program reads; `frame` of a stack, `dataset` of HDF5)\n"
      "as a float32 array (rows, columns) over the program's own storage: no copy is made.");

  m.def(
      "read_calibration",
      [](const std::string& path, int frame, const py::dict& settings) {
        // The frame is written after the settings are taken over, so the `frame` argument wins
        // over a "frame" key in them, even when it is the default 0.
        BatchOptions options = OptionsOf(settings);
        options.values["--frame"] = std::to_string(frame);
        std::ostringstream err;
        auto film = LoadFilmArgument(path, options, "python", err, false);
        // "python" was passed above as the command's name; Message takes that prefix off again
        // before the text becomes an exception.
        if (!film) Raise(Message(film.error), ExitStatus(film.kind));
        return film->calibration;
      },
      py::arg("path"), py::arg("frame") = 0, py::arg("settings") = py::dict(),
      "The calibration of an image as the commands take it: IMAGE.calib beside it (or the file of\n"
      "settings['calibration']), the options of settings over it (pixel_size, centre, flip, ...).");

  m.def(
      "find_spots",
      [](const py::array& image, const FilmCalibration& calibration, double threshold,
         double min_separation, int max_spots) {
        // Must stay in scope until the search is over: it owns the copy, when there is one, that
        // the search reads.
        const ImageView view = ImageOf(image);
        SpotSearchSettings settings;
        settings.threshold = threshold;
        settings.min_separation = min_separation;
        // Zero or a negative number leaves the search's own default limit in force; it does not
        // mean no limit.
        if (max_spots > 0) settings.max_spots = max_spots;
        // The lambda exists to bound the release: the lock is taken back when it returns, before
        // the exception or the arrays below are made. The pixels are read meanwhile, so other
        // Python threads must leave a borrowed array unchanged.
        Result<SpotSearchResult> found = [&] {
          py::gil_scoped_release release;
          return FindSpots(*view.image, calibration, settings);
        }();
        if (!found) throw py::value_error(found.error);
        // With no spots found the arrays have length 0 and the dict still holds all its keys.
        // Entry i of each array belongs to the same spot.
        const size_t n = found->spots.size();
        py::array_t<double> col(n), row(n), x(n), y(n), intensity(n), background(n), snr(n);
        for (size_t i = 0; i < n; ++i) {
          const FilmSpot& s = found->spots[i];
          const auto k = static_cast<py::ssize_t>(i);
          col.mutable_at(k) = s.col;
          row.mutable_at(k) = s.row;
          x.mutable_at(k) = s.x_cm;
          y.mutable_at(k) = s.y_cm;
          intensity.mutable_at(k) = s.intensity;
          background.mutable_at(k) = s.background;
          snr.mutable_at(k) = s.snr;
        }
        py::dict d;
        d["col"] = col;
        d["row"] = row;
        d["x_cm"] = x;
        d["y_cm"] = y;
        d["intensity"] = intensity;
        d["background"] = background;
        d["snr"] = snr;
        return d;
      },
      py::arg("image"), py::arg("calibration"), py::arg("threshold") = 6.0,
      py::arg("min_separation") = 5.0, py::arg("max_spots") = 0,
      "The spots of an image, strongest first, as the spots command finds them: a dict of arrays\n"
      "col, row (pixels), x_cm, y_cm (film), intensity, background and snr. An array of "
      "read_image\n"
      "is searched where it lies; another is copied as float32 once.");

  m.def(
      "index",
      [](const py::dict& spots, const std::string& crystal_text, int max_index,
         double angular_tolerance, double index_tolerance, int top,
         std::optional<FilmCalibration> calibration, int threads) {
        CrystalDefinition crystal = CrystalOf(crystal_text);
        const SpotsFile placed = SpotsOf(spots, crystal, calibration);
        // A distance in the calibration replaces the crystal's for the indexing, converted from mm
        // to cm: 35 mm gives 3.5. Zero means the calibration states none, and the crystal's own is
        // kept.
        if (placed.calibration && placed.calibration->distance_mm > 0.0) {
          crystal.distance = static_cast<float>(placed.calibration->distance_mm / 10.0);
        }
        ManySpotSettings settings;
        settings.max_index = max_index;
        settings.angular_tolerance = angular_tolerance;
        settings.index_tolerance = index_tolerance;
        settings.top = top;
        settings.threads = threads;
        settings.by_intensity = placed.has_intensity;
        // Only the program's own types are used in here; the crystal, the spots and the settings
        // were all converted beforehand.
        const ManySpotIndex index = [&] {
          py::gil_scoped_release release;
          return IndexManySpots(crystal, placed.spots, settings);
        }();
        py::list orientations;
        for (const IndexedOrientation& o : index.orientations) {
          py::dict d;
          d["matched"] = o.matched;
          d["rms_deg"] = o.rms_degrees;
          d["equivalents"] = o.equivalents;
          d["u"] = MatrixArray(o.u);
          py::list indices;
          // A spot without indices is kept as None instead of being left out, so that positions in
          // the list do not shift.
          for (const auto& t : o.indices) {
            if (t) {
              indices.append(py::make_tuple((*t)[0], (*t)[1], (*t)[2]));
            } else {
              indices.append(py::none());
            }
          }
          d["indices"] = indices;
          orientations.append(d);
        }
        py::dict result;
        result["orientations"] = orientations;
        result["spots"] = index.spot_count;
        // Without a second orientation to compare with there is no uniqueness to report, and None
        // keeps that apart from a computed value of 0.
        result["uniqueness"] =
            index.has_runner_up ? py::object(py::int_(index.uniqueness)) : py::object(py::none());
        result["note"] = UniquenessNote(index);
        return result;
      },
      py::arg("spots"), py::arg("crystal"), py::arg("max_index"),
      py::arg("angular_tolerance") = 0.3, py::arg("index_tolerance") = 0.15, py::arg("top") = 5,
      py::arg("calibration") = py::none(), py::arg("threads") = 0,
      "The distinct orientations that index the spots (a dict of arrays x_cm, y_cm and intensity,\n"
      "as find_spots gives), as the index command finds them: a dict with orientations (best "
      "first:\n"
      "matched, rms_deg, equivalents, u (3 x 3, crystal Cartesian to laboratory), indices), "
      "spots,\n"
      "uniqueness and note. With a calibration the spots are placed on its detector.");

  m.def(
      "refine",
      [](const py::dict& spots, const std::string& crystal_text, const py::array& u_array,
         int max_index, const std::string& free, double angular_tolerance) {
        CrystalDefinition crystal = CrystalOf(crystal_text);
        // No calibration is passed, so the spots are placed with the crystal's distance alone,
        // which is also where the fit's distance starts below.
        const SpotsFile placed = SpotsOf(spots, crystal, std::nullopt);
        RefinementSettings settings;
        settings.max_index = max_index;
        settings.angular_tolerance = angular_tolerance;
        // The groups are bits of one mask. A list that frees the turn is understood by FreeGroups
        // but refused here, with the same message as an unreadable list.
        const auto groups = FreeGroups(free);
        if (!groups || (*groups & kFreeTurn) != 0) {
          throw py::value_error("free is a list of orientation, distance, centre, tilt and cell");
        }
        settings.free = *groups;
        FilmGeometry start;
        start.distance_cm = crystal.distance;
        const math::Mat3d u = MatrixOf(u_array);
        const Refinement fit = [&] {
          py::gil_scoped_release release;
          return RefineOrientation(crystal, placed.spots, u, start, settings);
        }();
        // A fit that used no spot has determined nothing, so it is an exception and not a result
        // for the caller to inspect.
        if (fit.spots_used == 0)
          throw py::value_error(
              "no spot matches a plane of the solution within the angular tolerance");
        py::dict values;
        // The second entry of each pair is a number only for a parameter that was refined; for the
        // others it is a text, so a caller must look at its type before calculating with it.
        for (int k = 0; k < kRefinedParameters; ++k) {
          const RefinedParameter& p = fit.parameters[static_cast<size_t>(k)];
          py::object sigma = p.state == ParameterState::kRefined ? py::object(py::float_(p.sigma))
                             : p.state == ParameterState::kFixed
                                 ? py::object(py::str("fixed"))
                                 : py::object(py::str("undetermined"));
          values[RefinedParameterName(k)] = py::make_tuple(p.value, sigma);
        }
        py::dict result;
        result["values"] = values;
        result["u"] = MatrixArray(fit.u);
        result["rms_cm"] = fit.rms_cm;
        result["rms_deg"] = fit.rms_degrees;
        result["spots_used"] = fit.spots_used;
        result["outliers"] = fit.outliers;
        // A fit that was cancelled does not count as converged, even if it is marked as settled.
        result["converged"] = fit.settled && !fit.cancelled;
        result["notes"] = fit.notes;
        return result;
      },
      py::arg("spots"), py::arg("crystal"), py::arg("u"), py::arg("max_index") = 12,
      py::arg("free") = "orientation,distance,centre", py::arg("angular_tolerance") = 0.5,
      "Refines the orientation u and the back film's geometry on the spots (x_cm, y_cm), as the\n"
      "refine command does without a calibration: a dict with values (name: (value, sigma), sigma\n"
      "'fixed' or 'undetermined' where it is not fitted or not determined), u, rms_cm, rms_deg,\n"
      "spots_used, outliers, converged and notes.");

  m.def(
      "simulate",
      [](const std::string& crystal, int max_index, const std::vector<double>& plane,
         const std::vector<double>& rotations) {
        // Checked before `list` below, which reads three elements without looking at the size.
        if (plane.size() != 3 || rotations.size() != 3)
          throw py::value_error("plane is (h, k, l), rotations (a, b, g)");
        const auto list = [](const std::vector<double>& v) {
          std::ostringstream text;
          // Seventeen significant digits carry a double through text unchanged; with the stream's
          // default of six, an angle of 12.3456789 would reach the command as 12.3457.
          text.precision(17);
          text << v[0] << "," << v[1] << "," << v[2];
          return text.str();
        };
        std::ostringstream out, err;
        const DataPaths paths{".", ChooseDataDirectory("")};
        // Runs the command itself with its arguments as text and collects both streams, so the
        // pattern is the one the command line gives. The lock of the interpreter is held
        // throughout.
        const int status =
            RunSimulateCommand({"--crystal", crystal, "--max-index", std::to_string(max_index),
                                "--plane", list(plane), "--rotations", list(rotations)},
                               paths, out, err);
        if (status != 0) Raise(Message(err.str()), status);
        // The command's output is CSV text, read back here into columns by name.
        const auto table = ParseCsvTable(out.str(), "simulate", 1u << 20);
        if (!table) throw py::value_error(table.error);
        py::dict d;
        for (const char* name : {"h", "k", "l", "px", "py", "x_cm", "y_cm"}) {
          // A negative index means that the table has no such column; its array is then filled
          // with zeros. A cell that is not a number makes stod throw, which pybind11 passes on as
          // a ValueError.
          const int c = table->Column(name);
          py::array_t<double> values(static_cast<py::ssize_t>(table->RowCount()));
          for (size_t r = 0; r < table->RowCount(); ++r) {
            values.mutable_at(static_cast<py::ssize_t>(r)) =
                c < 0 ? 0.0 : std::stod(std::string(table->Cell(r, static_cast<size_t>(c))));
          }
          d[name] = values;
        }
        return d;
      },
      py::arg("crystal"), py::arg("max_index"), py::arg("plane"), py::arg("rotations"),
      "The simulated back-reflection pattern of the crystal with `plane` facing the beam and the\n"
      "three rotations (degrees), as the simulate command draws it: a dict of arrays h, k, l, px, "
      "py\n"
      "(screen pixels), x_cm and y_cm (film).");

  m.def(
      "map_frame",
      [](const std::string& path, const py::dict& settings, std::optional<int> frame) {
        // The settings are parsed anew on each call, so a worker process needs nothing prepared
        // beforehand. A bad setting raises here, before the frame is touched.
        const MapSettings parsed = MapSettingsOfDict(settings);
        const MapFrameResult result = [&] {
          py::gil_scoped_release release;
          return MapFrame({path, frame}, parsed);
        }();
        return RowDict(result.row, parsed);
      },
      py::arg("path"), py::arg("settings"), py::arg("frame") = py::none(),
      "One frame of 'backlaue map': spots, index and refine, the row of summary.csv as a dict "
      "(its\n"
      "columns: frame, status, spots, matched, rms_deg, rms_px, uniqueness, grains, u11..u33, the\n"
      "refined values and sigmas, converged, message). settings holds map's options by name\n"
      "without the dashes (crystal, max_index, angular_tolerance, calibration, refine, ...); a\n"
      "frame that fails is a row whose status says so, as in the command. A pure function of\n"
      "its arguments, so that a pool or a Dask cluster can map it over frames.");

  // The settings pass the full check, so crystal and max_index are needed even to ask for the
  // names.
  m.def(
      "summary_columns",
      [](const py::dict& settings) { return MapSummaryColumns(MapSettingsOfDict(settings)); },
      py::arg("settings"), "The columns of summary.csv for these settings, in order.");

  m.def(
      "expand_frames",
      [](const std::vector<std::string>& names, const std::string& dataset) {
        // The pairs have the form map_frame takes as its path and frame: ("stack.h5", 3) for one
        // frame of a stack, ("film.tif", None) for a file with a single image.
        py::list frames;
        for (const FrameRef& f : ExpandFrameArguments(names, dataset)) {
          frames.append(py::make_tuple(
              f.path, f.frame ? py::object(py::int_(*f.frame)) : py::object(py::none())));
        }
        return frames;
      },
      py::arg("names"), py::arg("dataset") = "",
      "The frames of map's FRAMES, as (path, frame) pairs, frame None for a file's only image: an\n"
      "HDF5 stack stands for its frames, FILE:K for frame K, a quoted pattern for its files.");

  m.def(
      "write_summary",
      [](const std::string& path, const std::vector<py::dict>& rows, const py::dict& settings) {
        // The columns follow from the settings and not from the rows, so they should be the
        // settings the rows were made with. A column absent from a row raises, while further keys
        // in a row are ignored.
        const MapSettings parsed = MapSettingsOfDict(settings);
        const std::vector<std::string> columns = MapSummaryColumns(parsed);
        BatchTable table(columns);
        for (const py::dict& row : rows) {
          std::vector<BatchCell> cells;
          for (const std::string& name : columns) {
            if (!row.contains(name)) throw py::value_error("a row has no " + name);
            const py::handle v = row[py::str(name)];
            // Undoes what Cell and RowDict did: None becomes an empty cell again, and a text is
            // made into a CSV field, since the dict holds frame and message as plain text. A
            // Python bool counts as an int and is written as 1 or 0.
            if (v.is_none()) {
              cells.push_back({""});
            } else if (py::isinstance<py::str>(v)) {
              cells.push_back({CsvField(v.cast<std::string>()), true});
            } else if (py::isinstance<py::int_>(v)) {
              cells.push_back({std::to_string(v.cast<long long>())});
            } else {
              // Narrowed to float before it is written, so digits beyond that precision in a
              // caller's own value are not kept.
              cells.push_back({ShortestText(static_cast<float>(v.cast<double>()))});
            }
          }
          table.AddRow(cells);
        }
        // The whole table is put together in memory first. An error in a row is therefore raised
        // before the file is opened for writing.
        std::ostringstream text;
        table.Write(text, "csv");
        AtomicFile file(path);
        // Commit is tried only after a complete write; a failure of either raises an OSError with
        // the file's own reason.
        if (!file.Write(text.str()) || !file.Commit())
          Raise("cannot write " + path + ": " + file.reason(), 1);
      },
      py::arg("path"), py::arg("rows"), py::arg("settings"),
      "Writes the rows of map_frame as summary.csv, as the map command writes it (whole or not at "
      "all).");
}
