// The manual page names every option the program and its batch commands accept, and every batch
// command, so that it cannot fall behind the code.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "cli/commands.h"
#include "support/file_support.h"

using namespace backlaue;

namespace {

namespace fs = std::filesystem;

const fs::path kSource = fs::path(BACKLAUE_TEST_DIR).parent_path();

std::string ReadSource(const fs::path& path) {
  const auto text = ReadTestFile(path);
  EXPECT_TRUE(text) << path;
  return text.value_or("");
}

// The text of the page with troff's escaped hyphens and font changes taken out.
std::string ManPageText() {
  std::string page = ReadSource(kSource / "packaging" / "backlaue.1");
  page = std::regex_replace(page, std::regex(R"(\\-)"), "-");
  return std::regex_replace(page, std::regex(R"(\\f[BIRP])"), "");
}

// Every "--name" literal in the sources of the options and the batch commands.
std::set<std::string> OptionsInCode() {
  std::set<std::string> options;
  std::vector<fs::path> files = {kSource / "src" / "app" / "run.cpp",
                                 kSource / "src" / "app" / "main.cpp",
                                 kSource / "src" / "app" / "film_command.cpp"};
  for (const auto& entry : fs::directory_iterator(kSource / "src" / "cli"))
    files.push_back(entry.path());
  const std::regex literal(R"re("(--[a-z][a-z-]*)")re");
  for (const fs::path& file : files) {
    const std::string text = ReadSource(file);
    for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it)
      options.insert((*it)[1]);
  }
  return options;
}

// The names in the dispatcher's table of batch commands.
std::set<std::string> CommandsInCode() {
  const std::vector<std::string_view> names = BatchCommandNames();
  return std::set<std::string>(names.begin(), names.end());
}

TEST(ManPage, NamesEveryOptionOfTheCode) {
  const std::string page = ManPageText();
  const std::set<std::string> options = OptionsInCode();
  ASSERT_GT(options.size(), 15u);  // the reader of the sources still finds them
  for (const std::string& option : options) {
    EXPECT_NE(page.find(option), std::string::npos) << option << " is missing from the manual page";
  }
}

TEST(ManPage, DescribesEveryBatchCommand) {
  const std::string page = ManPageText();
  const std::set<std::string> commands = CommandsInCode();
  ASSERT_GE(commands.size(), 8u);
  for (const std::string& command : commands) {
    // Each command has its own paragraph, which opens with its name in bold.
    EXPECT_NE(page.find("\n.B " + command + " "), std::string::npos)
        << command << " is missing from the manual page";
  }
}

}  // namespace
