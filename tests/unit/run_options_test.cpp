// The options of a window or headless run: the thread count of the search.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/run.h"

using namespace backlaue;

namespace {

// Checks which --threads arguments ParseRunOptions takes and which it refuses. Each case is parsed
// once: an accepted one must give its count, a refused one the shared error text. A last parse
// without --headless covers a run in a window.
TEST(ParseRunOptions, ThreadsTakeAWholeNumberFromZeroTo1024) {
  struct Case {
    std::vector<std::string> args;
    std::optional<int> threads;  // nullopt: refused
  };
  // Without the option the count is 0. 1024 and 1025 stand on either side of the limit, and the
  // twenty nines overflow even 64 bits.
  const Case cases[] = {
      {{}, 0},
      {{"--threads", "4"}, 4},
      {{"--threads", "0"}, 0},
      {{"--threads", "1024"}, 1024},
      {{"--headless", "--keys", "k", "--threads", "2", "--workdir", "w"}, 2},
      {{"--threads", "1025"}, std::nullopt},
      {{"--threads", "-1"}, std::nullopt},
      {{"--threads", "4.5"}, std::nullopt},
      {{"--threads", "x"}, std::nullopt},
      {{"--threads", " 4"}, std::nullopt},
      {{"--threads", ""}, std::nullopt},
      {{"--threads", "99999999999999999999"}, std::nullopt},
      {{"--threads"}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string joined;
    // The brackets keep blanks and empty arguments visible in the trace, as in [--threads][ 4].
    for (const std::string& a : c.args) joined += "[" + a + "]";
    SCOPED_TRACE(joined);
    const auto options = ParseRunOptions(c.args);
    ASSERT_EQ(options.has_value(), c.threads.has_value()) << options.error;
    if (options) {
      EXPECT_EQ(options->threads, *c.threads);
    } else {
      EXPECT_EQ(options.error,
                "--threads needs a whole number from 0 (one for every core) to 1024");
    }
  }
  const auto window = ParseRunOptions({"--threads", "3", "--workdir", "w"});
  ASSERT_TRUE(window.has_value()) << window.error;
  EXPECT_EQ(window->workdir, "w");
  EXPECT_FALSE(window->headless);
}

}  // namespace
