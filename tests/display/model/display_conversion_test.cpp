// SetImageData and ApplyContrast on a 37 x 23 slice (16-bit, 8-bit grey, RGB; transposed and not; with
// shifts) against numpy, the rotation against RotateImage on the same rows, the comparison image, the
// refused geometries and the smoothing of the displayed image.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "pane_fixtures.h"
#include "test_support.h"

namespace {

using pane_fixtures::AllPixels;
using pane_fixtures::MakePane;
using pane_fixtures::PackedBitmap;
using pane_fixtures::RandomSamples;

// The slice is 37 samples wide and 23 rows high. The odd width makes 8-bit bitmap rows pad to 40
// bytes, which the refused-geometry test depends on.
constexpr int32_t kStep = 37, kRows = 23;

// Each case: name kind low high gamma shiftX shiftY transpose; the input <name>.in holds kRows rows of
// kStep samples. Writes <name>.out: the display rows, packed, memory row 0 first.
constexpr const char* kOracle = R"(
import sys
import numpy as np
folder, R, S = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def table16(low, high, gamma):
    v = np.arange(65536, dtype=np.int64)
    inside = (v > low) & (v < high)
    d = (v - low).astype(np.float32)
    b = np.zeros(65536, np.int64)
    if gamma == 50:
        b[inside] = np.trunc(d[inside] * np.float32(255.0 / (high - low)))
    else:
        e = np.float32(-0.6931472) / np.log(np.float32(gamma) / np.float32(100.0))
        b[inside] = np.trunc(np.power(d[inside] / np.float32(high - low), e) * np.float32(255.0) + np.float32(0.5))
    b[v >= high] = 255
    b[v <= low] = 0
    return np.clip(b, 0, 255).astype(np.uint8)
def away(x):
    return int(np.sign(x) * np.floor(abs(x) + 0.5))
for case in sys.argv[4:]:
    name, kind, low, high, gamma, fx, fy, t = case.split(",")
    low, high, gamma, t = int(low), int(high), int(gamma), int(t)
    bpp = 3 if kind == "rgb" else 1
    dt = np.uint16 if kind == "u16" else np.uint8
    img = np.fromfile(folder + "/" + name + ".in", dtype=dt).reshape(R, S, bpp)
    if t:
        img = img.transpose(1, 0, 2)
    if kind == "u16":
        if low == 0 and high == 65535 and gamma == 50:
            img = (img >> 8).astype(np.uint8)
        else:
            img = table16(low, high, gamma)[img]
    elif kind == "rgb" and low < high <= 255:
        v = np.arange(256, dtype=np.int64)
        b = np.trunc((v - low).astype(np.float32) * np.float32(255.0 / (high - low)) + np.float32(0.5)).astype(np.int64)
        b[v >= high] = 255
        b[v <= low] = 0
        img = np.clip(b, 0, 255).astype(np.uint8)[img]
    sx, sy = away(float(fx)), away(float(fy))
    H, W = img.shape[0], img.shape[1]
    out = np.zeros_like(img)
    for y in range(H):
        for x in range(W):
            if 0 <= y + sy < H and 0 <= x + sx < W:
                out[y, x] = img[y + sy, x + sx]
    out.astype(np.uint8).tofile(folder + "/" + name + ".out")
)";

// The window (low, high, gamma) goes to both SetImageData and ApplyContrast. The shifts are
// fractional pixel offsets given only to ApplyContrast. Transposed cases swap the pane's width and
// height.
struct ConversionCase {
  std::string kind;  // u16, u8, rgb
  int low, high, gamma;
  float shiftX = 0, shiftY = 0;
  bool transpose = false;
};

// A pane fed through SetImageData with the case's samples and then shown with ApplyContrast.
std::unique_ptr<ImagePaneModel> Convert(const ConversionCase& c, const std::vector<uint8_t>& bytes) {
  const bool rgb = c.kind == "rgb";
  // A transposed source lays its 37-sample rows down as columns, so the pane becomes 23 wide and
  // 37 high. Colour cases need a 24-bit bitmap.
  auto pane = c.transpose ? MakePane(kRows, kStep, rgb ? 24 : 8) : MakePane(kStep, kRows, rgb ? 24 : 8);
  pane->bKeep8BitSource = 1;
  // ApplyContrast renders from this held source and fails without it (see noSource below). It must
  // therefore be allocated before SetImageData, two bytes per sample for u16.
  pane->AllocSourceImage(c.kind == "u16" ? 2 : 1);
  const int32_t bytesPerSample = c.kind == "u16" ? 2 : 1;
  // Untransposed colour rows are given in bytes, three per pixel, so 37 pixels make a step of 111.
  // Transposed cases pass the sample count, as the colour case in the refused-geometry test does
  // with 5.
  const int32_t step = rgb && !c.transpose ? 3 * kStep : kStep;
  // Rows and count are both the full 23, so the whole slice is converted once and then redrawn
  // with the case's shifts at angle 0.
  EXPECT_TRUE(pane->SetImageData(bytes.data(), step, kRows, kRows, bytesPerSample, uint16_t(c.low), uint16_t(c.high),
                                 c.transpose, uint8_t(c.gamma)));
  EXPECT_TRUE(pane->ApplyContrast(uint16_t(c.low), uint16_t(c.high), uint8_t(c.gamma), 0, c.shiftX, c.shiftY));
  return pane;
}

// Every case gets its own seed, i + 1. The u16 samples span all of 0..65535 and are copied as raw
// native-order bytes, which is how numpy's fromfile reads uint16.
std::vector<uint8_t> CaseInput(const ConversionCase& c, uint32_t seed) {
  const size_t n = size_t(kStep) * kRows;
  if (c.kind == "u16") {
    const auto samples = RandomSamples<uint16_t>(n, seed, 65536);
    std::vector<uint8_t> bytes(n * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
  }
  return RandomSamples<uint8_t>(n * (c.kind == "rgb" ? 3 : 1), seed, 256);
}

// Locale-free, as the oracle reads it.
std::string Number(float v) {
  // to_chars writes the shortest round-trip form without locale, such as "-0.4" or "2.5", which
  // Python's float() parses back exactly.
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, v).ptr;
  return std::string(text, end);
}

// Seven windows, five shifts and both orientations make 70 cases. All of them go to one temporary
// folder and are judged by a single Python run. The oracle rounds shifts half away from zero, so
// 1.5 becomes 2, -1.5 becomes -2, 0.4 becomes 0 and 2.5 becomes 3. A gamma other than 50 uses the
// exponent -ln2 / ln(gamma/100); for gamma 30 that is 0.693 / 1.204, about 0.576. The u8 window
// 0..0 passes grey samples unchanged, and the rgb window 0..255 maps every value to itself.
TEST(DisplayConversion, SetImageDataAndApplyContrastMatchNumpy) {
  PK_REQUIRE_PYTHON("numpy");
  const std::pair<float, float> shifts[] = {{1.5f, -1.5f}, {-1.5f, 1.5f}, {0.4f, -0.4f}, {-0.4f, 0.4f}, {0, 2.5f}};
  const ConversionCase windows[] = {{"u16", 1000, 60000, 50}, {"u16", 1000, 60000, 30}, {"u16", 0, 65535, 50},
                                    {"u16", 500, 40000, 80},  {"u8", 0, 0, 50},          {"rgb", 20, 200, 50},
                                    {"rgb", 0, 255, 50}};
  std::vector<ConversionCase> cases;
  for (const ConversionCase& w : windows)
    for (const auto& [sx, sy] : shifts)
      for (const bool transpose : {false, true}) cases.push_back({w.kind, w.low, w.high, w.gamma, sx, sy, transpose});

  testing_support::TempDir dir;
  // The oracle's first three arguments are the folder, R = rows and S = step, used to reshape each
  // input as (R, S, bytes per pixel).
  std::vector<std::string> args{dir.Path(), std::to_string(kRows), std::to_string(kStep)};
  std::vector<std::vector<uint8_t>> inputs;
  for (size_t i = 0; i < cases.size(); ++i) {
    const ConversionCase& c = cases[i];
    inputs.push_back(CaseInput(c, uint32_t(i + 1)));
    testing_support::WriteBytes(dir.File("c" + std::to_string(i) + ".in"), inputs.back().data(), inputs.back().size());
    args.push_back("c" + std::to_string(i) + "," + c.kind + "," + std::to_string(c.low) + "," + std::to_string(c.high) +
                   "," + std::to_string(c.gamma) + "," + Number(c.shiftX) + "," + Number(c.shiftY) + "," +
                   std::to_string(int(c.transpose)));
  }
  const auto r = testing_support::RunPython(kOracle, args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (size_t i = 0; i < cases.size(); ++i) {
    const ConversionCase& c = cases[i];
    // Case strings start after those three leading arguments, hence the offset of 3.
    SCOPED_TRACE(args[3 + i]);
    const auto pane = Convert(c, inputs[i]);
    EXPECT_EQ(PackedBitmap(*pane), testing_support::ReadBytes(dir.File("c" + std::to_string(i) + ".out")));
  }
}

// Turning by 30 degrees inside ApplyContrast must equal a plain conversion followed by RotateImage
// on the same bitmap rows. The aspect passed to RotateImage matches the ratio of fPixelSizeY to
// fPixelSizeX set on both panes.
TEST(DisplayConversion, RotationIsRotateImageOnTheSameRows) {
  for (const std::string kind : {"u16", "rgb"}) {
    for (const float aspect : {1.0f, 2.0f}) {
      SCOPED_TRACE(kind + " aspect " + std::to_string(aspect));
      const ConversionCase c{kind, 100, 60000, 40, 0, 0, false};
      const auto input = CaseInput(c, 7);
      auto rotated = Convert(c, input);
      auto plain = Convert(c, input);
      // Both panes get the same pixel sizes before the rotating redraw, so only the angle differs
      // between them.
      rotated->fPixelSizeX = plain->fPixelSizeX = 1.5f;
      rotated->fPixelSizeY = plain->fPixelSizeY = 1.5f * aspect;
      ASSERT_TRUE(rotated->ApplyContrast(100, 60000, 40, 30.0f, 0, 0));
      const int32_t bpp = kind == "rgb" ? 3 : 1;
      CImg8 plainRows = plain->BitmapRows(bpp);  // laid over the plain pane's bitmap: rotates it in place
      plainRows.RotateImage(30.0, 1, uint8_t(bpp), aspect, false, nullptr, false);
      EXPECT_EQ(PackedBitmap(*rotated), PackedBitmap(*plain));
      // A fresh unrotated conversion must differ, so the check cannot pass with a rotation that
      // does nothing.
      EXPECT_NE(PackedBitmap(*rotated), PackedBitmap(*Convert(c, input)));
    }
  }
}

TEST(DisplayConversion, EdgesOfTheWindow) {
  auto pane = MakePane(4, 1, 8);
  pane->AllocSourceImage(2);
  const uint16_t samples[4] = {0x1234, 0xFF00, 150, 200};
  // The full window at gamma 50 takes the high-byte path: 0x1234 gives 0x12, 0xFF00 gives 0xFF,
  // and both 150 and 200 give 0.
  ASSERT_TRUE(pane->SetImageData(samples, 4, 1, 1, 2, 0, 65535, false, 50));
  EXPECT_EQ(PackedBitmap(*pane), (std::vector<uint8_t>{0x12, 0xFF, 0, 0}));  // the high bytes
  // With high at 65534, the window formula applies: 65280 * 255 / 65534 = 254.01, truncated to
  // 254.
  ASSERT_TRUE(pane->ApplyContrast(0, 65534, 50, 0, 0, 0));
  EXPECT_EQ(PackedBitmap(*pane)[1], 254);  // the window path instead
  ASSERT_TRUE(pane->ApplyContrast(100, 200, 50, 0, 0, 0));
  // 4660 and 65280 lie above high, giving 255. 150 gives trunc(50 * 255 / 100) = trunc(127.5) =
  // 127. 200 equals high and gives 255.
  EXPECT_EQ(PackedBitmap(*pane), (std::vector<uint8_t>{255, 255, 127, 255}));
  for (const uint8_t gamma : {1, 30, 99}) {
    // Values on the window's edges ignore gamma: 150 equals low and gives 0, and 200 equals high
    // and gives 255.
    ASSERT_TRUE(pane->ApplyContrast(150, 200, gamma, 0, 0, 0));
    EXPECT_EQ(PackedBitmap(*pane)[2], 0);
    EXPECT_EQ(PackedBitmap(*pane)[3], 255);
  }
  // A gamma of 100 or more has no usable exponent: it shows linear, as 50 does.
  ASSERT_TRUE(pane->ApplyContrast(100, 200, 50, 0, 0, 0));
  const auto linear = PackedBitmap(*pane);
  for (const uint8_t gamma : {0, 100, 200}) {
    ASSERT_TRUE(pane->ApplyContrast(100, 200, gamma, 0, 0, 0));
    EXPECT_EQ(PackedBitmap(*pane), linear) << int(gamma);
  }
  // NaN angles and shifts, and shifts of the whole size, leave the image where it is.
  const float nan = std::nanf("");
  for (const auto& [angle, sx, sy] : {std::tuple{nan, 0.0f, 0.0f}, std::tuple{0.0f, nan, nan}, std::tuple{0.0f, 4.0f, 0.0f},
                                      std::tuple{0.0f, -4.0f, 0.0f}, std::tuple{0.0f, 0.0f, 1.0f}}) {
    // The expected result is the unshifted linear image, not a blank one. A width-4 or height-1
    // shift and NaN inputs are all treated as no move.
    ASSERT_TRUE(pane->ApplyContrast(100, 200, 50, angle, sx, sy));
    EXPECT_EQ(PackedBitmap(*pane), linear);
  }
}

TEST(DisplayConversion, RefusedGeometryLeavesTheBitmapUntouched) {
  // The 37-sample rows of an 8-bit bitmap are padded to 40 bytes: the 16-bit source holds 37.
  auto pane = MakePane(kStep, kRows, 8);
  pane->AllocSourceImage(2);
  // 1600 samples are more than any geometry below asks for, such as 40 x 23, so a refused call
  // never has too few input samples.
  const auto samples = RandomSamples<uint16_t>(size_t(40) * 40, 3, 65536);
  ASSERT_TRUE(pane->SetImageData(samples.data(), kStep, kRows, kRows, 2, 0, 4000, false, 50));
  const auto before = AllPixels(*pane);
  struct Bad {
    const char* what;
    int32_t step, rows, count;
    bool transpose;
  };
  // Each of these must return false and leave every pixel as it was. A step of 40 is refused even
  // though it equals the padded bitmap row, because the source holds only 37 samples per row.
  const Bad bad[] = {
      {"count above rows", kStep, kRows, kRows + 1, false},
      {"negative count", kStep, kRows, -1, false},
      {"rows other than the height", kStep, kRows + 1, kRows, false},
      {"step beyond the source row", kStep + 1, kRows, kRows, false},
      {"step up to the padded row", 40, kRows, kRows, false},
      {"transposed: step other than the height", kRows + 1, kStep, kStep, true},
      {"transposed: rows beyond the source row", kRows, kStep + 2, kStep + 2, true},
      {"transposed: count above rows", kRows, kStep, kStep + 1, true},
  };
  for (const Bad& b : bad) {
    EXPECT_FALSE(pane->SetImageData(samples.data(), b.step, b.rows, b.count, 2, 0, 4000, b.transpose, 50)) << b.what;
    EXPECT_EQ(AllPixels(*pane), before) << b.what;
  }
  // A null source and 4 bytes per sample are refused just like bad geometry.
  EXPECT_FALSE(pane->SetImageData(nullptr, kStep, kRows, kRows, 2, 0, 4000, false, 50));
  EXPECT_FALSE(pane->SetImageData(samples.data(), kStep, kRows, kRows, 4, 0, 4000, false, 50));

  // Transposed colour rows take 3 bytes per pixel: 14 pixels do not fit the 40-byte rows of 13 pixels.
  auto rgb = MakePane(13, 5, 24);
  const auto bytes = RandomSamples<uint8_t>(size_t(3) * 5 * 14, 4, 256);
  const auto rgbBefore = AllPixels(*rgb);
  // 14 pixels at 3 bytes are 42 bytes, more than the 40-byte row. The 13 pixels below need 39 and
  // are accepted.
  EXPECT_FALSE(rgb->SetImageData(bytes.data(), 5, 14, 14, 1, 0, 255, true, 50));
  EXPECT_EQ(AllPixels(*rgb), rgbBefore);
  EXPECT_TRUE(rgb->SetImageData(bytes.data(), 5, 13, 13, 1, 0, 255, true, 50));

  // No source, or an empty bitmap: nothing to show.
  auto empty = std::make_unique<ImagePaneModel>();
  // A default-built model has no bitmap, so both calls fail.
  EXPECT_FALSE(empty->ApplyContrast(0, 100, 50, 0, 0, 0));
  EXPECT_FALSE(empty->SetImageData(samples.data(), kStep, kRows, kRows, 2, 0, 4000, false, 50));
  auto noSource = MakePane(4, 4, 8);
  EXPECT_FALSE(noSource->ApplyContrast(0, 100, 50, 0, 0, 0));
  // A bitmap made again in another size than the held source.
  auto resized = MakePane(4, 4, 8);
  resized->AllocSourceImage(2);
  // The bitmap is remade at 6 x 5 while the source allocated earlier belongs to the 4 x 4 pane.
  resized->dib.Create(ISize{6, 5}, 8, kColorMapGrey, 0, 255, -1, -1, 50, 0, nullptr);
  const auto resizedBefore = AllPixels(*resized);
  // A mismatch between bitmap and source refuses the redraw and leaves the 6 x 5 bitmap as it was.
  EXPECT_FALSE(resized->ApplyContrast(0, 100, 50, 0, 0, 0));
  EXPECT_EQ(AllPixels(*resized), resizedBefore);
}

TEST(DisplayConversion, ComparisonImage) {
  auto pane = MakePane(5, 3, 8);
  // With no comparison image set, ShowReferenceImage returns false.
  EXPECT_FALSE(pane->ShowReferenceImage());
  pane->pCompareImage = std::make_unique<CImg8>(5, 4, 4);
  EXPECT_FALSE(pane->ShowReferenceImage());  // another size
  pane->pCompareImage = std::make_unique<CImg8>(5, 3, 4);
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t x = 0; x < 5; ++x) pane->pCompareImage->m_rows[r][x] = uint8_t(10 * r + x);
  ASSERT_TRUE(pane->ShowReferenceImage());
  EXPECT_EQ(pane->bCompareShown, 1);
  // Row 2, column 4 holds 10 * 2 + 4 = 24 at packed index 14, so the comparison rows are copied
  // unchanged in row order.
  EXPECT_EQ(PackedBitmap(*pane)[2 * 5 + 4], 24);
  pane->AllocSourceImage(2);
  // Redrawing from the held source replaces the comparison image and clears bCompareShown.
  ASSERT_TRUE(pane->ApplyContrast(0, 100, 50, 0, 0, 0));
  EXPECT_EQ(pane->bCompareShown, 0);
}

}  // namespace
