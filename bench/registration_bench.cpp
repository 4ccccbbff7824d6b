// Rigid registration on a phantom pair, from the identity, as the registration panes set it up.
//
// 3D: a 192^3 8-bit phantom (nested ellipsoids, a few small spheres, noise) and the same phantom turned
// by 7 degrees about a tilted axis and shifted by about 5 voxels; RegXYZABG with the true-3D run's
// set-up (box of the central 80 %, shifts +-50, angles +-360). 2D: the phantom's central slice made at
// 512 x 512 and the same slice turned by 7 degrees and shifted by about 5 pixels; RegXYT as the 2D pane
// runs it (central 80 %, shifts +-50, rotation +-45).
//
// Each benchmark also reports the largest displacement error over the corners of the volume (image)
// against the known transform, in voxels. The pairs are written as MetaImage files into
// $PALLASKOP_BENCH_DATA (default $TMPDIR/pallaskop-bench-registration), where registration_ref.py
// registers them with elastix (rigid Euler transform, mean squares, 3 resolutions, 8 threads).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "imaging/orientation_frame.h"
#include "registration/engine/rigid_reg.h"
#include "registration/engine/rigid_reg3d.h"
#include "registration_pairs.h"

namespace {

using namespace registration_bench;

struct Pair3D {
  VolumeBuffer reference{kN, kN, kN, 4, 0, 0, 0, kN, kN, kN, 1};
  VolumeBuffer moving{kN, kN, kN, 4, 0, 0, 0, kN, kN, kN, 1};
  Matrix3 rotation = AxisAngle(kAxis, kDegrees);
};

const Pair3D& ThePair3D() {
  static Pair3D* pair = [] {
    auto* p = new Pair3D;
    const double c = kN / 2.0;
    for (int32_t z = 0; z < kN; ++z)
      for (int32_t y = 0; y < kN; ++y) {
        uint8_t* ref = p->reference.Row<uint8_t>(y, z);
        uint8_t* mov = p->moving.Row<uint8_t>(y, z);
        for (int32_t x = 0; x < kN; ++x) {
          const uint32_t index = (uint32_t(z) * kN + y) * kN + x;
          ref[x] = Noisy(Phantom(x, y, z), index);
          // moving(t) = phantom(c + p + R^T (t - c))
          const double t[3] = {x - c, y - c, z - c};
          double r[3];
          p->rotation.ApplyTransposed(t, r);
          mov[x] = Noisy(Phantom(c + kShift[0] + r[0], c + kShift[1] + r[1], c + kShift[2] + r[2]), index ^ 0x9E3779B9u);
        }
      }
    const size_t rows = size_t(kN) * kN;
    WriteMetaImage("fixed3d", {kN, kN, kN}, p->reference.m_data, kN, rows, p->reference.m_stride);
    WriteMetaImage("moving3d", {kN, kN, kN}, p->moving.m_data, kN, rows, p->moving.m_stride);
    return p;
  }();
  return *pair;
}

void BM_Rigid3D(benchmark::State& state) {
  const Pair3D& pair = ThePair3D();
  double error = 0, evaluations = 0;
  for (auto _ : state) {
    cRigidReg3D engine;
    const float bounds[12] = {-50, -50, -50, -360, -360, -360, 50, 50, 50, 360, 360, 360};
    float result[6] = {0}, cost = 0;
    std::string log;
    if (!engine.Initialize(&pair.moving, nullptr, &pair.reference, nullptr, 80, 80, 80) ||
        !engine.InitSearch(1, nullptr, nullptr, bounds) ||
        !engine.RegXYZABG(log, result, &cost, nullptr, nullptr, nullptr, nullptr, 1)) {
      state.SkipWithError("registration refused");
      return;
    }
    error = CornerError3D(result);
    evaluations = engine.Evaluations();
  }
  state.counters["error_voxels"] = error;
  state.counters["cost_evaluations"] = evaluations;
}

void BM_Rigid2D(benchmark::State& state) {
  const Pair2D& pair = ThePair2D();
  double error = 0;
  for (auto _ : state) {
    cRigidReg engine;
    const int32_t w = kSide2D, h = kSide2D;
    const double start[6] = {0, 0, 0, 1, 1, 0};
    const float bounds[12] = {-50, -50, -45, 1, 1, 0, 50, 50, 45, 1, 1, 0};
    float sx = 0, sy = 0, rot = 0, cost = 0;
    std::string log;
    if (!engine.Initialize(pair.moving.data(), pair.reference.data(), 1, w, h, 1, w, h, 1, false, false) ||
        !engine.SetActiveRegion(w * 8 / 10, h * 8 / 10, w / 10, h / 10, 1, 0) ||
        !engine.Set4XYT((w - 1) / 2.0f, (h - 1) / 2.0f, (w - 1) / 2.0f, (h - 1) / 2.0f, 1, 1) ||
        !engine.InitSearch(1, start, nullptr, bounds) ||
        !engine.RegXYT(log, &sx, &sy, &rot, 50, 50, 45, &cost, nullptr, nullptr)) {
      state.SkipWithError("registration refused");
      return;
    }
    error = CornerError2D(sx, sy, rot);
  }
  state.counters["error_pixels"] = error;
}

BENCHMARK(BM_Rigid3D)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Rigid2D)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
