// The save at original resolution over a recording stand-in of the reslicing engine: the arguments each
// channel is resliced with for a known geometry of both sides, the combination made from the saved
// files (read back by the document's reader) against numpy, and the session's volumes back in memory
// whatever the run did.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "dataset/file_names.h"
#include "document/pallaskop_doc.h"
#include "platform/ini_profile.h"
#include "platform/paths.h"
#include "registration/model/coreg_save.h"
#include "coreg_save_fixtures.h"
#include "test_support.h"

using namespace reg3d;
using namespace coreg_fixtures;

namespace {

TEST(CoRegSaveOriginal, EachChannelIsReslicedWithTheGeometryOfItsSide) {
  // A target of 100 x 80 x 60 at 10 um from 0.5 mm, a reference of 61 x 44 x 30 at 20 um from 0.4 mm;
  // the common matrix at 20 um from 0.4 mm, 35 slices; both loaded at 40 um.
  std::mt19937 random(3);
  Reg3DSession s(nullptr);
  s.common = std::make_unique<ImgDscp>(OnDisk(64, 44, 35, 1, 0.02f, 0.4f, 32, 22));
  s.side[kTarget].dscp = std::make_unique<ImgDscp>(OnDisk(100, 80, 60, 2, 0.01f, 0.5f, 50, 40));
  s.side[kReference].dscp = std::make_unique<ImgDscp>(OnDisk(61, 44, 30, 1, 0.02f, 0.4f, 30.5f, 22));
  RegChannel& t = AddChannel(s, kTarget, 0, 32, 22, 18, 2, 0.04f, random);
  RegChannel& r = AddChannel(s, kReference, 0, 32, 22, 18, 1, 0.04f, random);
  t.image.dscp.offsetX = 1.6f, t.image.dscp.offsetY = -0.4f;
  r.image.dscp.offsetX = 2.4f, r.image.dscp.offsetY = 0.6f;
  t.display.displayMin = 500, t.display.displayMax = 3500;
  r.display.displayMin = 10, r.display.displayMax = 200;
  s.side[kTarget].files[0] = "/data/tar/tar0050.tif";
  s.side[kReference].files[0] = "/data/ref/ref00020.bmp";
  s.side[kReference].digits = 5;
  s.side[kTarget].bmih.biBitCount = 16;
  s.regTransform = RegTransform{3, -2, 1.5f, 30, 20, 10, 1, 1, 1};
  s.flipX = true;
  s.rgbToGrey = 2;
  s.commonMatrix = true;
  OrientationFrame turned;
  turned.SetEulerAngles(30, 20, 10);

  CoRegSavePlan plan = PlanOf(s, "/out/", {0, 1, 0, 0, 1, 1});
  std::vector<ResliceCall> calls = OriginalResolutionCalls(s, plan);
  ASSERT_EQ(calls.size(), 2u);
  const ResliceCall& ct = calls[0];
  const ResliceCall& cr = calls[1];
  EXPECT_EQ(ct.source, "/data/tar/tar0050.tif");
  EXPECT_EQ(ct.series, "/out/tar_Tar");
  EXPECT_EQ(cr.series, "/out/ref_Ref");
  EXPECT_EQ(cr.digits, 5);
  // The box: the reference is 122 target pixels wide (rounded up to 124), 88 high; 0.7 mm deep.
  for (const ResliceCall* c : {&ct, &cr}) EXPECT_EQ(c->size, (std::array<float, 3>{124, 88, 70}));
  // The target's first image lies 10 slices above the common start; the reference's origin in its pixels.
  EXPECT_EQ(ct.origin, (std::array<float, 3>{2, 0, -10}));
  EXPECT_EQ(cr.origin, (std::array<float, 3>{1, 0, 0}));
  // The shift in target pixels: common pixels of 20 um over 10 um; the reference is not moved.
  EXPECT_EQ(ct.shift, (std::array<float, 3>{6, -4, 3}));
  EXPECT_EQ(cr.shift, (std::array<float, 3>{0, 0, 0}));
  EXPECT_NEAR(ct.frame.rotation.w, turned.rotation.w, 1e-6);
  EXPECT_NEAR(ct.frame.rotation.v.x, turned.rotation.v.x, 1e-6);
  EXPECT_NEAR(ct.frame.rotation.v.z, turned.rotation.v.z, 1e-6);
  EXPECT_EQ(cr.frame.rotation.w, 1.0f);
  // The centre: the dataset's own in x and y; in z the common matrix's middle in the side's slices.
  EXPECT_EQ(ct.centre, (std::array<float, 3>{50, 40, 30}));
  EXPECT_EQ(cr.centre, (std::array<float, 3>{30.5f, 22, 17.5f}));
  // PNG through the display windows; pixels per metre of the original pixel sizes.
  EXPECT_EQ(ct.outputType, 3);
  EXPECT_EQ(std::make_pair(ct.low, ct.high), std::make_pair(uint16_t(500), uint16_t(3500)));
  EXPECT_EQ(std::make_pair(cr.low, cr.high), std::make_pair(uint16_t(10), uint16_t(200)));
  // Their logs record the windows' values over each side's full value.
  EXPECT_EQ(ct.logWindow, (std::pair<int32_t, int32_t>{500, 3500}));
  EXPECT_EQ(cr.logWindow, (std::pair<int32_t, int32_t>{10, 200}));
  EXPECT_EQ(std::make_pair(ct.fullValue, cr.fullValue), std::make_pair(65535, 255));
  EXPECT_EQ(ct.header.biXPelsPerMeter, 100000);
  EXPECT_EQ(ct.header.biBitCount, 16);
  EXPECT_EQ(cr.header.biYPelsPerMeter, 50000);
  EXPECT_EQ(std::make_pair(ct.flip, cr.flip), std::make_pair(1, 0));
  EXPECT_EQ(std::make_pair(ct.rgbToGrey, cr.rgbToGrey), std::make_pair(2, 2));
  EXPECT_EQ(ct.caption, "Save target image.");
  EXPECT_EQ(cr.caption, "Save reference image.");

  {
    SCOPED_TRACE("the original data range: the 16-bit target as TIFF over its full range");
    plan = PlanOf(s, "/out/", {0, 1, 1, 0, 1, 1});
    calls = OriginalResolutionCalls(s, plan);
    EXPECT_EQ(calls[0].outputType, 1);
    EXPECT_EQ(std::make_pair(calls[0].low, calls[0].high), std::make_pair(uint16_t(0), uint16_t(65535)));
    EXPECT_EQ(std::make_pair(calls[1].low, calls[1].high), std::make_pair(uint16_t(0), uint16_t(255)));
    EXPECT_FALSE(calls[0].logWindow || calls[1].logWindow);  // the samples are the source's
  }
  {
    SCOPED_TRACE("a VOI: its box in each side's original pixels, the width rounded up to 4");
    plan = PlanOf(s, "/out/", {1, 1, 0, 0, 1, 1});
    plan.box.voi = true;
    plan.box.start = {5, 4, 3};
    plan.box.size = {21, 10, 8};
    calls = OriginalResolutionCalls(s, plan);
    // The target's VOI lies at (22, 16, 2), 84 x 40 x 32: its middle is (14, -4) from the centre (50, 40).
    // The engine centres its images on the centre: the shift (6, -4) carries that offset, and the source
    // box starts where the shifted VOI does.
    EXPECT_EQ(calls[0].size, (std::array<float, 3>{84, 40, 32}));
    EXPECT_EQ(calls[0].origin, (std::array<float, 3>{16, 20, 2}));
    EXPECT_EQ(calls[0].shift, (std::array<float, 3>{-8, 0, 3}));
    // The reference's at (11, 8, 6), 44 x 20 x 16, its middle (2.5, -4) from its centre (30.5, 22).
    EXPECT_EQ(calls[1].size, (std::array<float, 3>{44, 20, 16}));
    EXPECT_EQ(calls[1].origin, (std::array<float, 3>{11, 8, 6}));
    EXPECT_EQ(calls[1].shift, (std::array<float, 3>{-2.5f, 4, 0}));
  }
  {
    SCOPED_TRACE("two target channels, no combination, the box's middle as centre");
    AddChannel(s, kTarget, 1, 32, 22, 18, 2, 0.04f, random);
    s.side[kTarget].files[1] = "/data/tar/tar_b0050.tif";
    s.fixedGeometry = 0;
    plan = PlanOf(s, "/out/", {0, 1, 0, 0, 0, 0});
    calls = OriginalResolutionCalls(s, plan);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].caption, "Save target image (channel 2).");
    EXPECT_EQ(calls[1].source, "/data/tar/tar_b0050.tif");
    EXPECT_EQ(calls[1].series, "/out/tar_b_Tar");
    EXPECT_EQ(calls[1].centre[0], 62);
    EXPECT_EQ(calls[1].centre[1], 44);
  }
}

// Prints the numbers of the combined files and how many of their pixels differ from numpy's
// difference of the saved target and reference of the same number.
constexpr const char* kCheckDifference = R"(
import glob, os, sys
import numpy as np
from PIL import Image
import tifffile
out = sys.argv[1]
def read(f):
    return tifffile.imread(f).astype(np.int64) if f.endswith('.tif') else np.asarray(Image.open(f)).astype(np.int64)
def files(prefix):
    found = [f for f in glob.glob(os.path.join(out, prefix + '*')) if f[-8:-4].isdigit()]
    return {int(f[-8:-4]): f for f in found}
T, R, D = files('tar__Tar'), files('ref__Ref'), files('tar__Diff')
bad = 0
for k, f in D.items():
    t, r, d = read(T[k]), read(R[k]), read(f)
    if f.endswith('.tif'):
        want = np.clip(t - r + 32768, 0, 65535)
    else:
        if T[k].endswith('.tif'):  # the 16-bit target reduced, rounded
            t = np.where(t >= 65535, 255, np.trunc(t * (255 / 65535) + 0.5))
        want = np.clip(t - r + 128, 0, 255)
    bad += int(np.count_nonzero(d != want))
print('numbers', ' '.join(str(k) for k in sorted(D)))
print('differ', bad)
)";

TEST(CoRegSaveOriginal, TheCombinationPairsTheSavedFilesByNumberAsNumpyDoes) {
  PK_REQUIRE_PYTHON("numpy", "tifffile", "PIL");
  struct Case {
    const char* name;
    int32_t referenceKind;
    const char* combined;  // the combined files' extension
  };
  for (const Case& c : {Case{"16-bit pair: a 16-bit difference", 2, "tif"},
                        Case{"8-bit reference: the 16-bit target reduced for an 8-bit difference", 1, "png"}}) {
    SCOPED_TRACE(c.name);
    DiskSave v(c.referenceKind);
    CPallaskopDoc doc(nullptr);
    const CoRegSavePlan plan = PlanOf(v.s, v.Out(), {0, 1, 1, 0, 1, 1});
    ASSERT_EQ(plan.combined.extension, c.combined);
    // An earlier, longer difference series: its file beyond the new numbers goes once the new one is whole.
    const std::string stale = v.Out() + "tar__Diff0030." + c.combined;
    WriteText(stale, "old");
    const CoRegSaveOutcome out = SaveOriginalResolution(v.s, plan, v.Hooks(doc));
    EXPECT_EQ(out.failures, 0) << out.errors;
    EXPECT_EQ(out.stateText, "Save target OK. Save reference OK. Difference image: 8 files saved.");
    EXPECT_EQ(out.firstWritten, v.Out() + "tar__Diff0004." + c.combined);
    EXPECT_FALSE(platform::PathExists(stale));
    // The outcome names the files where the user finds them, not where the run wrote them.
    EXPECT_EQ(out.removed, std::vector<std::string>{stale});
    EXPECT_EQ(out.series, (std::vector<std::string>{v.Out() + "tar__Tar", v.Out() + "ref__Ref", v.Out() + "tar__Diff"}));
    EXPECT_EQ(v.pagedDuringCall, (std::array<bool, 2>{true, true}));
    const auto r = testing_support::RunPython(kCheckDifference, {v.Out()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Target 2..11 and reference 4..13: the pairs 4..11.
    EXPECT_NE(r.out.find("numbers 4 5 6 7 8 9 10 11\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("differ 0\n"), std::string::npos) << r.out;
    // Each series' log tells how it was made.
    EXPECT_EQ(platform::ReadProfileString(v.Out() + "tar__Tar.log", "Image conversion", "Conversion description", ""),
              "As target image(3D reg): no-VOI original-data-range original resolution.Transform: 0.000000, "
              "0.000000, 0.000000, 0.000000, 0.000000, 0.000000.");
    EXPECT_NE(platform::ReadProfileString(v.Out() + "tar__Diff.log", "Image conversion", "Conversion description", "")
                  .find("Saved as diff image(3D reg): no-VOI original-data-range original resolution."),
              std::string::npos);
    for (int side : {kTarget, kReference}) EXPECT_NE(v.s.side[side].Channel(0)->image.pMemory, nullptr);
  }
}

TEST(CoRegSaveOriginal, EveryVolumeIsBackInMemoryWhateverTheRunDid) {
  struct Case {
    const char* name;
    int failMoveToPages;      // the n-th move to pages fails (0 none)
    bool failMoveBack;        // the target's move back fails
    bool stop, engineFails;   // the first reslicing call is stopped or fails
    const char* state;
  };
  const Case cases[] = {
      {"one move to pages fails", 2, false, false, false, "Save target OK. Save reference OK. Difference image: 8 files saved."},
      {"the user stops the first call", 0, false, true, false,
       "User cancel. Save target stopped: no image written. Difference image: 0 files saved."},
      {"the engine fails the target", 0, false, false, true,
       "Save target failed. Save reference OK. Difference image: 0 files saved. Nothing of this save has been kept."},
      {"a volume cannot come back", 0, true, false, false, "Save target OK. Save reference OK. Difference image: 8 files saved."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskSave v(2);
    CPallaskopDoc doc(nullptr);
    std::array<std::vector<uint8_t>, 2> before;
    for (int side : {kTarget, kReference}) {
      const RegChannel& ch = *v.s.side[side].Channel(0);
      before[size_t(side)].assign(ch.image.pMemory, ch.image.pMemory + size_t(ch.image.dscp.rowBytes) * 12 * 10);
    }
    OriginalResolutionHooks hooks = v.Hooks(doc);
    int toPages = 0;
    hooks.move = [&](RegChannel& ch, bool toMemory) {
      if (!toMemory && ++toPages == c.failMoveToPages) return 0;
      if (toMemory && c.failMoveBack && &ch == v.s.side[kTarget].Channel(0)) return 0;
      return v.s.MoveRegVolume(ch, toMemory);
    };
    hooks.reslice = [&](const ResliceCall& call) {
      if (v.calls.empty() && (c.stop || c.engineFails)) {
        v.calls.push_back(call);
        ResliceResult r;
        r.cancelled = c.stop;
        r.reasons = "\nFailed retrieving dataset info from x";
        return r;
      }
      return v.Reslice(call);
    };
    const CoRegSavePlan plan = PlanOf(v.s, v.Out(), {0, 1, 1, 0, 1, 1});
    const CoRegSaveOutcome out = SaveOriginalResolution(v.s, plan, hooks);
    EXPECT_EQ(out.stateText, c.state);
    EXPECT_EQ(v.calls.size(), c.stop ? 1u : 2u);
    if (c.engineFails) {
      EXPECT_NE(out.errors.find("Failed retrieving dataset info from x"), std::string::npos);
      // As at loaded resolution, a run that failed anywhere keeps nothing: not the reference it saved.
      EXPECT_TRUE(SeriesDigests(v.Out()).empty());
      EXPECT_TRUE(out.series.empty());
    }
    if (c.failMoveBack) {
      // Nothing is left half loaded: both sides are pre-loaded again.
      EXPECT_TRUE(out.released);
      EXPECT_NE(out.errors.find(kMovedBackFailedText), std::string::npos);
      EXPECT_FALSE(v.s.commonMatrix);
      EXPECT_EQ(v.s.side[kTarget].state, 1);
      EXPECT_EQ(v.s.side[kReference].state, 1);
      EXPECT_EQ(v.s.side[kTarget].Channel(0)->image.pPages, nullptr);
      continue;
    }
    EXPECT_FALSE(out.released);
    for (int side : {kTarget, kReference}) {
      const RegChannel& ch = *v.s.side[side].Channel(0);
      ASSERT_NE(ch.image.pMemory, nullptr);
      EXPECT_EQ(ch.image.pPages, nullptr);
      EXPECT_EQ(std::memcmp(ch.image.pMemory, before[size_t(side)].data(), before[size_t(side)].size()), 0);
    }
    ASSERT_TRUE(v.s.AllocateViewBuffers());
    v.s.cursor = {8, 6, 5};
    std::string messages;
    EXPECT_EQ(v.s.UpdateViews(messages, nullptr, nullptr, nullptr), 1) << messages;
  }
}

// A Stop while the reference is resliced ends the reference loop, and the images both sides wrote up to
// then are still combined; the stopped series' log names the images it holds and the pane says what
// each side kept. A stop the main frame asks for meanwhile (the engine's call runs to its end) ends the
// whole run.
TEST(CoRegSaveOriginal, AStopInTheReferenceLoopStillCombinesWhatBothSidesWrote) {
  PK_REQUIRE_PYTHON("numpy", "tifffile", "PIL");
  struct Case {
    const char* name;
    bool byFrame;
    const char* numbers;  // of the combined images
    const char* state;
  };
  for (const Case& c :
       {Case{"the user's Stop", false, "numbers 4 5 6 7 8 9\n",
             "User cancel. Save target OK. Save reference stopped: 6 images kept with their log. Difference image: 6 "
             "files saved."},
        Case{"the frame's request", true, "numbers \n",
             "User cancel. Save target OK. Save reference OK. Difference image: 0 files saved."}}) {
    SCOPED_TRACE(c.name);
    DiskSave v(2);
    CPallaskopDoc doc(nullptr);
    OriginalResolutionHooks hooks = v.Hooks(doc);
    std::string referenceSeries;
    hooks.reslice = [&](const ResliceCall& call) {
      if (call.side == kTarget) return v.Reslice(call);
      referenceSeries = call.series;
      ResliceResult r = v.Reslice(call, 6);  // 4..9 written when the stop comes
      if (c.byFrame) {
        v.s.SetCancelFlag(1);
      } else {
        r.ok = false;
        r.cancelled = true;
      }
      return r;
    };
    const CoRegSavePlan plan = PlanOf(v.s, v.Out(), {0, 1, 1, 0, 1, 1});
    const CoRegSaveOutcome out = SaveOriginalResolution(v.s, plan, hooks);
    EXPECT_TRUE(out.cancelled);
    EXPECT_EQ(out.stateText, c.state);
    // The engine wrote into the staging folder; the series is in the output folder now.
    const std::string name = GetFileNamePart(referenceSeries);
    const std::string description =
        platform::ReadProfileString(v.Out() + name + ".log", "Image conversion", "Conversion description", "");
    if (c.byFrame)
      EXPECT_EQ(description.find("Stopped"), std::string::npos) << description;
    else
      EXPECT_NE(description.find("Stopped by the user: 6 images, " + name + "0004.tif to " + name + "0009.tif."),
                std::string::npos)
          << description;
    EXPECT_NE(out.errors.find("\nUser interruption. "), std::string::npos) << out.errors;
    EXPECT_EQ(v.calls.size(), 2u);
    const auto r = testing_support::RunPython(kCheckDifference, {v.Out()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(c.numbers), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("differ 0\n"), std::string::npos) << r.out;
  }
}

// A flipped target is resliced from disk with its flip, the reference as it is.
TEST(CoRegSaveOriginal, AFlippedTargetIsReslicedWithItsFlip) {
  DiskSave v(2);
  v.s.flipY = true;
  CoRegSaveDialog d(SaveFlagsOf(v.s), {0, 1, 0, 0, 0, 0}, v.Out());
  d.edit().resolutionIndex = 1;
  d.edit().referenceChecked = true;
  d.Cancel();
  const PlanOutcome p = PlanCoRegSave(v.s, d, 0, {}, nullptr);
  ASSERT_TRUE(p.plan) << p.message;
  const std::vector<ResliceCall> calls = OriginalResolutionCalls(v.s, *p.plan);
  ASSERT_FALSE(calls.empty());
  for (const ResliceCall& call : calls) EXPECT_EQ(call.flip, call.side == kTarget ? 2 : 0) << call.series;
}

}  // namespace
