// The rename dialog's window over its model, and the commands' refusal while the document is busy.
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "document_fixture.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "qt_drive.h"
#include "test_support.h"
#include "voi_export/rename_commands.h"
#include "volume_fixtures.h"

TEST(RenameDatasetDlg, ShowsTheSourceAndSwitchesToEightDigitsForALargeShift) {
  testing_support::TempDir d;
  for (int n = 0; n < 20; ++n)
    testing_support::WriteText(platform::FormatC("%s%04d.tif", d.File("bone").c_str(), n), std::to_string(n));
  RenameSource s;
  s.path = d.File("bone0000.tif"), s.first = 0, s.count = 20, s.step = 1;
  CRenameDatasetDlg dialog(s);
  dialog.show();
  ASSERT_EQ(dialog.list->count(), 5);
  EXPECT_EQ(dialog.list->item(4)->text().toStdString(), "File sequence:   [0, 19], step: 1");
  EXPECT_EQ(dialog.digits->currentText().toStdString(), "4");
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk);
  dialog.shiftEdit->selectAll();
  QTest::keyClicks(dialog.shiftEdit, "9990");
  ASSERT_EQ(script.Asked().size(), 1u);
  EXPECT_EQ(script.Asked()[0].message.text.rfind("Current file digit is not sufficient", 0), 0u);
  EXPECT_EQ(dialog.digits->currentText().toStdString(), "8");
  EXPECT_EQ(dialog.Model().shift, 9990);
  // "..." takes the folder of a name that need not exist ("AnyFile").
  script.AnswerFile({d.File("out/AnyFile")});
  dialog.chooseFolder->click();
  ASSERT_EQ(script.Asked().back().kind, platform::PromptKind::kFile);
  EXPECT_FALSE(script.Asked().back().file.mustExist);
  EXPECT_EQ(dialog.Model().outputFolder, d.File("out"));
  dialog.grab().save(QString::fromStdString(testing_support::ScreenshotPath("rename_dataset_dialog.png")));
}

class RenameCommandTest : public DocumentTest {};

TEST_F(RenameCommandTest, BothCommandsRefuseWhileTheDocumentReads) {
  auto doc = MakeDocument(&host);
  MutableDataset(*doc).sFileName = "/data/bone0000.tif";
  MutableBusy(*doc).ReadingFlag = 1;
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk).AnswerMessage(platform::kIdOk);
  OnRenameDataset(doc.get(), nullptr);
  OnRenameDatasetAdvanced(doc.get(), nullptr);
  ASSERT_EQ(script.Asked().size(), 2u);
  for (const auto& asked : script.Asked()) EXPECT_EQ(asked.message.text, "It is already busy reading.");
}

// A raw list-mode scan ("scan~FFFF~PPPP.tif": frame, then projection) opened as the user opens it, then
// "Rename/Copy/Shift Dataset": the dialog names the scan's own prefix and Start copies every frame under
// the output prefix, each with its frame segment; the summary names the last file with its folder.
TEST_F(RenameCommandTest, AListModeScanIsCopiedWholeFrameByFrame) {
  testing_support::TempDir d;
  constexpr int kFrames = 3, kProjections = 4;
  for (int frame = 0; frame < kFrames; ++frame)
    volume_fixtures::WriteTiffSeries(d.Path(), platform::FormatC("scan~%04d~", frame), kProjections, 6, 5, 1,
                    [frame](int x, int y, int z) { return uint16_t(x + y + 10 * z + 50 * frame); });
  auto doc = MakeDocument(&host);
  {
    platform::PromptScript quiet;
    ASSERT_EQ(doc->OpenDataset(d.File("scan~0001~0000.tif").c_str(), -1, 0, 4, false, false), kOpenDone);
  }
  ASSERT_EQ(doc->Dataset().nBinsTotal, kFrames);
  std::vector<std::string> lines;
  testing_support::WhenShown<CRenameDatasetDlg> start([&lines](CRenameDatasetDlg& dialog) {
    for (int i = 0; i < dialog.list->count(); ++i) lines.push_back(dialog.list->item(i)->text().toStdString());
    dialog.start->click();
  });
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk);
  OnRenameDataset(doc.get(), nullptr);
  ASSERT_EQ(start.Acted(), 1);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "Input prefix:      scan");
  ASSERT_EQ(script.Asked().size(), 1u);
  EXPECT_EQ(script.Asked()[0].message.text,
            "Done between file 0 and 3. Destination: \n" + d.File("Renamed/scan~0002~0003.tif") + " ");
  for (int frame = 0; frame < kFrames; ++frame)
    for (int p = 0; p < kProjections; ++p) {
      const std::string name = platform::FormatC("scan~%04d~%04d.tif", frame, p);
      EXPECT_EQ(testing_support::ReadBytes(d.File("Renamed/" + name)), testing_support::ReadBytes(d.File(name))) << name;
    }
  EXPECT_EQ(platform::FindFiles(d.File("Renamed"), "*").size(), size_t(kFrames * kProjections));
}
