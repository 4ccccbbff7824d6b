// The 2D engine against numpy and scipy: its cost against an independent computation of the same
// definition, and its searches on pairs that scipy.ndimage.affine_transform made with a known transform.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/numbers.h"
#include "registration/engine/rigid_reg.h"
#include "test_support.h"

namespace {

// Numbers for the oracles, free of the test's comma-decimal locale.
std::string Num(double v) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, v).ptr;
  return std::string(text, end);
}

using testing_support::ReadBytes;
using testing_support::RunPython;
using testing_support::TempDir;

// Writes target.raw and reference.raw (dtype argv[2]) of width x height into argv[1]; then prints, for
// every parameter set of argv[3] ("sx sy rot scale withScale;..."), the cost with the engine's sample
// rule, bilinear values from map_coordinates(order=1) and the bounds penalty of argv[4] (12 values).
constexpr const char* kCostScript = R"(
import sys
import numpy as np
from scipy import ndimage
out, dtype, sets, bounds = sys.argv[1], sys.argv[2], sys.argv[3], [float(v) for v in sys.argv[4].split()]
W, H = 57, 44
rng = np.random.default_rng(7)
def smooth(seed):
    r = np.random.default_rng(seed).random((H, W))
    g = ndimage.gaussian_filter(r, 3.0)
    return (g - g.min()) / (g.max() - g.min())
top = {'u8': 255, 'u16': 65535, 'f4': 1000.0}[dtype]
kind = {'u8': np.uint8, 'u16': np.uint16, 'f4': np.float32}[dtype]
tgt = (smooth(1) * top).astype(kind)
ref = (smooth(2) * top * 0.7 + smooth(1) * top * 0.3).astype(kind)
tgt.tofile(out + '/target.raw'); ref.tofile(out + '/reference.raw')
T, R = tgt.astype(np.float64), ref.astype(np.float64)
lo, hi = np.float32(bounds[:6]), np.float32(bounds[6:])
f32 = lambda v: float(np.float32(v))
def penalty(p, with_scale):
    checked = 5 if with_scale else 3
    active = any(hi[k] > lo[k] for k in range(3)) or (with_scale and hi[3] > lo[3])
    v = np.float32(1)
    if not active: return v, p
    for k in range(checked):
        w, tol = (1.0, 0.001) if k < 2 else (10.0, 1e-5)
        if abs(lo[k] - hi[k]) < tol:
            if abs(p[k] - lo[k]) > tol: v += np.float32(max(1.0, w * abs(p[k] - lo[k]))); p[k] = f32(lo[k])
        elif p[k] < lo[k]: v += np.float32(max(1.0, w * (lo[k] - p[k]))); p[k] = f32(lo[k])
        elif p[k] > hi[k]: v += np.float32(max(1.0, w * (p[k] - hi[k]))); p[k] = f32(hi[k])
    return v, p
for s in sets.split(';'):
    sx, sy, rot, scale, ws = [float(v) for v in s.split()]
    p = [f32(sx), f32(sy), f32(rot), f32(scale) if ws else 1.0, f32(scale) if ws else 1.0]
    v, p = penalty(p, ws)
    th = p[2] * 3.1415926 / 180.0
    c, s_ = f32(np.cos(th)), f32(np.sin(th))
    tc = ((W - 1) / 2, (H - 1) / 2)
    u, vv = np.meshgrid(np.arange(W // 4, W // 4 + W // 2), np.arange(H // 4, H // 4 + H // 2))
    ru, rv = u - tc[0], vv - tc[1]
    X = tc[0] + (c * ru + s_ * rv) / p[3] - (p[0] * c + p[1] * s_)
    Y = tc[1] + (-s_ * ru + c * rv) / p[4] - (p[1] * c - p[0] * s_)
    m = (X >= 0) & (Y > 0) & (np.floor(X) < W - 1) & (np.floor(Y) < H - 1)
    sample = ndimage.map_coordinates(T, [Y[m], X[m]], order=1)
    d = R[vv[m], u[m]] - sample
    print(repr(float(np.float32(np.mean(d * d)) * v)) if m.any() else 'none')
)";

struct CostCase {
  float sx, sy, rot, scale;
  bool withScale;
};

TEST(RigidRegOracle, CostAgreesWithNumpyForEveryPixelType) {
  PK_REQUIRE_PYTHON("numpy", "scipy");
  const CostCase cases[] = {{0, 0, 0, 1, false},       {2.3f, -1.7f, 3.5f, 1, false}, {-4.2f, 0.6f, -7, 1, false},
                            {1.1f, 2.2f, 4, 1.07f, true}, {0.5f, -0.5f, -2, 0.93f, true}, {12, 0, 0, 1, false},
                            {0, -11.5f, 15, 1, false},  {0, 0, 0, 1.3f, true},        {3, 1, -12, 0.7f, true}};
  // shifts +-10, rotation +-10 degrees, scales 0.8 .. 1.2
  const float bounds[12] = {-10, -10, -10, 0.8f, 0.8f, 0, 10, 10, 10, 1.2f, 1.2f, 0};
  std::string sets, boundText;
  for (const CostCase& c : cases)
    sets += (sets.empty() ? "" : ";") + Num(c.sx) + " " + Num(c.sy) + " " + Num(c.rot) + " " + Num(c.scale) + " " +
            (c.withScale ? "1" : "0");
  for (const float b : bounds) boundText += Num(b) + " ";
  struct Type {
    const char* name;
    int32_t bytes;
  };
  for (const Type type : {Type{"u8", 1}, Type{"u16", 2}, Type{"f4", 4}}) {
    SCOPED_TRACE(type.name);
    TempDir dir;
    const auto oracle = RunPython(kCostScript, {dir.Path(), type.name, sets, boundText});
    ASSERT_EQ(oracle.exitCode, 0) << oracle.err;
    const auto target = ReadBytes(dir.File("target.raw"));
    const auto reference = ReadBytes(dir.File("reference.raw"));
    cRigidReg reg;
    ASSERT_TRUE(reg.Initialize(target.data(), reference.data(), type.bytes, 57, 44, 1, 57, 44, 1, false, false));
    ASSERT_TRUE(reg.Set4XYT(28, 21.5f, 28, 21.5f, 1, 1));
    ASSERT_TRUE(reg.InitSearch(1, nullptr, nullptr, bounds));
    std::istringstream expected(oracle.out);
    for (const CostCase& c : cases) {
      std::string want;
      ASSERT_TRUE(expected >> want);
      float cost = 0;
      ASSERT_TRUE(reg.ComputeCost(cost, c.sx, c.sy, c.rot, c.scale, c.scale, c.withScale, true));
      const double w = platform::ParseDecimal(want);
      EXPECT_NEAR(cost, w, 1e-5 * w) << c.sx << " " << c.sy << " " << c.rot << " " << c.scale;
    }
  }
}

// reference.raw: a smooth 128 x 128 float image; target.raw: the reference moved so that the engine's
// transform (shift, rotation in degrees, scale) maps it back: target(t) = reference(c + S (R^T (t - c) + shift)).
constexpr const char* kPairScript = R"(
import sys
import numpy as np
from scipy import ndimage
out, sx, sy, deg, S = sys.argv[1], *[float(v) for v in sys.argv[2:6]]
N = 128
rng = np.random.default_rng(3)
ref = ndimage.gaussian_filter(rng.random((N, N)), 4.0)
ref = (ref - ref.min()) / (ref.max() - ref.min()) * 255.0
th = np.radians(deg)
c, s = np.cos(th), np.sin(th)
matrix = np.array([[S * c, S * s], [-S * s, S * c]])   # (y, x) order
centre = np.array([(N - 1) / 2, (N - 1) / 2])
offset = centre + S * np.array([sy, sx]) - matrix @ centre
tgt = ndimage.affine_transform(ref, matrix, offset=offset, order=3, mode='nearest')
ref.astype(np.float32).tofile(out + '/reference.raw')
tgt.astype(np.float32).tofile(out + '/target.raw')
)";

TEST(RigidRegOracle, SearchesRecoverKnownTransforms) {
  PK_REQUIRE_PYTHON("numpy", "scipy");
  struct Case {
    float scale;
    bool withScale;
  };
  for (const Case c : {Case{1.0f, false}, Case{1.05f, true}}) {
    SCOPED_TRACE(c.withScale ? "RegXYTS" : "RegXYT");
    TempDir dir;
    const auto made = RunPython(kPairScript, {dir.Path(), "5", "-3", "2", Num(c.scale)});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const auto target = ReadBytes(dir.File("target.raw"));
    const auto reference = ReadBytes(dir.File("reference.raw"));
    // The search on one worker and on four: the rows' sums are added in row order either way, so every
    // cost, and with it the whole search, is the same.
    std::vector<float> found[2];
    std::string logs[2];
    for (const int32_t threads : {1, 4}) {
      cRigidReg reg;
      reg.SetCostThreads(threads);
      ASSERT_TRUE(reg.Initialize(target.data(), reference.data(), 4, 128, 128, 1, 128, 128, 1, false, false));
      ASSERT_TRUE(reg.Set4XYT(63.5f, 63.5f, 63.5f, 63.5f, 1, 1));
      const double start[6] = {0, 0, 0, 1, 1, 0};
      const float bounds[12] = {-20, -20, -10, 0.8f, 0.8f, 0, 20, 20, 10, 1.2f, 1.2f, 0};
      ASSERT_TRUE(reg.InitSearch(1, start, nullptr, bounds));
      float sx = 0, sy = 0, rot = 0, scale = 1, cost = -1;
      std::string& log = logs[threads == 1 ? 0 : 1];
      const bool ok = c.withScale
                          ? reg.RegXYTS(log, &sx, &sy, &rot, &scale, 20, 20, 10, 0.2f, &cost, nullptr, nullptr)
                          : reg.RegXYT(log, &sx, &sy, &rot, 20, 20, 10, &cost, nullptr, nullptr);
      ASSERT_TRUE(ok);
      EXPECT_NEAR(sx, 5.0, 0.05) << log;
      EXPECT_NEAR(sy, -3.0, 0.05) << log;
      EXPECT_NEAR(rot, 2.0, 0.05) << log;
      EXPECT_NEAR(scale, c.scale, 0.001) << log;
      found[threads == 1 ? 0 : 1] = {sx, sy, rot, scale, cost};
    }
    EXPECT_EQ(found[0], found[1]);
    EXPECT_EQ(logs[0], logs[1]);
  }
}

}  // namespace
