// The sorting pane over a document that opened a list-mode series written by tifffile: the start of the
// sorting (search or restore), the ROI handed to the 2D pane and written back, the curve stage and its
// window, and the refusals while the pane is busy.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QSlider>
#include <QWheelEvent>
#include <QApplication>
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <sstream>

#include "gating_dlg_fixture.h"
#include "taskbar_recorder.h"
#include "display/nav_controls.h"
#include "formats/curve_file.h"
#include "platform/numbers.h"
#include "platform/prompts.h"
#include "projection_tools/gating/gating_roi_file.h"
#include "projection_tools/gating_dlg.h"
#include "test_support.h"

namespace {

using testing_support::RunPython;
using testing_support::TempDir;

// The sum over every frame of the window (x, y, w, h in buffer rows, bottom-up) of each projection, as
// float32, position-major; argv[2] lists the corners per position "x,y;...".
constexpr const char* kSumScript = R"(
import sys, os
import numpy as np, tifffile
out, corners, w, h = sys.argv[1], sys.argv[2].split(';'), int(sys.argv[3]), int(sys.argv[4])
res = []
for p, c in enumerate(corners):
    x, y = (int(v) for v in c.split(','))
    for k in range(4):
        img = tifffile.imread(os.path.join(out, 'scan~%04d~%04d.tif' % (k, p)))[::-1].astype(np.int64)
        res.append(float(np.float32(img[y:y + h, x:x + w].sum())))
print(' '.join(repr(v) for v in res))
)";

using gating_dlg_fixture::GatingDlgTest;
using gating_dlg_fixture::kFrames;
using gating_dlg_fixture::kPositions;

TEST_F(GatingDlgTest, TheSortingStartSearchesTheStepsAndHandsTheRoiToThePane) {
  bool listMode = false;
  ASSERT_TRUE(doc->GatingSuitable(&listMode));
  EXPECT_TRUE(listMode);
  const GatingScan scan = doc->GatingScanOf(true);
  EXPECT_EQ(scan.positions, kPositions);
  EXPECT_EQ(scan.frames, kFrames);
  EXPECT_EQ(scan.rotationStep, 7.5f);
  Start();
  ASSERT_EQ(List().NrStep, 5);  // 45 degrees over 180
  EXPECT_EQ(List().pStepPosition, (std::vector<int32_t>{0, 6, 12, 18, 23}));
  EXPECT_EQ(List().iRoiWidth, 80);  // 20 mm at 0.25 mm
  EXPECT_EQ(List().iRoiHeight, 80);  // the width again without a preferred height
  // The blob moves right and up the file (up the buffer rows too, as they count from the bottom): so do
  // the searched corners.
  EXPECT_LT(List().pStepX[0], List().pStepX[4]);
  EXPECT_LT(List().pStepY[0], List().pStepY[4]);
  EXPECT_EQ(pane.iCurveStage, 1);
  EXPECT_EQ(pane.iCurrentPosition, 0);
  EXPECT_FALSE(pane.IsBusy());
  // The pane shows the step 0 ROI, editable, covering the rows summed.
  const IRect box = PaneRectOfCorner(List(), List().pStepX[0], List().pStepY[0]);
  const std::string expected = "PaneRoi 2D state=1 edit=1 shape=1 outline=1 box=" + std::to_string(box.left) +
                               "," + std::to_string(box.top) + "," + std::to_string(box.right) + "," +
                               std::to_string(box.bottom);
  EXPECT_EQ(PaneRoiText(*doc, DocPane::k2D), expected);
  EXPECT_TRUE(doc->View().bGatingEdit);

  // Moved on the pane: written back; the same rectangle again changes nothing.
  IRect moved = box;
  moved.left += 5;
  moved.right += 5;
  ASSERT_TRUE(doc->WriteBackGatingRoi(moved));
  EXPECT_EQ(List().pStepX[0], box.left + 5);
  const GatingRoiList before = List();
  ASSERT_TRUE(doc->WriteBackGatingRoi(PaneRectOfCorner(List(), List().pStepX[0], List().pStepY[0])));
  EXPECT_EQ(List(), before);

  // ">" goes to the next step; between steps the ROI cannot be edited.
  pane.OnNextBenchmark();
  EXPECT_EQ(pane.iCurrentPosition, 6);
  doc->SetCurrentImage(doc->GatingSequence(3));
  pane.UpdateGatingDisplay();
  EXPECT_FALSE(doc->View().bGatingEdit);
  EXPECT_FALSE(doc->WriteBackGatingRoi(moved));
}

TEST_F(GatingDlgTest, ARoiFileRestoresHeartBeforeLung) {
  GatingRoiList list;
  GatingScan scan = doc->GatingScanOf(true);
  ASSERT_EQ(ConfigureGatingRoiList(list, scan, 45.0f, 0, 0, 0), 5);
  list.iRoiWidth = 40;
  list.iRoiHeight = 20;
  list.pStepX = {1, 2, 3, 4, 5};
  list.pStepY = {11, 12, 13, 14, 15};
  std::string reason;
  ASSERT_TRUE(WriteGatingRoiFile(dir.File("scanHeartROI_desc.csv"), list, true, {0, 30, 60}, reason)) << reason;
  list.pStepX = {9, 9, 9, 9, 9};
  ASSERT_TRUE(WriteGatingRoiFile(dir.File("scanLungROI_desc.csv"), list, true, {0, 50}, reason)) << reason;
  Start();
  EXPECT_EQ(pane.iRoiType, kRoiHeart);
  EXPECT_EQ(List().pStepX, (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(List().iRoiWidth, 40);
  EXPECT_EQ(pane.NrGate, 3);
  EXPECT_EQ(pane.pGateDivision, (std::vector<float>{0, 30, 60}));
}

// "Save ROI ..." writes the gates for any scan, a continuous one too, so that they come back with the file.
TEST_F(GatingDlgTest, SaveRoiWritesTheGatesAlsoForAContinuousScan) {
  Start();
  ASSERT_TRUE(pane.SetGateDivisions(3, nullptr));
  pane.pGateDivision = {0, 30, 60};
  for (const uint8_t listMode : {1, 0}) {
    pane.bListMode = listMode;
    const std::string path = dir.File(platform::FormatC("saved%d.csv", listMode));
    {
      platform::PromptScript script;
      script.AnswerFile({path});
      pane.OnSaveRoi();
    }
    int32_t rows = 0, curves = 0;
    std::string comment;
    ASSERT_NE(ReadCurveFileHeader(path, &rows, &curves, 0, nullptr, &comment), 0);
    RoiFileHeader header;
    ASSERT_TRUE(ParseRoiFileHeader(comment, header)) << comment;
    EXPECT_EQ(header.gateCount, 3) << comment;
    EXPECT_EQ(header.divisions, (std::vector<float>{0, 30, 60})) << comment;
  }
}

TEST_F(GatingDlgTest, GetCurveRetrievesProcessesAndShowsTheCurve) {
  Start();
  {
    platform::PromptScript script;
    pane.OnGetCurve();
    EXPECT_TRUE(script.Asked().empty());
  }
  ASSERT_EQ(pane.iCurveStage, 3);
  EXPECT_TRUE(pane.bCurveStage);
  ASSERT_EQ(pane.pRawCurve.size(), size_t{kPositions * kFrames});
  // The raw curve: numpy's window sums less their minimum.
  std::string corners;
  for (int32_t p = 0; p < kPositions; ++p) {
    int32_t x = 0, y = 0;
    InterpolateGatingRoi(List(), p, &x, &y);
    corners += (p ? ";" : "") + std::to_string(x) + "," + std::to_string(y);
  }
  const auto py = RunPython(kSumScript, {dir.Path(), corners, std::to_string(List().iRoiWidth),
                                         std::to_string(List().iRoiHeight)});
  ASSERT_EQ(py.exitCode, 0) << py.err;
  std::vector<float> sums;
  std::istringstream in(py.out);
  for (std::string word; in >> word;) sums.push_back(static_cast<float>(platform::ParseDecimal(word)));
  ASSERT_EQ(sums.size(), pane.pRawCurve.size());
  const float low = *std::min_element(sums.begin(), sums.end());
  for (size_t i = 0; i < sums.size(); ++i) EXPECT_EQ(pane.pRawCurve[i], sums[i] - low) << i;
  for (const float v : pane.pNormalizedCurve) EXPECT_LE(v, 100.0f);
  // The normalised curve shows with its gate lines at the divisions.
  EXPECT_TRUE(pane.wndCurve.bLevelLines);
  ASSERT_EQ(pane.wndCurve.nLevels, pane.NrGate);
  for (int32_t i = 0; i < pane.NrGate; ++i) EXPECT_EQ(pane.wndCurve.fLevels[i], pane.pGateDivision[i]);
  // The gate lines carry their statistics: frames of the gate per position and positions without one,
  // counted as the sort fills the gates (the curve's maxima of 100 in the last one).
  pane.OnShowGateStatistics(true);
  for (int32_t g = 0; g < pane.NrGate; ++g) {
    const float lo = pane.pGateDivision[g], hi = g + 1 < pane.NrGate ? pane.pGateDivision[g + 1] : 100.0f;
    const float below = g + 1 < pane.NrGate ? hi : 100.1f;
    int32_t frames = 0, missing = 0;
    for (int32_t p = 0; p < kPositions; ++p) {
      int32_t here = 0;
      for (int32_t k = 0; k < kFrames; ++k) {
        const float v = pane.pNormalizedCurve[size_t(p * kFrames + k)];
        here += lo <= v && v < below ? 1 : 0;
      }
      frames += here;
      missing += here == 0 ? 1 : 0;
    }
    EXPECT_EQ(pane.wndCurve.sLevelLabels[g],
              platform::FormatC("%.1f-%.1f. Mean: %.2ffrm, missing: %.2f%%", lo, hi, frames / double(kPositions),
                                missing * 100.0 / kPositions));
  }
  pane.OnShowGateStatistics(false);
  EXPECT_EQ(pane.wndCurve.sLevelLabels[1], platform::FormatC("%.1f", pane.pGateDivision[1]));
  EXPECT_TRUE(testing_support::ReadText(dir.File("scanLungROI_intensity.csv")).size() > 0);
  EXPECT_TRUE(testing_support::ReadText(dir.File("scanROI_NormalizedCurve.csv")).size() > 0);
  EXPECT_TRUE(testing_support::ReadText(dir.File("scanLungROI_desc.csv")).find("GatingROI 80x80 IN 240x200 EVERY 45 DEG") !=
              std::string::npos);
  // The plot shows 8 positions of 4 frames; zoom and paging keep the window in the curve.
  EXPECT_EQ(pane.wndCurve.set.aCurves[0].nPoints, 32);
  pane.OnCurveZoomIn();
  EXPECT_EQ(pane.view, (CurveWindow{1, 6}));
  pane.OnCurvePageRight();
  pane.OnCurvePageRight();
  pane.OnCurvePageRight();
  pane.OnCurvePageRight();
  EXPECT_EQ(pane.view, (CurveWindow{18, 6}));
  EXPECT_EQ(pane.wndCurve.set.aCurves[0].nPoints, 24);
  // One rotation-step marker per shown position, at its first frame.
  const CCurve& markers = pane.wndCurve.cvEvents;
  ASSERT_EQ(markers.nPoints, 6);
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(markers.pY[i], float((18 + i) * kFrames)) << i;
  EXPECT_EQ(pane.wndCurve.nEventStyle, 1);
  EXPECT_EQ(pane.wndCurve.bShowEvents, pane.bShowRotationSteps);  // as the preferences say, and as its box shows
  EXPECT_EQ(static_cast<QAbstractButton*>(pane.Control(kGcShowRotationSteps))->isChecked(), pane.bShowRotationSteps != 0);
  EXPECT_EQ(static_cast<QAbstractButton*>(pane.Control(kGcShowGateStatistics))->isChecked(),
            pane.bShowGateStatistics != 0);
  pane.OnShowRotationSteps(true);
  EXPECT_EQ(pane.wndCurve.bShowEvents, 1);
  pane.OnShowRotationSteps(false);
  EXPECT_EQ(pane.wndCurve.bShowEvents, 0);
  // "Save as ..." writes the selected curve.
  static_cast<QComboBox*>(pane.Control(kGcCurveCombo))->setCurrentIndex(3);
  pane.OnCurveSelect();
  EXPECT_EQ(pane.wndCurve.set.aCurves[1].nPoints, 24);
  {
    platform::PromptScript script;
    script.AnswerFile({dir.File("both.csv")});
    pane.OnSaveCurve();
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].file.title, "Save raw and flattened intensity curves in a text/curve file (*.csv)");
  }
  int32_t rows = 0, curves = 0;
  ASSERT_TRUE(ReadCurveFileHeader(dir.File("both.csv"), &rows, &curves, 0, nullptr, nullptr));
  EXPECT_EQ(rows, kPositions * kFrames);
  EXPECT_EQ(curves, 2);
}

// While the curve is processed the plot shows the raw curve with its baseline, then with the flattened
// curve, both on the raw curve's fixed range and without the gates' lines or band labels, before the
// normalised curve with its gates; curves shown are labelled "Pixel" (they carry no x values of their own).
TEST_F(GatingDlgTest, ProcessingShowsTheIntermediateCurves) {
  Start();
  auto* combo = static_cast<QComboBox*>(pane.Control(kGcCurveCombo));
  struct Shown {
    int32_t selection;
    std::vector<float> slot0, slot1;
    float y0, y1;
    int32_t fixed;
    std::string label;
    bool gates;  // lines or band labels drawn
  };
  std::vector<Shown> shown;  // what the plot held just before each change of the curve type
  const auto points = [](const CCurve& c) { return std::vector<float>(c.pY, c.pY + c.nPoints); };
  const auto gates = [&] { return pane.wndCurve.bLevelLines || pane.wndCurve.bLevelLabels; };
  QObject::connect(combo, &QComboBox::currentIndexChanged, [&](int) {
    const CurveSet& set = pane.wndCurve.set;
    shown.push_back({combo->currentIndex(), points(set.aCurves[0]), points(set.aCurves[1]), set.fFixedRange[2],
                     set.fFixedRange[3], set.bFixedRange, set.aCurves[0].szLabel1, gates()});
  });
  {
    platform::PromptScript script;
    pane.OnGetCurve();
  }
  ASSERT_EQ(pane.iCurveStage, 3);
  std::vector<int32_t> selections;
  for (const Shown& s : shown) selections.push_back(s.selection);
  ASSERT_EQ(selections, (std::vector<int32_t>{1, 3, 4}));  // from "Raw curve", as the retrieval left it
  // The window of 8 positions of 4 frames from position 0.
  const auto window = [](const std::vector<float>& c) { return std::vector<float>(c.begin(), c.begin() + 32); };
  std::vector<float> baseline(pane.pRawCurve.size());
  for (size_t i = 0; i < baseline.size(); ++i) baseline[i] = pane.pRawCurve[i] - pane.pFlattenedCurve[i];
  // Shown under "Raw+baseline curves" (recorded when the type moves on to 3), then under
  // "Raw+Flattened curves" (recorded when it moves on to 4).
  for (const auto& [at, second] : {std::pair{size_t{1}, baseline}, std::pair{size_t{2}, pane.pFlattenedCurve}}) {
    SCOPED_TRACE(at);
    EXPECT_EQ(shown[at].slot0, window(pane.pRawCurve));
    EXPECT_EQ(shown[at].slot1, window(second));
    EXPECT_EQ(shown[at].fixed, 1);
    EXPECT_EQ(shown[at].y0, pane.fRawRangeMin);
    EXPECT_EQ(shown[at].y1, pane.fRawRangeMax);
    EXPECT_EQ(shown[at].label, "Pixel");
    EXPECT_FALSE(shown[at].gates);
  }
  EXPECT_TRUE(pane.wndCurve.bLevelLines && pane.wndCurve.bLevelLabels);
  combo->setCurrentIndex(3);  // chosen by the user
  pane.OnCurveSelect();
  EXPECT_FALSE(gates());
}

TEST_F(GatingDlgTest, AStartAfterTheSortingWasShownBeforeResumesWithTheRoiShown) {
  Start();
  const GatingRoiList list = List();
  pane.OnNextBenchmark();
  doc->SetGatingActive(false);  // the command clears it before it shows the pane again
  host.calls.clear();
  RecordingSubscriber rois(nullptr, doc.get());
  doc->Subscribe(&rois);
  pane.StartSorting(true);
  doc->Unsubscribe(&rois);
  EXPECT_EQ(List(), list);  // kept, not searched again
  EXPECT_TRUE(doc->View().bGatingActive);
  EXPECT_EQ(pane.iCurrentPosition, 0);
  EXPECT_FALSE(rois.EventsStartingWith("PaneRoi 2D state=1 edit=1").empty());
}

// The image moved by the image-control pane: the step text, the hint and the ROI follow it; a ROI handed
// over for one step is never written into another; the bar's close box ends the ROI display.
TEST_F(GatingDlgTest, ThePaneFollowsTheImageShownAndItsHideEndsTheRoi) {
  Start();
  NavPaneServices nav(doc.get());
  const auto text = [&](int32_t id) { return pane.Control(id)->property("text").toString().toStdString(); };
  const auto roi = [&](int32_t step, bool edit) {
    const IRect box = PaneRectOfCorner(List(), List().pStepX[size_t(step)], List().pStepY[size_t(step)]);
    return platform::FormatC("PaneRoi 2D state=1 edit=%d shape=1 outline=1 box=%d,%d,%d,%d", edit ? 1 : 0, box.left,
                             box.top, box.right, box.bottom);
  };
  const auto moveTo = [&](int32_t position) {
    doc->SetCurrentImage(doc->GatingSequence(position));
    nav.ImageNumberShown(doc->View().iCurSeq);
  };
  moveTo(12);
  EXPECT_EQ(pane.iCurrentPosition, 12);
  EXPECT_EQ(text(kGcStepEdit), "12*(3/5)");
  EXPECT_EQ(text(kGcStepHint), "* ROI can now be modified. Attention: size/shape changes apply to all steps!");
  EXPECT_EQ(PaneRoiText(*doc, DocPane::k2D), roi(2, true));
  moveTo(6);
  EXPECT_EQ(text(kGcStepEdit), "6*(2/5)");
  EXPECT_EQ(PaneRoiText(*doc, DocPane::k2D), roi(1, true));
  EXPECT_TRUE(doc->View().bGatingEdit);

  // The image moves on before the pane hears of it: the ROI of step 1 is not written into step 2.
  doc->SetCurrentImage(doc->GatingSequence(12));
  const GatingRoiList before = List();
  IRect moved = PaneRectOfCorner(List(), List().pStepX[1], List().pStepY[1]);
  moved.left += 3;
  moved.right += 3;
  EXPECT_FALSE(doc->WriteBackGatingRoi(moved));
  EXPECT_EQ(List(), before);
  moveTo(3);
  EXPECT_EQ(text(kGcStepEdit), "3^(>1/5)");
  EXPECT_EQ(text(kGcStepHint), "^ Interpolated ROI. Move with arrow keys to an editable step.");
  EXPECT_FALSE(doc->View().bGatingEdit);

  // Closing the pane: the ROI is no longer shown nor editable.
  moveTo(0);
  ASSERT_TRUE(doc->View().bGatingEdit);
  pane.OnPaneHidden();
  EXPECT_FALSE(doc->View().bRoiShown);
  EXPECT_FALSE(doc->View().bGatingEdit);
  EXPECT_EQ(PaneRoiText(*doc, DocPane::k2D).rfind("PaneRoi 2D state=-1 edit=0", 0), 0u) << PaneRoiText(*doc, DocPane::k2D);
  EXPECT_FALSE(doc->WriteBackGatingRoi(PaneRectOfCorner(List(), List().pStepX[0], List().pStepY[0])));
}

// The curve sliders move the plot at once, by keys and clicks on the track as by a drag; a reset clears
// the gate statistics; the lock box does not change while the pane is busy.
TEST_F(GatingDlgTest, CurveSlidersActAtOnceAndResetsClearTheStatistics) {
  Start();
  {
    platform::PromptScript script;
    pane.OnGetCurve();
  }
  ASSERT_EQ(pane.iCurveStage, 3);
  auto* first = static_cast<QSlider*>(pane.Control(kGcFirstSlider));
  ASSERT_EQ(pane.view, (CurveWindow{0, 8}));
  pane.OnLockCurveRange(true);
  first->triggerAction(QAbstractSlider::SliderSingleStepAdd);  // a key or the wheel
  EXPECT_EQ(pane.view, (CurveWindow{1, 8}));
  EXPECT_EQ(pane.wndCurve.set.aCurves[0].pX[0], float(kFrames));
  first->triggerAction(QAbstractSlider::SliderPageStepAdd);  // a click on the track
  EXPECT_EQ(pane.view.start, 1 + first->pageStep());
  EXPECT_EQ(pane.wndCurve.set.aCurves[0].pX[0], float(pane.view.start * kFrames));
  // A wheel notch towards the user moves the window back by one projection, and the plot follows each one.
  for (int notch = 1; notch <= 2; ++notch) {
    QWheelEvent wheel(QPointF(5, 5), first->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(first, &wheel);
    EXPECT_EQ(pane.view.start, 1 + first->pageStep() - notch);
    EXPECT_EQ(pane.wndCurve.set.aCurves[0].pX[0], float(pane.view.start * kFrames));
  }
  // The x axis begins with the window shown, not at a rounded value before it.
  pane.wndCurve.resize(400, 160);
  pane.wndCurve.grab();
  EXPECT_EQ(pane.wndCurve.fOriginX, float(pane.view.start * kFrames));

  ASSERT_TRUE(std::any_of(pane.pGateMeanFrames.begin(), pane.pGateMeanFrames.end(), [](float v) { return v > 0; }));
  pane.ResetCurves(true, true, true);
  EXPECT_TRUE(std::all_of(pane.pGateMeanFrames.begin(), pane.pGateMeanFrames.end(), [](float v) { return v == 0; }));
  EXPECT_TRUE(std::all_of(pane.pGateMissing.begin(), pane.pGateMissing.end(), [](int32_t v) { return v == 0; }));

  pane.iBusy = 1;
  pane.OnLockCurveRange(false);
  EXPECT_TRUE(pane.bLockCurveRange);
  EXPECT_TRUE(static_cast<QAbstractButton*>(pane.Control(kGcLockRange))->isChecked());
  pane.iBusy = 0;
}

// The curve's retrieval in the pane's own progress window shows on the main window's taskbar entry and
// asks for attention when it ends.
TEST_F(GatingDlgTest, TheCurveRetrievalShowsItsProgressOnTheMainWindowsTaskbarEntry) {
  Start();
  struct MainWindow : QWidget, platform::TaskbarOwner {
    MainWindow() { platform::SetMainTaskbarOwner(this); }
    ~MainWindow() override { platform::SetMainTaskbarOwner(nullptr); }
    QWidget* TaskbarWindow() override { return this; }
  } mainWindow;
  testing_support::TaskbarRecorder taskbar;
  {
    platform::PromptScript script;
    pane.OnGetCurve();
  }
  ASSERT_EQ(pane.iCurveStage, 3);
  ASSERT_EQ(taskbar.Objects().size(), 1u);
  const testing_support::TaskbarRecorder::Calls& calls = taskbar.Objects()[0];
  ASSERT_GE(calls.size(), 6u) << testing::PrintToString(calls);
  EXPECT_EQ(calls[0], "normal");
  EXPECT_EQ(calls[1], "value 0/100");
  EXPECT_GT(testing_support::TaskbarRecorder::LastValue(calls), 10);
  EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()), (std::vector<std::string>{"flash", "none", "released"}));
  EXPECT_EQ(taskbar.Window(), &mainWindow);
  EXPECT_EQ(mainWindow.pTaskbarList, nullptr);
}

TEST_F(GatingDlgTest, ImagesPerCycleAreAskedAndKeptForTheNextRetrieval) {
  Start();
  pane.expectedPerCycle = 5.0;
  platform::PromptScript script;
  script.AnswerValues(platform::kIdOk, {"7"}).AnswerMessage(platform::kIdOk);
  pane.OnCycleImages();
  ASSERT_EQ(script.Asked().size(), 2u);
  EXPECT_EQ(script.Asked()[0].values.message, "Input: roughly how many images per breath(5)?");
  EXPECT_EQ(script.Asked()[1].message.text,
            "Number of images per cycle will be changed: 5 -> 7.  \nThis will be valid when retreiving/processing the "
            "curves.\nOK?");
  EXPECT_EQ(pane.iBreathCycleImages, 7);
  EXPECT_EQ(pane.iHeartCycleImages, 1);
}

// Re-processing reads no projection while the raw curve stands, retrieves again when its first value is
// 0 or below the raw stage, refuses while busy, and says when the retrieval failed.
TEST_F(GatingDlgTest, ReprocessingRetrievesOnlyWhenItMust) {
  Start();
  std::string reason;
  ASSERT_TRUE(pane.ReprocessIntensityCurve(reason)) << reason;  // below the raw stage: retrieved first
  ASSERT_EQ(pane.iCurveStage, 3);
  EXPECT_TRUE(pane.bCurveStage);
  const std::vector<float> raw = pane.pRawCurve;
  ASSERT_GE(raw.front(), 1.0f);
  const std::string gone = dir.File("scan~0002~0005.tif");
  std::filesystem::rename(gone, gone + ".away");
  ASSERT_TRUE(pane.ReprocessIntensityCurve(reason)) << reason;  // no file is read
  EXPECT_EQ(pane.pRawCurve, raw);
  EXPECT_EQ(pane.iCurveStage, 3);

  pane.pRawCurve.front() = 0.0f;  // the minimum at projection 0: the next re-processing retrieves
  EXPECT_FALSE(pane.ReprocessIntensityCurve(reason));
  EXPECT_NE(reason.find(gone), std::string::npos) << reason;
  EXPECT_TRUE(reason.ends_with("\nFailed with intensity curve retrieving/processing.")) << reason;
  EXPECT_FALSE(pane.bCurveStage);
  EXPECT_EQ(pane.iBusy.load(), 0);

  std::filesystem::rename(gone + ".away", gone);
  pane.iBusy = 1;
  EXPECT_FALSE(pane.ReprocessIntensityCurve(reason));
  EXPECT_EQ(reason, "Failed: is busy.");
  pane.iBusy = 0;
  ASSERT_TRUE(pane.ReprocessIntensityCurve(reason)) << reason;
  EXPECT_EQ(pane.pRawCurve, raw);
}

// "Get Curve" that cannot read a projection shows the reason in one box and goes back to the ROI stage;
// "Save as ..." without a curve says so, and a curve file that cannot be written names the path.
TEST_F(GatingDlgTest, CurveFailuresAreShownInABox) {
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    pane.OnSaveCurve();  // before the sorting started: no list, no curve
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.text, "No curve is available.");
    EXPECT_EQ(script.Asked()[0].message.title, "Attention!");
  }
  Start();
  const std::string gone = dir.File("scan~0001~0007.tif");
  std::filesystem::rename(gone, gone + ".away");
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    pane.OnGetCurve();
    ASSERT_EQ(script.Asked().size(), 1u);
    const std::string& text = script.Asked()[0].message.text;
    EXPECT_EQ(text.rfind(" Failed reading file: " + gone + ". \nPossible reason: ", 0), 0u) << text;
    EXPECT_TRUE(text.ends_with(".\n\nFailed with intensity curve retrieving.")) << text;
    EXPECT_EQ(script.Asked()[0].message.title, "Attention!");
  }
  EXPECT_EQ(pane.iCurveStage, 1);
  EXPECT_FALSE(pane.bCurveStage);
  EXPECT_EQ(pane.iBusy.load(), 0);
  std::filesystem::rename(gone + ".away", gone);
  {
    platform::PromptScript quiet;
    pane.OnGetCurve();
  }
  ASSERT_EQ(pane.iCurveStage, 3);
  const std::string nowhere = dir.File("no such folder/curve.csv");
  platform::PromptScript script;
  script.AnswerFile({nowhere}).AnswerMessage(platform::kIdOk);
  pane.OnSaveCurve();
  ASSERT_EQ(script.Asked().size(), 2u);
  EXPECT_EQ(script.Asked()[0].file.fileName, dir.File("scan_NormalizedIntensity.csv"));
  EXPECT_EQ(script.Asked()[1].message.text,
            "Failed to save normalized intensity curve in curve file: " + nowhere);
}

// The ROI type combo asks first: Cancel keeps the type and the combo, OK changes the type, clears the
// chosen folder and the curves; either way the ROI file dialog for loading follows, named for the type.
TEST_F(GatingDlgTest, TheRoiTypeComboAsksThenOffersTheRoiFile) {
  Start();
  {
    platform::PromptScript quiet;
    pane.OnGetCurve();
  }
  ASSERT_EQ(pane.iCurveStage, 3);
  pane.sOutputDir = dir.Path();
  auto* combo = static_cast<QComboBox*>(pane.Control(kGcRoiTypeCombo));
  const std::string question =
      "Type of ROI will be modified.  \nThe output folder will be reset to default. \nAll curves, if available, will "
      "be cleared. \n\nAfter modification: \nPlease load or draw ROI's accordingly.  \nYou may also need to change "
      "gating definition. \n\nContinue?";
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdCancel).Cancel(platform::PromptKind::kFile);
    combo->setCurrentIndex(kRoiHeart);
    emit combo->activated(kRoiHeart);
    ASSERT_EQ(script.Asked().size(), 2u);
    EXPECT_EQ(script.Asked()[0].message.text, question);
    EXPECT_EQ(script.Asked()[1].file.title, "Load ROI's from a ROI description file (csv)");
    EXPECT_EQ(script.Asked()[1].file.fileName, dir.File("scanLungROI_desc.csv"));
  }
  EXPECT_EQ(pane.iRoiType, kRoiLung);
  EXPECT_EQ(combo->currentIndex(), kRoiLung);
  EXPECT_EQ(pane.iCurveStage, 3);
  EXPECT_EQ(pane.sOutputDir, dir.Path());

  // A heart ROI file of other corners, loaded from the dialog after OK.
  GatingRoiList other = List();
  for (int32_t& x : other.pStepX) x = 7;
  std::string reason;
  ASSERT_TRUE(WriteGatingRoiFile(dir.File("heart.csv"), other, true, pane.pGateDivision, reason)) << reason;
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk).AnswerFile({dir.File("heart.csv")});
    combo->setCurrentIndex(kRoiHeart);
    emit combo->activated(kRoiHeart);
    ASSERT_EQ(script.Asked().size(), 2u);
    EXPECT_EQ(script.Asked()[1].file.fileName, dir.File("scanHeartROI_desc.csv"));
  }
  EXPECT_EQ(pane.iRoiType, kRoiHeart);
  EXPECT_TRUE(pane.sOutputDir.empty());
  EXPECT_EQ(pane.iCurveStage, 1);
  EXPECT_TRUE(pane.pNormalizedCurve.empty());
  EXPECT_FALSE(pane.bCurveStage);
  EXPECT_EQ(List().pStepX, other.pStepX);
}

// "Redraw ROI" leaves the curve stage for position 0 with its ROI editable again; "Elliptical " makes the
// pane's ROI an ellipse; the interval combo re-steps the list.
TEST_F(GatingDlgTest, RedrawEllipseAndIntervalChangeTheRoiStage) {
  Start();
  {
    platform::PromptScript quiet;
    pane.OnGetCurve();
  }
  ASSERT_TRUE(pane.bCurveStage);
  EXPECT_FALSE(doc->View().bGatingEdit);  // not while the curve shows
  static_cast<QAbstractButton*>(pane.Control(kGcRedrawRoi))->click();
  EXPECT_FALSE(pane.bCurveStage);
  EXPECT_EQ(pane.iCurrentPosition, 0);
  EXPECT_EQ(pane.iCurveStage, 3);  // the curve stays for the next look
  EXPECT_TRUE(doc->View().bGatingEdit);
  EXPECT_EQ(PaneRoiText(*doc, DocPane::k2D).rfind("PaneRoi 2D state=1 edit=1 shape=1", 0), 0u);

  static_cast<QAbstractButton*>(pane.Control(kGcElliptical))->click();
  EXPECT_EQ(List().iShape, 1);
  EXPECT_EQ(PaneRoiText(*doc, DocPane::k2D).rfind("PaneRoi 2D state=1 edit=1 shape=2", 0), 0u);

  auto* interval = static_cast<QComboBox*>(pane.Control(kGcIntervalCombo));
  interval->setCurrentIndex(0);  // 15 degrees
  emit interval->activated(0);
  EXPECT_EQ(List().iIntervalLevel, 0);
  EXPECT_EQ(List().NrStep, 13);  // trunc((24 x 7.5 + 1) / 15 + 1.5)
  EXPECT_EQ(List().pStepPosition[1], 2);
  EXPECT_EQ(pane.Control(kGcStepEdit)->property("text").toString().toStdString(), "0*(1/13)");
}

TEST_F(GatingDlgTest, BusyPaneRefusesItsHandlers) {
  Start();
  const GatingRoiList before = List();
  pane.iBusy = 1;
  pane.OnNextBenchmark();
  static_cast<QComboBox*>(pane.Control(kGcIntervalCombo))->setCurrentIndex(0);
  pane.OnIntervalLevelChange();
  pane.StartSorting(true);
  pane.OnGetCurve();
  EXPECT_EQ(List(), before);
  EXPECT_EQ(pane.iCurrentPosition, 0);
  EXPECT_EQ(pane.iCurveStage, 1);
  pane.iBusy = 0;
}

}  // namespace
