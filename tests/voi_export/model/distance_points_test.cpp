/*
 * Checks the point-list model behind the distance pane. It covers mapping between voxels of the
 * loaded volume (down-sampled, or a VOI) and full-resolution points whose z is a scan sequence
 * number, distances in microns and their texts, row texts, and the point-list file name taken from
 * the image name. It also covers rounding and bounds of loaded points, and the CSV point-list
 * file: written, read back, read by Python, refused when malformed and left whole when a save
 * fails. Each test builds its own geometry or files, so none depends on another's state.
 */
#include "voi_export/model/distance_points.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "platform/paths.h"
#include "test_support.h"

using testing_support::TempDir;

namespace {

// Geometry of a down-sampled volume: 2, 3 and 4 full-resolution pixels per voxel along x, y and z,
// 100 voxels loaded on each axis, and sequence numbers starting at `first` and advancing by `step`
// per image.
PointGeometry Downsampled(int32_t first, int32_t step) {
  PointGeometry g;
  g.downsampling[0] = 2, g.downsampling[1] = 3, g.downsampling[2] = 4;
  g.firstSequence = first, g.step = step;
  g.loaded[0] = 100, g.loaded[1] = 100, g.loaded[2] = 100;
  return g;
}

// Geometry of a VOI: voxels are offset by the origin (10, 20, 30) rather than scaled, 50 x 60 x 70
// voxels are loaded, and image k carries sequence number 5 + 2k.
PointGeometry Voi() {
  PointGeometry g;
  g.voiMode = true;
  g.voiOrigin[0] = 10, g.voiOrigin[1] = 20, g.voiOrigin[2] = 30;
  g.firstSequence = 5, g.step = 2;
  g.loaded[0] = 50, g.loaded[1] = 60, g.loaded[2] = 70;
  return g;
}

}  // namespace

TEST(DistancePoints, ConversionsBetweenVoxelsAndFullResolution) {
  struct Case {
    const char* name;
    PointGeometry geometry;
    VolumeVoxel voxel;
    DistancePoint point;
  };
  // Worked: down-sampled voxel (5, 6, 7) gives x 5*2, y 6*3 and z 7 + 3*(7*4) = 91; the VOI voxel
  // gives x 5+10, y 6+20 and z (7+30)*2 + 5 = 79; the high case gives 40000 + 1*(1*4).
  const Case cases[] = {
      {"down-sampled", Downsampled(7, 3), {5, 6, 7}, {10, 18, 7 + 3 * 7 * 4, 0}},
      {"VOI", Voi(), {5, 6, 7}, {15, 26, (7 + 30) * 2 + 5, 0}},
      // Sequence numbers of 32768 and more stay positive.
      {"high sequence", Downsampled(40000, 1), {0, 0, 1}, {0, 0, 40004, 0}},
  };
  for (const Case& c : cases) {
    const DistancePoint p = ToFullResolution(c.voxel, c.geometry);
    EXPECT_EQ(p.x, c.point.x) << c.name;
    EXPECT_EQ(p.y, c.point.y) << c.name;
    EXPECT_EQ(p.z, c.point.z) << c.name;
    EXPECT_EQ(p.value, 0) << c.name;
    // Each case also maps back to its voxel, so the two conversions undo each other on these
    // points.
    EXPECT_EQ(ToLoadedVolume(p, c.geometry), c.voxel) << c.name;
  }
}

TEST(DistancePoints, PointsOutsideTheLoadedVolumeOrVoiHaveNoVoxel) {
  const PointGeometry voi = Voi();
  EXPECT_FALSE(ToLoadedVolume({9, 30, 100, 0}, voi));    // left of the VOI
  EXPECT_FALSE(ToLoadedVolume({60, 30, 100, 0}, voi));   // right of it
  EXPECT_FALSE(ToLoadedVolume({20, 30, 4, 0}, voi));     // before the first image
  // The last voxel on every axis: x 10+49, y 20+59, and sequence 5+2*99 is image 99, voxel 99-30 =
  // 69; one image further is voxel 70, past the 70 loaded.
  EXPECT_TRUE(ToLoadedVolume({59, 79, 5 + 2 * 99, 0}, voi));
  EXPECT_FALSE(ToLoadedVolume({59, 79, 5 + 2 * 100, 0}, voi));
  // A sequence number just before the first must not truncate to slice 0.
  EXPECT_FALSE(ToLoadedVolume({0, 0, 6, 0}, Downsampled(7, 3)));
}

TEST(DistancePoints, AStepBelowOneCountsAsOne) {
  // With step 0 and no down-sampling in z, sequence 9 maps to voxel 9 and back, exactly as with
  // step 1.
  PointGeometry g = Downsampled(0, 0);
  g.downsampling[2] = 1;
  EXPECT_EQ(ToLoadedVolume({0, 0, 9, 0}, g), (VolumeVoxel{0, 0, 9}));
  EXPECT_EQ(ToFullResolution({0, 0, 9}, g).z, 9);
}

TEST(DistancePoints, DistancesAndTheirTexts) {
  const PixelScale flat{10, 10, 10, 1};
  // Scale of 10 um per pixel on each axis with step 1: the 3-4-5 triangle spans 5 pixels, 50 um.
  EXPECT_DOUBLE_EQ(DistanceMicrons({0, 0, 10, 0}, {3, 4, 10, 0}, flat), 50.0);
  EXPECT_EQ(DistanceText(50.0), "50.000 um");
  // With step 2 a sequence number counts half a slice.
  EXPECT_DOUBLE_EQ(DistanceMicrons({0, 0, 10, 0}, {0, 0, 12, 0}, {10, 10, 10, 2}), 10.0);
  // Up to 1000 um the text stays in microns; beyond that it is millimetres with three decimals.
  EXPECT_EQ(DistanceText(1000.0), "1000.000 um");
  EXPECT_EQ(DistanceText(1000.5), "1.000 mm");
  // Differences beyond 16 bits square in 64 bits.
  const double far = DistanceMicrons({0, 0, 0, 0}, {100000, 0, 70000, 0}, {1, 1, 1, 1});
  EXPECT_DOUBLE_EQ(far, std::sqrt(1e10 + 4.9e9));
}

TEST(DistancePoints, RowsAndTheListEnd) {
  // Rows number from 1 in a four-character field whose first character is a star for the
  // highlighted point, so index 299 fills the field as "*300".
  EXPECT_EQ(PointRowText(0, {1, 2, 40000, 0}, false), "   1: (1, 2, 40000)");
  EXPECT_EQ(PointRowText(299, {1, 2, 3, 0}, true), "*300: (1, 2, 3)");
  // The point with y of -1 ends the list: only the two before it count, and the one after it is
  // not counted.
  EXPECT_EQ(ListedPointCount({{1, 1, 1, 0}, {2, 2, 2, 0}, {1, -1, 1, 0}, {3, 3, 3, 0}}), 2);
}

TEST(DistancePoints, DatasetPrefixAndPointListName) {
  // The index digits (4 here) and the extension are cut from the image name; a name too short to
  // hold them is kept whole.
  EXPECT_EQ(DatasetPrefixOf("/d/bone_rec0012.tif", 4), "/d/bone_rec");
  EXPECT_EQ(DatasetPrefixOf("a.tif", 4), "a.tif");
  EXPECT_EQ(PointListPathOf("/d/bone_rec"), "/d/bone_rec_PointList.csv");
}

TEST(DistancePoints, LoadedPointsAreRoundedAndKeptOnlyInsideTheDataset) {
  const DatasetExtent e{100, 50, 40000, 10, 2};  // sequence 40000 .. 40018
  struct Case {
    float x, y, z;
    bool kept;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Each coordinate is rounded and checked: 99.4 and 49.4 land inside the 100 x 50 plane, while
  // 99.5 and 49.5 land on its width and height and are refused; 40019.4 is kept and 40019.5 is
  // not; 39999.4 is below the first sequence; -0.6 is kept and -1.6 refused; NaN and infinity are
  // refused.
  const Case cases[] = {{0, 0, 40000, true},      {99.4f, 49.4f, 40019.4f, true}, {99.5f, 0, 40000, false},
                        {0, 49.5f, 40000, false}, {0, 0, 40019.5f, false},        {0, 0, 39999.4f, false},
                        {-0.6f, 0, 40000, true}, {-1.6f, 0, 40000, false}, {nan, 0, 40000, false},         {0, inf, 40000, false}};
  for (const Case& c : cases) EXPECT_EQ(AcceptLoadedPoint(c.x, c.y, c.z, e).has_value(), c.kept) << c.x << " " << c.y << " " << c.z;
  // Halves round up, 2.5 to 3 and 40001.5 to 40002, while 3.49 rounds down to 3.
  const auto p = AcceptLoadedPoint(2.5f, 3.49f, 40001.5f, e);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->x, 3);
  EXPECT_EQ(p->y, 3);
  EXPECT_EQ(p->z, 40002);
}

TEST(DistancePoints, PointListFileRoundTripsAndReadsInPython) {
  TempDir dir;
  const std::string path = dir.File("scan_PointList.csv");
  const PixelScale scale{10, 12.5f, 20, 2};
  const DatasetExtent extent{512, 480, 40000, 300, 2};
  const std::vector<DistancePoint> points = {{10, 20, 40010, 0}, {500, 3, 40400, 0}, {0, 479, 40598, 0}};
  std::string messages;
  const std::string header = PointListHeader(extent, scale);
  // The z pixel is 20 um per image at step 2, so the header shows 10.000 per sequence number; Dim
  // Z is the extent's 300 images.
  EXPECT_EQ(header, "Points in volume. Dim(X/Y/Z): 512 480 300; Pixel(um): 10.000 12.500 10.000");
  // The fourth argument, 1, is the point from which the Python check below finds each row's
  // distance; the call returns the number of points written.
  ASSERT_EQ(WritePointListFile(messages, path, points, 1, header, scale), 3) << messages;

  int32_t count = 0;
  // With null coordinate vectors only the count is read.
  ASSERT_TRUE(ReadPointListFile(messages, path, count, nullptr, nullptr, nullptr)) << messages;
  EXPECT_EQ(count, 3);
  std::vector<float> x, y, z;
  ASSERT_TRUE(ReadPointListFile(messages, path, count, &x, &y, &z)) << messages;
  for (size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(x[i], float(points[i].x));
    EXPECT_EQ(y[i], float(points[i].y));
    EXPECT_EQ(z[i], float(points[i].z));
  }

  PK_REQUIRE_PYTHON("csv", "numpy");
  // The file must read as plain CSV: a Format row, the header after #Comments, two further rows,
  // then per point its index, x, y, z and the distance to point 1 in millimetres, with z counted
  // at 20/2 = 10 um.
  const auto r = testing_support::RunPython(R"(
import csv, sys, numpy as np
rows = list(csv.reader(open(sys.argv[1], newline='')))
rows = [r for r in rows if r]
assert rows[0] == ['Format', '  CSV'], rows
assert rows[1][0] == '#Comments' and ','.join(rows[1][1:]) == sys.argv[2], rows[1]
data = np.array([[float(v) for v in r] for r in rows[4:] if r], dtype=np.float64)
assert data.shape == (3, 5), data.shape
p = data[:, 1:4]
d = np.sqrt(((p[:, 0] - p[1, 0]) * 10.0) ** 2 + ((p[:, 1] - p[1, 1]) * 12.5) ** 2 + ((p[:, 2] - p[1, 2]) * 10.0) ** 2) / 1000
# Single-precision columns written with six decimals: equal to the last decimal.
assert np.allclose(data[:, 4], d, rtol=0, atol=1e-6), (data[:, 4], d)
assert list(data[:, 0]) == [0, 1, 2]
)",
                                            {path, header});
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST(DistancePoints, BadPointFilesAreRefusedWithTheirTexts) {
  TempDir dir;
  const auto write = [&](const char* name, const std::string& body) {
    // Every file starts with the Format and #Comments rows; the Property row then gives the column
    // count and the point count, which the reader checks against the rows that follow.
    testing_support::WriteText(dir.File(name), "Format,  CSV\r\n#Comments,x\r\n" + body);
    return dir.File(name);
  };
  const std::string fiveColumns =
      write("five.csv", "Property of the curves, 5 1 1.000000 1.000000 \r\nCURVE, Y1, Y2, Y3, Y4, Y5\n0, 1, 2, 3, 4, 5\n\n");
  const std::string shortFile =
      write("short.csv", "Property of the curves, 4 3 1.000000 1.000000 \r\nCURVE, Y1, Y2, Y3, Y4\n0, 1, 2, 3, 0.0\n\n");
  // Two billion points cannot fit in a file this short.
  const std::string lying = write("lying.csv",
                                  "Property of the curves, 4 2000000000 1.000000 1.000000 \r\nCURVE, Y1, Y2, Y3, Y4\n"
                                  "0, 1, 2, 3, 0.0\n\n");
  struct Case {
    std::string path;
    std::string text;
  };
  const Case cases[] = {
      {dir.File("missing.csv"), "File not found: " + dir.File("missing.csv") + "."},
      {fiveColumns, "Invalid point file, number of clolumns: 5 instead of 4."},
      {shortFile, "Invalid point file, number of points: 3"},
      // Counts that no file of this size holds are no header at all.
      {lying, "Failed to read curve info from file: " + lying},
  };
  for (const Case& c : cases) {
    // The old text is replaced, not added to, as the exact comparison below shows.
    std::string messages = "old text";
    int32_t count = 0;
    EXPECT_FALSE(ReadPointListFile(messages, c.path, count, nullptr, nullptr, nullptr)) << c.path;
    EXPECT_EQ(messages, c.text);
  }
  // Asking for more points than the file holds.
  std::string messages;
  const std::string good = write("good.csv", "Property of the curves, 4 1 1.000000 1.000000 \r\nCURVE, Y1, Y2, Y3, Y4\n0, 1, 2, 3, 0.0\n\n");
  int32_t count = 2;
  std::vector<float> x, y, z;
  // The file holds one point, so asking for two with vectors given fails.
  EXPECT_FALSE(ReadPointListFile(messages, good, count, &x, &y, &z));
  EXPECT_EQ(messages, "Invalid required points: 2. Points in file: 1. ");
}

TEST(DistancePoints, AFailedSaveKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir.File("p.csv");
  testing_support::WriteText(path, "keep me");
  chmod(path.c_str(), 0444);
  std::string messages;
  // The read-only file is not replaced, and no other file is left in the folder.
  EXPECT_EQ(WritePointListFile(messages, path, {{1, 2, 3, 0}}, 0, "h", {}), 0);
  EXPECT_EQ(messages, "Failed saving point information in file: \n" + path + ".");
  EXPECT_EQ(testing_support::ReadText(path), "keep me");
  EXPECT_EQ(platform::FindFiles(dir.Path(), "*").size(), 1u);
}
