// The sorting pane's gates, "Sort ", "Output dir...", the constraint and the settings buttons, with their
// prompts answered by a script, over a list-mode series written by tifffile.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QSignalBlocker>
#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "dataset/settings.h"
#include "file_size_limit.h"
#include "document/preferences_store.h"
#include "gating_dlg_fixture.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "projection_tools/gating/gating_gates.h"
#include "projection_tools/gating/gating_sort.h"
#include "projection_tools/gating/sort_constraint.h"
#include "ui/curve_win.h"

namespace {

using gating_dlg_fixture::GatingDlgTest;
using gating_dlg_fixture::kFrames;
using gating_dlg_fixture::kPositions;
using platform::FormatC;
using platform::kIdCancel;
using platform::kIdNo;
using platform::kIdOk;
using platform::kIdYes;
using testing_support::RunPython;

class GatingSortDlgTest : public GatingDlgTest {
 protected:
  void SetUp() override {
    GatingDlgTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    Start();
  }
  std::string Sorted(const char* sub) const { return dir.File(std::string("sorted/") + sub); }
  QAbstractButton* Button(int32_t id) { return static_cast<QAbstractButton*>(pane.Control(id)); }
  void GetCurve() {
    platform::PromptScript quiet;
    pane.OnGetCurve();
    ASSERT_EQ(pane.iCurveStage, 3);
  }
  // "Sort " of a lung ROI in 2 gates, answered Yes: the summary, which says that every view was sorted
  // into `folder`, where each gate holds every position's image.
  std::string SortEveryViewIntoTwoGates(const std::string& folder) {
    platform::PromptScript script;
    script.AnswerMessage(kIdYes).AnswerMessage(kIdOk);
    pane.SortListmodeByCurve();
    EXPECT_EQ(script.Asked().size(), 2u);
    if (script.Asked().size() != 2u) return {};
    const std::string summary = script.Asked()[1].message.text;
    EXPECT_EQ(summary.rfind("Data have been sorted into 2 gates and are saved in folder: " + folder + " ", 0), 0u)
        << summary;
    for (int32_t j = 0; j < 2; ++j)
      for (int32_t p = 0; p < kPositions; ++p)
        EXPECT_TRUE(platform::IsFile(folder + FormatC("/scan~#%02d02~%04d.tif", j, p)));
    return summary;
  }
  // A lung sort's record of this scan with 4 bins (values spread over the scale).
  std::string WriteLungRecord(int32_t frames = kFrames, const char* name = "scan_ImageBased_SortRecord.lst") const {
    SortRecord r;
    r.scanName = "scan";
    r.frames = frames;
    r.positions = kPositions;
    r.lowerThresholds = {0, 20, 45, 70};
    for (int32_t k = 0; k < kPositions * frames; ++k) r.values.push_back(float(k * 37 % 101) - 0.5f);
    std::filesystem::create_directories(Sorted("Image-based-lung"));
    const std::string path = Sorted("Image-based-lung/") + name;
    testing_support::WriteText(path, ComposeSortRecord(r));
    return path;
  }
};

TEST_F(GatingSortDlgTest, TheStartMakesTheSortedFolder) { EXPECT_TRUE(platform::IsFolder(dir.File("sorted"))); }

// "Sort " with 2 gates on a lung ROI: Cancel does nothing, No writes only the record, Yes sorts; a sort
// from the ROI stage processes the curve first and sorts the normalised values.
TEST_F(GatingSortDlgTest, SortWithTwoLungGatesAnsweredCancelNoAndYes) {
  ASSERT_EQ(pane.iCurveStage, 1);
  ASSERT_TRUE(pane.SetGateDivisions(2, nullptr));
  const std::string folder = Sorted("Image-based-lung");
  const std::string record = folder + "/scan_ImageBased_SortRecord.lst";
  const std::string question =
      "Listmode data will be sorted into 2 bins. Results will be saved in: \n " + folder +
      " \nA LST file containing sort information will be generated before actual sorting. \nThis file can be used "
      "later, e.g., for dual-gating. In this case, the sorted data files are not strictly necessary. \n\nDo you "
      "want to continue sorting after the LST file is generated?\n";
  {
    platform::PromptScript script;
    script.AnswerMessage(kIdCancel);
    pane.SortListmodeByCurve();
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.text, question);
    EXPECT_FALSE(platform::IsFile(record));
  }
  {
    platform::PromptScript script;
    script.AnswerMessage(kIdNo).AnswerMessage(kIdOk);
    pane.SortListmodeByCurve();
    ASSERT_EQ(script.Asked().size(), 2u);
    EXPECT_EQ(script.Asked()[1].message.text, "Sorting info has been recorded in a LST file in folder: " + folder + " ");
    EXPECT_TRUE(platform::IsFile(record));
    EXPECT_FALSE(platform::IsFile(folder + "/scan~#0002~0000.tif"));
  }
  EXPECT_EQ(pane.iCurveStage, 3);  // processed before the record was written
  const SortRecordFile written = ReadSortRecordFile(record);
  for (int32_t k = 0; k < kPositions * kFrames; ++k) {
    const float v = written.ValueOf(FormatC("I~%04d~%04d", k % kFrames, k / kFrames));
    EXPECT_EQ(v, RecordedValue(pane.pNormalizedCurve[size_t(k)])) << k;
    EXPECT_LE(v, 100.0f);
  }
  SortEveryViewIntoTwoGates(folder);
  for (int32_t j = 0; j < 2; ++j) EXPECT_TRUE(platform::IsFile(folder + FormatC("/scan~#%02d02~.log", j)));
  EXPECT_EQ(pane.iBusy.load(), 0);
}

// Gated logs that cannot be edited (a file-size limit that takes the copied log and every image, but
// not the log with the sort's keys) are named in the summary of a sort that sorted every view.
TEST_F(GatingSortDlgTest, GatedLogsThatCannotBeEditedAreNamedInTheSummary) {
  ASSERT_TRUE(pane.SetGateDivisions(2, nullptr));
  GetCurve();
  const std::string folder = Sorted("Image-based-lung");
  const std::string log = dir.File("scan.log");
  testing_support::WriteText(log, testing_support::ReadText(log) + "[Notes]\r\nText=" + std::string(120000, 'n') + "\r\n");
  const size_t logSize = testing_support::ReadText(log).size();
  std::string summary;
  {
    const testing_support::FileSizeLimit limit(logSize + 40);
    summary = SortEveryViewIntoTwoGates(folder);
  }
  for (int32_t j = 0; j < 2; ++j) {
    const std::string gatedLog = folder + FormatC("/scan~#%02d02~.log", j);
    EXPECT_NE(summary.find("Failed writing file: " + gatedLog + ". \n"), std::string::npos) << summary;
  }
}

// "Sort " again into the folder of an earlier sort when none of the new images can be written (a
// file-size limit that takes the record and the logs but no image): the earlier sort stays whole and
// the summary says the sort failed and why; with room the new sort replaces it.
TEST_F(GatingSortDlgTest, ASortThatCannotWriteItsImagesKeepsTheEarlierOne) {
  ASSERT_TRUE(pane.SetGateDivisions(2, nullptr));
  GetCurve();
  const std::string folder = Sorted("Image-based-lung");
  SortEveryViewIntoTwoGates(folder);
  const auto contents = [&] {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      files[entry.path().filename().string()] = testing_support::ReadText(entry.path().string());
    return files;
  };
  const auto before = contents();
  ASSERT_EQ(before.size(), size_t(2 * kPositions + 3));  // the images, two logs and the record
  const std::vector<float> other{0.0f, 30.0f};
  ASSERT_TRUE(pane.SetGateDivisions(2, &other));
  std::string summary;
  {
    const testing_support::FileSizeLimit limit(16 << 10);
    platform::PromptScript script;
    script.AnswerMessage(kIdYes).AnswerMessage(kIdOk);
    pane.SortListmodeByCurve();
    ASSERT_EQ(script.Asked().size(), 2u);
    summary = script.Asked()[1].message.text;
  }
  EXPECT_EQ(summary.rfind("The sort could not be completed. The files already in " + folder +
                              " are kept as they were: nothing of this sort has been written. \nFailed writing file: " +
                              folder + "/scan~#0",
                          0),
            0u)
      << summary;
  EXPECT_EQ(contents(), before);
  const std::string replaced = SortEveryViewIntoTwoGates(folder);
  EXPECT_NE(replaced.find(FormatC("\n%d files of the earlier sort into this folder have been removed.", 2 * kPositions + 2)),
            std::string::npos)
      << replaced;
  EXPECT_NE(contents(), before);
  EXPECT_EQ(contents().size(), before.size());
}

TEST_F(GatingSortDlgTest, OutputFolderDefaultAndChosen) {
  const std::string mine = dir.File("mine");
  std::filesystem::create_directory(mine);
  {
    platform::PromptScript script;
    script.AnswerMessage(kIdOk).AnswerFolder(mine).AnswerMessage(kIdOk);
    pane.OnSortOutputFolder();
    ASSERT_EQ(script.Asked().size(), 3u);
    EXPECT_EQ(script.Asked()[0].message.text, "Current output folder is the default folder: \n " +
                                                  Sorted("Image-based-lung") +
                                                  "  \nContinue to specify a differernt folder?");
    EXPECT_EQ(script.Asked()[1].folder.title, "Select a directory to keep sorted datasets");
    EXPECT_EQ(script.Asked()[2].message.text, "\nOutput folder is now changed to: \n" + mine);
  }
  EXPECT_EQ(pane.sOutputDir, mine);
  {
    platform::PromptScript script;
    script.AnswerMessage(kIdNo).AnswerFolder(std::nullopt);
    pane.OnSortOutputFolder();
    ASSERT_EQ(script.Asked().size(), 2u);
    EXPECT_EQ(script.Asked()[0].message.text,
              "Current output folder is specified: \n " + mine +
                  "\nDo you want to revert to default folder? Otherwise option will be given to specify a differernt "
                  "folder.");
    EXPECT_EQ(script.Asked()[1].folder.initialFolder, mine);
  }
  EXPECT_EQ(pane.sOutputDir, mine);
  {
    platform::PromptScript script;
    script.AnswerMessage(kIdYes);
    pane.OnSortOutputFolder();
  }
  EXPECT_EQ(pane.sOutputDir, "");
  // A chosen folder that is gone falls back to the default and is forgotten.
  pane.sOutputDir = dir.File("gone");
  std::string folder, reason;
  uint8_t isDefault = 0;
  EXPECT_TRUE(pane.GetSortOutputFolder(folder, reason, false, false, &isDefault));
  EXPECT_EQ(folder, Sorted("Image-based-lung"));
  EXPECT_EQ(isDefault, 1);
  EXPECT_EQ(pane.sOutputDir, "");
}

// The gate lines: a drag within the neighbours moves the division, one past them goes back; an edit of one
// line and of all divisions, refused entries asking again.
TEST_F(GatingSortDlgTest, GateLinesDraggedAndEdited) {
  GetCurve();
  ASSERT_TRUE(pane.SetGateDivisions(4, nullptr));
  pane.wndCurve.fLevels[2] = 60;
  pane.OnUpdateHorzRule(2);
  EXPECT_EQ(pane.pGateDivision, (std::vector<float>{0, 25, 60, 75}));
  EXPECT_EQ(pane.wndCurve.sLevelLabels[2].rfind("60.0", 0), 0u);
  pane.wndCurve.fLevels[2] = 80;
  pane.OnUpdateHorzRule(2);
  EXPECT_EQ(pane.pGateDivision[2], 60.0f);
  EXPECT_EQ(pane.wndCurve.fLevels[2], 60.0f);
  {
    platform::PromptScript script;
    script.AnswerValues(kIdOk, {"70"}).AnswerValues(kIdOk, {"30"});
    EXPECT_TRUE(pane.EditGateDivisions(1));
    ASSERT_EQ(script.Asked().size(), 2u);
    EXPECT_EQ(script.Asked()[0].values.message, "Give the lower curve value for gate 2  (25.0)");
    EXPECT_EQ(script.Asked()[0].values.label[0], "Gate division line between gate 1 and 2 in (0.0, 60.0)");
    EXPECT_EQ(script.Asked()[1].values.value[0], "70");  // asked again with the entry
  }
  EXPECT_EQ(pane.pGateDivision, (std::vector<float>{0, 30, 60, 75}));
  {
    platform::PromptScript script;
    script.AnswerValues(kIdOk, {"20 20 60"}).AnswerValues(kIdOk, {"20 40"}).AnswerValues(kIdOk, {"20 40 60 80"});
    Button(kGcEditGates)->click();
    ASSERT_EQ(script.Asked().size(), 3u);
    EXPECT_EQ(script.Asked()[0].values.value[0], "30.0 60.0 75.0 ");
  }
  EXPECT_EQ(pane.pGateDivision, (std::vector<float>{0, 20, 40, 60}));
  {
    platform::PromptScript script;
    script.AnswerValues(kIdOk, {"garbage"}, {1});
    EXPECT_TRUE(pane.EditGateDivisions(-1));
  }
  EXPECT_EQ(pane.pGateDivision, (std::vector<float>{0, 25, 50, 75}));
  {
    platform::PromptScript script;
    script.AnswerValues(kIdCancel);
    EXPECT_FALSE(pane.EditGateDivisions(3));
  }
  EXPECT_EQ(pane.pGateDivision, (std::vector<float>{0, 25, 50, 75}));
}

// A lung sort's record loaded by a heart sort: the marks are what a configparser reading of the record
// gives, the output folder ends in "-dual"; "Modify..." with a refused and an accepted bin entry; an
// invalid record refused; unchecking removes the constraint.
TEST_F(GatingSortDlgTest, ConstraintLoadedModifiedAndRemoved) {
  const std::string record = WriteLungRecord();
  pane.SetGatingRoiType(kRoiHeart, false, true);
  ASSERT_TRUE(Button(kGcConstrain)->isEnabled());
  {
    platform::PromptScript script;
    script.AnswerFile({record}).AnswerMessage(kIdNo).AnswerMessage(kIdOk);
    Button(kGcConstrain)->click();
    ASSERT_EQ(script.Asked().size(), 3u);
    EXPECT_EQ(script.Asked()[0].file.initialFolder, Sorted("Image-based-lung"));
    EXPECT_EQ(script.Asked()[1].message.text,
              "By default, the last 2 bins [45.0%,100.0%] will be excluded.\nDo you want to modify?");
    EXPECT_EQ(script.Asked()[2].message.text,
              "Constraint file is loaded successfully.  \nIt contains 4 bins. Excluded bin(s): 3, [70.0%, 100.0%] 2, "
              "[45.0%, 70.0%] .");
  }
  const auto marks = RunPython(R"(
import sys, configparser
c = configparser.ConfigParser(interpolation=None)
c.read(sys.argv[1])
s = c['Sorted']
bins = int(s['Number of bins'])
top = float(s['Maximum level'])
w = [float(s['Bin %d Lower threshold' % b]) for b in range(bins)] + [top + top * 1e-5]
excluded = [bins - k for k in range(min(bins // 2, 8))]
out = []
for p in range(int(s['Number of angular positions'])):
    for f in range(int(s['Number of frames'])):
        v = float(s.get('I~%04d~%04d' % (f, p), '-1'))
        out.append('1' if any(w[b - 1] <= v < w[b] for b in excluded) else '0')
print(''.join(out))
)",
                               {record});
  ASSERT_EQ(marks.exitCode, 0) << marks.err;
  std::string ours;
  for (const uint8_t m : pane.pExcluded) ours += m ? '1' : '0';
  EXPECT_EQ(ours + "\n", marks.out);
  std::string folder, reason;
  EXPECT_TRUE(pane.GetSortOutputFolder(folder, reason, false, false, nullptr));
  EXPECT_EQ(folder, Sorted("Image-based-heart-dual"));

  {
    platform::PromptScript script;
    script.AnswerMessage(kIdYes).AnswerFile({record}).AnswerMessage(kIdYes);
    script.AnswerValues(kIdOk, {"1 1"}).AnswerMessage(kIdOk).AnswerValues(kIdOk, {"0"}).AnswerMessage(kIdOk);
    pane.OnModifyConstraint();
    ASSERT_EQ(script.Asked().size(), 7u);
    EXPECT_EQ(script.Asked()[3].values.caption, "Select bin[0,3] out of the 4 bins to exclude");
    EXPECT_EQ(script.Asked()[3].values.value[0], " 3 2");
    EXPECT_EQ(script.Asked()[4].message.text,
              "Invalid bin numbers. Possible reason: out of range of repeating bin index?\nTry again?");
  }
  EXPECT_EQ(pane.aExcludedBins, std::vector<int32_t>{1});
  EXPECT_EQ(pane.sExcludedText, "Excluded bin(s): 0, [0.0%, 20.0%] ");

  // A record of another frame count: explained, and given up.
  const std::string other = WriteLungRecord(3, "other.lst");
  {
    platform::PromptScript script;
    script.AnswerMessage(kIdYes).AnswerFile({other}).AnswerMessage(kIdCancel).AnswerMessage(kIdOk);
    pane.OnModifyConstraint();
    ASSERT_EQ(script.Asked().size(), 4u);
    EXPECT_EQ(script.Asked()[2].message.text,
              "Invalid file selected. possible reason: Invalid constraint file: number of frames (3) or angular "
              "positions (24) do not match those in loaded dataset (4 frames, 24 angular positions)!. \nTry again? \n");
    EXPECT_EQ(script.Asked()[3].message.text, "No constraint loaded. Possible reason: \n \nUser cancel. ");
  }
  EXPECT_TRUE(pane.pExcluded.empty());
  EXPECT_FALSE(Button(kGcConstrain)->isChecked());

  // Loaded again, then removed by unchecking.
  {
    platform::PromptScript script;
    script.AnswerFile({record}).AnswerMessage(kIdNo).AnswerMessage(kIdOk);
    Button(kGcConstrain)->click();
  }
  ASSERT_FALSE(pane.pExcluded.empty());
  {
    platform::PromptScript script;
    script.AnswerMessage(kIdYes);
    Button(kGcConstrain)->click();
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.text,
              "Constrain condition has been loaded from file: \n " + record +
                  ".\nThe following bins specified in this file are excluded: 3 2 \n\nDo you want to remove this "
                  "constraint?\n");
  }
  EXPECT_TRUE(pane.pExcluded.empty());
}

// A constraint whose marks cannot be allocated (a scan of 2^30 positions of 2^30 frames, as its list and
// the record claim): the load ends with result 10 and nothing loaded, and "Modify..." reports it.
TEST_F(GatingSortDlgTest, AFailedAllocationOfTheMarksEndsTheLoadWithResultTen) {
  pane.SetGatingRoiType(kRoiHeart, false, true);
  GatingRoiList huge = List();
  huge.NrPosition = huge.NrFrame = 1 << 30;
  doc->SetGatingRois(huge);
  const std::string record = Sorted("huge.lst");
  testing_support::WriteText(record,
                             "[Sorted]\r\nNumber of bins=4\r\nNumber of frame digit=8\r\nNumber of sequence digit=8\r\n"
                             "Number of frames=1073741824\r\nNumber of angular positions=1073741824\r\n");
  {
    platform::PromptScript script;
    script.AnswerFile({record}).AnswerMessage(kIdNo);
    std::string reason;
    EXPECT_EQ(pane.LoadSortConstraint(reason), 10);
    EXPECT_EQ(reason, "\nUnknown exception caught. ");
    EXPECT_EQ(script.Asked().size(), 2u);
  }
  EXPECT_TRUE(pane.pExcluded.empty());
  EXPECT_TRUE(pane.sConstraintFile.empty());
  {
    platform::PromptScript script;
    script.AnswerFile({record}).AnswerMessage(kIdNo).AnswerMessage(kIdOk);
    pane.OnModifyConstraint();
    ASSERT_EQ(script.Asked().size(), 3u);
    EXPECT_EQ(script.Asked()[2].message.text, "No constraint loaded. Possible reason: \n \nUnknown exception caught.  ");
  }
  EXPECT_FALSE(Button(kGcConstrain)->isChecked());
}

// The constraint counts only while the "Constrain" box is shown and checked: a heart constraint does not
// mark a lung curve nor its folder; the box and the constraint agree after a reset; a checked box with
// nothing loaded asks for a constraint first.
TEST_F(GatingSortDlgTest, TheConstraintFollowsTheConstrainBox) {
  const std::string record = WriteLungRecord();
  const auto excluded = [&] {
    return std::count(pane.pNormalizedCurve.begin(), pane.pNormalizedCurve.end(), -0.1f);
  };
  const auto folder = [&] {
    std::string f, reason;
    pane.GetSortOutputFolder(f, reason, false, false, nullptr);
    return f;
  };
  pane.SetGatingRoiType(kRoiHeart, false, true);
  const int width = pane.minimumSizeHint().width();
  {
    platform::PromptScript script;
    script.AnswerFile({record}).AnswerMessage(kIdNo).AnswerMessage(kIdOk);
    Button(kGcConstrain)->click();
  }
  ASSERT_FALSE(pane.pExcluded.empty());
  // The excluded bins are shown without widening the pane.
  EXPECT_EQ(pane.Control(kGcConstraintLabel)->property("text").toString().toStdString(), pane.sExcludedText);
  EXPECT_LE(pane.minimumSizeHint().width(), width);
  const auto marked = std::count(pane.pExcluded.begin(), pane.pExcluded.end(), 1);
  ASSERT_GT(marked, 0);
  GetCurve();
  EXPECT_EQ(excluded(), marked);
  EXPECT_EQ(folder(), Sorted("Image-based-heart-dual"));

  // Lung: the box is hidden, the constraint kept but not used.
  pane.SetGatingRoiType(kRoiLung, false, true);
  ASSERT_FALSE(pane.pExcluded.empty());
  GetCurve();
  EXPECT_EQ(excluded(), 0);
  EXPECT_EQ(folder(), Sorted("Image-based-lung"));
  pane.SetGatingRoiType(kRoiHeart, false, true);
  EXPECT_TRUE(Button(kGcConstrain)->isChecked());
  GetCurve();
  EXPECT_EQ(excluded(), marked);

  // A full reset drops the constraint and unchecks the box.
  pane.ResetCurves(true, false, true);
  EXPECT_TRUE(pane.pExcluded.empty());
  EXPECT_FALSE(Button(kGcConstrain)->isChecked());

  // A checked box without a constraint: Cancel cancels; Yes with no file chosen asks whether to go on
  // (Cancel cancels); No goes on without; Yes with the record loads it.
  const auto checkBox = [&] {
    const QSignalBlocker quiet(Button(kGcConstrain));
    Button(kGcConstrain)->setChecked(true);
  };
  const std::string question =
      "Constraint is required, but not defined.\nDo you want to load an LST file as constraints? \nOtherwise no "
      "constraint will be applied. \n";
  std::string reason;
  {
    checkBox();
    platform::PromptScript script;
    script.AnswerMessage(kIdCancel);
    EXPECT_EQ(pane.RetrieveIntensityCurve(reason, true, true, true, 0), kCurveCancelled);
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.text, question);
    EXPECT_EQ(script.Asked()[0].message.title, "Attention");
    EXPECT_EQ(reason, "\nUser cancel. ");
  }
  {
    checkBox();
    platform::PromptScript script;
    script.AnswerMessage(kIdYes).AnswerFile({}).AnswerMessage(kIdCancel);
    EXPECT_EQ(pane.RetrieveIntensityCurve(reason, true, true, true, 0), kCurveCancelled);
    ASSERT_EQ(script.Asked().size(), 3u);
    EXPECT_EQ(script.Asked()[2].message.text, "Failed to define constraints. Continue anyway? ");
  }
  {
    checkBox();
    platform::PromptScript script;
    script.AnswerMessage(kIdNo);
    EXPECT_EQ(pane.RetrieveIntensityCurve(reason, true, true, true, 0), 0) << reason;
    EXPECT_EQ(excluded(), 0);
    EXPECT_FALSE(Button(kGcConstrain)->isChecked());  // nothing behind it
  }
  {
    checkBox();
    platform::PromptScript script;
    script.AnswerMessage(kIdYes).AnswerFile({record}).AnswerMessage(kIdNo).AnswerMessage(kIdOk);
    EXPECT_EQ(pane.RetrieveIntensityCurve(reason, true, true, true, 0), 0) << reason;
    EXPECT_EQ(excluded(), marked);
    EXPECT_TRUE(Button(kGcConstrain)->isChecked());
  }
}

// "Save as ..." writes a file configparser reads and that loads back with no change; "Keep Settings" whose
// backup cannot be written reports it and leaves the registry as it was.
TEST_F(GatingSortDlgTest, SettingsSavedLoadedAndKept) {
  doc->EditPrefs([&](Preferences& p) { p.sSystemFolder = dir.Path(); });
  const std::string ini = dir.File("mine.ini");
  {
    platform::PromptScript script;
    script.AnswerMessage(kIdOk).AnswerFile({ini});
    pane.OnSaveSettingsAs();
    ASSERT_EQ(script.Asked().size(), 2u);
    EXPECT_EQ(script.Asked()[1].file.title, "Save as default, and also in an ini file");
  }
  ASSERT_TRUE(platform::IsFile(dir.File("PK_ImagebasedSort_bkup.ini")));
  const auto read = RunPython(R"(
import sys, configparser
c = configparser.ConfigParser(interpolation=None)
c.optionxform = str
c.read(sys.argv[1])
print(' '.join(c['Preferences'].keys()))
)",
                              {ini});
  ASSERT_EQ(read.exitCode, 0) << read.err;
  EXPECT_EQ(read.out,
            "Gating ROI Shape Gating ROI Interval Level Gating Curve Show Rotation Step Gating Curve Lock Range Gating "
            "Curve Show Gate Statistics Gating ROI Width In Millimeter Gating ROI Height In Millimeter Gating Number "
            "Of Gates Gating Gate Division\n");
  const GatingRoiList before = List();
  {
    platform::PromptScript script;
    script.AnswerMessage(kIdOk);
    std::string reason;
    EXPECT_TRUE(pane.LoadGatingSettings(ini, reason)) << reason;
    ASSERT_EQ(script.Asked().size(), 1u);
    const std::string text = script.Asked()[0].message.text;
    EXPECT_NE(text.find("The settings in the specified ini file are identical to current settings. Ignore."),
              std::string::npos);
  }
  EXPECT_EQ(List().iRoiWidth, before.iRoiWidth);
  EXPECT_EQ(List().pStepX, before.pStepX);
  // Equal neighbours pass the file's check but not the pane's divisions: nothing is applied.
  std::string equal = testing_support::ReadText(ini);
  const size_t division = equal.find("Gating Gate Division=");
  equal.replace(division, equal.find("\r\n", division) - division, "Gating Gate Division=0 30 30 60");
  testing_support::WriteText(ini, equal);
  const std::vector<float> divisions = pane.pGateDivision;
  {
    platform::PromptScript script;
    script.AnswerMessage(kIdOk);
    std::string reason;
    EXPECT_FALSE(pane.LoadGatingSettings(ini, reason));
    EXPECT_EQ(reason, "Inconsistent get number and available gate divisions. \n");
  }
  EXPECT_EQ(pane.pGateDivision, divisions);

  const int32_t stored = ReadRegInt(kRegApplication, kRegPreferences, "Gating Number Of Gates", -1);
  testing_support::WriteText(dir.File("plain"), "x");
  doc->EditPrefs([&](Preferences& p) { p.sSystemFolder = dir.File("plain"); });
  ASSERT_TRUE(pane.SetGateDivisions(3, nullptr));
  {
    platform::PromptScript script;
    script.AnswerMessage(kIdOk).AnswerMessage(kIdOk);
    Button(kGcKeepSettings)->click();
    ASSERT_EQ(script.Asked().size(), 2u);
    EXPECT_EQ(script.Asked()[1].message.text,
              "Failed writing file: " + dir.File("plain") + "/PK_ImagebasedSort_bkup.ini. \n");
  }
  EXPECT_EQ(ReadRegInt(kRegApplication, kRegPreferences, "Gating Number Of Gates", -1), stored);
}

// While the pane is busy the sorting, folder, constraint and settings handlers do nothing and ask nothing.
TEST_F(GatingSortDlgTest, BusyPaneIgnoresSortConstraintAndSettings) {
  pane.SetGatingRoiType(kRoiHeart, false, true);
  pane.iBusy = 1;
  {
    platform::PromptScript script;
    pane.SortListmodeByCurve();
    pane.OnSortOutputFolder();
    pane.OnConstrain(true);
    pane.OnModifyConstraint();
    pane.OnKeepSettings();
    pane.OnSaveSettingsAs();
    EXPECT_TRUE(script.Asked().empty());
  }
  EXPECT_FALSE(platform::IsFile(Sorted("Image-based-lung/scan_ImageBased_SortRecord.lst")));
  pane.iBusy = 0;
}

}  // namespace
