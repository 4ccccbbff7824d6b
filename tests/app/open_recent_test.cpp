/*
 * Tests how recent-file entries become rows and choices, and how the Open Recent command uses
 * them. Each stored entry is a path with one trailing character for its digit count.
 * RecentFilesChoice turns entries into rows, and Choose sets selectedPath and digits.
 * CDlgRecentFile shows those rows, and OpenRecent runs the whole command against a RecordingFrame.
 * In the fixture, the dialog is a callback, and every frame, pane and sleep call is written to a
 * log that the tests read in order.
 */
#include "app/open_recent.h"

#include <QTreeWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "dataset/settings.h"
#include "platform/numbers.h"
#include "recording_frame.h"
#include "sleep_log.h"
#include "test_support.h"

namespace {

TEST(RecentFilesChoice, RowsAndWhatARowGives) {
  // "x" has no parseable path. "/a/b0001.tifX" ends in a letter, not a digit.
  RecentFilesChoice choice({"/scans/rat/rat_rec0001.bmp4", "x", "C:\\images\\slide.tif0", "/a/b0001.tifX"});
  const std::vector<RecentFileRow> rows = choice.Rows();
  // There are four entries plus a final "Other ... " row, so five rows. This is why rows[4] is
  // "Other ... ".
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].name, "rat_rec0001.bmp");
  EXPECT_EQ(rows[0].location, "/scans/rat");
  EXPECT_EQ(rows[1].name, "Invalid");
  EXPECT_EQ(rows[1].location, "---");
  EXPECT_EQ(rows[2].name, "slide.tif");  // logs written on Windows keep their backslashes
  EXPECT_EQ(rows[2].location, "C:\\images");
  EXPECT_EQ(rows[4].name, "Other ... ");
  EXPECT_EQ(rows[4].location, "---");

  struct Pick {
    int row;
    const char* path;
    int digits;
  };
  // Worked case: row 0's entry "/scans/rat/rat_rec0001.bmp4" drops its last character "4" to give
  // the path, and that character becomes digits 4. The invalid row, the "Other" row and -1 all
  // leave an empty path and 0 digits.
  const Pick picks[] = {{0, "/scans/rat/rat_rec0001.bmp", 4}, {1, "", 0}, {2, "C:\\images\\slide.tif", 0},
                        {3, "/a/b0001.tif", 0},  // a last character that is no digit reads as 0
                        {4, "", 0},  {-1, "", 0}};
  for (const Pick& p : picks) {
    choice.Choose(p.row);
    EXPECT_EQ(choice.selectedPath, p.path) << p.row;
    EXPECT_EQ(choice.digits, p.digits) << p.row;
  }
  // With no entries, there is not even an "Other" row.
  EXPECT_TRUE(RecentFilesChoice({}).Rows().empty());
}

TEST(RecentFilesDialog, ADoubleClickChoosesTheRow) {
  RecentFilesChoice choice({"/d/a0001.tif4", "/d/b0001.tif8"});
  CDlgRecentFile dialog(choice);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Recently viewed images"));
  // Two entries plus "Other ... " make three items.
  ASSERT_EQ(dialog.list->topLevelItemCount(), 3);
  EXPECT_EQ(dialog.list->headerItem()->text(0), QStringLiteral("File name "));
  EXPECT_EQ(dialog.list->columnWidth(1), 300);
  QTreeWidgetItem* second = dialog.list->topLevelItem(1);
  dialog.list->setCurrentItem(second);
  emit dialog.list->itemDoubleClicked(second, 0);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // A double-click both accepts the dialog and chooses the clicked row, so its trailing "8"
  // reaches digits.
  EXPECT_EQ(choice.selectedPath, "/d/b0001.tif");
  EXPECT_EQ(choice.digits, 8);
}

class OpenRecentTest : public ::testing::Test {
 protected:
  // The settings store writes under this temporary config home, so entries from one test never
  // reach another.
  testing_support::TempDir config;
  testing_support::ScopedEnv env{"XDG_CONFIG_HOME", config.Path()};
  // Sleeps are logged instead of waited, which lets the tests check the 1000 ms pause in order.
  ScopedSleeper sleeper{[this](int ms) { log.Add("Sleep " + std::to_string(ms)); }};
  RecordingLog log;
  RecordingFrame frame{log};
  FakeRegistrationPane pane2D{log, "2D"}, pane3D{log, "3D"};
  RegistrationModes registration{frame, pane2D, pane3D};
  FrameOpen open{frame, registration, nullptr};
  int chooseRow = 0;
  bool answerOk = true;
  // Stands in for the recent-files dialog: it logs "Dialog", picks chooseRow, and returns answerOk
  // as the user's OK or Cancel.
  OpenRecent recent{frame, registration, open, [this](RecentFilesChoice& choice) {
                      log.Add("Dialog");
                      choice.Choose(chooseRow);
                      return answerOk;
                    }};

  // Entries are numbered from 1, so entries[0] is stored as "Last viewed file Nr 1".
  void Store(const std::vector<std::string>& entries) {
    for (size_t i = 0; i < entries.size(); ++i)
      WriteRegString("Pallaskop", "RecentFiles", platform::FormatC("Last viewed file Nr %d", int(i + 1)).c_str(),
                     entries[i].c_str());
  }
  bool Logged(const std::string& call) const {
    return std::find(log.calls.begin(), log.calls.end(), call) != log.calls.end();
  }
};

TEST_F(OpenRecentTest, WithoutEntriesTheOpenCommandRuns) {
  frame.animationRunning = true;
  recent.OnOpenRecent();
  // The first three calls must come in this order: animation stopped, a one-second pause, then
  // interrupt and wait.
  EXPECT_EQ(log.calls.at(0), "StopAnimation 0");
  EXPECT_EQ(log.calls.at(1), "Sleep 1000");
  EXPECT_EQ(log.calls.at(2), "InterruptAndWait 3 raise");
  // With nothing stored, no choice is shown, and the plain open command runs at once.
  EXPECT_FALSE(Logged("Dialog"));
  EXPECT_TRUE(Logged("OpenDatasetWithDialog"));
}

TEST_F(OpenRecentTest, OtherRunsTheOpenCommandAndAnEntryOpensWithItsDigits) {
  Store({"/d/a0001.tif4"});
  chooseRow = 1;  // "Other ... "
  recent.OnOpenRecent();
  EXPECT_TRUE(Logged("Dialog"));
  EXPECT_TRUE(Logged("OpenDatasetWithDialog"));

  log.calls.clear();
  chooseRow = 0;
  recent.OnOpenRecent();
  EXPECT_FALSE(Logged("OpenDatasetWithDialog"));
  // Opening a chosen entry first closes the current dataset.
  EXPECT_TRUE(Logged("CloseDataset 110"));
  EXPECT_EQ(log.calls.back(), "OpenDataset /d/a0001.tif 3D=-1 keepVoi=0 digits=4 keepRange=0 interactive=1");
  // The command never updates the list itself.
  for (const std::string& call : log.calls) EXPECT_EQ(call.find("UpdateRecentFiles"), std::string::npos);
}

TEST_F(OpenRecentTest, ADigitCountOfZeroIsDetectedFromTheFiles) {
  testing_support::TempDir data;
  // An eight-digit series: its log names the prefix without the eight digits.
  for (int i = 1; i <= 3; ++i) testing_support::WriteText(data.File(platform::FormatC("s%08d.tif", i)), "x");
  testing_support::WriteText(data.File("s.log"), "[System]\r\n");
  testing_support::WriteText(data.File("slide.tif"), "x");
  // Both entries end in "0". The series gets 8 from its numbered files and their log, while
  // "slide.tif" has no series and stays at 0.
  Store({data.File("s00000002.tif0"), data.File("slide.tif0")});
  recent.OnOpenRecent();
  EXPECT_EQ(log.calls.back(),
            "OpenDataset " + data.File("s00000002.tif") + " 3D=-1 keepVoi=0 digits=8 keepRange=0 interactive=1");
  chooseRow = 1;
  recent.OnOpenRecent();
  EXPECT_EQ(log.calls.back(),
            "OpenDataset " + data.File("slide.tif") + " 3D=-1 keepVoi=0 digits=0 keepRange=0 interactive=1");
}

TEST_F(OpenRecentTest, CancelOrAKeptLinkEndsTheCommand) {
  Store({"/d/a0001.tif4"});
  answerOk = false;
  recent.OnOpenRecent();
  // On Cancel, the command ends before the link session is touched.
  EXPECT_FALSE(Logged("StopLinkSession ask"));
  frame.hasDocument = true;
  answerOk = true;
  frame.doc.linkKept = true;
  log.calls.clear();
  recent.OnOpenRecent();
  EXPECT_EQ(log.calls.back(), "StopLinkSession ask");
}

}  // namespace
