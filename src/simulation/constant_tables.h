// The constant tables: scattering grid, absorption wavelengths, anomalous-dispersion corrections.
#pragma once

#include <array>

namespace backlaue {

// sin(theta)/lambda in reciprocal angstroms at which the element files tabulate f0.
inline constexpr std::array<float, 56> kScatteringGrid{
    0.0f, .01f, .02f, .03f, .04f, .05f, .06f, .07f, .08f, .09f, .10f, .11f, .12f, .13f,
    .14f, .15f, .16f, .17f, .18f, .19f, .20f, .22f, .24f, .25f, .26f, .28f, .30f, .32f,
    .34f, .35f, .36f, .38f, .40f, .42f, .44f, .45f, .46f, .48f, .5f,  .55f, .60f, .65f,
    .70f, .8f,  .9f,  1.0f, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.6f, 1.7f, 1.8f, 1.9f, 2.0f};

// Kbeta1 and Kalpha2 lines of the anode elements Ag, Pd, Rh, Mo, Zn, Cu, Ni, Co, Fe, Mn, Cr, Ti,
// in angstroms: the wavelengths of the mass absorption coefficients.
inline constexpr std::array<float, 24> kAbsorptionWavelengths{
    .49701f,  .52052f,  .54559f,  .563775f, .589801f, .61761f,  .632253f, .713543f,
    1.29522f, 1.39217f, 1.43894f, 1.5001f,  1.54433f, 1.62075f, 1.66169f, 1.75653f,
    1.79278f, 1.91015f, 1.93991f, 2.0848f,  2.10568f, 2.29351f, 2.51381f, 2.75207f};

// Anomalous-dispersion correction f' (tenths of an electron) at wavelength / edge = L / 45.
inline constexpr std::array<float, 100> kDispersionTable{
    0,   0,   1,   1,   1,   1,   2,   2,   2,   2,   2,   3,   3,   3,   3,   3,   3,
    3,   3,   3,   3,   3,   3,   3,   3,   2,   2,   2,   2,   1,   1,   0,   -1,  -2,
    -3,  -4,  -6,  -8,  -10, -12, -14, -19, -25, -31, -46, -55, -44, -38, -34, -31, -30,
    -28, -26, -26, -25, -24, -23, -23, -23, -22, -22, -21, -21, -20, -20, -20, -20, -20,
    -19, -19, -19, -19, -19, -19, -18, -18, -18, -18, -18, -18, -18, -18, -18, -18, -18,
    -17, -17, -17, -17, -17, -17, -17, -17, -17, -17, -16, -16, -16, -16, -16};

}  // namespace backlaue
