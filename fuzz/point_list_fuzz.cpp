// The point-list file of the 3D-distance pane as "Load" reads it: the point count first, then the
// points, each kept only inside the dataset. What was kept is saved and loaded back unchanged.
#include <cstdlib>

#include "fuzz_support.h"
#include "voi_export/model/distance_points.h"

namespace {

// A kept point must satisfy 0 <= x < width, 0 <= y < height and firstSequence <= z < firstSequence
// + count, as the check after Load demands.
constexpr DatasetExtent kExtent{640, 480, 100, 300, 1};

// Reads the file twice: first with no outputs, only to learn the point count (none, or a count
// below 1, gives an empty list), then again to fill the coordinates. Each point then passes
// AcceptLoadedPoint, which may drop it.
std::vector<DistancePoint> Load(const std::string& path) {
  std::string messages;
  int32_t count = 0;
  if (!ReadPointListFile(messages, path, count, nullptr, nullptr, nullptr) || count < 1) return {};
  std::vector<float> x, y, z;
  if (!ReadPointListFile(messages, path, count, &x, &y, &z)) return {};
  // The second read must deliver exactly as many x, y and z values as the first reported.
  if (x.size() != static_cast<size_t>(count) || y.size() != x.size() || z.size() != x.size()) std::abort();
  std::vector<DistancePoint> points;
  for (size_t i = 0; i < x.size(); ++i)
    if (const std::optional<DistancePoint> p = AcceptLoadedPoint(x[i], y[i], z[i], kExtent)) points.push_back(*p);
  return points;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ClearFolder();
  const std::string path = fuzz::WriteInput("scan_PointList.csv", fuzz::AsText(data, size));
  const std::vector<DistancePoint> points = Load(path);
  for (const DistancePoint& p : points)
    if (p.x < 0 || p.x >= kExtent.width || p.y < 0 || p.y >= kExtent.height || p.z < kExtent.firstSequence ||
        p.z >= kExtent.firstSequence + kExtent.count)
      std::abort();
  if (points.empty()) return 0;
  const PixelScale scale{5.0f, 5.0f, 7.5f, 1};
  std::string messages;
  // The output file is created empty before the writer fills it, and the writer must report every
  // kept point as written.
  const std::string saved = fuzz::WriteInput("saved_PointList.csv", "");
  if (WritePointListFile(messages, saved, points, 0, PointListHeader(kExtent, scale), scale) !=
      static_cast<int32_t>(points.size()))
    std::abort();
  // Loading the saved file must give back the same points, in order, with coordinates equal to the
  // bit.
  const std::vector<DistancePoint> again = Load(saved);
  if (again.size() != points.size()) std::abort();
  for (size_t i = 0; i < points.size(); ++i)
    if (again[i].x != points[i].x || again[i].y != points[i].y || again[i].z != points[i].z) std::abort();
  return 0;
}
