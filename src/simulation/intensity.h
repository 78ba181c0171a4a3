// The intensity model of a reflection: structure factor over harmonics and the white spectrum.
#pragma once

#include <cstdint>

#include "crystal/crystal.h"
#include "materials/material_data.h"

// Relative intensity of the reflection (h, k, l) whose unit ray is `ray` and whose interplanar
// spacing is d (angstroms). Only ratios between spots matter.
float ReflectionIntensity(int16_t h, int16_t k, int16_t l, const Vec3& ray, float d,
                          const MaterialData& material, const SpectrumWeights& spectrum);
