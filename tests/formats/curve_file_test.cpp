/*
 * Exercises the curve file writers and readers in both forms, where a last argument of 1 selects
 * CSV and 0 selects tab text. A second argument of 1 starts a file, and 0 appends a block to it.
 * Writes are compared byte for byte, including line ends, and failed writes must return 0 and
 * leave an existing file and its directory as they were. ReadBlock reads one block by index into
 * sentinel-filled arrays, and ReadCurveFileHeader reports a block's row and curve counts.
 * Malformed text, counts no line can hold, and Python's csv module check what the readers accept
 * and what others can read.
 */
#include "formats/curve_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "file_size_limit.h"
#include "test_support.h"

using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteText;

namespace {

// Three rows shared by the writers and kTwoCurvesCsv.
const float kX[] = {0.5f, 1.0f, 1.5f};
const float kY1[] = {1, 2, 3};
const float kY2[] = {4, 5, 6};

// Format, property and block-ending lines end in "\r\r\n", while the CURVE line and data rows end
// in "\r\n". The property line gives the curve count, the row count, then two properties.
const char kTwoCurvesCsv[] =
    "Format,  CSV\r\r\n"
    "Property of the curves, 2 3 1.000000 1.000000 \r\r\n"
    "CURVE, Y1, Y2\r\n"
    "0.500000, 1.000000, 4.000000\r\n"
    "1.000000, 2.000000, 5.000000\r\n"
    "1.500000, 3.000000, 6.000000\r\n"
    "\r\r\n";

// What one ReadCurveFile call returns, with its x and first two y arrays.
struct Block {
  int32_t result = 0;
  std::vector<float> x, y1, y2;
};

// Arrays start at -99 so entries the reader did not write stay visible. Only two y arrays are
// passed, so curves after the second are read but not stored. index counts blocks from 0, and
// capacity is the most rows the arrays take.
Block ReadBlock(const std::string& path, int32_t index, int32_t capacity = 8) {
  Block b;
  b.x.assign(size_t(capacity), -99);
  b.y1.assign(size_t(capacity), -99);
  b.y2.assign(size_t(capacity), -99);
  b.result = ReadCurveFile(path, index, capacity, b.x.data(), {b.y1.data(), b.y2.data()});
  return b;
}

}  // namespace

TEST(CurveFileWrite, CsvBytesIncludingTheDoubledCarriageReturns) {
  TempDir dir;
  ASSERT_EQ(WriteCurveFile(dir.File("a.csv"), 1, 3, kX, {kY1, kY2}, nullptr, 1), 1);
  EXPECT_EQ(ReadText(dir.File("a.csv")), kTwoCurvesCsv);
  // Absent curves are packed away: the same arrays passed as curves 3 and 7 give the same file.
  ASSERT_EQ(WriteCurveFile(dir.File("b.csv"), 1, 3, kX, {nullptr, nullptr, kY1, nullptr, nullptr, nullptr, kY2}, nullptr, 1), 1);
  EXPECT_EQ(ReadText(dir.File("b.csv")), kTwoCurvesCsv);
  // An appended block has no format line; a comment gets its own line.
  ASSERT_EQ(WriteCurveFile(dir.File("a.csv"), 0, 1, nullptr, {kY2}, "second", 1), 1);
  EXPECT_EQ(ReadText(dir.File("a.csv")), std::string(kTwoCurvesCsv) +
                                             "#Comments,second\r\r\n"
                                             "Property of the curves, 1 1 1.000000 1.000000 \r\r\n"
                                             "CURVE, Y1\r\n"
                                             "0, 4.000000\r\n"
                                             "\r\r\n");
  // Nothing to write is success that touches nothing.
  EXPECT_EQ(WriteCurveFile(dir.File("none.csv"), 1, 0, kX, {kY1}, nullptr, 1), 1);
  EXPECT_FALSE(std::filesystem::exists(dir.File("none.csv")));
}

TEST(CurveFileWrite, PrecisionsPerCurve) {
  TempDir dir;
  // Precision 0 writes ±2.5 as 3 and -3, 2 gives 1.25 and 0.33, and 9 gives the six-place form.
  // Without x, the rows are numbered 0 and 1.
  const float y1[] = {2.5f, -2.5f}, y2[] = {1.25f, 1.0f / 3}, y3[] = {0.1f, 7};
  const int32_t precisions[] = {0, 2, 9};
  ASSERT_EQ(WriteCurveFile(dir.File("p.csv"), 1, 2, nullptr, {y1, y2, y3}, nullptr, 1, precisions), 1);
  const std::string text = ReadText(dir.File("p.csv"));
  EXPECT_NE(text.find("\r\n0, 3, 1.25, 0.100000\r\n1, -3, 0.33, 7.000000\r\n"), std::string::npos) << text;
}

TEST(CurveFileWrite, TabBytes) {
  TempDir dir;
  const int32_t x[] = {1, 2}, y[] = {3, -4};
  // In the tab form a comment becomes a "###" line and a legend line follows. Each header gives
  // curves then rows, and every value ends with a tab.
  ASSERT_EQ(WriteCurveFileInt(dir.File("t.txt"), 1, 2, x, {y}, "run 1", 0), 1);
  // The appended float block still says XP and writes the row number as x, as 0.000000.
  ASSERT_EQ(WriteCurveFile(dir.File("t.txt"), 0, 1, nullptr, {kY1, kY2}, nullptr, 0), 1);
  EXPECT_EQ(ReadText(dir.File("t.txt")),
            "###run 1\r\n"
            "[CURVE XA/XP Y NrOfCurve NrOfRow] XA/XP: X absent/Present \r\n"
            "CURVE\tXP\tY\t1\t2\r\n"
            "1\t3\t\r\n"
            "2\t-4\t\r\n"
            "CURVE\tXP\tY\t2\t1\r\n"
            "0.000000\t1.000000\t4.000000\t\r\n");
  // The integer writer numbers the rows when there is no x.
  const int32_t z[] = {3, -4, 5};
  ASSERT_EQ(WriteCurveFileInt(dir.File("i.csv"), 1, 3, nullptr, {z, z}, nullptr, 1), 1);
  EXPECT_NE(ReadText(dir.File("i.csv")).find("CURVE, Y1, Y2\r\n0, 3, 3\r\n1, -4, -4\r\n2, 5, 5\r\n\r\r\n"),
            std::string::npos);
}

TEST(CurveFileWrite, FailuresAreReported) {
  TempDir dir;
  // Paths in a directory that does not exist fail in both forms.
  EXPECT_EQ(WriteCurveFile(dir.File("missing/a.csv"), 1, 3, kX, {kY1}, nullptr, 1), 0);
  EXPECT_EQ(WriteCurveFile(dir.File("missing/a.txt"), 1, 3, kX, {kY1}, nullptr, 0), 0);
  // A full disk fails the write instead of reporting a saved curve (or throwing at the caller).
  if (std::filesystem::exists("/dev/full")) {
    std::vector<float> many(20000, 1.0f);
    EXPECT_EQ(WriteCurveFile("/dev/full", 1, 20000, many.data(), {many.data()}, nullptr, 1), 0);
    EXPECT_EQ(WriteCurveFile("/dev/full", 0, 20000, many.data(), {many.data()}, nullptr, 0), 0);
  }
  // A block added to a file that the disk cannot take leaves the file as it was, not cut.
  const std::string path = dir.File("blocks.csv");
  ASSERT_EQ(WriteCurveFile(path, 1, 3, kX, {kY1, kY2}, nullptr, 1), 1);
  std::vector<float> many(200, 1.0f);
  {
    const testing_support::FileSizeLimit limit(1024);
    EXPECT_EQ(WriteCurveFile(path, 0, 200, many.data(), {many.data()}, nullptr, 1), 0);
  }
  EXPECT_EQ(ReadText(path), kTwoCurvesCsv);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(CurveFileRead, BlocksOfBothFormsRoundTrip) {
  TempDir dir;
  // Both forms hold the same two blocks. The second has no x, two rows, and its curves swapped.
  for (int csv : {1, 0}) {
    const std::string path = dir.File(csv ? "r.csv" : "r.txt");
    ASSERT_EQ(WriteCurveFile(path, 1, 3, kX, {kY1, kY2}, "first", csv), 1);
    ASSERT_EQ(WriteCurveFile(path, 0, 2, nullptr, {kY2, kY1}, "second", csv), 1);
    const Block a = ReadBlock(path, 0), b = ReadBlock(path, 1);
    ASSERT_EQ(a.result, 1) << csv;
    // Only three rows were written, so the fourth x stays at -99.
    EXPECT_EQ(std::vector<float>(a.x.begin(), a.x.begin() + 4), (std::vector<float>{0.5f, 1, 1.5f, -99}));
    EXPECT_EQ(std::vector<float>(a.y2.begin(), a.y2.begin() + 3), (std::vector<float>{4, 5, 6}));
    ASSERT_EQ(b.result, 1) << csv;
    // The block written without x reads back x as row numbers 0 and 1.
    EXPECT_EQ(std::vector<float>(b.x.begin(), b.x.begin() + 2), (std::vector<float>{0, 1}));
    EXPECT_EQ(std::vector<float>(b.y1.begin(), b.y1.begin() + 2), (std::vector<float>{4, 5}));
    // There is no third block.
    EXPECT_EQ(ReadBlock(path, 2).result, 0);

    int32_t rows = 0, curves = 0;
    float properties[2] = {0, 0};
    std::string comment = "untouched";
    // Block 1's header gives 2 rows, 2 curves, and 1.0 as the first property.
    ASSERT_EQ(ReadCurveFileHeader(path, &rows, &curves, 1, properties, &comment), 1);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(curves, 2);
    EXPECT_EQ(properties[0], 1.0f);
    // The CSV comment keeps the carriage return of its line end; the tab form reads no comment.
    EXPECT_EQ(comment, csv ? "second\r" : "untouched");
    // For a block index past the end, the call returns 0 and sets rows to -1.
    EXPECT_EQ(ReadCurveFileHeader(path, &rows, nullptr, 5, nullptr, nullptr), 0);
    EXPECT_EQ(rows, -1);
  }
}

TEST(CurveFileRead, RowsAndHeadersAsTheFormsAllow) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string text;
    int32_t result;
    // The CSV cases show that a missing x is numbered from 0, and that extra values, a blank
    // before a comma, a missing row or zero rows fail the read. The tab cases show that XA numbers
    // rows while XP takes the first column as x, and that a header with no line before it fails.
    // An overlong flag or more rows than the capacity of 8 also fails.
    std::vector<float> x, y1, y2;
  } cases[] = {
      {"CSV rows without x", "Format, CSV\nProperty of the curves, 2 2 1 1\nCURVE, Y1, Y2\n1, 2\n3,4\n", 1, {0, 1}, {1, 3}, {2, 4}},
      {"CSV row with too many values", "Format,  CSV\nProperty of the curves, 2 1 1 1\nCURVE\n1, 2, 3, 4\n", 0, {}, {}, {}},
      {"CSV comma after a blank ends the row", "Format,  CSV\nProperty of the curves, 2 1 1 1\nCURVE\n1 , 2, 3\n", 0, {}, {}, {}},
      {"CSV file one row short", "Format,  CSV\nProperty of the curves, 1 3 1 1\nCURVE\n1, 2\n3, 4\n", 0, {}, {}, {}},
      {"CSV with zero rows", "Format,  CSV\nProperty of the curves, 1 0 1 1\nCURVE\n", 0, {}, {}, {}},
      {"tab XA rows", "legend\nCURVE\tXA\tY\t2\t2\n1\t2\t\n3\t4\t\n", 1, {0, 1}, {1, 3}, {2, 4}},
      {"tab XP rows", "legend\nCURVE\tXP\tY\t1\t2\n7\t2\t\n8\t4\t\n", 1, {7, 8}, {2, 4}, {}},
      {"tab XP row without x", "legend\nCURVE\tXP\tY\t1\t1\n2\t\n", 0, {}, {}, {}},
      {"tab header as the first line", "CURVE\tXP\tY\t1\t1\n2\t3\t\n", 0, {}, {}, {}},
      {"tab flag wider than two characters", "legend\nCURVE\tXPXPXPXPXPXPXPXPXP\tY\t1\t1\n1\t2\n", 0, {}, {}, {}},
      {"more rows than the arrays hold", "legend\nCURVE\tXA\tY\t1\t9\n" + std::string(9, '1') + "\n", 0, {}, {}, {}},
  };
  for (const auto& c : cases) {
    WriteText(dir.File("c.txt"), c.text);
    const Block b = ReadBlock(dir.File("c.txt"), 0, 8);
    EXPECT_EQ(b.result, c.result) << c.name;
    for (size_t i = 0; i < c.x.size(); ++i) EXPECT_EQ(b.x[i], c.x[i]) << c.name << " row " << i;
    for (size_t i = 0; i < c.y1.size(); ++i) EXPECT_EQ(b.y1[i], c.y1[i]) << c.name << " row " << i;
    for (size_t i = 0; i < c.y2.size(); ++i) EXPECT_EQ(b.y2[i], c.y2[i]) << c.name << " row " << i;
  }
  // A block longer than the arrays leaves them untouched.
  WriteText(dir.File("long.txt"), "legend\nCURVE\tXA\tY\t1\t3\n1\t\n2\t\n3\t\n");
  // Three rows with capacity 2 fail, and y1 keeps its sentinels.
  const Block b = ReadBlock(dir.File("long.txt"), 0, 2);
  EXPECT_EQ(b.result, 0);
  EXPECT_EQ(b.y1, (std::vector<float>{-99, -99}));

  // Preset to 5 so the calls visibly write both counts.
  int32_t rows = 5, curves = 5;
  WriteText(dir.File("zero.csv"), "Format,  CSV\nProperty of the curves, 1 0 1 1\nCURVE\n");
  // The header of a zero-row block succeeds and gives 0 rows, even though reading that block
  // fails.
  EXPECT_EQ(ReadCurveFileHeader(dir.File("zero.csv"), &rows, &curves, 0, nullptr, nullptr), 1);
  EXPECT_EQ(rows, 0);
  // A lowercase "property" is still parsed. Curves of -1 fail the call, yet rows 4 and curves -1
  // are still stored.
  WriteText(dir.File("neg.csv"), "Format,  CSV\nproperty of the curves, -1 4 2.5 3\n");
  float properties[2] = {0, 0};
  EXPECT_EQ(ReadCurveFileHeader(dir.File("neg.csv"), &rows, &curves, 0, properties, nullptr), 0);
  EXPECT_EQ(rows, 4);
  EXPECT_EQ(curves, -1);
}

// Counts that no line of the file can hold (more curves than the nine numbers of a row, more rows than
// the file has bytes) make the block invalid for both readers, and never overflow their arithmetic.
TEST(CurveFileRead, CountsTheFileCannotHoldAreInvalid) {
  TempDir dir;
  const struct {
    const char* name;
    std::string text;
    int32_t headerResult, rows, curves, readResult;
  } cases[] = {
      {"CSV, 2147483647 curves", "Format,  CSV\nProperty of the curves, 2147483647 1 1 1\nCURVE\n1, 2\n", 0, -1, -1, 0},
      {"CSV, 10 curves", "Format,  CSV\nProperty of the curves, 10 1 1 1\nCURVE\n1, 2\n", 0, -1, -1, 0},
      {"CSV, 2147483647 rows", "Format,  CSV\nProperty of the curves, 1 2147483647 1 1\nCURVE\n1, 2\n", 0, -1, -1, 0},
      {"tab, 2147483647 curves", "legend\nCURVE\tXA\tY\t2147483647\t1\n1\t\n", 0, -1, -1, 0},
      {"tab, 2147483647 rows", "legend\nCURVE\tXA\tY\t1\t2147483647\n1\t\n", 0, -1, -1, 0},
      // Nine numbers fit a row: nine curves without x are read (the ninth is not stored).
      {"CSV, 9 curves", "Format,  CSV\nProperty of the curves, 9 1 1 1\nCURVE\n1, 2, 3, 4, 5, 6, 7, 8, 9\n", 1, 1, 9,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(dir.File("c.txt"), c.text);
    // Preset to 5 so that a failure's -1 is seen as written.
    int32_t rows = 5, curves = 5;
    EXPECT_EQ(ReadCurveFileHeader(dir.File("c.txt"), &rows, &curves, 0, nullptr, nullptr), c.headerResult);
    EXPECT_EQ(rows, c.rows);
    // On failure only rows is checked, for the -1.
    if (c.headerResult) EXPECT_EQ(curves, c.curves);
    // Without a curves pointer the header call must give the same result.
    EXPECT_EQ(ReadCurveFileHeader(dir.File("c.txt"), &rows, nullptr, 0, nullptr, nullptr), c.headerResult);
    const Block b = ReadBlock(dir.File("c.txt"), 0, 8);
    EXPECT_EQ(b.result, c.readResult);
    // The second value of the row is the first stored curve, because nine curves without x leave
    // no x column.
    if (c.readResult) EXPECT_EQ(b.y2[0], 2);
  }
}

TEST(CurveFileRead, PythonCsvReadsWhatWeWrite) {
  PK_REQUIRE_PYTHON("csv");
  TempDir dir;
  const std::string path = dir.File("py.csv");
  const float y3[] = {-0.125f, 1e6f, 2.75f};
  // The comment holds commas and sits on its own "#Comments" line, which the script skips because
  // it follows no CURVE row.
  ASSERT_EQ(WriteCurveFile(path, 1, 3, kX, {kY1, kY2, y3}, "made, with commas", 1), 1);
  // Appended without x, this block's rows are numbered 0, 1 and 2 in the expected output.
  ASSERT_EQ(WriteCurveFile(path, 0, 3, nullptr, {kY2}, nullptr, 1), 1);
  const auto result = testing_support::RunPython(R"(
import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline="")))
blocks, current = [], None
for row in rows:
    if row and row[0] == "CURVE":
        current = []
        blocks.append((row, current))
    elif row and current is not None:
        current.append([float(v) for v in row])
    else:
        current = None
for header, data in blocks:
    print("|".join(h.strip() for h in header), ";".join(",".join("%g" % v for v in r) for r in data))
)",
                                                 {path});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Headers are stripped of blanks, and values print through %g, so 1e6 shows as 1e+06.
  EXPECT_EQ(result.out,
            "CURVE|Y1|Y2|Y3 0.5,1,4,-0.125;1,2,5,1e+06;1.5,3,6,2.75\n"
            "CURVE|Y1 0,4;1,5;2,6\n");
}
