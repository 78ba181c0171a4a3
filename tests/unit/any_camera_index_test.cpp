// Indexing through any camera: the peer's germanium frame on its detector above the crystal, and
// synthetic spots of transmission and top detectors, through the index and identify commands.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "core/number_form.h"
#include "core/vec3.h"
#include "crystal/reflection_rules.h"
#include "film/calibration_file.h"
#include "film/lauetools_files.h"
#include "geometry/detector.h"
#include "identify/laue_group.h"
#include "identify/orientation_matrix.h"
#include "image/film_calibration.h"
#include "support/batch_command_support.h"

using namespace backlaue;

namespace {

using batch_support::RunBatch;
using batch_support::Split;

// BACKLAUE_TEST_DIR is a macro that the build has to define. The folder holds one frame in several
// forms, of which the tests here read the .dat and .cor peak lists, the .det calibration and the
// .fit result.
const std::filesystem::path kRealData =
    std::filesystem::path(BACKLAUE_TEST_DIR) / "data" / "realdata";
// Germanium, diamond cubic (face-centred lattice), a = 5.6575 Å; the distance is the calibration's.
const std::string kGermanium = "1,3,5.6575,5.6575,5.6575,90,90,90,7";

// The first solution that index printed. When the output could not be parsed the row keeps its
// defaults, so `matched` is 0, `u` is all zeros and `indices` is empty, and the checks of the
// calling test fail on these rather than on an access past the end.
struct IndexRowRead {
  int matched = 0, spots = 0;
  double rms_deg = 0.0;
  math::Mat3d u{};
  std::vector<std::string> indices;
};

// Reads the line after the header: field 1 is the matched count, 2 the spot count, 3 the rms, 9 to
// 17 the matrix and 18 the indices of the spots, separated by semicolons. It uses EXPECT and an
// early return because the ASSERT macros work only in functions that return void.
IndexRowRead FirstRow(const std::string& out) {
  IndexRowRead row;
  const auto lines = Split(out, '\n');
  EXPECT_GE(lines.size(), 2u) << out;
  if (lines.size() < 2) return row;
  const auto f = Split(lines[1], ',');
  EXPECT_EQ(f.size(), 19u) << lines[1];
  if (f.size() != 19) return row;
  row.matched = std::stoi(f[1]);
  row.spots = std::stoi(f[2]);
  row.rms_deg = std::stod(f[3]);
  // The matrix is printed row by row: k = 5 reads field 14 into u[1][2].
  for (size_t k = 0; k < 9; ++k) row.u[k / 3][k % 3] = std::stod(f[9 + k]);
  row.indices = Split(f[18], ';');
  return row;
}

// The peer's result: the indexed peaks (h k l at the measured pixel, the peer's pixels from 1)
// and "Umatrix in q_lab" of its .fit.
struct PeerResult {
  struct Peak {
    std::array<int, 3> hkl;
    double x, y;
  };
  std::vector<Peak> peaks;
  math::Mat3d u_peer{};
};

// The numbers at the start of a line once comment marks, brackets and commas are blanked: "#[0.5,
// -0.1, 0.2]" gives three values. Reading stops at the first word that is not a number, so
// whatever follows it is lost. The line is taken by value because it is changed in place.
std::vector<double> Numbers(std::string line) {
  for (char& c : line) {
    if (c == '#' || c == '[' || c == ']' || c == ',') c = ' ';
  }
  std::istringstream in(line);
  std::vector<double> numbers;
  for (double v; in >> v;) numbers.push_back(v);
  return numbers;
}

// Goes through the .fit line by line, with `peaks` telling whether the current line belongs to the
// peak table. A file that cannot be opened gives an empty result, which the caller catches by
// asserting the number of peaks.
PeerResult ReadPeerResult(const std::filesystem::path& path) {
  std::ifstream in(path);
  PeerResult result;
  bool peaks = false;
  for (std::string line; std::getline(in, line);) {
    // rfind with position 0 is a test for a prefix. The two named headers have to be tried before
    // the plain '#' below, which would otherwise take them for ordinary comments and end the
    // table.
    if (line.rfind("#spot_index", 0) == 0) {
      peaks = true;
    } else if (line.rfind("#Umatrix in q_lab", 0) == 0) {
      peaks = false;
      // The three lines after the header are consumed here, so the outer loop does not see them. A
      // short row is reported, and the bound on c keeps it from being read past its end.
      for (size_t r = 0; r < 3 && std::getline(in, line); ++r) {
        const auto row = Numbers(line);
        EXPECT_EQ(row.size(), 3u) << line;
        for (size_t c = 0; c < 3 && c < row.size(); ++c) result.u_peer[r][c] = row[c];
      }
    } else if (line.rfind('#', 0) == 0) {
      peaks = false;
    } else if (peaks) {
      const auto v = Numbers(line);
      // Blank and short lines in the table are passed over. Columns 2 to 4 hold h k l, and columns
      // 7 and 8 the measured pixel, so a row needs at least nine numbers.
      if (v.size() < 9) continue;
      result.peaks.push_back(
          {{static_cast<int>(v[2]), static_cast<int>(v[3]), static_cast<int>(v[4])}, v[7], v[8]});
    }
  }
  return result;
}

// Parses "h k l". The "-" of a spot without indices is not such a text: it records a failure and
// gives 0 0 0, so a caller that allows unindexed spots has to filter them out first.
std::array<int, 3> Indices(const std::string& text) {
  const auto parts = Split(text, ' ');
  EXPECT_EQ(parts.size(), 3u) << text;
  if (parts.size() != 3) return {0, 0, 0};
  return {std::stoi(parts[0]), std::stoi(parts[1]), std::stoi(parts[2])};
}

// The lengths cancel, so reciprocal vectors of any scale can be compared, but neither may be zero.
// The sign counts: opposite normals are 180 degrees apart. The clamp is needed because rounding
// can carry the cosine of parallel vectors just past 1, where acos gives NaN.
double AngleDegrees(const math::Vec3d& a, const math::Vec3d& b) {
  const double c = math::Dot(a, b) / (math::Norm(a) * math::Norm(b));
  return std::acos(std::clamp(c, -1.0, 1.0)) * 180.0 / 3.14159265358979323846;
}

TEST(AnyCamera, ThePeersGermaniumFrameIndexesToItsOrientation) {
  const std::vector<std::string> args = {"--spots-file",
                                         (kRealData / "Ge0001.dat").string(),
                                         "--calibration",
                                         (kRealData / "Ge0001.det").string(),
                                         "--crystal",
                                         kGermanium,
                                         "--max-index",
                                         "14",
                                         "--angular-tolerance",
                                         "0.2",
                                         "--index-tolerance",
                                         "0.15",
                                         "--top",
                                         "2"};
  const auto run = RunBatch(RunIndexCommand, args);
  ASSERT_EQ(run.status, 0) << run.err;
  // The .det's distance, 67.9641 mm, stands for the crystal's 7 cm.
  EXPECT_NE(
      run.err.find("index: the calibration's distance of 6.79641 cm replaces the crystal's 7 cm"),
      std::string::npos)
      << run.err;
  const IndexRowRead row = FirstRow(run.out);
  // The list has an entry for every spot in the order of the .dat, with "-" where none was
  // assigned. The loop below relies on this when it uses a position in the .dat as an index into
  // it.
  ASSERT_EQ(row.indices.size(), 83u);

  const PeerResult peer = ReadPeerResult(kRealData / "Ge0001.fit");
  ASSERT_EQ(peer.peaks.size(), 83u);
  // This program's frame turns the peer's half a turn about z (the beam travels along -x).
  const math::Mat3d half_turn{{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}};
  // The half turn stands on the left because it acts on laboratory vectors: it takes (x, y, z) to
  // (-x, -y, z). On the right it would turn the crystal's axes instead.
  const math::Mat3d expected = half_turn * peer.u_peer;
  CrystalDefinition crystal;
  crystal.system = CrystalSystem::kCubic;
  crystal.lattice = BravaisLattice::kFaceCentred;
  crystal.lengths = {5.6575f, 5.6575f, 5.6575f};
  crystal.angles = {90, 90, 90};
  crystal.distance = 7.0f;
  // The Laue group is needed because a cubic crystal can be labelled in several equivalent ways.
  // Without it, the same orientation described with its axes exchanged would look like a large
  // error.
  const double misorientation = MisorientationDegrees(row.u, expected, CrystalLaueGroup(crystal));
  EXPECT_LT(misorientation, 0.05);

  // Each peak the peer indexed, found in the .dat by its pixel, is indexed here with the same
  // plane: the laboratory normals of the two labels agree.
  const auto dat = ReadLaueToolsDat(kRealData / "Ge0001.dat");
  ASSERT_TRUE(dat.ok()) << dat.error;
  const math::Mat3d b = CellMatrix(crystal);
  int agreed = 0;
  for (const PeerResult::Peak& p : peer.peaks) {
    // The peer counts pixels from 1, so its position is converted before it is compared with the
    // .dat entries, which are in this program's pixels. The search takes the first entry within
    // 0.01 pixel, and the assertion after it guards the indexing that follows.
    const PixelPosition pixel = PixelOfLaueTools(p.x, p.y);
    size_t i = 0;
    while (i < dat->size() &&
           std::hypot((*dat)[i].pixel.col - pixel.col, (*dat)[i].pixel.row - pixel.row) > 0.01)
      ++i;
    ASSERT_LT(i, dat->size()) << p.x << " " << p.y;
    // A spot left unindexed here is no failure by itself. It is missing from `agreed`, though, and
    // the limit after the loop bounds how many there may be.
    if (row.indices[i] == "-") continue;
    const auto own = Indices(row.indices[i]);
    // Each label is used with the matrix it belongs to. The indices themselves may differ between
    // the two programs by a symmetry operation, so comparing them directly could fail for the same
    // plane, while the normals in the laboratory do not depend on that choice.
    const math::Vec3d ours =
        row.u * (b * math::Vec3d{double(own[0]), double(own[1]), double(own[2])});
    const math::Vec3d theirs =
        expected * (b * math::Vec3d{double(p.hkl[0]), double(p.hkl[1]), double(p.hkl[2])});
    EXPECT_LT(AngleDegrees(ours, theirs), 0.1)
        << row.indices[i] << " against " << p.hkl[0] << " " << p.hkl[1] << " " << p.hkl[2];
    ++agreed;
  }
  // 0.9 x 83 is 74.7, so at least 75 of the peer's peaks must have been indexed here.
  EXPECT_GE(agreed, static_cast<int>(std::ceil(0.9 * 83)));
  EXPECT_GE(row.matched, agreed);
  RecordProperty("misorientation_deg", ShortestText(misorientation));
  RecordProperty("peer_spots_matched", std::to_string(agreed));
  RecordProperty("rms_deg", ShortestText(row.rms_deg));
}

// The peer's .cor holds the calibration it placed its peaks with: it indexes alone, to the same
// orientation.
TEST(AnyCamera, ACorPeakListBringsItsOwnCalibration) {
  // Both runs have the same options apart from the peak list and the --calibration that only the
  // .dat needs, so a difference in the results comes from the files.
  const auto dat =
      RunBatch(RunIndexCommand,
               {"--spots-file", (kRealData / "Ge0001.dat").string(), "--calibration",
                (kRealData / "Ge0001.det").string(), "--crystal", kGermanium, "--max-index", "14",
                "--angular-tolerance", "0.2", "--index-tolerance", "0.15", "--top", "1"});
  const auto cor =
      RunBatch(RunIndexCommand, {"--spots-file", (kRealData / "Ge0001.cor").string(), "--crystal",
                                 kGermanium, "--max-index", "14", "--angular-tolerance", "0.2",
                                 "--index-tolerance", "0.15", "--top", "1"});
  ASSERT_EQ(dat.status, 0) << dat.err;
  ASSERT_EQ(cor.status, 0) << cor.err;
  const IndexRowRead a = FirstRow(dat.out), b = FirstRow(cor.out);
  EXPECT_EQ(a.matched, b.matched);
  // Stricter than the misorientation below: the labels must agree spot by spot, so both runs also
  // have to settle on the same one of the equivalent descriptions of the cubic crystal.
  EXPECT_EQ(a.indices, b.indices);
  CrystalDefinition crystal;
  crystal.lattice = BravaisLattice::kFaceCentred;
  crystal.lengths = {5.6575f, 5.6575f, 5.6575f};
  crystal.angles = {90, 90, 90};
  EXPECT_LT(MisorientationDegrees(a.u, b.u, CrystalLaueGroup(crystal)), 0.01);
}

// Synthetic spots of a known orientation put on a detector through this program's Detector: the
// first order of each direction up to max_index whose wavelength lies in the band, in the image
// and off the mask, with Gaussian noise on the pixel.
struct DetectorSpot {
  // Counted from 0, as this program does. DatTable adds 1 when it writes the peer's form.
  PixelPosition pixel;
  double intensity = 0.0;
};

// Tries the index triples in a fixed order and draws random numbers only for the spots it keeps.
// The braces of the push_back fix the order of the draws (column, row, intensity), so one seed
// gives one list. The image and mask tests use the exact pixel, and the noise is added afterwards.
// The list comes out in the order of the indices, not of the intensities.
std::vector<DetectorSpot> SimulateOnDetector(const CrystalDefinition& crystal, const math::Mat3d& u,
                                             const DetectorParameters& parameters, int max_index,
                                             double noise_px, unsigned seed) {
  const Detector detector(parameters);
  // The cell matrix carries indices to the cell volume times the reciprocal vector; its
  // determinant is the volume squared.
  const math::Mat3d b = CellMatrix(crystal);
  // The columns of the matrix, whose triple product is its determinant. For a cubic cell with a =
  // 4 each diagonal entry is 64 / 4 = 16, the determinant is 4096 and its root gives the volume
  // 64. The absolute value keeps the root real whatever the handedness of the axes.
  const math::Vec3d b0{b[0][0], b[1][0], b[2][0]}, b1{b[0][1], b[1][1], b[2][1]},
      b2{b[0][2], b[1][2], b[2][2]};
  const double volume = std::sqrt(std::fabs(math::Dot(b0, math::Cross(b1, b2))));
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, noise_px);
  std::uniform_real_distribution<double> uniform(0.5, 1.5);
  std::vector<DetectorSpot> spots;
  for (int h = -max_index; h <= max_index; ++h) {
    for (int k = -max_index; k <= max_index; ++k) {
      for (int l = -max_index; l <= max_index; ++l) {
        // Planes such as (1 1 1) and (2 2 2) reflect to the same pixel, so only the triple without
        // a common factor stands for the direction. This also drops (0 0 0), whose gcd is 0.
        // Opposite triples are both tried, and the test on the beam direction below keeps at most
        // one of them.
        if (std::gcd(std::gcd(std::abs(h), std::abs(k)), std::abs(l)) != 1) continue;
        // A direction whose first order is absent is represented by its second. In a face-centred
        // lattice (1 0 0) mixes odd and even and becomes (2 0 0), while (1 1 1) stays. Doubling is
        // enough for the primitive and face-centred lattices used in these tests. The limit
        // applies to the doubled indices: with max_index 8, (5 1 0) would become (10 2 0) and is
        // left out.
        const int order = CentringAllows(h, k, l, crystal.lattice) ? 1 : 2;
        if (order * std::max({std::abs(h), std::abs(k), std::abs(l)}) > max_index) continue;
        const math::Vec3d g =
            b * math::Vec3d{double(order * h), double(order * k), double(order * l)};
        const math::Vec3d n = u * g;
        const math::Vec3d normal{n[0], n[1], n[2]};
        // Only a plane facing the incoming beam reflects it: n . (+x) > 0 for the normal taken
        // towards the source.
        if (!(normal.x > 1e-9)) continue;
        const math::Vec3d unit = math::Normalised(normal);
        // lambda = 2 d sin(theta), sin(theta) = n . (+x) for the unit normal; the band 0.3-2.5 Å.
        const double d = volume / math::Norm(g);
        // g is the volume times the reciprocal vector, hence d = volume / |g|. For a primitive
        // cubic cell with a = 4 and the plane (1 1 1), |g| is 27.71 and d is 2.309: a normal with
        // x = 0.5 gives 2.31 and is kept, one with x = 0.6 gives 2.77 and falls outside the band.
        const double lambda = 2.0 * d * unit.x;
        if (lambda < 0.3 || lambda > 2.5) continue;
        // The normal may have no pixel on this detector, so the optional is tested before the two
        // checks that dereference it.
        const auto pixel = detector.NormalToPixel(normal);
        if (!pixel || !detector.InImage(*pixel) || detector.Masked(*pixel)) continue;
        // The intensity falls with the square of g, with a random factor from 0.5 to 1.5. Its
        // scale is arbitrary, as g still carries the cell volume, and only the ratios between
        // spots mean something.
        spots.push_back(
            {{pixel->col + noise(rng), pixel->row + noise(rng)}, uniform(rng) / math::Dot(g, g)});
      }
    }
  }
  return spots;
}

// The header names col and row tell the command that these are pixels and not film centimetres.
// Ten digits are needed because a stream prints six by default, which would cut 1020.1234 to
// 1020.12.
std::string PixelTable(const std::vector<DetectorSpot>& spots) {
  std::ostringstream text;
  text.precision(10);
  text << "col,row,intensity\n";
  for (const DetectorSpot& s : spots)
    text << s.pixel.col << "," << s.pixel.row << "," << s.intensity << "\n";
  return text.str();
}

// The peer's form of the same spots: separated by blanks and counted from 1, so column 1020.5 is
// written as 1021.5.
std::string DatTable(const std::vector<DetectorSpot>& spots) {
  std::ostringstream text;
  text.precision(10);
  text << "peak_X peak_Y peak_Itot\n";
  for (const DetectorSpot& s : spots)
    text << s.pixel.col + 1 << " " << s.pixel.row + 1 << " " << s.intensity << "\n";
  return text.str();
}

// Three independent normal values give an axis without a preferred direction. Angles up to half a
// turn are enough, since a larger turn about an axis is a smaller one about its opposite. The same
// seed gives the same matrix.
math::Mat3d RandomOrientation(unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  const math::Vec3d axis{normal(rng), normal(rng), normal(rng)};
  std::uniform_real_distribution<double> angle(0.0, 3.14159265358979323846);
  return math::Mat3d::Rotation(axis, angle(rng));
}

class AnyCameraSynthetic : public batch_support::ScratchDirectory {};

// Simulates spots for a known orientation, hands them to the index command through files and
// compares its first solution with the truth. The top detector runs twice, once with each kind of
// files, so a failure in only one of the two points to the reading or writing of that form rather
// than to the geometry.
TEST_F(AnyCameraSynthetic, TransmissionAndTopSpotsIndexToTheirOrientation) {
  struct Case {
    const char* what;
    DetectorParameters detector;
    bool peer_files;  // a LaueTools .det and .dat, else this program's calibration and a col,row
                      // table
  };
  DetectorParameters transmission;
  transmission.placement = DetectorPlacement::kTransmission;
  transmission.distance_mm = 40.0;
  transmission.tilt_x_deg = 1.5;
  transmission.tilt_y_deg = -0.8;
  transmission.turn_deg = 0.6;
  transmission.pixel_x_mm = transmission.pixel_y_mm = 0.1;
  transmission.width_px = transmission.height_px = 1200;
  DetectorParameters top;
  top.placement = DetectorPlacement::kTop;
  top.distance_mm = 70.0;
  top.normal_col = 1020.0;
  top.normal_row = 1100.0;
  top.tilt_x_deg = -0.4;
  top.turn_deg = 0.3;
  top.pixel_x_mm = top.pixel_y_mm = 0.08;
  top.width_px = top.height_px = 2048;
  // A transmission film through the beam at its centre, with its beam stop.
  const auto through = DetectorThroughBeam(transmission, 40.0, {600.0, 580.0});
  // Checked before it is dereferenced: the function returns an optional and may find no such
  // detector.
  ASSERT_TRUE(through.has_value());
  DetectorParameters stopped = *through;
  stopped.mask_radius_px = 25.0;
  const Case cases[] = {
      {"transmission", stopped, false},
      {"top, this program's files", top, false},
      {"top, the peer's files", top, true},
  };
  CrystalDefinition crystal;
  crystal.system = CrystalSystem::kCubic;
  crystal.lattice = BravaisLattice::kFaceCentred;
  crystal.lengths = {4.05f, 4.05f, 4.05f};
  crystal.angles = {90, 90, 90};
  crystal.distance = 3.0f;
  // The same crystal as the structure above, in the command's form: system, lattice, three
  // lengths, three angles and the distance in centimetres. The simulation uses the structure and
  // the command this text, so they have to be changed together. The calibration's distance takes
  // the place of the final 3.
  const std::string crystal_text = "1,3,4.05,4.05,4.05,90,90,90,3";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (unsigned seed = 1; seed <= 3; ++seed) {
      const math::Mat3d u = RandomOrientation(seed);
      // The limit of 8 matches the --max-index below, so every simulated spot can be labelled. The
      // noise is small against the angular tolerance of 0.2: on the transmission film 0.15 pixel
      // is 0.015 mm at 40 mm, about 0.02 degrees of the reflected ray.
      const auto spots = SimulateOnDetector(crystal, u, c.detector, 8, 0.15, seed);
      ASSERT_GE(spots.size(), 15u) << "seed " << seed;
      std::string spots_file, calibration_file;
      if (c.peer_files) {
        const auto peer = LaueToolsOfDetector(c.detector);
        ASSERT_TRUE(peer.ok()) << peer.error;
        calibration_file = Path("camera.det");
        ASSERT_TRUE(WriteLaueToolsDet(calibration_file, *peer).ok());
        spots_file = Write("peaks.dat", DatTable(spots));
      } else {
        const auto calibration = CalibrationOfDetector(c.detector);
        ASSERT_TRUE(calibration.ok()) << calibration.error;
        calibration_file = Path("camera.calib");
        ASSERT_TRUE(WriteFilmCalibration(calibration_file, *calibration).ok());
        spots_file = Write("spots.csv", PixelTable(spots));
      }
      const auto run =
          RunBatch(RunIndexCommand, {"--spots-file", spots_file, "--calibration", calibration_file,
                                     "--crystal", crystal_text, "--max-index", "8",
                                     "--angular-tolerance", "0.2", "--index-tolerance", "0.15"});
      ASSERT_EQ(run.status, 0) << run.err;
      const IndexRowRead row = FirstRow(run.out);
      EXPECT_LT(MisorientationDegrees(row.u, u, CrystalLaueGroup(crystal)), 0.05)
          << "seed " << seed;
      // Noise may cost some spots their label: of 15 spots at least 12 have to be matched.
      EXPECT_GE(row.matched, 0.8 * static_cast<double>(spots.size())) << "seed " << seed;
      EXPECT_LT(row.rms_deg, 0.05) << "seed " << seed;
    }
  }
}

// identify takes the same files: its pair search gets the detector's normals, and the true
// orientation is among its solutions.
TEST_F(AnyCameraSynthetic, IdentifyFindsTheOrientationOfTopAndTransmissionSpots) {
  CrystalDefinition crystal;
  crystal.system = CrystalSystem::kCubic;
  crystal.lattice = BravaisLattice::kPrimitive;
  crystal.lengths = {4.0f, 4.0f, 4.0f};
  crystal.angles = {90, 90, 90};
  crystal.distance = 3.0f;
  DetectorParameters top;
  top.placement = DetectorPlacement::kTop;
  top.distance_mm = 60.0;
  top.normal_col = top.normal_row = 1000.0;
  top.pixel_x_mm = top.pixel_y_mm = 0.1;
  top.width_px = top.height_px = 2000;
  DetectorParameters transmission;
  transmission.placement = DetectorPlacement::kTransmission;
  transmission.distance_mm = 30.0;
  transmission.normal_col = transmission.normal_row = 600.0;
  transmission.pixel_x_mm = transmission.pixel_y_mm = 0.1;
  transmission.width_px = transmission.height_px = 1200;
  const LaueGroup group = CrystalLaueGroup(crystal);
  for (const DetectorParameters& detector : {top, transmission}) {
    SCOPED_TRACE(DetectorPlacementName(detector.placement));
    const math::Mat3d u = RandomOrientation(7);
    auto spots = SimulateOnDetector(crystal, u, detector, 3, 0.0, 7);
    // Also guards the resize below, which would fill a shorter list up with spots of zero
    // intensity at a default pixel.
    ASSERT_GE(spots.size(), 5u);
    // The strongest first, as a spots table from the spot search has them.
    std::sort(spots.begin(), spots.end(), [](const DetectorSpot& a, const DetectorSpot& b) {
      return a.intensity > b.intensity;
    });
    spots.resize(5);
    const auto calibration = CalibrationOfDetector(detector);
    ASSERT_TRUE(calibration.ok()) << calibration.error;
    ASSERT_TRUE(WriteFilmCalibration(Path("camera.calib"), *calibration).ok());
    const auto run =
        RunBatch(RunIdentifyCommand,
                 {"--spots-file", Write("spots.csv", PixelTable(spots)), "--calibration",
                  Path("camera.calib"), "--crystal", "1,1,4,4,4,90,90,90,3", "--max-index", "3",
                  "--angular-tolerance", "0.3", "--index-tolerance", "0.1"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = Split(run.out, '\n');
    ASSERT_GE(lines.size(), 2u) << run.out;
    double nearest = 180.0;
    math::Mat3d best{};
    std::vector<std::string> best_indices;
    // Each line after the header is one solution with 15 fields: the indices of the spots in field
    // 5 and the matrix, row by row, in fields 6 to 14. The pair search can return several
    // solutions, so the test keeps the one nearest to the truth, wherever it stands in the list,
    // together with its own indices.
    for (size_t i = 1; i < lines.size(); ++i) {
      const auto f = Split(lines[i], ',');
      ASSERT_EQ(f.size(), 15u) << lines[i];
      math::Mat3d found{};
      for (size_t k = 0; k < 9; ++k) found[k / 3][k % 3] = std::stod(f[6 + k]);
      const double misorientation = MisorientationDegrees(found, u, group);
      if (misorientation < nearest) {
        nearest = misorientation;
        best = found;
        best_indices = Split(f[5], ';');
      }
    }
    EXPECT_LT(nearest, 0.3);
    // Its indices name each spot's plane by the normal that reflects the beam into it (towards
    // the source), the second spot's too, though the search took it reversed.
    ASSERT_EQ(best_indices.size(), spots.size());
    const Detector placed(detector);
    const math::Mat3d b = CellMatrix(crystal);
    for (size_t i = 0; i < spots.size(); ++i) {
      const auto hkl = Indices(best_indices[i]);
      // Uses the matrix that was found and not the true one: the indices belong to that solution's
      // choice among the equivalent cubic axes and would name other planes with `u`. As the angle
      // keeps its sign, a reversed label would give about 180 degrees and fail.
      const math::Vec3d g =
          best * (b * math::Vec3d{double(hkl[0]), double(hkl[1]), double(hkl[2])});
      const math::Vec3d n = placed.PixelToNormal(spots[i].pixel);
      EXPECT_LT(AngleDegrees(g, {n.x, n.y, n.z}), 0.5)
          << "spot " << i + 1 << ": " << best_indices[i];
    }
  }
}

// A film measured in centimetres with --placement alone, and a back film through a calibration:
// the same orientation as the detector's pixels give, and for the back film the same indices as
// the film coordinates without one.
TEST_F(AnyCameraSynthetic, FilmCentimetresTakeThePlacementAndABackCalibrationChangesNothing) {
  CrystalDefinition crystal;
  crystal.system = CrystalSystem::kCubic;
  crystal.lattice = BravaisLattice::kFaceCentred;
  crystal.lengths = {4.05f, 4.05f, 4.05f};
  crystal.angles = {90, 90, 90};
  crystal.distance = 3.0f;
  const std::string crystal_text = "1,3,4.05,4.05,4.05,90,90,90,3";
  const std::vector<std::string> search = {
      "--crystal",           crystal_text, "--max-index",       "8",
      "--angular-tolerance", "0.2",        "--index-tolerance", "0.15"};
  // Puts the common search options behind those of one run. `more` is a copy, so `search` stays as
  // it is and the runs below differ only in how the spots and the camera are given.
  const auto with = [&search](std::vector<std::string> more) {
    more.insert(more.end(), search.begin(), search.end());
    return more;
  };
  for (const DetectorPlacement placement :
       {DetectorPlacement::kTransmission, DetectorPlacement::kBack}) {
    SCOPED_TRACE(DetectorPlacementName(placement));
    // An untilted film at the crystal's distance, its centre where the beam meets it.
    DetectorParameters film;
    film.placement = placement;
    // Has to equal the 3 cm in crystal_text: --placement alone carries no distance, so the command
    // takes the crystal's.
    film.distance_mm = 30.0;
    film.pixel_x_mm = film.pixel_y_mm = 0.05;
    film.width_px = film.height_px = 2400;
    film.normal_col = film.normal_row = 1200.0;
    film.mask_radius_px = 40.0;
    const auto calibration = CalibrationOfDetector(film);
    ASSERT_TRUE(calibration.ok()) << calibration.error;
    const math::Mat3d u = RandomOrientation(11);
    const auto spots = SimulateOnDetector(crystal, u, film, 8, 0.2, 11);
    ASSERT_GE(spots.size(), 20u);
    std::ostringstream table;
    table.precision(10);
    table << "x_cm,y_cm,intensity\n";
    for (const DetectorSpot& spot : spots) {
      // The table holds centimetres from the centre: a spot 100 pixels from it lies 100 x 0.05 mm
      // = 0.5 cm away.
      const FilmPoint p = PixelToFilm(*calibration, spot.pixel.col, spot.pixel.row);
      table << p.x_cm << "," << p.y_cm << "," << spot.intensity << "\n";
    }
    const std::string file = Write("film.csv", table.str());
    const auto placed =
        RunBatch(RunIndexCommand,
                 with({"--spots-file", file, "--placement", DetectorPlacementName(placement)}));
    ASSERT_EQ(placed.status, 0) << placed.err;
    const IndexRowRead row = FirstRow(placed.out);
    EXPECT_LT(MisorientationDegrees(row.u, u, CrystalLaueGroup(crystal)), 0.05);
    EXPECT_GE(row.matched, 0.8 * static_cast<double>(spots.size()));
    // The rest compares with a run that is given no placement, which stands for a back film, so it
    // has no meaning for the transmission film.
    if (placement != DetectorPlacement::kBack) continue;
    // --placement back alone is the film of today, to the last digit.
    const auto plain = RunBatch(RunIndexCommand, with({"--spots-file", file}));
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(placed.out, plain.out);
    // Through the detector of a back calibration the normals agree with today's formula to
    // rounding: the same spots, the same indices.
    FilmCalibration back = *calibration;
    // The spots are already in centimetres from the beam, so the result has to be the same with
    // the centre at pixel 0 as without a calibration.
    back.centre_col = back.centre_row = 0.0;
    back.pixel_size_mm = 0.05;
    ASSERT_TRUE(WriteFilmCalibration(Path("back.calib"), back).ok());
    const auto calibrated = RunBatch(
        RunIndexCommand, with({"--spots-file", file, "--calibration", Path("back.calib")}));
    ASSERT_EQ(calibrated.status, 0) << calibrated.err;
    const IndexRowRead a = FirstRow(plain.out), b = FirstRow(calibrated.out);
    EXPECT_EQ(a.matched, b.matched);
    EXPECT_EQ(a.indices, b.indices);
    EXPECT_NEAR(a.rms_deg, b.rms_deg, 1e-6);
  }
}

// Bad cameras and peak lists: a clear message and the status of a bad value (2) or of a file that
// cannot be read (1), for index and identify alike.
TEST_F(AnyCameraSynthetic, BadCamerasAndPeakListsAreRefusedClearly) {
  // The heading that follows the eight values in a .det. It starts with a line break because it is
  // appended directly to the line of values.
  const std::string names =
      "\nSample-Detector distance(IM), xO, yO, angle1, angle2, pixelsize, dim1, dim2\n";
  const std::string det = Write("camera.det", "70, 1024, 1024, 0, 0, 0.08, 2048, 2048" + names);
  const std::string peaks = "peak_X peak_Y peak_Itot\n1000 900 50\n1200 1300 40\n800 700 30\n";
  // `args` holds only what is peculiar to the case, and the loop adds the crystal and the search
  // options. `says` is a part of the expected message, not the whole of it.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  // The files are written while this table is built, so all of them exist before the first run.
  // Several cases write peaks.dat again with the same content, and short.det is used once more
  // after the loop. Only none.det is never written. The spots of far.dat both miss the 2048 x 2048
  // image, one by its column of 3000 and the other by its row of -400.
  const Case cases[] = {
      {"pixels without a calibration",
       {"--spots-file", Write("pixels.csv", "col,row\n1,2\n3,4\n")},
       2,
       "holds pixels (col, row) and no film coordinates (x_cm, y_cm): give the camera's "
       "--calibration FILE"},
      {"a .dat without a calibration",
       {"--spots-file", Write("peaks.dat", peaks)},
       2,
       "holds the pixels of a LaueTools .dat peak list: give the camera's --calibration FILE"},
      {"a .cor without its calibration",
       {"--spots-file",
        Write("peaks.cor", "2theta chi X Y I\n80 1 1000 900 50\n70 -3 1200 1300 40\n")},
       2,
       "holds the pixels of a LaueTools .cor without its calibration"},
      {"a .det that lacks values",
       {"--spots-file", Write("peaks.dat", peaks), "--calibration",
        Write("short.det", "70, 1024, 1024, 0, 0" + names)},
       2,
       "--calibration: \""},
      {"a .det whose distance is out of range",
       {"--spots-file", Write("peaks.dat", peaks), "--calibration",
        Write("far.det", "20000, 1024, 1024, 0, 0, 0.08, 2048, 2048" + names)},
       2,
       "at most 10000 mm"},
      {"a calibration that is not there",
       {"--spots-file", Write("peaks.dat", peaks), "--calibration", Path("none.det")},
       1,
       "--calibration: "},
      {"a placement that is none",
       {"--spots-file", Write("peaks.dat", peaks), "--calibration", det, "--placement", "side"},
       2,
       "--placement is back, transmission or top"},
      {"a detector that sees none of the spots",
       {"--spots-file", Write("far.dat", "peak_X peak_Y peak_Itot\n3000 900 50\n1200 -400 40\n"),
        "--calibration", det},
       2,
       "the top detector of 2048 x 2048 pixels sees none of the 2 spots of"},
      {"a peak list with a bad value",
       {"--spots-file", Write("bad.dat", "peak_X peak_Y peak_Itot\n1000 x 50\n"), "--calibration",
        det},
       2,
       "line 2: peak_Y is \"x\", not a finite number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--crystal", "1,1,4,4,4,90,90,90,3", "--max-index", "4",
                             "--angular-tolerance", "0.3", "--index-tolerance", "0.15"});
    const auto run = RunBatch(RunIndexCommand, args);
    EXPECT_EQ(run.status, c.status) << run.err;
    // A refusal leaves standard output empty, so a script that reads the table does not get half
    // of one.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // identify refuses the same; a spots file it cannot use is a file it cannot read.
    const auto identify = RunBatch(RunIdentifyCommand, args);
    EXPECT_NE(identify.status, 0) << identify.err;
    EXPECT_EQ(identify.out, "");
    EXPECT_NE(identify.err.find(c.says), std::string::npos) << identify.err;
  }
  // A .det's missing values are named.
  const auto short_det = RunBatch(
      RunIndexCommand, {"--spots-file", Write("peaks.dat", peaks), "--calibration",
                        Path("short.det"), "--crystal", "1,1,4,4,4,90,90,90,3", "--max-index", "4",
                        "--angular-tolerance", "0.3", "--index-tolerance", "0.15"});
  EXPECT_NE(short_det.err.find("5 values where a LaueTools .det has eight"), std::string::npos)
      << short_det.err;

  // Some spots unseen: they take no part, and standard error says how many.
  const auto some = RunBatch(
      RunIndexCommand, {"--spots-file", Write("some.dat", peaks + "3000 900 20\n"), "--calibration",
                        det, "--crystal", "1,1,4,4,4,90,90,90,3", "--max-index", "4",
                        "--angular-tolerance", "0.3", "--index-tolerance", "0.15"});
  // The added spot at column 3000 is beyond the 2048 columns, hence 1 of 4. Only the messages are
  // checked here and not the status, so the test does not depend on whether the other three spots
  // can be indexed.
  EXPECT_NE(some.err.find("index: --spots-file: 1 of the 4 spots of"), std::string::npos)
      << some.err;
  EXPECT_NE(
      some.err.find(
          "lies off the image of the top detector, in its mask or on the beam, and takes no part"),
      std::string::npos)
      << some.err;
}

}  // namespace
