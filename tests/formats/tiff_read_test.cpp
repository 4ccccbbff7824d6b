/*
 * Tests ReadTiff and its siblings ReadTiffIntoRows, ReadFloatTiffScaled and ReadTiffOfSize on
 * three kinds of input: files WriteTiff made, files tifffile or tiffcp made, and files laid out
 * byte by byte with HandTiff. ReadFile and ReadPadded wrap the two pixel readers in buffers with a
 * guard tail, so every read also checks that nothing is written past the destination. Expected
 * pixels come from the written pattern itself, from numpy slices of the same data, or from the
 * Python oracle in ShiftOracle for translated and windowed reads. Throughout, the reader delivers
 * the bottom file row first, so numpy's top-first arrays are reversed before comparing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "formats/io_errors.h"
#include "formats/pixel_buffers.h"
#include "formats/tiff.h"
#include "tiff_fixtures.h"

using picture_fixtures::Pattern;
using picture_fixtures::Python;
using picture_fixtures::ReverseRows;
using testing_support::ReadBytes;
using testing_support::RunTool;
using testing_support::TempDir;
using testing_support::WriteBytes;
using tiff_fixtures::Entry;
using tiff_fixtures::FloatBits;
using tiff_fixtures::HandTiff;

namespace {

// The guard is filled with 0xCD and compared after every read that goes through ReadFile,
// ReadPadded or the row test.
constexpr size_t kGuard = 64;  // bytes after the destination that a read must never touch

// ok starts at -1 and err at 99, so a reader that never sets them cannot pass as 0 or 1;
// successful reads are expected to reset err to 0.
struct Read {
  int ok = -1;
  int32_t err = 99;
  std::vector<uint8_t> pixels;
  TiffPrivateTags tags;
};

// The field order is relied on by brace initialisation such as {bpp, w, h} and {2, w, h, &origin,
// &size}; width and height are always the whole image, while origin and size pick a window.
struct ReadArgs {
  int bpp = 1, width = 0, height = 0;
  const IPoint* origin = nullptr;
  const ISize* size = nullptr;
  bool wantTags = false;
  int32_t flags = 0;
  int16_t greyMode = 0;
  const float* callerShift = nullptr;
  int32_t apply = 0;
  ColourTable* palette = nullptr;
};

// Sizes the destination from the window when an origin is given and from the whole image
// otherwise, appends the guard, reads, checks that the guard is untouched, then trims the guard so
// callers compare only the delivered pixels.
Read ReadFile(const std::string& path, const ReadArgs& a) {
  Read r;
  // An origin without a size would dereference null here, so every windowed request passes both.
  const int64_t w = a.origin ? a.size->cx : a.width, h = a.origin ? a.size->cy : a.height;
  // A window of zero width, such as {0, 2}, gives 0 bytes: the buffer is then only the guard, and
  // any write at all shows up as damage to it.
  const size_t bytes = size_t(std::max<int64_t>(0, w * h * a.bpp));
  r.pixels.assign(bytes + kGuard, 0xCD);
  r.ok = ReadTiff(path.c_str(), r.pixels.data(), a.bpp, a.width, a.height, a.palette, a.origin, a.size,
                  a.wantTags ? &r.tags : nullptr, &r.err, a.flags, a.greyMode, a.callerShift, a.apply);
  EXPECT_EQ(std::vector<uint8_t>(r.pixels.begin() + long(bytes), r.pixels.end()), std::vector<uint8_t>(kGuard, 0xCD))
      << "wrote past the destination";
  r.pixels.resize(bytes);
  return r;
}

// ReadFile through ReadTiffIntoRows, into rows `pad` bytes wider than the delivered ones: every row's
// padding must be zero, and the pixels come back packed.
Read ReadPadded(const std::string& path, const ReadArgs& a, int64_t pad) {
  // The destination is h rows of stride bytes plus the guard; rows are unpacked into r.pixels only
  // while the read has succeeded, so a failed read returns no pixels.
  Read r;
  const int64_t w = a.origin ? a.size->cx : a.width, h = a.origin ? a.size->cy : a.height;
  // For example bpp 2, an 11-pixel row and pad 5 give rowBytes 22 and stride 27, so each row ends
  // in 5 bytes that must come back zero.
  const int64_t rowBytes = w * a.bpp, stride = rowBytes + pad;
  std::vector<uint8_t> rows(size_t(stride * h) + kGuard, 0xCD);
  r.ok = ReadTiffIntoRows(path.c_str(), rows.data(), stride, a.bpp, a.width, a.height, a.palette, a.origin, a.size,
                          a.wantTags ? &r.tags : nullptr, &r.err, a.flags, a.greyMode);
  EXPECT_EQ(std::vector<uint8_t>(rows.begin() + stride * h, rows.end()), std::vector<uint8_t>(kGuard, 0xCD))
      << "wrote past the destination";
  for (int64_t y = 0; y < h && r.ok == 1; ++y) {
    const auto row = rows.begin() + y * stride;
    r.pixels.insert(r.pixels.end(), row, row + rowBytes);
    EXPECT_EQ(std::vector<uint8_t>(row + rowBytes, row + stride), std::vector<uint8_t>(size_t(pad), 0)) << "row " << y;
  }
  return r;
}

// Writes through WriteTiff with fixed values for every argument but the pixels, size, tags, level,
// shift and f016, expects success, and returns the full path for the readers.
std::string WriteImage(const TempDir& dir, const char* name, const std::vector<uint8_t>& pixels, int bpp, int w, int h,
                       const TiffPrivateTags* tags = nullptr, int32_t level = 1,
                       const TiffExtraShift* shift = nullptr, const float* f016 = nullptr) {
  int32_t err = 0;
  EXPECT_EQ(WriteTiff(dir.File(name).c_str(), pixels.data(), bpp, w, h, 50, 50, 0, nullptr, nullptr, tags, &err,
                      nullptr, false, 0, level, shift, f016),
            1);
  return dir.File(name);
}

// Writes the bytes unchanged, for hand-made or damaged files that WriteTiff cannot produce.
std::string WriteFile(const TempDir& dir, const char* name, const std::vector<uint8_t>& bytes) {
  WriteBytes(dir.File(name), bytes.data(), bytes.size());
  return dir.File(name);
}

}  // namespace

// Each image is written little-endian by WriteTiff and converted to big-endian with tiffcp -B, and
// both files must give back exactly the written bytes with err reset to 0.
TEST(ReadTiff, WholeImagesReadBackAsWrittenInEitherByteOrder) {
  PK_REQUIRE_TOOL("tiffcp");
  TempDir dir;
  const struct {
    int bpp, w, h;
  } images[] = {{1, 13, 7}, {2, 1000, 21}, {2, 5000, 3}, {4, 9, 300}};
  for (const auto& im : images) {
    SCOPED_TRACE(testing::Message() << im.w << "x" << im.h << "x" << im.bpp);
    // The pattern seed w + bpp differs per image, so a read that picks up an earlier file's pixels
    // fails.
    const auto pixels = Pattern(size_t(im.w) * im.h * im.bpp, uint32_t(im.w + im.bpp));
    const std::string le = WriteImage(dir, "le.tif", pixels, im.bpp, im.w, im.h);
    const std::string be = dir.File("be.tif");
    ASSERT_EQ(RunTool({"tiffcp", "-B", le, be}).exitCode, 0);
    for (const std::string& path : {le, be}) {
      const Read r = ReadFile(path, {im.bpp, im.w, im.h});
      ASSERT_EQ(r.ok, 1) << r.err;
      EXPECT_EQ(r.err, 0);
      EXPECT_EQ(r.pixels, pixels);
    }
  }
  // A caller's row wider than the file's: each file row starts a buffer row, the rest stays zero.
  const std::string narrow = WriteImage(dir, "narrow.tif", {1, 2, 3, 4, 5, 6}, 1, 3, 2);
  // The file is 3 pixels wide and the caller's rows are 5: file rows {1,2,3} and {4,5,6} fill the
  // first three bytes of each 5-byte row, and bytes 3 and 4 of each row stay zero.
  EXPECT_EQ(ReadFile(narrow, {1, 5, 2}).pixels, (std::vector<uint8_t>{1, 2, 3, 0, 0, 4, 5, 6, 0, 0}));
}

TEST(ReadTiff, ReadsFilesOfOtherWritersNativelyOrThroughLibtiff) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  PK_REQUIRE_TOOL("tiffcp");
  TempDir dir;
  const int w = 37, h = 29;
  // The same two patterns feed our own files, the tiffcp copies and, through the raw files, every
  // tifffile variant, so all of them must decode to grey8 or grey16.
  const auto grey8 = Pattern(w * h, 1), grey16 = Pattern(w * h * 2, 2);
  const std::string ours8 = WriteImage(dir, "ours8.tif", grey8, 1, w, h);
  const std::string ours16 = WriteImage(dir, "ours16.tif", grey16, 2, w, h);
  // tiffcp recompresses both of our files as LZW, Deflate, and LZW with horizontal predictor 2.
  for (const char* compression : {"lzw", "zip", "lzw:2"})
    for (const auto* source : {&ours8, &ours16}) {
      // Name example: "lzw:2" applied to ours16 gives "lzw" + "16" + "p" because compression[3] is
      // ':', while for "zip" compression[3] is the terminator and no "p" is added.
      const std::string out = dir.File(std::string(compression).substr(0, 3) + (source == &ours8 ? "8" : "16") +
                                       (compression[3] ? "p" : "") + ".tif");
      ASSERT_EQ(RunTool({"tiffcp", "-c", compression, *source, out}).exitCode, 0);
    }
  // numpy arrays are top row first; the reader gives the bottom row first.
  WriteBytes(dir.File("grey8.raw"), grey8.data(), grey8.size());
  // The raw files let the Python script rebuild grey8 and grey16 exactly; it reverses their rows
  // with [::-1], because tifffile stores numpy's first row at the top.
  WriteBytes(dir.File("grey16.raw"), grey16.data(), grey16.size());
  // The minimum-is-white files are written inverted (255 - g8, 65535 - g16), so reading them as
  // grey8 and grey16 shows that the reader undoes the inversion; bgr.raw and bgra.raw hold the
  // colour images bottom row first with channels in blue, green, red (alpha) order.
  Python(R"(
import tifffile
d = sys.argv[1] + '/'
g8 = np.fromfile(d + 'grey8.raw', np.uint8).reshape(29, 37)[::-1]
g16 = np.fromfile(d + 'grey16.raw', '<u2').reshape(29, 37)[::-1]
rng = np.random.default_rng(5)
rgb = rng.integers(0, 256, (29, 37, 3), dtype=np.uint8)
rgba = rng.integers(0, 256, (29, 37, 4), dtype=np.uint8)
rgba[..., 3] = 255  # opaque: the RGBA conversion of libtiff premultiplies
tifffile.imwrite(d + 'strips_be.tif', g16, byteorder='>', rowsperstrip=5, photometric='minisblack')
tifffile.imwrite(d + 'tifffile8.tif', g8, rowsperstrip=3, photometric='minisblack')
tifffile.imwrite(d + 'tiled16.tif', g16, tile=(16, 16), photometric='minisblack')
tifffile.imwrite(d + 'white8.tif', 255 - g8, photometric='miniswhite')
tifffile.imwrite(d + 'white16.tif', 65535 - g16, photometric='miniswhite', compression='zlib')
tifffile.imwrite(d + 'bits.tif', g8 > 127, photometric='minisblack')
tifffile.imwrite(d + 'rgb.tif', rgb, photometric='rgb', compression='zlib')
tifffile.imwrite(d + 'rgba.tif', rgba, photometric='rgb', extrasamples=['unassalpha'])
tifffile.imwrite(d + 'rgb_planar.tif', np.moveaxis(rgb, -1, 0), photometric='rgb', planarconfig='separate')
np.ascontiguousarray(rgb[::-1, :, ::-1]).tofile(d + 'bgr.raw')
np.ascontiguousarray(rgba[::-1][..., [2, 1, 0, 3]]).tofile(d + 'bgra.raw')
)",
         {dir.Path()});
  std::vector<uint8_t> bits(grey8.size());
  // The 1-bit file is expected as one byte per pixel, 255 or 0, with the same threshold above 127
  // that made g8 > 127 in Python.
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = grey8[i] > 127 ? 255 : 0;
  const auto bgr = ReadBytes(dir.File("bgr.raw")), bgra = ReadBytes(dir.File("bgra.raw"));
  const struct {
    const char* name;
    int bpp;
    int16_t greyMode;
    const std::vector<uint8_t>& expected;
  } cases[] = {
      {"lzw8.tif", 1, 0, grey8},          {"lzw16.tif", 2, 0, grey16},     {"zip8.tif", 1, 0, grey8},
      {"zip16.tif", 2, 0, grey16},        {"lzw8p.tif", 1, 0, grey8},      {"lzw16p.tif", 2, 0, grey16},
      {"strips_be.tif", 2, 0, grey16},    {"tifffile8.tif", 1, 0, grey8},  {"tiled16.tif", 2, 0, grey16},
      {"white8.tif", 1, 0, grey8},        {"white16.tif", 2, 0, grey16},   {"bits.tif", 1, 0, bits},
      {"rgb.tif", 3, 0, bgr},             {"rgb_planar.tif", 3, 0, bgr},   {"rgba.tif", 4, -1, bgra},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReadArgs a{c.bpp, w, h};
    a.greyMode = c.greyMode;
    const Read r = ReadFile(dir.File(c.name), a);
    ASSERT_EQ(r.ok, 1) << r.err;
    EXPECT_EQ(r.pixels, c.expected);
  }
  // Colour that libtiff converts to RGBA comes in bands of rows (here two).
  Python(R"(
import tifffile
rgb = np.random.default_rng(6).integers(0, 256, (1000, 300, 3), dtype=np.uint8)
tifffile.imwrite(sys.argv[1], np.moveaxis(rgb, -1, 0), photometric='rgb', planarconfig='separate')
np.ascontiguousarray(rgb[::-1, :, ::-1]).tofile(sys.argv[2])
)",
         {dir.File("tall.tif"), dir.File("tall.raw")});
  // A 300 by 1000 planar RGB image, compared with numpy's bottom-up BGR bytes.
  const Read tall = ReadFile(dir.File("tall.tif"), {3, 300, 1000});
  ASSERT_EQ(tall.ok, 1) << tall.err;
  // EXPECT_TRUE rather than EXPECT_EQ, so a failure does not print two 900000-byte vectors.
  EXPECT_TRUE(tall.pixels == ReadBytes(dir.File("tall.raw")));

  // Strips out of order (the second half of the rows stored first) are left to libtiff.
  const auto swapped = [&] {
    // grey8 is 37 x 29 = 1073 bytes, and half = 555 bytes is file rows 0..14; the data holds file
    // rows 15..28 (518 bytes) first, then rows 0..14 starting at byte 518.
    std::vector<uint8_t> rows(grey8.size());
    const size_t half = size_t(w) * 15;  // file rows 0..14 and 15..28
    const auto top = ReverseRows(grey8, w);
    std::copy(top.begin() + long(half), top.end(), rows.begin());
    std::copy(top.begin(), top.begin() + long(half), rows.begin() + long(top.size() - half));
    // The first strip in the file (rows 0..14) therefore begins at offset 8 + 518 = 526, and the
    // second strip at offset 8, the start of HandTiff's data.
    const uint32_t second = 8 + uint32_t(top.size() - half);
    // After the pixel bytes come two little-endian LONG arrays: StripOffsets {526, 8} and
    // StripByteCounts {555, 518}.
    std::vector<uint8_t> data = rows;
    for (uint32_t v : {second, 8u, uint32_t(half), uint32_t(top.size() - half)})
      for (int b = 0; b < 4; ++b) data.push_back(uint8_t(v >> (8 * b)));
    // The arrays sit right after the 1073 pixel bytes, at offset 1081 for the offsets and 1089 for
    // the counts; the entries give width, height, 8 bits, black-is-zero, both strip arrays with
    // count 2, and 15 rows per strip.
    const uint32_t arrays = 8 + uint32_t(rows.size());
    return HandTiff({{256, 3, 1, uint32_t(w)}, {257, 3, 1, uint32_t(h)}, {258, 3, 1, 8}, {262, 3, 1, 1},
                     {273, 4, 2, arrays},
                     {278, 3, 1, 15}, {279, 4, 2, arrays + 8}},
                    data);
  }();
  // The expected pixels are plain grey8, bottom row first, so the strip order in the file must not
  // change the result.
  const Read r = ReadFile(WriteFile(dir, "swapped.tif", swapped), {1, w, h});
  ASSERT_EQ(r.ok, 1) << r.err;
  EXPECT_EQ(r.pixels, grey8);
}

namespace {

// One read of the translation and window table: file offsets (dc, dr), optionally a window and
// mirror flags; `shift` gives a caller shift that adds to the file's offsets.
struct ShiftCase {
  // bpp is 1, 2 or 4 bytes per pixel; dc and dr are the file's column and row offsets; x0, y0, w
  // and h are used only when windowed; callerShift adds the caller's shift on top of the file's
  // offsets.
  int bpp;
  int dc, dr;
  bool windowed;
  int x0, y0, w, h;
  int32_t flags;
  bool callerShift = false;
};

// Computes what the reads must give from the bottom-up image by the rules of translation and filling,
// one output file per case.
void ShiftOracle(const TempDir& dir, const std::vector<ShiftCase>& cases, int width, int height) {
  // The oracle is given the offsets the read should apply in the end: with callerShift the
  // caller's {0.5, -1.5} rounds to +1 column and -2 rows, so case offsets (1, 1) become (2, -1).
  std::ofstream list(dir.File("cases.txt"));
  for (const ShiftCase& c : cases) {
    const int dc = c.callerShift ? c.dc + 1 : c.dc, dr = c.callerShift ? c.dr - 2 : c.dr;
    list << c.bpp << ' ' << dc << ' ' << dr << ' ' << c.windowed << ' ' << c.x0 << ' ' << c.y0 << ' ' << c.w << ' '
         << c.h << ' ' << c.flags << '\n';
  }
  list.close();
  // The oracle's whole read takes img[r + dr, c + dc] where that lies inside, and gives zero
  // everywhere once a shift reaches the full width or height. For 2- and 4-byte pixels, the
  // columns a column shift uncovers take the rounded mean of up to three inner pixels, 2-byte
  // means computed in float32; rows uncovered by a row shift repeat the nearest kept row. A window
  // with no offset is a plain slice; otherwise its overlap is copied and the uncovered part filled
  // from its edge. Bit 1 of flags then reverses columns and bit 2 reverses rows.
  Python(R"(
d, W, H = sys.argv[1] + '/', int(sys.argv[2]), int(sys.argv[3])
types = {1: np.uint8, 2: np.dtype('<u2'), 4: np.dtype('<u4')}

def mean(values, bpp):
    if bpp == 2: return int(np.float32(sum(int(v) for v in values)) / np.float32(len(values)) + np.float32(0.5))
    return int(sum(int(v) for v in values) / len(values) + 0.5)

def whole(img, dc, dr, bpp):
    out = np.zeros_like(img)
    if abs(dc) >= W or abs(dr) >= H: return out
    for r in range(H):
        if not 0 <= r + dr < H: continue
        for c in range(W):
            if 0 <= c + dc < W: out[r, c] = img[r + dr, c + dc]
        kept = W - abs(dc)
        if dc == 0 or bpp == 1: continue
        if dc > 0: edge, inner, cols = kept - 1, [kept - 2, kept - 3, kept - 4], range(kept - 1, W)
        else: edge, inner, cols = -dc, [-dc + 1, -dc + 2, -dc + 3], range(0, -dc + 1)
        inner = [i for i in inner if -dc <= i < kept + max(0, -dc) and 0 <= i < W] or [edge]
        value = mean([out[r, i] for i in inner], bpp) if bpp in (2, 4) else out[r, edge]
        for i in cols: out[r, i] = value
    if dr > 0: out[H - dr:] = out[H - dr - 1]
    elif dr < 0: out[:-dr] = out[-dr]
    return out

def window(img, x0, y0, w, h, dc, dr, bpp):
    out = np.zeros((h, w), img.dtype)
    if dc == 0 and dr == 0:
        out[:] = img[y0:y0 + h, x0:x0 + w]
        return out
    c0, r0 = x0 + dc, y0 + dr
    left, right, bottom, top = max(0, -c0), max(0, c0 + w - W), max(0, -r0), max(0, r0 + h - H)
    fc, fr = max(c0, 0), max(r0, 0)
    cw, rh = min(c0 + w, W) - fc, min(r0 + h, H) - fr
    if cw <= 0 or rh <= 0: return out
    out[bottom:bottom + rh, left:left + cw] = img[fr:fr + rh, fc:fc + cw]
    for r in range(bottom, bottom + rh):
        if left > 0:
            if bpp == 2:
                inner = [i for i in (left + 1, left + 2, left + 3) if i < left + cw] or [left]
                out[r, :left + 1] = mean([out[r, i] for i in inner], 2)
            else: out[r, :left] = out[r, left]
        elif right > 0:
            last = left + cw - 1
            if bpp == 2:
                inner = [i for i in (last - 1, last - 2, last - 3) if i >= left] or [last]
                out[r, last:] = mean([out[r, i] for i in inner], 2)
            else: out[r, last + 1:] = out[r, last]
    if bottom > 0: out[:bottom] = out[bottom]
    elif top > 0: out[h - top:] = out[h - top - 1]
    return out

for i, line in enumerate(open(d + 'cases.txt')):
    bpp, dc, dr, windowed, x0, y0, w, h, flags = map(int, line.split())
    img = np.fromfile(d + 'image%d.raw' % bpp, types[bpp]).reshape(H, W)
    out = window(img, x0, y0, w, h, dc, dr, bpp) if windowed else whole(img, dc, dr, bpp)
    if flags & 1: out = out[:, ::-1]
    if flags & 2: out = out[::-1]
    np.ascontiguousarray(out).tofile(d + 'oracle%d.raw' % i)
)",
         {dir.Path(), std::to_string(width), std::to_string(height)});
}

}  // namespace

TEST(ReadTiff, TranslationFillAndWindowsMatchTheOracle) {
  PK_REQUIRE_PYTHON("numpy");
  TempDir dir;
  const int W = 11, H = 9;
  std::vector<ShiftCase> cases;
  for (int bpp : {1, 2, 4}) {
    // Whole reads: every direction, edges with fewer than three pixels left, shifts of the full size.
    const std::pair<int, int> offsets[] = {{0, 0},  {3, 0},  {-3, 0},  {0, 2}, {0, -2}, {2, -3}, {-4, 1}, {10, 0},
                                           {-9, 0}, {8, 0},  {11, 0}, {-11, 0}, {0, 9}, {0, -9}, {0, 8},  {30, -40}};
    // The offsets include shifts leaving fewer than three inner columns (8, 10, -9), exactly the
    // full size (11, -11, 9, -9), and far beyond it (30, -40).
    for (auto [dc, dr] : offsets) cases.push_back({bpp, dc, dr, false, 0, 0, W, H, 0});
    // Flags 3 sets both bits the oracle knows, reversing columns and rows.
    cases.push_back({bpp, 2, -1, false, 0, 0, W, H, 3});
    cases.push_back({bpp, 1, 1, false, 0, 0, W, H, 0, true});
  }
  for (int bpp : {1, 2}) {
    // Windows: inside, moved out on every side, moved to exactly the edge (nothing left) and beyond, with
    // fewer than four copied columns, and mirrored.
    const struct {
      // Windows use 1- and 2-byte pixels only; for example {2, 1, 5, 4, -7, 0} moves the window's
      // columns entirely off the left edge, and {10, 8, 1, 1, -1, -1} is the top-right pixel moved
      // one step in.
      int x0, y0, w, h, dc, dr;
    } windows[] = {{2, 1, 5, 4, 0, 0}, {0, 0, 11, 9, 0, 0}, {2, 1, 5, 4, 3, 0},  {2, 1, 5, 4, -3, 0},
                   {2, 1, 5, 4, 0, 2}, {2, 1, 5, 4, 0, -2}, {0, 0, 4, 3, -2, -1}, {7, 6, 4, 3, 2, 1},
                   {2, 1, 5, 4, -7, 0}, {2, 1, 5, 4, 9, 0}, {2, 1, 5, 4, 0, -5}, {2, 1, 5, 4, 0, 8},
                   {2, 1, 5, 4, -6, 0}, {2, 1, 5, 4, 7, 0}, {2, 1, 5, 4, -5, 0}, {0, 0, 1, 1, 20, 20},
                   {10, 8, 1, 1, -1, -1}};
    for (const auto& win : windows) cases.push_back({bpp, win.dc, win.dr, true, win.x0, win.y0, win.w, win.h, 0});
    cases.push_back({bpp, 0, 0, true, 1, 2, 6, 3, 1});
    cases.push_back({bpp, 2, 1, true, 1, 2, 6, 3, 3});
    cases.push_back({bpp, 0, 1, true, 1, 2, 6, 3, 2, true});
  }
  for (int bpp : {1, 2, 4}) {
    // Each depth gets its own pattern seed, 40 + bpp; the same raw file feeds both WriteImage and
    // the oracle.
    const auto image = Pattern(size_t(W * H * bpp), uint32_t(40 + bpp));
    WriteBytes(dir.File("image" + std::to_string(bpp) + ".raw"), image.data(), image.size());
  }
  ShiftOracle(dir, cases, W, H);
  const float callerShift[2] = {0.5f, -1.5f};  // rounded away from zero: +1 column, -2 rows
  for (size_t i = 0; i < cases.size(); ++i) {
    const ShiftCase& c = cases[i];
    SCOPED_TRACE(testing::Message() << "case " << i << ": bpp " << c.bpp << " offsets " << c.dc << "," << c.dr
                                    << (c.windowed ? " window " : " whole ") << c.x0 << "," << c.y0 << " " << c.w
                                    << "x" << c.h << " flags " << c.flags);
    TiffPrivateTags tags;
    // The offsets travel in the file's own tags, so every case writes its own shift.tif.
    tags.columnOffset = c.dc, tags.rowOffset = c.dr;
    const std::string path = WriteImage(dir, "shift.tif", ReadBytes(dir.File("image" + std::to_string(c.bpp) + ".raw")),
                                        c.bpp, W, H, &tags);
    const IPoint origin{c.x0, c.y0};
    const ISize size{c.w, c.h};
    ReadArgs a{c.bpp, W, H};
    if (c.windowed) a.origin = &origin, a.size = &size;
    a.wantTags = true;
    a.flags = c.flags;
    if (c.callerShift) a.callerShift = callerShift;
    const Read r = ReadFile(path, a);
    ASSERT_EQ(r.ok, 1) << r.err;
    const std::vector<uint8_t> oracle = ReadBytes(dir.File("oracle" + std::to_string(i) + ".raw"));
    EXPECT_EQ(r.pixels, oracle);
    if (c.callerShift) continue;  // rows at a stride take the file's offsets only
    // The padding of 2 * bpp + 1 bytes (3, 5 or 9) makes every stride differ from a whole number
    // of pixels.
    const Read padded = ReadPadded(path, a, 2 * c.bpp + 1);
    ASSERT_EQ(padded.ok, 1) << padded.err;
    EXPECT_EQ(padded.pixels, oracle) << "into wider rows";
  }
}

TEST(ReadTiff, OffsetsReportedNormalisedAndExtraShiftAppliedAboveAThreshold) {
  TempDir dir;
  // A 6 by 4 byte image; only the reported tags and shifts are checked, not the pixels.
  const auto pixels = Pattern(6 * 4, 9);
  TiffPrivateTags tags;
  // The file's row offset is 3 + 0.7 = 3.7; read back it is reported as the nearest whole offset 4
  // with the fraction 3.7 - 4 = -0.3.
  tags.rowOffset = 3, tags.rowFraction = 0.7f;
  TiffExtraShift tiny, shift;
  tiny.extraRowShift = 0.0005f;
  shift.extraRowShift = -1.6f, shift.extraColumnShift = 0.4f;
  const float f016 = 1;
  // With the extra row shift applied, 3.7 - 1.6 = 2.1 is reported as offset 2 and fraction 0.1,
  // and the column shift 0.4 stays a column fraction because it rounds to offset 0.
  const struct {
    const char* what;
    const TiffExtraShift* shift;
    const float* f016;
    int32_t apply;
    int32_t rowOffset;
    float rowFraction, columnFraction;
  } cases[] = {
      {"fraction folded into the offset", nullptr, nullptr, 0, 4, 3.7f - 4, 0},
      {"an extra shift of 0.0005 adds nothing", &tiny, nullptr, 1, 4, 3.7f - 4, 0},
      {"the extra shift adds when applied", &shift, nullptr, 1, 2, 3.7f - 1.6f - 2, 0.4f},
      {"the extra shift stays out unless applied", &shift, nullptr, 0, 4, 3.7f - 4, 0},
      {"0xF016 silences the extra shift", &shift, &f016, 1, 4, 3.7f - 4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case rewrites o.tif with its own extra shift and f016, passing 2 as the level.
    const std::string path = WriteImage(dir, "o.tif", pixels, 1, 6, 4, &tags, 2, c.shift, c.f016);
    Read r;
    r.pixels.resize(24);
    TiffExtraShift reported;
    float f016Out = 0;
    r.ok = ReadTiff(path.c_str(), r.pixels.data(), 1, 6, 4, nullptr, nullptr, nullptr, &r.tags, &r.err, 0, 0,
                    nullptr, c.apply, &reported, &f016Out);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.tags.rowOffset, c.rowOffset);
    EXPECT_FLOAT_EQ(r.tags.rowFraction, c.rowFraction);
    EXPECT_FLOAT_EQ(r.tags.columnFraction, c.columnFraction);
    EXPECT_EQ(r.tags.valueF013, 100);
    // The extra shift is reported as written unless the file also holds f016, in which case it is
    // reported as 0.
    EXPECT_EQ(reported.extraRowShift, c.shift && !c.f016 ? c.shift->extraRowShift : 0);
    // A file written without f016 reports kTagF016Absent rather than leaving f016Out at 0.
    EXPECT_EQ(f016Out, c.f016 ? *c.f016 : kTagF016Absent);
  }
}

TEST(ReadTiff, PaletteComesBackAsWrittenAndGreyFilesGiveARamp) {
  TempDir dir;
  std::vector<RgbQuad> palette(256);
  // Every entry differs from the grey ramp, so the first check can tell a read palette from a
  // ramp.
  for (int i = 0; i < 256; ++i) palette[size_t(i)] = {uint8_t(i * 7), uint8_t(255 - i), uint8_t(i / 3), 0};
  const auto pixels = Pattern(5 * 3, 4);
  int32_t err = 0;
  ASSERT_EQ(WriteTiff(dir.File("p.tif").c_str(), pixels.data(), 1, 5, 3, 50, 50, 256, palette.data(), nullptr,
                      nullptr, &err),
            1);
  ColourTable table;
  ReadArgs a{1, 5, 3};
  a.palette = &table;
  // The table must equal the 256 written entries in order.
  ASSERT_EQ(ReadFile(dir.File("p.tif"), a).ok, 1);
  EXPECT_TRUE(std::equal(palette.begin(), palette.end(), table.begin()));
  // The same table is read into again, from a file written without a palette, and must now hold
  // the grey ramp (i, i, i, 0), entirely overwriting the palette.
  ASSERT_EQ(ReadFile(WriteImage(dir, "g.tif", pixels, 1, 5, 3), a).ok, 1);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(table[size_t(i)], (RgbQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0}));
}

// Files that lie about themselves: every one gives a defined result and a code, and the reader stays
// inside the destination (the sanitizer builds run this too).
TEST(ReadTiff, MalformedFilesAndBadRequestsGiveDefinedResults) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  TempDir dir;
  // The good file is 8 by 6 pixels at 2 bytes, so its single strip is 96 bytes.
  const auto pixels = Pattern(8 * 6 * 2, 6);
  const std::string good = WriteImage(dir, "good.tif", pixels, 2, 8, 6);
  const auto bytes = ReadBytes(good);
  // Every variant starts from a fresh copy of the good file, so each damage stands alone.
  const auto variant = [&](const char* name, auto&& change) {
    std::vector<uint8_t> b = bytes;
    change(b);
    return WriteFile(dir, name, b);
  };
  // Overwrites the 4-byte value field of every entry with that tag, in the first IFD of a
  // little-endian file.
  const auto setEntry = [](std::vector<uint8_t>& b, uint16_t tag, uint32_t value) {
    const uint32_t ifd = tiff_fixtures::U32At(b, 4);
    for (uint32_t i = 0; i < tiff_fixtures::U16At(b, ifd); ++i)
      if (tiff_fixtures::U16At(b, ifd + 2 + 12 * i) == tag) std::memcpy(&b[ifd + 2 + 12 * i + 8], &value, 4);
  };
  // The Python file set covers float in several forms: plain, big-endian, with an extra tag 61441,
  // compressed, double, compressed half-float and compressed three-channel float; zip.tif is a
  // compressed 16-bit file for the cut-short case.
  Python(R"(
import tifffile
d = sys.argv[1] + '/'
f = np.arange(48, dtype=np.float32).reshape(6, 8)
tifffile.imwrite(d + 'float.tif', f, photometric='minisblack')
tifffile.imwrite(d + 'float_be.tif', f, photometric='minisblack', byteorder='>')
tifffile.imwrite(d + 'float_tags.tif', f, photometric='minisblack', extratags=[(61441, 9, 1, 1, True)])
tifffile.imwrite(d + 'float_zip.tif', f, photometric='minisblack', compression='zlib')
tifffile.imwrite(d + 'double.tif', f.astype(np.float64), photometric='minisblack')
tifffile.imwrite(d + 'half_zip.tif', f.astype(np.float16), photometric='minisblack', compression='zlib')
tifffile.imwrite(d + 'float_rgb_zip.tif', np.stack([f, f, f], -1), photometric='rgb', compression='zlib')
tifffile.imwrite(d + 'zip.tif', f.astype(np.uint16), photometric='minisblack', compression='zlib')
)",
         {dir.Path()});
  // origin {1, 1} with tooWide {8, 2} ends at column 9 of an 8-pixel row; negative starts left of
  // column 0; empty has zero width.
  const IPoint origin{1, 1}, negative{-1, 0};
  const ISize size{3, 2}, empty{0, 2}, tooWide{8, 2};
  // Each case must fail with ok 0 and its code: bad data gives kErrInvalidFile, bad requests give
  // kErrBadArguments, and refused float forms give kErrInvalidFileType.
  const struct {
    const char* what;
    std::string path;
    int bpp, w, h;
    const IPoint* origin;
    const ISize* size;
    int32_t code;
  } cases[] = {
      {"wider than the caller's rows", good, 2, 7, 6, nullptr, nullptr, kErrInvalidFile},
      {"fewer rows than asked", good, 2, 8, 7, nullptr, nullptr, kErrInvalidFile},
      {"16-bit samples read as bytes", good, 1, 8, 6, nullptr, nullptr, kErrInvalidFile},
      {"16-bit samples read as 4 bytes", good, 4, 8, 6, nullptr, nullptr, kErrInvalidFile},
      {"a huge ImageWidth", variant("width.tif", [&](auto& b) { setEntry(b, 256, 0xFFFF); }), 2, 8, 6, nullptr,
       nullptr, kErrInvalidFile},
      {"pixel data cut short", variant("cut.tif", [&](auto& b) { setEntry(b, 273, uint32_t(b.size() - 50)); }), 2, 8,
       6, nullptr, nullptr, kErrInvalidFile},
      {"strips beyond the end", variant("far.tif", [&](auto& b) { setEntry(b, 273, 0xFFFFFF00); }), 2, 8, 6, nullptr,
       nullptr, kErrInvalidFile},
      {"the IFD beyond the end", variant("ifd.tif", [](auto& b) { b[7] = 0x40; }), 2, 8, 6, nullptr, nullptr,
       kErrInvalidFile},
      {"the IFD cut short", variant("short.tif", [](auto& b) { b.resize(b.size() - 20); }), 2, 8, 6, nullptr,
       nullptr, kErrInvalidFile},
      {"not a TIFF", variant("text.tif", [](auto& b) { b[0] = 'X'; }), 2, 8, 6, nullptr, nullptr, kErrInvalidFile},
      {"a window reaching past the width", good, 2, 8, 6, &origin, &tooWide, kErrBadArguments},
      {"a window left of the image", good, 2, 8, 6, &negative, &size, kErrBadArguments},
      {"an empty window", good, 2, 8, 6, &origin, &empty, kErrBadArguments},
      {"a float file read as 16 bits", dir.File("float.tif"), 2, 8, 6, nullptr, nullptr, kErrInvalidFileType},
      {"a float file read as bytes", dir.File("float.tif"), 1, 8, 6, nullptr, nullptr, kErrInvalidFileType},
      {"a window of a float file", dir.File("float.tif"), 4, 8, 6, &origin, &size, kErrInvalidFileType},
      {"a big-endian float file", dir.File("float_be.tif"), 4, 8, 6, nullptr, nullptr, kErrInvalidFileType},
      {"a float file with offsets", dir.File("float_tags.tif"), 4, 8, 6, nullptr, nullptr, kErrInvalidFileType},
      {"a compressed float file read as 16 bits", dir.File("float_zip.tif"), 2, 8, 6, nullptr, nullptr,
       kErrInvalidFileType},
      {"a window of a compressed float file", dir.File("float_zip.tif"), 4, 8, 6, &origin, &size,
       kErrInvalidFileType},
      {"a double file", dir.File("double.tif"), 4, 8, 6, nullptr, nullptr, kErrInvalidFileType},
      {"a compressed half-float file", dir.File("half_zip.tif"), 4, 8, 6, nullptr, nullptr, kErrInvalidFileType},
      {"a compressed float colour file", dir.File("float_rgb_zip.tif"), 4, 8, 6, nullptr, nullptr,
       kErrInvalidFileType},
      {"compressed strips cut short", variant("zip_cut.tif", [&](auto& b) {
         // This variant replaces the good bytes entirely with the compressed 16-bit file and drops
         // its last 20 bytes.
         b = ReadBytes(dir.File("zip.tif"));
         b.resize(b.size() - 20);
       }), 2, 8, 6, nullptr, nullptr, kErrInvalidFile},
      // Two ImageWidth entries: libtiff keeps the first (16), our directory the last (8); the float rows
      // libtiff decodes must still fit the caller's 8 pixels.
      {"a tiled float file whose widths disagree",
       WriteFile(dir, "float_widths.tif",
                 HandTiff({{256, 4, 1, 16}, {256, 4, 1, 8}, {257, 4, 1, 6}, {258, 3, 1, 32}, {259, 3, 1, 1},
                           {262, 3, 1, 1}, {277, 3, 1, 1}, {322, 3, 1, 16}, {323, 3, 1, 16}, {324, 4, 1, 8},
                           {325, 4, 1, 1024}, {339, 3, 1, 3}},
                          std::vector<uint8_t>(1024, 0x41))),
       4, 8, 6, nullptr, nullptr, kErrInvalidFile},
      {"an IFD without entries", WriteFile(dir, "bare.tif", HandTiff({}, {})), 2, 8, 6, nullptr, nullptr,
       kErrInvalidFile},
      {"a missing file", dir.File("missing.tif"), 2, 8, 6, nullptr, nullptr, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReadArgs a{c.bpp, c.w, c.h};
    a.origin = c.origin, a.size = c.size;
    const Read r = ReadFile(c.path, a);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.err, c.code) << IoErrorText(r.err);
  }
  // Rows read before the data ran out stay: the first file rows land in the last buffer rows.
  const std::string late = variant("late.tif", [&](auto& b) { setEntry(b, 273, uint32_t(b.size() - 40)); });
  // The strip now starts 40 bytes before the end of the file, while it needs 96 bytes, so only 2.5
  // of its 16-byte rows exist.
  const Read partial = ReadFile(late, {2, 8, 6});
  EXPECT_EQ(partial.ok, 0);
  EXPECT_EQ(partial.err, kErrInvalidFile);
  // Byte 5 * 16 = 80 starts the sixth and last buffer row, which must hold the first 16 bytes
  // found at the new strip offset, that is, file row 0.
  EXPECT_EQ(std::vector<uint8_t>(partial.pixels.begin() + 5 * 16, partial.pixels.end()),
            std::vector<uint8_t>(bytes.end() - 40, bytes.end() - 24));
  const Read r = ReadFile(dir.File("float.tif"), {4, 8, 6});
  ASSERT_EQ(r.ok, 1) << r.err;
  float first;
  std::memcpy(&first, r.pixels.data(), 4);
  EXPECT_EQ(first, 40);  // the bottom row starts with 40
  int32_t err = 99;
  // A null destination is refused as a bad argument.
  EXPECT_EQ(ReadTiff(good.c_str(), nullptr, 2, 8, 6, nullptr, nullptr, nullptr, nullptr, &err), 0);
  EXPECT_EQ(err, kErrBadArguments);
}

// The data rows are [255.4, 255.5, -3, 700.2] above [NaN, 65535.6, 0.4, 1e9]; read bottom row
// first, they give NaN, 65535.6, 0.4, 1e9, 255.4, 255.5, -3, 700.2.
TEST(ReadFloatTiffScaled, RoundsClampsAndSkipsNotANumber) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  TempDir dir;
  const std::string path = dir.File("f.tif");
  Python(R"(
import tifffile
v = np.array([[255.4, 255.5, -3.0, 700.2], [np.nan, 65535.6, 0.4, 1e9]], np.float32)
tifffile.imwrite(sys.argv[1], v, photometric='minisblack')
)",
         {path});
  // Rounding is half up, then clamped to the output type, and NaN gives 0: with 2 bytes, 255.5
  // becomes 256, 700.2 becomes 700, and 65535.6 and 1e9 clamp to 65535.
  const struct {
    int bytes;
    std::vector<uint16_t> expected;  // bottom row first
  } cases[] = {{1, {0, 255, 0, 255, 255, 255, 0, 255}}, {2, {0, 65535, 0, 65535, 255, 256, 0, 700}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::vector<uint8_t> out(size_t(8 * c.bytes), 0xCD);
    float low = 1, high = 1;
    int32_t err = 99;
    // low and high start at 1, so the expected -3 and 1e9 must come from the data; NaN takes part
    // in neither.
    ASSERT_EQ(ReadFloatTiffScaled(path.c_str(), out.data(), c.bytes, 4, 2, &low, &high, 0, nullptr, 0, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(low, -3);
    EXPECT_EQ(high, 1e9f);
    for (size_t i = 0; i < 8; ++i)
      EXPECT_EQ(c.bytes == 1 ? out[i] : uint16_t(out[2 * i] | out[2 * i + 1] << 8), c.expected[i]) << i;
  }
  // Mode 2 skips the range; the caller's float buffer keeps the values, mirrored on request.
  std::vector<float> values(8);
  float low = 7, high = 7;
  // Mode 2 with a null destination fills only the float buffer; mirrored, the bottom row reads
  // 1e9, 0.4, 65535.6, NaN, and low stays 7 because the range is not computed.
  ASSERT_EQ(ReadFloatTiffScaled(path.c_str(), nullptr, 1, 4, 2, &low, &high, 2, values.data(), kReadMirror), 1);
  EXPECT_EQ(low, 7);
  EXPECT_TRUE(std::isnan(values[3]));
  EXPECT_EQ(values[0], 1e9f);
  EXPECT_FLOAT_EQ(values[1], 0.4f);
  // A float file with offset tags is refused by the pixel reader, so here too.
  Python(R"(
import tifffile
tifffile.imwrite(sys.argv[1], np.zeros((2, 4), np.float32), photometric='minisblack',
                 extratags=[(61441, 9, 1, 1, True)])
)",
         {dir.File("t.tif")});
  int32_t err = 0;
  // Mode 1 on this file must fail like ReadTiff does on float files with offsets, and set the same
  // code.
  EXPECT_EQ(ReadFloatTiffScaled(dir.File("t.tif").c_str(), nullptr, 1, 4, 2, &low, &high, 1, nullptr, 0, &err), 0);
  EXPECT_EQ(err, kErrInvalidFileType);
}

// A series read into buffers sized by its first image: the window comes back as ReadTiff gives it, and a
// file of another width, height or depth is refused as differing, before any pixel is read.
TEST(ReadTiffOfSize, ReadsTheWindowOfAMatchingFileAndRefusesAnyOther) {
  // A 40 by 30 16-bit file and a 12 by 9 window starting at (5, 4).
  TempDir dir;
  const int w = 40, h = 30;
  const auto pixels = Pattern(size_t(w) * h * 2, 7u);
  const std::string same = WriteImage(dir, "same.tif", pixels, 2, w, h);
  const IPoint origin{5, 4};
  const ISize size{12, 9};
  // The expected window comes from ReadTiff through ReadFile, so ReadTiffOfSize must give exactly
  // the same bytes.
  const Read expected = ReadFile(same, {2, w, h, &origin, &size});
  ASSERT_EQ(expected.ok, 1);
  std::vector<uint8_t> window(size_t(size.cx) * size.cy * 2, 0xCD);
  int32_t err = 99;
  // differs starts true, so the matching read must clear it.
  bool differs = true;
  EXPECT_EQ(ReadTiffOfSize(same.c_str(), window.data(), 2, w, h, 16, &origin, &size, &err, &differs), 1);
  EXPECT_EQ(err, 0);
  EXPECT_FALSE(differs);
  EXPECT_EQ(window, expected.pixels);

  const struct {
    const char* name;
    int bpp, w, h;
  } others[] = {{"wider.tif", 2, w + 1, h}, {"lower.tif", 2, w, h - 1}, {"higher.tif", 2, w, h + 1},
                {"bytes.tif", 1, w, h}};
  for (const auto& o : others) {
    SCOPED_TRACE(o.name);
    const std::string path = WriteImage(dir, o.name, Pattern(size_t(o.w) * o.h * o.bpp, 3u), o.bpp, o.w, o.h);
    std::fill(window.begin(), window.end(), uint8_t{0xCD});
    EXPECT_EQ(ReadTiffOfSize(path.c_str(), window.data(), 2, w, h, 16, &origin, &size, &err, &differs), 0);
    EXPECT_TRUE(differs);
    EXPECT_EQ(err, kErrInvalidFile);
  }
  // A missing file is no size difference.
  EXPECT_EQ(ReadTiffOfSize(dir.File("none.tif").c_str(), window.data(), 2, w, h, 16, &origin, &size, &err, &differs),
            0);
  // A file that cannot be opened fails with a nonzero code but is not reported as differing in
  // size.
  EXPECT_FALSE(differs);
  EXPECT_NE(err, 0);
}

// Rows wider than the pixels, as a volume's are: files of another writer, plain, in strips, big-endian or
// compressed, read whole, as windows and mirrored, give numpy's slice row for row with zero padding.
TEST(ReadTiffIntoRows, FilesOfAnotherWriterGiveNumpysSliceRowForRow) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  TempDir dir;
  const int w = 37, h = 29;
  // Strides: 74 + 2 for the whole 37-pixel row, 42 + 2 and 42 + 6 for 21-pixel windows, 74 + 1 for
  // the single top row at y0 28, and 42 + 4 for the mirrored and flipped window.
  const struct {
    int x0, y0, cx, cy;  // the window, origin counted from the bottom; cx 0: the whole image
    int32_t flags;
    int64_t stride;
  } reads[] = {{0, 0, 0, 0, 0, 76},  {5, 3, 21, 17, 0, 44}, {16, 0, 21, 29, 0, 48},
               {0, 28, 37, 1, 0, 75}, {5, 3, 21, 17, kReadMirror | kReadFlip, 46}};
  // Whole reads (cx 0) are written out with the full 37 by 29 size, so the Python loop treats
  // every read as a window.
  std::ofstream list(dir.File("reads.txt"));
  for (const auto& r : reads)
    list << r.x0 << ' ' << r.y0 << ' ' << (r.cx ? r.cx : w) << ' ' << (r.cx ? r.cy : h) << ' ' << r.flags << ' '
         << r.stride << '\n';
  list.close();
  // The expected rows are numpy's bottom-up slice, reversed per flag bit, as little-endian bytes
  // padded with zeros to the stride, whatever the byte order or compression of the file.
  Python(R"(
import tifffile
d = sys.argv[1] + '/'
a = np.random.default_rng(63).integers(0, 65536, (29, 37), dtype=np.uint16)
tifffile.imwrite(d + 'plain.tif', a, photometric='minisblack')
tifffile.imwrite(d + 'strips.tif', a, photometric='minisblack', rowsperstrip=4)
tifffile.imwrite(d + 'big.tif', a, byteorder='>', photometric='minisblack')
tifffile.imwrite(d + 'zlib.tif', a, photometric='minisblack', compression='zlib')
up = a[::-1]  # the reader's rows: bottom row first
for i, line in enumerate(open(d + 'reads.txt')):
    x0, y0, w, h, flags, stride = map(int, line.split())
    win = up[y0:y0 + h, x0:x0 + w]
    if flags & 1: win = win[:, ::-1]
    if flags & 2: win = win[::-1]
    rows = np.zeros((h, stride), np.uint8)
    rows[:, :2 * w] = np.ascontiguousarray(win).astype('<u2').view(np.uint8).reshape(h, 2 * w)
    rows.tofile(d + 'expected%d.raw' % i)
)",
         {dir.Path()});
  // Every read runs on every storage of the same array: one plain strip, 4-row strips, big-endian,
  // and zlib.
  for (const char* name : {"plain.tif", "strips.tif", "big.tif", "zlib.tif"})
    for (size_t i = 0; i < std::size(reads); ++i) {
      const auto& r = reads[i];
      SCOPED_TRACE(testing::Message() << name << " read " << i);
      const IPoint origin{r.x0, r.y0};
      const ISize size{r.cx, r.cy};
      const std::vector<uint8_t> expected = ReadBytes(dir.File("expected" + std::to_string(i) + ".raw"));
      // The guard follows the last row's padding, since expected already holds h full strides.
      std::vector<uint8_t> rows(expected.size() + kGuard, 0xCD);
      int32_t err = 99;
      ASSERT_EQ(ReadTiffIntoRows(dir.File(name).c_str(), rows.data(), r.stride, 2, w, h, nullptr,
                                 r.cx ? &origin : nullptr, r.cx ? &size : nullptr, nullptr, &err, r.flags),
                1)
          << IoErrorText(err);
      EXPECT_EQ(std::vector<uint8_t>(rows.begin() + long(expected.size()), rows.end()),
                std::vector<uint8_t>(kGuard, 0xCD));
      rows.resize(expected.size());
      EXPECT_EQ(rows, expected);
    }
  // Rows narrower than the pixels are refused before anything is written.
  std::vector<uint8_t> rows(76 * h, 0xCD);
  int32_t err = 0;
  // A stride of 73 is one byte short of the 74 bytes a 37-pixel, 2-byte row needs.
  EXPECT_EQ(ReadTiffIntoRows(dir.File("plain.tif").c_str(), rows.data(), 73, 2, w, h, nullptr, nullptr, nullptr,
                             nullptr, &err),
            0);
  EXPECT_EQ(err, kErrBadArguments);
  // The refused call must leave the whole buffer at 0xCD, not just the bytes past the first row.
  EXPECT_EQ(rows, std::vector<uint8_t>(76 * h, 0xCD));
}
