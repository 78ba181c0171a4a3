// The kind of work of a pass and the intensity mode of a pattern.
#pragma once

#include <cstdint>

namespace backlaue {

enum class KindOfWork : int16_t { kNoWork = 0, kIdentification = 1, kSimulation = 2 };
enum class IntensityMode : int16_t { kWithoutIntensities = 1, kWithIntensities = 2 };

}  // namespace backlaue
