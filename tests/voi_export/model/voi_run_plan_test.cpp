// The reslicing run plan: budget, runs and slabs, the slab fitted by one slice less, numbering, the
// intensity window and output range, the log values (against a Python transcription in float32), the
// progress texts and the debug line.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "test_support.h"
#include "voi_export/model/voi_run_plan.h"

namespace {

using namespace voi;

// Builds a source series whose pixel is 10 um in x and y, whose numbering starts at 0 in steps of
// 1 and whose value range is the full 16-bit span; tests overwrite single fields afterwards to
// isolate one rule.
SourceSeries Series(int32_t w, int32_t h, int32_t c, int32_t bits = 16) {
  SourceSeries s;
  s.width = w, s.height = h, s.count = c, s.bitsPerPixel = bits;
  s.pelsPerMetreX = s.pelsPerMetreY = 100000;  // 10 um
  s.first = 0, s.step = 1;
  s.valueMin = 0, s.valueMax = 65535;
  return s;
}

// Gives every request 100 GB of available memory, so the budget never limits the plan unless a
// test lowers availableBytes itself.
ResliceRequest Request(Vector3 size, Vector3 origin, uint8_t orientation, int32_t outputType = 1) {
  ResliceRequest r;
  r.size = size, r.origin = origin, r.orientation = orientation, r.outputType = outputType;
  r.availableBytes = 100'000'000'000ull;
  return r;
}

// The expectations pin two regimes: above 10000 MB available the budget is that amount less 2000
// MB (12000 gives 10000), at or below it the budget is 80 % (8000 gives 6400, 10000 gives 8000);
// zero stays zero.
TEST(VoiRunPlan, BudgetFromAvailableMemory) {
  EXPECT_FLOAT_EQ(MemoryBudgetMB(12'000'000'000ull), 10000.0f);
  EXPECT_FLOAT_EQ(MemoryBudgetMB(8'000'000'000ull), 6400.0f);
  EXPECT_FLOAT_EQ(MemoryBudgetMB(10'000'000'000ull), 8000.0f);  // 10000 is not above 10000
  EXPECT_FLOAT_EQ(MemoryBudgetMB(0), 0.0f);
}

TEST(VoiRunPlan, WholeBoxWithinBudgetIsOneRunWithoutProbe) {
  const SourceSeries src = Series(100, 80, 60);
  RunPlan plan;
  std::string messages;
  // Transaxial output slices run along z, so the whole 30-slice VOI lands in perRun[2] when one
  // run holds it.
  ASSERT_TRUE(PlanReslice(Request({50, 40, 30}, {10, 10, 10}, kSaveTransaxial), src, plan, messages));
  EXPECT_EQ(plan.runs, 1);
  EXPECT_EQ(plan.total, 30);
  EXPECT_EQ(plan.perRun[2], 30);
  EXPECT_FALSE(ProbeWanted(plan, -1));
  // The 100 GB from Request is 100000 MB, above 10000, so the budget printed is 100000 - 2000 =
  // 98000; output type 1 writes 2 bytes per pixel.
  EXPECT_EQ(plan.debugLine,
            "\nMaximum usable memory: 98000.000000MB. VOI: 50 x 40 x 30 -> 50 x 40 x 30. Byte (out): 2. "
            "Maximum loop: 1.  max sub-VOI: 50   40   30.   ");
}

// The runs are the ceiling of need / B, so that no run's share exceeds the budget: 2.2 budgets of data
// take 3 runs (rounding would give 2 runs of 1.1 budgets each).
TEST(VoiRunPlan, RunsAreTheCeilingOfNeedOverBudget) {
  const SourceSeries src = Series(1000, 1000, 1000);
  ResliceRequest req = Request({1000, 1000, 1000}, {0, 0, 0}, kSaveTransaxial);  // 2000 MB in 16 bits
  // 2000 MB / 2.2 / 0.8 makes 80 % of the available memory exactly 2000 / 2.2 MB.
  req.availableBytes = uint64_t(2000.0 / 2.2 / 0.8 * 1e6);                 // B = 909.09 MB
  RunPlan plan;
  std::string messages;
  ASSERT_TRUE(PlanReslice(req, src, plan, messages));
  EXPECT_EQ(plan.runs, 3);
  // 1000 slices over 3 runs give ceil(1000 / 3) = 334 slices per run.
  EXPECT_EQ(plan.perRun[2], 334);
  // 1000 x 1000 x 334 x 2 bytes is 668 MB, under the 909 MB budget, so the ceiling keeps each
  // run's share within it.
  const double slabMB = 1000.0 * 1000.0 * plan.perRun[2] * 2 / 1e6;
  EXPECT_LE(slabMB, plan.budgetMB + 1.0);
  // With several runs the probe is wanted for -1 and 0 and not for 1.
  EXPECT_TRUE(ProbeWanted(plan, -1));
  EXPECT_TRUE(ProbeWanted(plan, 0));
  EXPECT_FALSE(ProbeWanted(plan, 1));
}

// T = 10 with 4 slices per run: runs cover 0-3, 4-7 and 8-9, each output slice once.
TEST(VoiRunPlan, RunBoundariesCoverEverySliceOnce) {
  const SourceSeries src = Series(64, 64, 64);
  ResliceRequest req = Request({20, 20, 20}, {5, 6, 7}, kSaveTransaxial);
  // A resize of 2 on each axis turns the 20 source slices into 10 output slices.
  req.resize = {2, 2, 2};
  RunPlan plan;
  std::string messages;
  ASSERT_TRUE(PlanReslice(req, src, plan, messages));
  ASSERT_EQ(plan.total, 10);
  // Forcing 4 output slices per run makes the loop below cut the VOI into three slabs.
  plan.perRun[2] = 4;
  std::vector<std::pair<float, float>> slabs;  // origin z, size z in source pixels
  // last is the index of the last output slice already covered; each slab's output depth advances
  // it until all plan.total slices are covered.
  for (int32_t last = -1; last + 1 < plan.total;) {
    // An allocator that always agrees keeps every slab at its full per-run size.
    const SlabFit fit = FitSlab(plan, req, src, last, [](auto&, auto&) { return true; });
    ASSERT_GE(fit.n, 1);
    slabs.emplace_back(fit.slab.origin.z, fit.slab.size.z);
    last += int32_t(OutputSlab(plan, fit.slab).size.z);
  }
  // Each output slice is 2 source slices: 4 output slices span 8 source slices from z 7, then from
  // 15, and the last 2 output slices span 4 from 23.
  const std::vector<std::pair<float, float>> expected{{7, 8}, {15, 8}, {23, 4}};
  EXPECT_EQ(slabs, expected);
}

// The allocation is asked for every slab and refused ones shrink the slab by one slice; when nothing
// fits, the failure names the last box tried.
TEST(VoiRunPlan, FitSlabShrinksOneSliceAtATime) {
  const SourceSeries src = Series(100, 100, 100);
  const ResliceRequest req = Request({100, 50, 40}, {0, 0, 0}, kSaveCoronal);
  RunPlan plan;
  std::string messages;
  // A coronal view slices along y, so the 50 rows of the VOI fill perRun[1].
  ASSERT_TRUE(PlanReslice(req, src, plan, messages));
  ASSERT_EQ(plan.perRun[1], 50);
  std::vector<int32_t> asked;
  // The allocator records every box it is offered and refuses any deeper than 47 rows, so the fit
  // must step down from 50 to 47.
  SlabFit fit = FitSlab(plan, req, src, -1, [&](const std::array<int32_t, 3>& b, const SourceBox&) {
    asked.push_back(b[1]);
    return b[1] <= 47;
  });
  EXPECT_EQ(fit.n, 47);
  EXPECT_EQ(asked, (std::vector<int32_t>{50, 49, 48, 47}));
  EXPECT_EQ(fit.b, (std::array<int32_t, 3>{100, 47, 40}));

  // Refusing every box walks the slab down to one slice and then gives up with n = 0.
  fit = FitSlab(plan, req, src, -1, [](auto&, auto&) { return false; });
  EXPECT_EQ(fit.n, 0);
  // One slice is 8000 bytes, below one megabyte, so the reported size is 0.
  EXPECT_EQ(fit.failedMB, 0);  // the last box tried: one slice, 100 x 1 x 40 x 2 bytes
  // rfind with position 0 checks that the text begins with the prefix.
  EXPECT_EQ(AllocationFailureText(fit.failedMB).rfind("\nFailed to allocate 0MB memory. ", 0), 0u);
  EXPECT_NE(AllocationFailureText(3).find("\nTip:  note down the rotation angles and VOI dimensions!"),
            std::string::npos);
}

TEST(VoiRunPlan, BudgetBelowOneMegabyteFitsNoSlab) {
  const SourceSeries src = Series(1000, 1000, 10);
  ResliceRequest req = Request({1000, 1000, 10}, {0, 0, 0}, kSaveTransaxial);  // 2 MB per slice
  // 80 % of 500000 bytes is 0.4 MB, below the 2 MB a single 1000 x 1000 slice needs.
  req.availableBytes = 500'000;                                        // B = 0.4 MB
  RunPlan plan;
  std::string messages;
  ASSERT_TRUE(PlanReslice(req, src, plan, messages));
  EXPECT_EQ(plan.runs, 10);  // one slice per run at most
  const float budget = plan.budgetMB;
  // This allocator accepts a box only if its 16-bit bytes fit in the budget; even one slice (2 MB)
  // exceeds 0.4 MB, so no slab fits.
  const SlabFit fit = FitSlab(plan, req, src, -1, [&](const std::array<int32_t, 3>& b, const SourceBox&) {
    return double(b[0]) * b[1] * b[2] * 2 <= double(budget) * 1e6;
  });
  EXPECT_EQ(fit.n, 0);
}

// A VOI giving no output slice, or below one output pixel on another axis, is refused before any run.
TEST(VoiRunPlan, VoiThinnerThanOneOutputSliceIsRefused) {
  const SourceSeries src = Series(100, 100, 100);
  struct Case {
    Vector3 size, resize;
    uint8_t orientation;
  };
  // The cases: one slice made into blocks of 4, one coronal row made into blocks of 3, a sagittal
  // VOI only 0.2 deep, a VOI of zero width, and 3 slices made into blocks of 4.
  for (const Case& c : {Case{{50, 50, 1}, {4, 4, 4}, kSaveTransaxial}, Case{{50, 1, 50}, {3, 3, 3}, kSaveCoronal},
                        Case{{50, 50, 0.2f}, {1, 1, 1}, kSaveSagittal}, Case{{0, 50, 50}, {1, 1, 1}, kSaveTransaxial},
                        Case{{50, 50, 3}, {4, 4, 4}, kSaveTransaxial}}) {  // 3 images make no block of 4
    ResliceRequest req = Request(c.size, {0, 0, 0}, c.orientation);
    req.resize = c.resize;
    RunPlan plan;
    std::string messages;
    EXPECT_FALSE(PlanReslice(req, src, plan, messages)) << c.size.x << " " << c.size.y << " " << c.size.z;
    // Every refused shape yields the same single message.
    EXPECT_EQ(messages, "\nFailed to calculate VOI range.");
  }
}

// A resized VOI is its whole blocks from its origin: odd origins and sizes give the dialog's counts (S / r
// rounded down) and the loaded voxel of the origin's block (O / r rounded down), on every axis and view.
TEST(VoiRunPlan, AResizedVoiIsItsWholeBlocksFromItsOrigin) {
  const SourceSeries src = Series(130, 118, 64);
  for (const uint8_t orientation : {kSaveTransaxial, kSaveCoronal, kSaveSagittal}) {
    // With blocks of 2: 104 / 2 = 52, 94 / 2 = 47 and 51 / 2 = 25 output pixels, and origins 13 /
    // 2 = 6, 11 / 2 = 5 and 6 / 2 = 3.
    ResliceRequest req = Request({104, 94, 51}, {13, 11, 6}, orientation);
    req.resize = {2, 2, 2};
    RunPlan plan;
    std::string messages;
    ASSERT_TRUE(PlanReslice(req, src, plan, messages)) << messages;
    // total counts the output slices along the view's axis: z for transaxial (25), y for coronal
    // (47), x for sagittal (52).
    EXPECT_EQ(plan.total, orientation == kSaveTransaxial ? 25 : orientation == kSaveCoronal ? 47 : 52);
    // The slab after -1 holding all slices is the whole VOI; its output form is given in source x,
    // y, z order whatever the view, so the same six values hold for all three.
    const Slab out = OutputSlab(plan, SlabAfter(plan, req, -1, plan.total));
    EXPECT_EQ(out.size.x, 52.0f);
    EXPECT_EQ(out.size.y, 47.0f);
    EXPECT_EQ(out.size.z, 25.0f);
    EXPECT_EQ(out.origin.x, 6.0f);
    EXPECT_EQ(out.origin.y, 5.0f);
    EXPECT_EQ(out.origin.z, 3.0f);
  }
}

TEST(VoiRunPlan, NumberingBases) {
  struct Case {
    uint8_t orientation;
    Vector3 size, origin, resize;
    int32_t first;
    int32_t base;
  };
  const Case cases[] = {
      {kSaveTransaxial, {10, 10, 10}, {0, 0, 0}, {1, 1, 1}, 7, 7},
      {kSaveTransaxial, {10, 10, 10}, {0, 0, 0}, {1, 1, 2}, 7, 4},   // (int)(7 / 2 + 0.5)
      {kSaveCoronal, {10, 30, 10}, {0, 80, 0}, {1, 1, 1}, 0, 11},  // reaches 10 rows beyond H = 100
      {kSaveCoronal, {10, 30, 10}, {0, 70, 0}, {1, 1, 1}, 0, 0},
      {kSaveSagittal, {10, 10, 10}, {-6, 0, 0}, {1, 1, 1}, 0, 6},
      {kSaveSagittal, {10, 10, 10}, {3, 0, 0}, {1, 1, 1}, 0, 0},
  };
  for (const Case& c : cases) {
    SourceSeries src = Series(100, 100, 100);
    src.first = c.first;
    ResliceRequest req = Request(c.size, c.origin, c.orientation);
    req.resize = c.resize;
    RunPlan plan;
    std::string messages;
    ASSERT_TRUE(PlanReslice(req, src, plan, messages));
    EXPECT_EQ(plan.numberingBase, c.base) << int(c.orientation) << " first " << c.first;
  }
}

TEST(VoiRunPlan, RescaleFlagOutputBytesAndOutputRange) {
  struct Case {
    int32_t bits, outputType;
    uint16_t lo, hi;
    bool rescale;
    int32_t outputBytes;
    bool range;
    int32_t newMin, newMax;
    bool partial;
  };
  const Case cases[] = {
      {16, 3, 0, 65535, true, 1, true, 1000, 5000, false},  // 16-bit to 8-bit: always
      {16, 3, 16383, 49151, true, 1, true, 1999, 3999, true},
      {16, 1, 100, 200, false, 2, false, 0, 0, false},  // 16-bit TIFF keeps the values
      {16, 11, 100, 200, false, 2, false, 0, 0, false},
      {8, 0, 0, 255, false, 1, false, 0, 0, false},     // 8-bit with the full window
      {8, 2, 10, 255, true, 1, true, 1156, 5000, true},  // a narrower window
      {8, 0, 0, 200, true, 1, true, 1000, 4137, true},
      {24, 0, 0, 255, false, 1, false, 0, 0, false},
  };
  for (const Case& c : cases) {
    SourceSeries src = Series(50, 50, 50, c.bits);
    // A value range other than 0..65535 makes the linear mapping of the window visible in newMin
    // and newMax.
    src.valueMin = 1000, src.valueMax = 5000;
    ResliceRequest req = Request({10, 10, 10}, {0, 0, 0}, kSaveTransaxial, c.outputType);
    req.low = c.lo, req.high = c.hi;
    RunPlan plan;
    std::string messages;
    ASSERT_TRUE(PlanReslice(req, src, plan, messages));
    SCOPED_TRACE(testing::Message() << c.bits << " bits, type " << c.outputType << " [" << c.lo << ", " << c.hi
                                    << "]");
    EXPECT_EQ(plan.rescale, c.rescale);
    EXPECT_EQ(plan.outputBytes, c.outputBytes);
    EXPECT_EQ(plan.hasOutputRange, c.range);
    if (c.range) {
      EXPECT_EQ(plan.newMin, c.newMin);
      EXPECT_EQ(plan.newMax, c.newMax);
    }
    EXPECT_EQ(plan.partialWindow, c.partial);
    // 24-bit data counts three channels; every other depth counts one.
    EXPECT_EQ(plan.channels, c.bits == 24 ? 3 : 1);
  }
}

// An empty window takes the display range.
TEST(VoiRunPlan, EmptyWindowTakesTheDisplayRange) {
  const SourceSeries src = Series(50, 50, 50);
  ResliceRequest req = Request({10, 10, 10}, {0, 0, 0}, kSaveTransaxial, 3);
  // Only the display range is set; the window keeps the request's default, which the plan then
  // replaces.
  req.displayLow = 300, req.displayHigh = 900;
  RunPlan plan;
  std::string messages;
  ASSERT_TRUE(PlanReslice(req, src, plan, messages));
  EXPECT_EQ(plan.low, 300.0f);
  EXPECT_EQ(plan.high, 900.0f);
}

TEST(VoiRunPlan, PixelGeometryOfTheLoadedVolume) {
  SourceSeries src = Series(100, 100, 100);
  src.step = 2;
  ResliceRequest req = Request({40, 40, 40}, {0, 0, 0}, kSaveTransaxial);
  // Blocks of 2, 3 and 4 pixels on a series whose file step is 2.
  req.resize = {2, 3, 4};
  RunPlan plan;
  std::string messages;
  ASSERT_TRUE(PlanReslice(req, src, plan, messages));
  // The pixel size in mm is the step times 1000 over pixels per metre.
  EXPECT_FLOAT_EQ(plan.pixelSizeMM, 0.02f);  // 2 x 1000 / 100000
  // ratioY is the y block over the x block, 3 / 2; ratioZ is the z block times the step over the x
  // block, 4 x 2 / 2 = 4.
  EXPECT_FLOAT_EQ(plan.ratioY, 1.5f);
  EXPECT_FLOAT_EQ(plan.ratioZ, 4.0f);
  // Whole blocks of the 100-pixel series: 100 / 2 = 50, 100 / 3 = 33, 100 / 4 = 25.
  EXPECT_EQ(plan.resizedFull, (std::array<int32_t, 3>{50, 33, 25}));
  // No resolution in the header or a zero one: 1000 pixels per metre.
  src.pelsPerMetreX = 0, src.pelsPerMetreY = -5;
  ASSERT_TRUE(PlanReslice(req, src, plan, messages));
  // With neither resolution positive, 1000 pixels per metre gives 2 x 1000 / 1000 = 2 mm.
  EXPECT_FLOAT_EQ(plan.pixelSizeMM, 2.0f);
  src.pelsPerMetreY = 50000;
  ASSERT_TRUE(PlanReslice(req, src, plan, messages));
  // A positive y resolution is used when x is not: 2 x 1000 / 50000 = 0.04 mm.
  EXPECT_FLOAT_EQ(plan.pixelSizeMM, 0.04f);
}

// A turned VOI reads a larger box than itself; the ratio q counts it in the runs, and every slab's box
// lies inside the series.
TEST(VoiRunPlan, RotatedSourceBoxCoversTheTurnedVoi) {
  const SourceSeries src = Series(200, 200, 200);
  ResliceRequest req = Request({100, 100, 100}, {50, 50, 50}, kSaveTransaxial);
  req.frame.SetEulerAngles(30, 20, 10);
  RunPlan plan;
  std::string messages;
  ASSERT_TRUE(PlanReslice(req, src, plan, messages));
  // The turned 100-pixel cube reads a box over 1.5 times its own volume, which q carries into the
  // run count.
  EXPECT_GT(plan.q, 1.5f);
  EXPECT_GT(plan.box.size.x, 100.0f);
  // The box's start and size are whole pixels.
  for (const Vector3& v : {plan.box.start, plan.box.size}) EXPECT_EQ(v.x, std::floor(v.x));
  EXPECT_GE(plan.box.start.z, 0.0f);
  EXPECT_LE(plan.box.start.z + plan.box.size.z, 200.0f);
  // A slab fitted after output slice 49 covers only part of the VOI, so its source box must not be
  // deeper than the whole box.
  const SlabFit fit = FitSlab(plan, req, src, 49, [](auto&, auto&) { return true; });
  EXPECT_LT(fit.box.size.z, plan.box.size.z + 1);
}

TEST(VoiRunPlan, ProbeAsksWhenATenthOfTheVoiExceedsTheBudget) {
  const SourceSeries src = Series(1000, 1000, 1000);
  ResliceRequest req = Request({1000, 1000, 1000}, {0, 0, 0}, kSaveTransaxial);
  // 1000 cubed 16-bit pixels need 2000 MB, so a tenth is 200 MB, above the 80 MB budget.
  req.availableBytes = 100'000'000;  // B = 80 MB, a tenth of the VOI needs 200 MB
  RunPlan plan;
  std::string messages;
  ASSERT_TRUE(PlanReslice(req, src, plan, messages));
  const ProbeResult probe = ProbeMemory(plan, req, src);
  // The largest slice is 1000 x 1000 pixels, which is 2.0 MB at 2 bytes, the minimum the question
  // quotes.
  EXPECT_EQ(probe.largestSlice, 1e6);
  EXPECT_DOUBLE_EQ(probe.needMB, 200.0);
  ASSERT_TRUE(probe.ask);
  EXPECT_EQ(probe.question,
            "Maximum amount of memory available for use is about 80.0MB. \nMinimum required memory(1 slice per "
            "run): 2.0MB.\nRequired memory for reasonally sufficient reslicing (in 10 runs): 200.0MB "
            "\nInsuffienct memory may lead to failure or very slow reslicing in many runs. \nContinue any way?");
  // 80 % of 1 GB is 800 MB, above the 200 MB a tenth needs, so nothing is asked.
  req.availableBytes = 1'000'000'000;  // 800 MB
  ASSERT_TRUE(PlanReslice(req, src, plan, messages));
  EXPECT_FALSE(ProbeMemory(plan, req, src).ask);
}

TEST(VoiRunPlan, ProgressTexts) {
  struct Case {
    uint8_t orientation;
    int32_t last, n, total;
    double seconds;
    const char* text;
  };
  // The views differ only in the spacing around the dots, and transaxial says "(of 10)" where the
  // others say "(10 in total)".
  const Case cases[] = {
      {kSaveSagittal, -1, 10, 10, 0, "T Load data for the full volume..."},
      {kSaveCoronal, -1, 10, 10, 0, "T Load data for the full volume ..."},
      {kSaveTransaxial, -1, 10, 10, 0, "T Load data for the full volume ... "},
      {kSaveSagittal, -1, 4, 10, 0, "T Load data for the 1st 4 slices (10 in total)..."},
      {kSaveCoronal, -1, 4, 10, 0, "T Load data for the 1st 4 slices (10 in total)..."},
      {kSaveTransaxial, -1, 4, 10, 0, "T Load data for the 1st 4 slices (of 10)... "},
      {kSaveSagittal, 3, 4, 10, 42.7, "T 4 of 10 slices (30%) saved in 42S. Load data for next 4 slices..."},
      {kSaveCoronal, 3, 4, 10, 42.7, "T 4 of 10 slices (30%) saved in 42S. Load data for next 4 slices ..."},
      {kSaveTransaxial, 7, 2, 10, 150, "T 8 of 10 slices (70%) saved in 3M. Load data for next 2 slices ..."},
      {kSaveSagittal, 7, 2, 10, 119.9, "T 8 of 10 slices (70%) saved in 119S. Load data for next 2 slices..."},
  };
  for (const Case& c : cases) EXPECT_EQ(LoadProgressText(c.orientation, "T", c.last, c.n, c.total, c.seconds), c.text);
  EXPECT_EQ(SaveProgressText("", "3D reslicing."), "3D reslicing. Save the full volume...");
  // The save text replaces the load wording after the prefix; with no earlier text it is the
  // prefix followed by the full-volume wording.
  EXPECT_EQ(SaveProgressText("T Load data for the 1st 4 slices (of 10)... ", "T"), "T Save the 1st 4 slices (of 10)... ");
}

TEST(VoiRunPlan, ConversionDescription) {
  ResliceRequest req = Request({100.4f, 50.6f, 30}, {-3, 7.5f, 2}, kSaveCoronal);
  // Sizes and origins are rounded to whole pixels (100.4 to 100, 50.6 to 51, 7.5 to 8); coronal
  // and sagittal add a view tag, transaxial none.
  EXPECT_EQ(ConversionDescription(req), "...COR. VOI(100,51,30) @ (-2,8,2). ");
  req.orientation = kSaveTransaxial;
  req.resize = {2, 2, 2};
  // Blocks other than 1 add a note of the block size and of the 3D mean.
  EXPECT_EQ(ConversionDescription(req), "...VOI(100,51,30) @ (-2,8,2). Resized(2x2x2):3D mean. ");
  req.orientation = kSaveSagittal;
  req.resize = {1, 1, 1};
  req.frame.SetEulerAngles(30, 20, 10);
  EXPECT_EQ(ConversionDescription(req),
            "...SAG. VOI(100,51,30) @ (-2,8,2). Rotated(deg): (330.000, 20.000, 10.000). ");
}

TEST(VoiRunPlan, SourceLogName) {
  // The second argument is the count of number digits before the extension; they and the extension
  // are replaced by ".log".
  EXPECT_EQ(SourceLogName("/d/scan_rec0012.tif", 4), "/d/scan_rec.log");
  EXPECT_EQ(SourceLogName("/d/scan_rec00000012.bmp", 8), "/d/scan_rec.log");
}

// The log values of a windowed save, against a float64 transcription: the window's ends in 1/mm, the lower
// first also for inverted data, and the HU calibration per output grey level.
TEST(VoiRunPlan, LogValuesMatchPythonTranscription) {
  PK_REQUIRE_PYTHON("numpy");
  struct Case {
    int32_t bits, outputType;
    uint16_t lo, hi;
    DocumentLogValues doc;
  };
  // Builds the dataset values one case needs: its type, bit depth, value inversion, conversion
  // range, scaling flag and HU slope and intercept.
  auto docOf = [](int32_t type, int32_t inversion, float cmin, float cmax, uint8_t noMinMax, int32_t bits,
                  float slope, float intercept) {
    DocumentLogValues d;
    d.datasetType = type, d.bitsPerPixel = bits;
    d.record.valueInversion = int8_t(inversion), d.record.conversionMinimum = cmin;
    d.record.conversionMaximum = cmax, d.record.noMinMaxScaling = noMinMax;
    d.record.huSlope = slope, d.record.huIntercept = intercept;
    return d;
  };
  const std::vector<Case> cases{
      {16, 3, 1000, 5000, docOf(20, 1, 0.0f, 0.05f, 0, 16, 1.5f, -1000.0f)},
      {16, 3, 1000, 5000, docOf(22, -1, -0.01f, 0.04f, 1, 16, 0.7f, -1024.0f)},
      {8, 0, 10, 200, docOf(5, 1, -0.002f, 0.03f, 1, 8, 0.0f, 0.0f)},
      {8, 3, 50, 200, docOf(20, -1, 0.0f, 0.05f, 0, 8, 0.0f, 0.0f)},
      {16, 3, 0, 65535, docOf(20, 1, 0.0f, 0.05f, 0, 16, 1.5f, -1000.0f)},
      {16, 1, 100, 900, docOf(20, 1, 0.0f, 0.05f, 0, 16, 1.5f, -1000.0f)},
      {16, 3, 300, 4000, docOf(30, 1, 0.0f, 0.05f, 0, 16, 1.5f, -1000.0f)},
  };
  // One line per case, twelve fields in the order the script splits them.
  std::ostringstream input;
  std::vector<LogValues> ours;
  for (const Case& c : cases) {
    SourceSeries src = Series(20, 20, 20, c.bits);
    ResliceRequest req = Request({10, 10, 10}, {0, 0, 0}, kSaveTransaxial, c.outputType);
    req.low = c.lo, req.high = c.hi;
    RunPlan plan;
    std::string messages;
    ASSERT_TRUE(PlanReslice(req, src, plan, messages));
    ours.push_back(ComputeLogValues(plan, c.doc));
    const DocumentLogValues& d = c.doc;
    const ReconstructionRecord& r = d.record;
    input << c.bits << ' ' << c.outputType << ' ' << c.lo << ' ' << c.hi << ' ' << d.datasetType << ' '
          << int(r.valueInversion) << ' ' << r.conversionMinimum << ' ' << r.conversionMaximum << ' '
          << int(r.noMinMaxScaling) << ' ' << d.bitsPerPixel << ' ' << r.huSlope << ' ' << r.huIntercept << '\n';
  }
  // The script rounds the dataset floats to float32 as the record stores them, then recomputes the
  // rescale and window flags and prints six fields per case.
  const char* script = R"(
import sys
import numpy as np
f = np.float32
for line in sys.stdin:
    v = line.split()
    bits, otype, lo, hi = int(v[0]), int(v[1]), float(v[2]), float(v[3])
    dtype, inv, cmin, cmax, nomm, dbits = int(v[4]), int(v[5]), float(f(v[6])), float(f(v[7])), int(v[8]), int(v[9])
    a, b = float(f(v[10])), float(f(v[11]))
    kind = 1 if bits == 8 or bits == 24 else 2
    obytes = 2 if otype in (1, 11) else 1
    rescale = (kind == 2 and obytes == 1) or (kind == 1 and obytes == 1 and hi > lo and (hi <= 254 or lo >= 1))
    F = 65535.0 if kind == 2 else 255.0
    partial = rescale and not (abs(hi - F) < 0.1 and abs(lo) < 0.1)
    G = 65535.0 if dbits in (16, 32) else 255.0  # the window's units: the source's
    narrowed = rescale and (lo > 0 or hi < G)
    given, r0, r1 = False, 0.0, 0.0
    if narrowed and (dtype == 5 or 20 <= dtype <= 24) and inv in (1, -1) and cmax - cmin > 1e-4:
        k = 1.0 if nomm else 6.283185
        value = lambda s: k * (cmin + s * (cmax - cmin) / G if inv == 1 else cmax - s * (cmax - cmin) / G)
        given, r0, r1 = True, min(value(lo), value(hi)), max(value(lo), value(hi))
    hu, s, i = partial, 0.0, 0.0
    if narrowed and 20 <= dtype <= 24 and abs(a) > 1e-4:
        hu, s, i = True, (hi - lo) * a / 255, a * lo + b
    print(int(given), repr(r0), repr(r1), int(hu), repr(s), repr(i))
)";
  // The cases reach the script on its standard input and the answers come back on its standard
  // output.
  const auto result = testing_support::RunTool({testing_support::kPython, "-c", script}, input.str());
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::istringstream lines(result.out);
  for (size_t i = 0; i < ours.size(); ++i) {
    int given = 0, hu = 0;
    double r0 = 0, r1 = 0, s = 0, b = 0;
    // repr prints each float so that reading it back as a double loses nothing.
    ASSERT_TRUE(lines >> given >> r0 >> r1 >> hu >> s >> b) << "case " << i;
    SCOPED_TRACE(testing::Message() << "case " << i);
    EXPECT_EQ(ours[i].rangeGiven, given != 0);
    // The range is marked scaled exactly when it is given.
    EXPECT_EQ(ours[i].rangeScaled, given != 0);
    if (given) {
      // The tolerance is relative, one part per million, with an absolute floor of 1e-6 for small
      // values.
      EXPECT_NEAR(ours[i].rangeMin, r0, 1e-6 * std::max(1.0, std::fabs(r0)));
      EXPECT_NEAR(ours[i].rangeMax, r1, 1e-6 * std::max(1.0, std::fabs(r1)));
    }
    EXPECT_EQ(ours[i].huGiven, hu != 0);
    EXPECT_NEAR(ours[i].huSlope, s, 1e-5 * std::max(1.0, std::fabs(s)));
    EXPECT_NEAR(ours[i].huIntercept, b, 1e-5 * std::max(1.0, std::fabs(b)));
  }
}

}  // namespace
