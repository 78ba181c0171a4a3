// The intensity model of a reflection: structure factor over harmonics and the white spectrum.
#pragma once

#include <cstdint>

#include "crystal/crystal.h"
#include "materials/material_data.h"

namespace backlaue {

// Relative intensity of the reflection (h, k, l) whose unit ray is `ray` and whose interplanar
// spacing is d (angstroms). Only ratios between spots matter.
float ReflectionIntensity(int16_t h, int16_t k, int16_t l, const math::Vec3f& ray, float d,
                          const MaterialData& material, const SpectrumWeights& spectrum);

// The same model for a ray in any direction but the beam's: the forward rays of a transmission
// film and the rays about 2-theta = 90 degrees of a detector above the crystal. How far a ray
// runs through the crystal depends on how its faces meet the beam, which these cameras do not
// tell: every ray is given the path of a face square to the beam with the ray leaving along its
// normal, so that the absorption weighs only the wavelengths.
float ReflectionIntensityAnyDirection(int16_t h, int16_t k, int16_t l, const math::Vec3f& ray,
                                      float d, const MaterialData& material,
                                      const SpectrumWeights& spectrum);

// The wavelengths of the white spectrum that the model sums, in angstroms: 0.5 + j / 26 for the
// kSpectrumWeightCount weights.
inline constexpr double kShortestSpectrumWavelength = 0.5;
inline constexpr double kLongestSpectrumWavelength = 0.5 + (kSpectrumWeightCount - 1) / 26.0;

}  // namespace backlaue
