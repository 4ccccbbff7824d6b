#include "registration/engine/rigid_reg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "platform/numbers.h"
#include "registration/engine/search_random.h"

namespace {

constexpr float kFree[12] = {0};  // all bounds equal: no penalty, no clamping

std::vector<uint8_t> Image8(int32_t w, int32_t h, uint8_t (*f)(int32_t x, int32_t y)) {
  std::vector<uint8_t> v(size_t(w) * h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) v[size_t(y) * w + x] = f(x, y);
  return v;
}

uint8_t RampX(int32_t x, int32_t) { return static_cast<uint8_t>(x); }

// A 2D engine over two 8-bit images, region, centres and search set up as the callers do.
struct Engine {
  cRigidReg reg;
  Engine(const std::vector<uint8_t>& target, const std::vector<uint8_t>& reference, int32_t w, int32_t h,
         const float* bounds = kFree) {
    EXPECT_TRUE(reg.Initialize(target.data(), reference.data(), 1, w, h, 1, w, h, 1, false, false));
    EXPECT_TRUE(reg.Set4XYT((w - 1) / 2.0f, (h - 1) / 2.0f, (w - 1) / 2.0f, (h - 1) / 2.0f, 1.0f, 1.0f));
    const double start[6] = {0, 0, 0, 1, 1, 0};
    EXPECT_TRUE(reg.InitSearch(1, start, nullptr, bounds));
  }
  float Cost(float sx, float sy, float rot, float scale = 1.0f, bool withScale = false) {
    float c = -1;
    EXPECT_TRUE(reg.ComputeCost(c, sx, sy, rot, scale, scale, withScale, true));
    return c;
  }
};

TEST(RigidReg, InitializeSetsCentresAndTheCentralHalfAsRegion) {
  const auto img = Image8(101, 81, RampX);
  cRigidReg reg;
  ASSERT_TRUE(reg.Initialize(img.data(), img.data(), 1, 101, 81, 1, 101, 81, 1, false, false));
  EXPECT_EQ(reg.State(), 1);
  EXPECT_EQ(reg.TargetCentreX(), 50.0f);
  EXPECT_EQ(reg.TargetCentreY(), 40.0f);
  EXPECT_EQ(reg.ReferenceCentreX(), 50.0f);
  EXPECT_EQ(reg.ReferenceCentreY(), 40.0f);
  const cRigidReg::Region r = reg.ActiveRegion();
  EXPECT_EQ((std::vector<int32_t>{r.width, r.height, r.x0, r.y0}), (std::vector<int32_t>{50, 40, 25, 20}));
}

TEST(RigidReg, InitializeWithoutUsableImagesReleasesAndSucceeds) {
  const auto img = Image8(8, 8, RampX);
  cRigidReg reg;
  ASSERT_TRUE(reg.Initialize(img.data(), img.data(), 1, 8, 8, 1, 8, 8, 1, false, false));
  struct Case {
    const void* target;
    const void* reference;
    int32_t bytes, width;
    bool convert;
  };
  for (const Case c : {Case{nullptr, img.data(), 1, 8, false}, Case{img.data(), img.data(), 1, 0, false},
                       Case{img.data(), img.data(), 3, 8, true}}) {
    EXPECT_TRUE(reg.Initialize(c.target, c.reference, c.bytes, c.width, 8, 1, 8, 8, 1, c.convert, false));
    EXPECT_EQ(reg.State(), 1);
    EXPECT_EQ(reg.TargetData(), nullptr);
    EXPECT_FALSE(reg.SetActiveRegion(4, 4, 0, 0, 1, 0)) << "no images to compare";
  }
}

TEST(RigidReg, ConversionTo8Bit) {
  const std::vector<float> target = {-2.0f, 0.0f, 6.0f, 1.0f};
  const std::vector<float> reference = {3.0f, 2.0f, 1.0f, 0.5f};
  cRigidReg reg;
  ASSERT_TRUE(reg.Initialize(target.data(), reference.data(), 4, 2, 2, 1, 2, 2, 1, true, false));
  EXPECT_EQ(reg.StoredBytesPerPixel(), 1);
  // (v - min) 256 / (max - min) over both images, truncated, at most 255.
  EXPECT_EQ(std::vector<uint8_t>(reg.TargetData(), reg.TargetData() + 4), (std::vector<uint8_t>{0, 64, 255, 96}));
  EXPECT_EQ(std::vector<uint8_t>(reg.ReferenceData(), reg.ReferenceData() + 4),
            (std::vector<uint8_t>{160, 128, 96, 80}));

  const std::vector<uint16_t> wide = {0x1234, 0xFF01, 0x00FF, 0x8000};
  ASSERT_TRUE(reg.Initialize(wide.data(), wide.data(), 2, 2, 2, 1, 2, 2, 1, true, false));
  EXPECT_EQ(std::vector<uint8_t>(reg.TargetData(), reg.TargetData() + 4),
            (std::vector<uint8_t>{0x12, 0xFF, 0x00, 0x80}));
}

TEST(RigidReg, InterleavedStacksArePixelMajorAndNeedChannelsOfFour) {
  std::vector<uint8_t> stack(2 * 2 * 3);
  for (size_t i = 0; i < stack.size(); ++i) stack[i] = static_cast<uint8_t>(i);
  cRigidReg reg;
  ASSERT_TRUE(reg.Initialize(stack.data(), stack.data(), 1, 2, 2, 3, 2, 2, 3, false, true));
  EXPECT_EQ(std::vector<uint8_t>(reg.TargetData(), reg.TargetData() + 12),
            (std::vector<uint8_t>{0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11}));
  float cost = 0;
  ASSERT_TRUE(reg.Set4XYT(0.5f, 0.5f, 0.5f, 0.5f, 1, 1));
  EXPECT_FALSE(reg.ComputeCost(cost, 0, 0, 0, 1, 1, false, true)) << "3 channels cannot be compared";
}

TEST(RigidReg, RegionMustHoldAPixelAndLieInsideTheReference) {
  const auto img = Image8(20, 10, RampX);
  Engine e(img, img, 20, 10);
  ASSERT_TRUE(e.reg.SetActiveRegion(6, 4, 2, 3, 1, 0));
  struct Case {
    int32_t w, h, x0, y0;
  };
  // A degenerate ROI reaches here as a width or height of 0; a region one pixel too wide is refused too.
  for (const Case c : {Case{0, 4, 2, 3}, Case{6, 0, 2, 3}, Case{-3, 4, 2, 3}, Case{6, 4, -1, 3}, Case{6, 4, 2, -1},
                       Case{19, 4, 2, 3}, Case{6, 8, 2, 3}}) {
    EXPECT_FALSE(e.reg.SetActiveRegion(c.w, c.h, c.x0, c.y0, 1, 0)) << c.w << " " << c.h << " " << c.x0;
    const cRigidReg::Region r = e.reg.ActiveRegion();
    EXPECT_EQ((std::vector<int32_t>{r.width, r.height, r.x0, r.y0}), (std::vector<int32_t>{6, 4, 2, 3}));
  }
}

TEST(RigidReg, NonFiniteSetUpIsRefused) {
  const auto img = Image8(8, 8, RampX);
  Engine e(img, img, 8, 8);
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(e.reg.Set4XYT(std::nanf(""), 3.5f, 3.5f, 3.5f, 1, 1));
  EXPECT_FALSE(e.reg.Set4XYT(3.5f, 3.5f, 3.5f, 3.5f, inf, 1));
  const double badStart[6] = {0, std::numeric_limits<double>::quiet_NaN(), 0, 1, 1, 0};
  EXPECT_FALSE(e.reg.InitSearch(1, badStart, nullptr, nullptr));
  float badBounds[12] = {0};
  badBounds[8] = inf;
  EXPECT_FALSE(e.reg.InitSearch(1, nullptr, nullptr, badBounds));
  cRigidReg unset;
  EXPECT_FALSE(unset.Set4XYT(0, 0, 0, 0, 1, 1));
  EXPECT_FALSE(unset.InitSearch(1, nullptr, nullptr, nullptr));
}

TEST(RigidReg, CostOfRampsAndTheSampleInclusionRule) {
  const auto ramp = Image8(16, 12, RampX);
  Engine same(ramp, ramp, 16, 12);
  EXPECT_EQ(same.Cost(0, 0, 0), 0.0f);
  EXPECT_EQ(same.Cost(1, 0, 0), 1.0f) << "a shift of one pixel on a ramp of slope 1";
  EXPECT_EQ(same.Cost(-2, 0, 0), 4.0f);

  // Target all 0; the reference is 100 on row 0 and 3 on column 0: on a 4 x 4 image the samples counted
  // at zero shift are columns 0 .. 2 of rows 1 .. 2 (row 0 has Y = 0 and is left out, column 0 is in).
  const auto zero = Image8(4, 4, [](int32_t, int32_t) -> uint8_t { return 0; });
  const auto marks = Image8(4, 4, [](int32_t x, int32_t y) -> uint8_t { return y == 0 ? 100 : x == 0 ? 3 : 0; });
  Engine edge(zero, marks, 4, 4);
  ASSERT_TRUE(edge.reg.SetActiveRegion(4, 4, 0, 0, 1, 0));
  EXPECT_EQ(edge.Cost(0, 0, 0), 3.0f);

  // No sample inside the target: the worst cost, and the comparison reports it cannot be made.
  float c = 0;
  EXPECT_FALSE(same.reg.ComputeCost(c, 500, 0, 0, 1, 1, false, true));
  EXPECT_EQ(c, 99999999.0f);
}

TEST(RigidReg, BoundsPenaltyGrowsByAtLeastOnePerParameterOutside) {
  const auto ramp = Image8(16, 12, RampX);
  // shift x in [1, 4], shift y pinned at 0, rotation in [-1, 0], scales in [0.9, 1.1].
  const float bounds[12] = {1, 0, -1, 0.9f, 0.9f, 0, 4, 0, 0, 1.1f, 1.1f, 0};
  Engine e(ramp, ramp, 16, 12, bounds);
  struct Case {
    float sx, sy, rot;
    float expected;
  };
  for (const Case c : {Case{1, 0, 0, 1}, Case{0.7f, 0, 0, 2}, Case{1, 0, 0.2f, 3}, Case{1, 0.5f, 0, 2},
                       Case{1, 0.0005f, 0, 1}, Case{1, 0, 0.5f, 6}, Case{0.7f, 0.5f, 0.2f, 5}})
    EXPECT_FLOAT_EQ(e.Cost(c.sx, c.sy, c.rot), c.expected) << c.sx << " " << c.sy << " " << c.rot;
  // With the scale searched, a scale 0.2 beyond its range adds 2 for scale x and 2 for scale y and is
  // evaluated at the bound.
  EXPECT_FLOAT_EQ(e.Cost(1, 0, 0, 1.3f, true), 5.0f * e.Cost(1, 0, 0, 1.1f, true));
  // All bounds equal: nothing is clamped.
  Engine open(ramp, ramp, 16, 12);
  EXPECT_EQ(open.Cost(1, 0, 0), 1.0f);
}

TEST(RigidReg, SearchWithEveryParameterFixedFailsWithoutEvaluating) {
  const auto ramp = Image8(16, 12, RampX);
  Engine e(ramp, ramp, 16, 12);
  const uint8_t fixed[6] = {1, 1, 1, 0, 0, 0};
  const double start[6] = {2, 3, 4, 1, 1, 0};
  ASSERT_TRUE(e.reg.InitSearch(1, start, fixed, nullptr));
  float sx = 0, sy = 0, rot = 0, cost = -5;
  std::string log;
  EXPECT_FALSE(e.reg.RegXYT(log, &sx, &sy, &rot, 5, 5, 5, &cost, nullptr, nullptr));
  EXPECT_EQ(cost, -5.0f);
  EXPECT_TRUE(log.empty());
}

TEST(RigidReg, GeneratorSequence) {
  SearchRandom r;
  EXPECT_EQ(r.Next(), 41);
  EXPECT_EQ(r.Next(), 18467);
  EXPECT_EQ(r.Next(), 6334);
  r.Reset();
  EXPECT_EQ(r.Next(), 41);
}

// A restarted start value as the search computes it.
double Restart(double start, int32_t r, double range) { return start + double(r) * 2.0 * range / 32767 - range; }

std::string FlatRun(double a, double b, double c) {
  const std::string p = platform::FormatC("(%.6f, %.6f, %.6f)", a, b, c);
  return "Iterations: 0; " + p + "->  " + p + ". Value: 100.000000. \n";
}

// A cost that is flat everywhere converges at once, so every run ends after 0 iterations and the next
// one starts from the original start plus a random offset per free parameter with a positive range.
TEST(RigidReg, RestartChainDrawsOffsetsForFreeParametersWithARange) {
  const auto ten = Image8(40, 40, [](int32_t, int32_t) -> uint8_t { return 10; });
  const auto twenty = Image8(40, 40, [](int32_t, int32_t) -> uint8_t { return 20; });
  Engine e(ten, twenty, 40, 40);
  const double start[6] = {1.0, -2.0, 0.5, 1, 1, 0};
  ASSERT_TRUE(e.reg.InitSearch(1, start, nullptr, nullptr));
  float sx = 0, sy = 0, rot = 0, cost = 0;
  std::string log;
  ASSERT_TRUE(e.reg.RegXYT(log, &sx, &sy, &rot, 3, 0, 5.0f, &cost, nullptr, nullptr));
  // shift y has range 0: it keeps its start and draws nothing; rotation takes the second value.
  const std::string expected =
      "\nIterations: 0; (1.000000, -2.000000, 0.500000)->  (1.000000, -2.000000, 0.500000). Value: 100.000000. \n" +
      FlatRun(Restart(1.0, 41, 3), -2.0, Restart(0.5, 18467, 5)) +
      FlatRun(Restart(1.0, 6334, 3), -2.0, Restart(0.5, 26500, 5));
  EXPECT_EQ(log, expected);
  EXPECT_EQ(cost, 100.0f);
  EXPECT_EQ((std::vector<float>{sx, sy, rot}), (std::vector<float>{1.0f, -2.0f, 0.5f})) << "the first run is best";
}

}  // namespace
