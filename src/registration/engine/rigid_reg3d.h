// cRigidReg3D registers a target volume onto a reference volume with a rigid transform: three shifts in
// voxels and the z-x-z Euler angles alpha, beta, gamma in degrees. The cost is the mean squared
// difference between each reference slice of a box of interest and the target plane the transform maps
// onto it (trilinear), multiplied by a penalty factor outside the search ranges; the search is one
// Powell run.
//
// Calling order: Initialize, SetActiveRegion, InitSearch, RegXYZABG (on the search thread). The
// volumes stay the caller's and must outlive the search. The engine object is also the search thread's
// parameter block (the public members).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/geometry.h"
#include "imaging/volume_buffer.h"
#include "platform/worker_pool.h"

class cRigidReg3D {
 public:
  // The search thread's parameter block.
  float shiftX = 0, shiftY = 0, shiftZ = 0, alpha = 0, beta = 0, gamma = 0;
  float unused[3] = {0, 0, 0};
  float cost = 0;
  std::atomic<int32_t>* cancelCell = nullptr;
  std::atomic<int32_t> iterationCell{0};
  std::atomic<int32_t> percentCell{0};
  std::atomic<int32_t> costCell{0};
  std::atomic<int32_t> running{0};

  static constexpr int32_t kParameterCount = 6;

  cRigidReg3D() = default;
  ~cRigidReg3D();
  cRigidReg3D(const cRigidReg3D&) = delete;
  cRigidReg3D& operator=(const cRigidReg3D&) = delete;

  // Exactly one 8-bit or 16-bit target and one reference, each of one sample per voxel. Margins are the
  // percentages of the reference extent the default box keeps per axis. No volume at all releases the
  // engine and returns true.
  bool Initialize(const VolumeBuffer* target8, const VolumeBuffer* target16, const VolumeBuffer* reference8,
                  const VolumeBuffer* reference16, int32_t marginX, int32_t marginY, int32_t marginZ);
  // The box of reference voxels compared: origin at least 0, sizes at least 1, inside the reference.
  // step 0 keeps the slice step.
  bool SetActiveRegion(int32_t w, int32_t h, int32_t d, int32_t x0, int32_t y0, int32_t z0, uint8_t step);
  // start: six doubles (null: zeros), fixed: six flags (null: all free), bounds: six lower then six upper
  // (null: kept). Non-finite values are refused.
  bool InitSearch(uint8_t mode, const double* start, const uint8_t* fixed, const float* bounds);
  // Writes the six results and the cost; false when no parameter is free or the cancel cell is positive
  // before the search. With logFlag > 0 progress lines are appended to `log`.
  bool RegXYZABG(std::string& log, float* result, float* cost, const std::atomic<int32_t>* cancel,
                 std::atomic<int32_t>* iterationCell, std::atomic<int32_t>* percentCell,
                 std::atomic<int32_t>* costCell, int32_t logFlag);

  // The cost of p (shift x, y, z, alpha, beta, gamma); p is clamped to the bounds in place.
  bool ComputeCost(float& cost, double* p);
  double Objective(const double* p);

  // Slices of the box are cut on this many worker threads (1: on the calling thread); the sum is the
  // same bit for bit whatever the count.
  void SetCostThreads(int32_t threads);

  struct Box {
    int32_t x0 = 0, y0 = 0, z0 = 0, w = 0, h = 0, d = 0;
  };
  Box ActiveBox() const { return box_; }
  uint8_t SliceStep() const { return step_; }
  bool IsValid() const { return valid_; }
  int32_t Calls() const { return calls_; }
  int32_t Hits() const { return hits_; }
  int32_t Evaluations() const { return evaluations_; }

 private:
  // The squared-difference mean of reference slice S against its target plane; false when the cut fails.
  bool SliceCost(int32_t slice, const Vector3& planeAxisU, const Vector3& planeAxisV, const Vector3& sliceNormal,
                 const Vector3& offset, int32_t worker, float& mean);
  template <class T>
  bool SliceCostOf(int32_t slice, const Vector3& planeAxisU, const Vector3& planeAxisV, const Vector3& sliceNormal,
                   const Vector3& offset, int32_t worker, float& mean);
  bool AllocateSliceBuffers();
  void EmptyCache() {
    cacheCost_ = -1.0f;
    recent_.clear();
    recentNext_ = 0;
  }
  // The cost of exactly these parameters when one of the last evaluations had them.
  bool Recalled(const double* p, float& cost) const;
  void Remember(const double* p, float cost);

  const VolumeBuffer* target_ = nullptr;
  const VolumeBuffer* reference_ = nullptr;
  bool target16_ = false;
  bool reference16_ = false;
  bool valid_ = false;
  Box box_;
  uint8_t step_ = 1;
  uint8_t mode_ = 1;
  std::array<double, kParameterCount> start_{};
  std::array<uint8_t, kParameterCount> fixed_{};
  std::array<float, 2 * kParameterCount> bounds_{};
  int32_t threads_ = 0;  // 0: chosen by Initialize from the cores
  // Per worker: one row of the target plane and one reference row converted to the target's sample type
  // (w samples of the target's size each).
  std::vector<std::vector<uint8_t>> cutRows_;
  std::vector<std::vector<uint8_t>> rows_;
  // The cost's helper threads, started at the first cost evaluation that uses them and kept for the
  // engine's life: a search evaluates the cost about a thousand times.
  std::unique_ptr<platform::WorkerPool> pool_;
  float cacheCost_ = -1.0f;
  double cacheParameters_[kParameterCount] = {};
  // The last evaluations by their exact parameters: a line search starts from its base point and its
  // bracket's middle, both evaluated already, and the cost is a pure function of the parameters.
  struct Evaluation {
    std::array<double, kParameterCount> p;
    float cost;
  };
  static constexpr size_t kRecent = 16;
  std::vector<Evaluation> recent_;
  size_t recentNext_ = 0;
  int32_t calls_ = 0, hits_ = 0, evaluations_ = 0;
};

// Sum of squared differences of two buffers in single precision (four interleaved partial sums), divided
// by the count when `divide` is set.
bool SumSquaredDiff8(float& cost, const uint8_t* a, const uint8_t* b, int64_t count, bool divide);
bool SumSquaredDiff16(float& cost, const uint16_t* a, const uint16_t* b, int64_t count, bool divide);
bool IsValidVolumeBuffer(const VolumeBuffer* volume, int32_t sampleBytes);
