// The 3D engine against numpy and scipy: its cost against sampling the target at t = c + R (r - c - p)
// with map_coordinates(order=1), and its search and the search's stages on a pair that scipy made with a
// known transform.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/orientation_frame.h"
#include "platform/numbers.h"
#include "registration/engine/rigid_reg3d.h"
#include "test_support.h"
#include "volume_fixtures.h"

namespace {

using testing_support::ReadBytes;
using testing_support::RunPython;
using testing_support::TempDir;

std::string Num(double v) {
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

constexpr int32_t kW = 26, kH = 24, kD = 22;

// argv: folder, target dtype, reference dtype, box "w h d x0 y0 z0", bounds (12), parameter sets
// "p0 .. p5;...". Writes target.raw and reference.raw (smooth, zero within 3 voxels of every face) and
// prints one cost per set.
constexpr const char* kCostScript = R"(
import sys
import numpy as np
from scipy import ndimage
from scipy.spatial.transform import Rotation
out, tdt, rdt = sys.argv[1:4]
w, h, d, x0, y0, z0 = [int(v) for v in sys.argv[4].split()]
bounds = np.float32([float(v) for v in sys.argv[5].split()])
W, H, D = 26, 24, 22
def smooth(seed, top):
    g = ndimage.gaussian_filter(np.random.default_rng(seed).random((D, H, W)), 2.0)
    g = (g - g.min()) / (g.max() - g.min()) * top
    g[:3], g[-3:], g[:, :3], g[:, -3:], g[:, :, :3], g[:, :, -3:] = 0, 0, 0, 0, 0, 0
    return g
kind = {'u8': (np.uint8, 255), 'u16': (np.uint16, 65535)}
tgt = smooth(5, kind[tdt][1]).astype(kind[tdt][0])
ref = smooth(6, kind[rdt][1]).astype(kind[rdt][0])
tgt.tofile(out + '/target.raw'); ref.tofile(out + '/reference.raw')
refv = ref.astype(np.int64)
if tdt == 'u8' and rdt == 'u16': refv = refv >> 8
if tdt == 'u16' and rdt == 'u8': refv = refv << 8
c = np.array([W / 2, H / 2, D / 2])
lo, hi = bounds[:6], bounds[6:]
for s in sys.argv[6].split(';'):
    p = [float(v) for v in s.split()]
    G = np.float32(1)
    if any(hi[k] > lo[k] for k in range(6)):
        for k in range(6):
            wt, tol = (1.0, 0.001) if k < 3 else (10.0, 1e-4)
            if abs(lo[k] - hi[k]) < tol:
                if abs(p[k] - lo[k]) > tol: G += np.float32(wt * abs(p[k] - lo[k])); p[k] = float(lo[k])
            elif p[k] < lo[k]: G += np.float32(wt * (lo[k] - p[k])); p[k] = float(lo[k])
            elif p[k] > hi[k]: G += np.float32(wt * (p[k] - hi[k])); p[k] = float(hi[k])
    R = Rotation.from_euler('ZXZ', p[3:], degrees=True).as_matrix()
    z, y, x = np.meshgrid(np.arange(z0, z0 + d), np.arange(y0, y0 + h), np.arange(x0, x0 + w), indexing='ij')
    r = np.stack([x, y, z], axis=-1).astype(np.float64)
    t = c + (r - c - np.array(p[:3])) @ R.T
    v = ndimage.map_coordinates(tgt.astype(np.float64), [t[..., 2], t[..., 1], t[..., 0]], order=1, cval=0.0)
    v = np.floor(v + 0.5)
    diff = v - refv[z, y, x]
    per_slice = (diff * diff).reshape(d, -1).mean(axis=1)
    print(repr(float(per_slice.sum() * float(G) / d)))
)";

template <class Sample>
std::unique_ptr<VolumeBuffer> Load(const std::string& path) {
  return VolumeFromBytes<Sample>(kW, kH, kD, ReadBytes(path));
}

TEST(RigidReg3DOracle, CostAgreesWithNumpyAndDoesNotDependOnTheWorkers) {
  PK_REQUIRE_PYTHON("numpy", "scipy");
  const std::vector<std::vector<double>> sets = {{0, 0, 0, 0, 0, 0},         {1.3, -0.7, 0.4, 5, 3, -2},
                                                 {-2.1, 1.5, -0.8, 350, 8, 12}, {0.5, 0.5, 0.5, 30, 20, 10},
                                                 {4, 0, 0, 0, 0, 0},          {0, -1, 0, 0, 0, 370}};
  const float bounds[12] = {-3, -3, -3, -360, -360, -360, 3, 3, 3, 360, 360, 360};
  std::string setText, boundText;
  for (const auto& s : sets) {
    setText += setText.empty() ? "" : ";";
    for (const double v : s) setText += Num(v) + " ";
  }
  for (const float b : bounds) boundText += Num(b) + " ";
  struct Box {
    int32_t w, h, d, x0, y0, z0;
  };
  struct Mix {
    const char *target, *reference;
  };
  for (const Box box : {Box{15, 13, 9, 5, 6, 7}, Box{16, 12, 10, 4, 5, 6}})
    for (const Mix mix : {Mix{"u8", "u8"}, Mix{"u16", "u16"}, Mix{"u16", "u8"}, Mix{"u8", "u16"}}) {
      SCOPED_TRACE(std::string(mix.target) + " " + mix.reference + " box " + std::to_string(box.w));
      TempDir dir;
      const std::string boxText = std::to_string(box.w) + " " + std::to_string(box.h) + " " + std::to_string(box.d) +
                                  " " + std::to_string(box.x0) + " " + std::to_string(box.y0) + " " +
                                  std::to_string(box.z0);
      const auto oracle = RunPython(kCostScript, {dir.Path(), mix.target, mix.reference, boxText, boundText, setText});
      ASSERT_EQ(oracle.exitCode, 0) << oracle.err;
      const bool t16 = std::string(mix.target) == "u16", r16 = std::string(mix.reference) == "u16";
      const auto target = t16 ? Load<uint16_t>(dir.File("target.raw")) : Load<uint8_t>(dir.File("target.raw"));
      const auto reference =
          r16 ? Load<uint16_t>(dir.File("reference.raw")) : Load<uint8_t>(dir.File("reference.raw"));
      cRigidReg3D engine;
      ASSERT_TRUE(engine.Initialize(t16 ? nullptr : target.get(), t16 ? target.get() : nullptr,
                                    r16 ? nullptr : reference.get(), r16 ? reference.get() : nullptr, 80, 80, 80));
      ASSERT_TRUE(engine.SetActiveRegion(box.w, box.h, box.d, box.x0, box.y0, box.z0, 1));
      ASSERT_TRUE(engine.InitSearch(1, nullptr, nullptr, bounds));
      std::istringstream expected(oracle.out);
      for (const auto& s : sets) {
        std::string want;
        ASSERT_TRUE(expected >> want);
        const double w = platform::ParseDecimal(want);
        std::vector<double> p = s, q = s;
        float serial = 0, parallel = 0;
        engine.SetCostThreads(1);
        ASSERT_TRUE(engine.ComputeCost(serial, p.data()));
        engine.SetCostThreads(4);
        ASSERT_TRUE(engine.ComputeCost(parallel, q.data()));
        EXPECT_NEAR(serial, w, 1e-4 * w) << s[0] << " " << s[3] << " " << s[5];
        EXPECT_EQ(serial, parallel);
      }
    }
}

// reference.raw: a 64^3 16-bit phantom (nested smooth ellipsoids and small spheres); target.raw: the
// phantom moved so that the engine's transform (shift p, z-x-z angles) maps it back:
// target(t) = reference(c + p + R^T (t - c)). With a tilt of only 5 degrees, alpha - gamma moves the
// volume by less than a tenth of a voxel per degree; 8-bit rounding noise would hide that, 16 bits do not.
constexpr const char* kPairScript = R"(
import sys
import numpy as np
from scipy import ndimage
from scipy.spatial.transform import Rotation
out = sys.argv[1]
p = np.array([float(v) for v in sys.argv[2:5]]); angles = [float(v) for v in sys.argv[5:8]]
N = 64
z, y, x = np.mgrid[0:N, 0:N, 0:N].astype(np.float64)
c = N / 2
def ellipsoid(cx, cy, cz, a, b, e):
    return (((x - cx) / a) ** 2 + ((y - cy) / b) ** 2 + ((z - cz) / e) ** 2) <= 1
vol = np.zeros((N, N, N))
vol[ellipsoid(c, c, c, 22, 17, 14)] = 90
vol[ellipsoid(c + 3, c - 2, c + 1, 13, 9, 8)] = 170
vol[ellipsoid(c - 4, c + 3, c - 2, 5, 6, 4)] = 240
for sx, sy, sz in ((c + 10, c + 6, c - 5), (c - 12, c - 5, c + 4), (c + 4, c - 10, c + 8)):
    vol[ellipsoid(sx, sy, sz, 3, 3, 3)] = 30
vol = ndimage.gaussian_filter(vol, 1.5)
R = Rotation.from_euler('ZXZ', angles, degrees=True).as_matrix()
t = np.stack([x, y, z], axis=-1) - c
r = c + p + t @ R        # R^T (t - c) for every voxel
moved = ndimage.map_coordinates(vol, [r[..., 2], r[..., 1], r[..., 0]], order=3, cval=0.0)
np.clip(np.floor(vol * 256 + 0.5), 0, 65535).astype(np.uint16).tofile(out + '/reference.raw')
np.clip(np.floor(moved * 256 + 0.5), 0, 65535).astype(np.uint16).tofile(out + '/target.raw')
)";

// The scipy pair of a known transform, and an engine over it searching the central 80 % within shifts
// of +-50 and any angles.
struct KnownPair {
  static constexpr double kTruth[6] = {2.5, -1.5, 1.0, 10.0, 5.0, 3.0};
  TempDir dir;
  std::unique_ptr<VolumeBuffer> target, reference;
  cRigidReg3D engine;

  bool Make() {
    const auto made = RunPython(kPairScript, {dir.Path(), "2.5", "-1.5", "1", "10", "5", "3"});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    if (made.exitCode != 0) return false;
    target = VolumeFromBytes<uint16_t>(64, 64, 64, ReadBytes(dir.File("target.raw")));
    reference = VolumeFromBytes<uint16_t>(64, 64, 64, ReadBytes(dir.File("reference.raw")));
    const float bounds[12] = {-50, -50, -50, -360, -360, -360, 50, 50, 50, 360, 360, 360};
    return engine.Initialize(nullptr, target.get(), nullptr, reference.get(), 80, 80, 80) &&
           engine.InitSearch(1, nullptr, nullptr, bounds);
  }
};

// The largest distance between where two parameter sets put the corners of the 64^3 volume
// (t = c + R (r - c - p), c = 32).
double CornerDistance(const double* a, const double* b) {
  double worst = 0;
  for (int corner = 0; corner < 8; ++corner) {
    const Vector3 r{corner & 1 ? 63.0f : 0.0f, corner & 2 ? 63.0f : 0.0f, corner & 4 ? 63.0f : 0.0f};
    Vector3 t[2];
    for (int k = 0; k < 2; ++k) {
      const double* p = k == 0 ? a : b;
      OrientationFrame frame;
      frame.SetEulerAngles(float(p[3]), float(p[4]), float(p[5]));
      t[k] = frame.FrameToWorld({r.x - 32 - float(p[0]), r.y - 32 - float(p[1]), r.z - 32 - float(p[2])});
    }
    worst = std::max(worst, double(std::hypot(t[0].x - t[1].x, t[0].y - t[1].y, t[0].z - t[1].z)));
  }
  return worst;
}

// The whole search (at half resolution first, the box being large enough), on one worker and on four:
// the same transform to the last bit.
TEST(RigidReg3DOracle, SearchRecoversAKnownTransform) {
  PK_REQUIRE_PYTHON("numpy", "scipy");
  KnownPair pair;
  ASSERT_TRUE(pair.Make());
  float results[2][6];
  for (const int32_t workers : {1, 4}) {
    pair.engine.SetCostThreads(workers);
    float* result = results[workers == 1 ? 0 : 1];
    float cost = -1;
    std::string log;
    ASSERT_TRUE(pair.engine.RegXYZABG(log, result, &cost, nullptr, nullptr, nullptr, nullptr, 1));
    EXPECT_NE(log.find("\n Start Loop: 1. "), std::string::npos) << log;
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(result[k], KnownPair::kTruth[k], 0.1) << k << log;
  }
  EXPECT_EQ(std::vector<float>(results[0], results[0] + 6), std::vector<float>(results[1], results[1] + 6));
}

// The stages on their own: the half-resolution one lands within a voxel of the known transform, and
// the full-resolution one from there ends where it ends when started at the known transform itself.
TEST(RigidReg3DOracle, HalfResolutionStageLandsNearAndTheFullStageFinishesAlike) {
  PK_REQUIRE_PYTHON("numpy", "scipy");
  KnownPair pair;
  ASSERT_TRUE(pair.Make());
  const double zero[6] = {0, 0, 0, 0, 0, 0};
  cRigidReg3D::StageResult coarse, fromCoarse, fromTruth;
  ASSERT_TRUE(pair.engine.SearchStage(cRigidReg3D::Stage::kCoarse, zero, {}, coarse));
  EXPECT_LT(CornerDistance(coarse.found.data(), KnownPair::kTruth), 1.0);
  ASSERT_TRUE(pair.engine.SearchStage(cRigidReg3D::Stage::kFull, coarse.found.data(), {}, fromCoarse));
  ASSERT_TRUE(pair.engine.SearchStage(cRigidReg3D::Stage::kFull, KnownPair::kTruth, {}, fromTruth));
  EXPECT_LT(CornerDistance(fromCoarse.found.data(), fromTruth.found.data()), 0.05);
  EXPECT_NEAR(fromCoarse.cost, fromTruth.cost, 1e-3 * fromTruth.cost);
}

}  // namespace
