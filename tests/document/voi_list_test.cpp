/*
 * Tests the VOI record kept in a dataset's log and the copying of VOI lists between geometries.
 * WriteVoiToLog stores origin, size and dataset dimensions in micrometres under a section and key
 * chosen by the record kind, and ReadVoiFromLog divides them by the reader's pixel size, so a VOI
 * written at one resolution reads back at another. The general record may add a rotation that
 * resets or restores an orientation frame. The list tests build headers and entries by hand and
 * check how CopyVoiList rescales boxes for another down-sampling or pixel size and moves back
 * boxes that stick out.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "dataset/settings.h"
#include "document/voi_list.h"
#include "imaging/orientation_frame.h"
#include "platform/paths.h"
#include "test_support.h"

namespace {

using testing_support::TempDir;

// Section and key of each record kind in the log, read back raw by Stored.
constexpr const char* kGeneral[2] = {"Last-used Parameters", "Last-used General VOI"};
constexpr const char* kRegistration[2] = {"Co-registration", "Last-used 3D Registration VOI"};

// ReadIniString returns the number of characters it wrote, which sizes the string; a missing key
// gives the empty default.
std::string Stored(const std::string& log, const char* const (&key)[2]) {
  char text[512];
  return std::string(text, ReadIniString(log, key[0], key[1], "", text, sizeof text));
}

// Each test starts from a log holding only a [System] section with CRLF lines, so the tests can
// check that writing keeps existing content. At 5 micrometres per pixel the origin 10, 20, 30 is
// stored as 50, 100, 150.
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
  // Starting from "old" shows that a successful write empties the messages.
  std::string messages = "old";
  ASSERT_TRUE(WriteVoiToLog(messages, log, fivePixels, origin, size, dims, nullptr, kVoiLogGeneral)) << messages;
  EXPECT_EQ(messages, "");
  EXPECT_EQ(Stored(log, kGeneral),
            "50.000000, 100.000000, 150.000000; 200.000000, 250.000000, 300.000000; "
            "500.000000, 500.000000, 500.000000");
  EXPECT_EQ(testing_support::ReadText(log).substr(0, 30), "[System]\r\nScanner=TARVOLT1172\r");

  // Read at 10 micrometres, 50 micrometres becomes 5 pixels; the frame is rotated first so that
  // its reset can be seen.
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
  // Three semicolons mean a fourth group after the nine numbers, which holds the rotation; the
  // registration record keeps the nine numbers only.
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
  // Read back at the writing pixel size, the origin's Z of 150 micrometres is 30 pixels again.
  EXPECT_EQ(o[2], 30);
}

// Outputs start at -7 so that any write to them shows. A missing log and a zero pixel size are
// both reported by one call; each call replaces the previous messages.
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
  // A failed write does not create the missing log.
  EXPECT_FALSE(platform::PathExists(missing));

  // Five numbers instead of nine: the read still returns true, but no output is changed.
  ASSERT_TRUE(WriteIniString(log, kGeneral[0], kGeneral[1], "50.0, 100.0, 150.0; 200.0, 250.0"));
  EXPECT_TRUE(ReadVoiFromLog(messages, log, fivePixels, o, s, d, nullptr, kVoiLogGeneral));
  EXPECT_EQ(o[0], -7);  // fewer than nine numbers: nothing is taken
  EXPECT_EQ(d[2], -7);
}

// ---- the list ----

VoiList Header(int32_t current, int32_t global, int32_t downsampling, float pixel) {
  // Every axis gets the same dimensions, down-sampling and pixel size; the sequence fields are
  // fixed at first 3, step 1.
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

// GrowVoiList must report 64 slots before entries are copied in; count is set to the number given.
VoiList WithEntries(VoiList list, std::vector<VoiRecord> entries) {
  EXPECT_EQ(GrowVoiList(64, list), 64);
  for (size_t i = 0; i < entries.size(); ++i) list.entries[i] = entries[i];
  list.count = static_cast<int32_t>(entries.size());
  return list;
}

// Origin then size, the six numbers the copy rescales.
std::vector<int32_t> Box(const VoiRecord& r) {
  return {r.originX, r.originY, r.originZ, r.sizeX, r.sizeY, r.sizeZ};
}

// Worked clamp: the second entry's Y origin 90 plus size 30 passes the 100 samples of the source,
// so it moves to 70. At down-sampling 1 the doubled 180 + 60 passes 200 and moves to 140; at
// down-sampling 4, 45 + 15 passes 50 and moves to 35, and Z 5 halves to 2.5, rounded up to 3.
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
    // The label and flag travel with the entry unchanged.
    EXPECT_STREQ(destination.entries[0].label, "a");
    EXPECT_EQ(destination.entries[0].flag, 7);
  }
  // An empty source copies nothing and returns 0.
  VoiList empty;
  VoiList destination = Header(100, 200, 2, 5);
  EXPECT_EQ(CopyVoiList(empty, destination), 0);
}

}  // namespace
