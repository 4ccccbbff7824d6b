// The display-range dialog and the profile pane, offscreen with scripted prompts: the window rules of the
// edits and markers, the saved histogram and profile files read by numpy, Python's csv module and
// ImageMagick, the names proposed, the layout and the hide hook.
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "../document/document_fixture.h"
#include "file_size_limit.h"
#include "display/data_range_dlg.h"
#include "display/profile_bar.h"
#include "platform/paths.h"
#include "platform/qt/prompt_service.h"
#include "ui/beep.h"
#include "ui/data_range_logic.h"
#include "ui/profile_layout.h"

namespace {

// Records the program's beeps while it exists.
struct BeepRecorder {
  BeepRecorder() {
    previous = SetBeepHook([this](int hz, int ms) { beeps.push_back(std::to_string(hz) + "/" + std::to_string(ms)); });
  }
  ~BeepRecorder() { SetBeepHook(std::move(previous)); }
  std::vector<std::string> beeps;
  BeepHook previous;
};

class DataRangeTest : public DocumentTest {
 protected:
  void SetUp() override {
    doc = MakeDocument(nullptr);
    MutableDataset(*doc).ViewingMode = kView3D;
    MutableDataset(*doc).b3DLoaded = 1;
    MutableView(*doc).fWindowLow = 1000, MutableView(*doc).fWindowHigh = 30000;
    MutableDataset(*doc).sFileName = dir.File("scan_0001.tif");
    MutableDataset(*doc).nSeqDigits = 4;
    MutableDataset(*doc).pHistogram3D = std::make_unique<uint32_t[]>(kHistogramBins);
    for (int i = 0; i < kHistogramBins; ++i) doc->Dataset().pHistogram3D[i] = uint32_t(i * 3 + 1);
  }
  void Type(CDataRangeDlg& dlg, const char* left, const char* right) {
    dlg.leftEdit->setText(QString::fromUtf8(left));
    dlg.rightEdit->setText(QString::fromUtf8(right));
  }
  testing_support::TempDir dir;
  std::unique_ptr<CPallaskopDoc> doc;
};

// Right below left, or beyond 65535, beeps and changes nothing; a valid pair goes to the document at once.
TEST_F(DataRangeTest, TypedWindowsBeepWhenInvalidAndOtherwiseReachTheDocument) {
  BeepRecorder beeper;
  CDataRangeDlg dlg(*doc);
  EXPECT_EQ(dlg.leftEdit->text(), "1000");
  EXPECT_EQ(dlg.rightEdit->text(), "30000");
  EXPECT_EQ(dlg.cwHistogram.bRangeMarkers, 1);
  EXPECT_EQ(dlg.logic.bSkipEdit, 0);  // the dialog's own writes left no skip behind

  Type(dlg, "1000", "500");
  EXPECT_EQ(beeper.beeps, std::vector<std::string>{"4000/100"});
  beeper.beeps.clear();
  Type(dlg, "500", "70000");
  EXPECT_FALSE(beeper.beeps.empty());
  EXPECT_FLOAT_EQ(doc->View().fWindowLow, 1000);
  EXPECT_FLOAT_EQ(doc->View().fWindowHigh, 30000);

  beeper.beeps.clear();
  Type(dlg, "500", "20000");
  EXPECT_TRUE(beeper.beeps.empty());
  EXPECT_FLOAT_EQ(doc->View().fWindowLow, 500);
  EXPECT_FLOAT_EQ(doc->View().fWindowHigh, 20000);

  dlg.resetButton->click();
  EXPECT_EQ(dlg.leftEdit->text(), "0");
  EXPECT_EQ(dlg.rightEdit->text(), "65535");
  EXPECT_FLOAT_EQ(doc->View().fWindowHigh, 65535);
  EXPECT_EQ(dlg.logic.bSkipEdit, 0);
}

// Without a histogram the plot says so, the range stays 0..0, typing is ignored and Reset does not reach the
// document.
TEST_F(DataRangeTest, WithoutAHistogramNothingReachesTheDocument) {
  BeepRecorder beeper;
  MutableDataset(*doc).pHistogram3D.reset();
  CDataRangeDlg dlg(*doc);
  EXPECT_EQ(dlg.cwHistogram.sMessage, "Histogram not available");
  Type(dlg, "5", "10");
  EXPECT_TRUE(beeper.beeps.empty());
  dlg.resetButton->click();
  EXPECT_EQ(dlg.leftEdit->text(), "0");
  EXPECT_EQ(dlg.rightEdit->text(), "0");
  EXPECT_FLOAT_EQ(doc->View().fWindowLow, 1000);
  EXPECT_FLOAT_EQ(doc->View().fWindowHigh, 30000);
}

TEST(DataRangeLogic, UnitsMarkersAndNames) {
  DataRangeLogic logic;
  logic.SetDataRange(0, 65535);
  logic.SetUnitMapping(true, 0.05f, -1000.0f);  // Hounsfield units
  bool beep = true;
  const auto typed = logic.OnEditChange("-500", "0", beep);
  ASSERT_TRUE(typed);
  EXPECT_FALSE(beep);
  EXPECT_FLOAT_EQ(typed->low, 10000);
  EXPECT_FLOAT_EQ(typed->high, 20000);
  EXPECT_EQ(logic.EditText(10000), "-500.000000");
  // Two ends apart only as doubles are one float: no range, a beep.
  logic.SetUnitMapping(false, 1.0f, 0.0f);
  EXPECT_FALSE(logic.OnEditChange("1000.00001", "1000.00002", beep));
  EXPECT_TRUE(beep);
  logic.SetUnitMapping(true, 0.0f, 5.0f);  // a slope of 0 is no mapping
  EXPECT_EQ(logic.EditText(10000.7f), "10000");

  // The low marker dragged fully left: the plot's x minimum (below 0) is raised to 0, markers re-placed.
  logic.fLow = 1000, logic.fHigh = 30000;
  auto moved = logic.OnMarkerMessage(0, -1, -6528, 71808);
  ASSERT_TRUE(moved);
  EXPECT_FLOAT_EQ(moved->low, 0);
  EXPECT_FLOAT_EQ(moved->high, 30000);
  EXPECT_TRUE(moved->markers);
  // A dragged high marker inside the data range is no correction: the markers stay as the user left them.
  moved = logic.OnMarkerMessage(-1, 50000000, 0, 65536);
  ASSERT_TRUE(moved);
  EXPECT_FLOAT_EQ(moved->high, 32768);
  EXPECT_FALSE(moved->markers);
  // A double click on the hot high marker: reset to the data's top.
  moved = logic.OnMarkerMessage(0, -100000000, -6528, 71808);
  ASSERT_TRUE(moved);
  EXPECT_FLOAT_EQ(moved->low, 0);
  EXPECT_FLOAT_EQ(moved->high, 65535);
  EXPECT_TRUE(moved->markers);
  EXPECT_FALSE(logic.OnMarkerMessage(0, 0, 5, 5));

  EXPECT_EQ(ProfileSaveName("/data/scan_0001.tif", 4), "/data/scan__profile.csv");
  EXPECT_EQ(ProfileSaveName("", 4), "profile.csv");
  EXPECT_EQ(ProfileSaveName("a.tif", 4), "_profile.csv");  // shorter than its digits: an empty prefix
  EXPECT_EQ(HistogramSaveName("/data/scan_0001.tif", 4), "/data/scan__DataHist.csv");
  EXPECT_TRUE(PathAsksForBitmap("/data/P.BMP"));
  EXPECT_FALSE(PathAsksForBitmap("/data/p.csv"));
}

TEST_F(DataRangeTest, TheSavedHistogramHas256RowsOfBinsAndCounts) {
  PK_REQUIRE_PYTHON("numpy");
  CDataRangeDlg dlg(*doc);
  const std::string path = dir.File("hist.csv");
  {
    platform::PromptScript script;
    script.AnswerFile({path}).AnswerMessage(platform::kIdOk);
    dlg.saveButton->click();
    ASSERT_EQ(script.Asked().size(), 2u);
    EXPECT_EQ(script.Asked()[0].file.fileName, dir.File("scan__DataHist.csv"));
    EXPECT_EQ(script.Asked()[0].file.title, "Save the curve in text format (*.csv)");
    EXPECT_EQ(script.Asked()[1].message.text, "The histogram is saved in " + path);
    EXPECT_EQ(script.Asked()[1].message.title, "Attention");
  }
  const auto result = testing_support::RunTool({testing_support::kPython, "-c", R"(
import sys, numpy as np
a = np.genfromtxt(sys.argv[1], delimiter=',', comments='#')
a = a[~np.isnan(a).any(axis=1)]
assert a.shape == (256, 2), a.shape
assert (a[:, 0] == np.arange(256) * 256).all()
assert (a[:, 1] == np.arange(256) * 3 + 1).all()
print('ok')
)", path});
  EXPECT_EQ(result.out, "ok\n") << result.err << testing_support::ReadText(path).substr(0, 200);

  platform::PromptScript script;
  script.AnswerFile({dir.File("no/such/folder/hist.csv")}).AnswerMessage(platform::kIdOk);
  dlg.saveButton->click();
  ASSERT_EQ(script.Asked().size(), 2u);
  EXPECT_EQ(script.Asked()[1].message.text, "Failed to save the histogram.");
}

// A left double click on the plot that no marker takes reaches the owner: the histogram's y axis turns
// logarithmic and back.
void DoubleClick(QWidget& widget, QPoint at) {
  QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(at), widget.mapToGlobal(QPointF(at)), Qt::LeftButton,
                Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&widget, &e);
}

TEST_F(DataRangeTest, ADoubleClickBesideTheMarkersTogglesTheLogarithmicAxis) {
  CDataRangeDlg dlg(*doc);
  dlg.resize(480, 320);
  dlg.show();
  QApplication::processEvents();
  const QPoint middle(dlg.cwHistogram.width() / 2 + 37, dlg.cwHistogram.height() / 2);
  DoubleClick(dlg.cwHistogram, middle);
  EXPECT_EQ(dlg.cwHistogram.bLogY, 1);
  DoubleClick(dlg.cwHistogram, middle);
  EXPECT_EQ(dlg.cwHistogram.bLogY, 0);
}

class ProfilePaneTest : public DocumentTest {
 protected:
  void SetUp() override {
    doc = MakeDocument(nullptr);
    bar = std::make_unique<CProfileBar>([this] { return doc.get(); });
    bar->resize(420, 260);
    bar->show();
  }
  CProfileDlg& Dlg() { return bar->Dialog(); }
  // A profile of 121 points with y 10..200 in curve 0, and the view's fixed range of 16-bit data.
  void FillProfile() {
    CCurve& c = Dlg().cwProfile.set.aCurves[0];
    c.AllocatePoints(121, true);
    for (int i = 0; i < 121; ++i) c.pY[i] = 10 + float(i % 20) * 10;
    Dlg().cwProfile.set.bChanged = 1;
    const float x0 = 0, x1 = 120, y0 = 0, y1 = 65535;
    Dlg().cwProfile.set.SetCurveRange(true, &x0, &x1, &y0, &y1);
  }
  testing_support::TempDir dir;
  std::unique_ptr<CPallaskopDoc> doc;
  std::unique_ptr<CProfileBar> bar;
};

TEST_F(ProfilePaneTest, GlobalScaleShowsTheStoredRangeAndAutomaticTheCurvesOwn) {
  FillProfile();
  EXPECT_EQ(Dlg().cwProfile.set.aCurves.size(), 9u);
  EXPECT_EQ(Dlg().cwProfile.sMessage, "Profile/line not available\nDraw with right mouse button\n");
  float r[4];
  Dlg().globalScale->setChecked(false);
  Dlg().OnGlobalScale();
  Dlg().cwProfile.set.GetCurveRange(&r[0], &r[1], &r[2], &r[3]);
  EXPECT_FLOAT_EQ(r[2], 10);
  EXPECT_FLOAT_EQ(r[3], 200);
  Dlg().globalScale->click();
  EXPECT_EQ(Dlg().bGlobalScale, 1);
  Dlg().cwProfile.set.GetCurveRange(&r[0], &r[1], &r[2], &r[3]);
  EXPECT_FLOAT_EQ(r[0], 0);
  EXPECT_FLOAT_EQ(r[1], 120);
  EXPECT_FLOAT_EQ(r[3], 65535);

  // Before any profile the stored range is degenerate: the automatic one is taken as fixed.
  ProfilePaneTest::SetUp();
  CurveSet& set = Dlg().cwProfile.set;
  CCurve& c = set.aCurves[0];
  c.AllocatePoints(5, true);
  for (int i = 0; i < 5; ++i) c.pY[i] = float(i * i);
  set.bChanged = 1;
  Dlg().globalScale->setChecked(false);
  Dlg().OnGlobalScale();
  Dlg().globalScale->click();
  EXPECT_EQ(set.bFixedRange, 1);
  EXPECT_FLOAT_EQ(set.fFixedRange[3], 16);
}

TEST_F(ProfilePaneTest, SavesCsvWithAndWithoutStatisticsAndBitmapsByTheirEnding) {
  PK_REQUIRE_PYTHON("csv");
  FillProfile();
  MutableDataset(*doc).sFileName = "/data/scan_0001.tif";
  const std::string csv = dir.File("p.csv"), bmp = dir.File("p.BMP");
  const char* reader = R"(
import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline='')))
comments = [r for r in rows if r and r[0].startswith('#')]
data = [r for r in rows if r and not r[0].startswith('#') and r[0].strip().replace('.', '').isdigit()]
print(len(data), len([c for c in comments if 'SD:' in ','.join(c)]), data[-1][0].strip(), data[-1][1].strip())
)";
  for (uint8_t statistics : {0, 1}) {
    Dlg().bShowStatistics = statistics;
    platform::PromptScript script;
    script.AnswerFile({csv});
    Dlg().save->click();
    ASSERT_EQ(script.Asked().size(), 1u);  // no message on success
    EXPECT_EQ(script.Asked()[0].file.fileName, "/data/scan__profile.csv");
    EXPECT_EQ(script.Asked()[0].file.filter, "Save curve in text(*.csv)|*.csv|Save curve in BMP(*.bmp)|*.bmp||");
    const auto parsed = testing_support::RunTool({testing_support::kPython, "-c", reader, csv});
    EXPECT_EQ(parsed.out, std::string("121 ") + (statistics ? "1" : "0") + " 120.000000 10.000000\n")
        << parsed.err << testing_support::ReadText(csv).substr(0, 300);
  }

  {
    platform::PromptScript script;
    script.AnswerFile({bmp});
    Dlg().save->click();
  }
  PK_REQUIRE_TOOL("identify");
  const auto identified = testing_support::RunTool({"identify", "-format", "%m %z", bmp});
  EXPECT_EQ(identified.out.substr(0, 3), "BMP") << identified.err;

  // "x.bm" is too short to be saved; an unwritable path is reported.
  const std::string shortName = "x.bm";
  {
    platform::PromptScript script;
    script.AnswerFile({shortName});
    Dlg().save->click();
    EXPECT_EQ(script.Asked().size(), 1u);
  }
  platform::PromptScript script;
  script.AnswerFile({dir.File("none/p.csv")}).AnswerMessage(platform::kIdOk);
  Dlg().save->click();
  ASSERT_EQ(script.Asked().size(), 2u);
  EXPECT_EQ(script.Asked()[1].message.text, "Failed to save the profile.");
  EXPECT_EQ(script.Asked()[1].message.title, "Attention");
}

// A save that the disk cuts short (a file-size limit below the curve's size) is reported and leaves
// the file it would replace as it was, and a new name without a file (no 0-byte or cut file).
void ExpectFailedSavesKeepFiles(const testing_support::TempDir& dir, const std::function<void()>& save,
                                const std::string& failure) {
  const std::string old = dir.File("old.csv"), fresh = dir.File("new.csv");
  const std::string oldText = "Format,  CSV\r\r\n" + std::string(20000, '7') + "\r\n";
  testing_support::WriteText(old, oldText);
  for (const std::string& path : {old, fresh}) {
    SCOPED_TRACE(path);
    platform::PromptScript script;
    script.AnswerFile({path}).AnswerMessage(platform::kIdOk);
    {
      const testing_support::FileSizeLimit limit(1024);
      save();
    }
    ASSERT_EQ(script.Asked().size(), 2u);
    EXPECT_EQ(script.Asked()[1].message.text, failure);
  }
  EXPECT_EQ(testing_support::ReadText(old), oldText);
  EXPECT_FALSE(platform::PathExists(fresh));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++entries;
  EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
}

TEST_F(ProfilePaneTest, ASaveThatFailsKeepsTheFileItWouldReplace) {
  FillProfile();
  ExpectFailedSavesKeepFiles(dir, [this] { Dlg().save->click(); }, "Failed to save the profile.");
}

TEST_F(DataRangeTest, ASaveThatFailsKeepsTheFileItWouldReplace) {
  CDataRangeDlg dlg(*doc);
  ExpectFailedSavesKeepFiles(dir, [&dlg] { dlg.saveButton->click(); }, "Failed to save the histogram.");
}

TEST_F(ProfilePaneTest, DoubleClickTogglesTheLegendAndHidingClearsTheLines) {
  Dlg().OnPlotDoubleClick();
  EXPECT_EQ(Dlg().bShowStatistics, 1);
  EXPECT_EQ(doc->Prefs().bProfileStats, 1);
  Dlg().OnPlotDoubleClick();
  EXPECT_EQ(doc->Prefs().bProfileStats, 0);
  EXPECT_EQ(Dlg().cwProfile.bStatistics, 0);

  int cleared = 0;
  bar->clearProfileLines = [&] { ++cleared; };
  bar->hide();
  QApplication::processEvents();
  EXPECT_EQ(cleared, 1);
}

// Both panes drawn offscreen and kept for a person to look at ($PALLASKOP_BINARY_DIR/screenshots/); the plots
// show their curves (more than the background and axis colours inside the plot).
QImage Keep(QWidget& widget, const char* name) {
  const QImage shot = widget.grab().toImage();
  shot.save(QString::fromStdString(testing_support::ScreenshotPath(name)));
  return shot;
}

int ColoursIn(const QImage& image, const QRect& area) {
  std::set<QRgb> colours;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) colours.insert(image.pixel(x, y));
  return int(colours.size());
}

TEST_F(DataRangeTest, PicturesOfTheDialogAndThePane) {
  CDataRangeDlg dlg(*doc);
  dlg.resize(480, 320);
  dlg.show();
  QApplication::processEvents();
  const QImage range = Keep(dlg, "data-range-dialog.png");
  EXPECT_GT(ColoursIn(range, dlg.cwHistogram.geometry()), 3);

  CProfileBar bar([this] { return doc.get(); });
  bar.resize(420, 260);
  bar.show();
  CCurve& c = bar.Dialog().cwProfile.set.aCurves[0];
  c.AllocatePoints(121, true);
  for (int i = 0; i < 121; ++i) c.pY[i] = 100 + 50 * float((i / 10) % 3);
  bar.Dialog().cwProfile.set.bChanged = 1;
  bar.Dialog().SetInfoText("Length: 120 pixels");
  QApplication::processEvents();
  const QImage profile = Keep(bar, "profile-pane.png");
  const QRect plot(bar.Dialog().cwProfile.mapTo(&bar, QPoint(0, 0)), bar.Dialog().cwProfile.size());
  EXPECT_GT(ColoursIn(profile, plot), 3);
}

TEST(ProfileLayout, ControlsFollowTheDialogSize) {
  const ProfileControls now{{5, 100, 85, 115}, {300, 98, 360, 118}, {5, 4, 200, 18}, {5, 26, 200, 90}};
  const auto moved = LayoutProfileControls(400, 250, {0, 0, 400, 250}, now);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->check.bottom, 245);
  EXPECT_EQ(moved->check.right - moved->check.left, 80);
  EXPECT_EQ(moved->save.right, 395);
  EXPECT_EQ(moved->save.top, moved->check.top);
  EXPECT_EQ(moved->info.right, 395);
  EXPECT_EQ(moved->plot.top, 26);
  EXPECT_EQ(moved->plot.bottom, moved->check.top - 5);
  const auto tiny = LayoutProfileControls(40, 20, {0, 0, 40, 20}, now);
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->plot.bottom, tiny->plot.top);  // never shorter than zero
  EXPECT_FALSE(LayoutProfileControls(0x8000, 20, {0, 0, 40, 20}, now));
}

}  // namespace
