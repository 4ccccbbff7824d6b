// The projections of the registration views on their worker threads: an 8-bit volume's maxima along
// the three axes, the same bytes from run to run when the volume is turned, and a stop asked from the
// progress report while the workers cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "registration/model/reg3d_session.h"
#include "loaded_channel.h"

using namespace reg3d;

namespace {

constexpr int kW = 40, kH = 36, kD = 30;

uint8_t Sample(int x, int y, int z) { return uint8_t((x * 37 + y * 11 + z * 53 + x * y * z) % 251); }

// A session whose target is one 8-bit channel, shown as projections.
struct MipSession {
  Reg3DSession s{nullptr};

  MipSession() {
    s.common = std::make_unique<ImgDscp>();
    s.common->pixelSizeX = s.common->pixelSizeY = s.common->pixelSizeZ = 0.01f;
    for (int side : {kTarget, kReference}) {
      auto ch = LoadedChannel(kW, kH, kD, 1, 0.01f);
      uint8_t* p = ch->memory.Data();
      for (int z = 0; z < kD; ++z)
        for (int y = 0; y < kH; ++y)
          for (int x = 0; x < kW; ++x) *p++ = Sample(x, y, z);
      s.side[side].files[0] = "/data/x_0000.tif";
      s.side[side].channels[0] = std::move(ch);
      s.side[side].state = 101;
    }
    s.commonMatrix = true;
    s.cursor = {kW / 2, kH / 2, kD / 2};
    s.viewKind = kMipView;
    s.refViewsStale = false;
    EXPECT_TRUE(s.AllocateViewBuffers());
  }
  std::vector<uint8_t>& View(int view) { return s.viewBuffers[kTarget][0][view]; }
  int32_t Project() {
    std::string messages;
    s.tarViewsStale = true;
    return s.UpdateViews(messages, nullptr, nullptr, nullptr);
  }
};

TEST(Reg3DViewsThreads, ProjectionsAreTheMaximaAlongEachAxis) {
  MipSession m;
  ASSERT_EQ(m.Project(), 1);
  std::vector<uint8_t> xy(size_t(kW) * kH, 0), xz(size_t(kW) * kD, 0), zy(size_t(kH) * kD, 0);
  for (int z = 0; z < kD; ++z)
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const uint8_t v = Sample(x, y, z);
        xy[size_t(y) * kW + x] = std::max(xy[size_t(y) * kW + x], v);
        xz[size_t(z) * kW + x] = std::max(xz[size_t(z) * kW + x], v);
        zy[size_t(z) * kH + y] = std::max(zy[size_t(z) * kH + y], v);
      }
  EXPECT_TRUE(std::equal(xy.begin(), xy.end(), m.View(kViewXY).begin()));
  EXPECT_TRUE(std::equal(xz.begin(), xz.end(), m.View(kViewXZ).begin()));
  EXPECT_TRUE(std::equal(zy.begin(), zy.end(), m.View(kViewZY).begin()));

  // Turned, the projections are the same bytes however the workers shared the slices.
  m.s.regTransform = RegTransform{1.5f, -2, 0.5f, 30, 20, 10, 1, 1, 1};
  ASSERT_EQ(m.Project(), 1);
  const std::vector<uint8_t> first[3] = {m.View(kViewXY), m.View(kViewXZ), m.View(kViewZY)};
  EXPECT_NE(first[0], xy);
  for (int run = 0; run < 3; ++run) {
    for (int view : {kViewXY, kViewXZ, kViewZY}) std::fill(m.View(view).begin(), m.View(view).end(), uint8_t(0));
    ASSERT_EQ(m.Project(), 1);
    for (int view : {kViewXY, kViewXZ, kViewZY}) EXPECT_EQ(m.View(view), first[view]) << view;
  }
}

TEST(Reg3DViewsThreads, AStopWhileTheWorkersCutLeavesTheViews) {
  MipSession m;
  for (int view : {kViewXY, kViewXZ, kViewZY}) std::fill(m.View(view).begin(), m.View(view).end(), uint8_t(0xA5));
  m.s.mipProgress = [](int percent) { return percent < 40; };
  EXPECT_EQ(m.Project(), 0);
  for (int view : {kViewXY, kViewXZ, kViewZY})
    EXPECT_TRUE(std::all_of(m.View(view).begin(), m.View(view).end(), [](uint8_t b) { return b == 0xA5; })) << view;
  EXPECT_TRUE(m.s.tarViewsStale);
}

}  // namespace
