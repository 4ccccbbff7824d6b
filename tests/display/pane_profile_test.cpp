// Profiles of a pane along one image row: the held source with its value mapping, the layers of blend
// mode with their data windows and the target transform, and the comparison image levelled against
// the shown one.
#include <gtest/gtest.h>

#include <vector>

#include "display/pane_profile.h"
#include "ui/curve.h"

namespace {

constexpr int kW = 20, kH = 10, kRow = 5;
constexpr int kN = kW - 1;  // samples along a line of 19 pixels, one per pixel from its start
const IPoint kFrom{0, kRow}, kTo{kW - 1, kRow};

// A pane of 20 x 10 pixels.
struct ProfilePane {
  ImagePaneModel pane;
  CCurve profile, compare;
  std::array<CCurve, 3> channels;
  ProfilePane() {
    pane.dib.Create(ISize{kW, kH}, 8, kColorMapGrey, 0, 255, -1, -1, 50, 0, nullptr);
    pane.pProfileCurve = &profile;
    pane.iProfileHalfWidth = 0;
    pane.bBilinear = 1;
  }
};

// Every row of an image of kW x kH holds f(x).
template <class T, class F>
std::vector<T> Columns(F f) {
  std::vector<T> out(size_t(kW * kH));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) out[size_t(y * kW + x)] = T(f(x));
  return out;
}

}  // namespace

TEST(PaneProfile, HeldSourceThroughTheValueMapping) {
  ProfilePane p;
  p.pane.pSource16 = std::make_unique<CImg16>(kW, kH, 4);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) p.pane.pSource16->m_rows[y][x] = uint16_t(100 * x);
  p.pane.SetValueMapping(1, 0.5f, -10);
  ASSERT_TRUE(UpdatePaneProfile(p.pane, kFrom, kTo, nullptr));
  ASSERT_EQ(p.profile.nPoints, kN);
  for (int i = 0; i < kN; ++i) EXPECT_FLOAT_EQ(p.profile.pY[i], 50.0f * float(i) - 10) << i;
}

TEST(PaneProfile, BlendModeSamplesTheLayersThroughTheirWindows) {
  ProfilePane p;
  ImagePaneModel& m = p.pane;
  const std::vector<uint16_t> reference = Columns<uint16_t>([](int x) { return 1000 + 100 * x; });
  const std::vector<uint8_t> grey = Columns<uint8_t>([](int x) { return 10 * x; });
  const void* ref[1] = {reference.data()};
  const void* tar[3] = {grey.data(), grey.data(), grey.data()};
  ASSERT_TRUE(m.LoadLayer(3, kW, kH, kLayerPalette8, tar, nullptr, false, true));
  ASSERT_TRUE(m.LoadLayer(1, kW, kH, kLayer16, ref, nullptr, true, false));
  m.dib.Create(ISize{kW, kH}, 24, kColorMapGrey, 0, 255, -1, -1, 50, 0, nullptr);  // loading cleared it
  m.reference.settings[0].iLow = 1000;
  m.reference.settings[0].iHigh = 3000;
  m.target.settings[0] = ChannelSetting{0, 255, 0, 255, 0, 50, 0};   // the full range: raw bytes
  m.target.settings[1] = ChannelSetting{50, 150, 0, 255, 0, 50, 0};  // a window
  m.reference.weights[0] = m.target.weights[0] = m.target.weights[1] = 1;
  m.target.weights[2] = 0;
  for (size_t i = 0; i < 3; ++i) m.pChannelCurves[i] = &p.channels[i];
  m.bLayerMode = 1;
  m.iLayerSelection = MakeLayerSelection(2, 0);
  m.targetXform.fShiftX = 2;  // the target is sampled where the display shows it
  ASSERT_TRUE(UpdatePaneProfile(m, kFrom, kTo, nullptr));
  ASSERT_EQ(p.profile.nPoints, kN);
  ASSERT_EQ(p.channels[0].nPoints, kN);
  ASSERT_EQ(p.channels[1].nPoints, kN);
  EXPECT_FALSE(p.channels[2].HasPoints());  // no weight, no curve
  for (int i = 0; i < kN; ++i) EXPECT_FLOAT_EQ(p.profile.pY[i], 100.0f * float(i) * 255 / 2000) << i;
  for (int i = 2; i < kN; ++i) {
    const float v = 10.0f * float(i - 2);
    EXPECT_FLOAT_EQ(p.channels[0].pY[i], v) << i;
    EXPECT_FLOAT_EQ(p.channels[1].pY[i], v > 150 ? 255 : v < 50 ? 0 : (v - 50) * 255 / 100) << i;
  }
  // Outside blend mode the channel curves are emptied and the display is sampled.
  m.iLayerSelection = MakeLayerSelection(0, 0);
  ASSERT_TRUE(UpdatePaneProfile(m, kFrom, kTo, nullptr));
  EXPECT_FALSE(p.channels[0].HasPoints());
}

TEST(PaneProfile, ComparisonProfilesAreLevelledByTheirMaxima) {
  struct Case {
    float shownMax, compareMax;  // the two images' largest value
    bool compareShown;
    float profileFactor, compareFactor;
  };
  const Case cases[] = {
      {100, 200, false, 2.0f, 1.0f},   // the comparison is higher: the profile is raised
      {200, 100, false, 1.0f, 2.0f},   // the profile is higher: the comparison is raised
      {100, 104, false, 1.0f, 1.0f},   // within 5 %: left alone
      {100, 200, true, 1.0f, 1.0f},    // the comparison image is the one shown
      {0, 200, false, 1.0f, 1.0f},     // an empty profile is not scaled
  };
  for (const Case& c : cases) {
    ProfilePane p;
    p.pane.bCompareMode = 1;
    p.pane.bCompareShown = uint8_t(c.compareShown);
    p.pane.pCompareCurve = &p.compare;
    // Small values with one peak at x = 9 (none in an empty image).
    const auto value = [](int x, float peak) { return peak == 0 ? 0.0f : x == 9 ? peak : float(x + 1); };
    for (int y = 0; y < kH; ++y) {
      uint8_t* row = p.pane.dib.Pixels() + size_t(y) * p.pane.dib.GetRowBytes();
      for (int x = 0; x < kW; ++x) row[x] = uint8_t(value(x, c.shownMax));
    }
    p.pane.pCompareImage = std::make_unique<CImg8>(kW, kH, 4);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) p.pane.pCompareImage->m_rows[y][x] = uint8_t(value(x, c.compareMax));
    ASSERT_TRUE(UpdatePaneProfile(p.pane, kFrom, kTo, nullptr));
    ASSERT_EQ(p.compare.nPoints, kN);
    for (int i = 0; i < kN; ++i) {
      EXPECT_FLOAT_EQ(p.profile.pY[i], value(i, c.shownMax) * c.profileFactor) << i;
      EXPECT_FLOAT_EQ(p.compare.pY[i], value(i, c.compareMax) * c.compareFactor) << i;
    }
  }
}
