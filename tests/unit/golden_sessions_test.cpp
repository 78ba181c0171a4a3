// Runs every key script under tests/sessions/ and compares the screen with its golden text.
//
// NAME.keys is the script; lines "#@file NAME TEXT" (a comment to the program) put a file into the
// working directory first, with \r and \n written as escapes; "#@status N" gives the expected exit
// status (3 by default). NAME.screen holds the expected screen text and NAME.colours, when present,
// the expected colours. A missing golden is written and the test fails; a mismatch writes
// NAME.screen.actual (or NAME.colours.actual) beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "support/file_support.h"
#include "support/session_support.h"

using namespace backlaue;

namespace {

const std::filesystem::path kSessions = std::filesystem::path(BACKLAUE_TEST_DIR) / "sessions";

std::vector<std::string> SessionNames() { return FileStems(kSessions, ".keys"); }

void CompareGolden(const std::filesystem::path& golden, const std::string& actual) {
  const auto expected = ReadTestFile(golden);
  if (!expected) {
    std::ofstream(golden, std::ios::binary) << actual;
    FAIL() << "wrote the missing golden " << golden << "; check it and run again";
  }
  std::filesystem::path actual_path = golden;
  actual_path += ".actual";
  if (*expected != actual) {
    std::ofstream(actual_path, std::ios::binary) << actual;
    FAIL() << golden << " differs; see " << actual_path << "\n" << actual;
  }
  std::filesystem::remove(actual_path);
}

class GoldenSession : public testing::TestWithParam<std::string> {};

TEST_P(GoldenSession, ScreenMatchesGolden) {
  const std::string name = GetParam();
  const auto script = ReadTestFile(kSessions / (name + ".keys"));
  ASSERT_TRUE(script);
  std::map<std::string, std::string> files;
  int expected_status = 3;
  std::istringstream lines(*script);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("#@file ", 0) == 0) {
      const size_t space = line.find(' ', 7);
      files[line.substr(7, space - 7)] =
          space == std::string::npos ? "" : UnescapeLineEnds(line.substr(space + 1));
    } else if (line.rfind("#@status ", 0) == 0) {
      expected_status = std::stoi(line.substr(9));
    }
  }
  const SessionResult result = RunSession(*script, files);
  EXPECT_EQ(result.status, expected_status) << result.text;
  CompareGolden(kSessions / (name + ".screen"), result.text);
  if (std::filesystem::exists(kSessions / (name + ".colours"))) {
    CompareGolden(kSessions / (name + ".colours"), result.colours);
  }
}

INSTANTIATE_TEST_SUITE_P(Sessions, GoldenSession, testing::ValuesIn(SessionNames()),
                         [](const testing::TestParamInfo<std::string>& param_info) {
                           return param_info.param;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(GoldenSession);

}  // namespace
