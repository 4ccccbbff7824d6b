// Set-up of the 3D engine: the volumes, the box of interest and the search set-up.
#include "registration/engine/rigid_reg3d.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "registration/engine/rigid_reg.h"

// The checks require: one row pointer for each row of every slice; a byte count that covers every
// voxel; and a stride that covers one row of all channels. For example, 100 voxels of 2 channels
// at 16 bits need a stride of at least 400.
bool IsValidVolumeBuffer(const VolumeBuffer* volume, int32_t sampleBytes) {
  if (volume == nullptr) return false;
  const VolumeBuffer& v = *volume;
  if (v.m_width <= 0 || v.m_height <= 0 || v.m_depth <= 0) return false;
  if (v.m_channels < 1 || v.m_channels > 3) return false;
  if (v.m_data == nullptr || v.m_rows.size() < size_t(v.m_height) * size_t(v.m_depth)) return false;
  return v.m_byteCount >= int64_t{v.m_width} * v.m_height * v.m_depth * sampleBytes &&
         int64_t{v.m_stride} >= int64_t{v.m_width} * v.m_channels * sampleBytes;
}

// With every volume null, Initialize clears all state and returns true.
cRigidReg3D::~cRigidReg3D() { Initialize(nullptr, nullptr, nullptr, nullptr, 80, 80, 80); }

bool cRigidReg3D::Initialize(const VolumeBuffer* target8, const VolumeBuffer* target16,
                             const VolumeBuffer* reference8, const VolumeBuffer* reference16, int32_t marginX,
                             int32_t marginY, int32_t marginZ) {
  shiftX = shiftY = shiftZ = alpha = beta = gamma = cost = 0.0f;
  unused[0] = unused[1] = unused[2] = 0.0f;
  cancelCell = nullptr;
  iterationCell.exchange(0);
  percentCell.exchange(0);
  costCell.exchange(0);
  running.exchange(0);
  box_ = Box();
  EmptyCache();
  ReleaseCoarseLevel();
  calls_ = hits_ = evaluations_ = 0;
  fixed_.fill(0);
  mode_ = 1;
  valid_ = false;
  target_ = reference_ = nullptr;
  cutRows_.clear();
  rows_.clear();
  // The thread count is fixed on the first call and then kept until SetCostThreads changes it.
  if (threads_ < 1) threads_ = DefaultCostThreads();

  const bool anyTarget = target8 != nullptr || target16 != nullptr;
  const bool anyReference = reference8 != nullptr || reference16 != nullptr;
  // Without a target, the call succeeds only if there is no reference either.
  if (!anyTarget) return !anyReference;
  // Each image must come in exactly one depth, 8 or 16 bits, not both and not neither.
  if ((target8 != nullptr) == (target16 != nullptr) || (reference8 != nullptr) == (reference16 != nullptr))
    return false;
  target16_ = target16 != nullptr;
  reference16_ = reference16 != nullptr;
  const VolumeBuffer* target = target16_ ? target16 : target8;
  const VolumeBuffer* reference = reference16_ ? reference16 : reference8;
  // The slice buffers hold one sample per voxel.
  if (!IsValidVolumeBuffer(target, target16_ ? 2 : 1) || target->m_channels != 1) return false;
  if (!IsValidVolumeBuffer(reference, reference16_ ? 2 : 1) || reference->m_channels != 1) return false;

  const int64_t W = reference->m_width, H = reference->m_height, D = reference->m_depth;
  // Each margin is the percentage of the extent kept, centred. For example, W 200 with margin 80
  // gives a cut of 20 and a box 160 wide at x 20. A margin above 100, or one so small that nothing
  // remains, is rejected.
  const int64_t cutX = (100 - int64_t{marginX}) * W / 200;
  const int64_t cutY = (100 - int64_t{marginY}) * H / 200;
  const int64_t cutZ = (100 - int64_t{marginZ}) * D / 200;
  if (cutX < 0 || cutY < 0 || cutZ < 0 || W - 2 * cutX < 1 || H - 2 * cutY < 1 || D - 2 * cutZ < 1) return false;
  box_ = Box{int32_t(cutX), int32_t(cutY), int32_t(cutZ), int32_t(W - 2 * cutX), int32_t(H - 2 * cutY),
             int32_t(D - 2 * cutZ)};
  target_ = target;
  reference_ = reference;
  // On allocation failure the volumes and box are dropped and valid_ stays false.
  if (!AllocateSliceBuffers()) {
    target_ = reference_ = nullptr;
    box_ = Box();
    return false;
  }
  step_ = 1;
  valid_ = true;
  return true;
}

// Holds one row of the box for each thread in each of the two sets. Rows are sized by the target's
// sample width. If either allocation fails, both sets are emptied.
bool cRigidReg3D::AllocateSliceBuffers() {
  const size_t sampleBytes = target16_ ? 2 : 1;
  try {
    cutRows_.assign(size_t(threads_), std::vector<uint8_t>(size_t(box_.w) * sampleBytes));
    rows_.assign(size_t(threads_), std::vector<uint8_t>(size_t(box_.w) * sampleBytes));
  } catch (const std::bad_alloc&) {
    cutRows_.clear();
    rows_.clear();
    return false;
  }
  return true;
}

// Dropping the pool and remaking the per-thread rows keeps both in step with the new count. If
// that allocation fails, the engine is marked unusable.
void cRigidReg3D::SetCostThreads(int32_t threads) {
  threads_ = std::clamp(threads, 1, 64);
  pool_.reset();
  if (valid_ && !AllocateSliceBuffers()) valid_ = false;
}

bool cRigidReg3D::SetActiveRegion(int32_t w, int32_t h, int32_t d, int32_t x0, int32_t y0, int32_t z0,
                                  uint8_t step) {
  if (!valid_) return false;
  EmptyCache();
  // The cache and counters are cleared even when the box is then rejected.
  calls_ = hits_ = evaluations_ = 0;
  if (x0 < 0 || y0 < 0 || z0 < 0 || w < 1 || h < 1 || d < 1) return false;
  if (int64_t{x0} + w > reference_->m_width || int64_t{y0} + h > reference_->m_height ||
      int64_t{z0} + d > reference_->m_depth)
    return false;
  const Box previous = box_;
  box_ = Box{x0, y0, z0, w, h, d};
  // If the new box's rows cannot be allocated, the previous box and its buffers are restored.
  if (!AllocateSliceBuffers()) {
    box_ = previous;
    AllocateSliceBuffers();
    return false;
  }
  // A step of 0 keeps the current step.
  if (step != 0) step_ = step;
  ReleaseCoarseLevel();  // made for the box before
  return true;
}

// Every record is validated before any is stored. Unlike the 2D engine, a null start resets the
// start values to zero.
bool cRigidReg3D::InitSearch(uint8_t mode, const double* start, const uint8_t* fixed, const float* bounds) {
  if (!valid_) return false;
  if (start != nullptr)
    for (int32_t k = 0; k < kParameterCount; ++k)
      if (!std::isfinite(start[k])) return false;
  if (bounds != nullptr)
    for (int32_t k = 0; k < 2 * kParameterCount; ++k)
      if (!std::isfinite(bounds[k])) return false;
  mode_ = mode;
  if (start != nullptr) std::copy(start, start + kParameterCount, start_.begin());
  else start_.fill(0.0);
  if (fixed != nullptr) std::copy(fixed, fixed + kParameterCount, fixed_.begin());
  else fixed_.fill(0);
  if (bounds != nullptr) std::copy(bounds, bounds + 2 * kParameterCount, bounds_.begin());
  EmptyCache();
  return true;
}
