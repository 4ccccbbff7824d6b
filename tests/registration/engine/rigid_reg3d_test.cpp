#include "registration/engine/rigid_reg3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "imaging/oblique_slice.h"
#include "imaging/orientation_frame.h"
#include "volume_fixtures.h"

namespace {

int Blob(int32_t x, int32_t y, int32_t z) { return (x * 7 + y * 3 + z * 5) % 200 + 20; }

std::vector<int32_t> BoxOf(const cRigidReg3D& e) {
  const auto b = e.ActiveBox();
  return {b.x0, b.y0, b.z0, b.w, b.h, b.d};
}

TEST(RigidReg3D, InitializeKeepsTheCentralMarginsAsBox) {
  const auto v = MakeVolume<uint8_t>(100, 100, 50, Blob);
  cRigidReg3D e;
  ASSERT_TRUE(e.Initialize(v.get(), nullptr, v.get(), nullptr, 80, 80, 80));
  EXPECT_EQ(BoxOf(e), (std::vector<int32_t>{10, 10, 5, 80, 80, 40}));
  EXPECT_EQ(e.SliceStep(), 1);
  // Margins that leave no box, or ask for more than the volume, are refused.
  EXPECT_FALSE(e.Initialize(v.get(), nullptr, v.get(), nullptr, 0, 80, 80));
  EXPECT_FALSE(e.Initialize(v.get(), nullptr, v.get(), nullptr, 80, 120, 80));
  EXPECT_FALSE(e.IsValid());
}

TEST(RigidReg3D, InitializeNeedsOneTargetAndOneReferenceOfOneChannel) {
  const auto v8 = MakeVolume<uint8_t>(8, 8, 8, Blob);
  const auto v16 = MakeVolume<uint16_t>(8, 8, 8, Blob);
  const auto rgb = MakeVolume<uint8_t>(8, 8, 8, Blob, 3);
  const VolumeBuffer empty;
  struct Case {
    const VolumeBuffer *t8, *t16, *r8, *r16;
    bool ok;
  };
  for (const Case c : {Case{v8.get(), v16.get(), v8.get(), nullptr, false},
                       Case{v8.get(), nullptr, v8.get(), v16.get(), false},
                       Case{v8.get(), nullptr, nullptr, nullptr, false},
                       Case{nullptr, nullptr, v8.get(), nullptr, false},
                       Case{nullptr, nullptr, nullptr, nullptr, true},
                       Case{&empty, nullptr, v8.get(), nullptr, false},
                       // One sample per voxel only: an RGB volume would be cut three samples a pixel.
                       Case{rgb.get(), nullptr, v8.get(), nullptr, false},
                       Case{v8.get(), nullptr, rgb.get(), nullptr, false},
                       Case{nullptr, v16.get(), v8.get(), nullptr, true}}) {
    cRigidReg3D e;
    EXPECT_EQ(e.Initialize(c.t8, c.t16, c.r8, c.r16, 80, 80, 80), c.ok);
    EXPECT_FALSE(e.IsValid() && !c.t8 && !c.t16);
  }
}

TEST(RigidReg3D, BoxMustLieInsideTheReference) {
  const auto v = MakeVolume<uint8_t>(20, 16, 12, Blob);
  cRigidReg3D e;
  ASSERT_TRUE(e.Initialize(v.get(), nullptr, v.get(), nullptr, 80, 80, 80));
  ASSERT_TRUE(e.SetActiveRegion(10, 8, 6, 2, 3, 4, 2));
  EXPECT_EQ(e.SliceStep(), 2);
  struct Case {
    int32_t w, h, d, x0, y0, z0;
  };
  // A negative origin with a size that would wrap to a small unsigned sum, empty sizes, and a box one
  // voxel beyond each axis.
  for (const Case c : {Case{10, 8, 6, -5, 3, 4}, Case{10, 8, 6, 2, -1, 4}, Case{10, 8, 6, 2, 3, -6},
                       Case{0, 8, 6, 2, 3, 4}, Case{10, 0, 6, 2, 3, 4}, Case{10, 8, 0, 2, 3, 4},
                       Case{19, 8, 6, 2, 3, 4}, Case{10, 14, 6, 2, 3, 4}, Case{10, 8, 9, 2, 3, 4},
                       Case{std::numeric_limits<int32_t>::max(), 8, 6, 2, 3, 4}}) {
    EXPECT_FALSE(e.SetActiveRegion(c.w, c.h, c.d, c.x0, c.y0, c.z0, 1)) << c.w << " " << c.x0;
    EXPECT_EQ(BoxOf(e), (std::vector<int32_t>{2, 3, 4, 10, 8, 6}));
  }
  double p[6] = {0, 0, 0, 0, 0, 0};
  float cost = -1;
  EXPECT_TRUE(e.ComputeCost(cost, p));
  EXPECT_EQ(cost, 0.0f) << "identical volumes at zero parameters";
}

TEST(RigidReg3D, NonFiniteSearchSetUpIsRefused) {
  const auto v = MakeVolume<uint8_t>(8, 8, 8, Blob);
  cRigidReg3D e;
  ASSERT_TRUE(e.Initialize(v.get(), nullptr, v.get(), nullptr, 80, 80, 80));
  const double nanStart[6] = {0, 0, std::numeric_limits<double>::quiet_NaN(), 0, 0, 0};
  float infBounds[12] = {0};
  infBounds[3] = -std::numeric_limits<float>::infinity();
  EXPECT_FALSE(e.InitSearch(1, nanStart, nullptr, nullptr));
  EXPECT_FALSE(e.InitSearch(1, nullptr, nullptr, infBounds));
  cRigidReg3D unset;
  EXPECT_FALSE(unset.InitSearch(1, nullptr, nullptr, nullptr));
  EXPECT_FALSE(unset.SetActiveRegion(2, 2, 2, 0, 0, 0, 1));
}

struct Pair {
  std::unique_ptr<VolumeBuffer> target = MakeVolume<uint8_t>(24, 24, 24, Blob);
  std::unique_ptr<VolumeBuffer> reference =
      MakeVolume<uint8_t>(24, 24, 24, [](int32_t x, int32_t y, int32_t z) { return Blob(x + 1, y, z); });
  cRigidReg3D engine;
  explicit Pair(const float* bounds) {
    EXPECT_TRUE(engine.Initialize(target.get(), nullptr, reference.get(), nullptr, 50, 50, 50));
    EXPECT_TRUE(engine.InitSearch(1, nullptr, nullptr, bounds));
  }
  float Cost(std::vector<double> p) {
    float c = -1;
    EXPECT_TRUE(engine.ComputeCost(c, p.data()));
    return c;
  }
};

TEST(RigidReg3D, BoundsPenaltyAddsWeightTimesTheDistanceAndClamps) {
  // shifts within +-2, angles within +-10, except shift z pinned at 0.
  const float bounds[12] = {-2, -2, 0, -10, -10, -10, 2, 2, 0, 10, 10, 10};
  Pair pair(bounds);
  const float atBound = pair.Cost({0, 0, 0, 10, 0, 0});
  ASSERT_GT(atBound, 0.0f);
  std::vector<double> p = {0, 0, 0, 10.5, 0, 0};
  float c = 0;
  ASSERT_TRUE(pair.engine.ComputeCost(c, p.data()));
  EXPECT_FLOAT_EQ(c, atBound * 6.0f) << "an angle 0.5 beyond its bound adds 5";
  EXPECT_EQ(p[3], 10.0) << "evaluated at the bound";
  EXPECT_FLOAT_EQ(pair.Cost({2.25, 0, 0, 0, 0, 0}), pair.Cost({2, 0, 0, 0, 0, 0}) * 1.25f);
  EXPECT_FLOAT_EQ(pair.Cost({0, 0, 0.5, 0, 0, 0}), pair.Cost({0, 0, 0, 0, 0, 0}) * 1.5f) << "pinned range";

  const float equal[12] = {0};
  Pair open(equal);
  std::vector<double> q = {3, 0, 0, 20, 0, 0};
  ASSERT_TRUE(open.engine.ComputeCost(c, q.data()));
  EXPECT_EQ(q, (std::vector<double>{3, 0, 0, 20, 0, 0})) << "equal bounds clamp nothing";
}

// The cache remembers the parameters as passed: a point just inside the range near a bound must not
// receive the penalised cost of a point outside that was clamped onto the bound.
TEST(RigidReg3D, CacheKeysOnTheParametersAsPassed) {
  const float bounds[12] = {-1, -2, -2, -10, -10, -10, 1, 2, 2, 10, 10, 10};
  Pair pair(bounds);
  const double outside[6] = {1.5, 0, 0, 0, 0, 0};
  const double inside[6] = {0.9995, 0, 0, 0, 0, 0};
  const double penalised = pair.engine.Objective(outside);
  const double fresh = pair.engine.Objective(inside);
  EXPECT_NE(fresh, penalised);
  EXPECT_FLOAT_EQ(static_cast<float>(fresh), pair.Cost({0.9995, 0, 0, 0, 0, 0}));
  EXPECT_EQ(pair.engine.Hits(), 0);
  EXPECT_EQ(pair.engine.Objective(inside), fresh);
  EXPECT_EQ(pair.engine.Hits(), 1);
}

// A point the search asks for again after others is recalled from the last evaluations, with the cost
// the engine computes for it; a new search set-up (other bounds, other penalties) forgets them.
TEST(RigidReg3D, RepeatedPointsAreRecalledUntilTheSetUpChanges) {
  const float bounds[12] = {-2, -2, -2, -10, -10, -10, 2, 2, 2, 10, 10, 10};
  Pair pair(bounds);
  const double a[6] = {1.5, -0.5, 0.25, 3, -2, 1}, b[6] = {0.5, 0.5, 0, 0, 4, 0};
  const double first = pair.engine.Objective(a);
  pair.engine.Objective(b);
  EXPECT_EQ(pair.engine.Objective(a), first);
  EXPECT_EQ(pair.engine.Evaluations(), 2);
  EXPECT_EQ(pair.engine.Hits(), 1);
  EXPECT_EQ(static_cast<float>(first), pair.Cost({1.5, -0.5, 0.25, 3, -2, 1}));

  const float narrow[12] = {-1, -2, -2, -10, -10, -10, 1, 2, 2, 10, 10, 10};
  ASSERT_TRUE(pair.engine.InitSearch(1, nullptr, nullptr, narrow));
  const double penalised = pair.engine.Objective(a);
  EXPECT_EQ(pair.engine.Evaluations(), 3) << "computed again under the new bounds";
  EXPECT_EQ(static_cast<float>(penalised), pair.Cost({1.5, -0.5, 0.25, 3, -2, 1}));
  EXPECT_GT(penalised, first);
}

TEST(RigidReg3D, SixteenBitTargetTakesEightBitReferenceTimes256) {
  const auto target = MakeVolume<uint16_t>(12, 12, 12, [](int, int, int) { return 0; });
  const auto reference = MakeVolume<uint8_t>(12, 12, 12, [](int, int, int) { return 3; });
  cRigidReg3D e;
  ASSERT_TRUE(e.Initialize(nullptr, target.get(), reference.get(), nullptr, 50, 50, 50));
  ASSERT_TRUE(e.InitSearch(1, nullptr, nullptr, nullptr));
  double p[6] = {0, 0, 0, 0, 0, 0};
  float c = 0;
  ASSERT_TRUE(e.ComputeCost(c, p));
  EXPECT_EQ(c, 768.0f * 768.0f);

  const auto wide = MakeVolume<uint16_t>(12, 12, 12, [](int, int, int) { return 0x0580; });
  const auto zero = MakeVolume<uint8_t>(12, 12, 12, [](int, int, int) { return 0; });
  ASSERT_TRUE(e.Initialize(zero.get(), nullptr, nullptr, wide.get(), 50, 50, 50));
  ASSERT_TRUE(e.InitSearch(1, nullptr, nullptr, nullptr));
  ASSERT_TRUE(e.ComputeCost(c, p));
  EXPECT_EQ(c, 25.0f) << "a 16-bit reference enters an 8-bit comparison by its high byte";
}

TEST(RigidReg3D, OtherModesCannotBeComputed) {
  Pair pair(nullptr);
  ASSERT_TRUE(pair.engine.InitSearch(2, nullptr, nullptr, nullptr));
  double p[6] = {0, 0, 0, 0, 0, 0};
  float c = 0;
  EXPECT_FALSE(pair.engine.ComputeCost(c, p));
  EXPECT_EQ(pair.engine.Objective(p), 99999999.0);
}

TEST(RigidReg3D, SearchRefusals) {
  Pair pair(nullptr);
  float result[6] = {7, 7, 7, 7, 7, 7}, cost = -1;
  std::string log = "earlier";
  const uint8_t allFixed[6] = {1, 1, 1, 1, 1, 1};
  ASSERT_TRUE(pair.engine.InitSearch(1, nullptr, allFixed, nullptr));
  EXPECT_FALSE(pair.engine.RegXYZABG(log, result, &cost, nullptr, nullptr, nullptr, nullptr, 1));
  EXPECT_EQ(pair.engine.Calls(), 0);

  ASSERT_TRUE(pair.engine.InitSearch(1, nullptr, nullptr, nullptr));
  std::atomic<int32_t> cancel{2};
  EXPECT_FALSE(pair.engine.RegXYZABG(log, result, &cost, &cancel, nullptr, nullptr, nullptr, 1));
  EXPECT_EQ(log, "user cancel.");
  EXPECT_EQ(std::vector<float>(result, result + 6), std::vector<float>(6, 7.0f));
  EXPECT_EQ(cost, -1.0f);
  EXPECT_EQ(pair.engine.Calls(), 0);
}

TEST(RigidReg3D, SearchWithFixedParametersKeepsTheirStartValues) {
  Pair pair(nullptr);
  // The reference is the target moved by one voxel along x: only shift x is free.
  const double start[6] = {0, 0.25, 0, 0, 0, 0};
  const uint8_t fixed[6] = {0, 1, 1, 1, 1, 1};
  ASSERT_TRUE(pair.engine.InitSearch(1, start, fixed, nullptr));
  float result[6], cost = -1;
  std::string log;
  std::atomic<int32_t> iterations{-1}, percent{-1}, costCell{-1};
  ASSERT_TRUE(pair.engine.RegXYZABG(log, result, &cost, nullptr, &iterations, &percent, &costCell, 1));
  EXPECT_NEAR(result[0], -1.0, 0.05) << log;  // the fixed quarter voxel in y blurs the optimum a little
  EXPECT_EQ(result[1], 0.25f);
  EXPECT_EQ(std::vector<float>(result + 2, result + 6), std::vector<float>(4, 0.0f));
  EXPECT_EQ(percent.load(), 0);
  EXPECT_GE(iterations.load(), 0);
  EXPECT_NE(log.find("\n Start Loop: 0. Cost: "), std::string::npos) << log;
  EXPECT_NE(log.find("\n Total required evaluations: "), std::string::npos) << log;
}

TEST(RigidReg3D, HalvedVolumeHoldsRoundedBlockMeansAtTheBlockCentres) {
  // Two blocks side by side, of sums 4 (a mean of 0.5, rounded up) and 3 (0.375, rounded down); the
  // odd fifth column, third row and third slice are left out.
  const auto v = MakeVolume<uint8_t>(5, 3, 3, [](int x, int y, int z) {
    if (x == 4 || y == 2 || z == 2) return 200;
    return x == 1 && y == 1 && z == 1 ? 4 : x == 2 && y == 0 && z == 0 ? 3 : 0;
  });
  v->m_originX = 2;
  v->m_originY = -4;
  v->m_centreX = 32;
  v->m_ratioZX = 1.5f;
  VolumeBuffer half;
  ASSERT_TRUE(HalveVolume<uint8_t>(*v, half));
  EXPECT_EQ(std::vector<int32_t>({half.m_width, half.m_height, half.m_depth}), std::vector<int32_t>({2, 1, 1}));
  EXPECT_EQ(half.Row<uint8_t>(0, 0)[0], 1);
  EXPECT_EQ(half.Row<uint8_t>(0, 0)[1], 0);
  // Voxel x of the copy stands at 2x + 0.5 of the volume: the centre moves as any other position.
  EXPECT_EQ(half.m_centreX, 15.75f);
  EXPECT_EQ(half.m_originX, 1.0f);
  EXPECT_EQ(half.m_originY, -2.0f);
  EXPECT_EQ(half.m_ratioZX, 1.5f);

  const auto top = MakeVolume<uint16_t>(4, 2, 2, [](int x, int, int) { return x < 2 ? 65535 : 65534; });
  ASSERT_TRUE(HalveVolume<uint16_t>(*top, half));
  EXPECT_EQ(half.Row<uint16_t>(0, 0)[0], 65535) << "eight of the largest samples do not wrap";
  EXPECT_EQ(half.Row<uint16_t>(0, 0)[1], 65534);

  const auto thin = MakeVolume<uint8_t>(8, 8, 1, Blob);
  EXPECT_FALSE(HalveVolume<uint8_t>(*thin, half));
}

int Smooth(int32_t x, int32_t y, int32_t z) {
  return static_cast<int>(128 + 100 * std::sin(x / 4.0) * std::cos(y / 5.0) * std::sin(z / 6.0 + 0.3));
}

// A box of at least 32 voxels a side is searched at half resolution first, unless that is switched off;
// the bar then fills its second half during the full-resolution stage, and the iteration count goes on
// from the first stage's. A stop during the first stage never starts the second.
TEST(RigidReg3D, LargeBoxesAreSearchedAtHalfResolutionFirst) {
  const auto target = MakeVolume<uint8_t>(40, 40, 40, Smooth);
  const auto reference = MakeVolume<uint8_t>(40, 40, 40, [](int x, int y, int z) { return Smooth(x + 1, y, z); });
  struct Case {
    bool allowed;
    int32_t width;  // of the box: 32 by default
    int32_t cancel;
    int stages;
  };
  for (const Case c : {Case{true, 32, 0, 2}, Case{false, 32, 0, 1}, Case{true, 31, 0, 1}, Case{true, 32, -1, 1}}) {
    SCOPED_TRACE(::testing::Message() << c.allowed << " " << c.width << " " << c.cancel);
    cRigidReg3D e;
    ASSERT_TRUE(e.Initialize(target.get(), nullptr, reference.get(), nullptr, 80, 80, 80));
    ASSERT_TRUE(e.SetActiveRegion(c.width, 32, 32, 4, 4, 4, 0));
    e.AllowCoarseStage(c.allowed);
    const float bounds[12] = {-5, -5, -5, 0, 0, 0, 5, 5, 5, 0, 0, 0};
    const uint8_t anglesFixed[6] = {0, 0, 0, 1, 1, 1};
    ASSERT_TRUE(e.InitSearch(1, nullptr, anglesFixed, bounds));
    float result[6], cost = -1;
    std::string log;
    std::atomic<int32_t> cancel{c.cancel}, iteration{-1}, percent{-1}, costCell{-1};
    ASSERT_TRUE(e.RegXYZABG(log, result, &cost, &cancel, &iteration, &percent, &costCell, 1));
    int starts = 0;
    for (size_t at = log.find("Start Loop: "); at != std::string::npos; at = log.find("Start Loop: ", at + 1)) ++starts;
    EXPECT_EQ(starts, c.stages) << log;
    if (c.cancel != 0) {
      EXPECT_EQ(result[0], 0.0f) << "stopped at the start point";
      continue;
    }
    EXPECT_NEAR(result[0], -1.0, 0.05) << log;
    EXPECT_NEAR(result[1], 0.0, 0.05) << log;
    if (c.stages == 2) {
      const size_t end = log.find("End Loop: 0. iter: ");
      ASSERT_NE(end, std::string::npos) << log;
      EXPECT_GE(iteration.load(), std::stoi(log.substr(end + 19)));
      EXPECT_GE(percent.load(), 50);
      EXPECT_LT(percent.load(), 100);
    }
  }
}

// Sets `e` up for a search of the three shifts within +-6 voxels, the angles fixed, in two stages.
void StagedShiftSearch(cRigidReg3D& e, const VolumeBuffer& target, const VolumeBuffer& reference) {
  ASSERT_TRUE(e.Initialize(&target, nullptr, &reference, nullptr, 80, 80, 80));
  ASSERT_EQ(e.PlannedStages(), 2);
  const float bounds[12] = {-6, -6, -6, 0, 0, 0, 6, 6, 6, 0, 0, 0};
  const uint8_t anglesFixed[6] = {0, 0, 0, 1, 1, 1};
  ASSERT_TRUE(e.InitSearch(1, nullptr, anglesFixed, bounds));
}

// A start already at the optimum, with the detail that holds it there averaged away in the half-resolution
// copies: a texture of +-40 whose sign alternates voxel by voxel (every 2 x 2 x 2 block sums to 0) lines up
// only at the start, while a smooth blob 4 voxels off draws the half-resolution stage away from it. The
// staged search must not end above the start's cost: it keeps the start.
TEST(RigidReg3D, AStartAtTheOptimumIsKeptWhenTheStagesEndWorse) {
  const auto texture = [](int x, int y, int z) {
    const uint32_t block = uint32_t((x / 2) * 73856093) ^ uint32_t((y / 2) * 19349663) ^ uint32_t((z / 2) * 83492791);
    const int sign = ((block >> 7) & 1) ? 1 : -1;
    return ((x + y + z) % 2 ? 40 : -40) * sign;
  };
  const auto blob = [](double x, double y, double z) {
    return 60.0 * std::exp(-((x - 24) * (x - 24) + (y - 24) * (y - 24) + (z - 24) * (z - 24)) / 50.0);
  };
  const auto reference = MakeVolume<uint8_t>(48, 48, 48, [&](int x, int y, int z) {
    return 100 + texture(x, y, z) + int(std::lround(blob(x, y, z)));
  });
  const auto target = MakeVolume<uint8_t>(48, 48, 48, [&](int x, int y, int z) {
    return 100 + texture(x, y, z) + int(std::lround(blob(x - 4, y, z)));
  });
  cRigidReg3D e;
  StagedShiftSearch(e, *target, *reference);
  if (::testing::Test::HasFatalFailure()) return;
  double start[6] = {0, 0, 0, 0, 0, 0};
  float startCost = 0;
  ASSERT_TRUE(e.ComputeCost(startCost, start));

  // The stages on their own end elsewhere, and worse.
  cRigidReg3D::StageResult coarse, full;
  ASSERT_TRUE(e.SearchStage(cRigidReg3D::Stage::kCoarse, start, {}, coarse));
  ASSERT_TRUE(e.SearchStage(cRigidReg3D::Stage::kFull, coarse.found.data(), {}, full, nullptr, 1, &coarse.directions));
  ASSERT_GT(std::fabs(full.found[0]), 1.0);
  ASSERT_GT(full.cost, double(startCost));

  float result[6] = {-1, -1, -1, -1, -1, -1}, cost = -1;
  std::string log;
  std::atomic<int32_t> cancel{0}, iteration{0}, percent{0}, costCell{0};
  ASSERT_TRUE(e.RegXYZABG(log, result, &cost, &cancel, &iteration, &percent, &costCell, 1));
  for (int k = 0; k < 6; ++k) EXPECT_EQ(result[k], 0.0f) << k << log;
  EXPECT_EQ(cost, startCost);
  EXPECT_TRUE(e.startKept);
  EXPECT_TRUE(e.startBetter);
  EXPECT_EQ(e.stagesRun, 2);
  EXPECT_GT(e.stageIterations[0], 0);
  EXPECT_GT(e.stageIterations[1], 0);
  EXPECT_NE(log.find("Start kept"), std::string::npos) << log;
}

// Two flat volumes cost the same everywhere: the start is kept on the tie, and it was not better.
TEST(RigidReg3D, ATieKeepsTheStartWithoutCallingItBetter) {
  const auto flat = MakeVolume<uint8_t>(48, 48, 48, [](int, int, int) { return 100; });
  const auto same = MakeVolume<uint8_t>(48, 48, 48, [](int, int, int) { return 100; });
  cRigidReg3D e;
  StagedShiftSearch(e, *same, *flat);
  if (::testing::Test::HasFatalFailure()) return;
  float result[6] = {-1, -1, -1, -1, -1, -1}, cost = -1;
  std::string log;
  std::atomic<int32_t> cancel{0}, iteration{0}, percent{0}, costCell{0};
  ASSERT_TRUE(e.RegXYZABG(log, result, &cost, &cancel, &iteration, &percent, &costCell, 0));
  EXPECT_TRUE(e.startKept);
  EXPECT_FALSE(e.startBetter);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(result[k], 0.0f) << k;
}

TEST(RigidReg3D, StagesShareTheBarAndCountIterationsOn) {
  std::atomic<int32_t> cell{0};
  const PowellCells cells{nullptr, &cell, &cell, nullptr};
  struct Case {
    int32_t stage, stages, before, first, span;
  };
  for (const Case c : {Case{0, 1, 0, 0, 100}, Case{0, 2, 0, 0, 50}, Case{1, 2, 12, 50, 50}, Case{2, 3, 4, 66, 33},
                       Case{0, 0, 0, 0, 100}}) {
    const PowellCells s = StageCells(cells, c.stage, c.stages, c.before);
    EXPECT_EQ(s.percentFirst, c.first) << c.stage << "/" << c.stages;
    EXPECT_EQ(s.percentSpan, c.span) << c.stage << "/" << c.stages;
    EXPECT_EQ(s.iterationsBefore, c.before);
    EXPECT_EQ(s.iteration, &cell);
  }
}

}  // namespace

namespace {

// The four partial sums by index modulo 4, the remainder into the first, written out plainly.
template <class T>
float PlainSsd(const std::vector<T>& a, const std::vector<T>& b) {
  float p[4] = {0, 0, 0, 0};
  const size_t whole = a.size() / 4 * 4;
  for (size_t i = 0; i < a.size(); ++i) {
    const float d = float(a[i]) - float(b[i]);
    p[i < whole ? i % 4 : 0] += d * d;
  }
  return p[0] + p[1] + p[2] + p[3];
}

TEST(RigidReg3D, SumSquaredDiffKeepsItsSummationOrder) {
  for (const size_t n : {size_t(0), size_t(1), size_t(3), size_t(4), size_t(7), size_t(13), size_t(4099)}) {
    std::vector<uint8_t> a8(n), b8(n);
    std::vector<uint16_t> a16(n), b16(n);
    for (size_t i = 0; i < n; ++i) {
      a8[i] = uint8_t(i * 37 + 11), b8[i] = uint8_t(i * i * 13 + 5);
      a16[i] = uint16_t(i * 7919 + 3), b16[i] = uint16_t(i * i * 104729 + 17);
    }
    float c8 = -1, c16 = -1;
    EXPECT_TRUE(SumSquaredDiff8(c8, a8.data(), b8.data(), int64_t(n), false));
    EXPECT_TRUE(SumSquaredDiff16(c16, a16.data(), b16.data(), int64_t(n), false));
    EXPECT_EQ(c8, PlainSsd(a8, b8)) << n;
    EXPECT_EQ(c16, PlainSsd(a16, b16)) << n;
    if (n > 0) {
      EXPECT_TRUE(SumSquaredDiff8(c8, a8.data(), b8.data(), int64_t(n), true));
      EXPECT_EQ(c8, PlainSsd(a8, b8) / float(n));
    }
  }
}

// The cost of a box of odd width, compared row by row straight from the reference rows, equals the
// plain definition: each target plane cut whole, the reference slice copied, then summed in one piece.
TEST(RigidReg3D, CostEqualsThePlainDefinitionBitForBit) {
  const auto target = MakeVolume<uint8_t>(30, 28, 26, [](int x, int y, int z) { return (x * x + 3 * y + z * 7) % 251; });
  const auto reference = MakeVolume<uint8_t>(30, 28, 26, [](int x, int y, int z) { return (x * 5 + y * y + z) % 241; });
  cRigidReg3D e;
  ASSERT_TRUE(e.Initialize(target.get(), nullptr, reference.get(), nullptr, 80, 80, 80));
  ASSERT_TRUE(e.SetActiveRegion(17, 11, 6, 5, 8, 9, 2));
  ASSERT_TRUE(e.InitSearch(1, nullptr, nullptr, nullptr));
  const double p0[6] = {1.25, -0.5, 0.75, 12, 7, -4};
  double p[6] = {p0[0], p0[1], p0[2], p0[3], p0[4], p0[5]};
  float cost = 0;
  ASSERT_TRUE(e.ComputeCost(cost, p));

  OrientationFrame frame;
  frame.SetEulerAngles(12, 7, -4);
  const Vector3 c{15, 14, 13};
  const Vector3 offset = frame.FrameToWorld({float(p0[0] + 15 - 5 - 17 / 2), float(p0[1] + 14 - 8 - 11 / 2), 0.75f});
  const ISize size{17, 11};
  const float ox = 8, oy = 5;
  std::vector<uint8_t> plane(17 * 11), slice(17 * 11);
  float total = 0;
  for (int32_t s = 9; s < 15; s += 2) {
    const Vector3 centre = AddVectors(c, ScaleVector(float(s) - 13.0f, frame.zAxis));
    ASSERT_TRUE(ExtractObliqueSlice(*target, centre, frame.xAxis, frame.yAxis, plane.data(), &size, &ox, &oy, 1, 1, 1,
                                    &offset));
    for (int j = 0; j < 11; ++j)
      for (int i = 0; i < 17; ++i) slice[j * 17 + i] = reference->Row<uint8_t>(8 + j, s)[5 + i];
    float m = 0;
    SumSquaredDiff8(m, plane.data(), slice.data(), 17 * 11, true);
    total += m * 1.0f;
  }
  EXPECT_EQ(cost, total / 6.0f);
}

}  // namespace
