// The simulated intensity of one plane of a crystal in an orientation, as the pattern gives it.
#pragma once

#include <cstdint>

#include "crystal/crystal.h"
#include "materials/material_data.h"
#include "simulation/simulate.h"

namespace backlaue {

// The intensity of the spot of the plane (h, k, l) (of either sign) of the crystal in
// `orientation`: that of the back film's pattern (ReflectionIntensity) when `any_direction` is
// false, else that of a detector anywhere (ReflectionIntensityAnyDirection). 0 for a plane that
// reflects no ray or where the model gives no finite number.
float PlaneSpotIntensity(const CrystalDefinition& crystal, const MatrixOrientation& orientation,
                         int16_t h, int16_t k, int16_t l, bool any_direction,
                         const MaterialData& material, const SpectrumWeights& spectrum);

}  // namespace backlaue
