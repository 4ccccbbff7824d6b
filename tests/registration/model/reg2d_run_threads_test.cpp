// The 2D registration's search on its thread, as the pane runs it: a pair whose target is the reference
// moved by a known shift is registered to that shift; a stop asked as the search starts ends the run as a
// user cancel with the transform unchanged.
#include <gtest/gtest.h>

#include <cmath>

#include "registration/model/reg2d_session.h"

using namespace reg2d;

namespace {

constexpr int kW = 96, kH = 80;

// Two soft blobs; the target shows the reference content moved by (dx, dy).
std::vector<uint8_t> Blobs(double dx, double dy) {
  std::vector<uint8_t> image(size_t(kW * kH));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const double a = std::hypot(x - dx - 40.0, y - dy - 35.0), b = std::hypot(x - dx - 62.0, y - dy - 50.0);
      image[size_t(y * kW + x)] = uint8_t(20 + 150 * std::exp(-a * a / 120) + 80 * std::exp(-b * b / 40));
    }
  return image;
}

struct SearchCase {
  Reg2DSession s{nullptr};
  std::vector<uint8_t> target = Blobs(3, -2), reference = Blobs(0, 0);
  SearchPlan plan;

  SearchCase() {
    s.rotationRange = 10;
    plan = *s.PlanSearch();
  }
};

}  // namespace

TEST(Reg2DRunThreads, TheSearchFindsTheShift) {
  SearchCase r;
  std::string messages;
  const SearchRunner runner = [&](RegistrationRun run, std::string& reasons) {
    run.pollIntervalMs = 5;
    run.pump = [] { return false; };
    return RunSearchThread(run, reasons);
  };
  ASSERT_EQ(r.s.RunSearch(r.target, r.reference, kW, kH, nullptr, r.plan, runner, messages), RegRunOutcome::kSuccess)
      << messages;
  // The target maps onto the reference by the opposite of its displacement.
  EXPECT_NEAR(std::fabs(r.s.regTransform.shiftX), 3.0, 0.2);
  EXPECT_NEAR(std::fabs(r.s.regTransform.shiftY), 2.0, 0.2);
  EXPECT_NEAR(r.s.regTransform.rotation, 0.0, 0.2);
  EXPECT_EQ(r.s.regTransform.scaleX, 1.0f);
}

TEST(Reg2DRunThreads, AStopLeavesTheTransform) {
  SearchCase r;
  r.s.regTransform.shiftX = 1.5f;
  std::string messages;
  const SearchRunner runner = [&](RegistrationRun run, std::string& reasons) {
    // The frame's clear as the search starts: the search sees it at its first check.
    r.s.SetCancelFlag(1);
    run.pollIntervalMs = 1;
    return RunSearchThread(run, reasons);
  };
  EXPECT_EQ(r.s.RunSearch(r.target, r.reference, kW, kH, nullptr, r.plan, runner, messages),
            RegRunOutcome::kUserCancel);
  EXPECT_EQ(r.s.regTransform.shiftX, 1.5f);
  EXPECT_EQ(messages, "User cancel. ");
}

TEST(Reg2DRunThreads, AnRoiBeyondTheBoxIsRefusedBeforeAnyThread) {
  SearchCase r;
  const std::array<int32_t, 4> roi{10, 10, 97, 40};
  std::string messages = "earlier";
  bool ran = false;
  const SearchRunner runner = [&](RegistrationRun, std::string&) {
    ran = true;
    return RegRunOutcome::kSuccess;
  };
  EXPECT_EQ(r.s.RunSearch(r.target, r.reference, kW, kH, &roi, r.plan, runner, messages), RegRunOutcome::kFailed);
  EXPECT_EQ(messages, "ROI goes beyond the display box.\nPlease re-positioning the ROI.");
  EXPECT_FALSE(ran);
}
