// The main frame with its view attached: a volume opened in 3D reaches the view's three panes, the
// 3D navigator's box and planes follow the point of interest, the report names what is shown, and a
// frame without a view tells the document so.
#include <QApplication>
#include <QSlider>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "../document/recording_host.h"
#include "../document/volume_fixtures.h"
#include "display/view_messages.h"
#include "counted_frame.h"
#include "frame_session.h"
#include "platform/qt/window_messages.h"
#include "app/frame_commands.h"
#include "app/main_frame.h"
#include "app/frame_open.h"
#include "display/navigator/img_gl_win.h"
#include "display/nav_bar.h"
#include "display/nav_dlg.h"
#include "display/navigator/nav_gl_dlg.h"
#include "display/pallaskop_view.h"
#include "document/pallaskop_doc.h"
#include "formats/display_bitmap.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/qt/prompt_service.h"
#include "test_support.h"
#include "ui/sizing_control_bar_cf.h"

namespace {

using volume_fixtures::Series;

uint16_t Ramp(int x, int y, int z) { return uint16_t((7 * x + 3 * y + 11 * z) % 256); }

class FrameViewTest : public ::testing::Test {
 protected:
  testing_support::TempDir config;
  testing_support::ScopedEnv env{"XDG_CONFIG_HOME", config.Path()};
  testing_support::TempDir data;

  // A reconstructed series "cubeNNNN.tif" of w x h x d with its log.
  Series WriteCube(int w, int h, int d) {
    Series series = volume_fixtures::WriteTiffSeries(data.Path(), "cube", d, w, h, 1, Ramp);
    testing_support::WriteText(data.Path() + "/cube.log",
                               "[System]\nScanner=TARVOLT1172A\n[Reconstruction]\nReconstruction Program=pyramo\n");
    return series;
  }
};

TEST_F(FrameViewTest, AVolumeFillsTheThreePanesAndTheNavigatorFollowsThePoint) {
  constexpr int W = 20, H = 16, D = 12;
  const Series series = WriteCube(W, H, D);
  CPallaskopDoc doc(nullptr);
  doc.EditPrefs([&](Preferences& p) { p.sTempDir = data.Path(); });
  CMainFrame frame;
  frame.SetDocument(&doc);
  frame.AttachView();
  ASSERT_NE(frame.View(), nullptr);
  ASSERT_TRUE(doc.HasView());
  frame.show();
  QApplication::processEvents();

  ASSERT_EQ(doc.OpenDataset(series.first.c_str(), 1, 0, 4, false, false), kOpenDone);
  QApplication::processEvents();
  ASSERT_EQ(doc.Dataset().ViewingMode, kView3D);
  CPallaskopView& view = *frame.View();
  EXPECT_EQ(ImageSize(view.paneTra), (std::array<int32_t, 2>{W, H}));
  EXPECT_EQ(ImageSize(view.paneCor), (std::array<int32_t, 2>{W, D}));
  EXPECT_EQ(ImageSize(view.paneSag), (std::array<int32_t, 2>{D, H}));

  frame.ShowPane(FramePane::kNavigation3D, true);
  ASSERT_TRUE(frame.IsPaneVisible(FramePane::kNavigation3D));
  ASSERT_TRUE(doc.Prefs().bShowCoronal && doc.Prefs().bShowSagittal);
  ASSERT_EQ(doc.SetPointOfInterest(3, 5, 7, 1, 255, 0), 1);
  QApplication::processEvents();
  EXPECT_EQ(view.paneTra.Model().iSliceIndex, 7);
  EXPECT_EQ(view.paneCor.Model().iSliceIndex, 5);
  EXPECT_EQ(view.paneSag.Model().iSliceIndex, 3);
  const auto* bar = frame.findChild<CNavGLdlg*>();
  ASSERT_NE(bar, nullptr);
  const NavigatorGeometry& geometry = bar->Navigator()->Geometry();
  EXPECT_EQ(geometry.size, (std::array<uint32_t, 3>{W, H, D}));
  EXPECT_EQ(geometry.sliceIndex, (std::array<uint32_t, 3>{3, 5, 7}));

  const E2EReport report = frame.Report();
  std::vector<std::string> shown;
  for (const E2EPane& pane : report.panes) {
    shown.push_back(pane.name);
    EXPECT_GT(pane.imageSize.cx, 0) << pane.name;
    EXPECT_LE(pane.screenRect.left, pane.imageRect.left) << pane.name;
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"TRA", "COR", "SAG"}));

  // The rotation command reaches the view: the highlighted transaxial slice turns within its plane.
  view.paneTra.Model().bHighlighted = 1;
  float before = -1, after = -1;
  ASSERT_EQ(doc.View().orient.GetInPlaneAngle(&before), 0);
  ASSERT_TRUE(frame.Commands().Issue(32938));
  QApplication::processEvents();
  ASSERT_EQ(doc.View().orient.GetInPlaneAngle(&after), 0);
  EXPECT_NE(after, before);

  frame.DetachView();
  EXPECT_FALSE(doc.HasView());
  EXPECT_EQ(frame.View(), nullptr);
  EXPECT_TRUE(frame.Report().panes.empty());
  doc.CloseDataset(1, 1, 0);
}

// Counts the paints of each watched widget.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(std::vector<QWidget*> widgets) : widgets_(std::move(widgets)), counts(widgets_.size(), 0) {
    for (QWidget* widget : widgets_) widget->installEventFilter(this);
  }
  ~PaintCounter() override {
    for (QWidget* widget : widgets_) widget->removeEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint)
      for (size_t i = 0; i < widgets_.size(); ++i) counts[i] += watched == widgets_[i];
    return false;
  }

 private:
  std::vector<QWidget*> widgets_;

 public:
  std::vector<int> counts;
};

TEST_F(FrameViewTest, AnOpenNeverReentersTheDocumentAndAClickAsksLittleOfTheFrame) {
  constexpr int W = 20, H = 16, D = 12;
  const Series series = WriteCube(W, H, D);
  CountedFrame counted(data.Path());
  CPallaskopDoc& doc = counted.doc;
  CMainFrame& frame = counted.frame;
  ForwardingHost& host = *counted.host;
  DepthSubscriber& events = *counted.events;

  ASSERT_EQ(doc.OpenDataset(series.first.c_str(), 1, 0, 4, false, false), kOpenDone);
  EXPECT_EQ(std::vector<int>({doc.View().iPoiX, doc.View().iPoiY, doc.View().iPoiZ}), std::vector<int>({(W - 1) / 2, (H - 1) / 2, (D - 1) / 2}));
  EXPECT_EQ(events.Kinds()["SlicesCut"], 1) << "the open cuts the views at the centre once";
  EXPECT_EQ(events.depths, std::vector<int>(events.events.size(), 0)) << "an event arrived inside a host call";
  EXPECT_LE(host.calls.size(), 20u) << "host calls of a 3D open: " << testing::PrintToString(host.calls);

  // A click in the TRA pane, as the pane sends it to the view.
  QApplication::processEvents();
  host.calls.clear();
  events.events.clear();
  events.depths.clear();
  CPallaskopView& view = *frame.View();
  PaintCounter paints({&view.paneTra, &view.paneCor, &view.paneSag});
  int32_t xy[2] = {3, 4};
  platform::SendWindowMessage(frame.View(), view_messages::UpdateImageView(), platform::WParam(2),
                              reinterpret_cast<platform::LParam>(xy));
  // Painted now and together: a repaint of each pane in turn painted the second and third again.
  EXPECT_EQ(paints.counts, (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(std::vector<int>({doc.View().iPoiX, doc.View().iPoiY, doc.View().iPoiZ}), std::vector<int>({3, 4, 2}));
  EXPECT_EQ(events.events,
            (std::vector<std::string>{"BusyChanged 1", "SlicesCut 7", "BusyChanged 0", "PointMoved 11"}));
  EXPECT_EQ(events.depths, std::vector<int>(4, 0));
  // The view takes the slices on SlicesCut; the document only asks whether the other two panes show an
  // image (a pane without one is not cut).
  EXPECT_EQ(host.calls, (std::vector<std::string>{"PaneStateOf", "PaneStateOf"}));
}

// A shown frame with its view over a document that has the 2D series `first` open.
struct Shown2D {
  CPallaskopDoc doc{nullptr};
  CMainFrame frame;
  Shown2D(const std::string& first, const std::string& temporaryFolder) {
    doc.EditPrefs([&](Preferences& p) { p.sTempDir = temporaryFolder; });
    frame.SetDocument(&doc);
    frame.AttachView();
    frame.show();
    QApplication::processEvents();
    opened = doc.OpenDataset(first.c_str(), 0, 0, 4, false, false);
    QApplication::processEvents();
  }
  ~Shown2D() { doc.CloseDataset(1, 1, 0); }
  int32_t opened = -1;
};

// Stepping a 2D series shows the image in the window title, whichever way the step comes.
TEST_F(FrameViewTest, The2DTitleFollowsTheImageShown) {
  const Series series = volume_fixtures::WriteTiffSeries(data.Path(), "scan", 6, 12, 10, 2, Ramp);
  Shown2D shown(series.first, data.Path());
  CPallaskopDoc& doc = shown.doc;
  CMainFrame& frame = shown.frame;
  ASSERT_EQ(shown.opened, kOpenDone);
  ASSERT_EQ(doc.Dataset().ViewingMode, kView2D);
  EXPECT_EQ(frame.windowTitle().toStdString(), "Pallaskop - scan0000.tif");
  ASSERT_EQ(doc.UpdateTitle(1, 3, 0, 0, -1, 1), 1);
  EXPECT_EQ(frame.windowTitle().toStdString(), "Pallaskop - scan0003.tif");
  // The next image from the last wraps to the first.
  ASSERT_EQ(doc.UpdateTitle(1, 6, 1, 0, -1, 1), 1);
  EXPECT_EQ(frame.windowTitle().toStdString(), "Pallaskop - scan0000.tif");
}

// Gated sets written by tifffile, each gate with its own log and side image, gate 0 missing or not. Loaded
// for 3D from gate 1 in 2D, the volume, the title, the annotation's name, the T button and the side image
// are gate 1's; moving T takes all of them to the gate chosen, and "Create SPR shadow image" writes the
// side image of the gate shown and shows it.
TEST_F(FrameViewTest, AGatedSetInThreeDimensionsShowsTheGateOfTheBinHeld) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  // Slice z of gate g holds 40 g + 5 z + 20 everywhere; the side image of gate g has 8 + g rows.
  const char* script = R"(
import sys
import numpy as np
import tifffile
folder, total = sys.argv[1], int(sys.argv[2])
for g in map(int, sys.argv[3:]):
    prefix = "%s/gx~#%02d%02d~_rec" % (folder, g, total)
    for z in range(4):
        tifffile.imwrite("%s%04d.tif" % (prefix, z), np.full((40, 48), 40 * g + 5 * z + 20, np.uint8),
                         resolution=(1000, 1000), resolutionunit="CENTIMETER")
    tifffile.imwrite(prefix + "_spr.tif", np.full((8 + g, 40), 200, np.uint8), resolution=(1000, 1000),
                     resolutionunit="CENTIMETER")
)";
  struct Case {
    const char* name;
    int total;
    std::vector<int> gates;  // the gates on disk
    std::vector<int> moves;  // the gates T is moved to, in turn
    int binsAnswer;          // to "Load all available bins", when asked
  } const cases[] = {
      {"gates 1 and 2 of 3", 3, {1, 2}, {2, 1}, platform::kIdYes},
      {"gate 1 of 2", 2, {1}, {}, 0},
      {"a complete set", 3, {0, 1, 2}, {2, 0}, platform::kIdYes},
      {"the chosen gate of a complete set", 3, {0, 1, 2}, {}, platform::kIdNo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = data.Path() + "/" + std::to_string(&c - cases);
    std::filesystem::create_directories(folder);
    std::vector<std::string> args{folder, std::to_string(c.total)};
    for (int g : c.gates) {
      args.push_back(std::to_string(g));
      testing_support::WriteText(platform::FormatC("%s/gx~#%02d%02d~_rec.log", folder.c_str(), g, c.total),
                                 "[System]\nScanner=TARVOLT1172A\n[Reconstruction]\nReconstruction Program=pyramo\n");
    }
    const auto written = testing_support::RunPython(script, args);
    ASSERT_EQ(written.exitCode, 0) << written.err;
    const auto prefixOf = [&](int g) { return platform::FormatC("gx~#%02d%02d~_rec", g, c.total); };

    Shown2D shown(folder + "/" + prefixOf(1) + "0000.tif", data.Path());
    CPallaskopDoc& doc = shown.doc;
    CMainFrame& frame = shown.frame;
    ASSERT_EQ(shown.opened, kOpenDone);
    ASSERT_EQ(doc.Dataset().ViewingMode, kView2D);
    doc.EditPrefs([](Preferences& p) { p.bShowRefShadow = 1; });
    doc.EditAnnotation([](AnnotationBlock& block) { block.paneOn = 1; });
    CNavDlg& controls = *qobject_cast<CNavBar*>(frame.Bar("Image control"))->Dialog();
    const bool binsHeld = c.binsAnswer == platform::kIdYes;
    {
      platform::PromptScript script3D;
      if (c.binsAnswer) script3D.AnswerMessage(c.binsAnswer);
      frame.Open().OnLoadFor3D();
      QApplication::processEvents();
      EXPECT_EQ(script3D.Asked().size(), c.binsAnswer ? 1u : 0u);
    }
    ASSERT_EQ(doc.Dataset().ViewingMode, kView3D);
    ASSERT_EQ(doc.Dataset().nBins, binsHeld ? c.gates.size() : 1u);

    const auto expectGate = [&](int g, const std::string& when) {
      SCOPED_TRACE(when);
      EXPECT_EQ(frame.windowTitle().toStdString(), "Pallaskop - " + prefixOf(g));
      EXPECT_EQ(doc.Dataset().annotation.datasetText, prefixOf(g));
      if (binsHeld) {
        EXPECT_EQ(controls.Control(kNavButtonT)->property("text").toString().toStdString(), std::to_string(g));
      }
      const uint8_t* tra = doc.Dataset().pSliceTRA.get();
      ASSERT_NE(tra, nullptr);
      const int value = 40 * g + 5 * doc.View().iPoiZ + 20;
      EXPECT_EQ(tra[0], value);
      EXPECT_EQ(tra[48 * 40 - 1], value);
      const CDib& side = controls.SprImage()->Model().dib;
      ASSERT_NE(side.Pixels(), nullptr);
      EXPECT_EQ(side.GetDimensions().cy, 8 + g);
    };
    expectGate(1, "loaded for 3D from gate 1");
    for (int g : c.moves) {
      controls.Logic().OnVScroll(kNavSliderT, kScrollEndScroll, c.total - 1 - g);
      QApplication::processEvents();
      expectGate(g, "T moved to " + std::to_string(g));
    }

    // Without its side image the gate shown gets one made from its own images (4 rows, one per image).
    const int last = c.moves.empty() ? 1 : c.moves.back();
    const std::string side = folder + "/" + prefixOf(last) + "_spr.tif";
    ASSERT_TRUE(std::filesystem::remove(side));
    doc.LoadSprImage(false);
    platform::PromptScript create;
    create.AnswerMessage(platform::kIdOk);
    controls.Logic().OnCreateSprImage();
    EXPECT_EQ(create.Asked().size(), 1u) << create.Asked().back().message.text;
    EXPECT_TRUE(platform::IsFile(side));
    EXPECT_EQ(controls.SprImage()->Model().dib.GetDimensions().cy, 4);
  }
}

// A 3D load that fails for want of room for its page file leaves the window as it is with no dataset:
// the title names none, the panes show nothing and the position controls are off.
TEST_F(FrameViewTest, AFailed3DLoadLeavesNoDatasetShown) {
  testing_support::SmallDisk disk("64k");
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  const Series series = volume_fixtures::WriteTiffSeries(data.Path(), "big", 8, 128, 128, 2, Ramp);
  Shown2D shown(series.first, data.Path());
  CPallaskopDoc& doc = shown.doc;
  CMainFrame& frame = shown.frame;
  ASSERT_EQ(shown.opened, kOpenDone);
  ASSERT_EQ(doc.Dataset().ViewingMode, kView2D);
  // The temporary folder has room for a quarter of the pages.
  doc.EditPrefs([&](Preferences& p) { p.sTempDir = disk.Path(); });
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk);
  frame.Open().OnLoadFor3D();
  QApplication::processEvents();
  ASSERT_EQ(script.Asked().size(), 1u);
  EXPECT_EQ(script.Asked()[0].message.text.rfind("failed loading: Failed to allocate temporary file.", 0), 0u)
      << script.Asked()[0].message.text;
  EXPECT_EQ(doc.Dataset().ViewingMode, kViewNone);
  EXPECT_EQ(frame.windowTitle().toStdString(), "Pallaskop - Untitled");
  CPallaskopView& view = *frame.View();
  for (CImageWinEx* pane : view.ImagePanes()) {
    EXPECT_EQ(ImageSize(*pane), (std::array<int32_t, 2>{0, 0}));
    EXPECT_TRUE(pane->isHidden());
  }
  EXPECT_EQ(frame.StatusPaneText(5), "");  // no zoom
  CNavDlg* controls = qobject_cast<CNavBar*>(frame.Bar("Image control"))->Dialog();
  for (int32_t id : {kNavSliderX, kNavSliderY, kNavSliderZ}) EXPECT_FALSE(controls->Slider(id)->isEnabled()) << id;
  for (int32_t id : {kNavButtonX, kNavButtonY, kNavButtonZ})
    EXPECT_EQ(controls->Control(id)->property("text").toString().toStdString(), "---") << id;
  EXPECT_TRUE(controls->Control(kNavCreateSpr)->isHidden());
}

// An open refused for a named pipe in the place of a middle image, after a volume was on show: nothing
// is open, and the status bar says nothing of the volume that was (its storage, its VOI, its point,
// zoom and rotation).
TEST_F(FrameViewTest, ARefusedOpenLeavesNoStatusOfTheClosedDataset) {
  const Series shown = WriteCube(20, 16, 12);
  const Series refused = volume_fixtures::WriteTiffSeries(data.Path(), "piped", 6, 20, 16, 1, Ramp);
  const std::string pipe = data.Path() + "/piped0003.tif";
  ASSERT_EQ(::unlink(pipe.c_str()), 0);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  frame_session::Session session(data.Path());
  CPallaskopDoc& doc = session.doc;
  CMainFrame& frame = session.frame;
  ASSERT_EQ(session.Open(shown.first, 1, 4), kOpenDone);
  ASSERT_EQ(doc.Dataset().ViewingMode, kView3D);
  const auto texts = [&frame] {
    std::vector<std::string> t;
    for (int pane = 1; pane < 7; ++pane) t.push_back(frame.StatusPaneText(pane));
    return t;
  };
  ASSERT_EQ(texts()[0], "3D(disk)");
  platform::PromptScript script;
  script.AnswerFile({refused.first}).AnswerMessage(platform::kIdOk);
  EXPECT_TRUE(frame.Commands().Issue(57601));  // File > Open
  QApplication::processEvents();
  const auto asked = script.Asked();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_NE(asked[1].message.text.find("The file " + pipe + " is a named pipe, not a regular file."), std::string::npos)
      << asked[1].message.text;
  EXPECT_EQ(doc.Dataset().ViewingMode, kViewNone);
  EXPECT_EQ(frame.windowTitle().toStdString(), "Pallaskop - Untitled");
  EXPECT_EQ(texts(), std::vector<std::string>(6, ""));
}

}  // namespace

