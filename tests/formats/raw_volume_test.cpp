/*
 * Exercises the raw-volume readers on files built in a temporary folder. They are the f4f header
 * reader with its three blocks and derived bitmap header, the slice reader that copies whole
 * slices or windows with optional mirroring, and the length check that decides whether a file
 * holds the slices. Each file is a header followed by pattern bytes from a data offset. The slice
 * reader is called through a wrapper that guards the destination's tail. Results are compared with
 * hand-computed offsets or with numpy's memory map of the same file, and failures with the
 * expected error code.
 */
#include "formats/raw_volume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "formats/io_errors.h"
#include "picture_fixtures.h"
#include "test_support.h"

using picture_fixtures::Pattern;
using picture_fixtures::Python;
using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteBytes;

namespace {

// Only the geometry and a few fixed fields are set. A pixel size of 0.05 for X and 0 for Y feed
// the bitmap header checks.
F4fHeader Geometry(float width, float height, float bits, float images, float dataOffset = 256) {
  F4fHeader h;
  h.width = width, h.height = height, h.bitsPerPixel = bits, h.imageCount = images, h.dataOffset = dataOffset;
  h.pixelSizeX = 0.05f, h.pixelSizeY = 0;
  h.minimum = -2, h.maximum = 900;
  return h;
}

// An f4f file: the header, then `data` from its data offset on.
std::string F4fFile(const TempDir& dir, const char* name, const F4fHeader& header, const std::vector<uint8_t>& data,
                    size_t dataOffset = 256) {
  // Bytes between the header and the data offset stay zero, since the vector starts zero-filled.
  std::vector<uint8_t> bytes(dataOffset + data.size());
  std::memcpy(bytes.data(), &header, sizeof header);
  if (!data.empty()) std::memcpy(bytes.data() + dataOffset, data.data(), data.size());
  WriteBytes(dir.File(name), bytes.data(), bytes.size());
  return dir.File(name);
}

struct Slices {
  // The sentinels differ from every result the tests expect, so a value the reader did not set
  // shows up.
  int ok = -1;
  int32_t err = 99;
  std::vector<uint8_t> out;
};

Slices Read(const std::string& path, size_t bytes, int first, int count, const IPoint* origin, const ISize* size,
            const F4fHeader* header = nullptr, const InterfileInfo* interfile = nullptr, bool mirrorColumns = false,
            bool mirrorRows = false) {
  Slices s;
  // Sixteen guard bytes of 0xCD follow the requested size. The check after the call fails if the
  // reader wrote past `bytes`.
  s.out.assign(bytes + 16, 0xCD);
  s.ok = ReadRawSlice(path.c_str(), s.out.data(), bytes, first, count, origin, size, &s.err, header, interfile,
                      mirrorColumns, mirrorRows);
  EXPECT_EQ(std::vector<uint8_t>(s.out.begin() + long(bytes), s.out.end()), std::vector<uint8_t>(16, 0xCD));
  s.out.resize(bytes);
  return s;
}

}  // namespace

TEST(ReadF4fHeader, HeaderBlocksAndTheDerivedBitmapHeader) {
  TempDir dir;
  // Width 511.6 and image count 99.9 tell rounding apart from truncation in the derived bitmap
  // header.
  F4fHeader h = Geometry(511.6f, 20, 12, 99.9f);
  // Block 0 starts 10 bytes into the data and block 2 starts 800 bytes in. The 1100-byte tail ends
  // at file byte 1356, past block 2's end at 256 + 1024.
  h.blockOffset[0] = 256 + 10, h.blockOffset[2] = 256 + 800;  // block 2 absent
  const auto tail = Pattern(1100, 1);
  const std::string path = F4fFile(dir, "h.f4f", h, tail);
  F4fHeader got;
  std::vector<uint8_t> b1(784, 0xCD), b2(172, 0xCD), b3(224, 0xCD);
  BitmapInfoHeader info;
  int32_t err = 99;
  ASSERT_EQ(ReadF4fHeader(path.c_str(), &got, b1.data(), b2.data(), b3.data(), &err, &info), 1);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(0, std::memcmp(&got, &h, sizeof h));
  EXPECT_EQ(b1, std::vector<uint8_t>(tail.begin() + 10, tail.begin() + 794));
  // Block 1 has offset 0 and comes back zero-filled, replacing the 0xCD its buffer held.
  EXPECT_EQ(b2, std::vector<uint8_t>(172, 0));
  EXPECT_EQ(b3, std::vector<uint8_t>(tail.begin() + 800, tail.begin() + 1024));
  EXPECT_EQ(info.biSize, 40u);
  EXPECT_EQ(info.biWidth, 512);  // rounded
  EXPECT_EQ(info.biHeight, 20);
  EXPECT_EQ(info.biPlanes, 99);  // the image count truncated
  EXPECT_EQ(info.biBitCount, 12);
  // The image size is width times height, 512 x 20 = 10240, not scaled by the 12 bits per pixel.
  EXPECT_EQ(info.biSizeImage, 512u * 20);
  EXPECT_EQ(info.biXPelsPerMeter, 20000);   // 0.05 mm
  EXPECT_EQ(info.biYPelsPerMeter, 1000000);  // no size
  EXPECT_EQ(info.biClrUsed, 0u);

  // A header or a block the file cuts short.
  const std::string shortHeader = dir.File("short.f4f");
  // Only the first 200 bytes of the header reach the file.
  WriteBytes(shortHeader, &h, 200);
  // Block 1 at 1256 needs 172 bytes, up to 1428, which is beyond the 1356-byte file.
  h.blockOffset[1] = 256 + 1000;
  const std::string shortBlock = F4fFile(dir, "b.f4f", h, tail);
  for (const std::string& p : {shortHeader, shortBlock}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(ReadF4fHeader(p.c_str(), &got, b1.data(), b2.data(), b3.data(), &err, &info), 0);
    EXPECT_EQ(err, kErrInvalidFile);
  }
  // With the file absent, the call accepts null output pointers and reports code 2.
  EXPECT_EQ(ReadF4fHeader(dir.File("missing.f4f").c_str(), nullptr, nullptr, nullptr, nullptr, &err, nullptr), 0);
  EXPECT_EQ(err, 2);
}

// Slices and windows against numpy.memmap of the same file, for every depth, mirrored and not.
TEST(ReadRawSlice, SlicesAndWindowsEqualTheMemoryMap) {
  PK_REQUIRE_PYTHON("numpy");
  TempDir dir;
  const int W = 23, H = 17, N = 5;
  const struct {
    int first, count, x0, y0, w, h;
    bool windowed, mirrorColumns, mirrorRows;
  } cases[] = {
      {0, 1, 0, 0, W, H, false, false, false},   {3, 2, 0, 0, W, H, false, false, false},
      {1, 3, 0, 10, W, 5, true, false, false},   // whole rows from row 10: one block per slice
      {2, 2, 4, 3, 9, 6, true, false, false},    {0, 5, 22, 16, 1, 1, true, false, false},
      {1, 2, 19, 2, 30, 4, true, false, false},  // overhangs the right edge: the rest of each row stays 0
      {0, 1, 0, 0, W, H, false, true, false},    {1, 3, 0, 0, W, H, false, false, true},
      {0, 4, 2, 5, 7, 8, true, true, true},      {2, 3, 0, 0, W, H, false, true, true},
  };
  for (int bpp : {1, 2, 4}) {
    // Each depth is seeded with its own bytes. The file holds 5 slices of 17 rows of 23 pixels.
    const auto data = Pattern(size_t(W * H * N * bpp), uint32_t(bpp));
    const std::string path = F4fFile(dir, "v.f4f", Geometry(W, H, float(8 * bpp), N), data);
    // The oracle maps the data little-endian from offset 256, indexed as (slice, row, column).
    std::string script = "m = np.memmap(sys.argv[1], dtype=np.dtype('<u" + std::to_string(bpp) +
                         "'), mode='r', offset=256, shape=(5, 17, 23))\nouts = []\n";
    for (const auto& c : cases) {
      // Each case starts from zeros the size of the window. numpy clips the part at the right edge
      // and copies it into the leftmost columns, so any overhang stays zero.
      script += "v = np.zeros((" + std::to_string(c.count) + ", " + std::to_string(c.h) + ", " + std::to_string(c.w) +
                "), m.dtype)\n";
      script += "part = m[" + std::to_string(c.first) + ":" + std::to_string(c.first + c.count) + ", " +
                std::to_string(c.y0) + ":" + std::to_string(c.y0 + c.h) + ", " + std::to_string(c.x0) + ":" +
                std::to_string(c.x0 + c.w) + "]\n";
      script += "v[:, :, :part.shape[2]] = part\n";
      // Mirroring applies to the whole window after the copy: columns first, then rows.
      if (c.mirrorColumns) script += "v = v[:, :, ::-1]\n";
      if (c.mirrorRows) script += "v = v[:, ::-1, :]\n";
      script += "outs.append(v.tobytes())\n";
    }
    script += "open(sys.argv[2], 'wb').write(b''.join(outs))\n";
    // The oracle writes every case's bytes back to back, and `at` walks them in the same order.
    Python(script, {path, dir.File("oracle.raw")});
    const auto oracle = ReadBytes(dir.File("oracle.raw"));
    size_t at = 0;
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << bpp << " bytes, slices " << c.first << "+" << c.count << " window " << c.x0
                                      << "," << c.y0 << " " << c.w << "x" << c.h << " mirror " << c.mirrorColumns
                                      << c.mirrorRows);
      const IPoint origin{c.x0, c.y0};
      const ISize size{c.w, c.h};
      // An unwindowed case passes no origin or size, and its w and h already hold the whole 23 x
      // 17 slice.
      const size_t bytes = size_t(c.count * c.w * c.h * bpp);
      const Slices s = Read(path, bytes, c.first, c.count, c.windowed ? &origin : nullptr,
                            c.windowed ? &size : nullptr, nullptr, nullptr, c.mirrorColumns, c.mirrorRows);
      ASSERT_EQ(s.ok, 1) << s.err;
      EXPECT_EQ(s.err, 0);
      EXPECT_TRUE(std::equal(s.out.begin(), s.out.end(), oracle.begin() + long(at)));
      at += bytes;
    }
    // Every oracle byte was consumed, which shows both case loops stayed in step.
    ASSERT_EQ(at, oracle.size());
  }
}

TEST(ReadRawSlice, GeometryFromTheCallersHeaderOrInterfileRecord) {
  TempDir dir;
  const int W = 6, H = 4;
  const auto data = Pattern(size_t(W * H * 3 * 2), 9);
  const std::string path = dir.File("raw.img");  // no header of its own: 100 bytes, then the slices
  // 100 bytes of 0xEE come before three 6 x 4 slices of 2-byte pixels, so slice 2 starts at 100 +
  // 2 x 48.
  std::vector<uint8_t> bytes(100 + data.size(), 0xEE);
  std::memcpy(bytes.data() + 100, data.data(), data.size());
  WriteBytes(path, bytes.data(), bytes.size());
  InterfileInfo info;
  info.bytesPerPixel = 2, info.matrixSize[0] = W, info.matrixSize[1] = H, info.dataOffset = 100;
  const F4fHeader header = Geometry(W, H, 16, 3, 100);
  const std::vector<uint8_t> slice2(data.begin() + 2 * W * H * 2, data.end());
  // The Interfile record alone supplies the geometry. Adding the caller's header, which agrees
  // with it, returns the same bytes.
  EXPECT_EQ(Read(path, slice2.size(), 2, 1, nullptr, nullptr, nullptr, &info).out, slice2);
  EXPECT_EQ(Read(path, slice2.size(), 2, 1, nullptr, nullptr, &header, &info).out, slice2);
  // Non-integral sizes round as the header reader rounds them: 5.5 x 3.6 is 6 x 4.
  const F4fHeader fractional = Geometry(5.5f, 3.6f, 16, 3, 100);
  EXPECT_EQ(Read(path, slice2.size(), 2, 1, nullptr, nullptr, &fractional).out, slice2);
}

TEST(ReadRawSlice, ASliceBeyond4GiBOfASparseFile) {
  TempDir dir;
  const int W = 1024, H = 1024, B = 4;
  const int64_t sliceBytes = int64_t{W} * H * B;
  const int slice = 1100;  // starts at 256 + 1100 x 4 MiB, past 4 GiB
  // 1100 x 4 MiB is 4400 MiB, beyond the 4096 MiB a 32-bit offset can reach.
  const int64_t at = 256 + slice * sliceBytes;
  // The file holds only the header. Writing far beyond its end leaves a sparse file whose one real
  // slice is the last.
  const std::string path = F4fFile(dir, "big.f4f", Geometry(W, H, 32, slice + 1), {});
  const auto data = Pattern(size_t(sliceBytes), 11);
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const bool written = ::pwrite(fd, data.data(), data.size(), at) == ssize_t(data.size());
  ::close(fd);
  if (!written) GTEST_SKIP() << "the temporary folder holds no sparse file of 4.6 GB";
  // The window's right and bottom edges, both 1024, touch the slice's edges exactly.
  const IPoint origin{1000, 1020};
  const ISize size{24, 4};
  const Slices whole = Read(path, size_t(sliceBytes), slice, 1, nullptr, nullptr);
  ASSERT_EQ(whole.ok, 1) << whole.err;
  EXPECT_TRUE(whole.out == data);
  const Slices window = Read(path, 24 * 4 * B, slice, 1, &origin, &size);
  ASSERT_EQ(window.ok, 1) << window.err;
  // Row r of the window starts ((1020 + r) x 1024 + 1000) x 4 bytes into the slice.
  for (int r = 0; r < 4; ++r)
    EXPECT_TRUE(std::equal(window.out.begin() + r * 24 * B, window.out.begin() + (r + 1) * 24 * B,
                           data.begin() + ((1020 + r) * W + 1000) * B))
        << r;
}

TEST(ReadRawSlice, GeometryAndRequestsAreChecked) {
  TempDir dir;
  const auto data = Pattern(8 * 6 * 2 * 2, 3);
  // Two 8 x 6 slices of 2-byte pixels, 96 bytes each, after a 256-byte header.
  const std::string path = F4fFile(dir, "v.f4f", Geometry(8, 6, 16, 2), data);
  const auto header = [](float w, float h, float bits, float offset) { return Geometry(w, h, bits, 2, offset); };
  const F4fHeader bits12 = header(8, 6, 12, 256), bits24 = header(8, 6, 24, 256), noWidth = header(0, 6, 16, 256),
                  nanHeight = header(8, std::nanf(""), 16, 256), negativeOffset = header(8, 6, 16, -1),
                  huge = header(3e9f, 3e9f, 32, 256), good = header(8, 6, 16, 256);
  InterfileInfo threeBytes;
  threeBytes.bytesPerPixel = 3, threeBytes.matrixSize[0] = 8, threeBytes.matrixSize[1] = 6;
  const std::string shortFile = dir.File("short.f4f");
  // 100 bytes, shorter than the 256-byte header.
  WriteBytes(shortFile, data.data(), 100);
  const IPoint origin{1, 1}, outside{8, 0}, negative{0, -1};
  // `origin` with `tall` needs rows 1 to 6 of a 6-row slice. `outside` starts at column 8, one
  // past the last column.
  const ISize size{3, 3}, tall{3, 6};
  const struct {
    const char* what;
    std::string path;
    size_t bytes;
    int first, count;
    const IPoint* origin;
    const ISize* size;
    const F4fHeader* header;
    const InterfileInfo* interfile;
    int32_t code;
  } cases[] = {
      {"bits not a multiple of 8", path, 96, 0, 1, nullptr, nullptr, &bits12, nullptr, kErrInvalidFile},
      {"3 bytes per pixel", path, 144, 0, 1, nullptr, nullptr, &bits24, nullptr, kErrInvalidFile},
      {"3 bytes per pixel by Interfile", path, 144, 0, 1, nullptr, nullptr, nullptr, &threeBytes, kErrInvalidFile},
      {"width 0", path, 96, 0, 1, nullptr, nullptr, &noWidth, nullptr, kErrInvalidFile},
      {"height not a number", path, 96, 0, 1, nullptr, nullptr, &nanHeight, nullptr, kErrInvalidFile},
      {"a negative data offset", path, 96, 0, 1, nullptr, nullptr, &negativeOffset, nullptr, kErrInvalidFile},
      {"slices no position can reach", path, 96, 0, 1, nullptr, nullptr, &huge, nullptr, kErrInvalidFile},
      {"a file without its header", shortFile, 96, 0, 1, nullptr, nullptr, nullptr, nullptr, kErrInvalidFile},
      {"slices beyond the end", path, 96, 2, 1, nullptr, nullptr, &good, nullptr, kErrInvalidFile},
      {"a destination too small", path, 95, 0, 1, nullptr, nullptr, &good, nullptr, kErrInvalidFile},
      {"window rows below the slice", path, 18, 0, 1, &origin, &tall, &good, nullptr, kErrBadArguments},
      {"a window right of the slice", path, 18, 0, 1, &outside, &size, &good, nullptr, kErrBadArguments},
      {"a negative origin", path, 18, 0, 1, &negative, &size, &good, nullptr, kErrBadArguments},
      {"an origin without a size", path, 96, 0, 1, &origin, nullptr, &good, nullptr, kErrBadArguments},
      {"no slices", path, 96, 0, 0, nullptr, nullptr, &good, nullptr, kErrBadArguments},
      {"a negative first slice", path, 96, -1, 1, nullptr, nullptr, &good, nullptr, kErrBadArguments},
      {"a missing file", dir.File("missing.f4f"), 96, 0, 1, nullptr, nullptr, &good, nullptr, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Faults in the file or its geometry give kErrInvalidFile, and faults in the request give
    // kErrBadArguments. Columns may overhang the right edge, as the memory-map test shows, but
    // rows may not, and the origin may not lie outside the slice.
    const Slices s = Read(c.path, c.bytes, c.first, c.count, c.origin, c.size, c.header, c.interfile);
    EXPECT_EQ(s.ok, 0);
    EXPECT_EQ(s.err, c.code) << IoErrorText(s.err);
  }
  // Slices read before the file ran out stay; the rest of the destination is zero, not stale.
  const Slices partial = Read(path, 3 * 96, 0, 3, nullptr, nullptr, &good);
  EXPECT_EQ(partial.ok, 0);
  EXPECT_EQ(partial.err, kErrInvalidFile);
  EXPECT_TRUE(std::equal(partial.out.begin(), partial.out.begin() + 192, data.begin()));
  EXPECT_EQ(std::vector<uint8_t>(partial.out.begin() + 192, partial.out.end()), std::vector<uint8_t>(96, 0));
}

// Whether a file holds the slices asked for is known before anything is read or allocated: by its
// length against the geometry of the file's own header, the caller's header or an Interfile record.
TEST(RawSlicesInFile, ComparesTheSlicesWithTheFileLength) {
  TempDir dir;
  // The file is 256 + 192 = 448 bytes long.
  const std::string path = F4fFile(dir, "v.f4f", Geometry(8, 6, 16, 2), Pattern(2 * 96, 4));  // 256 + 2 slices
  // A slice of 7.7e25 one-byte pixels is larger than any 64-bit integer, so no file length can
  // cover it.
  const F4fHeader wide = Geometry(7.7e25f, 1, 8, 1);
  InterfileInfo interfile;
  // This record gives the same geometry as the file's own header.
  interfile.bytesPerPixel = 2, interfile.matrixSize[0] = 8, interfile.matrixSize[1] = 6, interfile.dataOffset = 256;
  InterfileInfo later = interfile;
  // One byte later, the two slices would end at 449, one byte past the end of the file.
  later.dataOffset = 257;
  const struct {
    const char* what;
    int first, count;
    const F4fHeader* header;
    const InterfileInfo* interfile;
    int expected;
    int32_t code;
  } cases[] = {
      {"both slices", 0, 2, nullptr, nullptr, 1, 0},
      {"the last slice", 1, 1, nullptr, nullptr, 1, 0},
      {"one slice too many", 1, 2, nullptr, nullptr, 0, kErrInvalidFile},
      {"the first slice beyond the end", 2, 1, nullptr, nullptr, 0, kErrInvalidFile},
      {"a slice of 7.7e25 x 1 pixels", 0, 1, &wide, nullptr, 0, kErrInvalidFile},
      {"an Interfile record", 0, 2, nullptr, &interfile, 1, 0},
      {"an Interfile record one byte later", 0, 2, nullptr, &later, 0, kErrInvalidFile},
      {"no slices", 0, 0, nullptr, nullptr, 0, kErrBadArguments},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t err = 99;
    // The slices asked for must end within the file. Slice 1 plus two more would reach 256 + 3 x
    // 96 = 544, against 448. Success returns 1 and sets err to 0.
    EXPECT_EQ(RawSlicesInFile(path.c_str(), c.first, c.count, &err, c.header, c.interfile), c.expected);
    EXPECT_EQ(err, c.code);
  }
}
