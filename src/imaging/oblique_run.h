// The parts of an oblique cut that its vector forms share with the portable code: the cut's sampling
// plan, one output row, a run of pixels, and the x86 forms of the trilinear inside run
// (oblique_run_x86.cpp). Internal to the imaging library.
#pragma once

#include <algorithm>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#define PK_OBLIQUE_AVX2 1
#endif

namespace oblique {

struct Run {
  int32_t begin = 0;
  int32_t end = 0;
  bool Empty() const { return end <= begin; }
  Run Intersect(const Run& o) const {
    Run r{std::max(begin, o.begin), std::min(end, o.end)};
    if (r.end < r.begin) r.end = r.begin;
    return r;
  }
};

// A closed range of whole voxel indices along one axis, in dataset coordinates.
struct IndexRange {
  int64_t first = 0;
  int64_t last = -1;
};

// The sampling geometry of one cut: where pixel (0, 0) lies, the steps per column and per row in
// voxels, and the voxel ranges the volume answers.
struct Plan {
  double start[3] = {};
  double su[3] = {};
  double sv[3] = {};
  int32_t width = 0;
  int32_t height = 0;
  IndexRange voxels[3];  // trunc(origin) .. trunc(size - 1 + origin)
  IndexRange nearest[3];  // trunc(origin) .. trunc(size + origin) - 1
  int64_t steps[3] = {};  // samples from one voxel to the next along x, y, z
  bool compact = false;   // all indices fit 32-bit arithmetic
  bool vector = false;    // the inside runs may use the vector kernel
  bool vector512 = false;  // ... and its 16-lane form with 32-bit sample offsets
};

// One output row: the position of its first pixel and the step per pixel.
struct RowLine {
  double base[3];
  double step[3];
  double At(int k, int32_t i) const { return base[k] + static_cast<double>(i) * step[k]; }
};

#if PK_OBLIQUE_AVX2
// The whole inside run (every position's whole parts strictly inside the voxel ranges) with AVX2, eight
// pixels at a time. Same bytes as the portable form.
void InterpolateRunAvx2(const Plan& plan, const uint8_t* data, const RowLine& line, Run run, uint8_t* out);
void InterpolateRunAvx2(const Plan& plan, const uint16_t* data, const RowLine& line, Run run, uint16_t* out);
// The whole inside run with AVX-512 (plan.vector512). Same bytes as the portable form.
void InterpolateRunAvx512(const Plan& plan, const uint8_t* data, const RowLine& line, Run run, uint8_t* out);
void InterpolateRunAvx512(const Plan& plan, const uint16_t* data, const RowLine& line, Run run, uint16_t* out);
#endif

}  // namespace oblique
