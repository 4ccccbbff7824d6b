// The half-resolution copies the 3D search starts on, and the progress cells of its stages.
#include <algorithm>
#include <cmath>

#include "registration/engine/rigid_reg3d.h"

namespace {

// Whole and even: the copy's first voxel then lies on a whole voxel of its own grid.
bool EvenWhole(float origin) { return origin == 2.0f * std::floor(origin * 0.5f); }

// The box of half-resolution voxels whose blocks lie wholly inside the box.
cRigidReg3D::Box HalfBox(const cRigidReg3D::Box& b) {
  // Rounding the start up drops a half voxel whose block begins before the box: x0 3 and w 34 give
  // x0 2 and width 37 / 2 - 2 = 16, so voxel 1 (full voxels 2 and 3) and voxel 18 (36 and 37) are
  // left out.
  const int32_t x0 = (b.x0 + 1) / 2, y0 = (b.y0 + 1) / 2, z0 = (b.z0 + 1) / 2;
  return {x0, y0, z0, (b.x0 + b.w) / 2 - x0, (b.y0 + b.h) / 2 - y0, (b.z0 + b.d) / 2 - z0};
}

}  // namespace

template <class Sample>
bool HalveVolume(const VolumeBuffer& volume, VolumeBuffer& half) {
  // Sizes round down, so an odd last row, column or slice of the volume has no half voxel.
  const int32_t w = volume.m_width / 2, h = volume.m_height / 2, d = volume.m_depth / 2;
  if (w < 1 || h < 1 || d < 1 || volume.m_channels != 1 || volume.m_data == nullptr) return false;
  if (!half.AllocateVolume<Sample>(d, w, h, 4, volume.m_originX * 0.5f, volume.m_originY * 0.5f,
                                   volume.m_originZ * 0.5f, std::max(volume.m_fullWidth / 2, w),
                                   std::max(volume.m_fullHeight / 2, h), std::max(volume.m_fullDepth / 2, d), 1))
    return false;
  // Full-resolution voxel x stands at (x - 0.5) / 2 here, and the centre follows the same rule so
  // that ComputeCost can halve shifts.
  half.m_centreX = (volume.m_centreX - 0.5f) * 0.5f;
  half.m_centreY = (volume.m_centreY - 0.5f) * 0.5f;
  half.m_centreZ = (volume.m_centreZ - 0.5f) * 0.5f;
  half.m_ratioYX = volume.m_ratioYX;
  half.m_ratioZX = volume.m_ratioZX;
  // Each copy voxel spans two of the volume's.
  half.m_pixelSize = volume.m_pixelSize * 2.0f;
  for (int32_t z = 0; z < d; ++z)
    for (int32_t y = 0; y < h; ++y) {
      // The two rows in y and the two slices in z whose columns 2x and 2x + 1 form each 2 x 2 x 2
      // block.
      const Sample* rows[4] = {volume.Row<Sample>(2 * y, 2 * z), volume.Row<Sample>(2 * y + 1, 2 * z),
                               volume.Row<Sample>(2 * y, 2 * z + 1), volume.Row<Sample>(2 * y + 1, 2 * z + 1)};
      Sample* out = half.Row<Sample>(y, z);
      for (int32_t x = 0; x < w; ++x) {
        // Four is half of the eight samples, so the shift rounds halves up: a sum of 11 gives 15
        // >> 3 = 1 and 12 gives 2. Even eight 16-bit maxima fit in 32 bits.
        uint32_t sum = 4;  // rounds the mean to the nearest
        for (const Sample* row : rows) sum += uint32_t{row[2 * x]} + row[2 * x + 1];
        out[x] = static_cast<Sample>(sum >> 3);
      }
    }
  return true;
}

template bool HalveVolume<uint8_t>(const VolumeBuffer&, VolumeBuffer&);
template bool HalveVolume<uint16_t>(const VolumeBuffer&, VolumeBuffer&);

PowellCells StageCells(const PowellCells& cells, int32_t stage, int32_t stages, int32_t iterationsBefore) {
  PowellCells c = cells;
  stages = std::max(stages, 1);
  // Two stages give stage 0 the range 0 to 50 and stage 1 the range 50 to 100. An out-of-range
  // stage is clamped into range.
  c.percentFirst = 100 * std::clamp(stage, 0, stages - 1) / stages;
  c.percentSpan = 100 / stages;
  c.iterationsBefore = iterationsBefore;
  return c;
}

cRigidReg3D::Level cRigidReg3D::CurrentLevel() const {
  return coarseActive_ ? coarse_ : Level{target_, reference_, box_, step_, 1.0};
}

bool cRigidReg3D::CoarseLevelPossible() const {
  if (!valid_ || std::min({box_.w, box_.h, box_.d}) < kCoarseMinimumSide) return false;
  for (const VolumeBuffer* v : {target_, reference_})
    if (!EvenWhole(v->m_originX) || !EvenWhole(v->m_originY) || !EvenWhole(v->m_originZ)) return false;
  return true;
}

int32_t cRigidReg3D::PlannedStages() const { return coarseAllowed_ && CoarseLevelPossible() ? 2 : 1; }

bool cRigidReg3D::BuildCoarseLevel() {
  // The copies are built once and stay until ReleaseCoarseLevel, so a second call costs nothing.
  if (coarse_.target != nullptr) return true;
  if (!CoarseLevelPossible()) return false;
  const bool halved =
      (target16_ ? HalveVolume<uint16_t>(*target_, halfTarget_) : HalveVolume<uint8_t>(*target_, halfTarget_)) &&
      (reference16_ ? HalveVolume<uint16_t>(*reference_, halfReference_)
                    : HalveVolume<uint8_t>(*reference_, halfReference_));
  // Either copy failing releases both, so the coarse level is never left half made.
  if (!halved) {
    ReleaseCoarseLevel();
    return false;
  }
  // The slice step is halved but stays at least 1: step 3 gives 1 and step 4 gives 2.
  coarse_ = Level{&halfTarget_, &halfReference_, HalfBox(box_), static_cast<uint8_t>(std::max(1, step_ / 2)), 0.5};
  return true;
}

void cRigidReg3D::ReleaseCoarseLevel() {
  coarseActive_ = false;
  coarse_ = Level();
  halfTarget_.ReleaseVolume();
  halfReference_.ReleaseVolume();
}
