// The registration views: slices of the turned and shifted target against scipy's trilinear sampling,
// projections against numpy's maxima, and the rules of which side is cut when.
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <random>

#include "platform/numbers.h"
#include "registration/model/reg3d_session.h"
#include "loaded_channel.h"
#include "test_support.h"

using namespace reg3d;

namespace {

constexpr int kW = 24, kH = 20, kD = 16;

// A loaded session of one 16-bit channel per side (or two on the target), the channel volumes the
// common matrix down-sized by `n`, filled with the same random values.
struct ViewSession {
  Reg3DSession s{nullptr};
  std::vector<uint16_t> volume;

  explicit ViewSession(int n, int targetChannels = 1) {
    std::mt19937 random(7);
    volume.resize(size_t(kW) * kH * kD);
    for (uint16_t& v : volume) v = uint16_t(random() % 4000);
    s.common = std::make_unique<ImgDscp>();
    s.common->pixelSizeX = s.common->pixelSizeY = s.common->pixelSizeZ = 0.01f;
    for (int side : {kTarget, kReference}) {
      const int count = side == kTarget ? targetChannels : 1;
      for (int k = 0; k < count; ++k) {
        auto ch = LoadedChannel(kW, kH, kD, 2, 0.01f * float(n));
        std::memcpy(ch->memory.Data(), volume.data(), volume.size() * 2);
        s.side[side].files[k] = "/data/x_0000.tif";
        s.side[side].channels[k] = std::move(ch);
      }
      s.side[side].state = 100 + count;
    }
    s.commonMatrix = true;
    s.cursor = {11, 9, 7};
    EXPECT_TRUE(s.AllocateViewBuffers());
  }
  std::vector<uint8_t>& Buffer(int side, int view) { return s.viewBuffers[side][0][view]; }
};

std::string WriteRaw(const testing_support::TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = dir.File(name);
  testing_support::WriteBytes(path, bytes.data(), bytes.size());
  return path;
}

std::vector<uint8_t> Bytes(const std::vector<uint16_t>& v) {
  std::vector<uint8_t> b(v.size() * 2);
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}

}  // namespace

TEST(Reg3DViews, IdentityProjectionsAreNumpyMaxima) {
  PK_REQUIRE_PYTHON("numpy");
  ViewSession v(1);
  v.s.viewKind = kMipView;
  int reported = 0;
  v.s.mipProgress = [&](int) { return ++reported > 0; };
  std::string messages;
  ASSERT_EQ(v.s.UpdateViews(messages, nullptr, nullptr, nullptr), 1) << messages;
  EXPECT_GT(reported, 0);
  testing_support::TempDir dir;
  const auto checked = testing_support::RunPython(R"(
import sys
import numpy as np
d, h, w = 16, 20, 24
vol = np.fromfile(sys.argv[1], dtype='<u2').reshape(d, h, w)
got = [np.fromfile(p, dtype='<u2') for p in sys.argv[2:5]]
want = [vol.max(axis=0).ravel(), vol.max(axis=1).ravel(), vol.max(axis=2).ravel()]
print(sum(int(np.count_nonzero(g != x)) for g, x in zip(got, want)))
)",
                                                  {WriteRaw(dir, "vol.raw", Bytes(v.volume)),
                                                   WriteRaw(dir, "xy.raw", v.Buffer(kTarget, kViewXY)),
                                                   WriteRaw(dir, "xz.raw", v.Buffer(kTarget, kViewXZ)),
                                                   WriteRaw(dir, "zy.raw", v.Buffer(kTarget, kViewZY))});
  ASSERT_EQ(checked.exitCode, 0) << checked.err;
  EXPECT_EQ(checked.out, "0\n");
  EXPECT_FALSE(v.s.tarViewsStale);
  EXPECT_FALSE(v.s.refViewsStale);
  // Nothing stale: nothing is cut, and nothing failed.
  reported = 0;
  EXPECT_EQ(v.s.UpdateViews(messages, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(reported, 0);
}

TEST(Reg3DViews, AStoppedProjectionLeavesTheViews) {
  ViewSession v(1);
  v.s.viewKind = kMipView;
  auto& xy = v.Buffer(kTarget, kViewXY);
  std::fill(xy.begin(), xy.end(), uint8_t(0xA5));
  // Stopped at the last report, when every slice has been projected: the views stay as they were.
  std::vector<int> reports;
  v.s.mipProgress = [&](int percent) {
    reports.push_back(percent);
    return percent < 100;
  };
  v.s.refViewsStale = false;
  std::string messages;
  EXPECT_EQ(v.s.UpdateViews(messages, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(messages, "\n Failed retrieving views for target dataset for previewing!");
  EXPECT_TRUE(std::all_of(xy.begin(), xy.end(), [](uint8_t b) { return b == 0xA5; }));
  EXPECT_TRUE(v.s.tarViewsStale);
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports.front(), 0);
  EXPECT_EQ(reports.back(), 100);
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
  EXPECT_EQ(std::adjacent_find(reports.begin(), reports.end()), reports.end());  // each percent once
  // Stopped at the first report: the same.
  v.s.mipProgress = [](int) { return false; };
  EXPECT_EQ(v.s.UpdateViews(messages, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(std::all_of(xy.begin(), xy.end(), [](uint8_t b) { return b == 0xA5; }));
  // Two channels on a side cannot be projected: that side fails by name.
  ViewSession two(1, 2);
  two.s.viewKind = kMipView;
  EXPECT_EQ(two.s.RetrieveOrthoViews(two.s.cursor, kTarget, OrientationFrame{}, nullptr, kMipView, {true, true, true}),
            0);
  EXPECT_EQ(two.s.UpdateViews(messages, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(messages, "\n Failed retrieving views for target dataset for previewing!");
}

TEST(Reg3DViews, OnlyTheTargetFollowsTheTransform) {
  ViewSession v(1);
  std::string messages;
  std::array<bool, 2> cut{};
  ASSERT_EQ(v.s.UpdateViews(messages, nullptr, nullptr, nullptr, &cut), 1);
  EXPECT_EQ(cut, (std::array<bool, 2>{true, true}));
  v.s.regTransform.alpha = 360.0f;  // a full turn is no turn
  v.s.tarViewsStale = true;
  const auto before = v.Buffer(kTarget, kViewXZ);
  ASSERT_EQ(v.s.UpdateViews(messages, nullptr, nullptr, nullptr, &cut), 1);
  EXPECT_EQ(cut, (std::array<bool, 2>{true, false}));
  EXPECT_EQ(v.Buffer(kTarget, kViewXZ), before);
  EXPECT_EQ(v.Buffer(kTarget, kViewXZ), v.Buffer(kReference, kViewXZ));
  // A new point cuts both sides and becomes the cursor.
  const std::array<int32_t, 3> point{3, 4, 5};
  ASSERT_EQ(v.s.UpdateViews(messages, &point, nullptr, nullptr, &cut), 1);
  EXPECT_EQ(cut, (std::array<bool, 2>{true, true}));
  EXPECT_EQ(v.s.cursor, point);
  // A hidden pane's view is not cut.
  auto& zy = v.Buffer(kTarget, kViewZY);
  std::fill(zy.begin(), zy.end(), uint8_t(0x5A));
  v.s.panesShown = {true, true, false};
  const std::array<int32_t, 3> other{4, 4, 5};
  ASSERT_EQ(v.s.UpdateViews(messages, &other, nullptr, nullptr), 1);
  EXPECT_TRUE(std::all_of(zy.begin(), zy.end(), [](uint8_t b) { return b == 0x5A; }));
}

// A pane hidden while a side's views change keeps that side's old view; shown again it takes the view
// anew, for both view kinds and both panes that can be hidden: the same as a session that never hid it.
TEST(Reg3DViews, APaneShownAgainTakesItsViewsAnew) {
  const struct {
    int kind;
    int view;
  } cases[] = {{kMipView, kViewZY}, {kMipView, kViewXZ}, {kNormal3D, kViewZY}, {kNormal3D, kViewXZ}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind * 10 + c.view);
    ViewSession hiding(1), shown(1);
    std::string messages;
    for (ViewSession* v : {&hiding, &shown}) {
      v->s.viewKind = c.kind;
      ASSERT_EQ(v->s.UpdateViews(messages, nullptr, nullptr, nullptr), 1) << messages;
    }
    hiding.s.panesShown[size_t(c.view)] = false;
    // The target moves (a shift, as the "^" buttons make it) and the cursor moves (both sides are cut).
    const std::array<int32_t, 3> point{5, 6, 4};
    for (ViewSession* v : {&hiding, &shown}) {
      v->s.regTransform.shiftY = 5;
      v->s.tarViewsStale = true;
      ASSERT_EQ(v->s.UpdateViews(messages, &point, nullptr, nullptr), 1) << messages;
    }
    EXPECT_NE(hiding.Buffer(kTarget, c.view), shown.Buffer(kTarget, c.view));
    hiding.s.panesShown[size_t(c.view)] = true;
    std::array<bool, 2> cut{};
    ASSERT_EQ(hiding.s.UpdateViews(messages, nullptr, nullptr, nullptr, &cut), 1) << messages;
    EXPECT_TRUE(cut[kTarget]);
    EXPECT_EQ(cut[kReference], c.kind == kNormal3D);  // the projections of the reference did not change
    for (int side : {kTarget, kReference}) EXPECT_EQ(hiding.Buffer(side, c.view), shown.Buffer(side, c.view));
  }
}

TEST(Reg3DViews, TurnedAndShiftedTargetMatchesScipy) {
  PK_REQUIRE_PYTHON("numpy", "scipy");
  for (int n : {1, 2}) {
    SCOPED_TRACE(n);
    ViewSession v(n);
    // The transform in common pixels; the cut takes it in the channels' voxels.
    const RegTransform t{2, -1, 3, 30, 20, 10, 1, 1, 1};
    v.s.regTransform = t;
    std::string messages;
    ASSERT_EQ(v.s.UpdateViews(messages, nullptr, nullptr, nullptr), 1) << messages;
    EXPECT_EQ(v.s.regTransform.shiftX, 2.0f);  // kept in common pixels
    testing_support::TempDir dir;
    const auto checked = testing_support::RunPython(R"(
import sys
import numpy as np
from scipy.ndimage import map_coordinates
from scipy.spatial.transform import Rotation
d, h, w = 16, 20, 24
vol = np.fromfile(sys.argv[1], dtype='<u2').reshape(d, h, w).astype(np.float64)
n = float(sys.argv[5])
R = Rotation.from_euler('ZXZ', [30, 20, 10], degrees=True).as_matrix()
shift = R @ (np.array([2.0, -1.0, 3.0]) / n)
vc = np.array([w / 2, h / 2, d / 2])
c = np.array([11.0, 9.0, 7.0])
cc = vc + R @ (c - vc)
sizes = {'xy': (w, h, 0, 1), 'xz': (w, d, 0, 2), 'zy': (h, d, 1, 2)}
worst, count = 0.0, 0
for name, path in zip(['xy', 'xz', 'zy'], sys.argv[2:5]):
    su, sv, a, b = sizes[name]
    U, V = R[:, a], R[:, b]
    got = np.fromfile(path, dtype='<u2').reshape(sv, su).astype(np.float64)
    i, j = np.meshgrid(np.arange(su), np.arange(sv))
    along, across = -U @ (cc - vc), -V @ (cc - vc)
    p = cc[:, None, None] - shift[:, None, None] + (along + i - su / 2) * U[:, None, None] \
        + (across + j - sv / 2) * V[:, None, None]
    inside = np.all([(p[k] >= 1) & (p[k] < [w, h, d][k] - 1) for k in range(3)], axis=0)
    want = map_coordinates(vol, [p[2], p[1], p[0]], order=1)
    if inside.any():
        worst = max(worst, float(np.abs(got - want)[inside].max()))
    count += int(inside.sum())
print(worst, count)
)",
                                                    {WriteRaw(dir, "vol.raw", Bytes(v.volume)),
                                                     WriteRaw(dir, "xy.raw", v.Buffer(kTarget, kViewXY)),
                                                     WriteRaw(dir, "xz.raw", v.Buffer(kTarget, kViewXZ)),
                                                     WriteRaw(dir, "zy.raw", v.Buffer(kTarget, kViewZY)),
                                                     std::to_string(n)});
    ASSERT_EQ(checked.exitCode, 0) << checked.err;
    size_t used = 0;
    const double worst = platform::ParseDecimal(checked.out, &used);
    EXPECT_LE(worst, 1.0) << checked.out;
    EXPECT_GT(platform::ParseInt32(checked.out.substr(used)), kW * kH) << checked.out;
  }
}

TEST(Reg3DViews, AGivenTransformIsTakenInCommonPixelsLikeTheSessionsOwn) {
  // Down-sized by 2: a transform handed in and the same transform held by the session cut alike.
  ViewSession held(2), given(2);
  const RegTransform t{4, 2, 0, 0, 0, 0, 1, 1, 1};
  held.s.regTransform = t;
  std::string messages;
  ASSERT_EQ(held.s.UpdateViews(messages, nullptr, nullptr, nullptr), 1);
  ASSERT_EQ(given.s.UpdateViews(messages, nullptr, nullptr, &t), 1);
  for (int view : {kViewXY, kViewXZ, kViewZY}) EXPECT_EQ(held.Buffer(kTarget, view), given.Buffer(kTarget, view));
  EXPECT_EQ(given.s.regTransform.shiftX, 4.0f);
  // A shift of 4 common pixels is 2 voxels: the X-Y view is the reference's moved by (2, 1).
  const auto& tar = held.Buffer(kTarget, kViewXY);
  const auto& ref = held.Buffer(kReference, kViewXY);
  auto at = [](const std::vector<uint8_t>& b, int x, int y) {
    uint16_t v;
    std::memcpy(&v, &b[2 * (size_t(y) * kW + x)], 2);
    return v;
  };
  EXPECT_EQ(at(tar, 10, 10), at(ref, 8, 9));
}
