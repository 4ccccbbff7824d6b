// The rules of the 3D-distance reference points, without the toolkit: conversions between the loaded
// volume's voxels and the full-resolution points the document keeps (x, y in image pixels, z the file
// sequence number), the distances and texts the pane lists, and the point-list file.
//
// Points keep 32-bit coordinates; differences are squared in 64 bits, so sequence numbers of 32768 and
// more and large images measure as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dataset/annotation_block.h"

// How the loaded volume's voxels relate to full-resolution points.
struct PointGeometry {
  bool voiMode = false;  // a VOI loaded at full resolution: voxels are offset by the VOI origin
  int32_t voiOrigin[3] = {};
  int32_t downsampling[3] = {1, 1, 1};
  int32_t firstSequence = 0;
  int32_t step = 1;         // sequence step; below 1 counts as 1
  int32_t loaded[3] = {};  // voxels of the loaded volume (or VOI) per axis; 0 leaves an axis unchecked
};

struct VolumeVoxel {
  int32_t x = 0, y = 0, z = 0;
  friend bool operator==(const VolumeVoxel&, const VolumeVoxel&) = default;
};

// A voxel of the loaded volume as a full-resolution point (the spare value 0); coordinates beyond 32
// bits saturate.
DistancePoint ToFullResolution(const VolumeVoxel& voxel, const PointGeometry& geometry);
// A point as a voxel of the loaded volume (divisions truncate), or nothing when it lies outside it.
std::optional<VolumeVoxel> ToLoadedVolume(const DistancePoint& point, const PointGeometry& geometry);

// Pixel sizes in micrometres; the z size is per slice, so per sequence number it is pz / step when
// the step is 2 or more.
struct PixelScale {
  float px = 1, py = 1, pz = 1;
  int32_t step = 1;
  double ZPerSequence() const { return step >= 2 ? double(pz) / step : double(pz); }
};
double DistanceMicrons(const DistancePoint& a, const DistancePoint& b, const PixelScale& scale);
// "%.3f um" up to 1000 micrometres, "%.3f mm" above.
std::string DistanceText(double micrometres);

// The points a list shows: those before the first point with a negative coordinate.
int32_t ListedPointCount(const std::vector<DistancePoint>& points);
// Row `row` (from 0) of the list: "  %2d: (%d, %d, %d)", with '*' first for the highlighted point.
std::string PointRowText(int32_t row, const DistancePoint& point, bool highlighted);

// The dataset's prefix: `path` without its sequence digits and a 4-character extension (the whole path
// when it is shorter), and the point list named after it.
std::string DatasetPrefixOf(const std::string& path, int32_t digits);
std::string PointListPathOf(const std::string& prefix);

// A point read from a file: each value rounded half up to an integer; kept only when it lies in the
// dataset (first <= z < first + count x step, 0 <= x < width, 0 <= y < height). Non-finite values lie
// nowhere.
struct DatasetExtent {
  int32_t width = 0, height = 0;
  int32_t firstSequence = 0, count = 0, step = 1;
};
std::optional<DistancePoint> AcceptLoadedPoint(float x, float y, float z, const DatasetExtent& extent);

// The point-list file: a CSV curve file of four columns (x, y, z, distance to the reference point in
// millimetres), its comment a header line describing the volume.
std::string PointListHeader(const DatasetExtent& extent, const PixelScale& scale);
// With null arrays only checks the file and gives its point count in `count`; else reads `count` points
// (the first three columns). False with the reasons appended to `messages`.
bool ReadPointListFile(std::string& messages, const std::string& path, int32_t& count, std::vector<float>* x,
                       std::vector<float>* y, std::vector<float>* z);
// Writes the points (those the list shows) with their distances to point `reference`; the file is
// written beside `path` and put in its place once complete. The number of points written, or 0 with
// the reason appended to `messages`.
int32_t WritePointListFile(std::string& messages, const std::string& path, const std::vector<DistancePoint>& points,
                           int32_t reference, const std::string& header, const PixelScale& scale);
