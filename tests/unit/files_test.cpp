// Reading whole files within a bound and replacing files by rename.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/file_support.h"
#include "support/materials_test_support.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReadWholeFile, ReadsRegularFilesUpToTheBoundAndRefusesEverythingElse) {
  const fs::path dir = FreshWorkDirectory({{"ten", "0123456789"}, {"empty", ""}, {"folder/x", ""}});
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_symlink("loop_b", dir / "loop_a");
  fs::create_symlink("loop_a", dir / "loop_b");
  struct Case {
    std::string name;
    size_t bound;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"ten", 10, "0123456789"},
      {"ten", 100, "0123456789"},
      {"ten", 9, std::nullopt},  // one byte over the bound
      {"empty", 0, ""},
      {"missing", 100, std::nullopt},
      {"folder", 100, std::nullopt},
      {"pipe", 100, std::nullopt},  // refused at once: no writer is waited for
      {"loop_a", 100, std::nullopt},
      {std::string(300, 'n'), 100, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20) + " within " + std::to_string(c.bound));
    EXPECT_EQ(ReadWholeFile(dir / c.name, c.bound), c.text);
  }
}

// A sparse file that says it holds 6 GB is refused after reading one byte past the bound: nothing
// near its size is ever held.
TEST(ReadWholeFile, AHugeSparseFileIsRefusedWithoutBeingRead) {
  const fs::path dir = FreshWorkDirectory({{"XTALULT.ORN", "1,3,4.05,4.05,4.05,90,90,90,5\r\n"}});
  fs::resize_file(dir / "XTALULT.ORN", 6ull * 1024 * 1024 * 1024);
  EXPECT_FALSE(ReadWholeFile(dir / "XTALULT.ORN", 4096).has_value());
  fs::remove(dir / "XTALULT.ORN");
}

TEST(WriteFileAtomically, ReplacesTheFileAndLeavesNothingElse) {
  const fs::path dir = FreshWorkDirectory({{"NAME", "old content"}});
  ASSERT_TRUE(WriteFileAtomically(dir / "NAME", "new content"));
  EXPECT_EQ(ReadTestFile(dir / "NAME"), "new content");
  ASSERT_TRUE(WriteFileAtomically(dir / "OTHER", ""));
  EXPECT_EQ(ReadTestFile(dir / "OTHER"), "");
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"NAME", "OTHER"}));
}

// The new file has the mode that a file created by the user's programs has: 0666 less the umask.
TEST(WriteFileAtomically, NewFilesTakeTheModeThatTheUmaskLeaves) {
  const fs::path dir = FreshWorkDirectory({});
  for (const mode_t mask : {022, 077, 002}) {
    const mode_t old = ::umask(mask);
    const bool written = WriteFileAtomically(dir / "NAME", "x");
    ::umask(old);
    ASSERT_TRUE(written);
    struct stat status {};
    ASSERT_EQ(::stat((dir / "NAME").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
  }
}

// A link planted where a fixed temporary name would be, or in place of the file itself, redirects
// nothing: the file the link points to stays as it was.
TEST(WriteFileAtomically, LinksAtTheTemporaryOrTheTargetRedirectNothing) {
  for (const char* link : {"NAME.tmp", "NAME"}) {
    SCOPED_TRACE(link);
    const fs::path dir = FreshWorkDirectory({{"victim", "precious"}});
    fs::create_symlink(dir / "victim", dir / link);
    ASSERT_TRUE(WriteFileAtomically(dir / "NAME", "new content"));
    EXPECT_EQ(ReadTestFile(dir / "victim"), "precious");
    EXPECT_EQ(ReadTestFile(dir / "NAME"), "new content");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "NAME")));
  }
}

// Failures leave the old file as it was and no temporary beside it.
TEST(WriteFileAtomically, FailuresKeepTheOldFileAndLeaveNoTemporary) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    std::string target;
    bool protect;  // the target without write permission
  };
  const Case cases[] = {
      {"write-protected file", {{"NAME", "old"}}, "NAME", true},
      {"a directory in its place", {{"NAME/inside", "old"}}, "NAME", false},
      {"no such directory", {{"NAME", "old"}}, "missing/NAME", false},
      {"a file in place of the directory", {{"NAME", "old"}}, "NAME/x", false},
      {"a name longer than the system takes", {{"NAME", "old"}}, std::string(300, 'n'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = FreshWorkDirectory(c.files);
    if (c.protect) fs::permissions(dir / c.target, fs::perms::owner_read | fs::perms::group_read);
    const std::vector<std::string> before = Entries(dir);
    EXPECT_FALSE(WriteFileAtomically(dir / c.target, "new"));
    EXPECT_EQ(Entries(dir), before);
    if (fs::is_regular_file(dir / "NAME")) {
      EXPECT_EQ(ReadTestFile(dir / "NAME"), "old");
    }
  }
}

}  // namespace
