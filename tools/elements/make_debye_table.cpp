// Writes debye.tem: the Debye function phi(x) = (1/x) * integral from 0 to x of t / (e^t - 1) dt
// at x = 0, 0.1, ... 7.0, one value a line, computed with GSL (gsl_sf_debye_1, phi(0) = 1).
//
// usage: make_debye_table OUTDIR
#include <gsl/gsl_errno.h>
#include <gsl/gsl_sf_debye.h>

#include <filesystem>
#include <iostream>
#include <vector>

#include "data_text.h"

using namespace backlaue;

namespace {
constexpr int kEntries = 71;  // x from 0 to 7 in steps of 0.1
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_debye_table OUTDIR\n";
    return 2;
  }
  gsl_set_error_handler_off();
  std::vector<double> phi;
  for (int i = 0; i < kEntries; ++i) {
    gsl_sf_result result;
    if (gsl_sf_debye_1_e(i / 10.0, &result) != GSL_SUCCESS) {
      std::cerr << "gsl_sf_debye_1 failed at x = " << i / 10.0 << "\n";
      return 1;
    }
    phi.push_back(result.val);
  }
  const std::filesystem::path dir(argv[1]);
  std::filesystem::create_directories(dir);
  return WriteDataFile(dir / "debye.tem", NumberLines(phi, 1)) ? 0 : 1;
}
