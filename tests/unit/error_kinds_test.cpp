// The kind of an error, on which callers decide, for each way a file call fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/result.h"
#include "film/calibration_file.h"
#include "image/image_reader.h"
#include "materials/material_file.h"
#include "support/file_support.h"
#include "support/materials_test_support.h"

using namespace backlaue;

namespace {

namespace fs = std::filesystem;

// One row of the failure table. The call takes the scratch directory and hands back only the
// Error, so that calls whose results hold different value types fit in one list and go through the
// same checks.
struct KindCase {
  const char* name;
  std::function<Error(const fs::path& dir)> call;
  ErrorKind kind;
  // Compared as a prefix, so it opens with the rest of the path and its closing quote. Where it
  // stops early, as after "cannot be opened: ", the words that follow are left unchecked.
  const char* begins;  // the start of the message after the directory, which it names
};

TEST(ErrorKinds, EachFailureSaysWhyByItsKind) {
  const std::vector<KindCase> cases = {
      {"a missing file",
       [](const fs::path& d) { return ReadBoundedFile(d / "none", 10).failure(); },
       ErrorKind::kCannotRead, "none\" cannot be opened: "},
      {"a directory", [](const fs::path& d) { return ReadBoundedFile(d / "sub", 10).failure(); },
       ErrorKind::kCannotRead, "sub\" is not a regular file"},
      {"a file over its bound",
       [](const fs::path& d) { return ReadBoundedFile(d / "big", 3).failure(); },
       ErrorKind::kCannotRead, "big\" is too large (more than 3 bytes)"},
      {"a write over a directory",
       [](const fs::path& d) {
         // The write's own message says only what is wrong ("is a directory"); WithFileName puts
         // the quoted path in front, which the loop's check on the directory needs.
         return WithFileName(d / "sub", WriteFileAtomically(d / "sub", "x")).failure();
       },
       ErrorKind::kCannotWrite, "sub\" is a directory"},
      {"a calibration with an unknown key",
       [](const fs::path& d) { return ReadFilmCalibration(d / "bad.calib").failure(); },
       ErrorKind::kDamaged, "bad.calib\" line 1: unknown key \"colour\""},
      {"an image of no known form",
       [](const fs::path& d) { return ReadFilmImage(d / "big").failure(); },
       ErrorKind::kUnsupported, "big\" is not a "},
      {"a material file that is missing",
       [](const fs::path& d) {
         return LoadMaterialFile(SourceDataPaths(d), d / "none.mat").failure();
       },
       ErrorKind::kCannotRead, "none.mat\" cannot be opened: "},
      {"a material file that is damaged",
       [](const fs::path& d) { return LoadMaterialFile(SourceDataPaths(d), d / "big").failure(); },
       ErrorKind::kDamaged, "big\" is no material file"},
  };
  // "big" serves three cases: its nine bytes exceed the bound of 3, and its text is neither an
  // image nor a material file. No "none" or "none.mat" is made, so those calls find nothing to
  // open.
  const fs::path dir = FreshWorkDirectory({{"big", "some text"}, {"bad.calib", "colour = red\n"}});
  fs::create_directory(dir / "sub");
  for (const KindCase& c : cases) {
    const Error error = c.call(dir);
    EXPECT_EQ(error.kind, c.kind) << c.name << ": " << error.text;
    // The quote is opened but not closed here, since the file name follows: for a directory /w the
    // message must start with "/w/ and go on with sub" is a directory.
    const std::string named = "\"" + dir.string() + "/";
    EXPECT_EQ(error.text.substr(0, named.size()), named) << c.name << ": " << error.text;
    EXPECT_EQ(error.text.substr(named.size(), std::string(c.begins).size()), c.begins)
        << c.name << ": " << error.text;
  }
}

// Bad input alone gives status 2; the five other kinds listed here share status 1.
TEST(ErrorKinds, BatchStatusesComeFromTheKind) {
  EXPECT_EQ(ExitStatus(ErrorKind::kBadInput), 2);
  for (const ErrorKind kind : {ErrorKind::kCannotRead, ErrorKind::kCannotWrite, ErrorKind::kDamaged,
                               ErrorKind::kUnsupported, ErrorKind::kOutOfMemory}) {
    EXPECT_EQ(ExitStatus(kind), 1) << static_cast<int>(kind);
  }
}

TEST(ErrorKinds, AResultPassesItsErrorOnWhole) {
  const Result<int> failed = Error{ErrorKind::kDamaged, "\"f\" is truncated"};
  // The two results hold different value types, so what crosses over is the bare Error, with kind
  // and text unchanged.
  const Result<std::string> passed = failed.failure();
  EXPECT_FALSE(passed);
  EXPECT_EQ(passed.kind, ErrorKind::kDamaged);
  EXPECT_EQ(passed.error, "\"f\" is truncated");
  // A Status built with no error counts as success.
  const Status ok;
  EXPECT_TRUE(ok);
  const Result<int> made = 7;
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, 7);
  EXPECT_TRUE(made.error.empty());
}

}  // namespace
