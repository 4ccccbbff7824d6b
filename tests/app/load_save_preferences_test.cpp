/*
 * Tests the load/save preferences. The first two tests cover the pure helpers: one maps an
 * after-saving mode to the controls it shows, one maps a program to a mode, and one takes the
 * program's own sub-folder off the temporary folder shown. The dialog tests then drive CPKPrefDlg
 * either on its own or through RunLoadSavePreferencesDialog against a CPallaskopDoc. They check
 * what reaches the registry and the document on OK, and that nothing does on cancel. Each dialog
 * test points XDG_CONFIG_HOME at a fresh temporary folder, so stored values start empty. Questions
 * and file choosers are answered ahead of time by a PromptScript.
 */
#include "app/load_save_preferences.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "app/pk_pref_dlg.h"
#include "dataset/settings.h"
#include "document/doc_access.h"
#include "document/pallaskop_doc.h"
#include "platform/paths.h"
#include "platform/qt/prompt_service.h"
#include "test_support.h"

namespace {

using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteText;

// Reads a string under the application's preferences key. It falls back to "<missing>" so that a
// test can tell an unwritten value from an empty one.
std::string RegText(const char* name) {
  char buffer[255] = {};
  ReadRegString(kRegApplication, kRegPreferences, name, "<missing>", buffer, 254);
  return buffer;
}

TEST(LoadSavePreferences, AfterSavingControlsFollowTheMode) {
  struct Row {
    int32_t mode;
    AfterSavingControls shown;
  };
  // Each row gives the fields in the order mode, reload, open-with, browse shown, list shown, list
  // selection. Mode 1 ticks reload only. Modes 2 to 4 tick open-with and show the program list
  // with selection mode minus 2, and only 3 and 4 show the browse button. The out-of-range mode 7
  // falls back to mode 0 with nothing ticked or shown.
  const Row rows[] = {
      {0, {0, false, false, false, false, -1}}, {1, {1, true, false, false, false, -1}},
      {2, {2, false, true, false, true, 0}},    {3, {3, false, true, true, true, 1}},
      {4, {4, false, true, true, true, 2}},     {7, {0, false, false, false, false, -1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    const AfterSavingControls c = AfterSavingControlsFor(row.mode);
    EXPECT_EQ(c.mode, row.shown.mode);
    EXPECT_EQ(c.reload, row.shown.reload);
    EXPECT_EQ(c.openWith, row.shown.openWith);
    EXPECT_EQ(c.browseShown, row.shown.browseShown);
    EXPECT_EQ(c.listShown, row.shown.listShown);
    EXPECT_EQ(c.listSelection, row.shown.listSelection);
  }
  // A program index maps to mode index plus 2, so program 1 gives 3. No selection (-1) is treated
  // as program 0 and gives 2.
  EXPECT_EQ(ModeForProgram(0), 2);
  EXPECT_EQ(ModeForProgram(1), 3);
  EXPECT_EQ(ModeForProgram(2), 4);
  EXPECT_EQ(ModeForProgram(-1), 2);
}

TEST(LoadSavePreferences, TemporaryFolderShownWithoutTheProgramsOwnSubFolder) {
  const struct {
    const char* working;
    const char* stored;
    const char* shown;
  } rows[] = {
      {"/data/Pallaskop scans/tmp", "/data/Pallaskop scans/tmp", "/data/Pallaskop scans/tmp"},
      {"/data/tmp/Pallaskop", "/data/tmp", "/data/tmp"},
      {"/data/tmp/PALLASKOP/", "/data/tmp/", "/data/tmp"},
      {"C:\\tmp\\Pallaskop", "C:\\tmp", "C:\\tmp"},
      {"/home/u/Pallaskop", "/home/u/Pallaskop", "/home/u/Pallaskop"},  // chosen by the user
      {"/data/tmp/Pallaskop", "/elsewhere", "/data/tmp/Pallaskop"},
      {"/scratch", "/scratch", "/scratch"},
  };
  for (const auto& row : rows) EXPECT_EQ(ShownTempFolder(row.working, row.stored), row.shown) << row.working;
}

// Members are built in order, so config exists before env points XDG_CONFIG_HOME at it. On
// teardown the variable is restored before the folder is removed.
class LoadSaveDialogTest : public ::testing::Test {
 protected:
  TempDir config;
  testing_support::ScopedEnv env{"XDG_CONFIG_HOME", config.Path()};
  TempDir dir;
};

TEST_F(LoadSaveDialogTest, OpenWithShowsTheProgramControls) {
  Preferences values;
  CPKPrefDlg dialog(values);
  // With default values the mode is 0, so neither the program list nor browse is visible.
  EXPECT_FALSE(dialog.cmbProgram->isVisibleTo(&dialog));
  EXPECT_FALSE(dialog.btnBrowse->isVisibleTo(&dialog));
  // The program chosen before open-with is ticked decides the mode: index 1 gives
  // ModeForProgram(1), which is 3, and shows browse.
  dialog.cmbProgram->setCurrentIndex(1);  // "Anavo"
  dialog.chkOpenWith->click();
  EXPECT_EQ(dialog.Values().iAfterSaveAction, 3);
  EXPECT_TRUE(dialog.btnBrowse->isVisibleTo(&dialog));
  EXPECT_TRUE(dialog.cmbProgram->isVisibleTo(&dialog));
  dialog.cmbProgram->setCurrentIndex(0);
  // The handler is called directly rather than relying on the index change to reach it. Program 0
  // gives mode 2, which hides browse.
  dialog.OnProgramChanged();
  EXPECT_EQ(dialog.Values().iAfterSaveAction, 2);
  EXPECT_FALSE(dialog.btnBrowse->isVisibleTo(&dialog));
  // Reload and open-with exclude each other, so ticking reload gives mode 1 and unticks open-with.
  dialog.chkReload->click();
  EXPECT_EQ(dialog.Values().iAfterSaveAction, 1);
  EXPECT_FALSE(dialog.chkOpenWith->isChecked());
  EXPECT_FALSE(dialog.cmbProgram->isVisibleTo(&dialog));
  // The first click turns open-with on and the second turns it off again, which leaves neither box
  // ticked: mode 0, with both program controls hidden.
  dialog.chkOpenWith->click();
  dialog.chkOpenWith->click();
  EXPECT_EQ(dialog.Values().iAfterSaveAction, 0);
  EXPECT_FALSE(dialog.cmbProgram->isVisibleTo(&dialog));
  EXPECT_FALSE(dialog.btnBrowse->isVisibleTo(&dialog));
}

TEST_F(LoadSaveDialogTest, ThresholdsOutsideTheRangeKeepTheDialogOpen) {
  Preferences values;
  // The threshold is only checked while always-downsample is on.
  values.bAlwaysDownsample = 1;
  CPKPrefDlg dialog(values);
  // Zero, one past the top and an empty text are each refused with one message. result() stays 0,
  // so accept() did not close the dialog.
  for (const char* text : {"0", "50001", ""}) {
    // A new script for each attempt, so Asked() holds only this attempt's message.
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    dialog.edtThreshold->setText(text);
    dialog.accept();
    EXPECT_EQ(dialog.result(), 0) << text;
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.text, "Please enter an integer between 1 and 50000.");
  }
  // 50000 is the top of the range and is accepted and stored.
  dialog.edtThreshold->setText("50000");
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Values().iDownsampleLimitZ, 50000);
}

TEST_F(LoadSaveDialogTest, OkWithoutChangesWritesEveryValue) {
  CPallaskopDoc doc;
  doc.EditPrefs([&](Preferences& p) {
    p.sTempDir = dir.Path();
    p.sSystemFolder = dir.Path();
    p.bKeepInMemory = 1;
    p.iDownsampleLimitZ = 700;
  });
  // The key is confirmed absent first, so the value checked afterwards can only have come from
  // this OK.
  ASSERT_EQ(RegText("Keep 3D data in memory if possible"), "<missing>");
  EXPECT_TRUE(RunLoadSavePreferencesDialog(doc, nullptr, [](CPKPrefDlg& dialog) {
    dialog.accept();
    return dialog.result();
  }));
  EXPECT_EQ(RegText("Temporary directory"), dir.Path());
  EXPECT_EQ(ReadRegInt(kRegApplication, kRegPreferences, "Keep 3D data in memory if possible", -1), 1);
  EXPECT_EQ(ReadRegInt(kRegApplication, kRegPreferences, "Down-sample limit Z", -1), 700);
  // A value never set in the preferences is still written, with its default 0.
  EXPECT_EQ(ReadRegInt(kRegApplication, kRegPreferences, "Load 3D data automatically", -1), 0);
  // The program's own sub-folder was made and is used; the registry keeps the folder chosen.
  EXPECT_EQ(doc.Prefs().sTempDir, dir.File("Pallaskop"));
  EXPECT_TRUE(platform::IsFolder(dir.File("Pallaskop")));
}

TEST_F(LoadSaveDialogTest, ResizeOffKeepsTheLimitAndTheMethod) {
  CPallaskopDoc doc;
  doc.EditPrefs([&](Preferences& p) {
    p.sTempDir = p.sSystemFolder = dir.Path();
    p.bAlwaysDownsample = 1;
    p.iDownsampleLimitZ = 700;
    // The method is set both in the preferences and in the dataset, so the test can check that
    // neither moves.
    p.iDownsampleMethodPref = MutableDataset(doc).iDownsampleMethod = 1;
  });
  RunLoadSavePreferencesDialog(doc, nullptr, [](CPKPrefDlg& dialog) {
    // The new threshold and the unticked averaging box are both changes that switching resize off
    // must not keep.
    dialog.edtThreshold->setText("900");
    dialog.chkAveraging->setChecked(false);
    dialog.chkResize->click();
    // With resize off the threshold box is disabled, and the limit stays 700 although 900 was
    // typed.
    EXPECT_FALSE(dialog.edtThreshold->isEnabled());
    dialog.accept();
    return dialog.result();
  });
  EXPECT_EQ(doc.Prefs().bAlwaysDownsample, 0);
  EXPECT_EQ(doc.Prefs().iDownsampleLimitZ, 700);
  EXPECT_EQ(doc.Dataset().iDownsampleMethod, 1);
  EXPECT_EQ(doc.Prefs().iDownsampleMethodPref, 1);
}

TEST_F(LoadSaveDialogTest, NewSystemFolderGetsTheIniFilesItLacks) {
  const std::string oldFolder = dir.File("old"), newFolder = dir.File("new");
  ::mkdir(oldFolder.c_str(), 0755);
  ::mkdir(newFolder.c_str(), 0755);
  // The old folder holds two ini files with differently cased extensions, a text file, and a
  // PK_Annotation.ini that clashes with one the new folder already has.
  WriteText(oldFolder + "/PK_Annotation.ini", "[old]\r\n");
  WriteText(oldFolder + "/a.ini", "[a]\r\n");
  WriteText(oldFolder + "/B.INI", "[b]\r\n");
  WriteText(oldFolder + "/notes.txt", "x");
  WriteText(newFolder + "/PK_Annotation.ini", "[mine]\r\nkeep=1\r\n");
  // A byte-for-byte copy of the new folder's own PK_Annotation.ini, to compare with after the
  // dialog closes.
  WriteText(dir.File("before.ini"), "[mine]\r\nkeep=1\r\n");
  CPallaskopDoc doc;
  doc.EditPrefs([&](Preferences& p) {
    p.sTempDir = dir.Path();
    p.sSystemFolder = oldFolder;
  });
  RunLoadSavePreferencesDialog(doc, nullptr, [&](CPKPrefDlg& dialog) {
    platform::PromptScript script;
    script.AnswerFolder(newFolder);
    dialog.OnSystemFolder();
    EXPECT_EQ(script.Asked()[0].folder.title, "Select a folder for system files");
    EXPECT_EQ(dialog.edtSystemFolder->text().toStdString(), newFolder);
    dialog.accept();
    return dialog.result();
  });
  EXPECT_EQ(doc.Prefs().sSystemFolder, newFolder);
  // cmp compares raw bytes, CRLF included, so an exit code of 0 means the existing file was not
  // overwritten.
  const auto cmp = testing_support::RunTool({"cmp", dir.File("before.ini"), newFolder + "/PK_Annotation.ini"});
  EXPECT_EQ(cmp.exitCode, 0) << cmp.out;
  EXPECT_EQ(ReadText(newFolder + "/a.ini"), "[a]\r\n");
  EXPECT_EQ(ReadText(newFolder + "/B.INI"), "[b]\r\n");
  // Only ini files are carried over, matched without regard to case; notes.txt is not.
  EXPECT_FALSE(platform::PathExists(newFolder + "/notes.txt"));
  // Three files: the kept PK_Annotation.ini plus the two copied ones, and nothing else.
  EXPECT_EQ(platform::FindFiles(newFolder, "*").size(), 3u) << "a temporary file was left";
}

TEST_F(LoadSaveDialogTest, ProgramPathIsSavedOnlyWhereTheProgramIs) {
  const std::string with = dir.File("with"), without = dir.File("without");
  ::mkdir(with.c_str(), 0755);
  ::mkdir(without.c_str(), 0755);
  // Only the "with" folder holds an executable named Anavo.
  WriteText(with + "/Anavo", "#!/bin/sh\n");
  ::chmod((with + "/Anavo").c_str(), 0755);
  // In both passes the document's path becomes the chosen file's folder, but the registry gets it
  // only when that folder holds the program.
  for (const std::string& folder : {without, with}) {
    CPallaskopDoc doc;
    doc.EditPrefs([&](Preferences& p) {
      p.sTempDir = p.sSystemFolder = dir.Path();
      p.iAfterSaveAction = 3;
    });
    RunLoadSavePreferencesDialog(doc, nullptr, [&](CPKPrefDlg& dialog) {
      platform::PromptScript script;
      // The chooser returns a file, and its folder is what gets kept.
      script.AnswerFile({folder + "/anything"});
      dialog.btnBrowse->click();
      EXPECT_EQ(script.Asked()[0].file.title, "Select folder where Anavo.exe is located.");
      dialog.accept();
      return dialog.result();
    });
    EXPECT_EQ(doc.Prefs().sAnavoPath, folder);
    // RegText reads "<missing>" when the value was never written.
    EXPECT_EQ(RegText("Anavo path"), folder == with ? with : "<missing>");
  }
}

// Ticking a box and then rejecting returns false and leaves the registry and the preferences as
// they were. sTempDir also stays the chosen folder rather than becoming its "Pallaskop"
// sub-folder, as it does after OK.
TEST_F(LoadSaveDialogTest, CancelChangesNothing) {
  CPallaskopDoc doc;
  doc.EditPrefs([&](Preferences& p) { p.sTempDir = p.sSystemFolder = dir.Path(); });
  const std::string stored = RegText("Temporary directory");
  const int32_t animation = doc.Prefs().bAutoAnimation;
  EXPECT_FALSE(RunLoadSavePreferencesDialog(doc, nullptr, [](CPKPrefDlg& dialog) {
    dialog.chkAnimation->click();
    dialog.reject();
    return dialog.result();
  }));
  EXPECT_EQ(RegText("Temporary directory"), stored);
  EXPECT_EQ(doc.Prefs().bAutoAnimation, animation);
  EXPECT_EQ(doc.Prefs().sTempDir, dir.Path());
}

}  // namespace
