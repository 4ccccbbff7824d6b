// "Save ..." of the 3D registration pane with the real frame, view and document on the 64^3 tifffile
// pair: the options dialog driven through its controls, the saved series read back by tifffile (target
// through the transform, reference as loaded, the difference as numpy computes it from both), tiffinfo's
// bit depth, a series over a source refused before anything changes, and the after-saving action only
// after a whole save; at original resolution through the reslicing engine, against scipy.
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>

#include "document/document_services.h"
#include "file_size_limit.h"
#include "platform/ini_profile.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/progress_window.h"
#include "qt_drive.h"
#include "reg3d_pane_fixture.h"
#include "registration/coreg_save_dlg.h"
#include "windowed_log.h"

namespace {

class LaunchRecorder : public IShellServices {
 public:
  std::vector<std::pair<int32_t, std::string>>* launches;
  explicit LaunchRecorder(std::vector<std::pair<int32_t, std::string>>* to) : launches(to) {}
  int32_t LaunchProgram(CPallaskopDoc&, std::string&, int32_t index, const std::string&, const std::string& path,
                        const std::string&) override {
    launches->push_back({index, path});
    return 0;
  }
};

std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& f : platform::FindFiles(folder, "*")) names.push_back(f.name);
  return names;
}

// Reads the saved series; prints the counts, how many slices differ from the reference as loaded and from
// numpy's difference of the saved pair, the largest distance of the target to the shifted source, and dtype.
constexpr const char* kCheck = R"(
import glob, os, sys
import numpy as np
import tifffile
out, src = sys.argv[1], sys.argv[2]
def series(pattern):
    files = [f for f in sorted(glob.glob(os.path.join(out, pattern))) if f[-8:-4].isdigit()]  # not the side images
    return np.array([tifffile.imread(f) for f in files])
T, R, D = series('tar_Tar*.tif'), series('ref_Ref*.tif'), series('tar_Diff*.tif')
ref = np.array([tifffile.imread(os.path.join(src, 'ref%04d.tif' % k)) for k in range(64)])
tar = np.array([tifffile.imread(os.path.join(src, 'tar%04d.tif' % k)) for k in range(64)])
print('counts', len(T), len(R), len(D), T.dtype, D.dtype)
print('reference', int(np.count_nonzero(R != ref)))
want = np.clip(T.astype(np.int64) - R.astype(np.int64) + 32768, 0, 65535)
print('difference', int(np.count_nonzero(D != want)))
# The target moved back by the transform lies on the reference.
inner = (slice(4, 60), slice(4, 60), slice(4, 60))
print('misfit', int(np.abs(T.astype(np.int64) - R.astype(np.int64))[inner].max()))
)";

class CoRegSaveTest : public Reg3DPaneTest {
 protected:
  explicit CoRegSaveTest(const char* script = kWriteSeries, const char* extension = "tif")
      : Reg3DPaneTest(script, extension) {}
  std::vector<std::pair<int32_t, std::string>> launches;

  void SetUp() override {
    Reg3DPaneTest::SetUp();
    doc.Services().shell = std::make_unique<LaunchRecorder>(&launches);
  }

  // Clicks "Save ..." and lets `drive` work the options dialog once it is shown.
  void Save(const std::function<void(CSaveCoRegVolume&)>& drive) {
    testing_support::WhenShown<CSaveCoRegVolume> driver(drive);
    QTest::mouseClick(static_cast<QPushButton*>(dlg->Control(kIdSave)), Qt::LeftButton);
    QApplication::processEvents();
  }

  static void Pick(CSaveCoRegVolume& d, int id, int index) {
    auto* box = static_cast<QComboBox*>(d.Control(id));
    box->setCurrentIndex(index);
    emit box->activated(index);
  }
  static void Ok(CSaveCoRegVolume& d) {
    d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  }
  // "Save ..." at original resolution: target, reference and their difference of `region` in the original
  // data range (TIFF) into `folder`, made first.
  void SaveOriginalDifference(const std::string& folder, int region = 0) {
    platform::MakeFolder(folder, 0777);
    Save([&](CSaveCoRegVolume& d) {
      Pick(d, kIdSaveResolution, 1);
      auto* reference = static_cast<QCheckBox*>(d.Control(kIdSaveReference));
      if (!reference->isChecked()) reference->click();
      Pick(d, kIdCombination, 1);
      Pick(d, kIdSaveRegion, region);
      Pick(d, kIdSaveRange, 1);
      static_cast<QLineEdit*>(d.Control(kIdSaveFolder))->setText(QString::fromStdString(folder));
      platform::PromptScript script;
      script.AnswerMessage(platform::kIdOk);  // "TIFF will be used instead"
      Ok(d);
    });
  }
};

TEST_F(CoRegSaveTest, TargetReferenceAndDifferenceInTheOriginalRange) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  PreloadAndLoad();
  ASSERT_TRUE(dlg->Session().commonMatrix) << StateText();
  // The target is the reference moved by (3, 2, 1) voxels in the volumes' rows (counted upwards); this
  // transform moves it back.
  dlg->Session().regTransform = RegTransform{-3, -2, -1, 0, 0, 0, 1, 1, 1};
  doc.EditPrefs([](Preferences& p) { p.iAfterSaveAction = 1; });
  Save([&](CSaveCoRegVolume& d) {
    EXPECT_EQ(static_cast<QComboBox*>(d.Control(kIdSaveResolution))->currentIndex(), 0);
    static_cast<QCheckBox*>(d.Control(kIdSaveReference))->click();
    Pick(d, kIdCombination, 1);
    Pick(d, kIdSaveRange, 1);
    EXPECT_TRUE(d.Control(kIdCombinationBasis)->isVisible());
    d.grab().save(QString::fromStdString(testing_support::ScreenshotPath("coreg_save_dlg.png")));
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);  // "TIFF will be used instead"
    Ok(d);
  });
  const std::string out = data.File("Registration");
  EXPECT_EQ(StateText(), "Save target reference difference images:  done.");
  EXPECT_TRUE(platform::IsFile(out + "/tar_Tar0000.tif"));
  EXPECT_TRUE(platform::IsFile(out + "/tar_Tar.log"));
  EXPECT_TRUE(platform::IsFile(out + "/tar_Diff.log"));
  const auto r = testing_support::RunPython(kCheck, {out, data.Path()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("counts 64 64 64 uint16 uint16"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("reference 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("difference 0\n"), std::string::npos) << r.out;
  int misfit = 99999;
  std::sscanf(r.out.c_str() + r.out.find("misfit"), "misfit %d", &misfit);
  EXPECT_LE(misfit, 1) << r.out;
  if (testing_support::ToolAvailable("tiffinfo")) {
    const auto info = testing_support::RunTool({"tiffinfo", out + "/tar_Tar0010.tif"});
    EXPECT_NE(info.out.find("Bits/Sample: 16"), std::string::npos) << info.out;
  }
  // The preferences keep the choices; "reopen here" becomes another instance, on the first target file.
  EXPECT_EQ(doc.Prefs().iRegSaveOptions[2], 1);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].first, 2);
  EXPECT_EQ(launches[0].second, out + "/tar_Tar0000.tif");
}

// Reads the series saved at original resolution in `out`; prints their counts and shape, how far the
// target lies from scipy's trilinear sampling of the source target through the transform (volume rows
// counted upwards, turned about the dataset's centre) at the box's voxels (argv: angles, shifts, the box's
// origin, optionally the target's flip), how many reference voxels differ from the source's box and how many difference voxels from
// numpy's difference of the saved pair.
constexpr const char* kCheckOriginal = R"(
import glob, os, sys
import numpy as np
import tifffile
from scipy.ndimage import map_coordinates
from scipy.spatial.transform import Rotation
out, src = sys.argv[1], sys.argv[2]
angles, shift, origin = [float(a) for a in sys.argv[3:6]], np.array([float(a) for a in sys.argv[6:9]]), [int(a) for a in sys.argv[9:12]]
def series(pattern):
    files = [f for f in sorted(glob.glob(os.path.join(out, pattern))) if f[-8:-4].isdigit()]
    return np.array([tifffile.imread(f)[::-1] for f in files])  # rows upwards
T, R, D = series('tar_Tar*.tif'), series('ref_Ref*.tif'), series('tar_Diff*.tif')
print('counts', len(T), len(R), len(D), T.shape[1:], T.dtype, D.dtype)
def volume(name):
    return np.array([tifffile.imread(os.path.join(src, '%s%04d.tif' % (name, k)))[::-1] for k in range(64)])
ref, tar = volume('ref'), volume('tar').astype(np.float64)
flip = int(sys.argv[12]) if len(sys.argv) > 12 else 0  # the target's flip: 1 in x, 2 in y
if flip & 1:
    tar = tar[:, :, ::-1]
if flip & 2:
    tar = tar[:, ::-1, :]
(ox, oy, oz), (nz, ny, nx) = origin, T.shape
print('reference', int(np.count_nonzero(R != ref[oz:oz + nz, oy:oy + ny, ox:ox + nx])))
M = Rotation.from_euler('ZXZ', angles, degrees=True).as_matrix()
c = np.array([32.0, 32.0, 32.0])
z, y, x = np.meshgrid(np.arange(nz) + oz, np.arange(ny) + oy, np.arange(nx) + ox, indexing='ij')
q = np.stack([x, y, z]).reshape(3, -1).astype(np.float64)
p = c[:, None] + M @ (q - c[:, None] - shift[:, None])
inside = np.all([(p[k] >= 1) & (p[k] < 62) for k in range(3)], axis=0)
want = np.round(map_coordinates(tar, [p[2], p[1], p[0]], order=1))
print('target', int(np.abs(T.reshape(-1).astype(np.int64) - want)[inside].max()), int(inside.sum()))
dw = np.clip(T.astype(np.int64) - R.astype(np.int64) + 32768, 0, 65535)
print('difference', int(np.count_nonzero(D != dw)))
)";

TEST_F(CoRegSaveTest, TheOriginalResolutionReslicesFromDiskAndGivesTheVolumesBack) {
  PK_REQUIRE_PYTHON("numpy", "scipy", "tifffile");
  doc.EditPrefs([](Preferences& p) {
    p.iRegPreviewDim = 48;  // loaded at half resolution
    p.iAfterSaveAction = 1;
  });
  PreloadAndLoad();
  reg3d::Reg3DSession& s = dlg->Session();
  ASSERT_TRUE(s.commonMatrix) << StateText();
  ASSERT_EQ(s.side[reg3d::kTarget].Channel(0)->image.dscp.width, 32);
  s.regTransform = RegTransform{-3, -2, -1, 10, 5, 3, 1, 1, 1};
  // The reference's move to pages fails: the save goes on, and every volume is in memory afterwards.
  int moves = 0;
  dlg->volumeMover = [&](reg3d::RegChannel& ch, bool toMemory) {
    if (!toMemory && ++moves == 2) return 0;
    return s.MoveRegVolume(ch, toMemory);
  };
  const auto save = [&](const std::string& folder, int region) { SaveOriginalDifference(folder, region); };

  const auto check = [&](const std::string& out, const std::vector<std::string>& origin, const std::string& counts,
                         int inside) {
    std::vector<std::string> args{out, data.Path(), "10", "5", "3", "-3", "-2", "-1"};
    args.insert(args.end(), origin.begin(), origin.end());
    const auto r = testing_support::RunPython(kCheckOriginal, args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("counts " + counts + " uint16 uint16"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("reference 0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("difference 0\n"), std::string::npos) << r.out;
    int worst = 99999, count = 0;
    std::sscanf(r.out.c_str() + r.out.find("target"), "target %d %d", &worst, &count);
    EXPECT_LE(worst, 1) << r.out;
    EXPECT_GT(count, inside) << r.out;
  };

  const std::string whole = data.File("whole");
  save(whole, 0);
  EXPECT_EQ(StateText(), "Save target OK. Save reference OK. Difference image: 64 files saved.");
  EXPECT_EQ(moves, 2);
  check(whole, {"0", "0", "0"}, "64 64 64 (64, 64)", 64 * 64 * 32);
  EXPECT_NE(platform::ReadProfileString(whole + "/tar_Tar.log", "Image conversion", "Conversion description", "")
                .find("no-VOI original-data-range original resolution."),
            std::string::npos);
  // The after-saving action opens the first combined image.
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].second, whole + "/tar_Diff0000.tif");
  for (int side : {reg3d::kTarget, reg3d::kReference}) {
    EXPECT_NE(s.side[side].Channel(0)->image.pMemory, nullptr);
    EXPECT_EQ(s.side[side].Channel(0)->image.pPages, nullptr);
  }

  // A VOI away from the centre, in loaded pixels x 4..21, rows 6..20 from the top, z 10..24 from the X-Z
  // pane's top: at original resolution the box at (8, 24, 16), 40 x 28 x 28 (17 loaded voxels wide -> 20).
  View().paneTra.Model().roi.rect = IRect{4, 6, 21, 20};
  View().paneTra.Model().roi.state = 1;
  View().paneCor.Model().roi.rect = IRect{4, 10, 21, 24};
  View().paneCor.Model().roi.state = 1;
  const std::string voi = data.File("voi");
  save(voi, 1);
  EXPECT_EQ(StateText(), "Save target OK. Save reference OK. Difference image: 28 files saved.");
  frame.grab().save(QString::fromStdString(testing_support::ScreenshotPath("coreg_save_original_done.png")));
  EXPECT_TRUE(platform::IsFile(voi + "/tar_Tar0016.tif"));
  check(voi, {"8", "24", "16"}, "28 28 28 (28, 40)", 28 * 28 * 20);

  // The views and a true-3D run work on the volumes.
  std::string messages;
  EXPECT_EQ(s.UpdateViews(messages, nullptr, nullptr, nullptr), 1) << messages;
  s.options.strategy = 1;
  QTest::mouseClick(static_cast<QPushButton*>(dlg->Control(kIdRegisterAll)), Qt::LeftButton);
  EXPECT_EQ(StateText().rfind("True 3D registration: ", 0), 0u) << StateText();
}

// A target loaded flipped in x and y is resliced from disk with its flips: the saved series is numpy's
// flipped source through the transform.
TEST_F(CoRegSaveTest, AFlippedTargetIsSavedAtOriginalResolutionFlipped) {
  PK_REQUIRE_PYTHON("numpy", "scipy", "tifffile");
  // Loaded at half resolution: only a down-sized pair is offered the original resolution.
  doc.EditPrefs([](Preferences& p) { p.iRegPreviewDim = 48; });
  Preload();
  for (int id : {kIdFlipX, kIdFlipY}) static_cast<QCheckBox*>(dlg->Control(id))->click();
  QTest::mouseClick(static_cast<QPushButton*>(dlg->Control(kIdLoad)), Qt::LeftButton);
  QApplication::processEvents();
  reg3d::Reg3DSession& s = dlg->Session();
  ASSERT_TRUE(s.commonMatrix) << StateText();
  ASSERT_TRUE(s.flipX && s.flipY);
  ASSERT_EQ(s.side[reg3d::kTarget].Channel(0)->image.dscp.width, 32);
  s.regTransform = RegTransform{-3, 2, -1, 10, 5, 3, 1, 1, 1};
  const std::string out = data.File("flipped");
  SaveOriginalDifference(out);

  EXPECT_EQ(StateText(), "Save target OK. Save reference OK. Difference image: 64 files saved.");
  const auto r = testing_support::RunPython(kCheckOriginal,
                                            {out, data.Path(), "10", "5", "3", "-3", "2", "-1", "0", "0", "0", "3"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("reference 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("difference 0\n"), std::string::npos) << r.out;
  int worst = 99999, count = 0;
  std::sscanf(r.out.c_str() + r.out.find("target"), "target %d %d", &worst, &count);
  EXPECT_LE(worst, 1) << r.out;
  EXPECT_GT(count, 64 * 64 * 32) << r.out;
  EXPECT_NE(platform::ReadProfileString(out + "/tar_Tar.log", "Image conversion", "Conversion description", "")
                .find("Flipped in X. Flipped in Y. "),
            std::string::npos);
}

// The loaded-resolution save of a down-sized pair turned by a transform: the saved target against scipy's
// trilinear sampling of the loaded target volume (argv: out, raw loaded target, its edge, the angles, the
// shifts in loaded voxels), the difference against numpy's of the saved pair.
constexpr const char* kCheckLoaded = R"(
import glob, os, sys
import numpy as np
import tifffile
from scipy.ndimage import map_coordinates
from scipy.spatial.transform import Rotation
out, raw, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
angles, s = [float(a) for a in sys.argv[4:7]], np.array([float(a) for a in sys.argv[7:10]])
def series(pattern):
    files = [f for f in sorted(glob.glob(os.path.join(out, pattern))) if f[-8:-4].isdigit()]
    return np.array([tifffile.imread(f)[::-1] for f in files])  # rows bottom-up, as in memory
T, R, D = series('tar_Tar*.tif'), series('ref_Ref*.tif'), series('tar_Diff*.tif')
tar = np.fromfile(raw, '<u2').reshape(n, n, n).astype(np.float64)
M = Rotation.from_euler('ZXZ', angles, degrees=True).as_matrix()
U, V, shift, vc = M[:, 0], M[:, 1], M @ s, np.array([n / 2] * 3)
worst, count = 0, 0
i, j = np.meshgrid(np.arange(n), np.arange(n))
for z in range(n):
    cc = vc + M @ (np.array([n // 2, n // 2, z]) - vc)
    along, across = -U @ (cc - vc), -V @ (cc - vc)
    p = cc[:, None, None] - shift[:, None, None] + (along + i - n / 2) * U[:, None, None] + (across + j - n / 2) * V[:, None, None]
    inside = np.all([(p[k] >= 1) & (p[k] < n - 1) for k in range(3)], axis=0)
    want = np.round(map_coordinates(tar, [p[2], p[1], p[0]], order=1))
    worst = max(worst, int(np.abs(T[z].astype(np.int64) - want)[inside].max()))
    count += int(inside.sum())
print('counts', len(T), len(R), len(D), T.shape[1:])
print('target', worst, count)
dw = np.clip(T.astype(np.int64) - R.astype(np.int64) + 32768, 0, 65535)
print('difference', int(np.count_nonzero(D != dw)))
)";

TEST_F(CoRegSaveTest, ADownsizedPairTurnedByTheTransformFollowsScipy) {
  PK_REQUIRE_PYTHON("numpy", "scipy", "tifffile");
  doc.EditPrefs([](Preferences& p) { p.iRegPreviewDim = 48; });  // loaded at half resolution
  PreloadAndLoad();
  reg3d::Reg3DSession& s = dlg->Session();
  ASSERT_TRUE(s.commonMatrix) << StateText();
  const ImgDscp& loaded = s.side[reg3d::kTarget].Channel(0)->image.dscp;
  ASSERT_EQ(loaded.width, 32);
  s.regTransform = RegTransform{4, -2, 6, 30, 20, 10, 1, 1, 1};  // common (source) pixels: 2, -1, 3 loaded ones
  Save([&](CSaveCoRegVolume& d) {
    static_cast<QCheckBox*>(d.Control(kIdSaveReference))->click();
    Pick(d, kIdCombination, 1);
    Pick(d, kIdSaveRange, 1);
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);  // "TIFF will be used instead"
    Ok(d);
  });
  EXPECT_EQ(StateText(), "Save target reference difference images:  done.");
  testing_support::TempDir raw;
  testing_support::WriteBytes(raw.File("tar.raw"), s.side[reg3d::kTarget].Channel(0)->image.pMemory,
                              size_t(32) * 32 * 32 * 2);
  const auto r = testing_support::RunPython(
      kCheckLoaded, {data.File("Registration"), raw.File("tar.raw"), "32", "30", "20", "10", "2", "-1", "3"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("counts 32 32 32 (32, 32)"), std::string::npos) << r.out;
  int worst = 99999, count = 0;
  std::sscanf(r.out.c_str() + r.out.find("target"), "target %d %d", &worst, &count);
  EXPECT_LE(worst, 1) << r.out;
  EXPECT_GT(count, 32 * 32 * 8) << r.out;
  EXPECT_NE(r.out.find("difference 0\n"), std::string::npos) << r.out;
}

TEST_F(CoRegSaveTest, AVoiThirtySevenWideIsSavedFortyWideFromItsBox) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  PreloadAndLoad();
  ASSERT_TRUE(dlg->Session().commonMatrix) << StateText();
  // x 10..47, rows 12..42 from the top, z 20..44 from the X-Z pane's top: 37 x 30 x 24 voxels.
  View().paneTra.Model().roi.rect = IRect{10, 12, 47, 42};
  View().paneTra.Model().roi.state = 1;
  View().paneCor.Model().roi.rect = IRect{10, 20, 47, 44};
  View().paneCor.Model().roi.state = 1;
  Save([&](CSaveCoRegVolume& d) {
    static_cast<QCheckBox*>(d.Control(kIdSaveReference))->click();
    Pick(d, kIdCombination, 1);
    Pick(d, kIdSaveRegion, 1);
    Pick(d, kIdSaveRange, 1);
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);  // "TIFF will be used instead"
    Ok(d);
  });
  EXPECT_EQ(StateText(), "Save target reference difference images:  done.");
  const std::string out = data.File("Registration");
  // The reference's saved slices are its source's box (file rows top-down), the three extra columns included.
  constexpr const char* kCheckBox = R"(
import glob, os, sys
import numpy as np
import tifffile
out, src = sys.argv[1], sys.argv[2]
files = sorted(f for f in glob.glob(os.path.join(out, 'ref_Ref*.tif')) if f[-8:-4].isdigit())
print('numbers', files[0][-8:-4], files[-1][-8:-4], len(files))
bad = sum(int(np.count_nonzero(tifffile.imread(f) != tifffile.imread(os.path.join(src, 'ref' + f[-8:]))[12:42, 10:50]))
          for f in files)
print('differ', bad)
)";
  const auto r = testing_support::RunPython(kCheckBox, {out, data.Path()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("numbers 0020 0043 24\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("differ 0\n"), std::string::npos) << r.out;
  if (testing_support::ToolAvailable("identify")) {
    const auto id = testing_support::RunTool({"identify", "-units", "PixelsPerCentimeter", "-format", "%w %h %x",
                                              out + "/tar_Diff0030.tif"});
    EXPECT_EQ(id.out.substr(0, 10), "40 30 1000") << id.out << id.err;
  }
}

TEST_F(CoRegSaveTest, ASeriesOverASourceDeletesNothingAndAStopOpensNothing) {
  PreloadAndLoad();
  ASSERT_TRUE(dlg->Session().commonMatrix) << StateText();
  doc.EditPrefs([](Preferences& p) { p.iAfterSaveAction = 3; });
  // The output folder is the sources' own folder and the target's series would be "tar_Tar": a
  // reference of that name lies there.
  const std::string planted = data.File("tar_Tar0000.tif");
  testing_support::WriteText(planted, "x");
  dlg->Session().side[reg3d::kReference].files[1] = planted;
  dlg->Session().side[reg3d::kReference].state = 102;
  const auto before = Listing(data.Path());
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    Save([&](CSaveCoRegVolume& d) {
      auto* folder = static_cast<QLineEdit*>(d.Control(kIdSaveFolder));
      folder->setText(QString::fromStdString(data.Path() + "/"));
      Ok(d);
    });
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_NE(script.Asked()[0].message.text.find("\"tar_Tar\""), std::string::npos);
  }
  // Only the proposed "Registration" folder is new (the dialog's folder is made when it opens).
  auto after = Listing(data.Path());
  std::erase(after, std::string("Registration"));
  EXPECT_EQ(after, before);
  EXPECT_EQ(testing_support::ReadText(planted), "x");
  dlg->Session().side[reg3d::kReference].files[1].clear();
  dlg->Session().side[reg3d::kReference].state = 101;

  // The folder the dialog chose is kept; a save stopped from the progress window opens nothing.
  EXPECT_EQ(dlg->Session().lastSaveFolder, data.Path() + "/");
  const std::string out = data.File("stopped");
  platform::MakeFolder(out, 0777);
  {
    // Stop at the save's first look at the progress window, whatever the save's speed.
    testing_support::StopPresser stop([](const std::string&, int) { return true; });
    Save([&](CSaveCoRegVolume& d) {
      static_cast<QLineEdit*>(d.Control(kIdSaveFolder))->setText(QString::fromStdString(out));
      Ok(d);
    });
    EXPECT_TRUE(stop.Pressed());
  }
  EXPECT_EQ(StateText(), "User cancel. ");
  EXPECT_TRUE(launches.empty());
  EXPECT_LT(Listing(out).size(), 64u);
}

TEST_F(CoRegSaveTest, AStoppedTrue3DRunKeepsAndSavesTheTransformFromBefore) {
  PreloadAndLoad();
  ASSERT_TRUE(dlg->Session().commonMatrix) << StateText();
  const RegTransform before{-3, -2, -1, 2, 0, 0, 1, 1, 1};
  dlg->Session().regTransform = before;
  dlg->Session().options.strategy = 1;
  {
    // The first pump is the check just before the search starts, the second the first poll of the
    // search thread, which is held until then: Stop there is seen by that poll.
    HeldSearches held;
    testing_support::StopPresser stop([&held](const std::string&, int pass) {
      if (pass != 2) return false;
      held.Release();
      return true;
    });
    QTest::mouseClick(static_cast<QPushButton*>(dlg->Control(kIdRegisterAll)), Qt::LeftButton);
    ASSERT_TRUE(stop.Pressed());
  }
  EXPECT_EQ(StateText(), "User cancel. ");
  EXPECT_EQ(std::memcmp(&dlg->Session().regTransform, &before, sizeof before), 0);

  std::string messages;
  ASSERT_TRUE(dlg->KeepRegistrationRecord(messages, 1, 0, false)) << messages;
  EXPECT_EQ(platform::ReadProfileString(data.File("tar.log"), "Co-registration", "Rigid transformation parameters", "")
                .substr(0, 32),
            "-29.999999, -20.000000, -10.0000");
  Save([&](CSaveCoRegVolume& d) { Ok(d); });
  EXPECT_EQ(StateText(), "Save target image:  done.");
  const std::string description = platform::ReadProfileString(data.File("Registration/tar_Tar.log"), "Image conversion",
                                                              "Conversion description", "");
  EXPECT_NE(description.find("Transform: -29.999999, -20.000000, -10.000000, 2.000000, 0.000000, 0.000000."),
            std::string::npos)
      << description;
}

// The program's progress windows replaced by ones that record what they are told and press Stop at the
// first poll for which `when` holds: the saves' own polls choose the moment, not the clock.
class StopWhen {
 public:
  struct Window {
    std::string title;
    std::string text;
    int percent = -1;
  };
  explicit StopWhen(std::function<bool(const Window&)> when) : when_(std::move(when)) {
    previous_ = platform::SetProgressWindowMaker([this](const platform::ProgressRequest&) {
      return std::make_unique<Recorded>(*this, windows_.emplace_back());
    });
  }
  ~StopWhen() { platform::SetProgressWindowMaker(std::move(previous_)); }
  StopWhen(const StopWhen&) = delete;
  StopWhen& operator=(const StopWhen&) = delete;
  bool Pressed() const { return pressed_; }

 private:
  class Recorded final : public platform::ProgressWindow {
   public:
    Recorded(StopWhen& owner, Window& record) : owner_(owner), record_(record) {}
    void SetTitle(const std::string& title) override { record_.title = title; }
    void Show() override {}
    void SetText(const std::string& text) override { record_.text = text; }
    void SetPercent(int percent) override { record_.percent = percent; }
    bool PumpAndCancelled() override {
      platform::PumpPendingMessages();
      if (!stopped_ && !owner_.pressed_ && owner_.when_(record_)) stopped_ = owner_.pressed_ = true;
      return stopped_;
    }

   private:
    StopWhen& owner_;
    Window& record_;
    bool stopped_ = false;
    platform::LongOperationScope longOperation_;
  };
  std::function<bool(const Window&)> when_;
  std::deque<Window> windows_;
  bool pressed_ = false;
  platform::ProgressWindowMaker previous_;
};

// The numbers of a series' images in `folder` ("<prefix>dddd.<extension>").
std::vector<int> Numbers(const std::string& folder, const std::string& prefix, const std::string& extension) {
  std::vector<int> numbers;
  for (const std::string& name : Listing(folder))
    if (name.size() == prefix.size() + 5 + extension.size() && name.rfind(prefix, 0) == 0 &&
        name.substr(name.size() - extension.size()) == extension &&
        std::all_of(name.begin() + long(prefix.size()), name.begin() + long(prefix.size()) + 4, ::isdigit))
      numbers.push_back(std::stoi(name.substr(prefix.size(), 4)));
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// Prints, for every combined image, whether it is numpy's difference of the target and reference images
// of its number.
constexpr const char* kCheckPairs = R"(
import glob, os, sys
import numpy as np
import tifffile
out = sys.argv[1]
bad = 0
files = sorted(f for f in glob.glob(os.path.join(out, 'tar_Diff*.tif')) if f[-8:-4].isdigit())
for f in files:
    n = f[-8:-4]
    t = tifffile.imread(os.path.join(out, 'tar_Tar%s.tif' % n)).astype(np.int64)
    r = tifffile.imread(os.path.join(out, 'ref_Ref%s.tif' % n)).astype(np.int64)
    bad += int(np.count_nonzero(tifffile.imread(f) != np.clip(t - r + 32768, 0, 65535)))
print('combined', len(files), 'differing', bad)
)";

// Stop in the progress window of the reference's reslicing at original resolution, once a third of its
// images are written, over a whole earlier save: the images both sides wrote are combined all the same.
// The stopped reference and the combination are series of their own: only the images this save wrote,
// with a log that names them, the reference with its navigation image; the pane says what each side
// kept. The resolution chosen is kept: "Save ..." opens with it again, and the preferences hold it.
TEST_F(CoRegSaveTest, AStopInTheReferenceLoopStillCombinesAndTheResolutionIsKept) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  doc.EditPrefs([](Preferences& p) {
    p.iRegPreviewDim = 48;  // loaded at half resolution
    p.iAfterSaveAction = 1;
  });
  PreloadAndLoad();
  ASSERT_TRUE(dlg->Session().commonMatrix) << StateText();
  const std::string out = data.File("stopped");
  SaveOriginalDifference(out);
  ASSERT_EQ(Numbers(out, "ref_Ref", "tif").size(), 64u) << StateText();
  ASSERT_EQ(platform::RemoveFile(out + "/ref_Ref_spr.tif"), 0);
  launches.clear();
  {
    // The save of the reference's images polls after each image with the percent written so far.
    StopWhen stop([](const StopWhen::Window& w) {
      return w.title == "Save reference image." && w.text.find("Save the full volume") != std::string::npos &&
             w.percent >= 30;
    });
    SaveOriginalDifference(out);
    ASSERT_TRUE(stop.Pressed());
  }
  EXPECT_TRUE(launches.empty());
  const std::vector<int> target = Numbers(out, "tar_Tar", "tif");
  const std::vector<int> reference = Numbers(out, "ref_Ref", "tif");
  EXPECT_EQ(target.size(), 64u);
  ASSERT_GE(reference.size(), 20u);  // 30 % of 64
  ASSERT_LT(reference.size(), 64u);
  EXPECT_EQ(Numbers(out, "tar_Diff", "tif"), reference);
  const int n = int(reference.size());
  EXPECT_EQ(StateText(), platform::FormatC("User cancel. Save target OK. Save reference stopped: %d images kept with "
                                           "their log. Difference image: %d files saved.",
                                           n, n));
  for (const char* prefix : {"ref_Ref", "tar_Diff"}) {
    SCOPED_TRACE(prefix);
    const std::string description = platform::ReadProfileString(out + "/" + prefix + ".log", "Image conversion",
                                                                "Conversion description", "");
    EXPECT_NE(description.find(platform::FormatC("Stopped by the user: %d images, %s%04d.tif to %s%04d.tif.", n, prefix,
                                                 reference.front(), prefix, reference.back())),
              std::string::npos)
        << description;
  }
  EXPECT_TRUE(platform::IsFile(out + "/ref_Ref_spr.tif"));
  const auto r = testing_support::RunPython(kCheckPairs, {out});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "combined " + std::to_string(reference.size()) + " differing 0\n");

  EXPECT_EQ(doc.Prefs().iRegSaveOptions[1], 1);
  Save([&](CSaveCoRegVolume& d) {
    EXPECT_EQ(static_cast<QComboBox*>(d.Control(kIdSaveResolution))->currentText().toStdString(),
              "Original (reslice from disk!)");
    d.reject();
  });
  EXPECT_EQ(dlg->Session().saveCoRegOptions[1], 1);
}

// Only the difference saved, under a file-size limit that lets every image through but not the copy of
// the target's log: the combined series gets no log without the source's records, and the save is a
// failure the user reads, as the target's own series would be; none of its images stays.
TEST_F(CoRegSaveTest, ACombinedSeriesWhoseLogCannotBeCopiedFails) {
  doc.EditPrefs([](Preferences& p) {
    p.iRegPreviewDim = 48;
    p.iAfterSaveAction = 1;
  });
  constexpr rlim_t kLimit = 64 * 1024;  // a combined image of 32 x 32 is far below
  std::string log = "[System]\r\nScanner=TARVOLT1172A\r\n[Reconstruction]\r\nReconstruction Program=pyramo\r\n[Notes]\r\n";
  for (int k = 0; log.size() < 4 * kLimit; ++k) log += "Note" + std::to_string(k) + "=kept with the dataset\r\n";
  testing_support::WriteText(data.File("tar.log"), log);
  PreloadAndLoad();
  ASSERT_TRUE(dlg->Session().commonMatrix) << StateText();
  const std::string out = data.File("limited");
  platform::MakeFolder(out, 0777);
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk);
  {
    const testing_support::FileSizeLimit limit(kLimit);
    Save([&](CSaveCoRegVolume& d) {
      auto* target = static_cast<QCheckBox*>(d.Control(kIdSaveTarget));
      if (target->isChecked()) target->click();
      auto* reference = static_cast<QCheckBox*>(d.Control(kIdSaveReference));
      if (reference->isChecked()) reference->click();
      Pick(d, kIdCombination, 1);
      static_cast<QLineEdit*>(d.Control(kIdSaveFolder))->setText(QString::fromStdString(out));
      Ok(d);
    });
  }
  EXPECT_EQ(StateText(), "Save difference image:  failed.");
  ASSERT_EQ(script.Asked().size(), 1u);
  EXPECT_EQ(script.Asked()[0].message.title, "Attention!");
  EXPECT_NE(script.Asked()[0].message.text.find("\nFailed writing the log " + out + "/tar_Diff.log. "),
            std::string::npos)
      << script.Asked()[0].message.text;
  EXPECT_TRUE(Numbers(out, "tar_Diff", "png").empty());  // a failed save keeps nothing of its own
  EXPECT_TRUE(Numbers(out, "tar_Tar", "png").empty());
  EXPECT_FALSE(platform::PathExists(out + "/tar_Diff.log"));
  EXPECT_TRUE(launches.empty());
}

// Source series without logs: at both resolutions every saved series gets the log of what the save knows,
// and the save counts as whole. The output folder must be a full path: an emptied or relative one is
// refused in the dialog and not kept.
TEST_F(CoRegSaveTest, SourcesWithoutLogsAndFoldersThatAreNoFullPath) {
  doc.EditPrefs([](Preferences& p) {
    p.iRegPreviewDim = 48;
    p.iAfterSaveAction = 1;
  });
  ASSERT_EQ(platform::RemoveFile(data.File("tar.log")), 0);
  ASSERT_EQ(platform::RemoveFile(data.File("ref.log")), 0);
  PreloadAndLoad();
  ASSERT_TRUE(dlg->Session().commonMatrix) << StateText();

  const auto save = [&](const std::string& out, int resolution) {
    platform::MakeFolder(out, 0777);
    Save([&](CSaveCoRegVolume& d) {
      Pick(d, kIdSaveResolution, resolution);
      auto* reference = static_cast<QCheckBox*>(d.Control(kIdSaveReference));
      if (!reference->isChecked()) reference->click();
      static_cast<QLineEdit*>(d.Control(kIdSaveFolder))->setText(QString::fromStdString(out));
      Ok(d);
    });
  };
  const std::string loaded = data.File("loaded"), original = data.File("original");
  save(loaded, 0);
  EXPECT_EQ(StateText(), "Save target reference images:  done.");
  save(original, 1);
  EXPECT_EQ(StateText(), "Save target OK. Save reference OK.");
  const struct {
    std::string out;
    const char* words;
    size_t images;  // half the resolution as loaded
  } saved[] = {{loaded, "no-VOI User-data-range loaded-resolution.", 32},
               {original, "no-VOI User-data-range original resolution.", 64}};
  for (const auto& [out, words, images] : saved) {
    SCOPED_TRACE(out);
    const std::string log = out + "/tar_Tar.log";
    EXPECT_EQ(platform::ReadProfileString(log, "File name convention", "Filename Prefix", ""), "tar_Tar");
    EXPECT_EQ(platform::ReadProfileString(log, "Image conversion", "Conversion description", "")
                  .find(std::string("As target image(3D reg): ") + words),
              0u);
    EXPECT_EQ(platform::ReadProfileString(out + "/ref_Ref.log", "File name convention", "Filename Prefix", ""),
              "ref_Ref");
    EXPECT_EQ(Numbers(out, "tar_Tar", "png").size(), images);
    EXPECT_EQ(Numbers(out, "ref_Ref", "png").size(), images);
  }
  // The save at loaded resolution was whole: the after-saving action opened its first image (one at
  // original resolution opens only a combined image it made itself).
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].second, loaded + "/tar_Tar0000.png");

  // The folder of the last save stays when the dialog is left with one that is no full path.
  Save([&](CSaveCoRegVolume& d) {
    auto* folder = static_cast<QLineEdit*>(d.Control(kIdSaveFolder));
    for (const char* typed : {"", "relative/out"}) {
      folder->setText(typed);
      platform::PromptScript script;
      script.AnswerMessage(platform::kIdOk);
      Ok(d);
      ASSERT_EQ(script.Asked().size(), 1u) << typed;
      EXPECT_EQ(script.Asked()[0].message.text, reg3d::kFolderNotAbsoluteText);
      EXPECT_TRUE(d.isVisible());
    }
    d.reject();
  });
  EXPECT_EQ(dlg->Session().lastSaveFolder, original + "/");
}

// Two 32^3 8-bit BMP series by Pillow at 10 um, "ref" and "tar", the target the reference moved by
// (2, -1, 1) voxels; the logs are each case's.
constexpr const char* kWriteBmpSeries = R"(
import sys
import numpy as np
from PIL import Image
folder = sys.argv[1]
z, y, x = np.meshgrid(np.arange(32), np.arange(32), np.arange(32), indexing='ij')
for name, (dx, dy, dz) in (('ref', (0, 0, 0)), ('tar', (2, -1, 1))):
    r = np.sqrt((x - 16 - dx) ** 2 + (y - 15 - dy) ** 2 + (z - 16 - dz) ** 2)
    v = np.clip(230 - 12 * r, 5, 255).astype(np.uint8)
    for k in range(32):
        Image.fromarray(v[k], 'L').save('%s/%s%04d.bmp' % (folder, name, k), dpi=(2540, 2540))
)";

// A source's log: its name and text.
struct WindowSource {
  const char* name;
  const char* log;
};

class CoRegSaveWindowTest : public CoRegSaveTest, public ::testing::WithParamInterface<WindowSource> {
 protected:
  CoRegSaveWindowTest() : CoRegSaveTest(kWriteBmpSeries, "bmp") {}
  void SetUp() override {
    PK_REQUIRE_PYTHON("numpy", "PIL");
    CoRegSaveTest::SetUp();
  }
};

// "Save ..." "As displayed" through the window 10..200 of both 8-bit sides, at loaded and at original
// resolution: every saved series' log, read back by the program's reader, gives its new samples 0 and
// 255 the values the source's samples 10 and 200 have.
TEST_P(CoRegSaveWindowTest, SeriesSavedThroughTheWindowConvertBackToTheSourcesValues) {
  doc.EditPrefs([](Preferences& p) { p.iRegPreviewDim = 24; });  // loaded at half resolution
  for (const char* side : {"tar", "ref"}) testing_support::WriteText(data.File(std::string(side) + ".log"), GetParam().log);
  PreloadAndLoad();
  reg3d::Reg3DSession& s = dlg->Session();
  ASSERT_TRUE(s.commonMatrix) << StateText();
  for (int side : {reg3d::kTarget, reg3d::kReference}) {
    reg3d::ChannelDisplay& display = s.side[side].Channel(0)->display;
    display.displayMin = 10;
    display.displayMax = 200;
  }
  for (int resolution : {0, 1}) {
    SCOPED_TRACE(resolution == 0 ? "loaded" : "original");
    const std::string out = data.File("resolution" + std::to_string(resolution));
    platform::MakeFolder(out, 0777);
    Save([&](CSaveCoRegVolume& d) {
      Pick(d, kIdSaveResolution, resolution);
      auto* reference = static_cast<QCheckBox*>(d.Control(kIdSaveReference));
      if (!reference->isChecked()) reference->click();
      Pick(d, kIdCombination, 0);
      Pick(d, kIdSaveRange, 0);  // "As displayed"
      static_cast<QLineEdit*>(d.Control(kIdSaveFolder))->setText(QString::fromStdString(out));
      Ok(d);
    });
    EXPECT_EQ(StateText(), resolution == 0 ? "Save target reference images:  done." : "Save target OK. Save reference OK.");
    testing_support::ExpectWindowReadsBack(data.File("tar.log"), out + "/tar_Tar.log", 10, 200, 255);
    testing_support::ExpectWindowReadsBack(data.File("ref.log"), out + "/ref_Ref.log", 10, 200, 255);
  }
}

// The cone-beam program's inverted BMP results with an HU calibration, and a source whose last
// conversion section set the scale (so that [Reconstruction]'s range is not what its reader takes).
INSTANTIATE_TEST_SUITE_P(
    Sources, CoRegSaveWindowTest,
    ::testing::Values(
        WindowSource{"inverted",
                     "[System]\r\nScanner=TARVOLT1172A\r\n[Reconstruction]\r\nReconstruction Program=pyramo\r\n"
                     "Result File Type=BMP\r\nMinimum for CS to Image Conversion=0.000000\r\n"
                     "Maximum for CS to Image Conversion=0.050000\r\nHU Calibration=ON\r\n"
                     "HU Rescale Slope=12.5\r\nHU Rescale Intercept=-1000\r\n"},
        WindowSource{"rescaled",
                     "[System]\r\nScanner=TARVOLT1172A\r\n[Reconstruction]\r\nReconstruction Program=pyramo\r\n"
                     "Result File Type=BMP\r\nMinimum for CS to Image Conversion=0.000000\r\n"
                     "Maximum for CS to Image Conversion=0.050000\r\n[CS image conversion 1]\r\n"
                     "Conversion description=...VOI(32,32,32) @ (0,0,0). \r\nImage scale modified=1\r\n"
                     "Image value inversion=1\r\nMinimum for CS to Image Conversion=0.001000\r\n"
                     "Maximum for CS to Image Conversion=0.040000\r\n"}),
    [](const ::testing::TestParamInfo<WindowSource>& info) { return std::string(info.param.name); });

}  // namespace
