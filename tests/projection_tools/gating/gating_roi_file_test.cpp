// The ROI description file: what it writes (read back by Python's csv), both header forms, the rows
// interpolated onto other steps, the start-up restore, and hostile files refused with the list unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/curve_file.h"
#include "gating_fixtures.h"
#include "projection_tools/gating/gating_roi_file.h"
#include "test_support.h"

namespace {

using testing_support::RunPython;
using testing_support::TempDir;
using testing_support::WriteText;

// This is the reference list that every read, successful or refused, is compared against.
GatingRoiList List() {
  GatingRoiList list = ThreeStepList();
  list.NrFrame = 2;
  return list;
}

// A file as a person might edit it: the header comment and "row, x, y, position" lines.
std::string RoiFile(const std::string& header, const std::vector<std::string>& rows) {
  // Lines end in CR-LF. The property line carries 3 and a row count taken from the rows given, so
  // the header always agrees with the number of data rows written.
  std::string text = "Format,  CSV\r\n#Comments," + header + "\r\n";
  text += "Property of the curves, 3 " + std::to_string(rows.size()) + " 1.000000 1.000000 \r\n";
  text += "CURVE, Y1, Y2, Y3\r\n";
  for (const std::string& r : rows) text += r + "\r\n";
  return text;
}

// The interval can be written as "EVERY n DEG" or as "EVERY a OVER b PI". Divisions are kept only
// when the header holds as many valid numbers as the gate count it announces.
TEST(RoiFileHeader, BothFormsAndTheirGates) {
  RoiFileHeader h;
  ASSERT_TRUE(ParseRoiFileHeader("GatingROI 20x10 IN 100x80 EVERY 45 DEG SHAPE 1 NrGate 4  0.000000  "
                                 "25.000000  50.000000  75.000000 ", h));
  EXPECT_FALSE(h.overForm);
  EXPECT_EQ(h.intervalDegrees, 45.0f);
  EXPECT_EQ(h.shape, 1);
  EXPECT_EQ(h.gateCount, 4);
  EXPECT_EQ(h.divisions, (std::vector<float>{0, 25, 50, 75}));
  // "1 OVER 4 PI" is a quarter of 180 degrees, which is 45, and overForm records which form was
  // read.
  ASSERT_TRUE(ParseRoiFileHeader("GatingROI 20x10 IN 100x80 EVERY 1 OVER 4 PI SHAPE 0 NrGate 3 ", h));
  EXPECT_TRUE(h.overForm);
  EXPECT_EQ(h.intervalDegrees, 45.0f);
  EXPECT_EQ(h.gateCount, 3);
  EXPECT_TRUE(h.divisions.empty());  // fewer than the gates announced
  // A header with "Continous scan" instead of "NrGate" still parses, with a gate count of 0.
  ASSERT_TRUE(ParseRoiFileHeader("GatingROI 20x10 IN 100x80 EVERY 15 DEG SHAPE 0 Continous scan  0.0 ", h));
  EXPECT_EQ(h.intervalDegrees, 15.0f);
  EXPECT_EQ(h.gateCount, 0);
  // A non-numeric division drops the divisions, but the header as a whole is still accepted.
  ASSERT_TRUE(ParseRoiFileHeader("GatingROI 20x10 IN 100x80 EVERY 45 DEG SHAPE 0 NrGate 2 0 nan", h));
  EXPECT_TRUE(h.divisions.empty());  // NaN never parses
  // The refused headers have a zero interval, a zero divisor, no EVERY clause, a misspelled tag,
  // or no text at all.
  for (const char* bad : {"GatingROI 20x10 IN 100x80 EVERY 0 DEG SHAPE 0", "GatingROI 20x10 IN 100x80 EVERY 1 OVER 0 PI",
                          "GatingROI 20x10 IN 100x80", "Gating ROI 20x10 IN 100x80 EVERY 45 DEG SHAPE 0", ""})
    EXPECT_FALSE(ParseRoiFileHeader(bad, h)) << bad;
}

// The list read into has its x corners zeroed and its width changed, so the comparison with List()
// shows that reading restores both from the file.
TEST(RoiFile, WrittenFileReadsBackAndPythonCsvReadsIt) {
  TempDir dir;
  const std::string path = dir.File("scanLungROI_desc.csv");
  std::string reason;
  ASSERT_TRUE(WriteGatingRoiFile(path, List(), true, {0, 25, 50, 75}, reason)) << reason;
  // Only fields that the file carries are disturbed here; everything else must already match.
  GatingRoiList read = List();
  read.pStepX = {0, 0, 0};
  read.iRoiWidth = 4;
  ASSERT_TRUE(ReadGatingRoiFile(path, read, reason)) << reason;
  EXPECT_EQ(read, List());
  std::string comment;
  int32_t rows = 0, curves = 0;
  ASSERT_TRUE(ReadCurveFileHeader(path, &rows, &curves, 0, nullptr, &comment));
  while (!comment.empty() && comment.back() == '\r') comment.pop_back();  // the curve file's CR-LF text mode
  // The written comment gives the ROI size, the image size, the interval, the shape, the gate
  // count and each division with six decimals.
  EXPECT_EQ(comment, "GatingROI 20x10 IN 100x80 EVERY 75 DEG SHAPE 0 NrGate 4  0.000000  25.000000  50.000000 "
                     " 75.000000 ");
  EXPECT_TRUE(WriteGatingRoiFile("a.cs", List(), true, {}, reason));  // too short a name: nothing written

  PK_REQUIRE_PYTHON("csv");
  // The script keeps only the data rows, meaning those whose first field is all digits, and strips
  // the spaces after commas. Each printed row is a step index, x, y and position: for example
  // 1,30,25,90.
  const auto py = RunPython(R"(
import csv, sys
rows = [r for r in csv.reader(open(sys.argv[1], newline='')) if r and r[0].strip().isdigit()]
print(';'.join(','.join(v.strip() for v in r) for r in rows))
)", {path});
  ASSERT_EQ(py.exitCode, 0) << py.err;
  EXPECT_EQ(py.out, "0,10,5,0;1,30,25,90;2,30,40,180\n");
}

// The file has only two rows, at positions 0 and 180. Step 90 lies halfway, so x gets (10 + 50) /
// 2 = 30 and y gets (10 + 30) / 2 = 20. The width of 16 and the shape come from the file's header.
TEST(RoiFile, FewerRowsAreInterpolatedOntoTheSteps) {
  TempDir dir;
  const std::string path = dir.File("ROI_desc.csv");
  WriteText(path, RoiFile("GatingROI 16x12 IN 100x80 EVERY 1 OVER 1 PI SHAPE 1 NrGate 4 ",
                          {"0, 10, 10, 0", "1, 50, 30, 180"}));
  GatingRoiList list = List();
  std::string reason;
  ASSERT_TRUE(ReadGatingRoiFile(path, list, reason)) << reason;
  EXPECT_EQ(list.pStepX, (std::vector<int32_t>{10, 30, 50}));
  EXPECT_EQ(list.pStepY, (std::vector<int32_t>{10, 20, 30}));
  EXPECT_EQ(list.pStepPosition, (std::vector<int32_t>{0, 90, 180}));  // the list keeps its steps
  EXPECT_EQ(list.iShape, 1);
  EXPECT_EQ(list.iRoiWidth, 16);
}

// Each file breaks one rule. Either the refusal reason must match exactly, or the list must
// compare equal to List() afterwards, showing that nothing was changed by a partial read.
TEST(RoiFile, HostileFilesAreRefusedAndChangeNothing) {
  struct Case {
    const char* what;
    std::string header;
    std::vector<std::string> rows;
    const char* reason;
  };
  // This header matches List()'s image and ROI size. Against a 100 x 80 image with a 20 x 10 ROI,
  // an x corner of 81 ends at 101 and a y corner of 71 ends at 81.
  const std::string good = "GatingROI 20x10 IN 100x80 EVERY 75 DEG SHAPE 0 NrGate 4 ";
  const char* invalid = "Failed to reaf ROI file: possibly invalid.\n";
  const Case cases[] = {
      {"other image size", "GatingROI 20x10 IN 101x80 EVERY 75 DEG SHAPE 0", {"0, 1, 1, 0"},
       "Inconsistent: different file size.\n"},
      {"shape", "GatingROI 20x10 IN 100x80 EVERY 75 DEG SHAPE 2", {"0, 1, 1, 0"}, "Invalid ROI shape.\n"},
      {"no header", "nothing", {"0, 1, 1, 0"}, invalid},
      {"zero width", "GatingROI 0x10 IN 100x80 EVERY 75 DEG SHAPE 0", {"0, 1, 1, 0"}, invalid},
      {"wider than the image", "GatingROI 101x10 IN 100x80 EVERY 75 DEG SHAPE 0", {"0, 0, 1, 0"}, invalid},
      {"corner past the right edge", good, {"0, 81, 1, 0", "1, 0, 0, 90", "2, 0, 0, 180"}, invalid},
      {"negative corner", good, {"0, 0, -2, 0", "1, 0, 0, 90", "2, 0, 0, 180"}, invalid},
      {"corner past the top", good, {"0, 0, 71, 0", "1, 0, 0, 90", "2, 0, 0, 180"}, invalid},
      {"positions going back", good, {"0, 0, 0, 0", "1, 0, 0, 90", "2, 0, 0, 80"}, invalid},
      {"position past the scan", good, {"0, 0, 0, 0", "1, 0, 0, 90", "2, 0, 0, 181"}, invalid},
      {"not a number", good, {"0, nan, 0, 0", "1, 0, 0, 90", "2, 0, 0, 180"}, invalid},
      {"two columns", good, {"0, 0", "1, 0", "2, 0"}, "Failed to read the ROI coordinates.\n"},
  };
  // Each case gets a fresh directory, and SCOPED_TRACE adds the case's name to any failure inside
  // the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.File("x_desc.csv");
    WriteText(path, RoiFile(c.header, c.rows));
    GatingRoiList list = List();
    std::string reason;
    EXPECT_FALSE(ReadGatingRoiFile(path, list, reason));
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(list, List());
  }
  TempDir dir;
  GatingRoiList list = List();
  std::string reason;
  EXPECT_FALSE(ReadGatingRoiFile(dir.File("missing.csv"), list, reason));
  // A missing file is reported with its full path.
  EXPECT_EQ(reason, "Given file not found: " + dir.File("missing.csv") + ".\n");
  reason.clear();
  // A row count far beyond the scan is refused before room is made for it.
  WriteText(dir.File("huge.csv"),
            "Format,  CSV\r\n#Comments," + std::string(good) +
                "\r\nProperty of the curves, 3 2000000000 1.0 1.0 \r\nCURVE, Y1, Y2, Y3\r\n0, 0, 0, 0\r\n");
  // Two billion announced rows must be refused without the list being changed.
  EXPECT_FALSE(ReadGatingRoiFile(dir.File("huge.csv"), list, reason));
  EXPECT_EQ(list, List());
}

// The file's interval of 45 degrees, five rows and divisions are restored. Shape 7 lies outside
// the accepted range, so the preferred shape passed in, 1, is used instead.
TEST(RoiFile, StartUpRestore) {
  TempDir dir;
  const std::string path = dir.File("HeartROI_desc.csv");
  WriteText(path, RoiFile("GatingROI 24x12 IN 100x80 EVERY 45 DEG SHAPE 7 NrGate 3  0.0  20.0  70.0 ",
                          {"0, 1, 2, 0", "1, 3, 4, 45", "2, 5, 6, 90", "3, 7, 8, 135", "4, 9, 10, 180"}));
  GatingRoiList list = List();
  std::vector<float> relaid;
  // The callback records each interval it is asked to lay out, then sets five steps with corners
  // at (40, 35). It returns the new step count to the restore.
  auto relayout = [&](float degrees) {
    relaid.push_back(degrees);
    list.iIntervalLevel = NearestIntervalLevel(degrees);
    list.NrStep = 5;
    list.pStepPosition = {0, 45, 90, 135, 180};
    list.pStepX.assign(5, 40);
    list.pStepY.assign(5, 35);
    return list.NrStep;
  };
  RoiFileHeader header;
  ASSERT_TRUE(RestoreGatingRoiFile(path, list, 1, relayout, header));
  // The callback is called exactly once, with the file's interval.
  EXPECT_EQ(relaid, std::vector<float>{45.0f});
  EXPECT_EQ(list.pStepX, (std::vector<int32_t>{1, 3, 5, 7, 9}));
  EXPECT_EQ(list.iShape, 1);  // the preferred shape for one out of range
  EXPECT_EQ(list.iRoiWidth, 24);
  EXPECT_EQ(header.gateCount, 3);
  EXPECT_EQ(header.divisions, (std::vector<float>{0, 20, 70}));

  // Another image size: ignored, the list untouched.
  WriteText(path, RoiFile("GatingROI 24x12 IN 90x80 EVERY 75 DEG SHAPE 0", {"0, 1, 2, 0"}));
  // List() is 100 wide, so a file made for a 90-wide image must not change it.
  list = List();
  EXPECT_FALSE(RestoreGatingRoiFile(path, list, 0, relayout, header));
  EXPECT_EQ(list, List());
  // Rows that do not fit: the layout of the file's interval stays, the corners are not taken.
  WriteText(path, RoiFile("GatingROI 24x12 IN 100x80 EVERY 75 DEG SHAPE 0", {"0, 99, 2, 0", "1, 3, 4, 90", "2, 5, 6, 180"}));
  EXPECT_FALSE(RestoreGatingRoiFile(path, list, 0, relayout, header));
  EXPECT_EQ(list.pStepX, List().pStepX);
}

}  // namespace
