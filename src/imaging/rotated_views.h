// The three orthogonal views of a registration volume (TRA, COR, SAG) through one centre, after a
// rigid registration transform and the displayed rotation.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "imaging/geometry.h"
#include "imaging/orientation_frame.h"

struct Image3D;
struct RegTransform;
class VolumeBuffer;

// The TRA, COR and SAG views of `image` through `centre` (pixels, z in slices) after `transform` (or
// none) and the displayed rotation `orient`, into the caller's buffers (null ones are skipped). Runs on
// the calling thread; `progress` (percent) and `cancel` may be shared with another thread. `outSize`
// (width, height, depth) gives the sizes of the oblique cuts. 1 when every view asked for was cut.
int32_t ExtractRotatedViews(const Image3D& image, std::string& messages, const Vector3& centre,
                            const OrientationFrame& orient, const RegTransform* transform, void* outTRA,
                            void* outCOR, void* outSAG, std::atomic<int32_t>* progress,
                            const std::atomic<int32_t>* cancel, const int32_t* outSize);

// The TRA views of one volume in memory through many centres, as ExtractRotatedViews cuts them (the
// same bytes): the volume is wrapped and the rotation made once, for cutting every slice of a turned
// volume. Not usable for a paged volume or what ExtractRotatedViews refuses whatever the centre; a
// usable cutter may be shared by threads, each with its own output. `outSize` (width, height) is the
// size of the cuts, as ExtractRotatedViews' outSize gives it; the volume's slice size when null.
class RotatedSliceCutter {
 public:
  RotatedSliceCutter(const Image3D& image, const OrientationFrame& orient, const RegTransform* transform,
                     const int32_t* outSize = nullptr);
  ~RotatedSliceCutter();
  RotatedSliceCutter(const RotatedSliceCutter&) = delete;
  RotatedSliceCutter& operator=(const RotatedSliceCutter&) = delete;

  bool Usable() const { return volume_ != nullptr; }
  // The TRA view through `centre` into `out` (the cut's size in samples); false when it cannot be cut.
  bool CutTransaxial(const Vector3& centre, void* out) const;

 private:
  const Image3D& image_;
  OrientationFrame orient_;
  std::unique_ptr<RegTransform> transform_;
  std::unique_ptr<VolumeBuffer> volume_;
  Vector3 axisU_, axisV_, shift_;
  int32_t width_ = 0, height_ = 0;
};
