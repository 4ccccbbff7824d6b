// The 3D registration views in the main frame's three panes, compared pixel by pixel with numpy's cuts of
// the same volumes: a pair that is not a cube (a pane of the wrong type shows nothing, or turned), with
// its structure off the centre and the target moved, in the target, reference and fusion display, and
// the maximum-intensity projection. The fusion is the pane's default variant, the target in grey over the
// reference in inverted grey: a registered pair shows an even grey, and any difference stands out.
#include <QApplication>
#include <QLineEdit>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/numbers.h"
#include "reg3d_pane_fixture.h"
#include "test_support.h"

namespace {

using reg3d::kReference;
using reg3d::kTarget;

// 48 x 40 x 36 voxels of 10 um, 16-bit, written by tifffile with the rows upwards as the program's volume
// counts them (numpy's [z, y, x] is the program's voxel (x, y, z)); the target is the reference moved by
// (3, -2, 1) voxels. Both volumes are kept as .npy for the checks.
const char* kWriteOffCentrePair = R"(
import sys
import numpy as np
import tifffile
folder = sys.argv[1]
W, H, D = 48, 40, 36
z, y, x = np.mgrid[0:D, 0:H, 0:W].astype(np.float64)
blobs = ((14, 12, 10, 30000, 4.0), (33, 27, 24, 20000, 6.0), (20, 30, 8, 25000, 3.0), (38, 8, 28, 15000, 5.0),
         (24, 15, 20, 26000, 3.5), (22, 29, 13, 18000, 2.5), (26, 6, 30, 22000, 3.0))
def volume(dx, dy, dz):
    v = np.full((D, H, W), 3000.0)
    for cx, cy, cz, a, s in blobs:
        v += a * np.exp(-((x - cx - dx) ** 2 + (y - cy - dy) ** 2 + (z - cz - dz) ** 2) / (2 * s * s))
    return np.clip(np.floor(v + 0.5), 0, 65535).astype(np.uint16)
for name, shift in (('ref', (0, 0, 0)), ('tar', (3, -2, 1))):
    vol = volume(*shift)
    np.save('%s/volume_%s.npy' % (folder, name), vol)
    for k in range(D):
        tifffile.imwrite('%s/%s%04d.tif' % (folder, name, k), vol[k][::-1], resolution=(1000, 1000),
                         resolutionunit='CENTIMETER')
    with open('%s/%s.log' % (folder, name), 'w', newline='\r\n') as f:
        f.write('[System]\nScanner=TARVOLT1172A\n[Reconstruction]\nReconstruction Program=pyramo\n')
)";

// Compares the pane pictures written by the test with numpy. Each argument after the folder and the
// cursor x y z is "file,view,mode,tlo,thi,rlo,rhi,sx,sy,sz": view 0 X-Y, 1 X-Z, 2 Z-Y; mode 0 target,
// 1 reference, 2 fusion, 3 the reference's maximum-intensity projection; the display windows of both
// sides and the transform's shift (voxels). Target voxels moved outside the target volume, and the
// pictures' border of 4 pixels, are left out. Prints per picture the largest difference, over its colour
// components, from the windowed cut or, for the fusion, from the even blend of the target's cut byte and
// the reference's inverted one; and the spread of that blend (0 when the two cuts agree).
const char* kCompareViews = R"(
import sys
import numpy as np
folder = sys.argv[1]
cx, cy, cz = (int(v) for v in sys.argv[2:5])
ref = np.load(folder + '/volume_ref.npy').astype(np.float64)
tar = np.load(folder + '/volume_tar.npy').astype(np.float64)
D, H, W = ref.shape
def window(v, lo, hi):
    return np.clip(np.floor((v - lo) * 255.0 / (hi - lo) + 0.5), 0, 255)
def moved(v, s):
    # The target as the transform shows it: voxel p holds v at p - s (NaN outside the volume).
    out = np.full(v.shape, np.nan)
    sx, sy, sz = s
    zs, ys, xs = np.mgrid[0:D, 0:H, 0:W]
    fz, fy, fx = zs - sz, ys - sy, xs - sx
    inside = (fz >= 0) & (fz < D) & (fy >= 0) & (fy < H) & (fx >= 0) & (fx < W)
    out[inside] = v[fz[inside], fy[inside], fx[inside]]
    return out
def cut(v, view, mip=False):
    # Pane rows run along y (X-Y, Z-Y) or z (X-Z), bottom row first as the bitmap stores them.
    if mip:
        return [v.max(axis=0), v.max(axis=1), v.max(axis=2).T][view]
    return [v[cz], v[:, cy, :], v[:, :, cx].T][view]
for picture in sys.argv[5:]:
    f, view, mode, tlo, thi, rlo, rhi, sx, sy, sz = picture.split(',')
    view, mode = int(view), int(mode)
    tlo, thi, rlo, rhi = (float(v) for v in (tlo, thi, rlo, rhi))
    s = (int(sx), int(sy), int(sz))
    with open(f, 'rb') as fh:
        w, h, bpp = (int(v) for v in fh.readline().split())
        pic = np.frombuffer(fh.read(), np.uint8).reshape(h, w, bpp // 8).astype(np.float64)
    t = cut(moved(tar, s), view)
    r = cut(ref, view, mode == 3)
    assert pic.shape[:2] == r.shape, (pic.shape, r.shape)
    keep = ~np.isnan(t)
    keep[:4, :] = keep[-4:, :] = keep[:, :4] = keep[:, -4:] = False
    if mode == 2:
        want = np.floor((window(t, tlo, thi) + 255 - window(r, rlo, rhi)) / 2 + 0.5)
    else:
        want = window(t, tlo, thi) if mode == 0 else window(r, rlo, rhi)
    worst = np.abs(pic - want[..., None]).max(axis=2)[keep].max()
    print(f, int(worst), int(np.ptp(want[keep])))
)";

class Reg3DViewsTest : public Reg3DPaneTest {
 protected:
  Reg3DViewsTest() : Reg3DPaneTest(kWriteOffCentrePair) {}

  // The pane's picture as "width height bits" and its rows in storage order, packed.
  std::string Write(const CImageWinEx& pane, const std::string& name) {
    const ImagePaneModel& m = pane.Model();
    const ISize size = m.dib.GetDimensions();
    const int32_t bytes = m.BitmapBytesPerPixel();
    const std::string path = data.File(name);
    std::ofstream out(path, std::ios::binary);
    out << size.cx << ' ' << size.cy << ' ' << bytes * 8 << '\n';
    for (int32_t r = 0; r < size.cy; ++r)
      out.write(reinterpret_cast<const char*>(m.dib.Pixels() + size_t(r) * m.dib.GetRowBytes()),
                std::streamsize(size.cx) * bytes);
    return path;
  }

  std::pair<int32_t, int32_t> Window(int side) { return dlg->Session().side[size_t(side)].channels[0]->DisplayWindow(); }

  // "file,view,mode,windows,shift" for every pane, as shown in `mode`.
  void Take(int mode, const std::array<int, 3>& shift, std::vector<std::string>& specs) {
    const auto [tlo, thi] = Window(kTarget);
    const auto [rlo, rhi] = Window(kReference);
    CImageWinEx* panes[3] = {&View().paneTra, &View().paneCor, &View().paneSag};
    for (int v = 0; v < 3; ++v) {
      const std::string file = Write(*panes[v], platform::FormatC("pane%d_mode%d_%zu.raw", v, mode, specs.size()));
      specs.push_back(platform::FormatC("%s,%d,%d,%d,%d,%d,%d,%d,%d,%d", file.c_str(), v, mode, tlo, thi, rlo, rhi,
                                        shift[0], shift[1], shift[2]));
    }
  }

  void ShowMode(int mode) {
    dlg->OnListItemChanged(dlg->Session().ChannelToListRow(mode, 0));
    QApplication::processEvents();
    ASSERT_EQ(dlg->Session().displayMode, mode);
  }

  void TypeShift(const std::array<int, 3>& shift) {
    const int ids[3] = {kIdShiftX, kIdShiftY, kIdShiftZ};
    for (int k = 0; k < 3; ++k)
      static_cast<QLineEdit*>(dlg->Control(ids[k]))->setText(QString::number(shift[size_t(k)]));
    QApplication::processEvents();
  }
};

TEST_F(Reg3DViewsTest, EveryPaneShowsNumpysCutInEachDisplayMode) {
  PreloadAndLoad();
  ASSERT_TRUE(dlg->ImagesLoaded());
  const std::array<int32_t, 3> c = dlg->Session().cursor;
  ASSERT_EQ(c, (std::array<int32_t, 3>{24, 20, 18}));
  ASSERT_EQ(dlg->Session().fusionVariant, 1);
  std::vector<std::string> specs;
  ShowMode(0);
  Take(0, {0, 0, 0}, specs);
  ShowMode(1);
  Take(1, {0, 0, 0}, specs);
  ShowMode(2);
  Take(2, {0, 0, 0}, specs);
  // The transform that registers the pair: the target's views move onto the reference, and the fusion
  // turns even (the target's offset applied once, neither twice nor not at all).
  const std::array<int, 3> registering{-3, 2, -1};
  TypeShift(registering);
  ShowMode(0);
  Take(0, registering, specs);
  ShowMode(2);
  Take(2, registering, specs);
  View().grab().save(QString::fromStdString(testing_support::ScreenshotPath("reg3d_views_off_centre.png")));
  // The maximum-intensity projections of the reference.
  ShowMode(1);
  dlg->SetViewKind(reg3d::kMipView);
  QApplication::processEvents();
  Take(3, registering, specs);

  std::vector<std::string> args{data.Path(), std::to_string(c[0]), std::to_string(c[1]), std::to_string(c[2])};
  args.insert(args.end(), specs.begin(), specs.end());
  const auto compared = testing_support::RunPython(kCompareViews, args);
  ASSERT_EQ(compared.exitCode, 0) << compared.err;
  std::istringstream lines(compared.out);
  std::string file;
  int count = 0, worst = 0, spread = 0;
  while (lines >> file >> worst >> spread) {
    SCOPED_TRACE(file);
    EXPECT_LE(worst, 1);
    // The unregistered pair's fusion shows its differences; the cuts themselves show the structure.
    const bool registeredFusion = count >= 12 && count < 15;
    if (registeredFusion) EXPECT_EQ(spread, 0);
    else EXPECT_GT(spread, 50);
    ++count;
  }
  EXPECT_EQ(count, int(specs.size())) << compared.out;
}

}  // namespace
