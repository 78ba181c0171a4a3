// Golden byte streams of the printed pages: small patterns with and without intensities, an
// identification report and the index map.
#include <gtest/gtest.h>

#include "print/index_map.h"
#include "print/pattern_report.h"
#include "support/print_golden_cases.h"
#include "support/print_test_support.h"

using namespace backlaue;

namespace {

TEST(PrintGolden, ReportOfPositionsOnly) {
  const print_test::GoldenCase c = print_test::PositionsCase();
  print_test::ExpectGoldenBytes("report_positions.pcl", c.Report());
}

TEST(PrintGolden, ReportWithIntensitiesAndLevels) {
  const print_test::GoldenCase c = print_test::IntensitiesCase();
  print_test::ExpectGoldenBytes("report_intensities.pcl", c.Report());
}

TEST(PrintGolden, ReportOfAnIdentification) {
  const print_test::GoldenCase c = print_test::IdentificationCase();
  print_test::ExpectGoldenBytes("report_identification.pcl", c.Report());
}

TEST(PrintGolden, IndexMap) {
  const print_test::GoldenCase c = print_test::IndexMapCase();
  print_test::ExpectGoldenBytes("index_map.pcl", c.IndexMap());
}

}  // namespace
