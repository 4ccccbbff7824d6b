// The rename dialog's window over its model, and the commands' refusal while the document is busy.
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

#include "document/dataset_info.h"
#include "document_fixture.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "progress_script.h"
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

namespace {

// A list-mode scan of `frames` frames ("<prefix>~FFFF~PPPP.tif", 16-bit, every image its own values) with
// one log "<prefix>.log" for all of them, or with `gated` a gated set ("<prefix>~#GGNN~PPPP.tif") whose
// gates have their own logs. tifffile writes the images.
void WriteScan(const std::string& folder, const std::string& prefix, const std::vector<int>& frames, bool gated) {
  const auto made = testing_support::RunPython(R"(
import sys
import numpy as np, tifffile
folder, prefix, gated = sys.argv[1], sys.argv[2], sys.argv[3] == '1'
frames = [int(n) for n in sys.argv[4:]]
log = ('[System]\r\nScanner=TARVOLT1172A\r\n[Acquisition]\r\nObject to Source (mm)=100\r\nUse 360 Rotation=YES\r\n'
       'Rotation Step (deg)=4\r\nImage Pixel Size (um)=10\r\n')
for f, count in enumerate(frames):
    segment = '~#%02d%02d~' % (f, len(frames)) if gated else '~%04d~' % f
    for p in range(count):
        image = (np.arange(6 * 8).reshape(6, 8) + 100 * p + 10000 * f).astype(np.uint16)
        tifffile.imwrite('%s/%s%s%04d.tif' % (folder, prefix, segment, p), image, resolution=(1000.0, 1000.0),
                         resolutionunit='CENTIMETER')
    if gated:
        open('%s/%s%s.log' % (folder, prefix, segment), 'wb').write(log.encode())
if not gated:
    open('%s/%s.log' % (folder, prefix), 'wb').write(log.encode())
)",
                                               [&] {
                                                 std::vector<std::string> args{folder, prefix, gated ? "1" : "0"};
                                                 for (int n : frames) args.push_back(std::to_string(n));
                                                 return args;
                                               }());
  ASSERT_EQ(made.exitCode, 0) << made.err;
}

// What "About Dataset" shows of the open dataset, every row, with `from` read as `to` in the names.
std::string InfoShown(CPallaskopDoc& doc, const std::string& from = {}, const std::string& to = {}) {
  const DatasetInfoContent content = BuildDatasetInfo(doc);
  std::string text;
  for (const DatasetInfoList* list : {&content.dataset, &content.acquisition, &content.reconstruction}) {
    text += list->title + "\n";
    for (const auto& [description, value] : list->rows) text += description + ": " + value + "\n";
  }
  for (size_t at = from.empty() ? std::string::npos : text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// "Rename/Copy/Shift Dataset" as the user runs it on the open dataset: the output prefix typed, Start;
// the boxes answered with OK.
void CopyUnderPrefix(CPallaskopDoc& doc, const std::string& prefix, platform::PromptScript& script) {
  testing_support::WhenShown<CRenameDatasetDlg> start([&prefix](CRenameDatasetDlg& dialog) {
    dialog.prefixEdit->setText(QString::fromStdString(prefix));
    dialog.start->click();
  });
  script.AnswerMessage(platform::kIdOk);
  OnRenameDataset(&doc, nullptr);
  EXPECT_EQ(start.Acted(), 1);
}

}  // namespace

// A list-mode scan of frames of 60, 60 and 50 images with one log "scan.log", opened at its last frame and
// copied under the prefix "lmren": every image of every frame is copied byte for byte and the scan's log
// goes with them as "lmren.log", so the copy opens as the original does (its information the same apart
// from the names).
TEST_F(RenameCommandTest, AListModeCopyTakesTheScansLogAndOpensAsTheOriginal) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  testing_support::TempDir d;
  const std::vector<int> frames = {60, 60, 50};
  WriteScan(d.Path(), "scan", frames, false);
  auto doc = MakeDocument(&host);
  {
    platform::PromptScript quiet;
    ASSERT_EQ(doc->OpenDataset(d.File("scan~0002~0000.tif").c_str(), -1, 0, 4, false, false), kOpenDone);
  }
  ASSERT_EQ(doc->Dataset().dsInfoOrig.iDatasetType, kDatasetShadowListMode);
  const std::string original = InfoShown(*doc, "scan", "lmren");
  platform::PromptScript script;
  CopyUnderPrefix(*doc, "lmren", script);
  ASSERT_EQ(script.Asked().size(), 1u);
  EXPECT_EQ(script.Asked()[0].message.text,
            "Done between file 0 and 59. Destination: \n" + d.File("Renamed/lmren~0002~0049.tif") + " ");
  for (int frame = 0; frame < int(frames.size()); ++frame)
    for (int p = 0; p < frames[size_t(frame)]; ++p) {
      const std::string tail = platform::FormatC("~%04d~%04d.tif", frame, p);
      ASSERT_EQ(testing_support::ReadBytes(d.File("Renamed/lmren" + tail)), testing_support::ReadBytes(d.File("scan" + tail)))
          << tail;
    }
  EXPECT_EQ(testing_support::ReadBytes(d.File("Renamed/lmren.log")), testing_support::ReadBytes(d.File("scan.log")));
  EXPECT_EQ(platform::FindFiles(d.File("Renamed"), "*").size(), size_t(60 + 60 + 50 + 1));

  auto copy = MakeDocument(&host);
  {
    platform::PromptScript quiet;
    ASSERT_EQ(copy->OpenDataset(d.File("Renamed/lmren~0002~0000.tif").c_str(), -1, 0, 4, false, false), kOpenDone);
  }
  EXPECT_EQ(InfoShown(*copy), original);
}

// Stop ends the whole copy, of a list-mode scan as of a gated set, at the third file of the first frame
// or just as the second frame begins: no later frame is copied, not even its log, no further progress
// window comes up, and the summary says it was stopped and what was copied, never "Done".
TEST_F(RenameCommandTest, AStopEndsTheWholeCopyAndTheSummarySaysSo) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  struct Case {
    int stopAtPump;
    const char* lastText;
    int copied;  // images of the first frame
  };
  const Case cases[] = {{3, "Please wait:   busy at file 1, 16% done", 2}, {7, "Please wait:   busy at file 5, 83% done", 6}};
  for (const bool gated : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(gated ? "gated" : "list-mode") + ", Stop at pump " + std::to_string(c.stopAtPump));
      testing_support::TempDir d;
      WriteScan(d.Path(), "scan", {6, 6, 6}, gated);
      const auto segment = [gated](int frame) {
        return gated ? platform::FormatC("~#%02d03~", frame) : platform::FormatC("~%04d~", frame);
      };
      auto doc = MakeDocument(&host);
      {
        platform::PromptScript quiet;
        ASSERT_EQ(doc->OpenDataset(d.File("scan" + segment(0) + "0000.tif").c_str(), -1, 0, 4, false, false), kOpenDone);
      }
      ASSERT_EQ(doc->Dataset().nBinsTotal, 3);
      ProgressScript progress(c.stopAtPump, 1);  // Stop in the first window, at that pump: before that file
      platform::PromptScript script;
      CopyUnderPrefix(*doc, "lmren", script);
      ASSERT_EQ(progress.Windows().size(), 1u);
      EXPECT_EQ(progress.Windows()[0].texts.back(), c.lastText);
      ASSERT_EQ(script.Asked().size(), 1u);
      const std::string last = "lmren" + segment(0) + platform::FormatC("%04d.tif", c.copied - 1);
      EXPECT_EQ(script.Asked()[0].message.text,
                platform::FormatC("Stopped by the user: %d file(s) copied.\n   lmren", c.copied) + segment(0) +
                    platform::FormatC(": files 0 to %d\n   lmren", c.copied - 1) + segment(1) + ": none\n   lmren" +
                    segment(2) + ": none\nDestination: \n" + d.File("Renamed/" + last) + " ");
      // The images copied and their log: the gate's own, or the scan's.
      std::vector<std::string> expected{gated ? "lmren" + segment(0) + ".log" : "lmren.log"};
      for (int p = 0; p < c.copied; ++p) expected.push_back("lmren" + segment(0) + platform::FormatC("%04d.tif", p));
      std::vector<std::string> copied;
      for (const platform::FoundFile& f : platform::FindFiles(d.File("Renamed"), "*")) copied.push_back(f.name);
      std::sort(copied.begin(), copied.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(copied, expected);
    }
}
