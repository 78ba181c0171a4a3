// The quick-start script: what it builds and starts for "run" and for "test", seen through
// stand-ins for the build tools that write down how they were called.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/files.h"
#include "support/file_support.h"
#include "support/process_support.h"

using namespace backlaue;

namespace {

void WriteScript(const std::filesystem::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Quickstart, RunBuildsOnlyTheProgramAndTestBuildsEverything) {
  const std::filesystem::path dir = std::filesystem::path(BACKLAUE_BUILD_DIR) / "quickstart_test";
  const std::filesystem::path tools = dir / "tools";
  const std::filesystem::path log = dir / "calls.log";
  struct Case {
    std::string mode;
    std::vector<std::string> calls;
  };
  const std::string jobs = "-j4";
  const Case cases[] = {
      {"run",
       {"cmake --preset release", "cmake --build --preset release --target backlaue " + jobs,
        "backlaue --workdir work --data data"}},
      {"test",
       {"cmake --preset dev", "cmake --build --preset dev " + jobs, "ctest --preset dev " + jobs}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "tree");
    std::filesystem::create_directories(tools);
    std::filesystem::copy_file(std::filesystem::path(BACKLAUE_TEST_DIR) / ".." / "quickstart",
                               dir / "tree" / "quickstart");
    // Every package counts as installed; the build tools only write down their arguments, and a
    // build of the release preset leaves a program that does the same.
    WriteScript(tools / "dpkg-query", "printf 'install ok installed'\n");
    WriteScript(tools / "nproc", "echo 4\n");
    WriteScript(tools / "apt-get", "echo \"apt-get $*\" >> \"$CALLS\"\n");
    WriteScript(tools / "ctest", "echo \"ctest $*\" >> \"$CALLS\"\n");
    WriteScript(
        tools / "cmake",
        "echo \"cmake $*\" >> \"$CALLS\"\n"
        "if [ \"$1\" = --build ] && [ \"$3\" = release ]; then\n"
        "  mkdir -p build/release\n"
        "  printf '#!/bin/sh\\necho \"backlaue $*\" >> \"$CALLS\"\\n' > build/release/backlaue\n"
        "  chmod +x build/release/backlaue\n"
        "fi\n");
    const ProcessRun run =
        RunShell("CALLS=" + log.string() + " PATH=" + tools.string() + ":$PATH " +
                 (dir / "tree" / "quickstart").string() + " " + c.mode);
    EXPECT_EQ(run.status, 0) << c.mode << run.err;
    EXPECT_EQ(Lines(ReadTestFile(log).value_or("")), c.calls) << c.mode;
    if (c.mode == "run") {
      EXPECT_TRUE(std::filesystem::is_directory(dir / "tree" / "work"));
    }
  }
}

}  // namespace
