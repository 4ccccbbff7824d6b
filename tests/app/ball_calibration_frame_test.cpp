// The 3-ball calibration through the program's own route: a scan that tifffile wrote, opened in 2D by
// the document into the frame's view, command 32873 answered by a script; the ball-position file read
// back with configparser.
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/frame_commands.h"
#include "app/main_frame.h"
#include "document/pallaskop_doc.h"
#include "platform/prompts.h"
#include "test_support.h"

namespace {

using platform::kIdNo;
using platform::kIdOk;

// Each test gets a fresh configuration folder, with XDG_CONFIG_HOME pointed at it, so preferences
// the document saves stay out of the user's own settings. Members are built in declaration order,
// so config exists before env reads its path.
class BallCalibrationFrameTest : public ::testing::Test {
 protected:
  testing_support::TempDir config;
  testing_support::ScopedEnv env{"XDG_CONFIG_HOME", config.Path()};
  testing_support::TempDir data;

  // The script path comes from PALLASKOP_SOURCE_DIR. The one-line runner drops its own argv[0] so
  // the fixture script sees its path as argv[0] and the given words after it, as if it were
  // started directly.
  testing_support::ToolResult Fixtures(const std::vector<std::string>& args) {
    std::vector<std::string> all{std::string(std::getenv("PALLASKOP_SOURCE_DIR")) +
                                 "/tests/projection_tools/calibration/ball_scan_fixtures.py"};
    all.insert(all.end(), args.begin(), args.end());
    return testing_support::RunPython(
        "import runpy, sys; sys.argv = sys.argv[1:]; runpy.run_path(sys.argv[0], run_name='__main__')", all);
  }

  // Writes the projection images, then an INI-style scan.log with CRLF line endings in which only
  // the rotation direction varies. A full 360° at 1.0° steps gives 360 views, numbered 0 to 359.
  void WriteScan(const char* direction) {
    const auto made = Fixtures({"write", data.Path()});
    // An ASSERT in a void helper returns only from the helper, which is why the test checks
    // HasFatalFailure right after the call.
    ASSERT_EQ(made.exitCode, 0) << made.err;
    testing_support::WriteText(data.File("scan.log"),
                               std::string("[System]\r\nScanner=TARVOLTA010\r\n[Acquisition]\r\nNumber of Rows=384\r\n"
                                           "Number of Columns=512\r\nUse 360 Rotation=YES\r\nRotation Step (deg)=1.0\r\n"
                                           "Object to Source (mm)=100\r\nImage Pixel Size (um)=10\r\n"
                                           "Scaled Image Pixel Size (um)=10\r\nRotation Direction=") +
                                   direction + "\r\n");
  }
};

TEST_F(BallCalibrationFrameTest, FollowsTheBallsOfAScanShownInTwoDimensions) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  // Both rotation directions run the same flow. The check step is told "ccw" for CC and "cw" for
  // CW so it can compare against the matching direction.
  for (const char* direction : {"CC", "CW"}) {
    WriteScan(direction);
    if (HasFatalFailure()) return;
    CPallaskopDoc doc(nullptr);
    // The temp-folder preference is pointed at the scan's data directory before the dataset is
    // opened.
    doc.EditPrefs([&](Preferences& p) { p.sTempDir = data.Path(); });
    CMainFrame frame;
    frame.SetDocument(&doc);
    frame.AttachView();
    frame.show();
    // Lets the shown frame lay out and paint before the dataset is opened into its view.
    QApplication::processEvents();
    ASSERT_EQ(doc.OpenDataset(data.File("scan0000.tif").c_str(), -1, 0, 4, false, false), kOpenDone);
    // The calibration is run on the scan as shown in 2D, so the open must have chosen the 2D
    // viewing mode.
    ASSERT_EQ(doc.Dataset().ViewingMode, kView2D);

    // Answers are used in the order the prompts come: the value prompt gets "160" with OK, the
    // found-balls message gets No, and the final report gets OK. Asked() records each prompt, so
    // the count of three shows no extra prompt came up.
    platform::PromptScript script;
    script.AnswerValues(kIdOk, {"160"});
    script.AnswerMessage(kIdNo);  // the range renewed every 5 views
    script.AnswerMessage(kIdOk);
    ASSERT_TRUE(frame.Commands().Issue(32873));
    // On a wrong count, the last prompt's description is printed to show where the sequence went
    // off.
    ASSERT_EQ(script.Asked().size(), 3u) << (script.Asked().empty() ? "" : script.Asked().back().Describe());
    EXPECT_EQ(script.Asked()[0].values.checkText[2], "Start from current projection (0)");
    // rfind(prefix, 0) == 0 is a starts-with test on the message text.
    EXPECT_EQ(script.Asked()[1].message.text.rfind("3 balls are found at at view 0: \n", 0), 0u);
    const std::string& report = script.Asked()[2].message.text;
    EXPECT_NE(report.find("The ball positions have been found for all projections. \nCoordinates are saved in "
                          "*_BallPos.txt"),
              std::string::npos)
        << report;
    // The fixture's check mode reads the ball-position file back. It passes when it prints nothing
    // but a newline, and prints its error stream otherwise.
    const auto check = Fixtures({"check", data.Path(), std::string(direction) == "CC" ? "ccw" : "cw"});
    EXPECT_EQ(check.out, "\n") << check.err;
    // The window the automatic range chose stays; the last projection is shown.
    EXPECT_EQ(doc.View().iCurSeq, 359);
    EXPECT_LT(doc.View().fWindowHigh, 50000.0f);
    // Each loop pass ends with the dataset closed. The frame and document are destroyed at the end
    // of the pass, the frame first.
    doc.CloseDataset(1, 1, 0);
  }
}

}  // namespace
