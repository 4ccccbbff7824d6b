// The three orthogonal views of a registration volume (TRA, COR, SAG) through one centre, after a
// rigid registration transform and the displayed rotation.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "imaging/geometry.h"

struct Image3D;
struct RegTransform;
class OrientationFrame;

// The TRA, COR and SAG views of `image` through `centre` (pixels, z in slices) after `transform` (or
// none) and the displayed rotation `orient`, into the caller's buffers (null ones are skipped). Runs on
// the calling thread; `progress` (percent) and `cancel` may be shared with another thread. `outSize`
// (width, height, depth) gives the sizes of the oblique cuts. 1 when every view asked for was cut.
int32_t ExtractRotatedViews(const Image3D& image, std::string& messages, const Vector3& centre,
                            const OrientationFrame& orient, const RegTransform* transform, void* outTRA,
                            void* outCOR, void* outSAG, std::atomic<int32_t>* progress,
                            const std::atomic<int32_t>* cancel, const int32_t* outSize);
