/*
 * Tests the raw volume export. `PlanRawExport` turns a numbered image path into a data path and a
 * header path, and `WriteRawExport` fills the data file image by image through a `RawImageSource`
 * callback, then writes the header. The tests check what numpy and configparser read back, and
 * that a failed image or header leaves the earlier files in place. They also check how
 * `CopyImageRows` reorders padded rows.
 */
#include "voi_export/model/raw_export.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "file_size_limit.h"
#include "formats/io_errors.h"
#include "platform/file.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "test_support.h"

using testing_support::TempDir;

namespace {

// Sample (x, y, z) of a stack; 16-bit samples use both bytes.
uint16_t Sample(int x, int y, int z) { return uint16_t(x * 3 + y * 101 + z * 7919); }

// With 4 digits, an image path like "bone_rec0000.tif" plans "bone_rec.img" and "bone_rec.hdr", as
// the first test checks.
RawExportSource Source(const std::string& image, int width, int height, int bytes, int images) {
  RawExportSource s;
  s.imagePath = image, s.digits = 4;
  s.width = width, s.height = height, s.bytesPerPixel = bytes, s.images = images;
  s.pixelsPerMetreX = s.pixelsPerMetreY = 100000;  // 10 micrometres
  return s;
}

RawImageSource Stack(int width, int height, int bytes) {
  // Captures by value so the callback outlives this call; it fills `out` in place, so the caller
  // must size it to width * height * bytes, and it returns an empty string for success.
  return [=](int32_t z, std::vector<uint8_t>& out) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const uint16_t v = Sample(x, y, z);
        // 16-bit samples are copied in host byte order, which is the order numpy's `fromfile`
        // reads back.
        if (bytes == 2) std::memcpy(&out[(size_t(y) * width + x) * 2], &v, 2);
        else out[size_t(y) * width + x] = uint8_t(v);
      }
    return std::string();
  };
}

}  // namespace

TEST(RawExport, TheDataFileIsTheStackAndReadsInNumpy) {
  PK_REQUIRE_PYTHON("numpy", "configparser");
  struct Case {
    int width, bytes, images;
  };
  // Each case pairs a width that is not a multiple of 4 (511) or one that is (512) with 1- or
  // 2-byte samples.
  for (const Case c : {Case{511, 1, 3}, Case{512, 1, 2}, Case{511, 2, 3}, Case{512, 2, 1}}) {
    SCOPED_TRACE(platform::FormatC("%d x %d bytes", c.width, c.bytes));
    TempDir d;
    const int height = 7;
    const RawExport plan = PlanRawExport(Source(d.File("bone_rec0000.tif"), c.width, height, c.bytes, c.images));
    EXPECT_EQ(plan.dataPath, d.File("bone_rec.img"));
    EXPECT_EQ(plan.headerPath, d.File("bone_rec.hdr"));
    // An older data file twice as long loses its tail.
    testing_support::WriteText(plan.dataPath, std::string(size_t(2 * c.images * plan.ImageBytes()), 'x'));
    std::string messages;
    ASSERT_TRUE(WriteRawExport(plan, Stack(c.width, height, c.bytes), messages)) << messages;
    // The script takes data, header, width, height, bytes and images as argv[1..6]. The `ij`
    // meshgrid makes z vary slowest, so the images must lie one after another with rows in order.
    // The mask repeats the `uint16_t` and `uint8_t` truncation done by `Sample`.
    const auto r = testing_support::RunPython(R"(
import sys, configparser, numpy as np
w, h, b, n = (int(v) for v in sys.argv[3:7])
data = np.fromfile(sys.argv[1], dtype=np.uint16 if b == 2 else np.uint8)
assert data.size == w * h * n, data.size
z, y, x = np.meshgrid(np.arange(n), np.arange(h), np.arange(w), indexing='ij')
want = (x * 3 + y * 101 + z * 7919) & (0xFFFF if b == 2 else 0xFF)
assert np.array_equal(data.reshape(n, h, w), want)
c = configparser.ConfigParser()
c.read(sys.argv[2])
s = c['Data header']
assert s['!name of data file'] == 'bone_rec.img', dict(s)
assert s['!number of bytes per pixel'] == str(b)
assert s['!total number of images'] == str(n)
assert s['!matrix size [1]'] == str(w) and s['!matrix size [2]'] == str(h)
assert s['scaling factor (mm/pixel) [1]'] == '0.010000', s['scaling factor (mm/pixel) [1]']
assert s['data scaling factor'] == '1.000000' and s['data offset factor'] == '0.000000'
)",
                                              {plan.dataPath, plan.headerPath, std::to_string(c.width),
                                               std::to_string(height), std::to_string(c.bytes),
                                               std::to_string(c.images)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
}

TEST(RawExport, AFailedImageKeepsTheOldFiles) {
  TempDir d;
  const RawExport plan = PlanRawExport(Source(d.File("bone0000.tif"), 8, 4, 1, 5));
  testing_support::WriteText(plan.dataPath, "old data");
  testing_support::WriteText(plan.headerPath, "old header");
  std::string messages;
  // Fails only at image 2, after images 0 and 1 have already been delivered.
  const RawImageSource failing = [](int32_t i, std::vector<uint8_t>&) {
    return i == 2 ? std::string("Failed to read at sequence 2.\n") : std::string();
  };
  // The source's message is passed through as the whole of `messages`, with nothing added.
  EXPECT_FALSE(WriteRawExport(plan, failing, messages));
  EXPECT_EQ(messages, "Failed to read at sequence 2.\n");
  EXPECT_EQ(testing_support::ReadText(plan.dataPath), "old data");
  EXPECT_EQ(testing_support::ReadText(plan.headerPath), "old header");
  EXPECT_EQ(platform::FindFiles(d.Path(), "*").size(), 2u);  // no temporary file left
}

// A header that the disk cannot take whole (a file-size limit above the data file, below the header)
// fails the export with the system's reason and leaves the files as they were before it: none, or the
// older export's data file and header.
TEST(RawExport, AHeaderThatCannotBeWrittenWholeFailsTheExport) {
  for (const bool older : {false, true}) {
    SCOPED_TRACE(older ? "over an older export" : "new files");
    TempDir d;
    const RawExport plan = PlanRawExport(Source(d.File("bone0000.tif"), 4, 2, 1, 3));
    if (older) {
      testing_support::WriteText(plan.dataPath, "old data");
      testing_support::WriteText(plan.headerPath, "[Data header]\r\n!Format Label=TarVolt Interfile\r\n");
    }
    std::string messages;
    bool written = true;
    {
      const testing_support::FileSizeLimit limit(200);  // the data file is 24 bytes, the header above 500
      written = WriteRawExport(plan, Stack(4, 2, 1), messages);
    }
    EXPECT_FALSE(written);
    // The message names the header path and gives the system text for EFBIG.
    EXPECT_EQ(messages, platform::FormatC("\nFailed to write to %s. \nPossible reason: %s. \n", plan.headerPath.c_str(),
                                          platform::SystemErrorText(EFBIG).c_str()));
    if (older) {
      EXPECT_EQ(testing_support::ReadText(plan.dataPath), "old data");
      EXPECT_EQ(testing_support::ReadText(plan.headerPath), "[Data header]\r\n!Format Label=TarVolt Interfile\r\n");
    }
    // With no older export, the data file written under the limit is removed as well, leaving the
    // folder empty.
    EXPECT_EQ(platform::FindFiles(d.Path(), "*").size(), older ? 2u : 0u);
  }
}

TEST(RawExport, RowsAreCopiedTopDownWithoutPadding) {
  // Three rows of 3 pixels padded to 4 bytes, stored bottom-up: the bottom row first.
  const uint8_t bottomUp[] = {7, 8, 9, 0, 4, 5, 6, 0, 1, 2, 3, 0};
  uint8_t out[9];
  // Uses a 4-byte row stride and 3x3 one-byte pixels; with true the last stored row {1,2,3} comes
  // out first. With false the stored order is kept and only the padding bytes are dropped.
  CopyImageRows(bottomUp, 4, 3, 3, 1, true, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 9), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  CopyImageRows(bottomUp, 4, 3, 3, 1, false, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 9), (std::vector<uint8_t>{7, 8, 9, 4, 5, 6, 1, 2, 3}));
}
