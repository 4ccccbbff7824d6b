// The 2D registration session: loading with the pixel-size prompt, the common grid and the resampling
// onto it (against scipy), histograms, the display controls and the controls' messages, manual
// adjustment, the search plan, the ROI's region and the names and pixels of "Save ...".
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>

#include "half_replaced_folder.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "registration/model/reg2d_session.h"
#include "test_support.h"

using namespace reg2d;

namespace {

// Headers as the test sets them per file; pixels of byte i = (i * 7 + salt) mod 251.
class FakeDocument : public Reg2DDocument {
 public:
  std::map<std::string, BitmapInfoHeader> headers;
  reg3d::RegOptions options;
  int32_t preferredBlend = -1;
  int reads = 0;

  reg3d::RegOptions Options() override { return options; }
  int32_t RgbToGrey() override { return 4; }
  void SetPreferredBlendMode(int32_t variant) override { preferredBlend = variant; }
  int32_t ReadImageFileInfo(const std::string& file, std::string& messages, BitmapInfoHeader& header,
                            int32_t) override {
    const auto it = headers.find(file);
    if (it == headers.end()) {
      messages += "Unreadable image.\n";
      return 0;
    }
    header = it->second;
    return 1;
  }
  int32_t ReadImageFile(const std::string& file, std::string&, int32_t bytesPerPixel, uint8_t* out,
                        const BitmapInfoHeader& header, ColourTable*, int32_t rowBytes, int32_t, int32_t) override {
    ++reads;
    const size_t n = size_t(rowBytes) * size_t(std::abs(header.biHeight));
    const int salt = int(file.size());
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t((i * 7 + size_t(salt)) % 251);
    (void)bytesPerPixel;
    return 1;
  }
};

BitmapInfoHeader Header(int w, int h, int bits, int ppmX, int ppmY) {
  BitmapInfoHeader b{};
  b.biWidth = w;
  b.biHeight = h;
  b.biBitCount = uint16_t(bits);
  b.biXPelsPerMeter = ppmX;
  b.biYPelsPerMeter = ppmY;
  return b;
}

// Two existing files the fake document describes.
struct Pair {
  testing_support::TempDir dir;
  FakeDocument doc;
  Reg2DSession s{&doc};
  std::string tar = dir.File("target.png"), ref = dir.File("reference.png");

  Pair(const BitmapInfoHeader& t, const BitmapInfoHeader& r) {
    testing_support::WriteText(tar, "x");
    testing_support::WriteText(ref, "x");
    doc.headers[tar] = t;
    doc.headers[ref] = r;
    s.tarFile = tar;
    s.refFile = ref;
  }
};

std::string WriteRaw(const testing_support::TempDir& dir, const char* name, const void* data, size_t bytes) {
  const std::string path = dir.File(name);
  std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), std::streamsize(bytes));
  return path;
}

}  // namespace

// Each case loads both sides, then checks the common grid's size, which side NeedsResampling
// reports, and that CommonPixels gives width x height x that side's own bytes per pixel, unchanged
// when the side needs no resampling.
TEST(Reg2DLoad, CommonGridAndWhichSideIsResampled) {
  struct Case {
    const char* what;
    BitmapInfoHeader tar, ref;
    bool useTarget;
    int width, height;
    bool resampleTarget, resampleReference;
  } cases[] = {
      {"equal size and pixel", Header(40, 30, 8, 100000, 100000), Header(40, 30, 8, 100000, 100000), false, 40, 30,
       false, false},
      // The reference's pixels twice the target's: the target's grid is twice as large.
      // The target keeps its scale in the middle of the larger grid, so it is placed by resampling too.
      {"target resolution", Header(40, 30, 8, 100000, 100000), Header(40, 30, 8, 50000, 50000), true, 80, 60, true,
       true},
      {"reference resolution", Header(40, 30, 8, 100000, 100000), Header(40, 30, 8, 50000, 50000), false, 40, 30,
       true, false},
      // Equal sizes, the coarser side sets the grid: the finer one is resampled all the same.
      {"equal size, coarser grid", Header(40, 30, 8, 50000, 50000), Header(40, 30, 8, 100000, 100000), true, 40, 30,
       false, true},
      {"16-bit beside 8-bit", Header(40, 30, 16, 100000, 100000), Header(20, 15, 8, 50000, 50000), false, 20, 15,
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pair p(c.tar, c.ref);
    // In "target resolution" the reference spans 40 x 0.02 mm = 0.8 mm, which at the target's 0.01
    // mm is 80 pixels wide and 60 high; in "reference resolution" the grid keeps the reference's
    // 0.02 mm, so it is 40 x 30, and the target's 0.4 mm shrinks to 20 x 15 in its middle.
    p.s.useTargetResolution = c.useTarget;
    std::string messages;
    // ASSERT ends the whole test at the first case that fails to load, since every later check
    // would read an unloaded session.
    ASSERT_TRUE(p.s.LoadBoth(messages)) << messages;
    EXPECT_EQ(p.s.common.width, c.width);
    EXPECT_EQ(p.s.common.height, c.height);
    EXPECT_EQ(NeedsResampling(p.s.image[kTarget], p.s.common), c.resampleTarget);
    EXPECT_EQ(NeedsResampling(p.s.image[kReference], p.s.common), c.resampleReference);
    for (int side : {kTarget, kReference}) {
      std::vector<uint8_t> pixels;
      ASSERT_TRUE(p.s.CommonPixels(side, pixels));
      const Reg2DImage& im = p.s.image[size_t(side)];
      // The size uses the side's own bytes per pixel, so the 16-bit target of the last case gives
      // 20 x 15 x 2 = 600 bytes.
      EXPECT_EQ(pixels.size(), size_t(c.width * c.height * im.bytesPerPixel));
      // Only a side that needs no resampling has to come back byte for byte as it was read.
      if (!NeedsResampling(im, p.s.common)) {
        EXPECT_EQ(pixels, im.pixels);
      }
    }
  }
}

// An image chosen in a folder that a save left half replaced (a save of A's 4 images over B's 2, killed
// at its 4th move in: three images of A there, no log): the load puts the folder back first, B whole
// again. The third image of A, which the undone save had put there, is gone then: its load is refused
// naming it and why; B's first image loads.
TEST(Reg2DLoad, AnImageOfAHalfReplacedFolderIsLoadedOnlyOnceTheFolderIsPutRight) {
  // The helpers trace a save with strace so that a later run of it can be killed at a chosen move;
  // the test requires the tool.
  PK_REQUIRE_TOOL("strace");
  testing_support::TempDir dir, elsewhere;
  constexpr const char* kPrefix = ".reg-saving-";
  // Empties the folder and writes series B, two images; it runs before the traced save and again
  // before the killed one, so both start from the same B.
  const auto toB = [&] {
    for (const platform::FoundFile& f : platform::FindFiles(dir.Path(), "*")) ::unlink(dir.File(f.name).c_str());
    testing_support::WriteSeries(dir.Path(), "B", 2);
  };
  toB();
  const testing_support::TracedCall fourthIn =
      testing_support::MoveInOfASave(dir.Path(), kPrefix, "A", 4, 4, elsewhere.File("account"));
  toB();
  // Replays the save and kills it at that same move, leaving the half-replaced folder described
  // above.
  ASSERT_TRUE(testing_support::SaveKilledAt(dir.Path(), kPrefix, "A", 4, fourthIn));
  // SeriesImage takes a 0-based index: 2 is the third image, 0 the first.
  const std::string third = dir.File(testing_support::SeriesImage(2)), first = dir.File(testing_support::SeriesImage(0));
  // Before any load the third image holds A's content, which B never had.
  ASSERT_EQ(testing_support::ReadText(third), "A2");

  FakeDocument doc;
  doc.headers[third] = doc.headers[first] = Header(8, 6, 8, 100000, 100000);
  Reg2DSession s{&doc};
  std::string messages;
  // The refused load returns 0.
  EXPECT_EQ(s.LoadSessionImage(messages, third, kTarget, 10.f, 10.f), 0);
  EXPECT_NE(messages.find("File not found: " + third + ". A save into its folder was interrupted; the folder was "
                          "put back as it was before that save"),
            std::string::npos)
      << messages;
  // The log is back, with B's series name and count.
  EXPECT_EQ(testing_support::ReadText(dir.File("Bone1.log")), "series=B\ncount=2\n");
  EXPECT_EQ(testing_support::ReadText(first), "B0");
  // Exactly three entries remain, so no entry carrying the save's prefix is left behind.
  EXPECT_EQ(platform::FindFiles(dir.Path(), "*").size(), 3u) << "B's two images and log, nothing hidden";
  // The same messages string is reused; the first image now loads and returns 1.
  EXPECT_EQ(s.LoadSessionImage(messages, first, kTarget, 10.f, 10.f), 1) << messages;
}

// The reference's pixels are twice the target's and the grid follows the reference, so the 0.4 mm
// x 0.3 mm target covers 20 x 15 grid pixels, x 10 to 29 and y 7.5 to 22.5; everything outside
// that block plus a one-pixel margin must be 0.
TEST(Reg2DLoad, HalfScaleTargetCoversTheMiddleWithZerosAround) {
  Pair p(Header(40, 30, 8, 100000, 100000), Header(40, 30, 8, 50000, 50000));
  std::string messages;
  ASSERT_TRUE(p.s.LoadBoth(messages));
  std::vector<uint8_t> t;
  ASSERT_TRUE(p.s.CommonPixels(kTarget, t));
  // One byte per pixel in a grid 40 wide, so pixel (x, y) is byte y x 40 + x.
  auto at = [&](int x, int y) { return t[size_t(y * 40 + x)]; };
  int outside = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
      if ((x < 9 || x > 30 || y < 7 || y > 23) && at(x, y) != 0) ++outside;
  EXPECT_EQ(outside, 0);
  // The centre lies inside the block, so it carries the target's resampled pixels.
  EXPECT_NE(at(20, 15), 0);
}

// Both sources are resampled and written raw. Python then evaluates scipy's bilinear
// map_coordinates (order 1) at the same source points and prints the count of disagreeing pixels
// and the size of the inside region.
TEST(Reg2DResample, MatchesScipyInsideAndFollowsTheBorderRules) {
  PK_REQUIRE_PYTHON("numpy", "scipy");
  testing_support::TempDir dir;
  // A smooth 8-bit RGB source and a 16-bit one, sampled at 0.37 of a pixel per destination pixel with
  // an offset, so that the grid covers the whole source and more.
  const int sw = 23, sh = 17, dw = 70, dh = 52;
  std::vector<uint8_t> rgb(size_t(sw * sh * 3));
  std::vector<uint16_t> wide(size_t(sw * sh));
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x) {
      for (int c = 0; c < 3; ++c) rgb[size_t((y * sw + x) * 3 + c)] = uint8_t((x * 11 + y * 7 + c * 50) % 256);
      wide[size_t(y * sw + x)] = uint16_t(x * 2500 + y * 900);
    }
  // In order: width, height, channels, row bytes, centre x and y, pixel size x and y. As in the
  // script, destination pixel i lands on source x = 11.5 + (i - 35) x 0.0037 / 0.010: i = 0 gives
  // -1.45 and i = 69 gives 24.08, beyond the last column, 22.
  const GridDescriptor from8{sw, sh, 3, sw * 3, sw * 0.5f, sh * 0.5f, 0.010f, 0.012f};
  const GridDescriptor to8{dw, dh, 3, dw * 3, dw * 0.5f, dh * 0.5f, 0.0037f, 0.0045f};
  std::vector<uint8_t> out8(size_t(dw * dh * 3), 0);
  // out8 starts zeroed, so the off-source pixels it checks read 0.
  EXPECT_EQ(ResampleToCommonPixel(rgb.data(), out8.data(), from8, to8), 1);
  // The 16-bit run keeps the same geometry with one channel and two bytes per sample, so the row
  // bytes are 46 and 140.
  GridDescriptor from16 = from8, to16 = to8;
  from16.channels = to16.channels = 1;
  from16.rowBytes = sw * 2;
  to16.rowBytes = dw * 2;
  std::vector<uint16_t> out16(size_t(dw * dh), 0);
  EXPECT_EQ(ResampleToCommonPixel(wide.data(), out16.data(), from16, to16), 1);
  // The four files become argv[1] to argv[4] in this order: 8-bit source and result, then 16-bit
  // source and result.
  const auto checked = testing_support::RunPython(R"(
import sys
import numpy as np
from scipy.ndimage import map_coordinates
sw, sh, dw, dh = 23, 17, 70, 52
kx, ky = np.float32(0.0037) / np.float32(0.010), np.float32(0.0045) / np.float32(0.012)
xs = np.float32(sw * 0.5) + (np.arange(dw) - np.float32(dw * 0.5)) * kx
ys = np.float32(sh * 0.5) + (np.arange(dh) - np.float32(dh * 0.5)) * ky
Y, X = np.meshgrid(ys, xs, indexing='ij')
# Inside: clear of the last row and column (which are taken by nearest neighbour) by more than the
# rounding of the accumulated coordinates.
e = 1e-4
inside = (X >= 0) & (X < sw - 1 - e) & (Y >= 0) & (Y < sh - 1 - e)
bad = 0
rgb = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(sh, sw, 3).astype(float)
got8 = np.fromfile(sys.argv[2], dtype=np.uint8).reshape(dh, dw, 3).astype(float)
for c in range(3):
    want = map_coordinates(rgb[:, :, c], [Y, X], order=1)
    bad += int(np.count_nonzero(np.abs(got8[:, :, c] - want)[inside] > 1))
wide = np.fromfile(sys.argv[3], dtype='<u2').reshape(sh, sw).astype(float)
got16 = np.fromfile(sys.argv[4], dtype='<u2').reshape(dh, dw).astype(float)
want = map_coordinates(wide, [Y, X], order=1)
# 16-bit values change by 2500 per pixel here: the accumulated coordinates' rounding is worth 2.
bad += int(np.count_nonzero(np.abs(got16 - want)[inside] > 2))
# Off the source: 0 (a row at -1 or above the last, a column beyond the last, or one that even the
# last row's nearest neighbour, trunc(x + 0.5), does not reach).
off = (X <= -1.5 - e) | (X >= sw + e) | (Y <= -1 - e) | (Y >= sh + e)
bad += int(np.count_nonzero(got16[off]))
print(bad, int(np.count_nonzero(inside)))
)",
                                                  {WriteRaw(dir, "rgb.raw", rgb.data(), rgb.size()),
                                                   WriteRaw(dir, "out8.raw", out8.data(), out8.size()),
                                                   WriteRaw(dir, "wide.raw", wide.data(), wide.size() * 2),
                                                   WriteRaw(dir, "out16.raw", out16.data(), out16.size() * 2)});
  ASSERT_EQ(checked.exitCode, 0) << checked.err;
  int bad = -1, inside = 0;
  // The script prints two integers, the failing pixels and the pixels inside; any other output
  // fails the parse.
  ASSERT_EQ(std::sscanf(checked.out.c_str(), "%d %d", &bad, &inside), 2) << checked.out;
  EXPECT_EQ(bad, 0) << checked.out;
  // Makes sure that a count of 0 bad pixels covers a real area; the grid has 70 x 52 = 3640
  // pixels.
  EXPECT_GT(inside, 1000);
}

TEST(Reg2DResample, BorderCases) {
  // A 3 x 3 source: 0 in the corner, 255 beside it, so that a negative fraction extrapolates below 0
  // and above 255; the last row and column are taken by nearest neighbour.
  const uint8_t src[9] = {0, 255, 255, 255, 100, 255, 40, 80, 120};
  // A single-channel 3 x 3 source with unit pixels, centred at 1.5, 1.5.
  const GridDescriptor from{3, 3, 1, 3, 1.5f, 1.5f, 1.0f, 1.0f};
  struct Case {
    const char* what;
    float x, y;  // the source point of destination pixel 0
    uint8_t want;
  } cases[] = {
      {"extrapolated below 0 is clamped", -0.5f, 0.0f, 0},
      {"extrapolated above 255 is clamped", 1.0f, -0.25f, 255},
      {"last row: nearest", 1.4f, 2.0f, 80},
      {"last row, last column: nearest", 2.2f, 2.3f, 120},
      {"last column: copied", 2.0f, 1.0f, 255},
      {"a row of -1 or less stays 0", 1.0f, -1.0f, 0},
      {"beyond the last column stays 0", 3.0f, 1.0f, 0},
  };
  // First case: x -0.5 on row 0 mixes 0 and 255 with fraction -0.5, giving 0 - 0.5 x 255, which is
  // clamped to 0. Second: column 1 between rows 0 and 1 with fraction -0.25 gives 255 - 0.25 x
  // (100 - 255) = 293.75, clamped to 255. The nearest cases read row 2, {40, 80, 120}.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One destination pixel whose centre maps to (x, y): centre 0, source centre at (1.5, 1.5) - offset.
    const GridDescriptor to{1, 1, 1, 1, 0.0f, 0.0f, 1.0f, 1.0f};
    // With destination centre 0 and both pixel sizes 1, destination pixel 0 maps to source x =
    // centreX + (0 - 0) x 1, so moving the source centre samples exactly at (x, y).
    GridDescriptor f = from;
    f.centreX = c.x;
    f.centreY = c.y;
    uint8_t out = 0;
    // The return value is not checked; out starts at 0, so a "stays 0" case passes whether the
    // pixel is left alone or written as 0.
    ResampleToCommonPixel(src, &out, f, to);
    EXPECT_EQ(out, c.want);
  }
}

// 16-bit pixels are binned by their high byte, so 0x01FF and 0x0100 both go to bin 1 and 0xFF00 to
// bin 255; the bytes are copied in memory order, so these expectations rely on a little-endian
// host.
TEST(Reg2DLoad, HistogramsBinByTheHighByteOf16BitPixels) {
  Reg2DImage im;
  im.width = 3;
  im.height = 1;
  im.bytesPerPixel = 2;
  const uint16_t v[3] = {0x01FF, 0x0100, 0xFF00};
  im.pixels.resize(6);
  std::memcpy(im.pixels.data(), v, 6);
  const std::vector<float> h = ImageHistogram(im);
  ASSERT_EQ(h.size(), 256u);
  EXPECT_EQ(h[1], 2.0f);
  EXPECT_EQ(h[255], 1.0f);
  EXPECT_EQ(h[0], 0.0f);
  // The same six bytes, read as two 3-byte pixels, exercise the colour path, which bins each pixel
  // by its first byte.
  im.bytesPerPixel = 3;
  im.width = 2;
  EXPECT_EQ(ImageHistogram(im)[0xFF], 1.0f);  // first bytes 0xFF and 0x01 (pixel 2 starts at byte 3)
}

TEST(Reg2DLoad, PixelSizePrompt) {
  struct Case {
    const char* what;
    std::vector<std::string> typed;  // empty: No
    float millimetres;
  } cases[] = {
      {"No gives 1 micrometre", {}, 0.001f},
      {"too small or not finite values ask again", {"0", "1e-6", "0.0001", "inf", " 2.5 "}, 0.0025f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pair p(Header(8, 6, 8, 0, 0), Header(8, 6, 8, 100000, 100000));
    platform::PromptScript script;
    // The first answer goes to the yes/no message; each typed text then answers one value prompt
    // with OK, in order.
    script.AnswerMessage(c.typed.empty() ? platform::kIdNo : platform::kIdYes);
    for (const std::string& t : c.typed) script.AnswerValues(platform::kIdOk, {t});
    std::string messages;
    ASSERT_TRUE(p.s.LoadBoth(messages)) << messages;
    EXPECT_FLOAT_EQ(p.s.image[kTarget].pixelSizeX, c.millimetres);
    EXPECT_FLOAT_EQ(p.s.image[kTarget].pixelSizeY, c.millimetres);
    // One message plus one value prompt per typed text, 1 + 5 = 6 in the second case; the
    // reference has a valid header and asks nothing.
    ASSERT_EQ(script.Asked().size(), 1 + c.typed.size());
    EXPECT_NE(script.Asked()[0].message.text.find("Target image (target.png) has invalid pixel size.By default"),
              std::string::npos);
  }
  // Cancel: "\nUser cancel. " once, the reference is not read and nothing is loaded.
  Pair p(Header(8, 6, 8, 0, 0), Header(8, 6, 8, 0, 0));
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdYes).Cancel(platform::PromptKind::kValues);
  std::string messages;
  EXPECT_FALSE(p.s.LoadBoth(messages));
  EXPECT_EQ(messages, "\nUser cancel. ");
  // UserCancelled recognises the cancel message, so a caller can tell a cancel from a failure.
  EXPECT_TRUE(p.s.UserCancelled(messages));
  EXPECT_EQ(script.Asked().size(), 2u);
  EXPECT_EQ(p.doc.reads, 0);
  EXPECT_FALSE(p.s.tarLoaded);
  EXPECT_FALSE(p.s.refLoaded);
}

// Each side's read error is reported first, then one "not yet loaded" line per failed side, target
// before reference; a readable reference adds nothing.
TEST(Reg2DLoad, BadInputKeepsEachSidesReasons) {
  struct Case {
    const char* what;
    int tarBits;
    bool refReadable;
    std::string messages;
  } cases[] = {
      {"32-bit target", 32, true, "Invalid number of bytes per pixel!\nTarget image is not yet loaded.\n"},
      {"both unreadable", 0, false,
       "Unreadable image.\nUnreadable image.\nTarget image is not yet loaded.\nReference image is not yet loaded.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pair p(Header(8, 6, c.tarBits, 100000, 100000), Header(8, 6, 8, 100000, 100000));
    // A bit count of 0 marks the case where the target's header is erased, so the target is
    // unreadable rather than of a bad depth.
    if (c.tarBits == 0) p.doc.headers.erase(p.tar);
    if (!c.refReadable) p.doc.headers.erase(p.ref);
    std::string messages;
    EXPECT_FALSE(p.s.LoadBoth(messages));
    EXPECT_EQ(messages, c.messages);
    EXPECT_FALSE(p.s.ready);
  }
  // A target path that does not exist is caught before any header is read: only the "not yet
  // specified" line comes, and the reference goes unmentioned.
  Pair p(Header(8, 6, 8, 1, 1), Header(8, 6, 8, 1, 1));
  p.s.tarFile = p.dir.File("missing.png");
  std::string messages;
  EXPECT_FALSE(p.s.LoadBoth(messages));
  EXPECT_EQ(messages, "Target image is not yet specified.\n");
}

namespace {

// A session with both sides loaded and shown.
struct Loaded : Pair {
  // The bit depth applies to the target only; the reference stays 8-bit. ready and the common size
  // are set by hand, as the display would set them after a load.
  explicit Loaded(int bits = 8) : Pair(Header(40, 30, bits, 100000, 100000), Header(40, 30, 8, 100000, 100000)) {
    std::string messages;
    EXPECT_TRUE(s.LoadBoth(messages)) << messages;
    s.ready = true;
    s.commonWidth = 40;
    s.commonHeight = 30;
  }
};

}  // namespace

TEST(Reg2DControls, ListCaptionAndContrastTexts) {
  // With no document there is no caption, the side rows show placeholders, and the fusion row
  // shows its default (i) variant.
  Reg2DSession empty(nullptr);
  std::string text = "x";
  EXPECT_FALSE(empty.GetCaptionText(text, true));
  EXPECT_EQ(text, "");
  std::vector<ListRow> rows = empty.ListRows();
  EXPECT_EQ(rows[0].file, "Double-click here to browse for reference image");
  EXPECT_EQ(rows[1].range, "---");
  EXPECT_EQ(rows[2].image, "Fusion(i)");

  Loaded l(16);
  // The rows are reference, target, fusion; each range shows its type's full span, 0..255 for the
  // 8-bit reference and 0..65535 for the 16-bit target.
  rows = l.s.ListRows();
  EXPECT_EQ(rows[0].range, "[0, 255]");
  EXPECT_EQ(rows[1].range, "[0, 65535]");
  EXPECT_EQ(rows[1].file, "target.png");
  EXPECT_TRUE(l.s.GetCaptionText(text, true));
  EXPECT_EQ(text, "2D reg: target.png <> reference.png");
  EXPECT_EQ(l.s.TitleText(), "Pallaskop - 2D reg: target.png <> reference.png");
  // Display mode 1 shows the reference; with false the caption is its full path instead of the
  // short names.
  l.s.displayMode = 1;
  l.s.GetCaptionText(text, false);
  EXPECT_EQ(text, l.ref);

  std::array<std::string, 4> t;
  l.s.displayMode = 0;
  l.s.image[kTarget].displayLow = 51;
  l.s.image[kTarget].displayHigh = 204;
  l.s.image[kTarget].rangeLow = 1000;
  // The display window 51..204 reads as 200 and 52428 with true, and as the full 0..65535 with
  // false; fusion (mode 2) empties all four texts.
  l.s.GetContrastText(t, true);
  EXPECT_EQ(t[0], "200");
  EXPECT_EQ(t[1], "52428");
  l.s.GetContrastText(t, false);
  EXPECT_EQ(t[0], "0");
  EXPECT_EQ(t[1], "65535");
  l.s.displayMode = 2;
  l.s.GetContrastText(t, true);
  EXPECT_EQ(t, (std::array<std::string, 4>{}));

  // The fusion row twice restores the variant, and the document keeps each.
  l.s.ToggleFusionVariant();
  // One toggle gives (a) and passes variant 0 to the document; the second returns to (i), whose
  // row explains the inversion.
  EXPECT_EQ(l.s.ListRows()[2].image, "Fusion(a)");
  EXPECT_EQ(l.doc.preferredBlend, 0);
  l.s.ToggleFusionVariant();
  EXPECT_EQ(l.s.ListRows()[2].file, "(i): Inverted colors to show differences");
}

TEST(Reg2DControls, DisplayControlsFollowModeAndSide) {
  Loaded l(16);
  DisplayControls c = l.s.UpdateDisplayControls(0);
  EXPECT_TRUE(c.palette);
  EXPECT_FALSE(c.blend);
  ASSERT_TRUE(c.histogram);
  // The bins of the 16-bit histogram are 256 values wide, so bin 255 sits at x = 255 x 256 =
  // 65280.
  EXPECT_EQ(c.histogramX[255], 255.0f * 256);
  EXPECT_EQ(c.plotMaxX, 65535.0f);
  EXPECT_EQ(c.markerHigh, 65535);
  EXPECT_EQ(c.edits[2], "0.000");
  EXPECT_EQ(c.zoomText, "100.0");
  EXPECT_FALSE(c.zoomButtonsShown);
  // An empty data window is reset to the full range.
  l.s.image[kTarget].rangeLow = 300;
  l.s.image[kTarget].rangeHigh = 300;
  c = l.s.UpdateDisplayControls(0);
  EXPECT_EQ(l.s.image[kTarget].rangeLow, 0);
  EXPECT_EQ(c.markerHigh, 65535);
  // Weights of 300 for the target and 100 for the reference give 300 / 400 = 75 % on the slider
  // and in both labels.
  l.s.image[kTarget].weight = 300;
  c = l.s.UpdateDisplayControls(2);
  EXPECT_FALSE(c.palette);
  EXPECT_TRUE(c.blend);
  EXPECT_EQ(c.blendPosition, 75);
  EXPECT_EQ(c.targetPercent, "  T \n75%");
  EXPECT_EQ(c.referencePercent, "  R \n25%");
  // When not ready, every registration control is hidden and only the data info stays enabled.
  l.s.ready = false;
  c = l.s.UpdateDisplayControls(0);
  EXPECT_FALSE(c.palette || c.registrationShown || c.blend);
  EXPECT_TRUE(c.dataInfoEnabled);
}

TEST(Reg2DControls, ZoomTexts) {
  // ZoomText shows the scale as a percentage and adds decimals as it shrinks: 250, 100.0, 5.00,
  // 0.500.
  Reg2DSession s(nullptr);
  const std::pair<float, const char*> cases[] = {{2.5f, "250"}, {1.0f, "100.0"}, {0.05f, "5.00"}, {0.005f, "0.500"}};
  for (const auto& [scale, text] : cases) {
    s.regTransform.scaleX = scale;
    EXPECT_EQ(s.ZoomText(), text);
  }
}

TEST(Reg2DControls, BusyStateAndTheSameGrid) {
  Loaded l;
  // SetBusy(1) disables every control and stores 1 in the atomic busy flag.
  BusyControls c = l.s.SetBusy(1);
  EXPECT_EQ(l.s.busy.load(), 1);
  EXPECT_FALSE(c.idle || c.shiftX || c.rotation || c.useTargetResolution);
  l.s.enables[1] = false;
  // Back to idle, each control follows its enables entry, so clearing entry 1 leaves shift Y off.
  c = l.s.SetBusy(0);
  EXPECT_TRUE(c.idle && c.shiftX && c.rotation);
  EXPECT_FALSE(c.shiftY);
  // Equal pixel sizes give the same grid either way.
  EXPECT_FALSE(c.useTargetResolution);
}

TEST(Reg2DMessages, ColourBarHistogramContrastPaletteAndSlider) {
  Loaded l(16);
  l.s.displayMode = 0;
  Reg2DImage& t = l.s.image[kTarget];
  // "update_colorscale": code 3, low 20, high 200, gamma 40.
  EXPECT_TRUE(l.s.ApplyColourScaleUpdate(5 * 1000 + 20, 40 * 65536 + 200));
  EXPECT_EQ(std::tie(t.paletteType, t.displayLow, t.displayHigh, t.gamma), std::make_tuple(3, 20, 200, 40));
  // Low 200 above high 100, or high 256: only the palette code is taken.
  for (const auto& [w, lw] : {std::pair<int64_t, int64_t>{6 * 1000 + 200, 100}, {7 * 1000 + 10, 256}}) {
    EXPECT_FALSE(l.s.ApplyColourScaleUpdate(w, lw));
    EXPECT_EQ(std::tie(t.displayLow, t.displayHigh, t.gamma), std::make_tuple(20, 200, 40));
  }
  EXPECT_EQ(t.paletteType, 5);
  EXPECT_FALSE(l.s.ApplyColourScaleUpdate(40 * 1000 + 300, 100));  // code 38: not a palette
  EXPECT_EQ(t.paletteType, 5);

  // Histogram markers: 16-bit snaps to multiples of 256 within 0..65535; 8-bit to whole values.
  struct Marker {
    int bits;
    int64_t w, l;
    int low, high;
  } markers[] = {
      {16, 10'000'000, 50'000'000, 6656, 32768},
      {16, -1, -99'999'999, 0, 65536 - 256},
      {16, 0, -1, 0, 65535},  // -1 keeps the maximum
      {8, 10'000'000, 99'999'999, 26, 255},
  };
  // The marker words are fractions of 100 000 000 of the plot's range. 10 000 000 of 0..65280 is
  // 6528, which rounds to the nearest multiple of 256, 6656; on 8 bits the same tenth of 255 is
  // 25.5, which rounds to 26.
  for (const Marker& m : markers) {
    Loaded k(m.bits);
    k.s.displayMode = 0;
    const double hi = m.bits == 16 ? 65280 : 255;
    EXPECT_TRUE(k.s.ApplyHistogramMarkers(0, hi, m.w, m.l));
    EXPECT_EQ(k.s.image[kTarget].rangeLow, m.low);
    EXPECT_EQ(k.s.image[kTarget].rangeHigh, m.high);
    // A plot range of zero width takes nothing, and neither does fusion mode.
    EXPECT_FALSE(k.s.ApplyHistogramMarkers(5, 5, 0, 0));
    k.s.displayMode = 2;
    EXPECT_FALSE(k.s.ApplyHistogramMarkers(0, hi, 0, 0));
  }

  // Manual contrast: taken only when 0 <= low < high <= 255.
  const std::tuple<const char*, const char*, bool> typed[] = {
      {"10", "20", true}, {"20", "20", false}, {"-1", "20", false}, {"0", "256", false}, {"abc", "9", true}};
  // "abc" reads as 0, so that pair sets 0..9, the window left at the end.
  for (const auto& [lo, hi, ok] : typed) EXPECT_EQ(l.s.ApplyManualContrast(lo, hi), ok) << lo << " " << hi;
  EXPECT_EQ(std::tie(t.displayLow, t.displayHigh), std::make_tuple(0, 9));

  // -1 is accepted as a palette; -10 is not, and it leaves the palette as it was.
  EXPECT_TRUE(l.s.ApplyPalette(-1));
  EXPECT_FALSE(l.s.ApplyPalette(-10));
  EXPECT_EQ(t.paletteType, -1);

  // Slider: 0, 50, 75, 100 -> (0, 100), (100, 100), (300, 100), (100, 0); only in fusion.
  EXPECT_FALSE(l.s.ApplyBlending(30));
  l.s.displayMode = 2;
  const std::tuple<int, int, int> slider[] = {{0, 0, 100}, {50, 100, 100}, {75, 300, 100}, {100, 100, 0}};
  for (const auto& [pos, tw, rw] : slider) {
    l.s.ApplyBlending(pos);
    EXPECT_EQ(l.s.image[kTarget].weight, tw) << pos;
    EXPECT_EQ(l.s.image[kReference].weight, rw) << pos;
  }
  // Repeating the last position reports no change, and a position past 100 is refused.
  EXPECT_FALSE(l.s.ApplyBlending(100));  // no change
  EXPECT_FALSE(l.s.ApplyBlending(101));
}

TEST(Reg2DAdjust, ButtonsZoomStepsAndReset) {
  Loaded l;
  l.s.shiftStep = 1;
  l.s.ShiftStep(0, 1);
  l.s.ShiftStep(1, -1);
  l.s.RotateStep(1);
  l.s.Nudge(0.25f, 2.0f, std::nullopt);
  // The fields are shift x, shift y, rotation, scale x and scale y: the two unit shifts, one
  // rotation step and the nudge add up to shift (3, -1) and rotation 0.75.
  EXPECT_EQ(l.s.regTransform, (Reg2DTransform{3, -1, 0.75f, 1, 1}));
  struct Zoom {
    float scale;
    bool in;
    float want;
  } zooms[] = {{0.05f, true, 0.06f}, {0.1f, false, 0.09f}, {1.0f, true, 1.1f}, {1.0f, false, 0.9f}};
  // The zoom step depends on the scale, a hundredth around 0.05 and 0.1 and a tenth at 1, and
  // scale Y is kept equal to scale X.
  for (const Zoom& z : zooms) {
    l.s.regTransform.scaleX = l.s.regTransform.scaleY = z.scale;
    EXPECT_TRUE(z.in ? l.s.ZoomIn() : l.s.ZoomOut());
    EXPECT_NEAR(l.s.regTransform.scaleX, z.want, 1e-6);
    EXPECT_EQ(l.s.regTransform.scaleY, l.s.regTransform.scaleX);
  }
  // At a scale at or below 0 the step would never get small enough: nothing happens.
  for (float bad : {0.0f, -1.0f, NAN}) {
    l.s.regTransform.scaleX = bad;
    EXPECT_FALSE(l.s.ZoomIn());
    EXPECT_FALSE(l.s.ZoomOut());
  }
  // Reset restores the default transform only on a ready session.
  EXPECT_TRUE(l.s.Reset());
  EXPECT_EQ(l.s.regTransform, Reg2DTransform{});
  l.s.ready = false;
  EXPECT_FALSE(l.s.Reset());
}

// Which 0 and 1 are the shifts (40 in x and 30 in y are refused), 2 is the rotation (900 refused)
// and 3 is the scale in percent (5, 0 and anything above 1000 refused). "abc" counts as 0, and
// non-finite or empty text is refused.
TEST(Reg2DAdjust, TypedValues) {
  Loaded l;
  l.s.rotationStep = 0.5f;
  struct Case {
    int which;
    const char* text;
    bool taken;
  } cases[] = {
      {0, "12.5", true}, {0, "12.5004", false}, {0, "-39.9", true}, {0, "40", false}, {0, "abc", true},
      {0, "inf", false}, {0, "1e30", false},     {1, "29", true},     {1, "30", false}, {1, "", false},
      {2, "899", true},  {2, "900", false},      {2, "-nan", false},  {3, "250", true}, {3, "5", false},
      {3, "1000", true}, {3, "1001", false},     {3, "0", false},     {3, "inf", false},
  };
  for (const Case& c : cases) EXPECT_EQ(l.s.TypedValue(c.which, c.text), c.taken) << c.which << " " << c.text;
  // The 1000 % scale is stored as 10 on both axes; x ends at the 0 from "abc", and 12.5004 right
  // after 12.5 was refused.
  EXPECT_EQ(l.s.regTransform, (Reg2DTransform{0, 29, 899, 10, 10}));
}

TEST(Reg2DAdjust, UncheckingAskesOnlyOffTheNeutralValue) {
  Loaded l;
  // At the neutral 100 % no question is asked; away from it the question offers a reset.
  EXPECT_FALSE(l.s.UncheckQuestion(3));
  l.s.regTransform.scaleX = l.s.regTransform.scaleY = 1.5f;
  const std::optional<std::string> q = l.s.UncheckQuestion(3);
  ASSERT_TRUE(q);
  EXPECT_EQ(*q, "Scaling/Zooming is disabled during matching.\nDo you want to reset current value to 100%?\n");
  // ResetGoverned(3) brings the scale back to 1, shown as 100.0.
  l.s.ResetGoverned(3);
  EXPECT_EQ(l.s.ZoomText(), "100.0");
  l.s.regTransform.rotation = 2;
  EXPECT_EQ(*l.s.UncheckQuestion(2), "Rotation is disabled during matching.\nDo you want to reset current value to 0?\n");
  l.s.ready = false;
  EXPECT_FALSE(l.s.UncheckQuestion(2));
}

TEST(Reg2DRun, SearchPlans) {
  Loaded l;
  Reg2DSession& s = l.s;
  // Every option off, or ranges too small: no run.
  s.enables = {false, false, false, false};
  EXPECT_FALSE(s.PlanSearch());
  s.enables = {true, true, true, false};
  s.shiftRange = 1e-4f;
  s.rotationRange = 0.05f;
  EXPECT_FALSE(s.PlanSearch());

  // Rotation unchecked, range 45: searched within 1e-4 of the kept rotation.
  s.shiftRange = 50;
  s.rotationRange = 45;
  s.enables = {true, true, false, false};
  s.regTransform.rotation = 3;
  // A plan covers six parameters: bounds[k] is the lower and bounds[k + 6] the upper bound of
  // parameter k, so entries 2 and 8 bracket the rotation.
  std::optional<SearchPlan> p = s.PlanSearch();
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->rotation);
  // Here the rotation is not marked fixed; it is held instead by bounds 1e-4 either side of 3.
  EXPECT_EQ(p->fixed[2], 0);
  EXPECT_FLOAT_EQ(p->bounds[2], 3 - 1e-4f);
  EXPECT_FLOAT_EQ(p->bounds[8], 3 + 1e-4f);
  EXPECT_EQ(p->start[2], 3.0);
  EXPECT_FALSE(p->scale);

  // Rotation range 0.05 with the box on: not enabled and fixed.
  s.enables = {true, true, true, false};
  s.rotationRange = 0.05f;
  p = s.PlanSearch();
  EXPECT_FALSE(p->rotation);
  // A range this small counts as unchecked, but unlike the unchecked box it marks the rotation
  // fixed.
  EXPECT_EQ(p->fixed[2], 1);

  // Zoom off with a kept scale of 1.5: the scale search runs with the scale fixed at 1.5.
  s.rotationRange = 45;
  s.regTransform.scaleX = s.regTransform.scaleY = 1.5f;
  p = s.PlanSearch();
  // With zoom off but a kept scale of 1.5, the scale pass still runs, with the scale fixed at its
  // start value.
  EXPECT_TRUE(p->scale);
  EXPECT_EQ(p->fixed[3], 1);
  EXPECT_EQ(p->start[3], 1.5);
  EXPECT_LE(p->bounds[3], 1.5f);
  EXPECT_GE(p->bounds[9], 1.5f);
  s.ApplySearchResult(*p, 1, 2, 3, 1.5f);
  EXPECT_EQ(s.regTransform, (Reg2DTransform{1, 2, 3, 1.5f, 1.5f}));

  // Zoom on: scale free within [1 / range, range]; shift x off: fixed but bounded by the range.
  s.enables = {false, true, true, true};
  p = s.PlanSearch();
  EXPECT_TRUE(p->scale);
  EXPECT_EQ(p->fixed, (std::array<uint8_t, 6>{1, 0, 0, 0, 0, 0}));
  // With zoom on the scale is free between 1 / 10 and 10, and shift x, though fixed, keeps the
  // plus or minus 50 of the shift range.
  EXPECT_FLOAT_EQ(p->bounds[3], 0.1f);
  EXPECT_FLOAT_EQ(p->bounds[9], 10.0f);
  EXPECT_FLOAT_EQ(p->bounds[0], -50.0f);
  EXPECT_EQ(p->shiftRange, 50);
}

TEST(Reg2DRun, RoiToRegion) {
  struct Case {
    const char* what;
    std::optional<std::array<int32_t, 4>> roi;  // left, top, right, bottom
    std::optional<ActiveRegion> want;
  } cases[] = {
      {"no ROI: the central 80 %", std::nullopt, ActiveRegion{32, 24, 4, 3}},
      // Rows 0..29 (top to bottom, exclusive bottom 30) are captured rows 0..29 bottom-up.
      {"touching the top and the bottom row", std::array<int32_t, 4>{5, 0, 25, 30}, ActiveRegion{20, 30, 5, 0}},
      {"an inner ROI", std::array<int32_t, 4>{5, 4, 25, 10}, ActiveRegion{20, 6, 5, 20}},
      {"below the box", std::array<int32_t, 4>{5, 4, 25, 31}, std::nullopt},
      {"right of the box", std::array<int32_t, 4>{25, 4, 41, 10}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A null pointer means no ROI; the box is 40 x 30.
    const std::optional<ActiveRegion> got = RoiToRegion(c.roi ? &*c.roi : nullptr, 40, 30);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    // The region is width, height, x0 and y0, with y counted from the bottom: ROI top 4 and bottom
    // 10 give height 6 and y0 = 30 - 10 = 20, and no ROI gives 32 x 24, 80 % of the box, at (4,
    // 3).
    EXPECT_EQ(std::tie(got->width, got->height, got->x0, got->y0),
              std::tie(c.want->width, c.want->height, c.want->x0, c.want->y0));
  }
}

TEST(Reg2DSave, NamesFormatsAndDifference) {
  struct Case {
    const char* what;
    const char* target;
    int tarChannels, refChannels;
    const char* typed;
    const char* tarFile;
    const char* refFile;
    const char* diffFile;
  } cases[] = {
      {"8-bit png", "/d/a.png", 1, 1, "png", "/d/a_tar.png", "/d/b_ref.png", "/d/b_diff.png"},
      {"jpg typed, bmp default", "/d/a.bmp", 1, 1, " J", "/d/a_tar.jpg", "/d/b_ref.bmp", "/d/b_diff.jpg"},
      {"3-channel target", "/d/a.png", 3, 1, "jpg", "/d/a_tar.bmp", "/d/b_ref.bmp", "/d/b_diff.bmp"},
      {"3-channel reference", "/d/a.png", 1, 3, "x", "/d/a_tar.png", "/d/b_ref.bmp", "/d/b_diff.png"},
      // A target of another kind: the reference takes the target's chosen format.
      {"tif target", "/d/a.tif", 1, 1, "b", "/d/a_tar.bmp", "/d/b_ref.bmp", "/d/b_diff.bmp"},
      {"TIF target, png", "/d/a.TIF", 1, 1, "p", "/d/a_tar.png", "/d/b_ref.png", "/d/b_diff.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Names come from each source's stem with _tar, _ref and, after the reference, _diff, all in
    // the target's folder. The typed format is trimmed and read by its first letter in either
    // case, and a 3-channel side is written as bmp; the reference is png or bmp in every case
    // here.
    const SavePlan p = PlanSave(c.target, "/e/b.png", c.tarChannels, c.refChannels, c.typed);
    EXPECT_EQ(p.targetFile, c.tarFile);
    EXPECT_EQ(p.referenceFile, c.refFile);
    EXPECT_EQ(p.differenceFile, c.diffFile);
  }
  // The same tif target keeps tif with 1 and gets bmp with 2.
  EXPECT_EQ(DefaultSaveExtension("/d/a.tif", 1), "tif");
  EXPECT_EQ(DefaultSaveExtension("/d/a.tif", 2), "bmp");
  // A sixth argument replaces the output folder.
  EXPECT_EQ(PlanSave("/d/a.png", "/e/b.png", 1, 1, "", "/short/").targetFile, "/short/a_tar.png");

  // 260 characters in all is too long, and one fewer passes.
  const std::string folder(240, 'f');
  EXPECT_TRUE(SavePathTooLong(folder, "/x/abcdefghijkl.png", "/x/b.png"));   // 240 + 8 + 12
  EXPECT_FALSE(SavePathTooLong(folder, "/x/abcdefghijk.png", "/x/b.png"));   // 259

  uint8_t t[3] = {10, 250, 77};
  const uint8_t r[3] = {250, 10, 77};
  // Each target byte becomes t - r + 128, clamped to 0..255 and written in place: 10 - 250 + 128
  // gives 0, 250 - 10 + 128 = 368 gives 255, and equal bytes give 128.
  DifferencePixels(t, r, 3);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[1], 255);
  EXPECT_EQ(t[2], 128);
}

TEST(Reg2DSession, ChoosingAFileReturnsToFilesChosen) {
  Loaded l;
  l.s.regTransform.shiftX = 4;
  l.s.tarPixelUm = 3;
  // Choosing a file drops both loads, the ready state, the transform and the pixel size in
  // micrometres; lastFolder keeps the chosen path as given.
  l.s.ChooseFile(kTarget, "/d/other.png");
  EXPECT_FALSE(l.s.ready || l.s.tarLoaded || l.s.refLoaded);
  EXPECT_EQ(l.s.regTransform, Reg2DTransform{});
  EXPECT_EQ(l.s.tarPixelUm, 0);
  EXPECT_EQ(l.s.lastFolder, "/d/other.png");
  EXPECT_TRUE(l.s.FilesChosen());
  // ResetSession clears both chosen files but keeps lastFolder and returns to display mode 1.
  l.s.ResetSession();
  EXPECT_FALSE(l.s.FilesChosen());
  EXPECT_EQ(l.s.lastFolder, "/d/other.png");
  EXPECT_EQ(l.s.displayMode, 1);
}
