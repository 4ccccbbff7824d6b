// The calibration command over a scan that tifffile wrote, answered by scripts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <optional>

#include "ball_series_host.h"
#include "file_size_limit.h"
#include "projection_tools/calibration/ball_calibration.h"
#include "test_support.h"

namespace {

using platform::kIdCancel;
using platform::kIdNo;
using platform::kIdOk;
using platform::kIdYes;
using testing_support::TempDir;

class CommandHost : public SeriesHost {
 public:
  using SeriesHost::SeriesHost;
  int32_t ViewingMode() const override { return mode; }
  int32_t LastSequenceNumber() const override { return seqFirst + 359; }
  BallScan Scan() const override { return scan; }
  double HeaderPixelSize() const override { return headerPixel; }

  int32_t mode = 1;
  int32_t seqFirst = 0;
  double headerPixel = 10.0;
  BallScan scan;
};

// The scan of the fixtures' series in `dir`: 360 views counter-clockwise, 1 degree apart.
void DescribeScan(BallScan& scan, const TempDir& dir) {
  scan.datasetPath = dir.File("scan0000.tif");
  scan.totalViews = 360;
  scan.acq.rotationDirection = 1;
  scan.acq.rotationStep = 1.0f;
  scan.acq.objectToSource = 100.0f;
  scan.acq.imageRotation = 1000.0f;
  std::strcpy(scan.acq.scannerLabel, "TARVOLTA010");
}

class BallCalibrationTest : public ::testing::Test {
 protected:
  void SetUp() override { DescribeScan(host.scan, dir); }

  // The projections, for the tests that show them.
  void WriteScan() {
    PK_REQUIRE_PYTHON("numpy", "tifffile");
    const auto made = LinkScan("plain", dir.Path());
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }

  TempDir dir;
  CommandHost host{dir.Path()};
};

#define PK_WRITE_SCAN()                        \
  do {                                         \
    WriteScan();                               \
    if (HasFatalFailure() || IsSkipped()) return; \
  } while (0)

TEST_F(BallCalibrationTest, OutsideTwoDimensionalViewingTheCommandSaysSoAndEnds) {
  host.mode = 2;
  platform::PromptScript script;
  script.AnswerMessage(kIdOk);
  RunBallCalibration(host);
  ASSERT_EQ(script.Asked().size(), 1u);
  EXPECT_EQ(script.Asked()[0].message.text, "3-ball calibration works on projections shown in 2D viewing mode.");
  EXPECT_EQ(script.Asked()[0].message.title, "Attention!");
  EXPECT_TRUE(host.shown.empty());
}

TEST_F(BallCalibrationTest, APixelSizeThatNeitherLogNorHeaderGivesEndsTheCommand) {
  for (double header : {0.0, -1.0}) {
    host.headerPixel = header;
    platform::PromptScript script;
    script.AnswerMessage(kIdOk);
    RunBallCalibration(host);
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.text,
              platform::FormatC("Pixel size (%.3fum) is invalid: neither the log file nor the file header gives one.", header));
    EXPECT_TRUE(host.shown.empty());
  }
}

TEST_F(BallCalibrationTest, FindsFollowsAndReportsEveryProjection) {
  PK_WRITE_SCAN();
  std::vector<BallSearchRequest> searches;
  platform::PromptScript script;
  // Diameter 160 um: r = 9 pixels. Auto range on: "No" optimises every 5 views.
  script.AnswerValues(kIdOk, {"160", "18651.2", "19514.1", "24186.2"});
  script.AnswerMessage(kIdNo);
  script.AnswerMessage(kIdOk);
  RunBallCalibration(host, [&](BallSearchRequest& r) { searches.push_back(r); });
  ASSERT_EQ(script.Asked().size(), 3u);
  EXPECT_EQ(script.Asked()[0].values.caption, "Automatic searching of the 3 balls");
  EXPECT_EQ(script.Asked()[1].message.text.substr(0, 33), "3 balls are found at at view 0: \n");
  EXPECT_NE(script.Asked()[2].message.text.find("The ball positions have been found for all projections. \nCoordinates "
                                                 "are saved in *_BallPos.txt"),
            std::string::npos)
      << script.Asked()[2].message.text;
  ASSERT_EQ(searches.size(), 2u);
  EXPECT_EQ(searches[1].autoRange, 5);
  EXPECT_EQ(searches[1].count, 360);
  EXPECT_TRUE(searches[1].newFile);
}

// A cone-beam scan whose background darkens towards the top and bottom edges, with noise: where a ball
// passes near an edge the window lets the background through around it. Every centre the file keeps is
// within 0.3 pixel of scipy's centre of mass of that ball, and a run that stops says so; with the range
// renewed after a failure only, and every 5 views.
TEST(BallCalibrationConeTest, EveryCentreKeptIsTheBallsOrTheRunSaysItStopped) {
  PK_REQUIRE_PYTHON("numpy", "scipy", "tifffile");
  for (const int answer : {kIdYes, kIdNo}) {
    SCOPED_TRACE(answer == kIdYes ? "after a failure" : "every 5 views");
    TempDir dir;
    const auto made = LinkScan("cone", dir.Path());
    ASSERT_EQ(made.exitCode, 0) << made.err;
    CommandHost host{dir.Path()};
    DescribeScan(host.scan, dir);
    platform::PromptScript script;
    script.AnswerValues(kIdOk, {"160", "18651.2", "19514.1", "24186.2"});
    script.AnswerMessage(answer);
    script.AnswerMessage(kIdOk);
    RunBallCalibration(host);
    ASSERT_EQ(script.Asked().size(), 3u) << (script.Asked().size() > 1 ? script.Asked()[1].message.text : "");
    const auto checked = RunFixtures({"cone", dir.Path()});
    ASSERT_EQ(checked.exitCode, 0) << checked.err;
    int32_t views = -1;
    double worst = -1;
    ASSERT_EQ(std::sscanf(checked.out.c_str(), "views %d worst %lf", &views, &worst), 2) << checked.out;
    EXPECT_LE(worst, 0.3) << checked.out;  // the file keeps three decimals
    const std::string& said = script.Asked()[2].message.text;
    if (views == 360)
      EXPECT_NE(said.find("The ball positions have been found for all projections."), std::string::npos) << said;
    else
      EXPECT_NE(said.find(platform::FormatC("Warning: Only %d of 360 projections are processed correctly.", views)),
                std::string::npos)
          << said;
  }
}

TEST_F(BallCalibrationTest, AFailedWriteIsReportedInsteadOfTheSavedLine) {
  PK_WRITE_SCAN();
  const std::string file = dir.File("scan_BallPos.txt");
  testing_support::WriteText(file, "[Ball positions]\r\nView 0=1 2 3 4 5 6\r\n");
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  platform::PromptScript script;
  script.AnswerValues(kIdOk, {"160"});
  script.AnswerMessage(kIdNo);
  script.AnswerMessage(kIdOk);
  RunBallCalibration(host);
  chmod(file.c_str(), 0644);
  ASSERT_EQ(script.Asked().size(), 3u);
  const std::string& report = script.Asked()[2].message.text;
  EXPECT_NE(report.find("\nFailed writing file: " + file + "."), std::string::npos) << report;
  EXPECT_EQ(report.find("Coordinates"), std::string::npos) << report;
  EXPECT_EQ(testing_support::ReadText(file), "[Ball positions]\r\nView 0=1 2 3 4 5 6\r\n");
}

// After the run the file is completed with the scanner's values the user types. When the disk takes no
// more by then, the user reads that the completion failed, with the file, the reason and every value
// that is not in it, and the file stays as the run left it.
TEST_F(BallCalibrationTest, ACompletionTheFileCannotTakeIsToldWithItsValues) {
  PK_WRITE_SCAN();
  std::strcpy(host.scan.acq.scannerLabel, "TARVOLTB010");
  const std::string file = dir.File("scan_BallPos.txt");
  std::optional<testing_support::FileSizeLimit> full;
  std::string afterRun;
  platform::PromptScript script;
  script.AnswerValues(kIdOk, {"160"});
  script.AnswerMessage(kIdNo);
  // The disk fills while the box that reports the run is up.
  script.AnswerMessage([&](const platform::MessageBoxRequest&) {
    afterRun = testing_support::ReadText(file);
    full.emplace(afterRun.size() + 16);
    return int{kIdOk};
  });
  script.AnswerValues(kIdOk, {"264", "27", "65.0"});
  script.AnswerMessage(kIdOk);
  RunBallCalibration(host, [](BallSearchRequest& r) {
    if (!r.single) r.count = 12;
  });
  full.reset();
  ASSERT_EQ(script.Asked().size(), 5u);
  EXPECT_EQ(script.Asked()[3].values.caption, "Extra info: needed if one wants to change system setup (0)");
  const std::string& told = script.Asked()[4].message.text;
  EXPECT_EQ(told.find("Failed to complete the ball-position file " + file + " (File too large). "), 0u) << told;
  for (const char* line : {"\n    Scanner=TarvoltB010", "\n    Spec to Src distance=264.000000",
                           "\n    Max image size=27.000000", "\n    Camera Movement Step (mm)=65.000000"})
    EXPECT_NE(told.find(line), std::string::npos) << told;
  EXPECT_FALSE(afterRun.empty());
  EXPECT_EQ(testing_support::ReadText(file), afterRun);
}

TEST_F(BallCalibrationTest, ALogPixelSizeMoreThanTwoPercentOffTheHeaderIsPointedOut) {
  struct Case {
    float log;
    bool notice;
  };
  for (const Case c : {Case{10.3f, true}, Case{10.1f, false}}) {
    host.scan.acq.scaledImagePixelSize = c.log;
    platform::PromptScript script;
    if (c.notice) script.AnswerMessage(kIdOk);
    script.Cancel(platform::PromptKind::kValues);
    RunBallCalibration(host);
    ASSERT_EQ(script.Asked().size(), c.notice ? 2u : 1u) << c.log;
    if (!c.notice) continue;
    EXPECT_EQ(script.Asked()[0].message.text,
              "Pixel size found in file header (10.000um) is different than that in the log file (10.300um)."
              "\nThe pixel size found in log file (10.300um) will be used effectively.\nIs this the intention?");
  }
}

TEST_F(BallCalibrationTest, ASpiralRangeBeforeTheSeriesOrReversedIsAskedAgain) {
  PK_WRITE_SCAN();
  host.scan.acq.linearStep = 20.0f;
  std::vector<BallSearchRequest> searches;
  platform::PromptScript script;
  script.AnswerValues(kIdOk, {"-1", "100"});
  script.AnswerValues(kIdOk, {"50", "10"});
  script.AnswerValues(kIdOk, {"10", "5000"});  // the last is held to the series
  script.AnswerValues(kIdOk, {"160"});
  script.AnswerMessage(kIdCancel);
  RunBallCalibration(host, [&](BallSearchRequest& r) { searches.push_back(r); });
  ASSERT_EQ(script.Asked().size(), 5u);
  EXPECT_EQ(script.Asked()[0].values.message, "Spiral scan. Specify proj range where all 3 balls are visible.");
  EXPECT_EQ(script.Asked()[0].values.label[1], "Last projection (359) ");
  EXPECT_EQ(script.Asked()[3].values.caption, "Automatic searching of the 3 balls(spiral scan)");
  ASSERT_EQ(searches.size(), 1u);
  EXPECT_EQ(searches[0].first, 10);
  EXPECT_EQ(searches[0].count, 350);
}

TEST_F(BallCalibrationTest, TheFilesSpiralRangeIsTakenOnlyWithinTheSeries) {
  host.scan.acq.linearStep = 20.0f;
  struct Case {
    const char* range;  // the two keys of the file
    const char* first;  // the prompt's presets
    const char* last;
  };
  const Case cases[] = {
      {"Spiral Scan Start View=5\r\nSpiral Scan Last View=90\r\n", "5", "90"},
      {"Spiral Scan Start View=-2147483648\r\n", "0", "359"},  // the span beyond 32 bits
      {"Spiral Scan Start View=-1\r\nSpiral Scan Last View=90\r\n", "0", "359"},
      {"Spiral Scan Start View=5\r\nSpiral Scan Last View=360\r\n", "0", "359"},
      {"Spiral Scan Start View=2147483000\r\nSpiral Scan Last View=2147483647\r\n", "0", "359"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    testing_support::WriteText(dir.File("scan_BallPos.txt"),
                               std::string("[Calibration parameters]\r\nTable feed in micron=1\r\n") + c.range);
    platform::PromptScript script;
    script.Cancel(platform::PromptKind::kValues);
    RunBallCalibration(host);
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].values.value[0], c.first);
    EXPECT_EQ(script.Asked()[0].values.value[1], c.last);
  }
}

// The projections are 512 x 384 pixels of 10 um. A diameter of more than 5120 um makes a ball wider than
// them: whether typed or preset from the ball-position file, it is pointed out and the phantom asked for
// again. (A huge one would give pixel limits whose triple passes 32 bits in the search.)
TEST_F(BallCalibrationTest, ABallWiderThanTheProjectionsIsAskedForAgain) {
  struct Case {
    const char* file;   // the ball-position file's diameter, or none
    const char* typed;  // the diameter typed, or the preset kept
    bool refused;
  };
  const Case cases[] = {
      {nullptr, "5120", false},
      {nullptr, "5130", true},
      {nullptr, "1e30", true},
      {"Ball diameter in microns=1e30\r\n", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed ? c.typed : c.file);
    std::remove(dir.File("scan_BallPos.txt").c_str());
    if (c.file) testing_support::WriteText(dir.File("scan_BallPos.txt"), std::string("[Calibration parameters]\r\n") + c.file);
    platform::PromptScript script;
    if (c.typed) script.AnswerValues(kIdOk, {c.typed});
    else script.AnswerValues(kIdOk);
    if (c.refused) script.AnswerMessage(kIdOk).Cancel(platform::PromptKind::kValues);
    RunBallCalibration(host);  // an accepted ball goes on to the first projection, which this folder lacks
    ASSERT_EQ(script.Asked().size(), c.refused ? 3u : 1u);
    if (!c.refused) continue;
    const std::string& text = script.Asked()[1].message.text;
    EXPECT_EQ(text.rfind("A ball of ", 0), 0u) << text;
    EXPECT_NE(text.find(": wider than the projections (512 pixels).\nPlease check the ball diameter and the pixel size."),
              std::string::npos)
        << text;
    if (c.typed && std::string(c.typed) == "5130")
      EXPECT_NE(text.find("A ball of 5130.0 microns is 513 pixels across at a pixel size of 10.000um"), std::string::npos);
    EXPECT_EQ(script.Asked()[2].values.caption, "Automatic searching of the 3 balls");
  }
}

TEST_F(BallCalibrationTest, StartFromTheCurrentProjectionCountsToTheSeriesEnd) {
  PK_WRITE_SCAN();
  // A series numbered from 1: from 300 the run takes 300..360, 61 projections, the last included.
  host.seqFirst = 1;
  host.scan.seqFirst = 1;
  host.shown.push_back(300);
  std::vector<BallSearchRequest> searches;
  platform::PromptScript script;
  script.AnswerValues(kIdOk, {"160", "x"});  // a distance that does not parse asks again
  script.AnswerValues(kIdOk, {"160", "18651.2"}, {0, 1, 1});
  script.AnswerMessage(kIdNo);
  RunBallCalibration(host, [&](BallSearchRequest& r) {
    searches.push_back(r);
    r.count = 0;  // only the requests are looked at
  });
  ASSERT_GE(searches.size(), 1u);
  EXPECT_EQ(searches[0].first, 300);
  EXPECT_EQ(searches[0].count, 61);
  EXPECT_EQ(searches[0].autoRange, 0);
  EXPECT_EQ(script.Asked()[1].values.value[1], "x");  // the second prompt shows what was entered
}

// A window that shows only the balls' dark cores: the first test finds none and the user is asked.
class NotFoundTest : public BallCalibrationTest {
 protected:
  void SetUp() override {
    BallCalibrationTest::SetUp();
    WriteScan();
    if (IsSkipped() || HasFatalFailure()) return;
    host.SetWindow(0, 12000);
    script.AnswerValues(kIdOk, {"160"}, {0, 1, 0});  // automatic range off
  }
  platform::PromptScript script;
  std::vector<BallSearchRequest> searches;
  void Run() {
    RunBallCalibration(host, [&](BallSearchRequest& r) { searches.push_back(r); });
  }
};

TEST_F(NotFoundTest, TheLoopExplainsAndCancelEnds) {
  script.AnswerMessage(kIdCancel);
  Run();
  ASSERT_EQ(script.Asked().size(), 2u);
  const std::string& text = script.Asked()[1].message.text;
  EXPECT_EQ(script.Asked()[1].message.buttons, platform::MsgButtons::kYesNoCancel);
  EXPECT_EQ(text.rfind("\nThe searching procedure has found 0 balls instead of 3. \nBalls found at:    .", 0), 0u) << text;
  const BallPixelLimits limits = ComputeBallPixelLimits(100, 512, 10, 9);
  const std::string tail =
      platform::FormatC("\nThe image dynamic range is set at [0, 12000]. The automatic range is set off."
                        "\nThe valid number of pixels per ball is set at [%d, %d]. This is based on the ball diameter "
                        "(160.00 microns), the scanning geometry and extra margins.",
                        limits.minPixels, limits.maxPixels) +
      "\nPlease check if the ball diameter and image pixel size are more or less correct."
      "\nChanging dynamic range, automatic range option may help too.\n\nYou can specify a different pixel range."
      "\nOr specify the rough positions of the 3 balls in proj 0.\n\nAnswer YES to  change the valid number of pixels "
      "per ball.\nAnswer NO to give the rough positions of the 3 balls in the first projection.\nAnswer CANCEL to quit "
      "(so that you can try again with different dynamic range, ball diameter, etc...).";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_EQ(searches.size(), 1u);
}

TEST_F(NotFoundTest, SmallerPixelLimitsFindTheCores) {
  // Under a comma-decimal locale the prompts still read points.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, testing_support::CommaDecimalLocale());
  script.AnswerMessage(kIdYes);
  script.AnswerValues(kIdOk, {"0", "5"});  // a minimum below 1 is 1: no ball is that small
  script.AnswerMessage(kIdYes);
  script.AnswerValues(kIdOk, {"30.0", "10"});  // the maximum below the minimum: five times the minimum
  script.AnswerMessage(kIdNo);
  Run();
  std::setlocale(LC_ALL, previous.c_str());
  ASSERT_EQ(script.Asked().size(), 6u);
  EXPECT_EQ(script.Asked()[2].values.caption, "User input");
  EXPECT_EQ(script.Asked()[5].message.text.rfind("3 balls are found at at view 0: \n", 0), 0u);
  EXPECT_NE(script.Asked()[5].message.text.find("\nContinue to retrieve for all 360 projections starting from prj 0?"),
            std::string::npos);
  ASSERT_EQ(searches.size(), 3u);
  EXPECT_EQ(searches[1].minPixels, 1);
  EXPECT_EQ(searches[1].maxPixels, 5);
  EXPECT_EQ(searches[2].minPixels, 30);
  EXPECT_EQ(searches[2].maxPixels, 150);
}

// A micro-XRF scan searched over the whole projection: wide limits let the smoothed balls in, which are
// taken as measured (the search at known positions takes them so too) and then followed.
TEST_F(BallCalibrationTest, AMicroXrfScanWithWideLimitsIsSearchedWholeAndFollowed) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  const auto made = LinkScan("xrf", dir.Path());
  ASSERT_EQ(made.exitCode, 0) << made.err;
  host.scan.acq.microXrfMode = 1;
  host.SetWindow(0, 60000);  // chosen by the user: the bright balls within it
  platform::PromptScript script;
  script.AnswerValues(kIdOk, {"160"}, {0, 1, 0});  // automatic range off
  script.AnswerMessage(kIdYes);                      // not found: other pixel limits
  script.AnswerValues(kIdOk, {"30", "1000"});
  script.AnswerMessage(kIdYes);  // continue for every projection
  script.AnswerMessage(kIdOk);
  std::vector<BallSearchRequest> searches;
  RunBallCalibration(host, [&](BallSearchRequest& r) { searches.push_back(r); });
  ASSERT_EQ(script.Asked().size(), 5u);
  EXPECT_EQ(script.Asked()[1].message.text.rfind("\nThe searching procedure has found 0 balls instead of 3.", 0), 0u)
      << script.Asked()[1].message.text;
  EXPECT_EQ(script.Asked()[3].message.text.rfind("3 balls are found at at view 0: \n", 0), 0u)
      << script.Asked()[3].message.text;
  EXPECT_NE(script.Asked()[4].message.text.find("The ball positions have been found for all projections."),
            std::string::npos)
      << script.Asked()[4].message.text;
  ASSERT_EQ(searches.size(), 3u);
  EXPECT_FALSE(searches[1].startPositions.has_value());
  EXPECT_EQ(searches[1].maxPixels, 1000);
  // Every view's centres lie on the balls that tifffile drew (the smoothing keeps them where they are).
  const std::string truth = testing_support::ReadText(dir.File("truth.txt"));
  std::string_view rest = truth;
  for (int32_t view = 0; view < 360; ++view) {
    const auto entry = ReadBallEntry(dir.File("scan_BallPos.txt"), view, 512, 384);
    ASSERT_TRUE(entry.has_value()) << view;
    for (size_t i = 0; i < 6; ++i) {
      size_t used = 0;
      const double known = platform::ParseDecimal(rest, &used);
      ASSERT_GT(used, 0u) << view;
      rest.remove_prefix(used);
      EXPECT_NEAR((*entry)[i], known, 0.2) << "view " << view << " value " << i;
    }
  }
}

TEST_F(NotFoundTest, AMinimumFarBelow32BitsIsOne) {
  script.AnswerMessage(kIdYes);
  script.AnswerValues(kIdOk, {"-1e12", "5"});
  script.AnswerMessage(kIdCancel);
  Run();
  ASSERT_EQ(searches.size(), 2u);
  EXPECT_EQ(searches[1].minPixels, 1);
  EXPECT_EQ(searches[1].maxPixels, 5);
}

// Rough positions, once given, stay the start of every later test, also after new pixel limits.
TEST_F(NotFoundTest, NewPixelLimitsKeepTheRoughPositions) {
  script.AnswerMessage(kIdNo);
  script.AnswerValues(kIdOk, {"20 20", "30 30", "40 40"}, {1});  // nowhere near the balls
  script.AnswerMessage(kIdYes);
  script.AnswerValues(kIdOk, {"30", "150"});
  script.AnswerMessage(kIdCancel);
  Run();
  ASSERT_EQ(searches.size(), 3u);
  for (size_t i : {size_t{1}, size_t{2}}) {
    ASSERT_TRUE(searches[i].startPositions.has_value()) << i;
    EXPECT_EQ(*searches[i].startPositions, (BallPositions{20, 20, 30, 30, 40, 40})) << i;
  }
  EXPECT_EQ(searches[2].minPixels, 30);
}

// A position inside the projection only as a double (511.99999999 is 512 as a float) is asked again.
TEST_F(NotFoundTest, RoughPositionsOutsideAsStoredAreAskedAgain) {
  script.AnswerMessage(kIdNo);
  script.AnswerValues(kIdOk, {"511.99999999 83", "292 191", "195 299"}, {1});
  script.Cancel(platform::PromptKind::kValues);
  Run();
  ASSERT_EQ(script.Asked().size(), 4u);
  EXPECT_EQ(script.Asked()[3].values.caption, "User input: rough ball positions in projection 0");
  EXPECT_EQ(searches.size(), 1u);
}

TEST_F(NotFoundTest, RoughPositionsGivenTopFirstAreSwapped) {
  script.AnswerMessage(kIdNo);
  // Top ball first, bottom ball last; the automatic range on (the box cleared) tunes the window around them.
  script.AnswerValues(kIdOk, {"256 83", "292 191", "195 299"}, {0});
  script.AnswerMessage(kIdCancel);
  Run();
  ASSERT_EQ(script.Asked().size(), 4u);
  EXPECT_EQ(script.Asked()[2].values.caption, "User input: rough ball positions in projection 0");
  EXPECT_EQ(script.Asked()[3].message.text.rfind("3 balls are found at at view 0: \n", 0), 0u) << script.Asked()[3].message.text;
  ASSERT_EQ(searches.size(), 2u);
  ASSERT_TRUE(searches[1].startPositions.has_value());
  EXPECT_FLOAT_EQ((*searches[1].startPositions)[1], 83.0f);
  EXPECT_FLOAT_EQ((*searches[1].startPositions)[5], 299.0f);
  EXPECT_EQ(searches[1].window->bottom, 83 - 72);
  int32_t low = 0, high = 0;
  host.GetWindow(low, high);
  EXPECT_GT(high, 12000);
}

}  // namespace
