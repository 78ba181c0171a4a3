// The modules loaded on demand: what a caller is told when one cannot serve.
#include "core/program_module.h"

#include <gtest/gtest.h>

#include <string>

#include "image/hdf5_module.h"

using namespace backlaue;

namespace {

// A file that is not there counts as unreadable, while a file that is there but lacks the entry
// counts as damaged.
TEST(ProgramModule, SaysWhyAModuleCannotServeAndOfWhichKind) {
  struct Case {
    const char* file;
    const char* entry;
    bool loads;
    ErrorKind kind;
    std::string text_start;
  };
  const Case cases[] = {
      {kHdf5ModuleFile, kHdf5ModuleEntry, true, ErrorKind::kBadInput, ""},
      {"backlaue-none.so", kHdf5ModuleEntry, false, ErrorKind::kCannotRead,
       "the module backlaue-none.so is not installed (looked in "},
      {kHdf5ModuleFile, "NoSuchEntry", false, ErrorKind::kDamaged,
       std::string("the module ") + kHdf5ModuleFile + " has no entry NoSuchEntry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.entry);
    const auto address = LoadProgramModule(c.file, c.entry);
    ASSERT_EQ(address.ok(), c.loads) << address.error;
    // For the row that loads, kind and text_start are placeholders: the loop moves on before
    // comparing them.
    if (c.loads) {
      EXPECT_NE(*address, nullptr);
      continue;
    }
    EXPECT_EQ(address.kind, c.kind);
    // Compares the beginning alone, since the message for an absent module goes on with the place
    // searched.
    EXPECT_EQ(address.error.substr(0, c.text_start.size()), c.text_start);
  }
}

}  // namespace
