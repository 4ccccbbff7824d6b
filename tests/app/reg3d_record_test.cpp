// The 3D registration pane's co-registration record with the real view and document: Keep and Reload,
// a log that cannot be written, the copy of the target log, the VOI through the reference's log and a
// VOI list file, the pick-up at Load, " Load ..." through COpenTransParamDlg, and the options dialog.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "dataset/settings.h"
#include "platform/paths.h"
#include "qt_drive.h"
#include "document/preferences_store.h"
#include "reg3d_pane_fixture.h"
#include "registration/open_trans_param_dlg.h"
#include "registration/reg_option_dlg.h"
#include "test_support.h"

namespace {

using reg3d::kReference;
using reg3d::kTarget;

// Reads the whole file as raw bytes, so the CRLF line ends that the log checks below look for are
// kept; a file that cannot be opened gives an empty string.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Helpers that drive the pane through its own session, buttons and the view's VOI prompt, so each
// test sees what a person's clicks would leave behind.
class Reg3DRecordTest : public Reg3DPaneTest {
 protected:
  // Writes straight into the session's transform, skipping the edit boxes; the shift is in the
  // pane's pixel units, which Keep turns into micrometres in the log.
  void SetTransform(float x, float alpha) {
    dlg->Session().regTransform.shiftX = x;
    dlg->Session().regTransform.alpha = alpha;
  }
  // The keep/load option is set before the click because the button's handler reads it; the tests
  // use 0 for the default logs and 2 for "Flexible".
  void Keep(int option) {
    dlg->Session().options.keepLoadOption = option;
    QTest::mouseClick(static_cast<QPushButton*>(dlg->Control(kIdKeep)), Qt::LeftButton);
  }
  // The VOI lives as one ROI box per pane, returned in the order X-Y, X-Z, Y-Z, so a whole VOI
  // compares as three rectangles.
  std::array<IRect, 3> Boxes() {
    return {View().paneTra.Model().roi.rect, View().paneCor.Model().roi.rect, View().paneSag.Model().roi.rect};
  }
  // IRect is compared field by field here.
  static bool Same(const IRect& a, const IRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  }
  // The script must exist before OnModifyVoiAll runs, because the prompt takes its answers from
  // it; offset and size are each a space-separated x y z triple.
  void SetVoi(const char* offset, const char* size) {
    platform::PromptScript script;
    script.AnswerValues(platform::kIdOk, {offset, size});
    View().OnModifyVoiAll(0, 0);
  }
};

TEST_F(Reg3DRecordTest, KeepThenReloadAndAReadOnlyLog) {
  PreloadAndLoad();
  ASSERT_TRUE(dlg->ImagesLoaded());
  SetTransform(2.5f, 10.0f);
  // Option 0 writes the transform into the target's own log, tar.log, whose existing sections must
  // survive the write.
  Keep(0);
  EXPECT_EQ(StateText(), "Registration parameters are saved in tar.log.");
  reg3d::RegistrationRecord r;
  const std::string ref = data.File("ref0000.tif");
  ASSERT_TRUE(reg3d::ReadRegistrationRecord(r, data.File("tar.log"), &ref, false, 4));
  EXPECT_FLOAT_EQ(r.values[0], 25.0f);  // 2.5 pixels of 10 um
  // The [System] section of the scanner log is still there, with its CRLF line ends, after the
  // record was added.
  EXPECT_NE(ReadText(data.File("tar.log")).find("[System]\r\nScanner=TARVOLT1172A\r\n"), std::string::npos);

  // Reset first, so the values checked after Reload can only have come from the log.
  dlg->OnReset();
  dlg->OnReload();
  EXPECT_EQ(StateText(), "Registration parameters loaded from the log file.");
  EXPECT_FLOAT_EQ(Transform().shiftX, 2.5f);
  EXPECT_FLOAT_EQ(Transform().alpha, 10.0f);
  // The shift edit box shows the reloaded value with three decimals.
  EXPECT_EQ(static_cast<QLineEdit*>(dlg->Control(kIdShiftX))->text(), "2.500");

  // A log that cannot be written keeps its old record and says so.
  SetTransform(7.0f, 0.0f);
  ::chmod(data.File("tar.log").c_str(), 0444);
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    Keep(0);
    // The one message box is the notice that the save failed; answering it lets Keep return.
    ASSERT_EQ(script.Asked().size(), 1u);
  }
  ::chmod(data.File("tar.log").c_str(), 0644);
  EXPECT_EQ(StateText(), "Registration parameters could not be saved in tar.log.");
  // Reading again with no reference path still finds the record written by the first Keep.
  ASSERT_TRUE(reg3d::ReadRegistrationRecord(r, data.File("tar.log"), nullptr, false, 4));
  // The refused write left the old 2.5-pixel record, 25 um, in place.
  EXPECT_FLOAT_EQ(r.values[0], 25.0f);

  // A record of a flipped target: Reload asks, No leaves the transform and the flip as they are.
  WriteIniInt(data.File("tar.log"), "Co-registration", "Target image flip in X", 1);
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdNo);
    // The record now says the target was flipped in X while the check box is clear, so Reload asks
    // before taking anything.
    dlg->OnReload();
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.text,
              "Flip option in the log file does not match current setting!\n  Target image was previously flipped in "
              "X. \nDo you still want to load the parameters?");
  }
  // 7.0 is the shift set before the refused Keep, kept because the answer was No.
  EXPECT_FLOAT_EQ(Transform().shiftX, 7.0f);
  EXPECT_FALSE(static_cast<QCheckBox*>(dlg->Control(kIdFlipX))->isChecked());

  // A record whose numbers are not finite is none.
  WriteIniString(data.File("tar.log"), "Co-registration", "Rigid transformation parameters",
                 "nan, 0, 0, 0, 0, 0, 1, 1, 1");
  // A single non-finite value makes Reload treat the whole record as absent.
  dlg->OnReload();
  EXPECT_EQ(StateText(), "No registration parameters found in the  log file.");
  EXPECT_FLOAT_EQ(Transform().shiftX, 7.0f);
}

// A link to the target log, offered as the copy's destination, must not let the copy write through
// to tar.log.
TEST_F(Reg3DRecordTest, CopiesOfTheTargetLogNeverReplaceIt) {
  PreloadAndLoad();
  SetTransform(1.0f, 0.0f);
  const std::string link = data.File("link.log");
  ASSERT_EQ(::symlink(data.File("tar.log").c_str(), link.c_str()), 0);
  // "Flexible": No to the defaults, then an extra copy of the transform only.
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdNo);
    // The empty value list with check states {1, 0} asks for an extra copy of the transform only,
    // and the next answer names the copy's file.
    script.AnswerValues(platform::kIdOk, {}, {1, 0});
    script.AnswerFile({link});
    Keep(2);
    EXPECT_TRUE(script.Failures().empty());
  }
  EXPECT_EQ(StateText(), "Reg parameters are saved in TAR log; VOI in REF log.");
  struct stat st {};
  // lstat rather than stat, so the link itself is examined and not the file it points to.
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));  // nothing was copied onto the target log through its link
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdNo);
    script.AnswerValues(platform::kIdOk, {}, {1, 0});
    // An ordinary new file as the destination does receive the copy.
    script.AnswerFile({data.File("tar_Copy.log")});
    Keep(2);
  }
  // The copy matches the target log byte for byte.
  EXPECT_EQ(ReadText(data.File("tar_Copy.log")), ReadText(data.File("tar.log")));
}

TEST_F(Reg3DRecordTest, VoiOutAndBackThroughTheLogAndAListFile) {
  PreloadAndLoad();
  // A VOI set away from the origin, so a round trip that lost the offset would show.
  SetVoi("10 5 20", "30 20 30");
  const std::array<IRect, 3> kept = Boxes();
  std::string messages;
  // messages collects the reasons for a failure and is streamed into the assertion's output.
  ASSERT_TRUE(dlg->KeepRegistrationRecord(messages, 0, 1, false)) << messages;
  EXPECT_NE(ReadText(data.File("ref.log")).find("Last-used 3D Registration VOI="), std::string::npos);
  // The same VOI also goes to a VOI list file, the second source tried below.
  ASSERT_TRUE(dlg->WriteRegistrationVoi(messages, data.File("boxes.vlf"), false)) << messages;

  // Before each import the boxes are reset to an 8-voxel cube at the origin, so an import that did
  // nothing fails the comparison.
  for (const std::string& file : {data.File("ref.log"), data.File("boxes.vlf")}) {
    SCOPED_TRACE(file);
    SetVoi("0 0 0", "8 8 8");
    ASSERT_TRUE(dlg->ImportRegistrationVoi(messages, file)) << messages;
    const std::array<IRect, 3> back = Boxes();
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(Same(back[i], kept[i])) << i;
  }
  // Loading the record back with the VOI in place adds no message.
  dlg->LoadRegistrationRecord(messages, 0, 1, false);
  EXPECT_EQ(messages, "");

  // "Hide VOI" keeps no VOI, with the reason in a box; a missing target log loads nothing, the VOI neither.
  dlg->Session().voiDisplay = 1;
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    // voiDisplay 1 is "Hide VOI"; the box shown is the reason the VOI cannot be kept.
    EXPECT_FALSE(dlg->KeepRegistrationRecord(messages, 0, 1, true));
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.text, "VOI is not active!\n");
  }
  // The return value is false and messages still names the reference log that was not written.
  EXPECT_EQ(messages, "Failed to save VOI in the log of reference image (default): ref.log.\n");
  dlg->Session().voiDisplay = 0;
  ASSERT_EQ(::unlink(data.File("tar.log").c_str()), 0);
  SetVoi("1 1 1", "9 9 9");
  const std::array<IRect, 3> unchanged = Boxes();
  // With tar.log removed, the load reports the full path of the missing file and leaves the VOI
  // alone.
  dlg->LoadRegistrationRecord(messages, 1, 1, false);
  EXPECT_EQ(messages, "Given/requested file is not found: " + data.File("tar.log") + ".\n");
  EXPECT_TRUE(Same(Boxes()[0], unchanged[0]));

  // Refused, the boxes staying: another extension, a VOI beyond the volume, an extent of 0.
  SetVoi("0 0 0", "8 8 8");
  const std::array<IRect, 3> before = Boxes();
  // boxes.txt is never created: the extension alone refuses it, before any read.
  EXPECT_FALSE(dlg->ImportRegistrationVoi(messages, data.File("boxes.txt")));
  EXPECT_EQ(messages, "Input file boxes.txt has unexpected extension.  \nAcceptable extensions are:  vlf and log.");
  const char* records[] = {"300.000000, 50.000000, 200.000000; 400.000000, 200.000000, 300.000000; 640.000000, "
                           "640.000000, 640.000000",
                           "100.000000, 50.000000, 200.000000; 300.000000, 200.000000, 300.000000; 0.000000, "
                           "640.000000, 640.000000"};
  // Each bad record is written into the reference log's VOI key and must be refused with the same
  // message, leaving all three boxes as they were.
  for (const char* record : records) {
    WriteIniString(data.File("ref.log"), "Co-registration", "Last-used 3D Registration VOI", record);
    EXPECT_FALSE(dlg->ImportRegistrationVoi(messages, data.File("ref.log"))) << record;
    EXPECT_EQ(messages, "Invalid VOI definition (outside of maximum image dimension.\n");
    const std::array<IRect, 3> now = Boxes();
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(Same(now[i], before[i]));
  }
}

// The view's "Modify VOI" prompt in the registration mode saves the VOI to a file and loads it back
// through the pane, with the frame made before its document as the program makes it.
TEST_F(Reg3DRecordTest, TheViewsVoiPromptSavesAndLoadsThroughThePane) {
  PreloadAndLoad();
  SetVoi("10 5 20", "30 20 30");
  const std::array<IRect, 3> kept = Boxes();
  const std::string file = data.File("view_boxes.vlf");
  {
    platform::PromptScript script;
    // Check states {0, 1} choose the save branch of the view's prompt, which then opens a file
    // dialog.
    script.AnswerValues(platform::kIdOk, {}, {0, 1});  // "Save VOI in a file"
    script.AnswerFile({file});
    View().OnModifyVoiAll(0, 0);
    EXPECT_TRUE(script.Failures().empty());
    // Two prompts in all: the choice, then the file dialog whose title is checked.
    ASSERT_EQ(script.Asked().size(), 2u);
    EXPECT_EQ(script.Asked()[1].file.title, "Save VOI definition in a VLF file (*.vlf)");
  }
  EXPECT_TRUE(platform::IsFile(file));
  // Saving from the view also writes the VOI into the reference log.
  EXPECT_NE(ReadText(data.File("ref.log")).find("Last-used 3D Registration VOI="), std::string::npos);
  SetVoi("0 0 0", "8 8 8");
  {
    platform::PromptScript script;
    // Check states {1, 0} choose loading, from the file just written.
    script.AnswerValues(platform::kIdOk, {}, {1, 0});  // "Load VOI from a file"
    script.AnswerFile({file});
    View().OnModifyVoiAll(0, 0);
    EXPECT_TRUE(script.Failures().empty());
  }
  const std::array<IRect, 3> back = Boxes();
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(Same(back[i], kept[i])) << i;
}

TEST_F(Reg3DRecordTest, PickUpAtLoadAsksAboutTheFlips) {
  const std::string ref = data.File("ref0000.tif");
  // The record is written before any load, so Load finds it in tar.log; its flag says the target
  // was flipped in X.
  auto record = [&] {
    ASSERT_TRUE(reg3d::WriteRegistrationRecord(data.File("tar.log"), ref,
                                               "30.000000, -20.000000, 10.000000, 0.000000, 0.000000, 0.000000, "
                                               "1.000000, 1.000000, 1.000000",
                                               true, false));
  };
  record();
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdNo);
    // The question about the flip is asked during the load itself, so the load runs inside the
    // script's scope.
    PreloadAndLoad();
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_NE(script.Asked()[0].message.text.find("\n  Target image was previously flipped in X. \nModify the current "
                                                  "flip option?"),
              std::string::npos);
  }
  // No leaves the session at the identity transform and the flip box clear.
  EXPECT_TRUE(dlg->Session().IsIdentity());
  EXPECT_FALSE(static_cast<QCheckBox*>(dlg->Control(kIdFlipX))->isChecked());

  // Again from the pre-loaded sides: Yes sets the flip and takes the transform.
  dlg->ResetSession();
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdYes);
    PreloadAndLoad();
  }
  EXPECT_TRUE(static_cast<QCheckBox*>(dlg->Control(kIdFlipX))->isChecked());
  EXPECT_TRUE(dlg->Session().flipX);
  // The recorded 30 um and -20 um become 3.0 and -2.0 pixels at the 10 um pixel size.
  EXPECT_FLOAT_EQ(Transform().shiftX, 3.0f);
  EXPECT_FLOAT_EQ(Transform().shiftY, -2.0f);
}

// A record whose shift would put the target far out of the volume (finite, but beyond what the shift
// edits take) is none: Load picks up nothing and Reload finds nothing, and the target stays in view.
TEST_F(Reg3DRecordTest, ARecordShiftBeyondTheVolumeIsNone) {
  // Both values are finite, but far beyond any shift the edit boxes take.
  const std::string ref = data.File("ref0000.tif");
  for (const char* values : {"1e30, 0, 0, 0, 0, 0, 1, 1, 1", "0, 0, -3.4e38, 0, 0, 0, 1, 1, 1"}) {
    SCOPED_TRACE(values);
    ASSERT_TRUE(reg3d::WriteRegistrationRecord(data.File("tar.log"), ref, values, false, false));
    // Only the first pass loads; the second reuses the loaded images, so its value is met only
    // through Reload.
    if (!dlg->ImagesLoaded()) PreloadAndLoad();
    ASSERT_TRUE(dlg->ImagesLoaded());
    EXPECT_TRUE(dlg->Session().IsIdentity());
    SetTransform(7.0f, 0.0f);
    dlg->OnReload();
    EXPECT_EQ(StateText(), "No registration parameters found in the  log file.");
    EXPECT_FLOAT_EQ(Transform().shiftX, 7.0f);
    EXPECT_FLOAT_EQ(Transform().shiftZ, 0.0f);
    // Reset so the next pass starts again from the identity transform.
    dlg->OnReset();
  }
}

TEST_F(Reg3DRecordTest, LoadThroughTheRecordDialog) {
  PreloadAndLoad();
  const std::string other = data.File("other.log");
  // The two flags appear in rows 6 and 7 of the dialog, and the reference path in row 8, shown as
  // written even though no such file exists.
  ASSERT_TRUE(reg3d::WriteRegistrationRecord(other, "/far/away/scan0000.tif",
                                             "50.000000, 0.000000, 0.000000, 12.500000, 0.000000, 0.000000, 1.000000, "
                                             "1.000000, 1.000000",
                                             false, true));
  // The dialog shows the record of the file it is given.
  platform::FileDialogRequest request;
  request.title = "Load transformation parameters from a log file (*.log)";
  request.filter = "Log files (*.log)|*.log|All Files (*.*)|*.*||";
  request.fileName = other;
  // The dialog reads and shows the record of the file named in the request as soon as it is built;
  // present tells whether a record was found.
  COpenTransParamDlg shown(request, dlg);
  ASSERT_TRUE(shown.present);
  auto cell = [&shown](int row) { return shown.list->item(row, 1)->text().toStdString(); };
  EXPECT_EQ(shown.list->item(0, 0)->text(), "Shift in X (um)");
  // The recorded shift is shown in micrometres with three decimals.
  EXPECT_EQ(cell(0), "50.000");
  EXPECT_EQ(cell(3), "12.500");
  EXPECT_EQ(cell(6), "No");
  EXPECT_EQ(cell(7), "Yes");
  EXPECT_EQ(cell(8), "/far/away/scan0000.tif");
  shown.resize(760, 620);
  shown.show();
  QApplication::processEvents();
  shown.grab().save(QString::fromStdString(testing_support::ScreenshotPath("open_trans_param_dlg.png")));
  // The reference log has no record, so the dialog clears its flag and fills its cells with "---".
  shown.ShowFile(data.File("ref.log"));  // no record
  EXPECT_FALSE(shown.present);
  EXPECT_EQ(cell(0), "---");

  // " Load ..." with "Flexible": the transform from the chosen file, the VOI not asked for.
  dlg->Session().options.keepLoadOption = 2;
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdNo);
    script.AnswerValues(platform::kIdOk, {}, {1, 0});
    script.AnswerFile({other});
    // With "Flexible" the Reload button becomes " Load ...", which asks the same questions as Keep
    // and then the file to load from.
    QTest::mouseClick(static_cast<QPushButton*>(dlg->Control(kIdReload)), Qt::LeftButton);
    EXPECT_TRUE(script.Failures().empty());
  }
  // The 50 um of the chosen file becomes 5.0 pixels; its fourth value, 12.5, becomes alpha.
  EXPECT_FLOAT_EQ(Transform().shiftX, 5.0f);
  EXPECT_FLOAT_EQ(Transform().alpha, 12.5f);
  // Only the first 47 characters are compared, because the status text goes on after the file
  // name.
  EXPECT_EQ(StateText().substr(0, 47), "Registration parameters loaded from: other.log.");
}

TEST_F(Reg3DRecordTest, OptionsReachThePaneAndThePreferences) {
  PreloadAndLoad();
  // The callback runs while the modal dialog is shown, which is why all the checks and edits
  // happen inside it.
  testing_support::WhenShown<CRegOptionDlg> options([](CRegOptionDlg& shown) {
    CRegOptionDlg* dialog = &shown;
    EXPECT_EQ(dialog->shiftStep->text(), "0.5");
    EXPECT_EQ(dialog->rotationStep->text(), "2.0");
    EXPECT_EQ(dialog->previewDimension->text(), "128");
    dialog->grab().save(QString::fromStdString(testing_support::ScreenshotPath("reg_option_dlg_3d.png")));
    // An empty entry keeps the dialog open.
    dialog->shiftRange->setText("");
    {
      platform::PromptScript script;
      script.AnswerMessage(platform::kIdOk);
      // With the shift range empty, accept shows the message and leaves the dialog open, as
      // checked just below.
      dialog->accept();
      ASSERT_EQ(script.Asked().size(), 1u);
      EXPECT_EQ(script.Asked()[0].message.text, "Empty or invalid for: \nshift-range ");
    }
    EXPECT_TRUE(dialog->isVisible());
    dialog->shiftRange->setText("12");
    dialog->iterations->setText("5");
    dialog->previewDimension->setText("256");
    dialog->strategy->setCurrentIndex(1);
    dialog->accept();
  });
  QTest::mouseClick(static_cast<QPushButton*>(dlg->Control(kIdOptions)), Qt::LeftButton);
  // The callback ran once, for the one time the dialog was shown.
  ASSERT_EQ(options.Acted(), 1);
  EXPECT_FLOAT_EQ(dlg->Session().options.shiftRange, 12.0f);
  EXPECT_EQ(dlg->Session().options.pseudo3DIterations, 5);
  EXPECT_EQ(dlg->Session().options.strategy, 1);
  // The preview dimension, strategy and iteration count are also stored in the document's
  // preferences, besides the session.
  EXPECT_EQ(doc.Prefs().iRegPreviewDim, 256);
  EXPECT_EQ(doc.Prefs().iRegStrategy3D, 1);
  EXPECT_EQ(doc.Prefs().iRegPseudo3DIterations, 5);
  // Through the registry and back.
  Preferences saved = doc.Prefs();
  SavePreferences(saved, false);
  Preferences read;
  // Reading back from the test's folder path gives the values just saved.
  ReadPreferences(read, data.Path());
  EXPECT_EQ(read.iRegPreviewDim, 256);
  EXPECT_EQ(read.iRegStrategy3D, 1);
  EXPECT_EQ(read.iRegPseudo3DIterations, 5);
  // The steps, which were left unchanged in the dialog, also survive the round trip with the
  // values it showed.
  EXPECT_FLOAT_EQ(read.fRegShiftStep, 0.5f);
  EXPECT_FLOAT_EQ(read.fRegRotationStep, 2.0f);
}

TEST_F(Reg3DRecordTest, DataInformationOfPreloadedAndLoadedSessions) {
  {
    platform::PromptScript script;
    script.AnswerFile({data.File("ref0000.tif")});
    // Double-clicking row 0 with a file chosen pre-loads the reference only; nothing is loaded
    // yet.
    DoubleClickRow(0);
  }
  CRegDataInfoDlg info(dlg);
  // The source is a function, so each OnInitDialog reads the session as it is at that moment.
  info.source = [this] { return dlg->Session().DataInfo(); };
  info.OnInitDialog();
  auto row = [&info](int r) {
    std::string s;
    for (int c = 0; c < 4; ++c) s += info.list->item(r, c)->text().toStdString() + "|";
    return s;
  };
  // The four columns are the row name, then three value columns; only the last one is filled
  // before Load.
  EXPECT_EQ(row(0), "Prefix|---|- not loaded -|ref|");
  EXPECT_EQ(row(2), "Pixel (um)|---|---|10.000 x 10.000|");
  PreloadAndLoad();
  info.OnInitDialog();
  EXPECT_EQ(row(1), "X x Y|64 x 64|64 x 64|64 x 64|");
  // The asterisk marks the ratio relative to the reference's original pixel size, as the note
  // explains.
  EXPECT_EQ(row(3), "Pixel (ratio)|1.0 x 1.0*|1.0 x 1.0|1.0 x 1.0|");
  EXPECT_EQ(row(4), "Z-range|[0-63](64 slices)|[0-63](step: 1)|[0-63](step: 1)|");
  EXPECT_EQ(info.note->text(), "*Relative to original pixel size in reference volume (the common pixel size)");
  info.resize(600, 260);
  info.show();
  QApplication::processEvents();
  info.grab().save(QString::fromStdString(testing_support::ScreenshotPath("reg_data_info_dlg_3d.png")));
}

}  // namespace
