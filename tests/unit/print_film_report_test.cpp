// Tests of the film report's text: the uniqueness under its heading.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "identify/many_spot_index.h"
#include "print/film_report.h"

namespace {

// Every form of the note: a best without a rival, one ahead of its rival, a tie, nothing found.
TEST(FilmReport, UniquenessTextDoesNotRepeatItsHeading) {
  ManySpotIndex alone;
  alone.orientations.resize(1);
  alone.orientations[0].matched = 184;
  alone.spot_count = 184;
  ManySpotIndex ahead = alone;
  ahead.has_runner_up = true;
  ahead.uniqueness = 120;
  ahead.runner_up_misorientation = 23.4;
  ManySpotIndex tie = ahead;
  tie.uniqueness = 0;
  const ManySpotIndex none;
  for (const ManySpotIndex& index : {alone, ahead, tie, none}) {
    const std::string note = UniquenessNote(index);
    SCOPED_TRACE(note);
    const std::string text = ReportUniquenessText(note);
    ASSERT_FALSE(text.empty());
    // The heading says "Uniqueness" once; the text says what the note says after it.
    EXPECT_EQ(text.find("niqueness"), std::string::npos);
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(text[0])));
    EXPECT_EQ(note.substr(note.size() - (text.size() - 1)), text.substr(1));
  }
  EXPECT_EQ(ReportUniquenessText("Uniqueness: the best orientation indexes 3 of 4 spots"),
            "The best orientation indexes 3 of 4 spots");
  EXPECT_EQ(ReportUniquenessText("12 more spots than the next orientation"), "12 more spots than the next orientation");
}

}  // namespace
