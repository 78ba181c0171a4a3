// Reading whole files within a bound and replacing files by rename.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <utime.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/atomic_file.h"
#include "support/file_support.h"
#include "support/materials_test_support.h"
#include "support/special_files.h"

using namespace backlaue;

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReadBoundedFile, ReadsRegularFilesUpToTheBoundAndRefusesEverythingElse) {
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
    EXPECT_EQ(ReadBoundedFile(dir / c.name, c.bound).value, c.text);
  }
}

// A sparse file that says it holds 6 GB is refused after reading one byte past the bound: nothing
// near its size is ever held.
TEST(ReadBoundedFile, AHugeSparseFileIsRefusedWithoutBeingRead) {
  const fs::path dir = FreshWorkDirectory({{"XTALULT.ORN", "1,3,4.05,4.05,4.05,90,90,90,5\r\n"}});
  fs::resize_file(dir / "XTALULT.ORN", 6ull * 1024 * 1024 * 1024);
  EXPECT_FALSE(ReadBoundedFile(dir / "XTALULT.ORN", 4096).has_value());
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

// A new file has the mode that a file created by the user's programs has: 0666 less the umask.
TEST(WriteFileAtomically, NewFilesTakeTheModeThatTheUmaskLeaves) {
  const fs::path dir = FreshWorkDirectory({});
  for (const mode_t mask : {022, 077, 002}) {
    const fs::path name = dir / ("NAME" + std::to_string(mask));
    const mode_t old = ::umask(mask);
    const bool written = WriteFileAtomically(name, "x").ok();
    ::umask(old);
    ASSERT_TRUE(written);
    struct stat status {};
    ASSERT_EQ(::stat(name.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
  }
}

// A link planted where a fixed temporary name would be redirects nothing, and a link in place of
// the file itself is refused: the file the link points to stays as it was, and so does the link.
TEST(WriteFileAtomically, LinksAtTheTemporaryOrTheTargetRedirectNothing) {
  for (const char* link : {"NAME.tmp", "NAME"}) {
    SCOPED_TRACE(link);
    const fs::path dir = FreshWorkDirectory({{"victim", "precious"}});
    fs::create_symlink(dir / "victim", dir / link);
    const bool at_target = std::string(link) == "NAME";
    EXPECT_EQ(WriteFileAtomically(dir / "NAME", "new content").error,
              at_target ? "is a symbolic link, not a regular file" : "");
    EXPECT_EQ(ReadTestFile(dir / "victim"), "precious");
    EXPECT_EQ(fs::is_symlink(dir / "NAME"), at_target);
    if (!at_target) {
      EXPECT_EQ(ReadTestFile(dir / "NAME"), "new content");
    }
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

// Whatever is at the name, only a regular file is replaced; everything else is refused with a
// message that says what it is, and is left as it was.
TEST(WriteFileAtomically, RefusesEverythingButARegularFileAndSaysWhatItIs) {
  std::vector<SpecialFileCase> cases(std::begin(kSpecialFiles), std::end(kSpecialFiles));
  cases.push_back({SpecialFile::kSocket, "socket", "a socket"});
  for (const SpecialFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = FreshWorkDirectory({});
    if (!MakeSpecialFile(c.kind, dir / "NAME")) continue;  // a device needs the superuser
    const std::vector<std::string> before = Entries(dir);
    EXPECT_EQ(WriteFileAtomically(dir / "NAME", "new").error,
              "is " + std::string(c.said) +
                  (c.kind == SpecialFile::kDirectory ? "" : ", not a regular file"));
    EXPECT_TRUE(SpecialFileIntact(c.kind, dir / "NAME"));
    EXPECT_EQ(Entries(dir), before);
  }
}

// A file replaced keeps its permission bits, whatever the umask says for new files.
TEST(WriteFileAtomically, AReplacedFileKeepsItsMode) {
  const fs::path dir = FreshWorkDirectory({{"NAME", "old"}});
  const mode_t old_mask = ::umask(022);
  for (const mode_t mode : {0600, 0640, 0660, 0604, 0700, 0755, 0666}) {
    ASSERT_EQ(::chmod((dir / "NAME").c_str(), mode), 0);
    EXPECT_TRUE(WriteFileAtomically(dir / "NAME", "new " + std::to_string(mode)));
    struct stat status {};
    ASSERT_EQ(::stat((dir / "NAME").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(ReadTestFile(dir / "NAME"), "new " + std::to_string(mode));
  }
  ::umask(old_mask);
}

// A pid that no process has: a child that has ended and been collected.
pid_t DeadPid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// The temporaries that killed writers of the same name left are removed when it is written next;
// those of live writers, those of other names and anything not of the program's pattern stay.
TEST(WriteFileAtomically, StaleTemporariesOfTheSameNameGoAndLiveOnesStay) {
  const std::string dead = std::to_string(DeadPid()), alive = std::to_string(::getpid());
  struct Case {
    std::string name;
    bool stale;
    bool old = false;     // untouched for two hours
    bool folder = false;  // a directory of that name
  };
  const Case cases[] = {
      {".NAME." + dead + ".0123456789ab.tmp", true},
      {".NAME." + alive + ".0123456789ab.tmp", false},       // this process is writing it
      {".NAME.1.0123456789ab.tmp", false},                   // the init process is alive
      {".NAME." + alive + ".abcdefabcdef.tmp", true, true},  // alive, but idle for hours
      {".NAME.0123456789ab.tmp", false},                     // the form without a pid: young
      {".NAME.fedcba987654.tmp", true, true},                // the form without a pid: old
      {".NAME.x." + dead + ".0123456789ab.tmp", false},      // the file NAME.x's
      {".OTHER." + dead + ".0123456789ab.tmp", false},
      {".NAME." + dead + ".0123456789AB.tmp", false},  // not the program's digits
      {".NAME." + dead + ".0123456789ab.tmp.keep", false},
      {"NAME." + dead + ".0123456789ab.tmp", false},
      {".NAME." + dead + ".aaaaaaaaaaaa.tmp", false, false, true},
  };
  const fs::path dir = FreshWorkDirectory({{"NAME", "old"}});
  for (const Case& c : cases) {
    if (c.folder) {
      fs::create_directory(dir / c.name);
    } else {
      ASSERT_TRUE(WriteFileAtomically(dir / c.name, "left behind"));
    }
    if (c.old) {
      const utimbuf hours_ago{std::time(nullptr) - 7200, std::time(nullptr) - 7200};
      ASSERT_EQ(::utime((dir / c.name).c_str(), &hours_ago), 0);
    }
  }
  ASSERT_TRUE(WriteFileAtomically(dir / "NAME", "new"));
  EXPECT_EQ(ReadTestFile(dir / "NAME"), "new");
  for (const Case& c : cases)
    EXPECT_EQ(fs::exists(fs::symlink_status(dir / c.name)), !c.stale) << c.name;
}

// The temporary's name carries the writer's pid, so that another process can tell whether its
// writer still lives.
TEST(AtomicFile, TheTemporaryIsNamedAfterTheFileAndItsWriter) {
  const fs::path dir = FreshWorkDirectory({});
  AtomicFile file(dir / "NAME");
  ASSERT_TRUE(file.ok()) << file.problem();
  const std::vector<std::string> names = Entries(dir);
  ASSERT_EQ(names.size(), 1u);
  const std::string prefix = ".NAME." + std::to_string(::getpid()) + ".";
  EXPECT_EQ(names[0].rfind(prefix, 0), 0u) << names[0];
  EXPECT_EQ(names[0].size(), prefix.size() + 12 + 4) << names[0];
  EXPECT_TRUE(file.Write("abc"));
  file.Abandon();
  EXPECT_EQ(Entries(dir), std::vector<std::string>{});
}

}  // namespace
