// The 3-ball calibration as a user sees it on an X server: the phantom prompt answered through its
// dialog, the progress dialog while the balls are followed and the found-balls message, each taken as a
// picture for a person to look at (<build>/screenshots/ball-calibration-*.png).
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/frame_commands.h"
#include "app/main_frame.h"
#include "document/pallaskop_doc.h"
#include "platform/prompts.h"
#include "qt_drive.h"
#include "test_support.h"
#include "ui/ask_value_dlg.h"

namespace {

// Returns the first visible top-level dialog whose title matches exactly, or nullptr. The progress
// hook calls it at every pump and relies on the nullptr.
QDialog* VisibleDialogTitled(const QString& title) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible() && dialog->windowTitle() == title)
      return dialog;
  return nullptr;
}

// grabWindow(0) grabs the whole primary screen, so any dialog over the frame is in the picture.
// Returns whether the PNG was saved, which the test asserts after the command ends.
bool Shoot(const char* name) {
  return QApplication::primaryScreen()->grabWindow(0).save(
      QString::fromStdString(testing_support::ScreenshotPath(name)));
}

TEST(BallCalibrationScreen, PromptProgressAndFoundBallsOnTheScreen) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  testing_support::TempDir config, data;
  testing_support::ScopedEnv env{"XDG_CONFIG_HOME", config.Path()};
  // Runs the same fixture script as the frame test, in its write mode, to put the scan images into
  // the data folder.
  const auto made = testing_support::RunPython(
      "import runpy, sys; sys.argv = sys.argv[1:]; runpy.run_path(sys.argv[0], run_name='__main__')",
      {std::string(std::getenv("PALLASKOP_SOURCE_DIR")) + "/tests/projection_tools/calibration/ball_scan_fixtures.py",
       "write", data.Path()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // The same scan log as the frame test, fixed to the CC direction.
  testing_support::WriteText(data.File("scan.log"),
                             "[System]\r\nScanner=TARVOLTA010\r\n[Acquisition]\r\nNumber of Rows=384\r\nNumber of "
                             "Columns=512\r\nUse 360 Rotation=YES\r\nRotation Step (deg)=1.0\r\nObject to Source "
                             "(mm)=100\r\nImage Pixel Size (um)=10\r\nScaled Image Pixel Size (um)=10\r\nRotation "
                             "Direction=CC\r\n");
  CPallaskopDoc doc(nullptr);
  doc.EditPrefs([&](Preferences& p) { p.sTempDir = data.Path(); });
  CMainFrame frame;
  frame.SetDocument(&doc);
  frame.AttachView();
  // A fixed frame size keeps the screenshots comparable from run to run.
  frame.resize(1200, 900);
  frame.show();
  QApplication::processEvents();
  ASSERT_EQ(doc.OpenDataset(data.File("scan0000.tif").c_str(), -1, 0, 4, false, false), kOpenDone);

  // These are filled by the callbacks below while Issue runs its modal dialogs, and are checked
  // only after Issue returns.
  std::string progressText, foundText, reportText;
  bool progressShot = false, foundShot = false;
  // Types the value 160 into the first field and presses OK, the same answer the frame test
  // scripts.
  testing_support::WhenShown<AskValueWindow> phantom([](AskValueWindow& ask) {
    ask.ctlValue[0]->setText("160");
    ask.ctlOk->click();
  });
  testing_support::WhenShown<QMessageBox> boxes([&](QMessageBox& box) {
    const std::string text = box.text().toStdString();
    // Only the first found-balls box is photographed and answered No. Any other box is taken as
    // the final report and answered OK.
    if (text.rfind("3 balls are found", 0) == 0 && foundText.empty()) {
      // Mapped and painted when the picture is taken.
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&box));
      QApplication::processEvents();
      foundText = text;
      foundShot = Shoot("ball-calibration-found.png");
      box.button(QMessageBox::No)->click();  // the range renewed every 5 views
    } else {
      reportText = text;
      box.button(QMessageBox::Ok)->click();
    }
  });
  // The progress window, from the search's own pump once it is past view 60.
  testing_support::AtEveryPump progress([&] {
    QDialog* window = VisibleDialogTitled("Find ball positions from a 3-ball calibration scan");
    if (!window || progressShot || doc.View().iCurSeq < 60) return;
    // The progress text is read from the first line edit inside the progress dialog.
    if (auto* line = window->findChild<QLineEdit*>()) progressText = line->text().toStdString();
    progressShot = Shoot("ball-calibration-progress.png");
  });
  // Real dialogs are forced here so the WhenShown hooks can answer them. Switching back afterwards
  // keeps later tests on scripted prompts.
  platform::ForceInteractivePrompts(true);
  frame.Commands().Issue(32873);
  platform::ForceInteractivePrompts(false);

  EXPECT_TRUE(foundShot);
  EXPECT_TRUE(progressShot);
  EXPECT_EQ(foundText.rfind("3 balls are found at at view 0: \n", 0), 0u) << foundText;
  // Checks that the progress line starts with " Busy at projection ", leading space included.
  EXPECT_EQ(progressText.rfind(" Busy at projection ", 0), 0u) << progressText;
  EXPECT_NE(reportText.find("The ball positions have been found for all projections."), std::string::npos) << reportText;
  doc.CloseDataset(1, 1, 0);
}

}  // namespace
