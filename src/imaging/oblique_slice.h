// Cutting 2D images out of a VolumeBuffer along an arbitrary plane, optionally as a thick slab whose
// planes are combined by maximum, minimum or mean, and projecting runs of axis-aligned slices row by row.
//
// Coordinates are voxel coordinates of the whole dataset: a buffer that holds a volume of interest
// answers the voxels from its origin to origin + size - 1, and its centre is the whole dataset's.
// Physical lengths are in units of the x voxel size (a step of 1 along y is Y/X ratio units long).
// Outputs are caller buffers of width x height pixels, rows packed, 1 sample per pixel (3 for RGB).
//
// Every operation only reads the volume and writes the caller's buffers, so several threads may cut
// from one volume at once, each with its own output.
#pragma once

#include <cstdint>

#include "imaging/geometry.h"
#include "imaging/volume_buffer.h"
#include "platform/rect_types.h"

inline constexpr int32_t kSlabMaximum = 1;
inline constexpr int32_t kSlabMinimum = 2;  // any other mode is the mean

// Samples the plane through `centre` spanned by the orthogonal axes U (output columns) and V (output
// rows); the output centre shows the point of that plane nearest the volume's centre. Null optional
// arguments take their defaults: the volume's width and height, half the output size, no offset.
// Interpolation is trilinear for grey volumes; RGB volumes are always sampled at the nearest voxel.
// Returns 1, or 0 (output untouched) when the axes are not orthogonal or an argument cannot describe a
// plane (zero or non-finite axes, non-positive pixel sizes or voxel ratios, non-finite positions).
int32_t ExtractObliqueSlice(const VolumeBuffer& volume, const Vector3& centre, const Vector3& axisU,
                            const Vector3& axisV, uint8_t* output, const ISize* outputSize,
                            const float* outputCentreX, const float* outputCentreY, float pixelSizeU,
                            float pixelSizeV, int32_t interpolate, const Vector3* offset);
int32_t ExtractObliqueSlice(const VolumeBuffer& volume, const Vector3& centre, const Vector3& axisU,
                            const Vector3& axisV, uint16_t* output, const ISize* outputSize,
                            const float* outputCentreX, const float* outputCentreY, float pixelSizeU,
                            float pixelSizeV, int32_t interpolate, const Vector3* offset);

// The trilinear inner loop has a portable form and, on processors with AVX2, a vector form that gives
// the same bytes; on processors with AVX-512 a wider vector form, again with the same bytes. All are
// allowed by default; tests forbid the vector forms to compare them. Returns whether the vector form
// (either width) is used from now on.
bool UseVectorObliqueKernel(bool allowed);
// Allows or forbids the AVX-512 form alone (the AVX2 form then takes its place). Returns whether the
// AVX-512 form is used from now on.
bool UseWideVectorObliqueKernel(bool allowed);

// `planeCount` planes one voxel apart along the volume's z axis, centred on centre.z, combined by
// `mode`. Fewer than 2 planes is a plain slice.
int32_t ExtractObliqueSlab(const VolumeBuffer& volume, const Vector3& centre, const Vector3& axisU,
                           const Vector3& axisV, uint8_t* output, const ISize* outputSize,
                           const float* outputCentreX, const float* outputCentreY, float pixelSizeU,
                           float pixelSizeV, int32_t interpolate, const Vector3* offset, int32_t planeCount,
                           int32_t mode);

// Row y of the `thickness` slices around slice z (grey volume), combined per column by `mode` into
// `outputRow` (width bytes). Slices outside the volume are left out; with none left the row is zero.
// `scratch` (thickness bytes) may be null. 0 for a row outside the volume or a thickness below 1.
int32_t ProjectSlabRow(const VolumeBuffer& volume, uint8_t* outputRow, int32_t z, int32_t thickness, int32_t y,
                       int32_t mode, uint8_t* scratch);

// Count at least 1 (0 gives 0).
uint8_t MaxOfBytes(const uint8_t* values, int32_t count);
uint8_t MinOfBytes(const uint8_t* values, int32_t count);
float MeanOfBytes(const uint8_t* values, int32_t count);

// Where a trilinear cut of a grey volume (the arguments of ExtractObliqueSlice, `sampleBytes` 1 or 2)
// is the volume's own rows: every output row steps one voxel along x from a whole voxel position,
// reaches no further than the volume and touches its x bounds, so ExtractObliqueSlice would copy it
// as it stands. Output row j is then the row of samples at `first` + j x `rowStep` bytes. `first` is
// null when any row would be interpolated or cleared.
struct ObliqueSliceRows {
  const uint8_t* first = nullptr;
  int64_t rowStep = 0;
};
ObliqueSliceRows FindObliqueSliceRows(const VolumeBuffer& volume, int32_t sampleBytes, const Vector3& centre,
                                      const Vector3& axisU, const Vector3& axisV, const ISize* outputSize,
                                      const float* outputCentreX, const float* outputCentreY, float pixelSizeU,
                                      float pixelSizeV, const Vector3* offset);
