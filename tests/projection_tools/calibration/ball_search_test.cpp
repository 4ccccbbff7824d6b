// Following the balls through a scan that tifffile wrote, shown through the image pane model as the
// 2D pane shows it; the file is read back with configparser and the centres compared with scipy.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <map>
#include <utility>

#include "dataset/settings.h"
#include "display/model/image_pane_model.h"
#include "formats/tiff.h"
#include "platform/numbers.h"
#include "projection_tools/calibration/ball_search.h"
#include "projection_tools/calibration/ball_threshold.h"
#include "ball_series_host.h"
#include "test_support.h"

namespace {

using testing_support::TempDir;

class BallSearchTest : public ::testing::Test {
 protected:
  void Write(bool xrf) {
    PK_REQUIRE_PYTHON("numpy", "scipy", "tifffile");
    const auto made = LinkScan(xrf ? "xrf" : "plain", dir.Path());
    ASSERT_EQ(made.exitCode, 0) << made.err;
    scan.datasetPath = dir.File("scan0000.tif");
    scan.totalViews = 360;
    scan.acq.rotationDirection = 1;
    scan.acq.rotationStep = 1.0f;
    scan.acq.objectToSource = 100.0f;
    scan.acq.imagePixelSize = 10.0f;
    scan.acq.columns = 512, scan.acq.rows = 384;
    scan.acq.imageRotation = 1000.0f;
    scan.acq.microXrfMode = xrf ? 1 : 0;
    std::strcpy(scan.acq.scannerLabel, "TARVOLTC030");
  }

  std::string Python(const std::vector<std::string>& args) {
    const auto run = RunFixtures(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.out;
  }

  // What the command does before its full run: the window from the first projection's histogram, then
  // the single test that finds the start positions.
  BallSearchRequest FirstTest(SeriesHost& host) {
    EXPECT_TRUE(host.ShowImage(0));
    const int32_t r = 9;
    BallSearchRequest request;
    const BallPixelLimits limits = ComputeBallPixelLimits(100, 512, 10, r);
    request.minPixels = limits.minPixels, request.maxPixels = limits.maxPixels, request.r = r;
    request.diameter = 160.0f;
    request.count = 360;
    int32_t low = 0, high = 0;
    const SearchWindow window = DefaultSearchWindow(512, 384);
    if (!scan.MicroXrf()) {
      EXPECT_TRUE(FindBallThreshold(low, high, r, host.ShownHistogram(), 256, nullptr, nullptr, 0, ""));
      host.SetWindow(low, high);
      EXPECT_LT(high, 50000);
    } else {
      host.SetWindow(0, 65535);
    }
    request.single = true;
    BallSearchResult result;
    EXPECT_EQ(FindBallPositions(host, scan, request, result), 3) << result.reason;
    request.single = false;
    request.startPositions = result.found;
    request.writeFile = true;
    return request;
  }

  TempDir dir;
  BallScan scan;
};

TEST_F(BallSearchTest, FollowsThreeBallsThroughEveryProjectionInBothDirections) {
  Write(false);
  if (HasFatalFailure() || IsSkipped()) return;
  for (const char* direction : {"ccw", "cw"}) {
    scan.acq.rotationDirection = std::strcmp(direction, "ccw") == 0 ? 1 : -1;
    SeriesHost host(dir.Path());
    BallSearchRequest request = FirstTest(host);
    std::map<int32_t, BallPositions> kept;
    request.onWorkingImage = [&](int32_t index, const CImg8& work) {
      if (index % 90 != 0) return;
      std::ofstream(dir.File(platform::FormatC("work_%d.u8", index)), std::ios::binary)
          .write(reinterpret_cast<const char*>(work.Row(0)), 512 * 384);
    };
    BallSearchResult result;
    EXPECT_EQ(FindBallPositions(host, scan, request, result), 3) << result.reason;
    EXPECT_EQ(result.doneCount, 360);
    EXPECT_FALSE(result.writeFailed);
    EXPECT_EQ(Python({"check", dir.Path(), direction}), "\n") << direction;
    // The centres of the kept working images, as scipy finds them.
    std::ofstream found(dir.File("found.txt"));
    for (int32_t index = 0; index < 360; index += 90) {
      const int32_t view = BallViewNumber(index, 0, 1, 360, scan.CounterClockwise());
      const auto entry = ReadBallEntry(dir.File("scan_BallPos.txt"), view, 512, 384);
      ASSERT_TRUE(entry.has_value()) << index;
      found << index;
      for (float v : *entry) found << ' ' << platform::FormatC("%.6f", v);
      found << '\n';
    }
    found.close();
    // The file holds three decimals: the comparison with scipy takes them as they are written.
    const std::string check = Python({"working", dir.Path(), "plain"});
    EXPECT_EQ(check, "\n");
    EXPECT_EQ(host.progress.front(), "Find ball positions from a 3-ball calibration scan");
  }
}

TEST_F(BallSearchTest, AStoppedRunKeepsItsEntriesAndAContinuedOneItsStart) {
  Write(false);
  if (HasFatalFailure() || IsSkipped()) return;
  SeriesHost host(dir.Path());
  BallSearchRequest request = FirstTest(host);
  const std::string file = dir.File("scan_BallPos.txt");
  host.shown.clear();
  host.stopAfter = 100;
  BallSearchResult stopped;
  FindBallPositions(host, scan, request, stopped);
  EXPECT_EQ(stopped.doneCount, 100);
  EXPECT_EQ(ReadIniInt(file, kBallCalibrationSection, "Number of views", 0), 100);
  EXPECT_TRUE(HasBallEntry(file, 99));
  EXPECT_FALSE(HasBallEntry(file, 100));
  // Continued from projection 100: the start stays 0 and the views count from it.
  host.stopAfter = -1;
  request.first = 100;
  request.count = 260;
  request.newFile = false;
  request.startPositions = stopped.found;
  BallSearchResult continued;
  EXPECT_EQ(FindBallPositions(host, scan, request, continued), 3) << continued.reason;
  EXPECT_EQ(continued.doneCount, 260);
  EXPECT_EQ(ReadIniInt(file, kBallCalibrationSection, "Starting view", -1), 0);
  EXPECT_EQ(ReadIniInt(file, kBallCalibrationSection, "Number of views", 0), 360);
  EXPECT_EQ(Python({"check", dir.Path(), "ccw"}), "\n");
}

TEST_F(BallSearchTest, AFailedWriteReportsItAndKeepsTheEarlierFile) {
  Write(false);
  if (HasFatalFailure() || IsSkipped()) return;
  SeriesHost host(dir.Path());
  BallSearchRequest request = FirstTest(host);
  const std::string file = dir.File("scan_BallPos.txt");
  const std::string earlier = "[Calibration parameters]\r\nNumber of views=2\r\n[Ball positions]\r\nView 0=1 2 3 4 5 6\r\n";
  testing_support::WriteText(file, earlier);
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  for (bool fresh : {true, false}) {
    request.newFile = fresh;
    BallSearchResult result;
    FindBallPositions(host, scan, request, result);
    EXPECT_TRUE(result.writeFailed);
    EXPECT_EQ(result.doneCount, 0);
    EXPECT_EQ(result.reason, "\nFailed writing file: " + file + ".");
    EXPECT_EQ(testing_support::ReadText(file), earlier);
  }
  chmod(file.c_str(), 0644);
}

TEST_F(BallSearchTest, AOneImageDatasetLooksAroundAMovedBall) {
  // The nearby search's column range divides by half the views: one view counts as one.
  Write(false);
  if (HasFatalFailure() || IsSkipped()) return;
  scan.totalViews = 1;
  SeriesHost host(dir.Path());
  BallSearchRequest request = FirstTest(host);
  request.writeFile = false;
  request.single = true;
  BallPositions off = *request.startPositions;
  for (size_t b = 0; b < 3; ++b) off[2 * b] += 12;  // beside each ball: the start pixel is 0
  request.startPositions = off;
  BallSearchResult result;
  EXPECT_EQ(FindBallPositions(host, scan, request, result), 3) << result.reason;
  for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(result.found[i], (*request.startPositions)[i] - (i % 2 == 0 ? 12 : 0), 0.01);
}

TEST_F(BallSearchTest, MicroXrfWeighsTheSmoothedImage) {
  Write(true);
  if (HasFatalFailure() || IsSkipped()) return;
  SeriesHost host(dir.Path());
  ASSERT_TRUE(host.ShowImage(0));
  BallSearchRequest request;
  request.single = true;
  request.r = 9;
  request.minPixels = 120, request.maxPixels = 402;
  // Start positions from the known centres (truth.txt, projection 0).
  const std::string truth = testing_support::ReadText(dir.File("truth.txt"));
  BallPositions start{};
  size_t at = 0;
  for (float& v : start) {
    size_t used = 0;
    v = float(platform::ParseDecimal(std::string_view(truth).substr(at), &used));
    at += used;
  }
  request.startPositions = start;
  request.onWorkingImage = [&](int32_t index, const CImg8& work) {
    std::ofstream(dir.File(platform::FormatC("work_%d.u8", index)), std::ios::binary)
        .write(reinterpret_cast<const char*>(work.Row(0)), 512 * 384);
    const DisplayRows d = host.ShownDisplay();
    std::ofstream display(dir.File(platform::FormatC("display_%d.u8", index)), std::ios::binary);
    for (int32_t y = 0; y < d.height; ++y) display.write(reinterpret_cast<const char*>(d.pixels + size_t(y) * d.stride), d.width);
  };
  BallSearchResult result;
  ASSERT_EQ(FindBallPositions(host, scan, request, result), 3) << result.reason;
  std::ofstream found(dir.File("found.txt"));
  found << 0;
  for (float v : result.found) found << ' ' << platform::FormatC("%.6f", v);
  found << '\n';
  found.close();
  EXPECT_EQ(Python({"working", dir.Path(), "xrf"}), "\n");
  for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(result.found[i], start[i], 0.2) << i;
}

TEST_F(BallSearchTest, TheSmallBallScannerLowersThePixelLimits) {
  // Balls of about 200 pixels against a lower limit of 300: only the "TarvoltE010" takes them, halving
  // the limit on a whole-image search and testing no size at known positions.
  Write(false);
  if (HasFatalFailure() || IsSkipped()) return;
  SeriesHost host(dir.Path());
  BallSearchRequest request = FirstTest(host);
  request.writeFile = false;
  request.single = true;
  request.minPixels = 300, request.maxPixels = 800;
  const BallPositions known = *request.startPositions;
  for (const char* label : {"TARVOLTC030", "TARVOLTE010"}) {
    std::strcpy(scan.acq.scannerLabel, label);
    const int32_t expected = std::strcmp(label, "TARVOLTE010") == 0 ? 3 : 0;
    request.startPositions.reset();
    BallSearchResult whole, atKnown;
    EXPECT_EQ(FindBallPositions(host, scan, request, whole), expected) << label;
    request.startPositions = known;
    EXPECT_EQ(FindBallPositions(host, scan, request, atKnown), expected) << label;
  }
}

// Pixel limits at the top of 32 bits, which no ball reaches: the upper limit they imply (three times the
// minimum when the maximum is not above it) stays within 32 bits, and no ball is taken, over the whole
// image nor at the known positions.
TEST_F(BallSearchTest, PixelLimitsBeyondAnyBallTakeNone) {
  Write(false);
  if (HasFatalFailure() || IsSkipped()) return;
  SeriesHost host(dir.Path());
  BallSearchRequest request = FirstTest(host);
  request.writeFile = false;
  request.single = true;
  const BallPositions known = *request.startPositions;
  for (const auto& [low, high] : {std::pair{INT32_MAX, INT32_MAX}, std::pair{INT32_MAX / 2, 0}}) {
    SCOPED_TRACE(low);
    request.minPixels = low, request.maxPixels = high;
    request.startPositions.reset();
    BallSearchResult whole, atKnown;
    EXPECT_EQ(FindBallPositions(host, scan, request, whole), 0);
    request.startPositions = known;
    EXPECT_EQ(FindBallPositions(host, scan, request, atKnown), 0);
  }
}

}  // namespace
