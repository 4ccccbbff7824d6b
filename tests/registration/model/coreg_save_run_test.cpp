// The save at loaded resolution over a session of two 16-bit volumes: the saved series read back by
// tifffile and Pillow, the turned target against scipy's trilinear sampling, the combined series against
// numpy's combination of the saved target and reference, the VOI's width, and what becomes of earlier
// files when the save completes, fails or is stopped.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <utility>

#include "platform/ini_profile.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/series_replacement.h"
#include "registration/model/coreg_save.h"
#include "coreg_save_fixtures.h"
#include "file_size_limit.h"
#include "killed_in_commit.h"
#include "loaded_channel.h"
#include "refused_undo.h"
#include "rename_fault.h"
#include "test_support.h"

using namespace reg3d;
using testing_support::RunPython;
using testing_support::TempDir;
using testing_support::WriteText;

namespace {

constexpr int kW = 24, kH = 20, kD = 16;

// Two loaded sides of one 16-bit channel each, the common matrix down-sized by `n`; target and reference
// hold different random values. The source logs lie in `dir`/src.
struct SaveSession {
  TempDir dir;
  Reg3DSession s{nullptr};
  std::array<std::vector<uint16_t>, 2> volumes;

  explicit SaveSession(int n) {
    std::mt19937 random(11);
    const std::string src = dir.File("src");
    platform::MakeFolder(src, 0777);
    s.common = std::make_unique<ImgDscp>();
    s.common->pixelSizeX = s.common->pixelSizeY = s.common->pixelSizeZ = 0.01f;
    for (int side : {kTarget, kReference}) {
      auto& volume = volumes[size_t(side)];
      volume.resize(size_t(kW) * kH * kD);
      for (uint16_t& v : volume) v = uint16_t(random() % 4000);
      auto ch = LoadedChannel(kW, kH, kD, 2, 0.01f * float(n));
      ImgDscp& v = ch->image.dscp;
      v.rangeMin = 0, v.rangeMax = 2;
      ch->display.displayMin = 500, ch->display.displayMax = 3500;
      std::memcpy(ch->memory.Data(), volume.data(), volume.size() * 2);
      const std::string name = side == kTarget ? "tar_" : "ref_";
      s.side[side].files[0] = src + "/" + name + "0000.tif";
      WriteText(src + "/" + name + ".log",
                "[Reconstruction]\r\nMinimum for CS to Image Conversion=0.000000\r\n"
                "Maximum for CS to Image Conversion=2.000000\r\n");
      s.side[side].dscp = std::make_unique<ImgDscp>(v);
      s.side[side].dscp->pixelSizeX = s.side[side].dscp->pixelSizeY = s.side[side].dscp->pixelSizeZ = 0.01f;
      s.side[side].channels[0] = std::move(ch);
      s.side[side].state = 101;
    }
    s.commonMatrix = true;
  }

  std::string Out() const { return dir.File("out") + "/"; }

  CoRegSavePlan Plan(SaveCoRegOptions o, bool reference, const std::array<PaneVoi, 2>& voi = {}) {
    platform::MakeFolder(dir.File("out"), 0777);
    o.saveReference = reference;
    CoRegSaveDialog d(SaveFlagsOf(s), o, Out());
    d.edit().referenceChecked = reference;
    d.edit().rangeIndex = o.range;
    d.edit().formatIndex = o.format;
    d.edit().regionIndex = o.region;
    d.Cancel();  // reads the choices without questions
    const PlanOutcome p = PlanCoRegSave(s, d, o.combination, voi, nullptr);
    EXPECT_TRUE(p.plan) << p.message;
    return p.plan ? *p.plan : CoRegSavePlan{};
  }
};

std::string WriteRaw(const TempDir& dir, const char* name, const std::vector<uint16_t>& v) {
  testing_support::WriteBytes(dir.File(name), v.data(), v.size() * 2);
  return dir.File(name);
}

// Reads the saved series (files in order) and checks them; argv: kind, out folder, volumes, n, options.
constexpr const char* kCheck = R"(
import glob, os, sys
import numpy as np
from PIL import Image
import tifffile
from scipy.ndimage import map_coordinates
from scipy.spatial.transform import Rotation
kind, out, tarRaw, refRaw, n = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], float(sys.argv[5])
d, h, w = 16, 20, 24
tar = np.fromfile(tarRaw, '<u2').reshape(d, h, w).astype(np.float64)
ref = np.fromfile(refRaw, '<u2').reshape(d, h, w)
def series(suffix):
    files = sorted(glob.glob(os.path.join(out, 'tar__' + suffix + '*')) + glob.glob(os.path.join(out, 'ref__' + suffix + '*')))
    files = [f for f in files if not f.endswith('.log')]
    # Files keep rows bottom-up: the first row of the buffer is the image's last row.
    read = lambda f: np.flipud(tifffile.imread(f) if f.endswith('.tif') else np.asarray(Image.open(f)))
    return files, np.array([read(f) for f in files])
tf, T = series('Tar'); rf, R = series('Ref'); df, D = series('Diff')
print('counts', len(tf), len(rf), len(df))
if kind == 'identity16':
    print('tar', int(np.count_nonzero(T != tar.astype(np.uint16))), T.dtype)
    print('ref', int(np.count_nonzero(R != ref)))
    want = np.clip(T.astype(np.int64) - R.astype(np.int64) + 32768, 0, 65535)
    print('diff', int(np.count_nonzero(D != want)), D.dtype)
elif kind == 'turned8':
    lo, hi = 500, 3500
    R3 = Rotation.from_euler('ZXZ', [30, 20, 10], degrees=True).as_matrix()
    shift = R3 @ (np.array([2.0, -1.0, 3.0]) / n)
    vc = np.array([w / 2, h / 2, d / 2])
    U, V = R3[:, 0], R3[:, 1]
    worst, count = 0, 0
    for z in range(d):
        c = np.array([w // 2, h // 2, float(z)])
        cc = vc + R3 @ (c - vc)
        i, j = np.meshgrid(np.arange(w), np.arange(h))
        along, across = -U @ (cc - vc), -V @ (cc - vc)
        p = cc[:, None, None] - shift[:, None, None] + (along + i - w / 2) * U[:, None, None] + (across + j - h / 2) * V[:, None, None]
        inside = np.all([(p[k] >= 1) & (p[k] < [w, h, d][k] - 1) for k in range(3)], axis=0)
        v = np.round(map_coordinates(tar, [p[2], p[1], p[0]], order=1))
        want = np.where(v <= lo, 0, np.where(v >= hi, 255, np.trunc((v - lo) * 255 / (hi - lo))))
        if inside.any():
            worst = max(worst, int(np.abs(T[z].astype(np.int64) - want)[inside].max()))
        count += int(inside.sum())
    print('turned', worst, count)
    want = np.clip(T.astype(np.int64) - R.astype(np.int64) + 128, 0, 255)
    print('diff', int(np.count_nonzero(D != want)), D.dtype)
    rw = np.clip(np.trunc((ref.astype(np.int64) - lo) * 255 / (hi - lo)), 0, 255)
    print('ref', int(np.count_nonzero(R != rw)))
else:
    print('shape', T.shape[1], T.shape[2], D.shape[2])
)";

TEST(CoRegSaveRun, IdentityInTheOriginalRangeKeepsEveryValue) {
  PK_REQUIRE_PYTHON("numpy", "scipy", "tifffile", "PIL");
  SaveSession v(1);
  const CoRegSavePlan plan = v.Plan({0, 0, 1, 0, 1, 1}, true);
  EXPECT_EQ(plan.target.extension, "tif");
  EXPECT_EQ(plan.combined.extension, "tif");
  const CoRegSaveOutcome out = SaveLoadedResolution(v.s, plan, {});
  EXPECT_EQ(out.failures, 0) << out.errors;
  EXPECT_EQ(out.stateText, "Save target reference difference images:  done.");
  EXPECT_EQ(out.firstWritten, v.Out() + "tar__Tar0000.tif");
  TempDir raw;
  const auto r = RunPython(kCheck, {"identity16", v.Out(), WriteRaw(raw, "t.raw", v.volumes[0]),
                                    WriteRaw(raw, "r.raw", v.volumes[1]), "1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("counts 16 16 16"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("tar 0 uint16"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ref 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("diff 0 uint16"), std::string::npos) << r.out;
}

TEST(CoRegSaveRun, TheTurnedTargetFollowsScipyAndTheDifferenceNumpy) {
  PK_REQUIRE_PYTHON("numpy", "scipy", "tifffile", "PIL");
  for (int n : {1, 2}) {
    SCOPED_TRACE(n);
    SaveSession v(n);
    v.s.regTransform = RegTransform{2, -1, 3, 30, 20, 10, 1, 1, 1};
    const CoRegSavePlan plan = v.Plan({0, 0, 0, 0, 1, 1}, true);
    EXPECT_EQ(plan.target.extension, "png");
    const CoRegSaveOutcome out = SaveLoadedResolution(v.s, plan, {});
    EXPECT_EQ(out.failures, 0) << out.errors;
    TempDir raw;
    const auto r = RunPython(kCheck, {"turned8", v.Out(), WriteRaw(raw, "t.raw", v.volumes[0]),
                                      WriteRaw(raw, "r.raw", v.volumes[1]), std::to_string(n)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("counts 16 16 16"), std::string::npos) << r.out;
    int worst = 99, count = 0;
    std::sscanf(r.out.c_str() + r.out.find("turned"), "turned %d %d", &worst, &count);
    EXPECT_LE(worst, 1) << r.out;
    EXPECT_GT(count, kW * kH) << r.out;
    EXPECT_NE(r.out.find("diff 0 uint8"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ref 0\n"), std::string::npos) << r.out;
    // The log of the target tells its transform in micrometres as the record does: the single-precision
    // product with the common pixel size (3 x 0.01f x 1000 = 29.999999).
    const std::string description = platform::ReadProfileString(v.Out() + "tar__Tar.log", "Image conversion",
                                                                "Conversion description", "");
    EXPECT_NE(description.find("Transform: 20.000000, -10.000000, 29.999999, 30.000000, 20.000000, 10.000000."),
              std::string::npos)
        << description;
  }
}

TEST(CoRegSaveRun, AVoiThirtySevenWideIsSavedFortyWide) {
  PK_REQUIRE_PYTHON("numpy", "scipy", "tifffile", "PIL");
  SaveSession v(1);
  PaneVoi xy, xz;
  xy.rect = IRect{1, 3, 22, 15};  // 21 wide: rounded up to 24
  xz.rect = IRect{1, 4, 22, 12};
  const CoRegSavePlan small = v.Plan({1, 0, 0, 0, 1, 1}, true, {xy, xz});
  EXPECT_EQ(small.box.size[0], 24);
  // 37 wide inside a wider volume.
  const SaveBox inside = GrowVoiBox([] {
    PaneVoi p;
    p.rect = IRect{5, 3, 42, 15};
    return p;
  }(), xz, 64, kH, kD, {0, 0, 0}, RegTransform{});
  EXPECT_EQ(inside.size[0], 40);

  const CoRegSaveOutcome out = SaveLoadedResolution(v.s, small, {});
  EXPECT_EQ(out.failures, 0) << out.errors;
  TempDir raw;
  const auto r = RunPython(kCheck, {"shape", v.Out(), WriteRaw(raw, "t.raw", v.volumes[0]),
                                    WriteRaw(raw, "r.raw", v.volumes[1]), "1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("counts 8 8 8"), std::string::npos) << r.out;  // z1 - z0
  EXPECT_NE(r.out.find("shape 12 24 24"), std::string::npos) << r.out;
  // The first file number is the box's first slice: D - z1.
  EXPECT_TRUE(platform::IsFile(v.Out() + "tar__Tar0004.png"));
  if (testing_support::ToolAvailable("identify")) {
    // Size and resolution as ImageMagick reads them: 24 x 12 pixels of 10 um (1000 per centimetre).
    const auto id = testing_support::RunTool({"identify", "-units", "PixelsPerCentimeter", "-format", "%w %h %x",
                                              v.Out() + "tar__Diff0004.png"});
    EXPECT_EQ(id.out.substr(0, 10), "24 12 1000") << id.out << id.err;
  }
}

// The files of the target series "tar__Tar" in the output folder by name, with their sizes and hashes.
std::map<std::string, std::string> TargetSeries(const std::string& folder) {
  return coreg_fixtures::SeriesDigests(folder, "tar__Tar");
}

// The earlier files of a series (of its type: another type is another series) go when the new series is
// whole, or stopped with a log that says so; a save that fails keeps nothing and leaves them as they were.
TEST(CoRegSaveRun, EarlierFilesGoOnlyForAWholeOrAStoppedSeries) {
  SaveSession v(1);
  const CoRegSavePlan plan = v.Plan({0, 0, 0, 0, 0, 0}, false);
  const std::string stale = v.Out() + "tar__Tar0040.png", replaced = v.Out() + "tar__Tar0003.png";
  const std::string other = v.Out() + "tar__Tar0041.bmp";
  auto plant = [&] {
    for (const auto& f : {stale, replaced, other}) WriteText(f, "old");
  };
  {
    SCOPED_TRACE("stopped at the fourth slice");
    plant();
    CoRegSaveHooks hooks;
    int calls = 0;
    hooks.progress = [&](int) { return ++calls < 4; };
    const CoRegSaveOutcome out = SaveLoadedResolution(v.s, plan, hooks);
    EXPECT_TRUE(out.cancelled);
    EXPECT_EQ(out.stateText, "User cancel. The images saved before the stop are kept; their logs say so. ");
    EXPECT_EQ(v.s.cancel.load(), 2);
    EXPECT_EQ(out.removed, (std::vector<std::string>{replaced, stale}));
    EXPECT_FALSE(platform::PathExists(stale));
    EXPECT_FALSE(platform::PathExists(replaced));
    EXPECT_TRUE(platform::IsFile(v.Out() + "tar__Tar0002.png"));
    EXPECT_EQ(out.lastWritten, (std::vector<std::pair<std::string, int32_t>>{{v.Out() + "tar__Tar0002.png", 4}}));
    EXPECT_NE(testing_support::ReadText(v.Out() + "tar__Tar.log")
                  .find("Stopped by the user: 3 images, tar__Tar0000.png to tar__Tar0002.png."),
              std::string::npos);
    v.s.SetCancelFlag(0);
  }
  {
    SCOPED_TRACE("a write that fails");
    plant();
    const auto before = TargetSeries(v.Out());
    CoRegSaveHooks hooks;
    hooks.writer = [](const SliceFile& f) { return f.name.find("0005") != std::string::npos ? 0 : WriteSliceFile(f); };
    const CoRegSaveOutcome out = SaveLoadedResolution(v.s, plan, hooks);
    EXPECT_EQ(out.failures, 1);
    EXPECT_NE(out.errors.find("\nFailed writing target image at sequence 5. "), std::string::npos);
    EXPECT_NE(out.errors.find("\nNothing of this save has been kept: the files in the folder are as they were "
                              "before it. "),
              std::string::npos);
    EXPECT_EQ(out.stateText, "Save target image:  failed.");
    EXPECT_EQ(TargetSeries(v.Out()), before);
    EXPECT_TRUE(out.firstWritten.empty());
    EXPECT_TRUE(out.lastWritten.empty());
  }
  {
    SCOPED_TRACE("complete");
    const CoRegSaveOutcome out = SaveLoadedResolution(v.s, plan, {});
    EXPECT_EQ(out.failures, 0) << out.errors;
    EXPECT_FALSE(platform::PathExists(stale));
    EXPECT_NE(testing_support::ReadText(replaced), "old");
    EXPECT_TRUE(platform::IsFile(other));  // another type is another series
    EXPECT_EQ(out.removed, std::vector<std::string>{stale});
    EXPECT_EQ(out.series, std::vector<std::string>{v.Out() + "tar__Tar"});
  }
}

TEST(CoRegSaveRun, AMissingSourceLogIsNoFailureAnUnwritableFolderIs) {
  {
    SCOPED_TRACE("the target's source log went missing: the series gets the log of what the save knows");
    SaveSession v(1);
    const CoRegSavePlan plan = v.Plan({0, 0, 0, 0, 0, 0}, false);
    platform::RemoveFile(v.dir.File("src/tar_.log"));
    const CoRegSaveOutcome out = SaveLoadedResolution(v.s, plan, {});
    EXPECT_EQ(out.failures, 0) << out.errors;
    EXPECT_EQ(out.stateText, "Save target image:  done.");
    EXPECT_EQ(platform::ReadProfileString(v.Out() + "tar__Tar.log", "File name convention", "Filename Prefix", ""),
              "tar__Tar");
    EXPECT_EQ(out.series.size(), 1u);
  }
  {
    SCOPED_TRACE("a folder that cannot be written (a file of that name: refused for every user)");
    SaveSession v(1);
    CoRegSavePlan plan = v.Plan({0, 0, 0, 0, 1, 1}, true);
    WriteText(v.dir.File("blocked"), "");
    for (std::string* series : {&plan.names.target[0], &plan.names.reference[0], &plan.names.combined})
      series->replace(0, v.Out().size(), v.dir.File("blocked") + "/");
    const CoRegSaveOutcome out = SaveLoadedResolution(v.s, plan, {});
    // Refused before any slice, with the system's reason.
    EXPECT_EQ(out.failures, 1);
    EXPECT_NE(out.errors.find("Failed to prepare the output folder: " + v.dir.File("blocked")), std::string::npos)
        << out.errors;
    EXPECT_NE(out.errors.find("Possible reason: Not a directory."), std::string::npos) << out.errors;
    EXPECT_EQ(out.stateText, "Save target reference difference images:  failed.");
    EXPECT_TRUE(out.firstWritten.empty());
  }
  {
    SCOPED_TRACE("every file refused by the writer");
    SaveSession v(1);
    const CoRegSavePlan plan = v.Plan({0, 0, 0, 0, 1, 1}, true);
    CoRegSaveHooks hooks;
    hooks.writer = [](const SliceFile&) { return 0; };
    const CoRegSaveOutcome out = SaveLoadedResolution(v.s, plan, hooks);
    // Each file that fails counts; more than 10 stop the run after the slice that reached them.
    EXPECT_GT(out.failures, 10);
    EXPECT_LT(out.failures, 3 * kD);
    EXPECT_EQ(out.stateText, "Save target reference difference images:  failed.");
    EXPECT_TRUE(out.firstWritten.empty());
  }
}

TEST(CoRegSaveRun, ASeriesOverASourceOrAnUnknownCombinationEndsBeforeAnything) {
  SaveSession v(1);
  CoRegSaveDialog d(SaveFlagsOf(v.s), {0, 0, 0, 0, 1, 1}, v.Out());
  d.Cancel();
  const PlanOutcome unknown = PlanCoRegSave(v.s, d, 7, {}, nullptr);
  EXPECT_FALSE(unknown.plan);
  EXPECT_EQ(unknown.message, kUnknownCombinationText);
  const PlanOutcome hit =
      PlanCoRegSave(v.s, d, 1, {}, [&](const std::string& stem) { return stem == v.Out() + "tar__Tar"; });
  EXPECT_FALSE(hit.plan);
  EXPECT_NE(hit.message.find("\"tar__Tar\""), std::string::npos) << hit.message;
}

// The plans of the whole target series (16 slices) and of a VOI of 8 slices of it in another window.
std::pair<CoRegSavePlan, CoRegSavePlan> FullAndVoiPlans(SaveSession& v) {
  PaneVoi xy, xz;
  xy.rect = IRect{1, 3, 22, 15};
  xz.rect = IRect{1, 4, 22, 12};
  return {v.Plan({0, 0, 0, 0, 0, 0}, false), v.Plan({1, 0, 0, 0, 0, 0}, false, {xy, xz})};
}

// A second save of the target series (a VOI of 8 slices in another window) over a first one (16 slices)
// ended by the system at each rename it makes: at every one the folder holds the first series whole, the
// second whole, or no log; the next save run to its end leaves exactly its own files.
TEST(CoRegSaveRun, ASaveEndedAtAnyRenameLeavesTheEarlierSeriesTheNewOrNoLog) {
  PK_REQUIRE_TOOL("strace");
  SaveSession v(1);
  const auto [full, voi] = FullAndVoiPlans(v);
  CoRegSaveHooks hooks;
  hooks.now = 1700000000;
  const auto save = [&](const CoRegSavePlan& plan) {
    const CoRegSaveOutcome out = SaveLoadedResolution(v.s, plan, hooks);
    EXPECT_EQ(out.failures, 0) << out.errors;
    return TargetSeries(v.Out());
  };
  const auto first = save(full);
  ASSERT_EQ(first.size(), size_t(kD) + 1);
  const auto second = save(voi);
  ASSERT_EQ(second.size(), 8u + 1u);
  int n = 1;
  for (;; ++n) {
    SCOPED_TRACE("ended at rename " + std::to_string(n));
    ASSERT_EQ(save(full), first);
    const auto outcome = testing_support::RunWithRenameFault(n, "signal=SIGKILL", [&] {
      return SaveLoadedResolution(v.s, voi, hooks).failures == 0 ? 0 : 1;
    });
    ASSERT_TRUE(outcome.started);
    if (outcome.Exited(0)) break;
    ASSERT_TRUE(outcome.Killed()) << outcome.status;
    const auto now = TargetSeries(v.Out());
    EXPECT_TRUE(now == first || now == second || !now.count("tar__Tar.log")) << now.size() << " files";
    EXPECT_EQ(save(voi), second);
    ASSERT_LT(n, 200);
    if (testing::Test::HasFailure()) return;
  }
  EXPECT_GT(n, 3);
}

// Two saves into one folder at once: the full series is held (SIGSTOP, by strace) half way through
// putting its images in place over the VOI's; a save of the VOI started meanwhile waits for the folder
// (blocked on its replacement lock, seen in /proc) until that commit ends, then replaces it whole. Both
// succeed, and the folder holds the VOI's series and nothing else of either save.
TEST(CoRegSaveRun, ASaveStartedWhileAnotherPutsItsFilesInPlaceWaitsForItThenReplacesItWhole) {
  PK_REQUIRE_TOOL("strace");
  SaveSession v(1);
  const auto [full, voi] = FullAndVoiPlans(v);
  CoRegSaveHooks hooks;
  hooks.now = 1700000000;
  const auto save = [&](const CoRegSavePlan& plan) { return SaveLoadedResolution(v.s, plan, hooks).failures == 0 ? 0 : 1; };
  const auto entries = [&] {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(v.Out())) names.insert(entry.path().filename().string());
    return names;
  };
  ASSERT_EQ(save(voi), 0);
  const auto second = TargetSeries(v.Out());
  const auto secondEntries = entries();
  const testing_support::TracedCall thirdIn = testing_support::FindTracedCall(
      testing_support::RenamesOf([&] { return save(full); }, v.dir.File("renames.txt")), 3,
      testing_support::MovesInto(v.Out(), ".coreg-saving-"));
  ASSERT_GT(thirdIn.number, 0) << "the full save moved no third file into place";
  ASSERT_EQ(save(voi), 0);

  const auto runs = testing_support::RunWhileHeld(thirdIn, [&] { return save(full); }, [&] { return save(voi); },
                                                  v.Out() + platform::FolderReplacementLock::kFileName);
  ASSERT_TRUE(runs.held);
  EXPECT_TRUE(runs.secondWaited) << "the VOI's save did not wait for the folder: " << runs.secondStatus;
  EXPECT_TRUE(runs.ExitedWith(runs.firstStatus, 0)) << runs.firstStatus;
  EXPECT_TRUE(runs.ExitedWith(runs.secondStatus, 0)) << runs.secondStatus;
  EXPECT_EQ(TargetSeries(v.Out()), second);
  EXPECT_EQ(entries(), secondEntries);
}

// A rename refused at any step of the second save (its log, a move aside or into place) fails it with
// the system's reason, and the folder holds the first save's series whole.
TEST(CoRegSaveRun, ARefusedRenameLeavesTheEarlierSeriesWholeAndSaysWhy) {
  PK_REQUIRE_TOOL("strace");
  SaveSession v(1);
  const CoRegSavePlan plan = v.Plan({0, 0, 0, 0, 0, 0}, false);
  CoRegSaveHooks hooks;
  hooks.now = 1700000000;
  ASSERT_EQ(SaveLoadedResolution(v.s, plan, hooks).failures, 0);
  const auto first = TargetSeries(v.Out());
  v.s.side[kTarget].Channel(0)->display.displayMax = 3000;  // the second save's other pixels
  const std::string told = v.dir.File("errors.txt");
  int refused = 0, refusedMoves = 0;
  for (int n = 1; n < 200; ++n) {
    SCOPED_TRACE("refused rename " + std::to_string(n));
    const auto outcome = testing_support::RunWithRenameFault(n, "error=EIO", [&] {
      const CoRegSaveOutcome out = SaveLoadedResolution(v.s, plan, hooks);
      WriteText(told, out.errors);
      return out.failures == 0 ? 0 : 1;
    });
    ASSERT_TRUE(outcome.started);
    if (outcome.Exited(0)) break;
    ASSERT_TRUE(outcome.Exited(1)) << outcome.status;
    ++refused;
    const std::string errors = testing_support::ReadText(told);
    EXPECT_NE(errors.find("Possible reason: Input/output error."), std::string::npos) << errors;
    if (errors.find("Failed to move into place: ") != std::string::npos ||
        errors.find("Failed to move aside: ") != std::string::npos) {
      ++refusedMoves;
      EXPECT_NE(errors.find("The earlier files are in place again."), std::string::npos) << errors;
    }
    EXPECT_EQ(TargetSeries(v.Out()), first) << errors;
    if (testing::Test::HasFailure()) return;
  }
  EXPECT_GT(refused, 3);
  EXPECT_GT(refusedMoves, 2);
}

// The second move into place refused and the undo too (every move of its kind from there on fails with
// EIO): the save fails and names the folder that keeps the earlier series, and each earlier file is in
// the folder or there, unchanged; the next save settles it first and leaves its own series whole.
TEST(CoRegSaveRun, ARefusedUndoNamesTheFolderThatKeepsTheEarlierSeries) {
  PK_REQUIRE_TOOL("strace");
  SaveSession v(1);
  const auto [full, voi] = FullAndVoiPlans(v);
  CoRegSaveHooks hooks;
  hooks.now = 1700000000;
  const std::string told = v.dir.File("errors.txt");
  const auto saveVoi = [&] {
    const CoRegSaveOutcome out = SaveLoadedResolution(v.s, voi, hooks);
    WriteText(told, out.errors);
    return out.failures == 0 ? 0 : 1;
  };
  ASSERT_EQ(SaveLoadedResolution(v.s, full, hooks).failures, 0);
  const auto first = TargetSeries(v.Out());
  const testing_support::TracedCall secondIn = testing_support::FindTracedCall(
      testing_support::RenamesOf(saveVoi, v.dir.File("renames.txt")), 2,
      testing_support::MovesInto(v.Out(), ".coreg-saving-"));
  ASSERT_GT(secondIn.number, 0) << "the save moved no second file into place";
  ASSERT_EQ(SaveLoadedResolution(v.s, full, hooks).failures, 0);

  const auto run = testing_support::RunWithRenamesRefusedFrom(secondIn, "EIO", saveVoi);
  ASSERT_TRUE(run.Exited(1)) << run.status;
  const std::string errors = testing_support::ReadText(told);
  const std::string kept = testing_support::KeptFolderNamedIn(errors);
  ASSERT_TRUE(!kept.empty() && std::filesystem::is_directory(kept)) << errors;
  const auto inKept = TargetSeries(kept), inFolder = TargetSeries(v.Out());
  EXPECT_FALSE(inKept.empty());
  for (const auto& [name, digest] : first)
    EXPECT_TRUE((inFolder.count(name) && inFolder.at(name) == digest) || (inKept.count(name) && inKept.at(name) == digest))
        << name;
  EXPECT_EQ(SaveLoadedResolution(v.s, full, hooks).failures, 0);
  EXPECT_EQ(TargetSeries(v.Out()), first);
  EXPECT_FALSE(std::filesystem::exists(kept));
}

// The save of the VOI ended by the system right before its second move into place over the full series,
// and the file it had moved in written over by hand: the next save leaves the folder as it is, the
// earlier files in the killed save's hidden folder. That save, failing before its commit under a real
// file-size limit, names the folder beside its own failure.
TEST(CoRegSaveRun, ASaveFailingAfterAKillNamesTheFolderThatKeepsTheEarlierFiles) {
  PK_REQUIRE_TOOL("strace");
  SaveSession v(1);
  const auto [full, voi] = FullAndVoiPlans(v);
  CoRegSaveHooks hooks;
  hooks.now = 1700000000;
  const auto saveVoi = [&] { return SaveLoadedResolution(v.s, voi, hooks).failures == 0 ? 0 : 1; };
  ASSERT_EQ(SaveLoadedResolution(v.s, full, hooks).failures, 0);
  const testing_support::TracedCall secondIn = testing_support::FindTracedCall(
      testing_support::RenamesOf(saveVoi, v.dir.File("renames.txt")), 2,
      testing_support::MovesInto(v.Out(), ".coreg-saving-"));
  ASSERT_GT(secondIn.number, 0) << "the save moved no second file into place";
  ASSERT_EQ(SaveLoadedResolution(v.s, full, hooks).failures, 0);
  // The file the killed save put in place.
  const std::string moved = testing_support::FileMovedInBeforeTheKill(secondIn, saveVoi, v.Out());
  ASSERT_FALSE(moved.empty()) << "the killed save put no file in place";
  WriteText(moved, "copied over by hand");

  CoRegSaveOutcome out;
  {
    const testing_support::FileSizeLimit limit(400);  // the staging folder's mark, no image
    out = SaveLoadedResolution(v.s, full, hooks);
  }
  EXPECT_GT(out.failures, 0);
  EXPECT_NE(out.errors.find("File too large"), std::string::npos) << out.errors;
  std::string kept;
  for (const auto& entry : std::filesystem::directory_iterator(v.Out()))
    if (entry.path().filename().string().rfind(".coreg-saving-", 0) == 0)
      kept = platform::CanonicalPath((entry.path() / ".pallaskop-earlier").string());
  ASSERT_TRUE(std::filesystem::is_directory(kept)) << "no folder keeps the earlier files";
  EXPECT_NE(out.errors.find(platform::KeptEarlierFilesText({{kept, platform::KeptEarlierFiles::Why::kFolderChanged}})),
            std::string::npos)
      << out.errors;
  EXPECT_EQ(testing_support::ReadText(moved), "copied over by hand");
}

// Stopped at 50 % over an earlier save of 16 slices, the save keeps the 8 slices it wrote as a series of
// its own, whose log says that it was stopped and which images it holds; none of the earlier images stays.
TEST(CoRegSaveRun, AStopHalfWayOverAnEarlierSaveKeepsItsImagesUnderALogSayingSo) {
  SaveSession v(1);
  const CoRegSavePlan plan = v.Plan({0, 0, 0, 0, 0, 0}, false);
  ASSERT_EQ(SaveLoadedResolution(v.s, plan, {}).failures, 0);
  // Another window: other pixels, so that the new images tell themselves from the earlier ones.
  v.s.side[kTarget].Channel(0)->display.displayMax = 3000;
  CoRegSaveHooks stopAtHalf;
  stopAtHalf.progress = [](int32_t percent) { return percent < 50; };
  const CoRegSaveOutcome out = SaveLoadedResolution(v.s, plan, stopAtHalf);
  EXPECT_TRUE(out.cancelled);
  EXPECT_EQ(out.stateText, "User cancel. The images saved before the stop are kept; their logs say so. ");
  const auto stopped = TargetSeries(v.Out());
  EXPECT_NE(testing_support::ReadText(v.Out() + "tar__Tar.log")
                .find("Stopped by the user: 8 images, tar__Tar0000.png to tar__Tar0007.png."),
            std::string::npos);
  v.s.SetCancelFlag(0);
  ASSERT_EQ(SaveLoadedResolution(v.s, plan, {}).failures, 0);
  const auto whole = TargetSeries(v.Out());
  std::vector<std::string> names;
  for (const auto& [name, digest] : stopped) {
    names.push_back(name);
    if (name != "tar__Tar.log") {
      EXPECT_EQ(digest, whole.at(name)) << name;
    }
  }
  std::vector<std::string> expected;
  for (int k = 0; k < 8; ++k) expected.push_back(platform::FormatC("tar__Tar%04d.png", k));
  expected.push_back("tar__Tar.log");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

}  // namespace
