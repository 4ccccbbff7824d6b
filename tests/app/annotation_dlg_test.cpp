/*
 * Tests CAnnotationDlg on a real document whose annotation settings file lives in a temporary
 * folder. SetUp saves a settings block, reads it into the document and gives the file an old time,
 * so each test can tell from the file's time and bytes whether OK, Apply, Load or Save As rewrote
 * it. PromptScript answers the dialog's prompts in order and records what was asked, and
 * RecordingAnnotationHost lists the host calls. A shown 3D dataset adds a log file, which receives
 * the remarks.
 */
#include "app/annotation_dlg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <cstring>

#include "document/annotation_settings.h"
#include "document/doc_access.h"
#include "document/pallaskop_doc.h"
#include "platform/paths.h"
#include "platform/qt/prompt_service.h"
#include "test_support.h"
#include "ui/color_static.h"

namespace {

using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteText;

// Keeps the host calls in the order the dialog makes them.
class RecordingAnnotationHost : public AnnotationHost {
 public:
  void RefreshAnnotationLayout() override { calls.push_back("RefreshLayout"); }
  void RepaintViews() override { calls.push_back("Repaint"); }
  void RedrawView() override { calls.push_back("Redraw"); }
  std::vector<std::string> calls;
};

class AnnotationDialogTest : public ::testing::Test {
 protected:
  // The system folder and the settings path point into the temporary folder before anything is
  // saved. The block gives a pane flag of 100, annotation on the views, the scale bar on, and red
  // text on a user-chosen blue background. Age comes last, so SetUp's own write already counts as
  // old.
  void SetUp() override {
    doc.EditPrefs([&](Preferences& p) {
      p.sSystemFolder = dir.Path();
      p.sAnnotationIni = dir.File("PK_Annotation.ini");
    });
    AnnotationBlock block;
    LOGFONT font{};
    font.lfHeight = -13;
    font.lfWeight = 400;
    std::strcpy(font.lfFaceName, "Liberation Sans");
    block.font = &font;
    block.paneOn = 100;
    block.onViews = 1;
    block.scaleBarOn = 1;
    block.operatorName = "Ann";
    block.textColor[0] = 255;  // red text on a user-defined blue background
    block.textColor[1] = block.textColor[2] = 0;
    block.backColor[0] = block.backColor[1] = 0;
    block.backColor[2] = 200;
    std::string error;
    ASSERT_TRUE(SaveAnnotationSettings(error, doc.Prefs().sAnnotationIni, block, nullptr));
    ASSERT_EQ(ReadDocumentAnnotationSettings(doc, error), 1) << error;
    Age(doc.Prefs().sAnnotationIni);
  }
  // Gives a file an old time, so that a rewrite shows even when its bytes come out the same.
  static void Age(const std::string& file) {
    // Access and modification times both get the same fixed old value. A later Mtime equal to it
    // shows the file was not rewritten.
    const utimbuf old{1000000000, 1000000000};
    ::utime(file.c_str(), &old);
  }
  static time_t Mtime(const std::string& file) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return st.st_mtime;
  }
  // A shown 3D dataset with its log.
  void ShowDataset() {
    // The tests expect this dataset's log at scan_rec.log, the image name without its eight
    // sequence digits and extension.
    MutableDataset(doc).ViewingMode = kView3D;
    MutableDataset(doc).nSeqDigits = 8;
    MutableDataset(doc).sFileName = dir.File("scan_rec00000010.tif");
    WriteText(dir.File("scan_rec.log"), "[System]\r\nScanner=x\r\n");
  }

  TempDir config;
  // Members are built in declaration order, so the configuration folder is redirected before the
  // document is constructed.
  testing_support::ScopedEnv env{"XDG_CONFIG_HOME", config.Path()};
  TempDir dir;
  CPallaskopDoc doc;
  RecordingAnnotationHost host;
};

// OK with nothing changed leaves the settings file's bytes and time and the log as they were, and
// still asks for one repaint.
TEST_F(AnnotationDialogTest, OkUntouchedWritesNothing) {
  ShowDataset();
  const std::string before = ReadText(doc.Prefs().sAnnotationIni);
  const std::string log = ReadText(dir.File("scan_rec.log"));
  CAnnotationDlg dialog(doc, host);
  EXPECT_TRUE(dialog.chkUserBackground->isChecked());
  EXPECT_TRUE(dialog.stcSwatch->isVisibleTo(&dialog));
  EXPECT_EQ(dialog.edtSettingsFile->text(), "PK_Annotation.ini");
  EXPECT_EQ(dialog.edtOperator->text(), "Ann");
  dialog.accept();
  EXPECT_EQ(ReadText(doc.Prefs().sAnnotationIni), before);
  EXPECT_EQ(Mtime(doc.Prefs().sAnnotationIni), 1000000000);
  EXPECT_EQ(ReadText(dir.File("scan_rec.log")), log);
  EXPECT_EQ(host.calls, std::vector<std::string>{"Repaint"}) << "OK repaints the views as Apply does";
}

// Changing only a remark appends a [User remarks] section to the log, while the settings file
// keeps its old time.
TEST_F(AnnotationDialogTest, RemarkOnlyChangeWritesTheLogNotTheSettings) {
  ShowDataset();
  CAnnotationDlg dialog(doc, host);
  dialog.edtRemarks[1]->setText("second line");
  dialog.accept();
  EXPECT_EQ(doc.Dataset().annotation.remarks[1], "second line");
  EXPECT_EQ(Mtime(doc.Prefs().sAnnotationIni), 1000000000);
  EXPECT_EQ(ReadText(dir.File("scan_rec.log")),
            "[System]\r\nScanner=x\r\n[User remarks]\r\nRemarks Line 2=second line\r\n");
}

// The click turns the scale bar from 1 to 0, so OK writes both the settings file and the log.
TEST_F(AnnotationDialogTest, ASettingChangeIsWrittenWithTheRemarks) {
  ShowDataset();
  CAnnotationDlg dialog(doc, host);
  dialog.chkScaleBar->click();
  dialog.edtRemarks[0]->setText("first");
  dialog.accept();
  EXPECT_EQ(doc.Dataset().annotation.scaleBarOn, 0);
  EXPECT_NE(ReadText(doc.Prefs().sAnnotationIni).find("Scale Bar On/Off=0\r\n"), std::string::npos);
  EXPECT_NE(ReadText(dir.File("scan_rec.log")).find("Remarks Line 1=first\r\n"), std::string::npos);
}

// Each click switches the other background box off. The user background shows the swatch and the
// chosen blue, and transparency shows the automatic background for the text colour. Each click
// adds one change to the counter.
TEST_F(AnnotationDialogTest, TransparentAndUserBackgroundExcludeEachOther) {
  CAnnotationDlg dialog(doc, host);
  const platform::ColorRef blue = platform::MakeColorRef(0, 0, 200);
  EXPECT_EQ(dialog.stcSample->crBack, blue);
  dialog.chkTransparent->click();
  EXPECT_FALSE(dialog.chkUserBackground->isChecked());
  EXPECT_FALSE(dialog.stcSwatch->isVisibleTo(&dialog));
  EXPECT_EQ(dialog.stcSample->crBack, AutoBackground(dialog.stcSample->crText));
  EXPECT_EQ(dialog.ChangeCounter(), 1);
  dialog.chkUserBackground->click();
  EXPECT_FALSE(dialog.chkTransparent->isChecked());
  EXPECT_TRUE(dialog.stcSwatch->isVisibleTo(&dialog));
  EXPECT_EQ(dialog.stcSample->crBack, blue);
  EXPECT_EQ(dialog.ChangeCounter(), 2);
}

// The loaded file has a pane flag of 1, but the document ends with 1 in the 3D modes and 100 in
// the others. The settings path is reset in each round, because loading switches it to the loaded
// file, and a load counts as no change.
TEST_F(AnnotationDialogTest, LoadingSetsThePaneFlagForTheViewingMode) {
  const std::string other = dir.File("other.ini");
  AnnotationBlock block;
  block.paneOn = 1;
  block.showScanner = 1;
  std::string error;
  ASSERT_TRUE(SaveAnnotationSettings(error, other, block, nullptr));
  // The pane is drawn where the three views are shown, the 3D registration among them, as the document's
  // own refresh of the annotation decides.
  const std::vector<std::pair<int32_t, int>> modes{{kViewNone, 100},  {kView2D, 100},     {kView3D, 1},
                                                   {kView3DVoi, 1},   {kView2DReg, 100},  {kView3DReg, 1},
                                                   {kView2DFusion, 100}, {kView3DFusion, 1}};
  for (const auto& [mode, flag] : modes) {
    SCOPED_TRACE(mode);
    MutableDataset(doc).ViewingMode = mode;
    doc.EditPrefs([&](Preferences& p) { p.sAnnotationIni = dir.File("PK_Annotation.ini"); });
    CAnnotationDlg dialog(doc, host);
    platform::PromptScript script;
    script.AnswerFile({other});
    dialog.OnLoad();
    EXPECT_EQ(doc.Dataset().annotation.paneOn, flag);
    EXPECT_EQ(doc.Prefs().sAnnotationIni, other);
    EXPECT_TRUE(dialog.chkScanner->isChecked());
    EXPECT_EQ(dialog.ChangeCounter(), 0);
  }
}

// Two prompts are expected, the file choice and the error. The document's settings and the
// settings path both stay as before.
TEST_F(AnnotationDialogTest, AFileThatFailsToLoadChangesNothing) {
  const std::string foreign = dir.File("foreign.ini");
  WriteText(foreign, "[Personalized Annotation]\r\nScanner Name On/Off=1\r\n");
  CAnnotationDlg dialog(doc, host);
  platform::PromptScript script;
  script.AnswerFile({foreign}).AnswerMessage(platform::kIdOk);
  dialog.OnLoad();
  ASSERT_EQ(script.Asked().size(), 2u);
  EXPECT_EQ(script.Asked()[1].message.text,
            "\nFile is not identified as a setting file for annotation!\nFailed loading. Previous setting is not "
            "altered.");
  EXPECT_EQ(doc.Dataset().annotation.showScanner, 0);
  EXPECT_EQ(doc.Prefs().sAnnotationIni, dir.File("PK_Annotation.ini"));
}

// A .txt name is refused and "Try again?" is answered yes, then an .ini name is chosen and the
// copy is confirmed. The saved file carries the document's last applied showObject = 1, and cmp
// confirms that the copy in the system folder is identical.
TEST_F(AnnotationDialogTest, SaveAsAsksForAnIniNameAndCopiesOverTheDefault) {
  const std::string chosen = dir.File("mine.ini");
  CAnnotationDlg dialog(doc, host);
  MutableDataset(doc).annotation.showObject = 1;  // as last applied
  platform::PromptScript script;
  script.AnswerFile({dir.File("mine.txt")}).AnswerMessage(platform::kIdYes).AnswerFile({chosen});
  script.AnswerMessage(platform::kIdOk);
  dialog.OnSaveAs();
  ASSERT_EQ(script.Asked().size(), 4u);
  EXPECT_EQ(script.Asked()[1].message.text, "Please select a file name with ini as extension. Try again?");
  EXPECT_EQ(script.Asked()[3].message.text,
            "Current settings will be saved in the selected file.\n The settings will also be copied to the system "
            "folder.\n\nContinue?\n");
  EXPECT_EQ(doc.Prefs().sAnnotationIni, chosen);
  EXPECT_EQ(dialog.edtSettingsFile->text(), "mine.ini");
  EXPECT_NE(ReadText(chosen).find("Object Name On/Off=1\r\n"), std::string::npos);
  const auto cmp = testing_support::RunTool({"cmp", chosen, dir.File("PK_Annotation.ini")});
  EXPECT_EQ(cmp.exitCode, 0) << cmp.out;
}

// Two clicks put the box back, but the change counter still makes cancel ask. No keeps the dialog
// open with result 0, and Yes closes it after one prompt.
TEST_F(AnnotationDialogTest, CancelAfterAClickAsks) {
  CAnnotationDlg dialog(doc, host);
  dialog.chkScaleBar->click();
  dialog.chkScaleBar->click();  // back as it was: still asked
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdNo);
    dialog.reject();
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.text, "There might be unsaved modifications. \nDiscard them and exit?");
    EXPECT_EQ(dialog.result(), 0);
  }
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdYes);
  dialog.reject();
  EXPECT_EQ(script.Asked().size(), 1u);
}

// Without a dataset, Apply and the remarks stay disabled even after a change, yet OK still saves
// the settings file.
TEST_F(AnnotationDialogTest, WithoutADatasetApplyAndRemarksAreDisabledButOkSaves) {
  CAnnotationDlg dialog(doc, host);
  EXPECT_FALSE(dialog.btnApply->isEnabled());
  EXPECT_FALSE(dialog.edtRemarks[0]->isEnabled());
  dialog.chkObject->click();
  EXPECT_FALSE(dialog.btnApply->isEnabled());
  dialog.accept();
  EXPECT_NE(ReadText(doc.Prefs().sAnnotationIni).find("Object Name On/Off=1\r\n"), std::string::npos);

  ShowDataset();
  CAnnotationDlg shown(doc, host);
  shown.chkObject->click();
  EXPECT_TRUE(shown.btnApply->isEnabled());
  // With a dataset shown, a change enables Apply, and Apply disables it again once written.
  shown.OnApply();
  EXPECT_FALSE(shown.btnApply->isEnabled());
  // OK asked for the repaint as well (the frame's host does nothing without a view).
  EXPECT_EQ(host.calls, (std::vector<std::string>{"Repaint", "Repaint"}));
}

TEST_F(AnnotationDialogTest, ChosenFontSizesAreKeptToEightToTwentyPoints) {
  CAnnotationDlg dialog(doc, host);
  // At these pairs 12 points is height -16, so the 8-point floor comes out as -11 and the 20-point
  // ceiling as -27.
  const std::pair<int32_t, int32_t> sizes[] = {{-8, -11}, {-40, -27}, {-16, -16}};  // 6, 30 and 12 points
  for (const auto& [chosen, kept] : sizes) {
    platform::PromptScript script;
    platform::FontSpec font{"Liberation Serif", chosen, 700};
    font.color = platform::MakeColorRef(0, 255, 0);
    script.AnswerFont(font);
    dialog.OnFont();
    EXPECT_EQ(dialog.Controls().font.lfHeight, kept);
    EXPECT_STREQ(dialog.Controls().font.lfFaceName, "Liberation Serif");
    EXPECT_EQ(dialog.Controls().textColor, platform::MakeColorRef(0, 255, 0));
  }
  // Only the last choice (-16, weight 700) reaches the document and the settings file, together
  // with its face name.
  dialog.accept();
  EXPECT_EQ(doc.Dataset().lfAnnotation.lfHeight, -16);
  EXPECT_EQ(doc.Dataset().lfAnnotation.lfWeight, 700);
  EXPECT_NE(ReadText(doc.Prefs().sAnnotationIni).find("Text Font lfFaceName=Liberation Serif\r\n"), std::string::npos);
}

}  // namespace
