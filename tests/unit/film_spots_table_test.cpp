// The spots table (IMAGE.spots.csv) and the film coordinates of any spots CSV: round trips,
// tolerant reading of ordinary CSV, and refusals that name the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "image/csv_table.h"
#include "image/spots_table.h"
#include "support/film_test_support.h"

using namespace backlaue;

namespace {

// The arguments follow the order of the table's columns from col to snr; the spot number and the
// centre column are not part of them.
FilmSpot Spot(double col, double row, double x, double y, double intensity, double background,
              double snr) {
  FilmSpot s;
  s.col = col;
  s.row = row;
  s.x_cm = x;
  s.y_cm = y;
  s.intensity = intensity;
  s.background = background;
  s.snr = snr;
  return s;
}

// A header of that many columns, the last two x_cm and y_cm, and one row of 1s.
std::string WideTable(size_t columns) {
  std::string header, row;
  // Written as i + 2 < columns because size_t is unsigned: columns - 2 would wrap round for fewer
  // than two columns. WideTable(2) skips the loop and gives just the two coordinate columns.
  for (size_t i = 0; i + 2 < columns; ++i) {
    header += "c" + std::to_string(i) + ",";
    row += "1,";
  }
  return header + "x_cm,y_cm\n" + row + "1,1\n";
}

// Positions keep three decimals, centimetres five, snr two, and intensity seven significant
// digits. 1000.0005 becomes 1000.000 because the nearest double lies just below the half.
// -0.0000001 must come out as 0.00000, without a minus sign. The comma that ends each row stands
// before an empty centre cell.
TEST(FilmSpotsTable, WritesTheHeaderAndRoundsEachColumn) {
  const std::vector<FilmSpot> spots = {
      Spot(12.34567, 1000.0005, -1.234567, 0.000001, 123456789.0, 101.25, 57.456),
      Spot(0.0, 3.5, -0.0000001, 2.0, 0.00012345678, 0.0, 6.0)};
  EXPECT_EQ(SpotsTableText(spots),
            "spot,col,row,x_cm,y_cm,intensity,background,snr,centre\n"
            "1,12.346,1000.000,-1.23457,0.00000,1.234568e+08,101.25,57.46,\n"
            "2,0.000,3.500,0.00000,2.00000,0.0001234568,0,6.00,\n");
}

TEST(FilmSpotsTable, RoundTripsThroughItsFile) {
  FilmScratch scratch;
  const auto path = FilmSpotsPath(scratch.Path("film.tif"));
  EXPECT_EQ(path.filename(), "film.tif.spots.csv");
  // Each value has no more digits than its column keeps, such as five decimals for 1.23456, so the
  // rounding of the writer loses nothing and the comparisons below can ask for equal doubles.
  const std::vector<FilmSpot> spots = {Spot(100.125, 200.5, 1.23456, -2.5, 5000.5, 99.5, 40.25),
                                       Spot(7.0, 8.0, -0.5, 0.25, 1.0e7, 1.0, 6.5)};
  ASSERT_TRUE(WriteSpotsTable(path, spots).ok());
  const auto read = ReadSpotsTable(path);
  ASSERT_TRUE(read.ok()) << read.error;
  // The loop indexes the rows read by the count of the rows written, so a different size has to
  // stop the test here.
  ASSERT_EQ(read->size(), spots.size());
  for (size_t i = 0; i < spots.size(); ++i) {
    EXPECT_DOUBLE_EQ((*read)[i].col, spots[i].col);
    EXPECT_DOUBLE_EQ((*read)[i].row, spots[i].row);
    EXPECT_DOUBLE_EQ((*read)[i].x_cm, spots[i].x_cm);
    EXPECT_DOUBLE_EQ((*read)[i].y_cm, spots[i].y_cm);
    EXPECT_DOUBLE_EQ((*read)[i].intensity, spots[i].intensity);
    EXPECT_DOUBLE_EQ((*read)[i].background, spots[i].background);
    EXPECT_DOUBLE_EQ((*read)[i].snr, spots[i].snr);
  }
  // The same file goes through the reader that needs only x_cm and y_cm, which shows that the two
  // readers agree on the table.
  const auto points = ReadSpotCoordinates(path);
  ASSERT_TRUE(points.ok()) << points.error;
  ASSERT_EQ(points->size(), 2u);
  EXPECT_DOUBLE_EQ((*points)[1].x_cm, -0.5);
  EXPECT_DOUBLE_EQ((*points)[1].y_cm, 0.25);

  FilmSpot bad = spots[0];
  bad.snr = std::nan("");
  // The path already holds a good table, so the refusal has to leave a readable file behind.
  const Status refused = WriteSpotsTable(path, {bad});
  EXPECT_NE(refused.error.find("not finite"), std::string::npos) << refused.error;
  EXPECT_TRUE(ReadSpotsTable(path).ok());  // the old table is whole
}

TEST(FilmSpotsTable, CoordinatesComeFromAnyCsvWithAHeader) {
  // One text gathers what ordinary files hold: a byte order mark, a quoted name and a padded one,
  // y_cm before x_cm, a comma and doubled quotes inside quoted fields, a number with spaces and a
  // plus sign, and lines that are empty or only spaces.
  const std::string text =
      "\xEF\xBB\xBF"
      "name,\"y_cm\", note ,x_cm\r\n"
      "\r\n"
      "\"first, with a comma\",1.5,\"said \"\"hi\"\"\",-2\r\n"
      "second,  +3e-1 ,,4.25\r\n"
      "   \r\n";
  const auto points = ParseSpotCoordinates(text, "spots.csv");
  ASSERT_TRUE(points.ok()) << points.error;
  ASSERT_EQ(points->size(), 2u);
  EXPECT_EQ((*points)[0].x_cm, -2.0);
  EXPECT_EQ((*points)[0].y_cm, 1.5);
  EXPECT_EQ((*points)[1].x_cm, 4.25);
  EXPECT_EQ((*points)[1].y_cm, 0.3);
  const auto table = ParseCsvTable(text, "spots.csv", 10);
  ASSERT_TRUE(table.ok());
  EXPECT_EQ(table->Cell(0, 0), "first, with a comma");
  EXPECT_EQ(table->Cell(0, 2), "said \"hi\"");
  EXPECT_EQ(table->line_numbers, (std::vector<size_t>{3, 4}));
}

TEST(FilmSpotsTable, HostileTablesAreRefusedWithTheLine) {
  struct Case {
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"", "\"s.csv\" is empty: it has no header line"},
      {"a,b\n1,2\n", "\"s.csv\" has no x_cm column"},
      {"x_cm,z\n1,2\n", "\"s.csv\" has no y_cm column"},
      {"x_cm,y_cm\n1,2\n3\n", "\"s.csv\" line 3: 1 fields where the header has 2"},
      {"x_cm,y_cm\n1,2\n\n3,4,5\n", "\"s.csv\" line 4: 3 fields where the header has 2"},
      {"x_cm,y_cm\n1,abc\n", "\"s.csv\" line 2: y_cm is \"abc\", not a finite number"},
      {"x_cm,y_cm\nnan,1\n", "line 2: x_cm is \"nan\", not a finite number"},
      {"x_cm,y_cm\n1,-inf\n", "line 2: y_cm is \"-inf\", not a finite number"},
      {"x_cm,y_cm\n1,1e400\n", "line 2: y_cm is \"1e400\", not a finite number"},
      {"x_cm,y_cm\n,1\n", "line 2: x_cm is empty"},
      {"x_cm,y_cm\n\"1,2\n", "line 2: a quoted field is not closed"},
      {"x_cm,y_cm\n\"1\"x,2\n", "line 2: text follows a closing quote"},
      {"x_cm,y_cm,x_cm\n1,2,3\n", "line 1: the column \"x_cm\" appears twice"},
      {"x_cm," + WideTable(kMaxCsvColumns - 1), "line 1: the column \"x_cm\" appears twice"},
      {WideTable(kMaxCsvColumns + 1),
       "line 1: the header has 4097 columns, more than the 4096 read"},
      {std::string(10000, ',') + "x_cm,y_cm\n", "line 1: the header has 10002 columns"},
      // Past the header's columns the cells of a row are counted, not kept.
      {"x_cm,y_cm\n1,2\n" + std::string(1000000, ',') + "\n",
       "line 3: 1000001 fields where the header has 2"},
      {"x_cm,y_cm\r1,2\r3\r", "\"s.csv\" line 3: 1 fields where the header has 2"},
      {"x_cm,y_cm\r\r1,2\r\n\r3,4,5\r", "\"s.csv\" line 5: 3 fields where the header has 2"},
      {std::string(kMaxSpotsTableBytes + 1, ' '), "is too large for a spots table"},
  };
  for (const Case& c : cases) {
    // Some inputs run to a million characters or more, so the trace shows only the first 40.
    SCOPED_TRACE(c.text.substr(0, 40));
    const auto result = ParseSpotCoordinates(c.text, "s.csv");
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
  }
  // The bound counts rows below the header: three rows against a bound of two.
  const auto many = ParseCsvTable("a\n1\n2\n3\n", "s.csv", 2);
  EXPECT_NE(many.error.find("\"s.csv\" has more than 2 rows"), std::string::npos) << many.error;
}

TEST(FilmSpotsTable, HeadersUpToTheColumnBoundAreRead) {
  // Exactly at the bound, one column less than the refused table above. The coordinates are the
  // last two columns, so reading them needs the full width.
  const auto points = ParseSpotCoordinates(WideTable(kMaxCsvColumns), "s.csv");
  ASSERT_TRUE(points.ok()) << points.error;
  ASSERT_EQ(points->size(), 1u);
  EXPECT_EQ((*points)[0].x_cm, 1.0);
}

// Line feeds, carriage return and line feed, or carriage returns alone (as old editors write)
// end the lines of a table, in any mix; a quoted field keeps the line ends inside it.
TEST(FilmSpotsTable, LineEndsOfEverySystemAreRead) {
  // Each | stands for a line end, including the one inside the quoted field.
  const std::string text = "x_cm,note,y_cm|  |1,\"two|lines\",2|3,,4|";
  for (const char* end : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(testing::PrintToString(end));
    std::string with_ends;
    // Both branches build a std::string so that the conditional has one type; a carriage return
    // and line feed put two characters in place of one.
    for (const char c : text) with_ends += c == '|' ? std::string(end) : std::string(1, c);
    const auto table = ParseCsvTable(with_ends, "s.csv", 10);
    ASSERT_TRUE(table.ok()) << table.error;
    ASSERT_EQ(table->header, (std::vector<std::string>{"x_cm", "note", "y_cm"}));
    ASSERT_EQ(table->RowCount(), 2u);
    EXPECT_EQ(table->Cell(0, 1), "two" + std::string(end) + "lines");
    EXPECT_EQ(table->Cell(0, 2), "2");
    EXPECT_EQ(table->Cell(1, 1), "");
    EXPECT_EQ(table->Cell(1, 2), "4");
    // A row carries the number of the line it starts on. The first starts on 3 and its quoted
    // field runs on to 4, so the next is on 5.
    EXPECT_EQ(table->line_numbers, (std::vector<size_t>{3, 5}));
  }
  const std::string mixed = "x_cm,y_cm\r1,2\n\r\n3,4\r\r5,6";
  const auto points = ParseSpotCoordinates(mixed, "s.csv");
  ASSERT_TRUE(points.ok()) << points.error;
  ASSERT_EQ(points->size(), 3u);
  EXPECT_EQ((*points)[2].y_cm, 6.0);

  const std::vector<FilmSpot> spots = {Spot(1, 2, 3, 4, 5, 6, 7), Spot(8, 9, 10, 11, 12, 13, 14)};
  std::string table = SpotsTableText(spots);
  // The writer ends its lines with line feeds; swapping them tests the spots reader on carriage
  // returns alone.
  std::replace(table.begin(), table.end(), '\n', '\r');
  const auto read = ParseSpotsTable(table, "s.csv");
  ASSERT_TRUE(read.ok()) << read.error;
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[1].snr, 14.0);
}

TEST(FilmSpotsTable, SpotsTablesNeedEveryColumnAndWholeSpotNumbers) {
  // The centre column that the writer adds is left out, as the reader does not require it.
  const std::string header = "spot,col,row,x_cm,y_cm,intensity,background,snr\n";
  struct Case {
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"spot,col,row,x_cm,y_cm,intensity,snr\n1,2,3,4,5,6,7\n", "has no background column"},
      {header + "1.5,1,2,3,4,5,6,7\n", "line 2: spot must be a whole number from 1"},
      {header + "0,1,2,3,4,5,6,7\n", "line 2: spot must be a whole number from 1"},
      {header + "1,1,2,3,4,5,6,x\n", "line 2: snr is \"x\", not a finite number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto result = ParseSpotsTable(c.text, "s.csv");
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
  }
  // Columns in another order, and others beside them, are fine.
  const auto reordered = ParseSpotsTable(
      "snr,note,background,intensity,y_cm,x_cm,row,col,spot\n9,a,8,7,6,5,4,3,1\n", "s.csv");
  ASSERT_TRUE(reordered.ok()) << reordered.error;
  // The values show that cells are found by column name: col is the eighth cell and snr the first.
  // The note cell holds a letter, so it cannot have been read as a number.
  EXPECT_EQ((*reordered)[0].col, 3);
  EXPECT_EQ((*reordered)[0].snr, 9);
}

}  // namespace
