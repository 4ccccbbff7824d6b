// Stop of a copy started in "Rename/Copy/Shift Dataset", pressed as a person presses it: on the X
// server, with the rename dialog modal under the progress window (a click on Stop, and Escape).
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "document_fixture.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "progress_shown_at_once.h"
#include "qt_drive.h"
#include "qt_wait.h"
#include "test_support.h"
#include "voi_export/rename_commands.h"
#include "volume_fixtures.h"
#include "x_input.h"

namespace {

// The shown progress window (the dialog with a Stop button of its own, not of a window over it), or null.
QDialog* ShownProgressWindow() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(window);
    if (!dialog || !dialog->isVisible()) continue;
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
      if (b->window() == dialog && b->text() == "Stop") return dialog;
  }
  return nullptr;
}

// A gated set of three gates of six images ("scan~#GG03~PPPP.tif"), each gate with its own log.
void WriteGatedSet(const testing_support::TempDir& d) {
  for (int gate = 0; gate < 3; ++gate) {
    const std::string segment = platform::FormatC("~#%02d03~", gate);
    volume_fixtures::WriteTiffSeries(d.Path(), "scan" + segment, 6, 8, 6, 2,
                                     [gate](int x, int y, int z) { return uint16_t(x + 8 * y + 100 * z + 1000 * gate); });
    testing_support::WriteText(d.File("scan" + segment + ".log"),
                               "[System]\r\nScanner=TARVOLT1172A\r\n[Acquisition]\r\nObject to Source (mm)=100\r\n"
                               "Use 360 Rotation=YES\r\nRotation Step (deg)=4\r\nImage Pixel Size (um)=10\r\n");
  }
}

class RenameStopByHand : public DocumentTest {};

// The copy of a gated set under the prefix "lmren", stopped at its third file: by a click on Stop, or by
// Escape in the progress window, both over the modal rename dialog. The Stop is seen at once and ends the
// whole copy: the first gate's two images and its log are copied, nothing of the gates not started (no
// log either), and the summary says so.
TEST_F(RenameStopByHand, StopOverTheRenameDialogEndsTheWholeCopy) {
  if (std::getenv(testing_support::kNoDisplayVariable)) GTEST_SKIP() << "no X display: run under xvfb-run -a";
  PK_REQUIRE_TOOL("xdotool");
  const bool byEscape[] = {false, true};
  for (const bool escape : byEscape) {
    SCOPED_TRACE(escape ? "Escape" : "click on Stop");
    testing_support::TempDir d;
    WriteGatedSet(d);
    auto doc = MakeDocument(&host);
    {
      platform::PromptScript quiet;
      ASSERT_EQ(doc->OpenDataset(d.File("scan~#0003~0000.tif").c_str(), -1, 0, 4, false, false), kOpenDone);
    }
    ASSERT_EQ(doc->Dataset().nBinsTotal, 3);

    const testing_support::ProgressShownAtOnce shownAtOnce;
    bool acted = false, stopSeen = false, overTheDialog = false;
    testing_support::AtEveryPump person([&] {
      QDialog* progress = ShownProgressWindow();
      if (acted || !progress) return;
      auto* text = progress->findChild<QLineEdit*>();
      if (!text || text->text() != "Please wait:   busy at file 1, 16% done") return;
      acted = true;
      overTheDialog = QApplication::activeModalWidget() != nullptr &&
                      qobject_cast<CRenameDatasetDlg*>(QApplication::activeModalWidget()) != nullptr;
      ASSERT_TRUE(QTest::qWaitForWindowExposed(progress));
      QPushButton* stop = nullptr;
      for (QPushButton* b : progress->findChildren<QPushButton*>())
        if (b->text() == "Stop") stop = b;
      if (escape) {
        ASSERT_TRUE(QTest::qWaitForWindowActive(progress)) << "the progress window does not have the keyboard";
        testing_support::Xdotool({"key", "Escape"});
      } else {
        testing_support::ClickOnScreen(*stop, "rename_stop_over_dialog.png");
      }
      // The X server delivers the input to the program's connection; it arrives through the event loop.
      stopSeen = testing_support::ProcessEventsUntil([&] { return !stop->isEnabled(); }, 20000);
    });

    platform::PromptScript script;
    testing_support::WhenShown<CRenameDatasetDlg> start([](CRenameDatasetDlg& dialog) {
      dialog.prefixEdit->setText(QStringLiteral("lmren"));
      dialog.start->click();
    });
    script.AnswerMessage(platform::kIdOk);
    OnRenameDataset(doc.get(), nullptr);
    ASSERT_EQ(start.Acted(), 1);
    EXPECT_TRUE(acted);
    EXPECT_TRUE(overTheDialog) << "the rename dialog was not modal under the progress window";
    EXPECT_TRUE(stopSeen) << "the Stop did not reach the progress window";
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.text,
              "Stopped by the user: 2 file(s) copied.\n   lmren~#0003~: files 0 to 1\n   lmren~#0103~: none\n"
              "   lmren~#0203~: none\nDestination: \n" +
                  d.File("Renamed/lmren~#0003~0001.tif") + " ");
    std::vector<std::string> copied;
    for (const platform::FoundFile& f : platform::FindFiles(d.File("Renamed"), "*")) copied.push_back(f.name);
    std::sort(copied.begin(), copied.end());
    EXPECT_EQ(copied, (std::vector<std::string>{"lmren~#0003~.log", "lmren~#0003~0000.tif", "lmren~#0003~0001.tif"}));
  }
}

}  // namespace
