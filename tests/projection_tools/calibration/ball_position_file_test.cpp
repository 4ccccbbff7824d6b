// The ball-position file and the phantom's registry default.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "dataset/settings.h"
#include "projection_tools/calibration/ball_position_file.h"
#include "test_support.h"

namespace {

using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteText;

AcquisitionRecord Record() {
  // A B030 record, so the header marks a gantry-rotating system. The distances 100 and 250 give a
  // magnification of 2.5. The in-plane rotation of 1000 leads to a header with no "Applied
  // in-plane rotation" line.
  AcquisitionRecord acq{};
  std::strcpy(acq.scannerLabel, "TARVOLTB030");
  acq.rotationDirection = 1;
  acq.rotationStep = 1.0f;
  acq.objectToSource = 100.0f;
  acq.cameraToSource = 250.0f;
  acq.imagePixelSize = 10.0f;
  acq.cameraPixelSize = 20.0f;
  acq.columns = 512;
  acq.rows = 384;
  acq.opticalAxis = 192;
  acq.imageRotation = 1000.0f;
  return acq;
}

TEST(BallPositionFile, PrefixNeedsEightCharacters) {
  // The four digits before ".tif" are dropped and "_BallPos.txt" is appended to what remains.
  // "0000.tif" leaves an empty prefix and "/a0.tif" is under eight characters, so both give "".
  EXPECT_EQ(BallPositionFilePath("/data/scan0000.tif", 4), "/data/scan_BallPos.txt");
  EXPECT_EQ(BallPositionFilePath("a0000.tif", 4), "a_BallPos.txt");
  EXPECT_EQ(BallPositionFilePath("0000.tif", 4), "");
  EXPECT_EQ(BallPositionFilePath("/a0.tif", 1), "");
}

TEST(BallPositionFile, RegistryDefaultRoundTripAndRefusals) {
  BallPhantom saved{1.5f, 2.5f, 3.5f, 800.0f};
  // false saves the phantom and true loads it; the loaded values must equal the saved ones.
  ASSERT_TRUE(LoadSaveBallParameters(saved, false));
  BallPhantom read;
  ASSERT_TRUE(LoadSaveBallParameters(read, true));
  EXPECT_FLOAT_EQ(read.distance12, 1.5f);
  EXPECT_FLOAT_EQ(read.distance13, 3.5f);
  EXPECT_FLOAT_EQ(read.diameter, 800.0f);
  // Refused texts: a last value of 0.0001, only three values, a non-number, 1e300 (beyond float),
  // a negative value and an empty string. Each leaves the phantom at its default distance of
  // 18651.2.
  for (const char* text : {"1, 2, 3, 0.0001", "1, 2, 3", "1, 2, x, 4", "1e300, 2, 3, 4", "-1, 2, 3, 4", ""}) {
    BallPhantom p;
    EXPECT_FALSE(ParseBallParameters(text, p)) << text;
    EXPECT_FLOAT_EQ(p.distance12, 18651.2f) << text;
  }
  BallPhantom p;
  // Commas without spaces are accepted, and 1.0002 keeps its precision.
  EXPECT_TRUE(ParseBallParameters("1.000200,2,3,4", p));
  EXPECT_FLOAT_EQ(p.distance12, 1.0002f);
}

TEST(BallPositionFile, ReadsPhantomAndSpiralRange) {
  TempDir dir;
  const std::string file = dir.File("scan_BallPos.txt");
  struct Case {
    const char* text;
    bool ok;
    float d12, diameter;
    int32_t start, last;
  };
  // Fewer than three distances, a distance of 0.0001 or one of 1e39 fails the whole read. A
  // diameter of 1e39, -5 or "big" falls back to 1000. The spiral range is kept with a table feed
  // of -20, but with 0.0005 it reads as 0 and 0.
  const Case cases[] = {
      {"[Calibration parameters]\r\nDistances in micron=1 2 3\r\nBall diameter in microns=500\r\n", true, 1, 500, 0, 0},
      {"[Calibration parameters]\r\nBall diameter in microns=500\r\n", true, 18651.2f, 500, 0, 0},
      {"[Calibration parameters]\r\n", true, 18651.2f, 1000, 0, 0},
      {"[Calibration parameters]\r\nDistances in micron=1 2\r\n", false, 18651.2f, 1000, 0, 0},
      {"[Calibration parameters]\r\nDistances in micron=1 2 0.0001\r\n", false, 18651.2f, 1000, 0, 0},
      {"[Calibration parameters]\r\nDistances in micron=1 2 1e39\r\n", false, 18651.2f, 1000, 0, 0},  // no float
      {"[Calibration parameters]\r\nBall diameter in microns=1e39\r\n", true, 18651.2f, 1000, 0, 0},
      // A malformed diameter is the default one.
      {"[Calibration parameters]\r\nBall diameter in microns=-5\r\n", true, 18651.2f, 1000, 0, 0},
      {"[Calibration parameters]\r\nDistances in micron=1 2 3\r\nBall diameter in microns=big\r\n", true, 1, 1000, 0, 0},
      {"[Calibration parameters]\r\nTable feed in micron=-20\r\nSpiral Scan Start View=5\r\nSpiral Scan Last View=90\r\n",
       true, 18651.2f, 1000, 5, 90},
      {"[Calibration parameters]\r\nTable feed in micron=0.0005\r\nSpiral Scan Start View=5\r\n", true, 18651.2f, 1000, 0, 0},
  };
  for (const Case& c : cases) {
    WriteText(file, c.text);
    BallPhantom p;
    int32_t start = -1, last = -1;
    EXPECT_EQ(ReadBallPositions(file, p, start, last), c.ok) << c.text;
    EXPECT_FLOAT_EQ(p.distance12, c.d12) << c.text;
    // A failed read is checked only for leaving distance12 at its default.
    if (!c.ok) continue;
    EXPECT_FLOAT_EQ(p.diameter, c.diameter) << c.text;
    EXPECT_EQ(start, c.start) << c.text;
    EXPECT_EQ(last, c.last) << c.text;
  }
  BallPhantom p;
  int32_t start = 0, last = 0;
  // A file that does not exist makes the read fail.
  EXPECT_FALSE(ReadBallPositions(dir.File("missing_BallPos.txt"), p, start, last));
}

TEST(BallPositionFile, HeaderKeysInOrder) {
  AcquisitionRecord acq = Record();
  BallFileHeader h;
  h.numberOfViews = 360, h.startingView = 0, h.totalViews = 360, h.counterClockwise = false, h.diameter = 1000;
  const std::string text = ComposeBallFileHeader(acq, h);
  const char* keys[] = {"The parameters=", "Number of views=360", "Starting view=0", "Is CW Total Number Of Views=360",
                        "Rotation step in degree=1.000000", "Pixel size in micron=", "Is gantry-rotating system=1",
                        "Original image pixel size in micron=10.000000", "Projection U=512", "Projection V=384",
                        "Optical Axis=192", "Distances in micron=18651.198000 19514.083000 24186.208000",
                        "Ball diameter in microns=1000.000000", "Initial parameters=", "Frozen parameters="};
  // Each search starts at the previous key's position, so the keys must appear in the listed
  // order. The distance line holds the phantom's default distances.
  size_t at = 0;
  for (const char* key : keys) {
    const size_t found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }
  // The rotation of 1000 and the absence of a spiral range leave out the rotation line and the
  // table-feed lines.
  EXPECT_EQ(text.find("Applied in-plane rotation"), std::string::npos);
  EXPECT_EQ(text.find("Table feed"), std::string::npos);
  // The two distances go into the initial parameters in microns: 100 mm becomes 100000 and 250 mm
  // becomes 250000.
  EXPECT_NE(text.find("Initial parameters=0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 100000.000000 "
                      "0.000000 250000.000000 0.000000 0.000000 0.000000 0.000000 0.000000\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("Frozen parameters=0 0 0 0 0 0 0 0 0 0 0 0 0 1 \r\n"), std::string::npos);
  acq.imageRotation = 0.5f;
  acq.linearStep = 30.0f;
  h.spiralStart = 4, h.spiralLast = 90;
  // A rotation of 0.5 and a spiral range add their lines. They also end the initial parameters
  // with " 0.0 0.0" and add two padded "0" flags to the frozen parameters.
  const std::string spiral = ComposeBallFileHeader(acq, h);
  EXPECT_NE(spiral.find("Applied in-plane rotation in degree=0.500000"), std::string::npos);
  EXPECT_NE(spiral.find("Table feed in micron=30.000000\r\nSpiral Scan Start View=4\r\nSpiral Scan Last View=90"),
            std::string::npos);
  EXPECT_NE(spiral.find(" 0.000000 0.0 0.0\r\n"), std::string::npos);
  EXPECT_NE(spiral.find("0 0 0 0 0 0 0 0 0 0 0 0 0 0  0  0\r\n"), std::string::npos);
}

TEST(BallPositionFile, DetectorPixelFromCameraAndBinning) {
  AcquisitionRecord acq = Record();
  acq.cameraBinning = 2;
  // A binning of 2 times the camera pixel of 20 gives 40.
  EXPECT_DOUBLE_EQ(BallDetectorPixelSize(acq), 40.0);
  // No binning recorded: image pixel x magnification / camera pixel = 10 x 2.5 / 20, rounded.
  acq.cameraBinning = 0;
  // 10 x 2.5 / 20 = 1.25, rounded to 1, times the camera pixel of 20 gives 20.
  EXPECT_DOUBLE_EQ(BallDetectorPixelSize(acq), 20.0);
  acq.scaledImagePixelSize = 30.0f;  // 30 x 2.5 / 20 = 3.75 -> 4
  EXPECT_DOUBLE_EQ(BallDetectorPixelSize(acq), 80.0);
  acq.cameraPixelSize = 0;
  // With the camera pixel at 0, the scaled image pixel size of 30 comes back as it is.
  EXPECT_DOUBLE_EQ(BallDetectorPixelSize(acq), 30.0);
}

TEST(BallPositionFile, EntriesAreHostile) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Entries need six numbers. The first must lie in 0..511 and the last below 384, so 512, -1 and
  // 384 fail. 1e999 and 383.99999999, which becomes 384 as a float, fail too. A "Failed at view"
  // text is no entry.
  const Case cases[] = {
      {"  10.500 20.000      30.000 40.000      50.000 60.000    ", true},
      {"10 20 30 40 50", false},
      {"10 20 30 40 50 x", false},
      {"10 20 30 40 50 384", false},  // the row outside the image
      {"512 20 30 40 50 60", false},
      {"-1 20 30 40 50 60", false},
      {"10 20 30 40 50 1e999", false},
      {"10 20 30 40 50 383.99999999", false},  // below the height only as a double
      {"Failed at view 3: 2 balls found at   1.000 2.000    ", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseBallEntry(c.text, 512, 384).has_value(), c.ok) << c.text;
  const BallPositions p{10.5f, 20, 30, 40, 50, 60};
  // Each pair of numbers is written with three decimals and fixed padding. The view key is padded
  // to "View 7  ", which is how the entries in the test below are keyed.
  EXPECT_EQ(FormatBallEntry(p), "  10.500 20.000      30.000 40.000      50.000 60.000    ");
  EXPECT_EQ(BallViewKey(7), "View 7  ");
}

TEST(BallPositionFile, ContinuedRunKeepsAStartThatHasEntries) {
  TempDir dir;
  const std::string file = dir.File("scan_BallPos.txt");
  struct Case {
    const char* start;
    int32_t expected;
  };
  // Entries for views 3 and 4; the run continues at 6.
  const Case cases[] = {{"3", 3}, {"1", 3}, {"5", 6}, {"7", 6}, {"-2", 6}, {"x", 6}};
  for (const Case& c : cases) {
    WriteText(file, std::string("[Calibration parameters]\r\nStarting view=") + c.start +
                        "\r\n[Ball positions]\r\nView 3=1 2 3 4 5 6\r\nView 4=1 2 3 4 5 6\r\n");
    EXPECT_EQ(ContinuedStartIndex(file, 6, 0, 1, 10, true), c.expected) << c.start;
  }
  // Clockwise: projection i is view 9 - i.
  WriteText(file, "[Calibration parameters]\r\nStarting view=0\r\n[Ball positions]\r\nView 8=1 2 3 4 5 6\r\n");
  // With 10 views going clockwise, projection 0 is view 9, which has no entry, and projection 1 is
  // view 8, which has one, so the result is 1.
  EXPECT_EQ(ContinuedStartIndex(file, 6, 0, 1, 10, false), 1);
  // Views 1..4 have entries: from 2 on they count up to 5 (not 6 or beyond).
  WriteText(file, "[Ball positions]\r\nView 1=a\r\nView 2=a\r\nView 3=a\r\nView 4=a\r\nView 6=a\r\n");
  // The same file gives 4 or 3 depending on the fourth argument, 8 or 4.
  EXPECT_EQ(CountViewsWithEntries(file, 1, 3, 8, 0, 1, 10, true), 4);
  EXPECT_EQ(CountViewsWithEntries(file, 1, 3, 4, 0, 1, 10, true), 3);
}

// A view found again (a continued run) is deleted and written anew: its line reads as a fresh entry.
TEST(BallPositionFile, AnEntryFoundAgainIsWrittenAnew) {
  TempDir dir;
  const std::string file = dir.File("scan_BallPos.txt");
  WriteText(file, "[Ball positions]\r\nView 5  =Failed at view 5: 2 balls found at   1.000 2.000    \r\n"
                  "View 6  =  1.000 2.000      3.000 4.000      5.000 6.000    \r\n");
  const std::string text = FormatBallEntry({10.5f, 20, 30, 40, 50, 60});
  // View 5 already holds a failure text; this write must replace it rather than add a second key.
  ASSERT_TRUE(WriteBallEntry(file, 5, text));
  // The line a first write of the entry gives.
  const std::string fresh = dir.File("fresh_BallPos.txt");
  WriteText(fresh, "[Ball positions]\r\n");
  ASSERT_TRUE(WriteBallEntry(fresh, 5, text));
  const std::string line = ReadText(fresh).substr(std::string("[Ball positions]\r\n").size());
  // View 6 moves first, and view 5 follows as the same line a first write produces.
  EXPECT_EQ(ReadText(file), "[Ball positions]\r\nView 6  =  1.000 2.000      3.000 4.000      5.000 6.000    \r\n" + line);
  const auto entry = ReadBallEntry(file, 5, 512, 384);
  ASSERT_TRUE(entry.has_value());
  // Reading the rewritten view back returns 10.5 as its first value.
  EXPECT_EQ((*entry)[0], 10.5f);
}

TEST(BallPositionFile, AFailedFreshHeaderKeepsTheEarlierFile) {
  // A file without write bits is read-only for every user, root included.
  TempDir dir;
  const std::string file = dir.File("scan_BallPos.txt");
  const std::string earlier = "[Calibration parameters]\r\nNumber of views=5\r\n[Ball positions]\r\nView 0=1 2 3 4 5 6\r\n";
  WriteText(file, earlier);
  // With 0444, both the header write and the entry write must fail and leave the earlier content
  // unchanged.
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  BallFileHeader h;
  h.numberOfViews = 360;
  EXPECT_FALSE(WriteBallFileHeader(file, Record(), h, true));
  EXPECT_FALSE(WriteBallEntry(file, 0, "9 9 9 9 9 9"));
  // Write bits come back so that the writes below can succeed.
  chmod(file.c_str(), 0644);
  EXPECT_EQ(ReadText(file), earlier);
  // Writable: a fresh header replaces the earlier file whole, entries go in key by key.
  ASSERT_TRUE(WriteBallFileHeader(file, Record(), h, true));
  // The fresh header drops view 0's earlier entry, so the file is replaced rather than merged.
  EXPECT_FALSE(HasBallEntry(file, 0));
  ASSERT_TRUE(WriteBallEntry(file, 0, FormatBallEntry({1, 2, 3, 4, 5, 6})));
  EXPECT_TRUE(ReadBallEntry(file, 0, 512, 384).has_value());
  // The view count in the new header is 360, replacing the earlier file's 5.
  EXPECT_EQ(ReadIniInt(file, kBallCalibrationSection, "Number of views", 0), 360);
}

}  // namespace
