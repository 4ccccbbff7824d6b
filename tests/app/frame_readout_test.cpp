// What the running frame tells about the voxels it shows, checked against numpy on series that tifffile
// wrote: the status-bar read-out under the cursor in every pane, with the volume in memory and in pages,
// for 8-bit and 16-bit data, and the profile of a line drawn with the right button.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "app/frame_commands.h"
#include "app/main_frame.h"
#include "display/data_range_dlg.h"
#include "display/nav_bar.h"
#include "display/nav_dlg.h"
#include "display/nav_pane_logic.h"
#include "display/pallaskop_view.h"
#include "display/profile_bar.h"
#include "display/view_frame.h"
#include "document/annotation_settings.h"
#include "document/pallaskop_doc.h"
#include "frame_session.h"
#include "platform/numbers.h"
#include "platform/qt/prompt_service.h"
#include "test_support.h"
#include "ui/curve_set.h"

namespace {

constexpr int W = 24, H = 20, D = 10;

// Writes `prefix`0000.tif .. with tifffile and returns numpy's volume, indexed [z][y][x], rows top-down.
constexpr const char* kPlainLog = "[System]\nScanner=TARVOLT1172A\n[Reconstruction]\nReconstruction Program=pyramo\n";

std::vector<int> WriteSeries(const std::string& folder, const std::string& prefix, int bits,
                             const std::string& log = kPlainLog) {
  const auto run = testing_support::RunPython(R"(
import sys
import numpy as np
import tifffile
folder, prefix, bits, w, h, d = sys.argv[1], sys.argv[2], int(sys.argv[3]), *map(int, sys.argv[4:7])
z, y, x = np.meshgrid(np.arange(d), np.arange(h), np.arange(w), indexing="ij")
if bits == 16:
    volume = ((x * 977 + y * 131 + z * 2741) % 65536).astype(np.uint16)
else:
    volume = ((x * 7 + y * 13 + z * 29) % 256).astype(np.uint8)
for k in range(d):
    tifffile.imwrite(f"{folder}/{prefix}{k:04d}.tif", volume[k])
print(" ".join(str(v) for v in volume.ravel()))
)",
                                              {folder, prefix, std::to_string(bits), std::to_string(W),
                                               std::to_string(H), std::to_string(D)});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::istringstream in(run.out);
  std::vector<int> volume;
  for (int v; in >> v;) volume.push_back(v);
  EXPECT_EQ(volume.size(), size_t(W) * H * D);
  testing_support::WriteText(folder + "/" + prefix + ".log", log);
  return volume;
}

// Pillow rewrites the 8-bit series `prefix`0000.tif .. as grey `ext` files (and removes the TIFF files).
void ConvertSeries(const std::string& folder, const std::string& prefix, const std::string& ext) {
  const auto converted = testing_support::RunPython(R"(
import sys, os
from PIL import Image
folder, prefix, ext, d = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
for k in range(d):
    tif = f"{folder}/{prefix}{k:04d}.tif"
    Image.open(tif).convert("L").save(f"{folder}/{prefix}{k:04d}.{ext}")
    os.remove(tif)
)",
                                                    {folder, prefix, ext, std::to_string(D)});
  ASSERT_EQ(converted.exitCode, 0) << converted.err;
}

// An Interfile dataset as the raw export writes it: "<prefix>.hdr", every image in "<prefix>.img"
// (unsigned 16-bit, little-endian, numpy's tofile, bottom row first), the dataset's log beside them.
// Returns numpy's volume.
std::vector<int> WriteInterfile(const std::string& folder, int width) {
  const auto run = testing_support::RunPython(R"(
import sys
import numpy as np
folder, w, h, d = sys.argv[1], *map(int, sys.argv[2:5])
z, y, x = np.meshgrid(np.arange(d), np.arange(h), np.arange(w), indexing="ij")
volume = ((x * 977 + y * 131 + z * 2741) % 65536).astype("<u2")
volume.tofile(f"{folder}/bone_rec.img")
header = f"""[Data header]
!Format Label=TarVolt Interfile
!originating system=
!version of keys=3.3
conversion program=
!name of data file=bone_rec.img
Multiple data file=no
Starting data file sequence=0
Data file sequence step=0
!data offset in bytes=0
!number format=unsigned integer
!number of bytes per pixel=2
!total number of images={d}
!matrix size [1]={w}
!matrix size [2]={h}
slice thickness (pixels)=1
scaling factor (mm/pixel) [1]=0.010000
scaling factor (mm/pixel) [2]=0.010000
Data scaling factor=1.000000
Data offset factor=0.000000
!type of data=Static
process status=Reconstructed
"""
with open(f"{folder}/bone_rec.hdr", "w", newline="\r\n") as f:
    f.write(header)
with open(f"{folder}/bone_rec.log", "w", newline="\r\n") as f:
    f.write("[System]\nScanner=TARVOLT1172A\n[Reconstruction]\nReconstruction Program=pyramo\n")
print(" ".join(str(v) for v in volume.ravel()))
)",
                                              {folder, std::to_string(width), std::to_string(H), std::to_string(D)});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::istringstream in(run.out);
  std::vector<int> volume;
  for (int v; in >> v;) volume.push_back(v);
  return volume;
}

// An f4f series "mu0000.f4f" .. of floats (-0.005..0.06, rows bottom first) in `folder`. Returns the 16-bit
// samples numpy maps them to through the data range `low`..`high` once the document has found it; call
// first with no range to write the files.
std::vector<int> F4fSeries(const std::string& folder, float low = 0, float high = 0) {
  const auto run = testing_support::RunPython(R"(
import sys
import numpy as np
folder, w, h, d = sys.argv[1], *map(int, sys.argv[2:5])
lo, hi = np.float32(sys.argv[5]), np.float32(sys.argv[6])
z, y, x = np.meshgrid(np.arange(d), np.arange(h), np.arange(w), indexing="ij")
volume = (-0.005 + 0.065 * ((x * 7 + y * 5 + z * 3) % 41) / 40).astype(np.float32)
if hi > lo:
    m = np.floor(((volume - lo) * (np.float32(65535) / (hi - lo))).astype(np.float32))
    print(" ".join(str(int(v)) for v in np.clip(m, 0, 65535).ravel()))
    sys.exit()
header = np.zeros(64, "<f4")
header[2:10] = [1, w, h, 32, 2, 256, 0.01, 0.01]
header[13:15] = [volume.min(), volume.max()]
for k in range(d):
    open(f"{folder}/mu{k:04d}.f4f", "wb").write(header.tobytes() + volume[k].astype("<f4").tobytes())
)",
                                              {folder, std::to_string(W), std::to_string(H), std::to_string(D),
                                               platform::FormatC("%.9g", double(low)),
                                               platform::FormatC("%.9g", double(high))});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::istringstream in(run.out);
  std::vector<int> volume;
  for (int v; in >> v;) volume.push_back(v);
  return volume;
}

using frame_session::Readout;
using frame_session::Session;

class FrameReadoutTest : public ::testing::Test {
 protected:
  // Every read-out of `pane` at a grid of its pixels names a voxel of `volume` (width w) and its value.
  // `bottomUp`: numpy's row 0 is the image's bottom row (raw files store rows so), else its top row.
  static int CheckReadouts(CImageWinEx& pane, const std::vector<int>& volume, int w, bool highByte,
                           bool bottomUp = false) {
    int32_t size[2] = {};
    EXPECT_TRUE(pane.Model().GetImageSize(size));
    int checked = 0;
    for (int32_t py = 0; py < size[1]; py += 3)
      for (int32_t px = 0; px < size[0]; px += 5) {
        IPoint at;
        EXPECT_EQ(pane.Model().ImageToPane(IPoint{px, py}, &at), 1);
        std::string text;
        EXPECT_TRUE(pane.Model().FormatCursorReadout(text, at, nullptr));
        const Readout r = frame_session::ParseReadout(text);
        if (!(r.x >= 0 && r.x < w && r.y >= 0 && r.y < H && r.z >= 0 && r.z < D)) {
          ADD_FAILURE() << text;
          return checked;
        }
        // The volume's y counts from the bottom row of the image.
        const int row = bottomUp ? r.y : H - 1 - r.y;
        const int v = volume[(size_t(r.z) * H + size_t(row)) * size_t(w) + size_t(r.x)];
        EXPECT_EQ(r.value, highByte ? v >> 8 : v) << text << " in pane type " << pane.Model().iPaneType;
        ++checked;
      }
    return checked;
  }
  void SetUp() override { PK_REQUIRE_PYTHON("numpy", "scipy", "tifffile"); }
  static void Mouse(CImageWinEx& pane, QEvent::Type type, IPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    const QPointF p(at.x, at.y);
    QMouseEvent e(type, p, pane.mapToGlobal(p), button, held, Qt::NoModifier);
    QApplication::sendEvent(&pane, &e);
  }
  // A right-button line from image pixel a to b.
  static void DrawLine(CImageWinEx& pane, IPoint a, IPoint b) {
    pane.Model().SetClientSize(ISize{pane.width(), pane.height()});  // as the pane lays itself out now
    IPoint pa, pb;
    ASSERT_EQ(pane.Model().ImageToPane(a, &pa), 1);
    ASSERT_EQ(pane.Model().ImageToPane(b, &pb), 1);
    Mouse(pane, QEvent::MouseButtonPress, pa, Qt::RightButton, Qt::RightButton);
    Mouse(pane, QEvent::MouseMove, pb, Qt::NoButton, Qt::RightButton);
    Mouse(pane, QEvent::MouseButtonRelease, pb, Qt::RightButton, Qt::NoButton);
    QApplication::processEvents();
  }
  // The read-out that the pane shows with the cursor over image pixel `p`.
  static void ReadoutAt(CImageWinEx& pane, IPoint p, std::string& text) {
    IPoint at;
    ASSERT_EQ(pane.Model().ImageToPane(p, &at), 1);
    ASSERT_TRUE(pane.Model().FormatCursorReadout(text, at, nullptr));
  }
  // The read-outs the pane shows with the cursor over every 5th pixel of every 3rd image row.
  static std::vector<std::string> GridReadouts(CImageWinEx& pane) {
    std::vector<std::string> texts;
    int32_t size[2] = {};
    EXPECT_TRUE(pane.Model().GetImageSize(size));
    for (int32_t py = 0; py < size[1]; py += 3)
      for (int32_t px = 0; px < size[0]; px += 5) {
        IPoint at;
        std::string text;
        if (pane.Model().ImageToPane(IPoint{px, py}, &at) == 1 && pane.Model().FormatCursorReadout(text, at, nullptr))
          texts.push_back(text);
        else
          ADD_FAILURE() << "no read-out over pixel " << px << ", " << py;
      }
    return texts;
  }
  // The curve holds scipy's linear samples of the line that starts at the voxel of read-out `r` and runs
  // (dx, dy) image pixels (y upward) in its slice.
  static void ExpectLineSamples(const CCurve& curve, const std::vector<int>& volume, const Readout& r, int dx,
                                int dy) {
    const auto oracle = testing_support::RunPython(R"(
import sys
import numpy as np
from scipy import ndimage
w, h, d, z, x0, y0, x1, y1 = map(int, sys.argv[1:9])
volume = np.array(sys.argv[9].split(), dtype=np.float64).reshape(d, h, w)
n = int(np.hypot(x1 - x0, y1 - y0) + 0.5)
t = np.arange(n) / np.hypot(x1 - x0, y1 - y0)
rows, cols = y0 + t * (y1 - y0), x0 + t * (x1 - x0)
print(" ".join(f"{v:.4f}" for v in ndimage.map_coordinates(volume[z], [rows, cols], order=1)))
)",
                                                   {std::to_string(W), std::to_string(H), std::to_string(D),
                                                    std::to_string(r.z), std::to_string(r.x),
                                                    std::to_string(H - 1 - r.y), std::to_string(r.x + dx),
                                                    std::to_string(H - 1 - (r.y + dy)), [&] {
                                                      std::string all;
                                                      for (int v : volume) all += std::to_string(v) + " ";
                                                      return all;
                                                    }()});
    ASSERT_EQ(oracle.exitCode, 0) << oracle.err;
    std::istringstream expected(oracle.out);
    std::vector<double> want;
    for (double v; expected >> v;) want.push_back(v);
    ASSERT_EQ(size_t(curve.nPoints), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(curve.pY[i], want[i], 0.01 * (1 + want[i])) << i;
  }
  testing_support::TempDir config;
  testing_support::ScopedEnv env{"XDG_CONFIG_HOME", config.Path()};
  testing_support::TempDir data;
};

TEST_F(FrameReadoutTest, ReadoutsInEveryPaneEqualNumpyInMemoryAndInPages) {
  struct Case {
    int bits;
    bool memory;
  };
  for (const Case c : {Case{16, false}, Case{16, true}, Case{8, false}, Case{8, true}}) {
    SCOPED_TRACE(std::to_string(c.bits) + (c.memory ? "-bit in memory" : "-bit in pages"));
    const std::string prefix = "ball" + std::to_string(c.bits) + (c.memory ? "m" : "p");
    const std::vector<int> volume = WriteSeries(data.Path(), prefix, c.bits);
    ASSERT_EQ(volume.size(), size_t(W) * H * D);
    Session session(data.Path());
    CPallaskopDoc& doc = session.doc;
    doc.EditPrefs([&](Preferences& p) { p.bKeepInMemory = c.memory ? 1 : 0; });
    ASSERT_EQ(session.Open(data.Path() + "/" + prefix + "0000.tif", 1, 4), kOpenDone);
    ASSERT_EQ(doc.Dataset().ViewingMode, kView3D);
    ASSERT_EQ(doc.Dataset().bVolumeInRam != 0, c.memory);
    // The memory volume holds bytes: 16-bit samples arrive there through the full-range window.
    ASSERT_TRUE(c.bits == 8 || (doc.View().fWindowLow == 0 && doc.View().fWindowHigh == 65535));
    const bool highByte = c.memory && c.bits == 16;
    ASSERT_EQ(doc.SetPointOfInterest(5, 7, 3, 1, 255, 0), 1);
    QApplication::processEvents();
    CPallaskopView& view = session.View();
    int checked = 0;
    for (CImageWinEx* pane : {&view.paneTra, &view.paneCor, &view.paneSag})
      checked += CheckReadouts(*pane, volume, W, highByte);
    EXPECT_GT(checked, 40);
  }
}

// A right drag across the transaxial pane fills the Profile pane with the line's samples, as
// scipy's linear interpolation gives them, and shows the pane; a line in another pane removes it.
TEST_F(FrameReadoutTest, ARightDragFillsAndShowsTheProfilePane) {
  const std::vector<int> volume = WriteSeries(data.Path(), "line", 16);
  ASSERT_EQ(volume.size(), size_t(W) * H * D);
  Session session(data.Path());
  CPallaskopDoc& doc = session.doc;
  CMainFrame& frame = session.frame;
  doc.EditPrefs([](Preferences& p) {
    p.bProfileBilinear = 1;
    p.iProfileHalfWidth = 0;
  });
  ASSERT_EQ(session.Open(data.Path() + "/line0000.tif", 1, 4), kOpenDone);
  ASSERT_EQ(doc.SetPointOfInterest(5, 7, 3, 1, 255, 0), 1);
  QApplication::processEvents();
  ASSERT_FALSE(frame.IsPaneVisible(FramePane::kProfile));
  CPallaskopView& view = session.View();

  const IPoint a{3, 4}, b{20, 15};
  DrawLine(view.paneTra, a, b);
  EXPECT_TRUE(frame.IsPaneVisible(FramePane::kProfile));
  CurveSet* set = frame.ViewFrame()->ProfileCurves();
  ASSERT_NE(set, nullptr);
  const CCurve& curve = set->aCurves.at(0);
  ASSERT_GT(curve.nPoints, 3);
  // Where the line starts in the volume, as the read-out reports it; numpy's rows count from the top.
  std::string text;
  ASSERT_NO_FATAL_FAILURE(ReadoutAt(view.paneTra, a, text));
  const Readout r = frame_session::ParseReadout(text);
  ExpectLineSamples(curve, volume, r, b.x - a.x, b.y - a.y);
  EXPECT_TRUE(view.paneTra.Model().pKeptLine != nullptr);

  // A line in the sagittal pane takes the transaxial one away.
  DrawLine(view.paneSag, IPoint{1, 2}, IPoint{8, 12});
  EXPECT_TRUE(view.paneSag.Model().pKeptLine != nullptr);
  EXPECT_TRUE(view.paneTra.Model().pKeptLine == nullptr);
  EXPECT_TRUE(view.paneTra.Model().pRubberLine == nullptr);
}

// With the image unit in attenuation or Hounsfield units and "Global scale" ticked, the profile plot
// spans the data's whole range in that unit, as the log converts it: the curve lies inside the plot,
// whether the panes sample 16-bit pages or the bytes of a volume in memory.
TEST_F(FrameReadoutTest, TheProfilesGlobalScaleIsInTheImageUnit) {
  // Attenuation: the conversion range 0..0.1 times 2 pi; HU: slope 0.05 and intercept -1000 over 0..65535.
  const std::string log = std::string(kPlainLog) +
                          "Result File Type=TIFF NORMALIZED\nMinimum for CS to Image Conversion=0.000000\n"
                          "Maximum for CS to Image Conversion=0.100000\nHU Calibration=ON\n"
                          "HU Rescale Slope=0.050000\nHU Rescale Intercept=-1000.000000\n";
  struct Case {
    int32_t command;
    bool memory;
    float low, high;
  };
  for (const Case c : {Case{kCmdValueUnitHounsfield, false, -1000.0f, 0.05f * 65535 - 1000},
                       Case{kCmdValueUnitHounsfield, true, -1000.0f, 0.05f * 65535 - 1000},
                       Case{kCmdValueUnitAttenuation, false, 0.0f, 0.1f * 6.283185f},
                       Case{kCmdValueUnitAttenuation, true, 0.0f, 0.1f * 6.283185f}}) {
    SCOPED_TRACE(std::to_string(c.command) + (c.memory ? " in memory" : " in pages"));
    // "_rec": a series numbered from 0 is taken for projections otherwise, which have no value units.
    const std::string prefix = std::string("unit") + (c.memory ? "m" : "p") + std::to_string(c.command) + "_rec";
    ASSERT_EQ(WriteSeries(data.Path(), prefix, 16, log).size(), size_t(W) * H * D);
    Session session(data.Path());
    CPallaskopDoc& doc = session.doc;
    CMainFrame& frame = session.frame;
    doc.EditPrefs([&](Preferences& p) { p.bKeepInMemory = c.memory ? 1 : 0; });
    ASSERT_EQ(session.Open(data.Path() + "/" + prefix + "0000.tif", 1, 4), kOpenDone);
    ASSERT_EQ(doc.Dataset().bVolumeInRam != 0, c.memory);
    // The units map the display window: the full one here, so the plot spans the data's whole range.
    ASSERT_TRUE(doc.View().fWindowLow == 0 && doc.View().fWindowHigh == 65535);
    ASSERT_TRUE(frame.Commands().Issue(c.command));
    ASSERT_NE(doc.View().ValueUnit, kUnitGrey);
    CProfileDlg* profile = frame.ProfilePane();
    ASSERT_NE(profile, nullptr);
    if (!profile->globalScale->isChecked()) profile->globalScale->click();
    ASSERT_TRUE(profile->globalScale->isChecked());

    DrawLine(session.View().paneTra, IPoint{1, 2}, IPoint{22, 17});
    CurveSet* set = frame.ViewFrame()->ProfileCurves();
    ASSERT_NE(set, nullptr);
    const CCurve& curve = set->aCurves.at(0);
    ASSERT_GT(curve.nPoints, 3);
    EXPECT_EQ(set->bFixedRange, 1);
    EXPECT_NEAR(set->fFixedRange[2], c.low, 1e-3 * (1 + std::fabs(c.low)));
    EXPECT_NEAR(set->fFixedRange[3], c.high, 1e-3 * (1 + std::fabs(c.high)));
    for (int32_t i = 0; i < curve.nPoints; ++i) {
      EXPECT_GE(curve.pY[i], set->fFixedRange[2]) << i;
      EXPECT_LE(curve.pY[i], set->fFixedRange[3]) << i;
    }
    EXPECT_GT(*std::max_element(curve.pY, curve.pY + curve.nPoints), c.low + 0.2f * (c.high - c.low))
        << "the curve is in the unit, not in grey values";
  }
}

// A 16-bit series with a Hounsfield calibration and a conversion range, its window narrowed to
// 10000..30000, in each unit: every read-out, the profile's samples and y range, the range label and the
// display-range dialog's "Left"/"Right" give numpy's calibration of the stored voxel, in 2D (also after a
// page turn) and in 3D on pages. The bytes of a volume moved into memory through that window read as the
// window's values: the voxel's calibration to within one byte's step.
TEST_F(FrameReadoutTest, ReadoutsProfilesAndRangeEditsConvertTheStoredSamples) {
  const std::string log = std::string(kPlainLog) +
                          "Result File Type=TIFF NORMALIZED\nMinimum for CS to Image Conversion=0.000000\n"
                          "Maximum for CS to Image Conversion=0.100000\nHU Calibration=ON\n"
                          "HU Rescale Slope=0.050000\nHU Rescale Intercept=-1000.000000\n";
  constexpr float kLow = 10000, kHigh = 30000;
  struct Unit {
    int32_t command;
    const char* name;
    double slope, offset;  // of a stored sample
    const char* label;
  };
  const Unit units[] = {{kCmdValueUnitHounsfield, "HU", 0.05, -1000.0, "%.1f-%.1f"},
                        {kCmdValueUnitAttenuation, "1/mm", 0.1 * 6.283185 / 65535, 0.0, "%.3f-%.3f"}};
  enum Where { k2D, k2DTurned, kPages, kMemory };
  for (const Unit& unit : units) {
    for (const Where where : {k2D, k2DTurned, kPages, kMemory}) {
      SCOPED_TRACE(std::string(unit.name) + " case " + std::to_string(where));
      const std::string prefix = "cal" + std::to_string(where) + unit.name[0] + "_rec";
      const std::vector<int> volume = WriteSeries(data.Path(), prefix, 16, log);
      ASSERT_EQ(volume.size(), size_t(W) * H * D);
      Session session(data.Path());
      CPallaskopDoc& doc = session.doc;
      CMainFrame& frame = session.frame;
      CPallaskopView& view = session.View();
      doc.EditPrefs([](Preferences& p) {
        p.bProfileBilinear = 1;
        p.iProfileHalfWidth = 0;
      });
      const bool twoD = where == k2D || where == k2DTurned;
      ASSERT_EQ(session.Open(data.Path() + "/" + prefix + "0000.tif", twoD ? 0 : 1, 4), kOpenDone);
      doc.SetIntensityWindow(kLow, kHigh, 1);
      ASSERT_TRUE(doc.View().fWindowLow == kLow && doc.View().fWindowHigh == kHigh);
      ASSERT_TRUE(frame.Commands().Issue(unit.command));
      ASSERT_EQ(doc.View().ValueUnit, unit.command == kCmdValueUnitHounsfield ? kUnitHounsfield : kUnitAttenuation);
      if (where == kMemory) {
        std::string messages;  // as a tilting turn moves the pages into memory, through the window
        ASSERT_EQ(doc.LoadVolumeIntoMemory(messages, 1), 1) << messages;
      }
      if (where == k2DTurned) {
        ASSERT_EQ(doc.UpdateTitle(1, 6, 0, 0, -1, 1), 1);  // what the Z slider does
        ASSERT_EQ(view.pane2D.Model().iSliceIndex, 6);
      }
      if (!twoD) {
        ASSERT_EQ(doc.SetPointOfInterest(5, 7, 3, 1, 255, 0), 1);
        QApplication::processEvents();
      }
      const auto calibrated = [&](double v) { return unit.slope * v + unit.offset; };
      // A byte of the memory volume stands for a step of (high - low) / 255 stored values.
      const double step = where == kMemory ? std::fabs(unit.slope) * (kHigh - kLow) / 255 : 0;
      const auto tolerance = [&](double expected) { return 1.01 * step + 1e-4 * (1 + std::fabs(expected)); };
      // The voxel of a read-out "(x, y, z)=value", its stored value held to the window in memory.
      const auto expectedOf = [&](const std::string& text, double& expected) {
        int x = -1, y = -1, z = -1;
        double value = 0;
        if (std::sscanf(text.c_str(), "(%d, %d, %d)=%lf", &x, &y, &z, &value) != 4 || x < 0 || x >= W || y < 0 ||
            y >= H || z < 0 || z >= D) {
          ADD_FAILURE() << text;
          return 0.0;
        }
        double v = volume[(size_t(z) * H + size_t(H - 1 - y)) * W + size_t(x)];
        if (where == kMemory) v = std::clamp(v, double(kLow), double(kHigh));
        expected = calibrated(v);
        return value;
      };

      std::vector<CImageWinEx*> panes = {&view.pane2D};
      if (!twoD) panes = {&view.paneTra, &view.paneCor, &view.paneSag};
      for (CImageWinEx* pane : panes)
        for (const std::string& text : GridReadouts(*pane)) {
          double expected = 0;
          const double shown = expectedOf(text, expected);
          ASSERT_NEAR(shown, expected, tolerance(expected)) << text << " in pane type " << pane->Model().iPaneType;
        }

      // The profile starts at the voxel under its first point; the plot spans what the pane holds.
      CImageWinEx& lined = twoD ? view.pane2D : view.paneTra;
      DrawLine(lined, IPoint{2, 3}, IPoint{21, 16});
      CurveSet* set = frame.ViewFrame()->ProfileCurves();
      ASSERT_NE(set, nullptr);
      const CCurve& curve = set->aCurves.at(0);
      ASSERT_GT(curve.nPoints, 3);
      std::string text;
      ASSERT_NO_FATAL_FAILURE(ReadoutAt(lined, IPoint{2, 3}, text));
      double expected = 0;
      expectedOf(text, expected);
      EXPECT_NEAR(curve.pY[0], expected, tolerance(expected)) << text;
      const double spanLow = calibrated(where == kMemory ? kLow : 0), spanHigh = calibrated(where == kMemory ? kHigh : 65535);
      EXPECT_NEAR(set->fFixedRange[2], spanLow, 1e-4 * (1 + std::fabs(spanLow)));
      EXPECT_NEAR(set->fFixedRange[3], spanHigh, 1e-4 * (1 + std::fabs(spanHigh)));

      // The window's ends in the unit: the range label, and the dialog's edits where it opens.
      EXPECT_EQ(FormatRangeLabel(doc), platform::FormatC(unit.label, calibrated(kLow), calibrated(kHigh)));
      if (where == kMemory) continue;  // the dialog is refused for a volume in memory
      CDataRangeDlg dlg(doc);
      EXPECT_NEAR(dlg.leftEdit->text().toDouble(), calibrated(kLow), 1e-4 * (1 + std::fabs(calibrated(kLow))));
      EXPECT_NEAR(dlg.rightEdit->text().toDouble(), calibrated(kHigh), 1e-4 * (1 + std::fabs(calibrated(kHigh))));
      dlg.leftEdit->setText(QString::fromStdString(platform::FormatC("%.6f", calibrated(12000))));
      EXPECT_NEAR(doc.View().fWindowLow, 12000, 1);
      // The right end comes back from its edit's text: within a grey value of where it stood.
      EXPECT_NEAR(doc.View().fWindowHigh, kHigh, 1);
    }
  }
}

// The cone-beam program's BMP results are inverted: grey 0 is the top of the conversion range. A series
// of them (0 .. 0.05, times 2 pi) with its window narrowed to 50..200, in attenuation units: the
// annotation's range texts, the range label and every read-out give numpy's attenuation of the stored
// byte, so the window's low end reads as the higher value everywhere: in 2D and in 3D, on pages and in
// memory.
TEST_F(FrameReadoutTest, InvertedEightBitDataReadTheSameInEveryText) {
  PK_REQUIRE_PYTHON("PIL");
  const std::string log = std::string(kPlainLog) +
                          "Result File Type=BMP\nMinimum for CS to Image Conversion=0.000000\n"
                          "Maximum for CS to Image Conversion=0.050000\n";
  const auto oracle = testing_support::RunPython(R"(
import numpy as np
grey = np.arange(256, dtype=np.float64)
print(" ".join(f"{m:.9f}" for m in (0.05 - 0.05 * grey / 255) * 6.283185))
)",
                                                 {});
  ASSERT_EQ(oracle.exitCode, 0) << oracle.err;
  std::vector<double> mu;
  std::istringstream in(oracle.out);
  for (double v; in >> v;) mu.push_back(v);
  ASSERT_EQ(mu.size(), 256u);
  // The annotation on, in every view, as a user's settings file has it.
  const std::string settings = data.File("PK_Annotation.ini");
  testing_support::WriteText(settings,
                             "[Personalized Annotation]\r\nAnnotation settings for Pallaskop=1\r\n"
                             "Annotation Pane On/Off=100\r\nAnnotation Tra/Sag/Cor On/Off=1\r\n"
                             "Annotation 2D On/Off=1\r\n");
  enum Where { k2D, kPages, kMemory };
  for (const Where where : {k2D, kPages, kMemory}) {
    SCOPED_TRACE("case " + std::to_string(where));
    const std::string prefix = "inv" + std::to_string(where) + "_rec";
    const std::vector<int> volume = WriteSeries(data.Path(), prefix, 8, log);
    ASSERT_EQ(volume.size(), size_t(W) * H * D);
    ASSERT_NO_FATAL_FAILURE(ConvertSeries(data.Path(), prefix, "bmp"));
    Session session(data.Path());
    CPallaskopDoc& doc = session.doc;
    CMainFrame& frame = session.frame;
    CPallaskopView& view = session.View();
    doc.EditPrefs([&](Preferences& p) {
      p.bKeepInMemory = where == kMemory ? 1 : 0;
      p.sAnnotationIni = settings;
    });
    std::string why;
    ASSERT_EQ(ReadDocumentAnnotationSettings(doc, why), 1) << why;
    ASSERT_EQ(session.Open(data.Path() + "/" + prefix + "0000.bmp", where == k2D ? 0 : 1, 4), kOpenDone);
    ASSERT_EQ(doc.Dataset().recRecord.valueInversion, -1);
    ASSERT_EQ(doc.Dataset().bVolumeInRam != 0, where == kMemory);
    doc.SetIntensityWindow(50, 200, 1);
    ASSERT_TRUE(doc.View().fWindowLow == 50 && doc.View().fWindowHigh == 200);
    ASSERT_TRUE(frame.Commands().Issue(kCmdValueUnitAttenuation));
    ASSERT_EQ(doc.View().ValueUnit, kUnitAttenuation);
    if (where != k2D) {
      ASSERT_EQ(doc.SetPointOfInterest(5, 7, 3, 1, 255, 0), 1);
      QApplication::processEvents();
    }

    // The colour bar's ends: the window's low end (black) is the denser one.
    EXPECT_EQ(doc.Dataset().annotation.rangeTexts[0], platform::FormatC("%.3f", mu[50]));
    EXPECT_EQ(doc.Dataset().annotation.rangeTexts[1], platform::FormatC("%.3f 1/mm", mu[200]));
    EXPECT_EQ(FormatRangeLabel(doc), platform::FormatC("%.3f-%.3f", mu[50], mu[200]));
    std::vector<CImageWinEx*> panes = {&view.pane2D};
    if (where != k2D) panes = {&view.paneTra, &view.paneCor, &view.paneSag};
    int checked = 0;
    for (CImageWinEx* pane : panes)
      for (const std::string& text : GridReadouts(*pane)) {
        int x = -1, y = -1, z = -1;
        double shown = 0;
        ASSERT_EQ(std::sscanf(text.c_str(), "(%d, %d, %d)=%lf", &x, &y, &z, &shown), 4) << text;
        ASSERT_TRUE(x >= 0 && x < W && y >= 0 && y < H && z >= 0 && z < D) << text;
        const int v = volume[(size_t(z) * H + size_t(H - 1 - y)) * W + size_t(x)];
        EXPECT_NEAR(shown, mu[size_t(v)], 2e-6) << text;
        ++checked;
      }
    EXPECT_GT(checked, 20);
  }
}

// The same inverted results with the whole window: grey 255 is the bottom of the conversion range, 0 1/mm,
// which the mapping from the top computes a hair below zero. Every text shows it as zero, without a sign:
// the colour bar's high end, the range label and the read-out over a voxel of 255, in 2D and in 3D.
TEST_F(FrameReadoutTest, InvertedDataShowTheirZeroWithoutASign) {
  PK_REQUIRE_PYTHON("PIL");
  const std::string log = std::string(kPlainLog) +
                          "Result File Type=BMP\nMinimum for CS to Image Conversion=0.000000\n"
                          "Maximum for CS to Image Conversion=0.050000\n";
  const std::string settings = data.File("PK_Annotation.ini");
  testing_support::WriteText(settings,
                             "[Personalized Annotation]\r\nAnnotation settings for Pallaskop=1\r\n"
                             "Annotation Pane On/Off=100\r\nAnnotation Tra/Sag/Cor On/Off=1\r\n"
                             "Annotation 2D On/Off=1\r\n");
  for (const bool threeD : {false, true}) {
    SCOPED_TRACE(threeD ? "3D" : "2D");
    const std::string prefix = threeD ? "zero3_rec" : "zero2_rec";
    const std::vector<int> volume = WriteSeries(data.Path(), prefix, 8, log);
    ASSERT_EQ(volume.size(), size_t(W) * H * D);
    ASSERT_NO_FATAL_FAILURE(ConvertSeries(data.Path(), prefix, "bmp"));
    Session session(data.Path());
    CPallaskopDoc& doc = session.doc;
    doc.EditPrefs([&](Preferences& p) {
      p.bKeepInMemory = 1;
      p.sAnnotationIni = settings;
    });
    std::string why;
    ASSERT_EQ(ReadDocumentAnnotationSettings(doc, why), 1) << why;
    ASSERT_EQ(session.Open(data.Path() + "/" + prefix + "0000.bmp", threeD ? 1 : 0, 4), kOpenDone);
    ASSERT_EQ(doc.Dataset().recRecord.valueInversion, -1);
    doc.SetIntensityWindow(0, 255, 1);
    ASSERT_TRUE(session.frame.Commands().Issue(kCmdValueUnitAttenuation));
    if (threeD) {
      ASSERT_EQ(doc.SetPointOfInterest(5, 7, 0, 1, 255, 0), 1);  // the transaxial pane shows the first image
      QApplication::processEvents();
    }

    EXPECT_EQ(doc.Dataset().annotation.rangeTexts[0], "0.314");
    EXPECT_EQ(doc.Dataset().annotation.rangeTexts[1], "0.000 1/mm");
    EXPECT_EQ(FormatRangeLabel(doc), "0.314-0.000");
    CImageWinEx& pane = threeD ? session.View().paneTra : session.View().pane2D;
    int zeros = 0;
    for (int32_t py = 0; py < H; ++py)
      for (int32_t px = 0; px < W; ++px) {
        std::string text;
        ASSERT_NO_FATAL_FAILURE(ReadoutAt(pane, IPoint{px, py}, text));
        const Readout r = frame_session::ParseReadout(text);
        ASSERT_TRUE(r.x >= 0 && r.x < W && r.y >= 0 && r.y < H && r.z == 0) << text;
        if (volume[size_t(H - 1 - r.y) * W + size_t(r.x)] != 255) continue;
        EXPECT_EQ(text, platform::FormatC("(%d, %d, 0)=0.000000 (100%%)", r.x, r.y));
        ++zeros;
      }
    EXPECT_GT(zeros, 0);
  }
}

// An 8-bit series in 2D, as tifffile and Pillow write it: a right-button line opens the profile pane with
// scipy's samples of the image shown, on a plot of the bytes' range.
TEST_F(FrameReadoutTest, ALineOnAnEightBitImageIn2DShowsItsProfile) {
  PK_REQUIRE_PYTHON("PIL");
  for (const char* ext : {"tif", "bmp", "png"}) {
    SCOPED_TRACE(ext);
    const std::string prefix = std::string("grey") + ext;
    const std::vector<int> volume = WriteSeries(data.Path(), prefix, 8);
    ASSERT_EQ(volume.size(), size_t(W) * H * D);
    if (std::string(ext) != "tif") ASSERT_NO_FATAL_FAILURE(ConvertSeries(data.Path(), prefix, ext));
    Session session(data.Path());
    CPallaskopDoc& doc = session.doc;
    CMainFrame& frame = session.frame;
    doc.EditPrefs([](Preferences& p) {
      p.bProfileBilinear = 1;
      p.iProfileHalfWidth = 0;
    });
    ASSERT_EQ(session.Open(data.Path() + "/" + prefix + "0003." + ext, 0, 4), kOpenDone);
    ASSERT_EQ(doc.Dataset().ViewingMode, kView2D);
    CImageWinEx& pane = session.View().pane2D;
    ASSERT_FALSE(frame.IsPaneVisible(FramePane::kProfile));

    const IPoint a{3, 4}, b{20, 15};
    DrawLine(pane, a, b);
    EXPECT_TRUE(frame.IsPaneVisible(FramePane::kProfile));
    CurveSet* set = frame.ViewFrame()->ProfileCurves();
    ASSERT_NE(set, nullptr);
    const CCurve& curve = set->aCurves.at(0);
    ASSERT_GT(curve.nPoints, 3);
    std::string text;
    ASSERT_NO_FATAL_FAILURE(ReadoutAt(pane, a, text));
    const Readout r = frame_session::ParseReadout(text);
    ASSERT_EQ(r.z, 3) << text;
    ExpectLineSamples(curve, volume, r, b.x - a.x, b.y - a.y);
    EXPECT_FLOAT_EQ(set->fFixedRange[2], 0);
    EXPECT_FLOAT_EQ(set->fFixedRange[3], 255);
  }
}

// A gamma palette shows one picture in 2D and in 3D: every pixel of an image is painted in the same colour
// in the 2D pane and in the transaxial pane cut at that image, the grey of one gamma curve over the window.
TEST_F(FrameReadoutTest, AGammaPaletteShowsOnePictureIn2DAnd3D) {
  const std::vector<int> volume = WriteSeries(data.Path(), "gam", 16);
  ASSERT_EQ(volume.size(), size_t(W) * H * D);
  std::vector<uint32_t> painted[2];
  for (const int mode3D : {0, 1}) {
    SCOPED_TRACE(mode3D ? "3D" : "2D");
    Session session(data.Path());
    CPallaskopDoc& doc = session.doc;
    ASSERT_EQ(session.Open(data.Path() + "/gam0002.tif", mode3D, 4), kOpenDone);
    ASSERT_TRUE(doc.View().fWindowLow == 0 && doc.View().fWindowHigh == 65535);
    if (mode3D) {
      ASSERT_EQ(doc.SetPointOfInterest(5, 7, 2, 1, 255, 0), 1);
      QApplication::processEvents();
    }
    // "Gamma" with the midpoint at 25 %: exponent 2.
    CNavDlg& controls = *qobject_cast<CNavBar*>(session.frame.Bar(FramePane::kImageControl))->Dialog();
    controls.Logic().ApplyColorScale(kColorMapGamma, 0, 255, true, true, 25);
    QApplication::processEvents();
    const CDib& dib = (mode3D ? session.View().paneTra : session.View().pane2D).Model().dib;
    ASSERT_NE(dib.Pixels(), nullptr);
    ASSERT_NE(dib.ColorTable(), nullptr);
    ASSERT_EQ(dib.GetDimensions().cx, W);
    ASSERT_EQ(dib.GetDimensions().cy, H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const RgbQuad c = dib.ColorTable()[dib.Pixels()[size_t(y) * dib.GetRowBytes() + size_t(x)]];
        painted[mode3D].push_back(uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue);
        // Bitmap rows count from the bottom, numpy's from the top.
        const double v = volume[(size_t(2) * H + size_t(H - 1 - y)) * W + size_t(x)];
        EXPECT_NEAR(c.green, 255 * std::sqrt(v / 65535), 2.5) << x << ", " << y << ": " << v;
      }
  }
  EXPECT_EQ(painted[0], painted[1]);
}

// An f4f series loaded for 3D shows its values in every pane, on pages as in memory: the pages hold the
// floats mapped into 16 bits through the data range, and the panes read them as 16-bit samples.
TEST_F(FrameReadoutTest, AnF4fSeriesShowsItsValuesOnPagesAndInMemory) {
  ASSERT_TRUE(F4fSeries(data.Path()).empty());
  testing_support::WriteText(data.Path() + "/mu.log", kPlainLog);
  for (const bool memory : {false, true}) {
    SCOPED_TRACE(memory ? "in memory" : "on pages");
    Session session(data.Path());
    CPallaskopDoc& doc = session.doc;
    doc.EditPrefs([&](Preferences& p) { p.bKeepInMemory = memory ? 1 : 0; });
    ASSERT_EQ(session.Open(data.Path() + "/mu0000.f4f", 1, 4), kOpenDone);
    ASSERT_EQ(doc.Dataset().ViewingMode, kView3D);
    ASSERT_EQ(doc.Dataset().bVolumeInRam != 0, memory);
    ASSERT_TRUE(doc.View().fWindowLow == 0 && doc.View().fWindowHigh == 65535);
    const std::vector<int> volume = F4fSeries(data.Path(), doc.Dataset().fDataMin, doc.Dataset().fDataMax);
    ASSERT_EQ(volume.size(), size_t(W) * H * D);
    ASSERT_EQ(doc.SetPointOfInterest(5, 7, 3, 1, 255, 0), 1);
    QApplication::processEvents();
    CPallaskopView& view = session.View();
    for (CImageWinEx* pane : {&view.paneTra, &view.paneCor, &view.paneSag})
      EXPECT_GT(CheckReadouts(*pane, volume, W, memory, true), 10);
  }
}

// An Interfile dataset opens in 2D and in 3D, whatever its width, and shows numpy's voxels.
TEST_F(FrameReadoutTest, AnInterfileVolumeOpensIn2DAnd3D) {
  for (const int width : {130, 128}) {
    for (const int mode3D : {0, 1}) {
      SCOPED_TRACE(std::to_string(width) + (mode3D ? " wide in 3D" : " wide in 2D"));
      testing_support::TempDir folder;
      const std::vector<int> volume = WriteInterfile(folder.Path(), width);
      ASSERT_EQ(volume.size(), size_t(width) * H * D);
      Session session(folder.Path());
      CPallaskopDoc& doc = session.doc;
      platform::PromptScript script;  // no message is expected
      ASSERT_EQ(session.Open(folder.Path() + "/bone_rec.hdr", mode3D, 0), kOpenDone);
      EXPECT_TRUE(script.Asked().empty());
      CPallaskopView& view = session.View();
      if (mode3D) {
        ASSERT_EQ(doc.Dataset().ViewingMode, kView3D);
        ASSERT_EQ(doc.Dataset().iSlicesLoaded, D);
        ASSERT_EQ(doc.SetPointOfInterest(7, 5, 4, 1, 255, 0), 1);
        QApplication::processEvents();
        for (CImageWinEx* pane : {&view.paneTra, &view.paneCor, &view.paneSag})
          EXPECT_GT(CheckReadouts(*pane, volume, width, false, true), 10);
      } else {
        ASSERT_EQ(doc.Dataset().ViewingMode, kView2D);
        EXPECT_GT(CheckReadouts(view.pane2D, volume, width, false, true), 10);
        ASSERT_EQ(doc.UpdateTitle(1, 6, 0, 0, -1, 1), 1);
        EXPECT_EQ(view.pane2D.Model().iSliceIndex, 6);
        EXPECT_GT(CheckReadouts(view.pane2D, volume, width, false, true), 10);
      }
    }
  }
}

}  // namespace
