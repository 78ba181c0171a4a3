// The per-user working directory of a program started where it cannot write, and the data
// directory found beside an installed program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/run.h"
#include "core/files.h"
#include "crystal/last_crystal.h"
#include "support/file_support.h"

using namespace backlaue;

namespace {

namespace fs = std::filesystem;

// Checks how the program settles on its working folder and its data folder. A table of environment
// values drives the choice of the per-user folder. The fixture then builds a scratch tree whose
// data folder stands in for the installed one, and its tests prepare a user folder beside it and
// look at what was copied, kept, left out or refused. The option test runs parsing and directory
// preparation in sequence, as the second takes the result of the first.
struct UserFolderCase {
  // A null pointer stands for an unset variable, as getenv gives it; the table keeps this apart
  // from the empty string, though both lead to the same fallback.
  const char* xdg_data_home;
  const char* home;
  std::optional<std::string> expected;
};

TEST(WorkDirectory, UserFolderFollowsTheBaseDirectoryRules) {
  const UserFolderCase cases[] = {
      {"/data/u", "/home/u", "/data/u/backlaue"},
      {nullptr, "/home/u", "/home/u/.local/share/backlaue"},
      {"", "/home/u", "/home/u/.local/share/backlaue"},
      {"relative/dir", "/home/u", "/home/u/.local/share/backlaue"},  // not absolute: ignored
      {"/data/u", nullptr, "/data/u/backlaue"},
      {nullptr, nullptr, std::nullopt},
      {nullptr, "", std::nullopt},
      {"relative", "also/relative", std::nullopt},
  };
  for (const UserFolderCase& c : cases) {
    const auto dir = UserWorkDirectory(c.xdg_data_home, c.home);
    SCOPED_TRACE(std::string(c.xdg_data_home ? c.xdg_data_home : "(unset)") + " " +
                 (c.home ? c.home : "(unset)"));
    // The assertion must come before the value is read, since it ends the test when only one side
    // holds a folder.
    ASSERT_EQ(dir.has_value(), c.expected.has_value());
    if (dir) {
      EXPECT_EQ(dir->string(), *c.expected);
    }
  }
}

class UserWorkDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number keeps test processes that run side by side out of each other's tree.
    // Tests within one process share the path, so it is cleared first.
    root_ = fs::temp_directory_path() / ("backlaue_user_" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "data");
    std::ofstream(root_ / "data" / kLastCrystalFile, std::ios::binary) << kDataCrystal;
  }
  void TearDown() override { fs::remove_all(root_); }
  static std::string Read(const fs::path& path) {
    return ReadTestFile(path).value_or("(unreadable)");
  }
  static constexpr const char* kDataCrystal = "1,3,5.431,5.431,5.431,90,90,90,3\r\n";
  fs::path root_;
};

TEST_F(UserWorkDirectoryTest, FirstStartCreatesAPrivateFolderWithTheDefaultCrystal) {
  // Neither share nor deep exists yet, so the call has to create the parents too.
  const fs::path dir = root_ / "share" / "deep" / "backlaue";
  const Status prepared = PrepareUserWorkDirectory(dir, root_ / "data");
  ASSERT_TRUE(prepared) << prepared.error;
  EXPECT_EQ(Read(dir / kLastCrystalFile), kDataCrystal);
  struct stat status {};
  ASSERT_EQ(stat(dir.c_str(), &status), 0);
  // The mask drops the file type bits that st_mode also carries; 0700 leaves access to the owner
  // alone.
  EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST_F(UserWorkDirectoryTest, ALaterStartKeepsTheUsersCrystal) {
  const fs::path dir = root_ / "backlaue";
  fs::create_directories(dir);
  // Differs from the fixture's crystal, so an overwrite by the data folder's copy would show.
  const std::string mine = "5,7,4.76,4.76,12.99,120,90,90,3\r\n";
  std::ofstream(dir / kLastCrystalFile, std::ios::binary) << mine;
  const Status prepared = PrepareUserWorkDirectory(dir, root_ / "data");
  ASSERT_TRUE(prepared) << prepared.error;
  EXPECT_EQ(Read(dir / kLastCrystalFile), mine);
}

TEST_F(UserWorkDirectoryTest, DataWithoutACrystalLeavesTheFolderEmpty) {
  // A missing default crystal is no error: preparation still succeeds and the folder is made.
  fs::remove(root_ / "data" / kLastCrystalFile);
  const fs::path dir = root_ / "backlaue";
  const Status prepared = PrepareUserWorkDirectory(dir, root_ / "data");
  ASSERT_TRUE(prepared) << prepared.error;
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_FALSE(fs::exists(dir / kLastCrystalFile));
}

TEST_F(UserWorkDirectoryTest, AFileInThePlaceOfTheFolderIsReported) {
  std::ofstream(root_ / "blocker") << "x";
  // The parent is a regular file, so no folder can be created below it, whatever rights the tests
  // run with.
  const Status prepared = PrepareUserWorkDirectory(root_ / "blocker" / "backlaue", root_ / "data");
  EXPECT_FALSE(prepared);
  EXPECT_EQ(prepared.kind, ErrorKind::kCannotWrite);
  EXPECT_NE(prepared.error.find("cannot create the working directory"), std::string::npos)
      << prepared.error;
}

TEST_F(UserWorkDirectoryTest, WorkdirOptionWinsAndAMissingOneIsRefused) {
  const auto options = ParseRunOptions({"--workdir", root_.string()});
  ASSERT_TRUE(options) << options.error;
  const auto paths = PrepareDirectories(*options);
  ASSERT_TRUE(paths) << paths.error;
  EXPECT_EQ(WorkPath(*paths, "x"), root_ / "x");
  // This folder is never created; a folder named by the option is refused when absent, while the
  // per-user one is created.
  const auto missing = ParseRunOptions({"--workdir", (root_ / "none").string()});
  ASSERT_TRUE(missing) << missing.error;
  const auto refused = PrepareDirectories(*missing);
  EXPECT_FALSE(refused);
  EXPECT_NE(refused.error.find("no such work directory"), std::string::npos) << refused.error;
}

TEST(WorkDirectory, WritableDirectoriesAreTold) {
  EXPECT_TRUE(DirectoryIsWritable(fs::temp_directory_path()));
  EXPECT_FALSE(DirectoryIsWritable(fs::temp_directory_path() / "backlaue_no_such_directory"));
}

TEST(DataDirectory, AnInstalledProgramFindsTheShareFolderOfItsPrefix) {
  EXPECT_EQ(DataBesideProgram("/usr/bin/backlaue"), fs::path("/usr/share/backlaue"));
  // A second prefix shows that the result follows the program's path: bin/backlaue is taken off
  // and share/backlaue put in its place.
  EXPECT_EQ(DataBesideProgram("/opt/moved/prefix/bin/backlaue"),
            fs::path("/opt/moved/prefix/share/backlaue"));
}

}  // namespace
