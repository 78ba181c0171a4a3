// The intensity model against a slow reference written with plain loops, and its rules.
#include "simulation/intensity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "materials/element_file.h"
#include "materials/material_file.h"
#include "simulation/constant_tables.h"
#include "support/file_support.h"

using namespace backlaue;

namespace {

// The model in plain loops: every table picked by a scan over all its entries,
// the structure factor summed atom by atom at every wavelength, the harmonic indices formed by
// rounding h' i / (i - 1).
// The model at Bragg angle theta, with the path-length factor `path` of the absorption.
double SlowIntensityAt(int h, int k, int l, double theta, double path, float d,
                       const MaterialData& material, const SpectrumWeights& spectrum) {
  const double pi = 3.14159265358979;
  const float sin_theta = static_cast<float>(std::sin(theta));
  double lambda = 2.0 * d * sin_theta;
  const double p = (std::cos(2 * theta) * std::cos(2 * theta) + 1.0) / 2.0;
  const double lorentz = 1.0 / (double(sin_theta) * sin_theta);
  int m = static_cast<int>(std::nearbyint(lambda / 0.5));
  if (m == 0) m = 1;
  double total = 0.0;
  double hp = h, kp = k, lp = l;
  for (int i = 1; i <= m; ++i) {
    if (i > 1) {
      hp = std::nearbyint(hp * i / (i - 1));
      kp = std::nearbyint(kp * i / (i - 1));
      lp = std::nearbyint(lp * i / (i - 1));
      lambda = lambda * (i - 1) / i;
    }
    size_t g = kGridPoints - 1;
    for (int j = 0; j < kSpectrumWeightCount; ++j) {
      const float w = static_cast<float>(j / 26.0 + 0.5);
      if (w > lambda) break;
      const float s = sin_theta / w;
      if (s > 2.0f) continue;
      size_t row = 0;
      for (size_t r = 1; r < kAbsorptionRows; ++r) {
        // strictly nearer: the lower row wins a tie
        if (std::fabs(w - kAbsorptionWavelengths[r]) < std::fabs(w - kAbsorptionWavelengths[row]))
          row = r;
      }
      if (s < 2.0f) {
        g = 0;
        for (size_t q = 1; q < kGridPoints; ++q) {
          // as near or nearer: the higher point wins a tie
          if (std::fabs(s - kScatteringGrid[q]) <= std::fabs(s - kScatteringGrid[g])) g = q;
        }
      }
      double a = 0.0, b = 0.0;
      size_t atom = 0;
      for (size_t kind = 0; kind < static_cast<size_t>(material.kind_count); ++kind) {
        const double debye_b =
            material.temperature_coefficient / material.atomic_weight[kind] * 3450000.0;
        const float ratio = w / material.edge_wavelength[kind];
        size_t disp = 0;
        for (size_t q = 1; q < kDispersionTable.size(); ++q) {
          if (std::fabs(ratio - q / 45.0) < std::fabs(ratio - disp / 45.0)) disp = q;
        }
        for (int n = 0; n < material.atoms_per_kind[kind]; ++n, ++atom) {
          const auto& xyz = material.coordinates[atom];
          const double phi = 2.0 * pi * (hp * xyz[0] + kp * xyz[1] + lp * xyz[2]);
          const double t = std::exp(-(double(sin_theta) * sin_theta / (double(w) * w)) * debye_b);
          const double f = material.scattering[kind][g] + kDispersionTable[disp];
          a += f * t * std::cos(phi);
          b += f * t * std::sin(phi);
        }
      }
      const double q_abs = 1.0 / (material.mass_absorption[row] * path);
      total += (a * a + b * b) * spectrum[static_cast<size_t>(j)] * q_abs * double(w) * w * w;
    }
  }
  return total / m * p * lorentz;
}

// A ray back towards the film: in along the normal of the face that meets the beam, out at 2e.
double SlowIntensity(int h, int k, int l, const math::Vec3f& ray, float d,
                     const MaterialData& material, const SpectrumWeights& spectrum) {
  const double pi = 3.14159265358979;
  const double c = ray[0] / std::sqrt(double(ray[0]) * ray[0] + double(ray[1]) * ray[1] +
                                      double(ray[2]) * ray[2]);
  const double e = std::atan(std::sqrt(std::max(0.0, 1.0 - c * c)) / c) / 2.0;
  return SlowIntensityAt(h, k, l, pi / 2.0 - e, std::cos(e) + std::cos(e) / std::cos(2 * e), d,
                         material, spectrum);
}

// A ray in any direction: theta is half its angle from the beam's travel (-x), and the path that
// of a ray leaving a face square to the beam along its normal.
double SlowIntensityAnyDirection(int h, int k, int l, const math::Vec3f& ray, float d,
                                 const MaterialData& material, const SpectrumWeights& spectrum) {
  const double length =
      std::sqrt(double(ray[0]) * ray[0] + double(ray[1]) * ray[1] + double(ray[2]) * ray[2]);
  return SlowIntensityAt(h, k, l, std::acos(-ray[0] / length) / 2.0, 2.0, d, material, spectrum);
}

ElementData Element(int z) {
  const auto element = LoadElementFile(SourceDataPaths(), z, true);
  EXPECT_TRUE(element.has_value()) << "element file of Z=" << z;
  return element.value_or(ElementData{});
}

// A cell of the given kinds; each kind's atoms listed in `coordinates` kind by kind.
MaterialData Cell(const std::vector<int>& z, const std::vector<int16_t>& atoms,
                  const std::vector<math::Vec3f>& coordinates, float coefficient) {
  MaterialData material;
  material.temperature_coefficient = coefficient;
  material.kind_count = static_cast<int16_t>(z.size());
  material.atom_count = static_cast<int16_t>(coordinates.size());
  for (int zk : z) {
    const ElementData element = Element(zk);
    material.edge_wavelength.push_back(element.edge_wavelength);
    material.scattering.push_back(element.scattering);
    material.atomic_weight.push_back(element.atomic_weight);
  }
  material.atoms_per_kind = atoms;
  material.coordinates = coordinates;
  material.mass_absorption = Element(z.front()).mass_absorption;
  return material;
}

SpectrumWeights Spectrum() {
  const auto weights = LoadSpectrumWeights(SourceDataPaths());
  EXPECT_TRUE(weights.has_value());
  return weights.value_or(SpectrumWeights{});
}

// Only the wavelength 0.5 + j / 26 carries weight.
SpectrumWeights SingleLine(size_t j) {
  SpectrumWeights weights{};
  weights[j] = 1.0f;
  return weights;
}

// A reproducible spread of spots: rays with x from 0.15 to 1, indices -7..7, d 0.2..4.5 A.
struct Spot {
  int16_t h, k, l;
  math::Vec3f ray;
  float d;
};

std::vector<Spot> Spots(int count) {
  std::vector<Spot> spots;
  uint32_t state = 12345u;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f;  // [0, 1)
  };
  for (int i = 0; i < count; ++i) {
    Spot s{};
    s.h = static_cast<int16_t>(std::floor(next() * 15.0f) - 7.0f);
    s.k = static_cast<int16_t>(std::floor(next() * 15.0f) - 7.0f);
    s.l = static_cast<int16_t>(std::floor(next() * 15.0f) - 7.0f);
    const float x = 0.15f + 0.85f * next();
    const float angle = 6.2831853f * next();
    const float r = std::sqrt(1.0f - x * x);
    s.ray = {x, r * std::cos(angle), r * std::sin(angle)};
    s.d = 0.2f + 4.3f * next();
    spots.push_back(s);
  }
  return spots;
}

// Each intensity within `relative` of the reference, or within 1e-6 of the largest reference
// intensity for the spots that cancel (their sums are rounding noise in single precision).
void ExpectAllNear(const std::vector<double>& expected, const std::vector<float>& actual,
                   double relative) {
  ASSERT_EQ(expected.size(), actual.size());
  const double largest = *std::max_element(expected.begin(), expected.end());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(actual[i], expected[i], std::max(relative * std::fabs(expected[i]), 1e-6 * largest))
        << "spot " << i;
  }
}

TEST(Intensity, MatchesTheSlowReferenceForOneAtomAndForSampleCells) {
  struct Case {
    const char* name;
    MaterialData material;
  };
  const std::vector<Case> cases{
      {"one iron atom at the origin", Cell({26}, {1}, {{0.0f, 0.0f, 0.0f}}, 4.879185e-6f)},
      {"one tungsten atom off the origin", Cell({74}, {1}, {{0.1f, 0.3f, 0.7f}}, 0.0f)},
      {"three kinds, five atoms", Cell({8, 26, 56}, {2, 2, 1},
                                       {{0.0f, 0.0f, 0.0f},
                                        {0.25f, 0.5f, 0.125f},
                                        {0.5f, 0.5f, 0.5f},
                                        {0.3f, 0.1f, 0.9f},
                                        {0.75f, 0.2f, 0.4f}},
                                       6.0e-6f)},
  };
  const SpectrumWeights spectrum = Spectrum();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> slow;
    std::vector<float> fast;
    for (const Spot& s : Spots(300)) {
      slow.push_back(SlowIntensity(s.h, s.k, s.l, s.ray, s.d, c.material, spectrum));
      fast.push_back(ReflectionIntensity(s.h, s.k, s.l, s.ray, s.d, c.material, spectrum));
    }
    ExpectAllNear(slow, fast, 2e-4);
    // The spread reaches the spectrum for most spots.
    EXPECT_GT(std::count_if(slow.begin(), slow.end(), [](double v) { return v > 0.0; }), 150);
  }
}

TEST(Intensity, SampleMaterialsMatchTheSlowReference) {
  const SpectrumWeights spectrum = Spectrum();
  for (const char* name : {"GAAS.mat", "NACL.mat", "ZN.mat"}) {
    SCOPED_TRACE(name);
    const auto material = LoadMaterialFile(SourceDataPaths(), DataPath(SourceDataPaths(), name));
    ASSERT_TRUE(material.has_value());
    std::vector<double> slow;
    std::vector<float> fast;
    for (const Spot& s : Spots(150)) {
      slow.push_back(SlowIntensity(s.h, s.k, s.l, s.ray, s.d, *material, spectrum));
      fast.push_back(ReflectionIntensity(s.h, s.k, s.l, s.ray, s.d, *material, spectrum));
    }
    ExpectAllNear(slow, fast, 2e-4);
  }
}

// More kinds than the intensity keeps on the stack, each carrying atoms (some none).
TEST(Intensity, ManyKindsMatchTheSlowReference) {
  const std::vector<int> elements{8, 26, 31, 33, 56};
  std::vector<int> z;
  std::vector<int16_t> atoms;
  std::vector<math::Vec3f> coordinates;
  uint32_t state = 777u;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f;
  };
  for (int k = 0; k < 40; ++k) {
    z.push_back(elements[static_cast<size_t>(k) % elements.size()]);
    atoms.push_back(static_cast<int16_t>(k % 3));
    for (int a = 0; a < k % 3; ++a) coordinates.push_back({next(), next(), next()});
  }
  const MaterialData material = Cell(z, atoms, coordinates, 5.0e-6f);
  const SpectrumWeights spectrum = Spectrum();
  std::vector<double> slow;
  std::vector<float> fast;
  for (const Spot& s : Spots(60)) {
    slow.push_back(SlowIntensity(s.h, s.k, s.l, s.ray, s.d, material, spectrum));
    fast.push_back(ReflectionIntensity(s.h, s.k, s.l, s.ray, s.d, material, spectrum));
  }
  ExpectAllNear(slow, fast, 2e-4);
}

// A kind without atoms adds exactly nothing to the structure factor, so kinds without atoms
// appended to a cell leave every intensity bit for bit as it was: past the kinds kept on the
// stack, and up to the 32767 kinds that a material file can hold (where a cost that grows with
// the square of the kinds would keep the simulation from ever ending).
TEST(Intensity, KindsWithoutAtomsChangeNothingUpToTheLargestKindCount) {
  const auto gaas = LoadMaterialFile(SourceDataPaths(), DataPath(SourceDataPaths(), "GAAS.mat"));
  ASSERT_TRUE(gaas.has_value());
  const SpectrumWeights spectrum = Spectrum();
  const std::vector<Spot> spots = Spots(8);
  std::vector<float> expected;
  expected.reserve(spots.size());
  for (const Spot& s : spots)
    expected.push_back(ReflectionIntensity(s.h, s.k, s.l, s.ray, s.d, *gaas, spectrum));
  for (const int kinds : {32, 33, 32767}) {
    SCOPED_TRACE(kinds);
    MaterialData padded = *gaas;
    for (int k = gaas->kind_count; k < kinds; ++k) {
      const size_t from = static_cast<size_t>(k % gaas->kind_count);
      padded.edge_wavelength.push_back(gaas->edge_wavelength[from]);
      padded.scattering.push_back(gaas->scattering[from]);
      padded.atomic_weight.push_back(gaas->atomic_weight[from]);
      padded.atoms_per_kind.push_back(0);
    }
    padded.kind_count = static_cast<int16_t>(kinds);
    for (size_t i = 0; i < spots.size(); ++i) {
      const Spot& s = spots[i];
      EXPECT_EQ(ReflectionIntensity(s.h, s.k, s.l, s.ray, s.d, padded, spectrum), expected[i])
          << "spot " << i;
    }
  }
}

// Two identical atoms at 0 0 0 and 1/2 1/2 1/2: h + k + l odd cancels, even doubles F.
TEST(Intensity, BodyCentredCellKeepsOnlyTheEvenHarmonicsOfAnOddReflection) {
  const MaterialData one = Cell({26}, {1}, {{0.0f, 0.0f, 0.0f}}, 4.879185e-6f);
  const MaterialData bcc = Cell({26}, {2}, {{0.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f}}, 4.879185e-6f);
  const SpectrumWeights spectrum = Spectrum();
  const math::Vec3f ray{0.8f, 0.6f, 0.0f};
  const float sin_theta = std::sin(1.5707963f - std::atan(0.6f / 0.8f) / 2.0f);
  // lambda = 0.7 A: a single harmonic.
  const float d_single = 0.7f / (2.0f * sin_theta);
  EXPECT_GT(ReflectionIntensity(1, 0, 0, ray, d_single, one, spectrum), 0.0f);
  EXPECT_LT(ReflectionIntensity(1, 0, 0, ray, d_single, bcc, spectrum),
            1e-6f * ReflectionIntensity(1, 0, 0, ray, d_single, one, spectrum));
  EXPECT_FLOAT_EQ(ReflectionIntensity(1, 1, 0, ray, d_single, bcc, spectrum),
                  4.0f * ReflectionIntensity(1, 1, 0, ray, d_single, one, spectrum));
  // lambda = 1.2 A: two harmonics; only the second, (2 0 0) at 0.6 A, counts, and the sum is
  // still divided by 2. (2 0 0) at d / 2 is that harmonic alone with one harmonic.
  const float d_double = 1.2f / (2.0f * sin_theta);
  const float bcc_100 = ReflectionIntensity(1, 0, 0, ray, d_double, bcc, spectrum);
  const float one_200 = ReflectionIntensity(2, 0, 0, ray, d_double / 2.0f, one, spectrum);
  EXPECT_GT(one_200, 0.0f);
  EXPECT_NEAR(bcc_100, 4.0f * one_200 / 2.0f, 1e-5f * bcc_100);
}

// One atom at the origin and one spectrum line at 0.5 A: every harmonic that reaches 0.5 A adds
// the same amount, so the intensity is (harmonics reaching 0.5 A) / m times that of one harmonic.
// The ray straight back (theta = 90 degrees, P = L = 1) makes lambda = 2 d.
TEST(Intensity, HarmonicCountIsTheNearestIntegerOfLambdaOverHalfAnAngstrom) {
  const MaterialData one = Cell({29}, {1}, {{0.0f, 0.0f, 0.0f}}, 0.0f);
  const SpectrumWeights line = SingleLine(0);
  const math::Vec3f back{1.0f, 0.0f, 0.0f};
  const float reference = ReflectionIntensity(1, 1, 1, back, 0.3f, one, line);  // lambda 0.6: m 1
  ASSERT_GT(reference, 0.0f);
  struct Case {
    float lambda;
    float ratio;  // reaching / m
  };
  const Case cases[] = {
      {0.45f, 0.0f},        // below the spectrum: nothing, and no division by zero
      {0.6f, 1.0f},         // m = 1
      {0.74f, 1.0f},        // m = nearest(1.48) = 1
      {0.75f, 0.5f},        // m = nearest(1.5) = 2 (half to even); 0.375 A takes nothing
      {0.8f, 0.5f},         // m = 2; the second harmonic, 0.4 A, takes nothing but counts
      {1.25f, 1.0f},        // m = nearest(2.5) = 2; 1.25 and 0.625 reach
      {1.4f, 2.0f / 3.0f},  // m = 3; 1.4 and 0.7 reach, 0.467 does not
      {1.75f, 0.75f},       // m = nearest(3.5) = 4; 1.75, 0.875, 0.583 reach, 0.4375 does not
      {2.25f, 1.0f},        // m = nearest(4.5) = 4; all four reach (the fourth at 0.5625)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lambda);
    EXPECT_NEAR(ReflectionIntensity(1, 1, 1, back, c.lambda / 2.0f, one, line), c.ratio * reference,
                1e-6f * reference);
  }
}

// Straight back at lambda = 0.6 A with only the 0.5 A line: s = sin(theta) / w = 2, so f0 is
// the last grid value; row 1 of the absorption table (0.49701 A is nearer than 0.52052 A); the
// dispersion entry nearest 45 * 0.5 / edge; P = L = 1; m = 1. I = F^2 T^2 / (mu 2) * 0.125.
TEST(Intensity, TemperatureFactorIsOneWhenTheCoefficientIsZero) {
  const ElementData cu = Element(29);
  const float ratio = 0.5f / cu.edge_wavelength;
  const size_t disp = static_cast<size_t>(std::nearbyint(ratio * 45.0f));
  const double f = cu.scattering[kGridPoints - 1] + kDispersionTable[disp];
  const double without = f * f / (cu.mass_absorption[0] * 2.0) * 0.125;
  const math::Vec3f back{1.0f, 0.0f, 0.0f};
  const SpectrumWeights line = SingleLine(0);
  struct Case {
    float coefficient;
    double factor;  // T^2, T = exp(-(sin^2 theta / w^2) B), B = coefficient / weight * 3.45e6
  };
  const float coefficient = 4.0e-6f;
  const double b = coefficient / cu.atomic_weight * 3450000.0;
  const Case cases[] = {{0.0f, 1.0}, {coefficient, std::exp(-2.0 * 4.0 * b)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.coefficient);
    const MaterialData one = Cell({29}, {1}, {{0.0f, 0.0f, 0.0f}}, c.coefficient);
    EXPECT_NEAR(ReflectionIntensity(2, 0, 0, back, 0.3f, one, line), without * c.factor,
                1e-5 * without);
  }
}

TEST(Intensity, OrderOfTheAtomsWithinAKindChangesNothing) {
  const auto gaas = LoadMaterialFile(SourceDataPaths(), DataPath(SourceDataPaths(), "GAAS.mat"));
  ASSERT_TRUE(gaas.has_value());
  MaterialData shuffled = *gaas;
  // Reverse the gallium atoms and rotate the arsenic atoms by one.
  std::reverse(shuffled.coordinates.begin(), shuffled.coordinates.begin() + 4);
  std::rotate(shuffled.coordinates.begin() + 4, shuffled.coordinates.begin() + 5,
              shuffled.coordinates.end());
  ASSERT_NE(shuffled.coordinates, gaas->coordinates);
  const SpectrumWeights spectrum = Spectrum();
  std::vector<double> original;
  std::vector<float> reordered;
  for (const Spot& s : Spots(200)) {
    original.push_back(ReflectionIntensity(s.h, s.k, s.l, s.ray, s.d, *gaas, spectrum));
    reordered.push_back(ReflectionIntensity(s.h, s.k, s.l, s.ray, s.d, shuffled, spectrum));
  }
  ExpectAllNear(original, reordered, 1e-5);
}

TEST(Intensity, RaysThatMissTheFilmAndDamagedValuesGiveZero) {
  const MaterialData one = Cell({26}, {1}, {{0.0f, 0.0f, 0.0f}}, 0.0f);
  const SpectrumWeights spectrum = Spectrum();
  MaterialData no_absorption = one;
  no_absorption.mass_absorption.fill(0.0f);
  struct Case {
    const char* name;
    math::Vec3f ray;
    float d;
    const MaterialData* material;
  };
  const Case cases[] = {
      {"ray away from the film", {-1.0f, 0.0f, 0.0f}, 1.0f, &one},
      {"ray along the film", {0.0f, 1.0f, 0.0f}, 1.0f, &one},
      {"zero ray", {0.0f, 0.0f, 0.0f}, 1.0f, &one},
      {"zero spacing", {1.0f, 0.0f, 0.0f}, 0.0f, &one},
      {"zero absorption", {1.0f, 0.0f, 0.0f}, 1.0f, &no_absorption},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReflectionIntensity(1, 0, 0, c.ray, c.d, *c.material, spectrum), 0.0f);
  }
}

// Forward rays of a transmission film and rays about 2-theta = 90 degrees of a top detector,
// with the back rays of the same model: each against the slow reference, the back ones also
// against the model of the back film, whose path alone differs.
TEST(Intensity, AnyDirectionMatchesTheSlowReferenceWithTheFaceOnPath) {
  const auto gaas = LoadMaterialFile(SourceDataPaths(), DataPath(SourceDataPaths(), "GAAS.mat"));
  ASSERT_TRUE(gaas.has_value());
  const SpectrumWeights spectrum = Spectrum();
  std::vector<double> slow;
  std::vector<float> fast;
  size_t forward = 0;
  for (Spot s : Spots(200)) {
    // The rays of Spots run back (x from 0.15 to 1); every other one is turned forwards.
    const bool back = (slow.size() % 2) == 0;
    if (!back) s.ray[0] = -s.ray[0];
    slow.push_back(SlowIntensityAnyDirection(s.h, s.k, s.l, s.ray, s.d, *gaas, spectrum));
    fast.push_back(ReflectionIntensityAnyDirection(s.h, s.k, s.l, s.ray, s.d, *gaas, spectrum));
    if (back) {
      const double c =
          s.ray[0] / std::sqrt(double(s.ray[0]) * s.ray[0] + double(s.ray[1]) * s.ray[1] +
                               double(s.ray[2]) * s.ray[2]);
      const double e = std::acos(c) / 2.0;
      const double back_path = std::cos(e) + std::cos(e) / std::cos(2 * e);
      const float back_model = ReflectionIntensity(s.h, s.k, s.l, s.ray, s.d, *gaas, spectrum);
      EXPECT_NEAR(fast.back(), back_model * back_path / 2.0, 2e-4 * back_model * back_path + 1e-9);
    } else {
      EXPECT_EQ(ReflectionIntensity(s.h, s.k, s.l, s.ray, s.d, *gaas, spectrum), 0.0f);
      forward += fast.back() > 0.0f;
    }
  }
  ExpectAllNear(slow, fast, 2e-4);
  EXPECT_GT(forward, 40u);
  // The beam itself, undeflected, and no ray at all: nothing.
  EXPECT_EQ(ReflectionIntensityAnyDirection(1, 1, 1, math::Vec3f{-1.0f, 0.0f, 0.0f}, 3.0f, *gaas,
                                            spectrum),
            0.0f);
  EXPECT_EQ(ReflectionIntensityAnyDirection(1, 1, 1, math::Vec3f{0.0f, 0.0f, 0.0f}, 3.0f, *gaas,
                                            spectrum),
            0.0f);
}

}  // namespace
