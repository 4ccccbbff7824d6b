// The calibration command over a scan that tifffile wrote, answered by scripts.
#include <gtest/gtest.h>

#include <cstring>

#include "ball_series_host.h"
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

class BallCalibrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PK_REQUIRE_PYTHON("numpy", "tifffile");
    const auto made = RunFixtures({"write", dir.Path(), "plain"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    host.scan.datasetPath = dir.File("scan0000.tif");
    host.scan.totalViews = 360;
    host.scan.acq.rotationDirection = 1;
    host.scan.acq.rotationStep = 1.0f;
    host.scan.acq.objectToSource = 100.0f;
    host.scan.acq.imageRotation = 1000.0f;
    std::strcpy(host.scan.acq.scannerLabel, "TARVOLTA010");
  }

  TempDir dir;
  CommandHost host{dir.Path()};
};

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

TEST_F(BallCalibrationTest, StartFromTheCurrentProjectionCountsToTheSeriesEnd) {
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

}  // namespace
