// The intensity model of a reflection: structure factor over harmonics and the white spectrum.
//
// For every harmonic n (h, k, l) that the spectrum can excite, the squared structure factor
// |F|^2 = |sum over atoms of (f0 + f') T exp(2 pi i (h x + k y + l z))|^2 is summed over the
// spectrum wavelengths from 0.5 angstrom up to the harmonic's own, each weighted by the spectrum
// weight, the absorption factor and lambda^3; the sum is divided by the number of harmonics and
// multiplied by the polarisation factor (1 + cos^2 2 theta) / 2 and the Lorentz factor
// 1 / sin^2 theta. T = exp(-B sin^2 theta / lambda^2) is the Debye-Waller factor (Warren, X-Ray
// Diffraction, ch. 11) with B = coefficient / atomic weight * 3.45e6 A^2.
#include "simulation/intensity.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "core/angles.h"
#include "simulation/constant_tables.h"

namespace backlaue {

namespace {

constexpr double kWavelengthStep = 0.0384615384;  // 1/26 angstrom
constexpr double kWavelengthStart = 0.5;
constexpr float kShortestWavelength = 0.5f;
constexpr double kDispersionStep = 0.022222222222;  // 1/45
// 6 h^2 T / (k u) at T = 300 K in A^2 K: turns coefficient / atomic weight into B.
constexpr float kTemperatureConstant = 3450000.0f;
constexpr float kLargestSinOverLambda = 2.0f;
constexpr int kLargestHarmonicCount = 32767;
// Kinds whose tables are kept on the stack; more are kept on the heap.
constexpr size_t kBufferedKinds = 32;

constexpr int kAbsorptionLast = kAbsorptionRows - 1;
constexpr int kGridLast = kGridPoints - 1;
constexpr int kDispersionLast = static_cast<int>(kDispersionTable.size()) - 1;

// Row (from 0) of the absorption table nearest to w, the lower row when exactly halfway, walking
// from the previous row.
int AbsorptionRow(float w, int row) {
  while (row < kAbsorptionLast && kAbsorptionWavelengths[static_cast<size_t>(row) + 1] <= w) ++row;
  while (row > 0 && kAbsorptionWavelengths[static_cast<size_t>(row)] > w) --row;
  if (row == kAbsorptionLast || w < kAbsorptionWavelengths[0]) return row;
  const float below = w - kAbsorptionWavelengths[static_cast<size_t>(row)];
  const float above = kAbsorptionWavelengths[static_cast<size_t>(row) + 1] - w;
  return below <= above ? row : row + 1;
}

// Grid point (from 0) nearest to s < 2, the higher point when exactly halfway, walking from the
// previous point.
int GridPoint(float s, int point) {
  if (point >= kGridLast) point = kGridLast - 1;
  while (point < kGridLast - 1 && kScatteringGrid[static_cast<size_t>(point) + 1] <= s) ++point;
  while (point > 0 && kScatteringGrid[static_cast<size_t>(point)] > s) --point;
  const float below = s - kScatteringGrid[static_cast<size_t>(point)];
  const float above = kScatteringGrid[static_cast<size_t>(point) + 1] - s;
  return below < above ? point : point + 1;
}

// Dispersion index nearest to ratio * 45 within 0..99, the lower one when exactly halfway.
int DispersionIndex(float ratio) {
  const double t = ratio;
  if (!(t > 0.0)) return 0;
  const double q = t / kDispersionStep;
  if (q >= kDispersionLast) return kDispersionLast;
  const int lower = static_cast<int>(std::floor(q));
  const double below = t - lower * kDispersionStep;
  const double above = (lower + 1) * kDispersionStep - t;
  return above < below ? lower + 1 : lower;
}

// cos and sin of 2 pi (h x + k y + l z), the phase reduced first so that large indices keep
// their precision.
void AddPhase(const math::Vec3f& xyz, int h, int k, int l, float& cos_sum, float& sin_sum) {
  double turns = static_cast<double>(h) * xyz[0] + static_cast<double>(k) * xyz[1] +
                 static_cast<double>(l) * xyz[2];
  turns -= std::nearbyint(turns);
  const double phi = kTwoPiTenDigits * turns;
  cos_sum += static_cast<float>(std::cos(phi));
  sin_sum += static_cast<float>(std::sin(phi));
}

// The model for a reflection of Bragg angle theta (its sine given) that the first harmonic
// reflects at lambda; path is the path-length factor of the absorption, the same for every
// wavelength of the spot.
float SpectrumIntensity(int16_t h, int16_t k, int16_t l, float sin_theta, float lambda,
                        float polarisation, float lorentz, float path, const MaterialData& material,
                        const SpectrumWeights& spectrum) {
  const float sin2_theta = sin_theta * sin_theta;
  double harmonics = std::nearbyint(static_cast<double>(lambda) / kShortestWavelength);
  if (harmonics < 1.0) harmonics = 1.0;
  if (harmonics > kLargestHarmonicCount) harmonics = kLargestHarmonicCount;
  const int m = static_cast<int>(harmonics);

  const size_t kinds = std::min({static_cast<size_t>(std::max<int16_t>(material.kind_count, 0)),
                                 material.edge_wavelength.size(), material.scattering.size(),
                                 material.atomic_weight.size(), material.atoms_per_kind.size()});
  // First atom of each kind in the coordinate table (kind q holds atoms first_atom[q] up to
  // first_atom[q + 1]), the Debye-Waller parameter B per kind and, for each harmonic, the sums of
  // cos and sin of the phase over the atoms of each kind. A running count makes the table linear
  // in the kinds; up to kBufferedKinds kinds it stays on the stack, more go to the heap.
  std::array<size_t, kBufferedKinds + 1> first_atom_buffer{};
  std::array<float, kBufferedKinds> debye_b_buffer{}, cos_buffer{}, sin_buffer{};
  std::vector<size_t> first_atom_heap;
  std::vector<float> debye_b_heap, cos_heap, sin_heap;
  size_t* first_atom = first_atom_buffer.data();
  float* debye_b = debye_b_buffer.data();
  float* cos_sum = cos_buffer.data();
  float* sin_sum = sin_buffer.data();
  if (kinds > kBufferedKinds) {
    first_atom_heap.resize(kinds + 1);
    debye_b_heap.resize(kinds);
    cos_heap.resize(kinds);
    sin_heap.resize(kinds);
    first_atom = first_atom_heap.data();
    debye_b = debye_b_heap.data();
    cos_sum = cos_heap.data();
    sin_sum = sin_heap.data();
  }
  size_t start = 0;
  for (size_t q = 0; q < kinds; ++q) {
    // A count that the coordinates do not hold stops at the end of the table.
    const size_t first = std::min(start, material.coordinates.size());
    const size_t atoms = static_cast<size_t>(std::max<int16_t>(material.atoms_per_kind[q], 0));
    first_atom[q] = first;
    first_atom[q + 1] = first + std::min(atoms, material.coordinates.size() - first);
    debye_b[q] =
        material.temperature_coefficient / material.atomic_weight[q] * kTemperatureConstant;
    start += atoms;
  }

  float intensity = 0.0f;
  for (int i = 1; i <= m; ++i) {
    if (i > 1) lambda = lambda * static_cast<float>(i - 1) / static_cast<float>(i);
    const int hi = i * h, ki = i * k, li = i * l;
    if (lambda < kShortestWavelength) continue;  // no wavelength of the spectrum reaches it

    // Sum over the atoms of each kind of cos and sin of the phase: it does not change with the
    // wavelength.
    for (size_t q = 0; q < kinds; ++q) {
      cos_sum[q] = 0.0f;
      sin_sum[q] = 0.0f;
      for (size_t a = first_atom[q]; a < first_atom[q + 1]; ++a) {
        AddPhase(material.coordinates[a], hi, ki, li, cos_sum[q], sin_sum[q]);
      }
    }

    int row = 0;
    int point = kGridLast;
    for (int j = 0; j < kSpectrumWeightCount; ++j) {
      const float w = static_cast<float>(j * kWavelengthStep + kWavelengthStart);
      if (w > lambda) break;
      const float s = sin_theta / w;
      if (s > kLargestSinOverLambda) continue;
      row = AbsorptionRow(w, row);
      if (s < kLargestSinOverLambda) point = GridPoint(s, point);
      const float sin2_over_w2 = sin2_theta / (w * w);

      float a_sum = 0.0f, b_sum = 0.0f;
      for (size_t q = 0; q < kinds; ++q) {
        const int dispersion = DispersionIndex(w / material.edge_wavelength[q]);
        const float f = material.scattering[q][static_cast<size_t>(point)] +
                        kDispersionTable[static_cast<size_t>(dispersion)];
        const float t = std::exp(-sin2_over_w2 * debye_b[q]);
        a_sum += f * t * cos_sum[q];
        b_sum += f * t * sin_sum[q];
      }
      const float absorption = 1.0f / (material.mass_absorption[static_cast<size_t>(row)] * path);
      intensity += (a_sum * a_sum + b_sum * b_sum) * spectrum[static_cast<size_t>(j)] * absorption *
                   w * w * w;
    }
  }
  intensity = intensity / static_cast<float>(m) * polarisation * lorentz;
  return std::isfinite(intensity) ? intensity : 0.0f;
}

}  // namespace

float ReflectionIntensity(int16_t h, int16_t k, int16_t l, const math::Vec3f& ray, float d,
                          const MaterialData& material, const SpectrumWeights& spectrum) {
  const float length = std::sqrt(ray[0] * ray[0] + ray[1] * ray[1] + ray[2] * ray[2]);
  if (!(length > 0.0f)) return 0.0f;
  const float c = ray[0] / length;
  if (!(c > 0.0f)) return 0.0f;  // the ray does not reach the film

  // Half the angle between the ray and +x, and the Bragg angle.
  const float e = std::atan(std::sqrt(std::fmax(0.0f, 1.0f - c * c)) / c) / 2.0f;
  const float theta = static_cast<float>(kHalfPiTenDigits - e);
  const float sin_theta = std::sin(theta);
  const float sin2_theta = sin_theta * sin_theta;
  const float lambda = 2.0f * d * sin_theta;  // first harmonic
  if (!(lambda > 0.0f) || !std::isfinite(lambda)) return 0.0f;

  const float cos_2theta = std::cos(2.0f * theta);
  const float polarisation = (cos_2theta * cos_2theta + 1.0f) / 2.0f;
  const float lorentz = 1.0f / sin2_theta;
  // The path-length factor of the absorption: in along the normal of the face that meets the
  // beam, out at 2e to it.
  const float path = std::cos(e) + std::cos(e) / std::cos(2.0f * e);
  return SpectrumIntensity(h, k, l, sin_theta, lambda, polarisation, lorentz, path, material,
                           spectrum);
}

float ReflectionIntensityAnyDirection(int16_t h, int16_t k, int16_t l, const math::Vec3f& ray,
                                      float d, const MaterialData& material,
                                      const SpectrumWeights& spectrum) {
  const double across = std::hypot(double{ray[1]}, double{ray[2]});
  if (!(across > 0.0 || ray[0] != 0.0f)) return 0.0f;  // no ray
  // 2-theta from the beam's travel (-x); the arc tangent keeps its digits near 0 and 180 degrees.
  const double two_theta = std::atan2(across, -double{ray[0]});
  if (!std::isfinite(two_theta)) return 0.0f;
  const float sin_theta = static_cast<float>(std::sin(0.5 * two_theta));
  const float lambda = 2.0f * d * sin_theta;  // first harmonic
  if (!(lambda > 0.0f) || !std::isfinite(lambda)) return 0.0f;
  const float cos_2theta = static_cast<float>(std::cos(two_theta));
  const float polarisation = (cos_2theta * cos_2theta + 1.0f) / 2.0f;
  const float lorentz = 1.0f / (sin_theta * sin_theta);
  // A crystal face-on to the beam, the ray leaving along the face's normal.
  constexpr float kFaceOnPath = 2.0f;
  return SpectrumIntensity(h, k, l, sin_theta, lambda, polarisation, lorentz, kFaceOnPath, material,
                           spectrum);
}

}  // namespace backlaue
