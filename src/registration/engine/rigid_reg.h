// cRigidReg registers a target image onto a reference image with a rigid transform in the plane: shift
// in x and y (pixels), rotation (degrees) and optionally one isotropic scale. The cost of a parameter set
// is the mean squared grey-value difference between the reference pixels of a region and the target
// sampled bilinearly at the transformed positions, multiplied by a penalty factor outside the search
// ranges. The search is Powell's minimiser with random restarts.
//
// Calling order: Initialize (which also sets a default region), SetActiveRegion, Set4XYT, InitSearch,
// then RegXYT or RegXYTS on the search thread. The engine owns copies of both images.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/memory.h"
#include "platform/worker_pool.h"
#include "registration/engine/search_random.h"

// The cost given to a comparison that cannot be made (no sample counted, channel mismatch).
inline constexpr double kRegNoCost = 99999999.0;

class cRigidReg {
 public:
  // The parameter block of a search without scale; the shift and rotation members carry the start values
  // in and the results out.
  struct XYTBlock {
    float shiftX = 0, shiftY = 0, rotation = 0, rotationRange = 0;
    float cost = 0;
    int32_t shiftRangeX = 0, shiftRangeY = 0;
    std::atomic<int32_t>* cancelCell = nullptr;
    std::atomic<int32_t> running{0};
  };
  // The same with the scale.
  struct XYTSBlock {
    float shiftX = 0, shiftY = 0, rotation = 0, scale = 0, rotationRange = 0, scaleRange = 0;
    float cost = 0;
    int32_t shiftRangeX = 0, shiftRangeY = 0;
    std::atomic<int32_t>* cancelCell = nullptr;
    std::atomic<int32_t> running{0};
  };

  // Parameter order of the start record, the fixed flags and the bounds.
  enum Parameter { kShiftX = 0, kShiftY, kRotation, kScaleX, kScaleY, kUnused, kParameterCount };

  cRigidReg() = default;
  ~cRigidReg();
  cRigidReg(const cRigidReg&) = delete;
  cRigidReg& operator=(const cRigidReg&) = delete;

  // Stacks are slice after slice, row after row, unpadded. Sizes of 0 or a missing image release the
  // buffers and return true (the engine then has no images); false when the copies do not fit memory or
  // the default region cannot be set.
  bool Initialize(const void* target, const void* reference, int32_t bytesPerPixel, int32_t targetWidth,
                  int32_t targetHeight, int32_t targetSlices, int32_t referenceWidth, int32_t referenceHeight,
                  int32_t referenceSlices, bool convertTo8Bit, bool interleave);
  // The region of reference pixels compared; at least 1 x 1 and inside the reference.
  bool SetActiveRegion(int32_t width, int32_t height, int32_t x0, int32_t y0, int32_t slices, int32_t firstSlice);
  bool Set4XYT(float targetCentreX, float targetCentreY, float referenceCentreX, float referenceCentreY,
               float scaleX, float scaleY);
  // start: six doubles, fixed: six flags (non-zero = not searched), bounds: six lower then six upper
  // bounds. A null record keeps the previous start or bounds; null flags make every parameter free.
  bool InitSearch(uint8_t mode, const double* start, const uint8_t* fixed, const float* bounds);

  bool RegXYT(std::string& log, float* shiftX, float* shiftY, float* rotation, int32_t shiftRangeX,
              int32_t shiftRangeY, float rotationRange, float* cost, const std::atomic<int32_t>* cancel,
              std::atomic<int32_t>* iterationCell);
  // scaleRange is accepted and has no effect: the scale restarts from its start value.
  bool RegXYTS(std::string& log, float* shiftX, float* shiftY, float* rotation, float* scale, int32_t shiftRangeX,
               int32_t shiftRangeY, float rotationRange, float scaleRange, float* cost,
               const std::atomic<int32_t>* cancel, std::atomic<int32_t>* iterationCell);

  // The cost of one parameter set; false when it cannot be computed.
  bool ComputeCost(float& cost, float shiftX, float shiftY, float rotation, float scaleX, float scaleY,
                   bool withScale, bool applyBounds);

  // Rows of the region are compared on this many worker threads (1: on the calling thread); the cost is
  // the same bit for bit whatever the count.
  void SetCostThreads(int32_t threads);

  // The restart sequence; the search thread resets it before every search.
  SearchRandom random;
  XYTBlock xyt;
  XYTSBlock xyts;

  // Read access for callers and tests.
  uint8_t State() const { return state_; }
  int32_t StoredBytesPerPixel() const { return bytesPerPixel_; }
  const uint8_t* TargetData() const { return target_.Data(); }
  const uint8_t* ReferenceData() const { return reference_.Data(); }
  float TargetCentreX() const { return targetCentre_[0]; }
  float TargetCentreY() const { return targetCentre_[1]; }
  float ReferenceCentreX() const { return referenceCentre_[0]; }
  float ReferenceCentreY() const { return referenceCentre_[1]; }
  struct Region {
    int32_t width = 0, height = 0, x0 = 0, y0 = 0, slices = 1, firstSlice = 0;
  };
  Region ActiveRegion() const { return region_; }

 private:
  struct Image {
    int32_t width = 0, height = 0, slices = 0;
  };
  // The search's restarts, shared by RegXYT and RegXYTS (`withScale` selects the fourth parameter).
  bool Search(std::string& log, float* const outputs[4], const int32_t shiftRange[2], float rotationRange,
              float* cost, const std::atomic<int32_t>* cancel, std::atomic<int32_t>* iterationCell, bool withScale);
  double Objective(const double* values, bool withScale);
  void ReleaseImages();
  bool CopyImages(const void* target, const void* reference, int32_t bytesPerPixel);
  float Penalty(float (&p)[5], bool withScale) const;
  // Adds the squared differences of one slice's region and the pixels compared: rows on the workers,
  // their sums added in row order.
  bool Compare(double& sum, int64_t& count, int32_t slice, const double geometry[6]);
  void RunOnWorkers(int32_t tasks, const std::function<void(int32_t)>& work);
  void EmptyCache() { cacheCost_ = -1.0f; }

  platform::OwnedBlock target_;
  platform::OwnedBlock reference_;
  Image targetSize_, referenceSize_;
  int32_t bytesPerPixel_ = 0;
  bool interleaved_ = false;
  float targetCentre_[2] = {0, 0};
  float referenceCentre_[2] = {0, 0};
  float targetScale_[2] = {1, 1};
  Region region_;
  uint8_t state_ = 0;
  uint8_t mode_ = 0;
  std::array<double, kParameterCount> start_{};
  std::array<uint8_t, kParameterCount> fixed_{};
  std::array<float, 2 * kParameterCount> bounds_{};
  float cacheCost_ = -1.0f;
  float cacheParameters_[4] = {0, 0, 0, 0};
  int32_t threads_ = 0;  // 0: chosen from the processors at the first comparison
  // The comparison's helper threads, started when first needed and kept for the engine's life.
  std::unique_ptr<platform::WorkerPool> pool_;
};

// The worker threads a cost uses by default: the processors this process may run on, at most 8.
int32_t DefaultCostThreads();
