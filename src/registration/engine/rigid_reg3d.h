// cRigidReg3D registers a target volume onto a reference volume with a rigid transform: three shifts in
// voxels and the z-x-z Euler angles alpha, beta, gamma in degrees. The cost is the mean squared
// difference between each reference slice of a box of interest and the target plane the transform maps
// onto it (trilinear), multiplied by a penalty factor outside the search ranges.
//
// The search runs in two stages when the box is at least kCoarseMinimumSide voxels on every side: a
// Powell run on half-resolution copies of both volumes (the means of 2 x 2 x 2 blocks, built once per
// search), then a Powell run at full resolution from the point and with the direction set (made
// orthonormal again) the first reached, which then takes only a few iterations. A half-resolution
// evaluation reads an eighth of the samples. The second stage starts where the half-resolution
// landscape led, so it may end above the start's own cost (a start already at the optimum, detail the
// copies average away): the start's full-resolution cost is computed once after the stages and the
// better of the two is the result. Smaller boxes are searched in one run at full resolution, which
// never ends above its start. Parameters are full-resolution voxels and degrees in every stage: the
// half-resolution cost halves the shifts itself.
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
#include "registration/engine/powell.h"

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
  // What the last RegXYZABG did: its stages (2: half resolution, then full), the iterations of each (a
  // single full-resolution run counts in the second), whether the start was kept (no point below its cost
  // was found) and whether its cost was strictly lower than the point the stages reached.
  int32_t stagesRun = 1;
  std::array<int32_t, 2> stageIterations{0, 0};
  bool startKept = false;
  bool startBetter = false;

  static constexpr int32_t kParameterCount = 6;
  // The smallest box side (voxels) searched at half resolution first: 16 voxels there.
  static constexpr int32_t kCoarseMinimumSide = 32;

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

  // The cost of p (shift x, y, z, alpha, beta, gamma); p is clamped to the bounds in place. It is
  // computed at the resolution of the current stage (full resolution outside a search).
  bool ComputeCost(float& cost, double* p);
  double Objective(const double* p);

  // The search's stages, also run on their own: kCoarse on the half-resolution copies (false when they
  // cannot be made: a box side below kCoarseMinimumSide, a volume origin that is not an even whole
  // voxel, no memory), kFull at full resolution. Each is one Powell run of the free parameters from
  // `start` (six values; fixed ones keep the start record's) to `found`, under the search's stop rules
  // (at most 200 iterations, relative cost change 1e-6, the cancel cell). With a log, its start and end
  // lines are appended under the number `run`. A stage may start from the direction set another ended
  // with (`directions`; null: the axes). False also when no parameter is free.
  enum class Stage { kCoarse, kFull };
  struct StageResult {
    std::array<double, kParameterCount> found{};
    double cost = 0.0;
    int32_t iterations = 0;
    std::vector<double> directions;  // the direction set reached: free x free, as DoubleMatrix holds it
  };
  bool SearchStage(Stage stage, const double* start, const PowellCells& cells, StageResult& result,
                   std::string* log = nullptr, int32_t run = 0, const std::vector<double>* directions = nullptr);
  // Whether RegXYZABG starts at half resolution (default: true; the box must still allow it).
  void AllowCoarseStage(bool allowed) { coarseAllowed_ = allowed; }
  // The stages RegXYZABG will run with the present set-up: 2 when it starts at half resolution (unless
  // the copies then find no memory), else 1. Each stage runs at most kStageIterations iterations.
  int32_t PlannedStages() const;
  static constexpr int32_t kStageIterations = 200;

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
  // What the cost compares: the volumes, the box in their voxels, the slice step, and how many of their
  // voxels one full-resolution voxel is (1, or 0.5 for the half-resolution copies).
  struct Level {
    const VolumeBuffer* target = nullptr;
    const VolumeBuffer* reference = nullptr;
    Box box;
    uint8_t step = 1;
    double scale = 1.0;
  };
  Level CurrentLevel() const;
  // Makes the half-resolution copies and their level; false when the box or the volumes do not allow it.
  bool BuildCoarseLevel();
  bool CoarseLevelPossible() const;
  void ReleaseCoarseLevel();

  // The squared-difference mean of reference slice S against its target plane; false when the cut fails.
  bool SliceCost(const Level& level, int32_t slice, const Vector3& planeAxisU, const Vector3& planeAxisV,
                 const Vector3& sliceNormal, const Vector3& offset, int32_t worker, float& mean);
  template <class T>
  bool SliceCostOf(const Level& level, int32_t slice, const Vector3& planeAxisU, const Vector3& planeAxisV,
                   const Vector3& sliceNormal, const Vector3& offset, int32_t worker, float& mean);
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
  // The half-resolution copies while a search uses them, and whether the cost reads them now.
  VolumeBuffer halfTarget_, halfReference_;
  Level coarse_;
  bool coarseActive_ = false;
  bool coarseAllowed_ = true;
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

// The progress cells of stage `stage` (from 0) of `stages`: the stage fills its equal share of the
// percent cell, in stage order, and counts its iterations after the `iterationsBefore` of the stages
// before it, so that the dialog's bar and iteration number keep advancing through a staged search.
PowellCells StageCells(const PowellCells& cells, int32_t stage, int32_t stages, int32_t iterationsBefore);

// The means of the 2 x 2 x 2 blocks of a one-channel volume of `Sample`s into `half` (size halved,
// rounded down; a last odd row, column or slice is left out), rounded to the nearest sample. Voxel
// (x, y, z) of the copy stands where (2x + 0.5, 2y + 0.5, 2z + 0.5) of the volume does: its centre is
// (centre - 0.5) / 2 and its origin half the volume's. False for a volume below 2 voxels on a side or
// when there is no memory.
template <class Sample>
bool HalveVolume(const VolumeBuffer& volume, VolumeBuffer& half);
