/*
 * Converts distance points between the full-resolution coordinates they are stored in and voxels
 * of the loaded volume (downsampled, or a VOI). It also measures and formats the distances between
 * points and reads and writes point lists as four-column curve files. Conversions work in 64 bits
 * and clamp to int32 on the way out, and a lookup in the loaded volume gives nothing for a point
 * outside it. A list ends at the first point with a negative coordinate. Saving writes a temporary
 * file and renames it onto the target.
 */
#include "voi_export/model/distance_points.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

#include "formats/curve_file.h"
#include "platform/float_convert.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace {

// Clamps to the int32 range; for example, 3000000000 becomes 2147483647.
int32_t Saturate(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A step or factor below 1 counts as 1, which keeps the divisions below from dividing by zero.
int64_t StepOf(const PointGeometry& g) { return g.step < 1 ? 1 : g.step; }
int64_t FactorOf(int32_t f) { return f < 1 ? 1 : f; }

// A count of 0 or less leaves that axis unbounded.
bool Inside(int64_t v, int32_t count) { return v >= 0 && (count <= 0 || v < count); }

}  // namespace

DistancePoint ToFullResolution(const VolumeVoxel& v, const PointGeometry& g) {
  const int64_t step = StepOf(g);
  int64_t x, y, z;
  // In VOI mode, x and y are only offset by the VOI origin, and z is offset and then scaled by the
  // step. Otherwise each axis is multiplied by its downsampling factor. For example, step 2, z
  // downsampling 3, voxel z 4 and first sequence 100 give 2*4*3 + 100 = 124.
  if (g.voiMode) {
    x = int64_t{v.x} + g.voiOrigin[0];
    y = int64_t{v.y} + g.voiOrigin[1];
    z = (int64_t{v.z} + g.voiOrigin[2]) * step;
  } else {
    x = int64_t{v.x} * FactorOf(g.downsampling[0]);
    y = int64_t{v.y} * FactorOf(g.downsampling[1]);
    z = step * v.z * FactorOf(g.downsampling[2]);
  }
  return {Saturate(x), Saturate(y), Saturate(z + g.firstSequence), 0};
}

std::optional<VolumeVoxel> ToLoadedVolume(const DistancePoint& p, const PointGeometry& g) {
  // A negative coordinate, the list's end marker, gives nothing.
  if (p.x < 0 || p.y < 0 || p.z < 0) return std::nullopt;
  const int64_t step = StepOf(g);
  const int64_t sequence = int64_t{p.z} - g.firstSequence;
  if (sequence < 0) return std::nullopt;  // before the first image, which a truncating division would hide
  int64_t x, y, z;
  if (g.voiMode) {
    x = int64_t{p.x} - g.voiOrigin[0];
    y = int64_t{p.y} - g.voiOrigin[1];
    // VOI example: step 2, first sequence 100, origin z 5 and point z 124 give 24/2 - 5 = 7.
    z = sequence / step - g.voiOrigin[2];
  } else {
    x = p.x / FactorOf(g.downsampling[0]);
    y = p.y / FactorOf(g.downsampling[1]);
    // The divisions truncate, so full-resolution points between downsampled voxels map to the
    // lower voxel; for example, x 7 with factor 3 gives 2.
    z = sequence / (step * FactorOf(g.downsampling[2]));
  }
  if (!Inside(x, g.loaded[0]) || !Inside(y, g.loaded[1]) || !Inside(z, g.loaded[2])) return std::nullopt;
  return VolumeVoxel{int32_t(x), int32_t(y), int32_t(z)};
}

double DistanceMicrons(const DistancePoint& a, const DistancePoint& b, const PixelScale& s) {
  // Differences are taken in 64 bits. z counts sequence numbers and is scaled by ZPerSequence,
  // while x and y are scaled by their pixel sizes.
  const int64_t dx = int64_t{a.x} - b.x, dy = int64_t{a.y} - b.y, dz = int64_t{a.z} - b.z;
  const double pz = s.ZPerSequence();
  return std::sqrt(double(dz * dz) * pz * pz + double(dx * dx) * double(s.px) * double(s.px) +
                   double(dy * dy) * double(s.py) * double(s.py));
}

std::string DistanceText(double d) {
  // Above 1000 microns the text switches to millimetres, so 1500 gives "1.500 mm".
  return d > 1000 ? platform::FormatC("%.3f mm", d / 1000) : platform::FormatC("%.3f um", d);
}

int32_t ListedPointCount(const std::vector<DistancePoint>& points) {
  // Counts points up to the first with any negative coordinate; for example, {(1,2,3), (-1,0,0),
  // (4,5,6)} gives 1.
  const auto end =
      std::find_if(points.begin(), points.end(), [](const DistancePoint& p) { return p.x < 0 || p.y < 0 || p.z < 0; });
  return int32_t(std::min<ptrdiff_t>(end - points.begin(), std::numeric_limits<int32_t>::max()));
}

std::string PointRowText(int32_t row, const DistancePoint& p, bool highlighted) {
  // Rows are numbered from 1. A star marks the highlighted row, and the others get two spaces so
  // the columns line up.
  return platform::FormatC(highlighted ? "*%2d: (%d, %d, %d)" : "  %2d: (%d, %d, %d)", row + 1, p.x, p.y, p.z);
}

std::string DatasetPrefixOf(const std::string& path, int32_t digits) {
  // Drops the image number and a four-character extension. With digits 4, "scan_0001.tif" becomes
  // "scan_". A path shorter than that is kept whole.
  const int64_t keep = int64_t(path.size()) - (int64_t{digits} + 4);
  return keep < 0 ? path : path.substr(0, size_t(keep));
}

std::string PointListPathOf(const std::string& prefix) { return platform::FormatC("%s_PointList.%s", prefix.c_str(), "csv"); }

std::optional<DistancePoint> AcceptLoadedPoint(float x, float y, float z, const DatasetExtent& e) {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return std::nullopt;
  // Rounds by adding 0.5. The point is then accepted only within the sequence range [first, first
  // + count*step) and inside the width and height. For example, first 100, count 10 and step 2
  // accept z from 100 to 119.
  const auto round = [](float v) { return platform::FloatToInt<int32_t>(double(v) + 0.5); };
  const DistancePoint p{round(x), round(y), round(z), 0};
  const int64_t end = int64_t{e.firstSequence} + int64_t{e.count} * (e.step < 1 ? 1 : e.step);
  if (p.z < e.firstSequence || p.z >= end) return std::nullopt;
  if (p.x < 0 || p.x >= e.width || p.y < 0 || p.y >= e.height) return std::nullopt;
  return p;
}

std::string PointListHeader(const DatasetExtent& e, const PixelScale& s) {
  return platform::FormatC("Points in volume. Dim(X/Y/Z): %d %d %d; Pixel(um): %.3f %.3f %.3f", e.width, e.height,
                           e.count, double(s.px), double(s.py), s.ZPerSequence());
}

namespace {

// The rows a file of `bytes` bytes can hold at most: each takes more than 8 bytes ("0, 1, 2, 3, 0\n").
int64_t RowsThatFit(const std::string& path) {
  // A size that cannot be read gives 0, so every row count fails the check that uses it.
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(path, ec);
  return ec ? 0 : int64_t(bytes / 8);
}

}  // namespace

bool ReadPointListFile(std::string& messages, const std::string& path, int32_t& count, std::vector<float>* x,
                       std::vector<float>* y, std::vector<float>* z) {
  messages.clear();
  if (!platform::IsFile(path)) {
    messages += platform::FormatC("File not found: %s.", path.c_str());
    return false;
  }
  int32_t rows = 0, columns = 0;
  if (!ReadCurveFileHeader(path, &rows, &columns, 0, nullptr, nullptr)) {
    messages += platform::FormatC("Failed to read curve info from file: %s", path.c_str());
    return false;
  }
  if (rows < 1 || rows > RowsThatFit(path)) {
    messages += platform::FormatC("Invalid point file, number of points: %d", rows);
    return false;
  }
  if (columns != 4) {
    messages += platform::FormatC("Invalid point file, number of clolumns: %d instead of 4.", columns);
    return false;
  }
  // With any of x, y or z null, only the file is checked and count is set to its row count. With
  // all three, count must lie between 1 and the file's rows.
  const bool check = !x || !y || !z;
  if (!check && (rows < count || count < 1)) {
    messages += platform::FormatC("Invalid required points: %d. Points in file: %d. ", count, rows);
    return false;
  }
  // A header that announces more rows than the file holds is found by reading them all.
  std::vector<float> cx, cy, cz, distance(static_cast<size_t>(rows));
  std::vector<float>& vx = check ? cx : *x;
  std::vector<float>& vy = check ? cy : *y;
  std::vector<float>& vz = check ? cz : *z;
  vx.assign(size_t(rows), 0.0f), vy.assign(size_t(rows), 0.0f), vz.assign(size_t(rows), 0.0f);
  // The fourth column, the distance, is read into a scratch vector and not returned.
  const CurveOutputs outputs{vx.data(), vy.data(), vz.data(), distance.data()};
  if (!ReadCurveFile(path, 0, rows, nullptr, outputs)) {
    messages += check ? platform::FormatC("Invalid point file, number of points: %d", rows)
                      : platform::FormatC("failed to read point information from file: %s.", path.c_str());
    return false;
  }
  if (check) count = rows;
  else vx.resize(size_t(count)), vy.resize(size_t(count)), vz.resize(size_t(count));
  return true;
}

int32_t WritePointListFile(std::string& messages, const std::string& path, const std::vector<DistancePoint>& points,
                           int32_t reference, const std::string& header, const PixelScale& scale) {
  const int32_t n = ListedPointCount(points);
  const auto failed = [&] {
    messages += platform::FormatC("Failed saving point information in file: \n%s.", path.c_str());
    return 0;
  };
  if (n < 1) return failed();
  // An out-of-range reference falls back to the first point. The reference's own distance is 0,
  // and the others are microns divided by 1000.
  if (reference < 0 || reference >= n) reference = 0;
  const auto rowCount = static_cast<size_t>(n);
  std::vector<float> x(rowCount), y(rowCount), z(rowCount), mm(rowCount);
  for (int32_t i = 0; i < n; ++i) {
    const DistancePoint& p = points[size_t(i)];
    x[size_t(i)] = float(p.x), y[size_t(i)] = float(p.y), z[size_t(i)] = float(p.z);
    mm[size_t(i)] = i == reference ? 0.0f : float(DistanceMicrons(p, points[size_t(reference)], scale) / 1000);
  }
  // An existing file that may not be changed stays; the new one is complete before it takes its place.
  if (platform::PathExists(path) && platform::WriteAccessError(path) != 0) return failed();
  // The temporary name carries the process id, so two processes saving the same list do not share
  // a partial file.
  const std::string partial = platform::FormatC("%s.%d.partial", path.c_str(), int(getpid()));
  // x, y and z are written as integers, and the distance with six decimals.
  static constexpr int32_t kPrecisions[] = {0, 0, 0, 6};
  const CurveColumns<float> columns{x.data(), y.data(), z.data(), mm.data()};
  if (!WriteCurveFile(partial, 1, n, nullptr, columns, header.c_str(), 1, kPrecisions) ||
      platform::RenameFile(partial, path) != 0) {
    // After a failed write or rename the partial file is removed.
    platform::RemoveFile(partial);
    return failed();
  }
  // The result is the number of rows written, the points before the end marker.
  return n;
}
