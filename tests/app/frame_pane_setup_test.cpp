// What the three views of the running frame show of a dataset opened as a user opens it (series written by
// tifffile and Pillow): the read-out names the dataset's voxel and the file number that the image control
// shows, the transaxial pane names the bin shown or the overlay's layers, a grey series keeps its own
// colours, and the panes paint at once what a gate change or the annotation settings changed.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/annotation_dlg.h"
#include "app/frame_commands.h"
#include "app/frame_open.h"
#include "app/main_frame.h"
#include "display/nav_bar.h"
#include "display/nav_dlg.h"
#include "display/pallaskop_view.h"
#include "document/pallaskop_doc.h"
#include "frame_session.h"
#include "platform/prompts.h"
#include "qt_drive.h"
#include "registration/img_overlay_dlg.h"
#include "registration/overlay_document.h"
#include "test_support.h"

namespace {

using testing_support::RunPython;
using testing_support::TempDir;

using frame_session::Readout;
using frame_session::Session;

CNavDlg& Controls(Session& session) { return *qobject_cast<CNavBar*>(session.frame.Bar("Image control"))->Dialog(); }
std::string ControlText(Session& session, int id) {
  return Controls(session).Control(id)->property("text").toString().toStdString();
}

// Opened in 2D, then "Load for 3D" with every bin.
bool OpenGatesIn3D(Session& session, const std::string& file) {
  if (session.Open(file, 0, 4) != kOpenDone) return false;
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdYes);  // all bins
  session.frame.Open().OnLoadFor3D();
  QApplication::processEvents();
  return session.doc.Dataset().ViewingMode == kView3D && session.doc.Dataset().nBins > 1;
}

// The status-bar read-out over image pixel `pixel` of the pane.
Readout ReadoutAt(const CImageWinEx& pane, IPoint pixel) {
  IPoint at;
  EXPECT_EQ(pane.Model().ImageToPane(pixel, &at), 1);
  std::string text;
  EXPECT_TRUE(pane.Model().FormatCursorReadout(text, at, nullptr));
  return frame_session::ParseReadout(text);
}

// The picture of the pane's last paint, and what it shows now.
std::string LastPainted(const CImageWinEx& pane) {
  const ImagePaneModel& m = pane.Model();
  if (!m.pCapturePixels) return {};
  return std::string(reinterpret_cast<const char*>(m.pCapturePixels.get()), m.captureHeader.biSizeImage);
}
std::string PictureNow(CImageWinEx& pane) {
  EXPECT_TRUE(pane.CaptureDisplay());
  return LastPainted(pane);
}

// A series of W x H x D 16-bit images numbered 23, 25, ... with its log, and numpy's volume [k][row][x]
// (rows top-down). With `blocks` every 2 x 2 x 2 block of the volume holds one value, so that the volume
// down-sampled by 2 holds the dataset's values; else every voxel has its own value.
constexpr int W = 24, H = 20, D = 10, kFirst = 23, kStep = 2;
std::vector<int> WriteNumberedSeries(const std::string& folder, bool blocks) {
  const auto run = RunPython(R"(
import sys
import numpy as np
import tifffile
folder, blocks, w, h, d, first, step = sys.argv[1], sys.argv[2] == "1", *map(int, sys.argv[3:8])
z, y, x = np.meshgrid(np.arange(d), np.arange(h), np.arange(w), indexing="ij")
if blocks:
    volume = (1000 + 7 * (x // 2 + (w // 2) * (y // 2) + (w // 2) * (h // 2) * (z // 2))).astype(np.uint16)
else:
    volume = (1000 + x + w * y + w * h * z).astype(np.uint16)
for k in range(d):
    tifffile.imwrite("%s/num%04d.tif" % (folder, first + step * k), volume[k])
print(" ".join(str(v) for v in volume.ravel()))
)",
                             {folder, blocks ? "1" : "0", std::to_string(W), std::to_string(H), std::to_string(D),
                              std::to_string(kFirst), std::to_string(kStep)});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  testing_support::WriteText(folder + "/num.log",
                             "[System]\nScanner=TARVOLT1172A\n[Reconstruction]\nReconstruction Program=pyramo\n");
  std::istringstream in(run.out);
  std::vector<int> volume;
  for (int v; in >> v;) volume.push_back(v);
  EXPECT_EQ(volume.size(), size_t(W) * H * D);
  return volume;
}

class FramePaneSetupTest : public ::testing::Test {
 protected:
  TempDir config;
  testing_support::ScopedEnv env{"XDG_CONFIG_HOME", config.Path()};
  TempDir data;
};

// Loaded at factors 2 (as "Resize" in the open dialog leaves them), and then as a VOI at full resolution:
// every read-out of the three panes names a voxel of the dataset by its column, its row from the bottom
// and its file number, and gives numpy's value there; at the cross-hair it names what the image control's
// X, Y and Z buttons show.
TEST_F(FramePaneSetupTest, ReadoutsNameTheDatasetVoxelAndTheFileNumber) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  struct Case {
    const char* name;
    bool voi;
  };
  for (const Case c : {Case{"down-sampled by 2", false}, Case{"a VOI at full resolution", true}}) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    const std::vector<int> volume = WriteNumberedSeries(folder.Path(), !c.voi);
    ASSERT_EQ(volume.size(), size_t(W) * H * D);
    Session session(folder.Path());
    CPallaskopDoc& doc = session.doc;
    doc.EditPrefs([](Preferences& p) { p.bKeepInMemory = 0; });
    doc.SetResizeFactors(2, 2, 2);
    ASSERT_EQ(session.Open(folder.Path() + "/num0025.tif", 1, 4), kOpenDone);
    ASSERT_EQ(doc.Dataset().iVolWidth, W / 2);
    ASSERT_EQ(doc.Dataset().iNrSlice, D / 2);
    ASSERT_EQ(doc.SetPointOfInterest(3, 4, 2, 1, 255, 0), 1);
    if (c.voi) {
      ASSERT_TRUE(session.frame.Commands().Issue(kCmdVoiViewingMode));
      ASSERT_EQ(doc.Dataset().ViewingMode, kView3DVoi);
    }
    QApplication::processEvents();
    CPallaskopView& view = session.View();

    const IPoint cross = view.paneTra.Model().ptCrossHair;
    const Readout atCross = ReadoutAt(view.paneTra, cross);
    EXPECT_EQ(std::to_string(atCross.x), ControlText(session, kNavButtonX));
    EXPECT_EQ(std::to_string(atCross.y), ControlText(session, kNavButtonY));
    EXPECT_EQ(std::to_string(atCross.z), ControlText(session, kNavButtonZ));
    if (!c.voi) {
      EXPECT_EQ(std::vector<int>({atCross.x, atCross.y, atCross.z}), std::vector<int>({6, 8, 31}));
    }

    int checked = 0;
    for (CImageWinEx* pane : {&view.paneTra, &view.paneCor, &view.paneSag}) {
      int32_t size[2] = {};
      ASSERT_TRUE(pane->Model().GetImageSize(size));
      for (int32_t py = 0; py < size[1]; py += 2)
        for (int32_t px = 0; px < size[0]; px += 3) {
          const Readout r = ReadoutAt(*pane, IPoint{px, py});
          const int k = (r.z - kFirst) / kStep;
          if (r.x < 0 || r.x >= W || r.y < 0 || r.y >= H || (r.z - kFirst) % kStep != 0 || k < 0 || k >= D) {
            ADD_FAILURE() << "(" << r.x << ", " << r.y << ", " << r.z << ") in pane type " << pane->Model().iPaneType;
            break;
          }
          EXPECT_EQ(r.value, volume[(size_t(k) * H + size_t(H - 1 - r.y)) * W + size_t(r.x)])
              << "(" << r.x << ", " << r.y << ", " << r.z << ") in pane type " << pane->Model().iPaneType;
          ++checked;
        }
    }
    EXPECT_GT(checked, 40);
  }
}

// argv: folder, total. Gates 0 .. total-1 of a gated series gl~#GGTT~_rec0000..0023.tif, each with its
// log naming its lines; deep enough for an information pane that holds the name.
constexpr const char* kLabelledGates = R"(
import sys
import numpy as np
import tifffile
folder, total = sys.argv[1], int(sys.argv[2])
for g in range(total):
    prefix = "%s/gl~#%02d%02d~_rec" % (folder, g, total)
    for z in range(24):
        tifffile.imwrite("%s%04d.tif" % (prefix, z), np.full((30, 36), 40 * g + 5 * z + 20, np.uint8))
    with open(prefix + ".log", "w", newline="\r\n") as log:
        log.write("[System]\nScanner=TARVOLT1172A\n[Acquisition]\nCharacteristic Lines=Line %d\n" % g)
)";

// A gated set whose gates name their lines, loaded for 3D from gate 1: the transaxial pane names gate 1 in
// the bin label's grey, and the name follows the T control.
TEST_F(FramePaneSetupTest, TheTransaxialPaneNamesTheBinShown) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  const auto made = RunPython(kLabelledGates, {data.Path(), "3"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  Session session(data.Path());
  ASSERT_TRUE(OpenGatesIn3D(session, data.File("gl~#0103~_rec0000.tif")));
  ASSERT_EQ(session.doc.Dataset().nBins, 3);
  const ImagePaneModel& tra = session.View().paneTra.Model();
  const auto label = [&] {
    if (!tra.bOverlayOn || tra.nOverlayLines != 1 || !tra.pOverlayColors) return std::string("no single line");
    return tra.sOverlayText[0] + (tra.pOverlayColors[0] == 0xB4B4B4B4u ? "" : " in another colour");
  };
  EXPECT_EQ(label(), "Line 1");
  for (const int gate : {2, 0}) {
    Controls(session).Logic().OnVScroll(kNavSliderT, kScrollEndScroll, 3 - 1 - gate);
    QApplication::processEvents();
    EXPECT_EQ(label(), "Line " + std::to_string(gate));
  }
}

// A micro-XRF set of two 8-bit element channels, each with its log (colour mark and lines).
constexpr const char* kXrfChannels = R"(
import sys
import numpy as np, tifffile
folder = sys.argv[1]
y, x = np.mgrid[0:30, 0:45]
for g in range(2):
    for t in range(4):
        tifffile.imwrite('%s/xrf~#%02d02~_rec%04d.tif' % (folder, g, t), ((x * (3 + g) + y * 5 + t * 11) % 256).astype(np.uint8))
    log = ['[System]', 'Scanner=Tarvolt-1272', '[Acquisition]', 'Mode=micro-XRF',
           'Color Mark (RGB)=%d 200 %d' % (230 - 200 * g, 30 + 200 * g), 'Characteristic Lines=Element %d K' % g]
    open('%s/xrf~#%02d02~_rec.log' % (folder, g), 'w', newline='\r\n').write('\n'.join(log) + '\n')
)";

// The channels loaded in 3D through the overlay dialog ("Load in 3D"): the transaxial pane carries one
// legend line per layer, in the layer's colour mark (red, green, blue as the log gives them).
TEST_F(FramePaneSetupTest, AThreeDimensionalOverlayShowsItsLayersLegend) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  const auto made = RunPython(kXrfChannels, {data.Path()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  Session session(data.Path());
  InstallOverlayServices(session.doc, RunChannelOverlayDialog);
  testing_support::WhenShown<CImgOverlayDlg> dialog([](CImgOverlayDlg& shown) {
    for (QCheckBox* box : shown.findChildren<QCheckBox*>())
      if (box->text() == "Load in 3D") box->setChecked(true);
    shown.accept();
  });
  platform::PromptScript quiet;
  ASSERT_EQ(session.Open(data.File("xrf~#0002~_rec0000.tif"), -1, 4), kOpenDone);
  ASSERT_EQ(dialog.Acted(), 1);
  ASSERT_TRUE(session.doc.Dataset().bOverlay && session.doc.Dataset().b3DLoaded);
  const ImagePaneModel& tra = session.View().paneTra.Model();
  ASSERT_TRUE(tra.bOverlayOn);
  ASSERT_EQ(tra.nOverlayLines, 2);
  const auto rgb = [&](int i) {
    const uint32_t c = tra.pOverlayColors[size_t(i)];
    return std::vector<int>({int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF)});
  };
  EXPECT_EQ(tra.sOverlayText[0], "Element 0 K");
  EXPECT_EQ(rgb(0), std::vector<int>({230, 200, 30}));
  EXPECT_EQ(tra.sOverlayText[1], "Element 1 K");
  EXPECT_EQ(rgb(1), std::vector<int>({30, 200, 230}));
}

// An 8-bit BMP series with a colour table (Pillow), in 3D with the "Original" colour scale: the three
// views show the series' own colours, as the image control's colour bar does.
TEST_F(FramePaneSetupTest, ThreeViewsShowTheColoursOfAPaletteSeries) {
  PK_REQUIRE_PYTHON("numpy", "PIL");
  const auto made = RunPython(R"(
import sys
import numpy as np
from PIL import Image
folder = sys.argv[1]
palette = [v for i in range(256) for v in (i, 255 - i, (i * 7) % 256)]
y, x = np.mgrid[0:12, 0:16]
for z in range(6):
    image = Image.fromarray(((x * 9 + y * 17 + z * 31) % 256).astype(np.uint8), mode="P")
    image.putpalette(palette)
    image.save("%s/pal%04d.bmp" % (folder, z))
print(" ".join(map(str, palette)))
)",
                              {data.Path()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  std::istringstream in(made.out);
  std::vector<int> palette;
  for (int v; in >> v;) palette.push_back(v);
  ASSERT_EQ(palette.size(), 768u);
  Session session(data.Path());
  ASSERT_EQ(session.Open(data.File("pal0000.bmp"), 1, 4), kOpenDone);
  ASSERT_EQ(session.doc.Dataset().ViewingMode, kView3D);
  Controls(session).Logic().OnColorMapChange(0, false);  // "Original"
  QApplication::processEvents();
  ASSERT_EQ(session.doc.View().iColorType, -2);
  CPallaskopView& view = session.View();
  for (CImageWinEx* pane : {&view.paneTra, &view.paneCor, &view.paneSag}) {
    SCOPED_TRACE(pane->Model().iPaneType);
    const CDib& dib = pane->Model().dib;
    ASSERT_EQ(dib.GetPaletteSize(), 256);
    ASSERT_NE(dib.ColorTable(), nullptr);
    std::vector<int> shown;
    for (int i = 0; i < 256; ++i) {
      const RgbQuad& q = dib.ColorTable()[i];
      shown.insert(shown.end(), {q.red, q.green, q.blue});
    }
    EXPECT_EQ(shown, palette);
  }
}

// A complete gated set with the annotation pane on: moving T repaints the annotation pane with the new
// gate's name at once (its last paint is what it shows now, and differs from the gate before).
TEST_F(FramePaneSetupTest, TheAnnotationPaneShowsTheNewGateAtOnce) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  const auto made = RunPython(kLabelledGates, {data.Path(), "3"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  Session session(data.Path());
  session.doc.EditAnnotation([](AnnotationBlock& block) {
    block.paneOn = 1;
    block.showObject = 1;
  });
  ASSERT_TRUE(OpenGatesIn3D(session, data.File("gl~#0103~_rec0000.tif")));
  CImageWinEx& info = session.View().paneInfo;
  ASSERT_TRUE(info.isVisible());
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  const std::string before = PictureNow(info);
  for (const int gate : {2, 0}) {
    SCOPED_TRACE(gate);
    info.Model().bCaptureRequested = 1;  // the next paint keeps its picture
    Controls(session).Logic().OnVScroll(kNavSliderT, kScrollEndScroll, 3 - 1 - gate);
    QApplication::processEvents();
    ASSERT_EQ(session.doc.Dataset().annotation.datasetText, "gl~#0" + std::to_string(gate) + "03~_rec");
    ASSERT_EQ(info.Model().bCaptureRequested, 0) << "not painted";
    const std::string painted = LastPainted(info);
    EXPECT_TRUE(painted == PictureNow(info)) << "the last paint shows what the pane shows now";
    EXPECT_TRUE(painted != before) << "the last paint shows the gate before";
  }
}

// OK in the annotation settings (command 32927) repaints the annotation bar of the transaxial pane at
// once.
TEST_F(FramePaneSetupTest, OkInTheAnnotationSettingsRepaintsTheBar) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  TempDir folder;
  ASSERT_EQ(WriteNumberedSeries(folder.Path(), false).size(), size_t(W) * H * D);
  Session session(folder.Path());
  session.doc.EditPrefs([&](Preferences& p) {
    p.sSystemFolder = folder.Path();
    p.sAnnotationIni = folder.File("PK_Annotation.ini");
  });
  session.doc.EditAnnotation([](AnnotationBlock& block) {
    block.onViews = 1;
    block.whichView = 0;
    block.viewsLevel = 0;
    block.showObject = 1;
  });
  ASSERT_EQ(session.Open(folder.File("num0023.tif"), 1, 4), kOpenDone);
  CImageWinEx& tra = session.View().paneTra;
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  const std::string before = PictureNow(tra);
  tra.Model().bCaptureRequested = 1;
  testing_support::WhenShown<CAnnotationDlg> dialog([](CAnnotationDlg& shown) {
    shown.cmbViewsLevel->setCurrentIndex(2);  // "Complete"
    shown.accept();
  });
  ASSERT_TRUE(session.frame.Commands().Issue(32927));
  ASSERT_EQ(dialog.Acted(), 1);
  QApplication::processEvents();
  ASSERT_EQ(session.doc.Dataset().annotation.viewsLevel, 2);
  ASSERT_EQ(tra.Model().bCaptureRequested, 0) << "not painted";
  const std::string painted = LastPainted(tra);
  EXPECT_TRUE(painted == PictureNow(tra)) << "the last paint shows what the pane shows now";
  EXPECT_TRUE(painted != before) << "the last paint shows the settings before";
}

}  // namespace
