#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "dataset/settings.h"
#include "voi_export/model/voi_list.h"
#include "imaging/orientation_frame.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "test_support.h"

namespace {

using testing_support::TempDir;

constexpr const char* kGeneral[2] = {"Last-used Parameters", "Last-used General VOI"};
constexpr const char* kRegistration[2] = {"Co-registration", "Last-used 3D Registration VOI"};

std::string Stored(const std::string& log, const char* const (&key)[2]) {
  char text[512];
  return std::string(text, ReadIniString(log, key[0], key[1], "", text, sizeof text));
}

class VoiLogRecord : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::WriteText(log, "[System]\r\nScanner=TARVOLT1172\r\n"); }
  TempDir dir;
  std::string log = dir.File("scan.log");
  const float fivePixels[3] = {5, 5, 5};
  const int32_t origin[3] = {10, 20, 30};
  const int32_t size[3] = {40, 50, 60};
  const int32_t dims[3] = {100, 100, 100};
};

// The record is origin, size, then the dataset's dimensions, each in micrometres.
TEST_F(VoiLogRecord, WritesOriginSizeAndDimensionsAndReadsThemAtAnotherPixelSize) {
  std::string messages = "old";
  ASSERT_TRUE(WriteVoiToLog(messages, log, fivePixels, origin, size, dims, nullptr, kVoiLogGeneral)) << messages;
  EXPECT_EQ(messages, "");
  EXPECT_EQ(Stored(log, kGeneral),
            "50.000000, 100.000000, 150.000000; 200.000000, 250.000000, 300.000000; "
            "500.000000, 500.000000, 500.000000");
  EXPECT_EQ(testing_support::ReadText(log).substr(0, 30), "[System]\r\nScanner=TARVOLT1172\r");

  const float tenPixels[3] = {10, 10, 10};
  int32_t o[3] = {}, s[3] = {}, d[3] = {};
  OrientationFrame frame;
  frame.SetEulerAngles(30, 0, 0);
  ASSERT_TRUE(ReadVoiFromLog(messages, log, tenPixels, o, s, d, &frame, kVoiLogGeneral)) << messages;
  EXPECT_EQ(std::vector<int32_t>(o, o + 3), (std::vector<int32_t>{5, 10, 15}));
  EXPECT_EQ(std::vector<int32_t>(s, s + 3), (std::vector<int32_t>{20, 25, 30}));
  EXPECT_EQ(std::vector<int32_t>(d, d + 3), (std::vector<int32_t>{50, 50, 50}));
  EXPECT_FLOAT_EQ(frame.rotation.w, 1.0f);  // nine numbers: the frame is reset
}

TEST_F(VoiLogRecord, ARotationTravelsOnlyInTheGeneralRecord) {
  OrientationFrame rotated;
  rotated.SetEulerAngles(30, 40, 50);
  std::string messages;
  ASSERT_TRUE(WriteVoiToLog(messages, log, fivePixels, origin, size, dims, &rotated, kVoiLogGeneral));
  ASSERT_TRUE(WriteVoiToLog(messages, log, fivePixels, origin, size, dims, &rotated, kVoiLogRegistration));
  const std::string general = Stored(log, kGeneral);
  EXPECT_EQ(std::count(general.begin(), general.end(), ';'), 3);
  EXPECT_EQ(Stored(log, kRegistration),
            "50.000000, 100.000000, 150.000000; 200.000000, 250.000000, 300.000000; "
            "500.000000, 500.000000, 500.000000");

  OrientationFrame read;
  int32_t o[3], s[3], d[3];
  ASSERT_TRUE(ReadVoiFromLog(messages, log, fivePixels, o, s, d, &read, kVoiLogGeneral));
  float a = 0, b = 0, g = 0;
  read.GetEulerAngles(a, b, g, false);
  EXPECT_NEAR(a, 30, 1e-3);
  EXPECT_NEAR(b, 40, 1e-3);
  EXPECT_NEAR(g, 50, 1e-3);
  EXPECT_EQ(o[2], 30);
}

TEST_F(VoiLogRecord, FailuresSayWhyAndLeaveTheOutputs) {
  const float bad[3] = {5, 0, 5};
  int32_t o[3] = {-7, -7, -7}, s[3] = {-7, -7, -7}, d[3] = {-7, -7, -7};
  std::string messages;
  const std::string missing = dir.File("none.log");
  EXPECT_FALSE(ReadVoiFromLog(messages, missing, bad, o, s, d, nullptr, kVoiLogGeneral));
  EXPECT_EQ(messages, "\nThe given log file does not exist: " + missing + "!\nCurrent pixel size in microns are invalid!");
  EXPECT_FALSE(ReadVoiFromLog(messages, log, fivePixels, o, s, d, nullptr, kVoiLogRegistration));
  EXPECT_EQ(messages, "No VOI information found in " + log + ".");
  EXPECT_FALSE(ReadVoiFromLog(messages, log, fivePixels, nullptr, s, d, nullptr, kVoiLogGeneral));
  EXPECT_EQ(messages, "\nInvalid input (null pointer(s)!");
  EXPECT_FALSE(WriteVoiToLog(messages, missing, fivePixels, origin, size, dims, nullptr, kVoiLogGeneral));
  EXPECT_EQ(messages, "\nThe given log file does not exist: " + missing + "!");
  EXPECT_FALSE(platform::PathExists(missing));

  // Fewer than nine numbers hold no VOI: a failure, and nothing is taken.
  ASSERT_TRUE(WriteIniString(log, kGeneral[0], kGeneral[1], "50.0, 100.0, 150.0; 200.0, 250.0"));
  EXPECT_FALSE(ReadVoiFromLog(messages, log, fivePixels, o, s, d, nullptr, kVoiLogGeneral));
  EXPECT_EQ(messages, "No VOI information found in " + log + ".");
  EXPECT_EQ(o[0], -7);
  EXPECT_EQ(d[2], -7);
  const float zeroPixel[3] = {5, 5, 0};
  EXPECT_FALSE(ReadVoiFromLog(messages, log, zeroPixel, o, s, d, nullptr, kVoiLogGeneral));
  EXPECT_EQ(messages, "\nCurrent pixel size in microns are invalid!");
}

// A number beyond what it is stored in (an angle beyond the floats, a voxel count beyond 32 bits) fails
// the record and leaves the outputs and the frame; the largest float still turns the frame.
TEST_F(VoiLogRecord, ARecordWithANumberBeyondItsStoredTypeChangesNothing) {
  struct Case {
    const char* record;
    bool taken;
  };
  for (const Case c : {Case{"0,0,0;10,10,10;100,80,30;1e39,0,0", false}, Case{"0,0,0;10,10,10;100,80,30;0,0,-1e39", false},
                       Case{"0,0,0;10,10,10;100,80,30;0,3.4e38,0", true},
                       Case{"21474836480,0,0;10,10,10;100,80,30", false}}) {
    SCOPED_TRACE(c.record);
    ASSERT_TRUE(WriteIniString(log, kGeneral[0], kGeneral[1], c.record));
    int32_t o[3] = {-7, -7, -7}, s[3] = {-7, -7, -7}, d[3] = {-7, -7, -7};
    OrientationFrame frame;
    frame.SetEulerAngles(30, 0, 0);
    const OrientationFrame before = frame;
    std::string messages;
    const float tenPixels[3] = {10, 10, 10};
    EXPECT_EQ(ReadVoiFromLog(messages, log, tenPixels, o, s, d, &frame, kVoiLogGeneral), c.taken) << messages;
    const auto& q = frame.rotation;
    EXPECT_TRUE(std::isfinite(q.w) && std::isfinite(q.v.x) && std::isfinite(q.v.y) && std::isfinite(q.v.z));
    if (c.taken) continue;
    EXPECT_EQ(messages, "Invalid VOI information in " + log + ".");
    EXPECT_EQ(o[0], -7);
    EXPECT_EQ(d[2], -7);
    EXPECT_EQ(q.w, before.rotation.w);
  }
}

// ---- the list ----

VoiList Header(int32_t current, int32_t global, int32_t downsampling, float pixel) {
  VoiList list;
  for (int axis = 0; axis < 3; ++axis) {
    list.currentDims[axis] = current;
    list.globalDims[axis] = global;
    list.downsampling[axis] = downsampling;
    list.pixelSize[axis] = pixel;
  }
  list.firstSequence = 3;
  list.sequenceStep = 1;
  return list;
}

VoiList WithEntries(VoiList list, std::vector<VoiRecord> entries) {
  EXPECT_EQ(GrowVoiList(64, list), 64);
  for (size_t i = 0; i < entries.size(); ++i) list.entries[i] = entries[i];
  list.count = static_cast<int32_t>(entries.size());
  return list;
}

std::vector<int32_t> Box(const VoiRecord& r) {
  return {r.originX, r.originY, r.originZ, r.sizeX, r.sizeY, r.sizeZ};
}

TEST(VoiListCopy, CarriesEntriesIntoTheDestinationGeometry) {
  const VoiList source = WithEntries(Header(100, 200, 2, 5), {{1, 0, 10, 20, 30, 41, 7, 0, "a"}, {60, 90, 5, 30, 30, 30}});
  struct Case {
    const char* what;
    VoiList destination;
    std::vector<std::vector<int32_t>> boxes;
  };
  const Case cases[] = {
      {"a destination without a header takes the source's", VoiList{},
       {{1, 0, 10, 20, 30, 41}, {60, 70, 5, 30, 30, 30}}},
      // Down-sampling 2 -> 1 doubles; the second entry sticks out along Y only and is moved back.
      {"another down-sampling of the same dataset", Header(200, 200, 1, 5),
       {{2, 0, 20, 40, 60, 82}, {120, 140, 10, 60, 60, 60}}},
      // Down-sampling 2 -> 4 halves, rounded half up; an origin of 1 stays 1, 0 stays 0.
      {"a coarser down-sampling", Header(50, 200, 4, 5), {{1, 0, 5, 10, 15, 21}, {30, 35, 3, 15, 15, 15}}},
      // The same dataset scanned at 10 um: voxels of 2 x 5 um become voxels of 10 um.
      {"other pixel sizes", Header(100, 100, 1, 10), {{1, 0, 10, 20, 30, 41}, {60, 70, 5, 30, 30, 30}}},
  };
  for (const Case& c : cases) {
    VoiList destination = c.destination;
    EXPECT_EQ(CopyVoiList(source, destination), 2) << c.what;
    ASSERT_EQ(destination.count, 2) << c.what;
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(Box(destination.entries[i]), c.boxes[i]) << c.what << " entry " << i;
    EXPECT_STREQ(destination.entries[0].label, "a");
    EXPECT_EQ(destination.entries[0].flag, 7);
  }
  VoiList empty;
  VoiList destination = Header(100, 200, 2, 5);
  EXPECT_EQ(CopyVoiList(empty, destination), 0);
}

// The clamp keeps every entry inside the volume: a box larger than the volume keeps its origin and ends at
// the far face (30 @ 100 in an axis of 130, not the whole axis); one that fits is moved back; a negative
// origin is 0. The document's own list, which "Shift all" can move out of the volume, keeps a box at or
// beyond the far face as the whole axis (a size of dim - origin <= 0 would cut the list there).
TEST(VoiListCopy, TheClampKeepsEveryEntryInsideTheVolume) {
  const VoiList source = WithEntries(Header(130, 130, 1, 5), {{120, 5, -9, 150, 10, 20, 0, 0, "a"},
                                                             {125, 95, 10, 10, 10, 10, 0, 0, "b"},
                                                             {2147483000, 0, 0, 2000, 10, 10, 0, 0, "c"},
                                                             {100, 40, 0, 150, 70, 10, 0, 0, "d"},
                                                             {140, 0, 0, 200, 10, 10, 0, 0, "e"}});
  VoiList destination = Header(130, 130, 1, 5);
  ASSERT_EQ(CopyVoiList(source, destination, nullptr, VoiOutside::kMoveInside), 5);
  EXPECT_EQ(Box(destination.entries[0]), (std::vector<int32_t>{120, 5, 0, 10, 10, 20}));
  EXPECT_EQ(Box(destination.entries[1]), (std::vector<int32_t>{120, 95, 10, 10, 10, 10}));
  EXPECT_EQ(Box(destination.entries[2]), (std::vector<int32_t>{0, 0, 0, 130, 10, 10}));
  EXPECT_EQ(Box(destination.entries[3]), (std::vector<int32_t>{100, 40, 0, 30, 70, 10}));
  EXPECT_EQ(Box(destination.entries[4]), (std::vector<int32_t>{0, 0, 0, 130, 10, 10}));

  // A list carried into itself keeps its entries (the copy used to release them first).
  EXPECT_EQ(CopyVoiList(destination, destination), 5);
  EXPECT_EQ(destination.count, 5);
  EXPECT_STREQ(destination.entries[2].label, "c");
}

// Lists carried to other scans (other pixel sizes or dimensions) against Python's computation: each origin
// and size is a length of the specimen, in micrometres when both lists know their pixel sizes, else as a
// share of the image dimensions, taken into the destination's voxels and rounded half up (at least one
// voxel); the clamp keeps it inside.
TEST(VoiListCopy, GeometryRescaleAgreesWithMicrometres) {
  struct Axes {
    int32_t current[3], global[3], down[3];
    float pixel[3];
  };
  const auto header = [](const Axes& a) {
    VoiList list = Header(1, 1, 1, 1);
    for (int axis = 0; axis < 3; ++axis) {
      list.currentDims[axis] = a.current[axis];
      list.globalDims[axis] = a.global[axis];
      list.downsampling[axis] = a.down[axis];
      list.pixelSize[axis] = a.pixel[axis];
    }
    return list;
  };
  struct Case {
    const char* what;
    Axes source, destination;
    std::vector<VoiRecord> entries;
  };
  const Case cases[] = {
      {"10 um to 7.5 um", {{100, 100, 100}, {100, 100, 100}, {1, 1, 1}, {10, 10, 10}},
       {{133, 133, 133}, {133, 133, 133}, {1, 1, 1}, {7.5f, 7.5f, 7.5f}},
       {{3, 0, 10, 20, 31, 41}, {60, 90, 5, 30, 10, 30}}},
      // 5 voxels of 7 um are 3.5 voxels of 10 um: a half, rounded up.
      {"7 um to 10 um, exact halves", {{200, 200, 200}, {200, 200, 200}, {1, 1, 1}, {7, 7, 7}},
       {{140, 140, 140}, {140, 140, 140}, {1, 1, 1}, {10, 10, 10}},
       {{5, 15, 25, 15, 25, 35}, {1, 3, 0, 1, 5, 7}}},
      {"anisotropic, each side down-sampled", {{50, 60, 70}, {100, 120, 70}, {2, 2, 1}, {5, 5, 12.3f}},
       {{64, 64, 60}, {64, 64, 120}, {1, 1, 2}, {8.4f, 8.4f, 8.4f}},
       {{7, 11, 13, 17, 19, 23}, {40, 50, 60, 10, 10, 10}, {0, 0, 0, 50, 60, 70}}},
      {"a box of half a destination voxel keeps one", {{100, 100, 100}, {100, 100, 100}, {1, 1, 1}, {5, 5, 5}},
       {{25, 25, 25}, {25, 25, 25}, {1, 1, 1}, {20, 20, 20}},
       {{1, 1, 1, 2, 2, 2}, {97, 50, 10, 2, 3, 2}, {4, 4, 4, 8, 8, 8}}},
      // A list file without pixel sizes, used on the dataset it was drawn on, loaded down-sampled.
      {"no pixel sizes in the list, the same dimensions", {{48, 40, 8}, {48, 40, 8}, {1, 1, 1}, {0, 0, 0}},
       {{24, 20, 8}, {48, 40, 8}, {2, 2, 1}, {10, 10, 10}},
       {{20, 30, 0, 28, 10, 8}, {1, 1, 1, 3, 3, 3}}},
      {"no pixel sizes in the list, other dimensions", {{200, 100, 50}, {200, 100, 50}, {1, 1, 1}, {0, 0, 0}},
       {{100, 100, 100}, {100, 100, 100}, {1, 1, 1}, {7, 7, 7}},
       {{10, 20, 30, 40, 50, 20}, {198, 0, 48, 2, 100, 2}}},
      {"a pixel size known to one list only", {{100, 100, 100}, {100, 100, 100}, {1, 1, 1}, {5, 0, 5}},
       {{50, 50, 50}, {50, 50, 50}, {1, 1, 1}, {10, 10, 10}},
       {{10, 20, 30, 40, 10, 20}}},
      {"another scan of the same pixel size, smaller", {{200, 200, 100}, {400, 400, 100}, {2, 2, 1}, {6, 6, 6}},
       {{300, 300, 80}, {300, 300, 80}, {1, 1, 1}, {6.05f, 6.05f, 6.05f}},
       {{10, 20, 30, 40, 50, 60}, {150, 140, 70, 30, 30, 30}}},
      {"pixels within 1 %: a down-sampling of the same dataset",
       {{300, 300, 300}, {300, 300, 300}, {1, 1, 1}, {10, 10, 10}},
       {{100, 100, 100}, {300, 300, 300}, {3, 3, 3}, {10.05f, 10.05f, 10.05f}},
       {{7, 8, 9, 31, 32, 33}, {299, 0, 150, 1, 300, 2}}},
  };
  std::string input;
  for (const Case& c : cases) {
    for (const Axes* a : {&c.source, &c.destination})
      for (int axis = 0; axis < 3; ++axis)
        input += platform::FormatC("%d %d %d %.9g ", a->current[axis], a->global[axis], a->down[axis],
                                   double(a->pixel[axis]));
    for (const VoiRecord& v : c.entries)
      for (int32_t x : Box(v)) input += " " + std::to_string(x);
    input += "\n";
  }
  const char* script = R"(
import sys, struct
f32 = lambda s: struct.unpack('f', struct.pack('f', float(s)))[0]
for line in sys.stdin.read().split("\n"):
    if not line: continue
    v = line.split()
    axes = [[int(v[4 * k]), int(v[4 * k + 1]), int(v[4 * k + 2]), f32(v[4 * k + 3])] for k in range(6)]
    src, dst, boxes = axes[:3], axes[3:], [int(x) for x in v[24:]]
    same_pixels = all(abs(f32(d[3] - s[3])) < f32(f32(0.01) * d[3]) for s, d in zip(src, dst))
    same_dataset = all(s[1] == d[1] for s, d in zip(src, dst)) and same_pixels
    if same_dataset:
        # one dataset loaded twice: the voxels differ by the down-sampling only
        voxel = [(s[2], d[2]) for s, d in zip(src, dst)]
    else:
        # per loaded voxel on each side: micrometres, else the share of the image, else one to one
        def full(s, d):
            if s[3] > 1e-6 and d[3] > 1e-6: return s[3], d[3]
            if s[1] >= 1 and d[1] >= 1: return d[1], s[1]
            return 1, 1
        voxel = [(full(s, d)[0] * max(s[2], 1), full(s, d)[1] * max(d[2], 1)) for s, d in zip(src, dst)]
    out = []
    for i in range(len(boxes) // 6):
        b = boxes[6 * i:6 * i + 6]
        for a in range(3):
            um_origin, um_size = b[a] * voxel[a][0], b[3 + a] * voxel[a][0]
            o = um_origin / voxel[a][1]
            o = int(o + 0.5) if o > 0 else 0
            s = int(um_size / voxel[a][1] + 0.5)
            s = max(s, 1)  # a box thinner than a voxel keeps one
            dim = dst[a][0]
            if o + s > dim:
                if s > dim and o < dim:
                    s = dim - o
                else:
                    s = min(s, dim)
                    o = dim - s
            b[a], b[3 + a] = o, s
        out += b
    print(" ".join(str(x) for x in out))
)";
  const testing_support::ToolResult py = testing_support::RunTool({testing_support::kPython, "-c", script}, input);
  ASSERT_EQ(py.exitCode, 0) << py.err;
  std::istringstream lines(py.out);
  for (const Case& c : cases) {
    VoiList destination = header(c.destination);
    ASSERT_EQ(CopyVoiList(WithEntries(header(c.source), c.entries), destination), int32_t(c.entries.size())) << c.what;
    std::string got, line;
    std::getline(lines, line);
    for (int32_t i = 0; i < destination.count; ++i)
      for (int32_t x : Box(destination.entries[size_t(i)])) got += (got.empty() ? "" : " ") + std::to_string(x);
    EXPECT_EQ(got, line) << c.what;
  }
}

// A list that cannot be carried into the volume is refused with its reason, never placed somewhere it did
// not name: a source without VOIs or dimensions leaves the destination as it was; a VOI of another scan
// beyond the far face empties it.
TEST(VoiListCopy, AListThatCannotBePlacedIsRefusedWithItsReason) {
  VoiList noDims = WithEntries(Header(100, 100, 1, 10), {{1, 1, 1, 5, 5, 5}});
  noDims.currentDims[0] = 0;
  struct Case {
    const char* what;
    VoiList source;
    std::string why;
    bool destinationKept;
  };
  const Case cases[] = {
      {"no VOI", Header(100, 100, 1, 10), "The VOI list holds no VOI.", true},
      {"no dimensions", noDims, "The VOI list gives no image dimensions.", true},
      // 5 um voxels from 150 on are 75 voxels of 10 um on, beyond a volume of 50.
      {"a box beyond the far face",
       WithEntries(Header(200, 200, 1, 5), {{0, 0, 0, 20, 20, 20, 0, 0, "a"}, {0, 150, 0, 20, 20, 20, 0, 0, "b"}}),
       "VOI 2 (b) lies outside this volume: y 75..85, the volume has y 0..50 (list 5 um, volume 10 um).", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VoiList destination = WithEntries(Header(50, 50, 1, 10), {{1, 2, 3, 4, 5, 6, 0, 0, "old"}});
    std::string why;
    EXPECT_EQ(CopyVoiList(c.source, destination, &why), 0);
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(destination.count, c.destinationKept ? 1 : 0);
  }
}

// Lists drawn on other scans or loads, carried into a 48 x 40 x 8 volume of 10 um voxels (or that volume
// loaded down-sampled by 4, 12 x 10 x 2), in every mode: a VOI with a voxel inside keeps at least one on
// every axis and is moved back inside along an axis where it sticks out; one with no voxel inside on some
// axis refuses the list, saying where it lies in this volume's voxels, the volume's extent and, rescaled,
// both pixel sizes. Never a box the list did not name.
TEST(VoiListCopy, AVoiInsideIsKeptAndOneWhollyOutsideRefused) {
  const auto scan = [](int32_t x, int32_t y, int32_t z, int32_t down, float pixel) {
    VoiList list = Header(1, 1, down, pixel);
    const int32_t dims[3] = {x, y, z};
    for (int axis = 0; axis < 3; ++axis) list.globalDims[axis] = dims[axis], list.currentDims[axis] = dims[axis] / down;
    return list;
  };
  const VoiList volume = scan(48, 40, 8, 1, 10), quarter = scan(48, 40, 8, 4, 10);
  const VoiList at4um = scan(120, 100, 20, 1, 4), at5um = scan(96, 80, 16, 1, 5), same = scan(48, 40, 8, 1, 10),
                noPixels = scan(48, 40, 8, 1, 0);
  struct Case {
    const char* what;
    VoiList source, destination;
    std::vector<VoiRecord> entries;
    std::vector<std::vector<int32_t>> boxes;  // origin x, y, z, size x, y, z; none: refused
    std::string why = {};
  };
  const Case cases[] = {
      // 10 x 10 x 1 voxels of 4 um at 20, 20, 10 are 4 x 4 x 0.4 voxels here at 8, 8, 4.
      {"a slice at 4 um", at4um, volume, {{20, 20, 10, 10, 10, 1, 0, 0, "Slab1"}}, {{8, 8, 4, 4, 4, 1}}},
      // Its slice 19 is z 7.6..8: the last 0.4 of slice 7, which the rounding to 8 would pass.
      {"the last slice at 4 um", at4um, volume, {{0, 0, 19, 10, 10, 1, 0, 0, "Last1"}}, {{0, 0, 7, 4, 4, 1}}},
      // x 47.6..49.6: it starts in the last voxel; moved back inside along x only.
      {"partly beyond, rescaled", at4um, volume, {{119, 5, 2, 5, 10, 10, 0, 0, "Edge1"}}, {{46, 2, 1, 2, 4, 4}}},
      // Without pixel sizes the same image dimensions scale by the down-sampling alone: z 0.75..1.
      {"a slice without pixel sizes, loaded at 1/4", noPixels, quarter, {{4, 4, 3, 8, 8, 1, 0, 0, "Thin1"}},
       {{1, 1, 1, 2, 2, 1}}},
      {"a speck of 0.0009 um", scan(100, 100, 100, 1, 0.0001f), volume,
       {{0, 0, 0, 9, 9, 9, 0, 0, "Speck1"}, {5, 5, 5, 9, 9, 9, 0, 0, "Speck2"}}, {{0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}}},
      {"wholly before, plain", same, volume, {{10, 10, 2, 10, 10, 2, 0, 0, "In1"}, {-20, 5, 0, 10, 10, 2, 0, 0, "Neg2"}},
       {}, "VOI 2 (Neg2) lies outside this volume: x -20..-10, the volume has x 0..48."},
      {"wholly beyond, plain", same, volume, {{10, 10, 2, 10, 10, 2, 0, 0, "In1"}, {100, 100, 2, 10, 10, 2, 0, 0, "Out2"}},
       {}, "VOI 2 (Out2) lies outside this volume: x 100..110, the volume has x 0..48."},
      {"wholly before, rescaled", at5um, volume, {{-100, 0, 0, 20, 20, 4, 0, 0, "Neg1"}}, {},
       "VOI 1 (Neg1) lies outside this volume: x -50..-40, the volume has x 0..48 (list 5 um, volume 10 um)."},
      {"ends at the near face, rescaled", at5um, volume, {{0, 0, -4, 20, 20, 4, 0, 0, "Flat1"}}, {},
       "VOI 1 (Flat1) lies outside this volume: z -2..0, the volume has z 0..8 (list 5 um, volume 10 um)."},
      {"wholly beyond, rescaled", at5um, volume, {{0, 0, 0, 20, 20, 4, 0, 0, "In1"}, {200, 0, 0, 20, 20, 4, 0, 0, "Out2"}},
       {}, "VOI 2 (Out2) lies outside this volume: x 100..110, the volume has x 0..48 (list 5 um, volume 10 um)."},
      {"a slice at 4 um starting at the far face", at4um, volume, {{0, 0, 20, 10, 10, 1, 0, 0, "Slab1"}}, {},
       "VOI 1 (Slab1) lies outside this volume: z 8..8.4, the volume has z 0..8 (list 4 um, volume 10 um)."},
      {"beyond, another down-sampling", same, quarter, {{50, 0, 0, 4, 4, 4, 0, 0, "Far1"}}, {},
       "VOI 1 (Far1) lies outside this volume: x 12.5..13.5, the volume has x 0..12 (down-sampled by 4)."},
      {"beyond, without pixel sizes, loaded at 1/4", noPixels, quarter, {{0, 40, 0, 4, 4, 4, 0, 0, "Top1"}}, {},
       "VOI 1 (Top1) lies outside this volume: y 10..11, the volume has y 0..10 (list 40 voxels across, volume 40 "
       "voxels across, down-sampled by 4)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VoiList destination = WithEntries(c.destination, {{1, 1, 1, 1, 1, 1, 0, 0, "old"}});
    std::string why;
    const int32_t copied = CopyVoiList(WithEntries(c.source, c.entries), destination, &why);
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(destination.count, copied);
    EXPECT_EQ(copied, int32_t(c.boxes.size()));
    if (copied != int32_t(c.boxes.size())) continue;
    for (size_t i = 0; i < c.boxes.size(); ++i) {
      EXPECT_EQ(Box(destination.entries[i]), c.boxes[i]) << "entry " << i;
      EXPECT_STREQ(destination.entries[i].label, c.entries[i].label);
    }
  }
}

TEST(VoiListInit, FillsTheHeaderAndAllocatesZeroedEntries) {
  VoiListGeometry g;
  for (int axis = 0; axis < 3; ++axis) g.currentDims[axis] = 50, g.globalDims[axis] = 100, g.downsampling[axis] = 2;
  g.firstSequence = 4, g.sequenceStep = 2, g.pixelSize[2] = 7.5f;
  VoiList list = WithEntries(Header(10, 10, 1, 1), {{1, 1, 1, 2, 2, 2}});
  EXPECT_EQ(InitVoiList(list, 0, &g), 0);
  EXPECT_TRUE(list.entries.empty());
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.currentDims[1], 50);
  EXPECT_EQ(list.downsampling[2], 2);
  EXPECT_EQ(list.firstSequence, 4);
  EXPECT_FLOAT_EQ(list.pixelSize[2], 7.5f);
  EXPECT_EQ(InitVoiList(list, 64, nullptr), 64);
  EXPECT_EQ(list.capacity, 64);
  EXPECT_EQ(list.currentDims[0], 0);  // no fill: a zeroed header
}

TEST(VoiListEqualize, EdgeCasesOfTheTargetAndTheCentre) {
  struct Case {
    const char* what;
    std::vector<VoiRecord> entries;
    int32_t reference;
    bool maximum;
    std::vector<std::vector<int32_t>> boxes;
  };
  const Case cases[] = {
      {"mean of 10, 11, 12 is 11", {{5, 0, 0, 10, 1, 1}, {5, 0, 0, 11, 1, 1}, {5, 0, 0, 12, 1, 1}}, -1, false,
       {{4, 0, 0, 11, 1, 1}, {5, 0, 0, 11, 1, 1}, {5, 0, 0, 11, 1, 1}}},
      {"mean of 10, 11 rounds up", {{5, 0, 0, 10, 1, 1}, {5, 0, 0, 11, 1, 1}}, -1, false,
       {{4, 0, 0, 11, 1, 1}, {5, 0, 0, 11, 1, 1}}},
      {"the largest, centres truncated toward zero", {{5, 0, 0, 10, 1, 1}, {5, 0, 0, 13, 1, 1}}, -1, true,
       {{3, 0, 0, 13, 1, 1}, {5, 0, 0, 13, 1, 1}}},
      {"reference 12: 10 at 5 -> 4, 13 at 5 -> 5", {{5, 0, 0, 10, 1, 1}, {5, 0, 0, 13, 1, 1}, {5, 0, 0, 12, 1, 1}}, 2, false,
       {{4, 0, 0, 12, 1, 1}, {5, 0, 0, 12, 1, 1}, {5, 0, 0, 12, 1, 1}}},
      {"the far face in Z", {{0, 0, 95, 1, 1, 4}, {0, 0, 0, 1, 1, 30}}, 1, false,
       {{0, 0, 70, 1, 1, 30}, {0, 0, 0, 1, 1, 30}}},
      {"a target beyond the volume is the volume", {{0, 0, 0, 1, 1, 4}, {0, 0, 3, 1, 1, 300}}, -1, true,
       {{0, 0, 0, 1, 1, 100}, {0, 0, 0, 1, 1, 100}}},
  };
  for (const Case& c : cases) {
    VoiList list = WithEntries(Header(100, 100, 1, 5), c.entries);
    ASSERT_TRUE(EqualizeVoiSizes(list, c.reference, c.maximum)) << c.what;
    for (size_t i = 0; i < c.boxes.size(); ++i) EXPECT_EQ(Box(list.entries[i]), c.boxes[i]) << c.what << " " << i;
  }
  VoiList empty = Header(100, 100, 1, 5);
  EXPECT_FALSE(EqualizeVoiSizes(empty, -1, true));
}

// Random lists against a Python transcription of the target, the clamp and the centring.
TEST(VoiListEqualize, RandomListsAgreeWithPython) {
  PK_REQUIRE_PYTHON("random");
  std::string input;
  std::vector<std::pair<VoiList, std::pair<int, bool>>> lists;
  uint32_t seed = 12345;
  const auto next = [&](uint32_t n) { return (seed = seed * 1103515245u + 12345u) / 65536u % n; };
  for (int l = 0; l < 40; ++l) {
    VoiList list = Header(0, 400, 1, 5);
    const int32_t dims[3] = {int32_t(20 + next(300)), int32_t(20 + next(300)), int32_t(5 + next(200))};
    std::copy(dims, dims + 3, list.currentDims);
    std::vector<VoiRecord> entries;
    const uint32_t n = 1 + next(6);
    for (uint32_t i = 0; i < n; ++i) {
      VoiRecord v;
      int32_t* o[3] = {&v.originX, &v.originY, &v.originZ};
      int32_t* s[3] = {&v.sizeX, &v.sizeY, &v.sizeZ};
      for (int a = 0; a < 3; ++a) *s[a] = 1 + int32_t(next(uint32_t(dims[a]))), *o[a] = int32_t(next(uint32_t(dims[a])));
      entries.push_back(v);
    }
    const int reference = int(next(uint32_t(n) + 2)) - 1;
    const bool maximum = next(2) == 1;
    lists.push_back({WithEntries(list, entries), {reference, maximum}});
    input += std::to_string(dims[0]) + " " + std::to_string(dims[1]) + " " + std::to_string(dims[2]) + " " +
             std::to_string(reference) + " " + std::to_string(maximum ? 1 : 0);
    for (const VoiRecord& v : entries)
      for (int32_t x : Box(v)) input += " " + std::to_string(x);
    input += "\n";
  }
  const char* script = R"(
import sys
for line in sys.stdin.read().split("\n"):
    if not line: continue
    v = [int(x) for x in line.split()]
    dims, ref, mx, boxes = v[0:3], v[3], v[4], v[5:]
    n = len(boxes) // 6
    vois = [boxes[6 * i:6 * i + 6] for i in range(n)]
    out = []
    for a in range(3):
        sizes = [b[3 + a] for b in vois]
        if 0 <= ref < n: t = sizes[ref]
        elif mx: t = max(sizes)
        else: t = -(-sum(sizes) // n)
        t = min(t, dims[a])
        for b in vois:
            if b[3 + a] == t: continue
            o = int((2 * b[a] + b[3 + a] - t) / 2)
            o = max(o, 0)
            if o + t > dims[a]: o = dims[a] - t
            b[a], b[3 + a] = o, t
    print(" ".join(str(x) for b in vois for x in b))
)";
  const testing_support::ToolResult py = testing_support::RunTool({testing_support::kPython, "-c", script}, input);
  ASSERT_EQ(py.exitCode, 0) << py.err;
  std::istringstream lines(py.out);
  for (auto& [list, args] : lists) {
    ASSERT_TRUE(EqualizeVoiSizes(list, args.first, args.second));
    std::string expected, line;
    std::getline(lines, line);
    for (int32_t i = 0; i < list.count; ++i)
      for (int32_t x : Box(list.entries[size_t(i)])) expected += (expected.empty() ? "" : " ") + std::to_string(x);
    EXPECT_EQ(expected, line);
  }
}

TEST(VoiLabels, NamesThatCanBeAFolder) {
  for (const char* good : {"VOI1", "Bone", "a.b", "123456789012345", "x y", "_", "..._", "._a"}) EXPECT_TRUE(IsValidVoiLabel(good)) << good;
  // A saved VOI's folder takes the label trimmed and without trailing underscores: ".._" would be "..".
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "c:", "a*", "?", "\"q", "<", ">", "|", "tab\t",
                          "1234567890123456", ".._", "._", " .. ", "..__ ", "   "})
    EXPECT_FALSE(IsValidVoiLabel(bad)) << bad;
}

TEST(VoiInViews, RectanglesAndTheCentreForFactorsOneAndTwo) {
  const VoiRecord voi{10, 20, 30, 40, 50, 60};
  const int32_t one[3] = {1, 1, 1}, two[3] = {2, 2, 2};
  VoiViewRects r;
  ASSERT_TRUE(VoiRectsInViews(voi, one, one, 300, 200, r));
  EXPECT_EQ(std::vector<int32_t>(r.tra, r.tra + 4), (std::vector<int32_t>{10, 230, 50, 280}));
  EXPECT_EQ(std::vector<int32_t>(r.cor, r.cor + 4), (std::vector<int32_t>{10, 110, 50, 170}));
  EXPECT_EQ(std::vector<int32_t>(r.sag, r.sag + 4), (std::vector<int32_t>{30, 230, 90, 280}));
  EXPECT_EQ(r.centreZ, 60);
  EXPECT_EQ(std::vector<int32_t>(r.centreXY, r.centreXY + 2), (std::vector<int32_t>{30, 45}));
  // A list at down-sampling 2 shown on a full-resolution load: boxes twice as large.
  ASSERT_TRUE(VoiRectsInViews(voi, two, one, 600, 400, r));
  EXPECT_EQ(std::vector<int32_t>(r.tra, r.tra + 4), (std::vector<int32_t>{20, 460, 100, 560}));
  EXPECT_EQ(std::vector<int32_t>(r.cor, r.cor + 4), (std::vector<int32_t>{20, 220, 100, 340}));
  EXPECT_EQ(r.centreZ, 120);
  // The other way round, odd values lose their half in each product's division.
  const VoiRecord odd{3, 5, 7, 9, 11, 13};
  ASSERT_TRUE(VoiRectsInViews(odd, one, two, 100, 50, r));
  EXPECT_EQ(std::vector<int32_t>(r.tra, r.tra + 4), (std::vector<int32_t>{1, 93, 6, 98}));
  EXPECT_EQ(std::vector<int32_t>(r.sag, r.sag + 4), (std::vector<int32_t>{3, 93, 10, 98}));
  const VoiRecord flat{0, 0, 0, 5, 0, 5};
  EXPECT_FALSE(VoiRectsInViews(flat, one, one, 100, 50, r));
}

}  // namespace
