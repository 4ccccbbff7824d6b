/*
 * Tests RotateImage, TransformImage and RotatePointAboutCenter at both 8- and 16-bit depth through
 * the depth-typed suite. The cases cover angles that change nothing, exact quarter turns, bilinear
 * sampling on the border and outside it, pixels of several values, zero markers, attached crops,
 * unusable aspect ratios and refused transforms. The bilinear interior is compared with scipy's
 * affine_transform through a Python script that builds the same position mapping and excludes the
 * border ring. One test puts a dirtied block into the platform's kept-block pool and checks that a
 * rotation writing into it gives the same pixels and cleared row padding.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "image_fixtures.h"
#include "imaging/image.h"
#include "imaging/image_rotation.h"
#include "platform/memory.h"
#include "test_support.h"

namespace {

using image_fixtures::FirstDifference;
using image_fixtures::MakeImage;
using image_fixtures::RandomImage;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

PK_DEPTH_TEST_SUITE(Rotation);

TYPED_TEST(Rotation, NegligibleAndNonFiniteAnglesLeaveTheImage) {
  using T = TypeParam;
  const CImg<T, float> input = RandomImage<T>(9, 7, 1);
  // Whole turns, angles within a tiny fraction of one, and NaN or infinite angles all return the
  // image unchanged.
  for (double angle : {0.0, 360.0, 720.0, 0.00005, -359.99995, kNaN, kInf, -kInf}) {
    CImg<T, float> image = input;
    image.RotateImage(angle, 1, 1, 1.0f, false, nullptr, false);
    EXPECT_EQ(FirstDifference(image, input), "") << angle;
  }
  CImg<T, float> minus = input, plus = input;
  // -90 and 270 degrees are the same turn and must give the same pixels.
  minus.RotateImage(-90, 1, 1, 1.0f, false, nullptr, false);
  plus.RotateImage(270, 1, 1, 1.0f, false, nullptr, false);
  EXPECT_EQ(FirstDifference(minus, plus), "");
  CImg<T, float> turns = input, once = input;
  turns.RotateImage(1e12 * 360 + 30, 1, 1, 1.0f, false, nullptr, false);  // ends, whatever it rounds to
  once.RotateImage(30, 1, 1, 1.0f, false, nullptr, false);
  // The 30-degree rotation must really change the image, so the next check compares two actual
  // rotations.
  EXPECT_NE(FirstDifference(once, input), "");
  EXPECT_EQ(FirstDifference(turns, once), "");
}

TYPED_TEST(Rotation, NearestQuarterTurnMovesPixelsExactly) {
  using T = TypeParam;
  for (int n : {5, 4}) {
    const CImg<T, float> input = RandomImage<T>(n, n, 2);
    CImg<T, float> image = input;
    // Nearest sampling (second argument 0) at 90 degrees sends input (n-1-j, i) to output (i, j)
    // with no mixing. An odd and an even size are both tried.
    image.RotateImage(90, 0, 1, 1.0f, false, nullptr, false);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) EXPECT_EQ(image.m_rows[i][j], input.m_rows[n - 1 - j][i]) << i << "," << j;
  }
}

// Bilinear: source positions on the border ring take the pixel there, positions outside leave 0, and
// the positions inside mix four pixels (see the scipy comparison below).
TYPED_TEST(Rotation, BilinearBorderRingAndOutside) {
  using T = TypeParam;
  const CImg<T, float> input = RandomImage<T>(11, 11, 3);
  CImg<T, float> image = input;
  image.RotateImage(37, 1, 1, 1.0f, false, nullptr, false);
  const double c = std::cos(37 * M_PI / 180), s = std::sin(37 * M_PI / 180);
  int ring = 0, outside = 0;
  for (int i = 0; i < 11; ++i)
    for (int j = 0; j < 11; ++j) {
      // The source position of output (i, j) when rotating about the centre (5, 5): column 5 + dx
      // cos + dy sin, row 5 + dy cos - dx sin.
      const double X = 5 + (j - 5) * c + (i - 5) * s, Y = 5 + (i - 5) * c - (j - 5) * s;
      const double col = std::trunc(X), row = std::trunc(Y);  // -0.5 is column 0
      if (std::fabs(X - std::round(X)) < 1e-3 || std::fabs(Y - std::round(Y)) < 1e-3) continue;  // undecided
      // A truncated position below 0 or above 10 lies outside the 11 x 11 source, so the output
      // stays 0.
      if (col < 0 || col > 10 || row < 0 || row > 10) {
        EXPECT_EQ(image.m_rows[i][j], 0) << i << "," << j;
        ++outside;
      } else if (col == 0 || row == 0 || col == 10 || row == 10) {
        // On the outermost ring the output copies the source pixel at the truncated position
        // instead of mixing its neighbours.
        EXPECT_EQ(image.m_rows[i][j], input.m_rows[int(row)][int(col)]) << i << "," << j;
        ++ring;
      }
    }
  // Each branch must be reached more than four times, so the checks cannot all have been skipped.
  EXPECT_GT(ring, 4);
  EXPECT_GT(outside, 4);

  CImg<T, float> flat = MakeImage<T>(9, 9, [](int, int) { return 9; });
  CImg<T, float> clamped = flat;
  flat.RotateImage(45, 1, 1, 1.0f, false, nullptr, false);
  clamped.RotateImage(45, 1, 1, 1.0f, false, nullptr, true);
  // At 45 degrees the source position of the corner lies outside the image. It stays 0 without
  // clamping and becomes 9 when the last argument turns clamping on.
  EXPECT_EQ(flat.m_rows[0][0], 0);
  EXPECT_EQ(clamped.m_rows[0][0], 9);  // corners take the edge values
  EXPECT_EQ(clamped.m_rows[8][8], 9);
}

TYPED_TEST(Rotation, SeveralValuesPerPixelMoveWholePixels) {
  using T = TypeParam;
  // Width 10 with 3 values per pixel: 3 pixels and one spare element, which is cleared.
  const CImg<T, float> input = MakeImage<T>(10, 3, [](int x, int y) { return 1 + x / 3 * 10 + y * 40 + x % 3; });
  CImg<T, float> image = input;
  image.RotateImage(90, 1, 3, 1.0f, false, nullptr, false);  // interpolation asked for, nearest used
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(image.m_rows[i][9], 0);
    for (int j = 0; j < 3; ++j)
      for (int e = 0; e < 3; ++e) EXPECT_EQ(image.m_rows[i][3 * j + e], input.m_rows[2 - j][3 * i + e]);
  }
}

TYPED_TEST(Rotation, ZeroMarkerValuesBecomeZeroForSingleValues) {
  using T = TypeParam;
  const T marker = sizeof(T) == 1 ? 254 : 65534;
  const CImg<T, float> input = MakeImage<T>(4, 4, [&](int x, int y) { return (x + y) % 2 ? marker : 7; });
  CImg<T, float> image = input;
  // With the fifth argument true, marker values come out as 0 after the turn and the value 7
  // passes through.
  image.RotateImage(90, 0, 1, 1.0f, true, nullptr, false);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(image.m_rows[i][j], input.m_rows[3 - j][i] == marker ? 0 : 7);
  CImg<T, float> kept = input;
  kept.RotateImage(90, 0, 1, 1.0f, false, nullptr, false);
  // Output (0, 0) comes from input (3, 0), where x + y is odd, so it holds the marker.
  EXPECT_EQ(kept.m_rows[0][0], marker);
}

TYPED_TEST(Rotation, AttachedCropsAreClearedOnlyOverTheirOwnPixels) {
  using T = TypeParam;
  std::vector<T> buffer(8 * 8);
  // Every eleventh element is 77 and the rest hold a running value, so a stray write shows up.
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = T(i % 11 == 0 ? 77 : 1 + i);
  const IRect crop{2, 2, 6, 6};
  CImg<T, float> image;
  ASSERT_EQ(image.AttachBuffer(buffer.data(), {8, 8}, 1, &crop, 1), 1);
  CImg<T, float> owned = image;
  owned.RotateImage(45, 1, 1, 1.0f, false, nullptr, false);
  image.RotateImage(45, 1, 1, 1.0f, false, nullptr, false);
  EXPECT_EQ(FirstDifference(image, owned), "");
  // Buffer elements outside the crop must keep their starting values. The rotation may write only
  // the 4 x 4 pixels it is attached to.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if (x < 2 || x >= 6 || y < 2 || y >= 6) {
        EXPECT_EQ(buffer[size_t(y * 8 + x)], (y * 8 + x) % 11 == 0 ? 77 : 1 + y * 8 + x) << x << "," << y;
      }
}

TYPED_TEST(Rotation, UnusableAspectsCountAsOne) {
  using T = TypeParam;
  const CImg<T, float> input = RandomImage<T>(11, 8, 4);
  CImg<T, float> reference = input;
  reference.RotateImage(33, 1, 1, 1.0f, false, nullptr, false);
  // Zero, negative, NaN and infinite aspect ratios must give exactly what aspect 1 gives, in
  // RotateImage and TransformImage alike.
  for (float aspect : {0.0f, -2.0f, float(kNaN), float(kInf)}) {
    CImg<T, float> image = input;
    image.RotateImage(33, 1, 1, aspect, false, nullptr, false);
    EXPECT_EQ(FirstDifference(image, reference), "") << aspect;
    CImg<T, float> moved = input, plain = input;
    bool ok = false;
    moved.TransformImage(ok, 12, 1, 2, 1.5f, 0.8f, 1, 1, aspect, nullptr, false, nullptr);
    EXPECT_TRUE(ok);
    plain.TransformImage(ok, 12, 1, 2, 1.5f, 0.8f, 1, 1, 1.0f, nullptr, false, nullptr);
    EXPECT_EQ(FirstDifference(moved, plain), "") << aspect;
  }
}

// Inside the image, away from the border ring, a rotation is bilinear interpolation at the rotated
// positions: scipy's affine_transform(order=1) on the same positions, within one grey level.
TYPED_TEST(Rotation, InteriorMatchesScipyAffineTransform) {
  PK_REQUIRE_PYTHON("numpy", "scipy");
  using T = TypeParam;
  constexpr int32_t W = 47, H = 39;
  const CImg<T, float> input = RandomImage<T>(W, H, 7, sizeof(T) == 1 ? 255 : 4095);
  struct Case {
    double angle;
    float aspect;
    bool centred;
    FPoint centre;
  };
  // One case per setup: the default centre at aspect 1, an explicit centre with aspect 1.25 past
  // 180 degrees, and a negative fractional angle at aspect 0.8.
  const Case cases[] = {{30, 1.0f, false, {}}, {200, 1.25f, true, {20.5f, 17.0f}}, {-71.5, 0.8f, false, {}}};
  testing_support::TempDir dir;
  image_fixtures::WriteRaw(dir.File("in.raw"), input);
  for (const Case& c : cases) {
    CImg<T, float> ours = input;
    ours.RotateImage(c.angle, 1, 1, c.aspect, false, c.centred ? &c.centre : nullptr, false);
    // With no explicit centre, the script uses the middle of the pixel grid, here (23, 19), to
    // build the same mapping.
    const float cx = c.centred ? c.centre.x : (W - 1) / 2.0f, cy = c.centred ? c.centre.y : (H - 1) / 2.0f;
    // The script reads the raw input and builds scipy's row and column matrix and offset from the
    // angle, aspect and centre. It writes a float64 image with -1 where the source position falls
    // on the border ring or outside it.
    const auto run = testing_support::RunPython(R"(
import sys
import numpy as np
from scipy import ndimage
folder, kind, H, W = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
angle, a, cx, cy = (float(v) for v in sys.argv[5:9])
a_in = np.fromfile(folder + "/in.raw", dtype=np.uint8 if kind == "u8" else np.uint16).reshape(H, W)
S, C = np.sin(np.radians(angle)), np.cos(np.radians(angle))
# Output (row i, column j) reads row cy + (i - cy) C - (j - cx) S / a, column cx + (j - cx) C + (i - cy) S a.
matrix = np.array([[C, -S / a], [S * a, C]])
offset = np.array([cy - cy * C + cx * S / a, cx - cx * C - cy * S * a])
out = ndimage.affine_transform(a_in.astype(np.float64), matrix, offset=offset, order=1, mode="constant")
i, j = np.mgrid[0:H, 0:W]
rows, cols = i * C - j * S / a + offset[0], i * S * a + j * C + offset[1]
inside = (rows >= 1) & (rows <= H - 2.01) & (cols >= 1) & (cols <= W - 2.01)
np.where(inside, out, -1).astype(np.float64).tofile(folder + "/out.raw")
)",
                                                {dir.Path(), sizeof(T) == 1 ? "u8" : "u16", std::to_string(H),
                                                 std::to_string(W), image_fixtures::Number(c.angle),
                                                 image_fixtures::Number(c.aspect), image_fixtures::Number(cx),
                                                 image_fixtures::Number(cy)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<uint8_t> bytes = testing_support::ReadBytes(dir.File("out.raw"));
    // One double per pixel, as the script writes float64.
    ASSERT_EQ(bytes.size(), size_t(W) * H * sizeof(double));
    const auto* expected = reinterpret_cast<const double*>(bytes.data());
    int compared = 0;
    for (int32_t i = 0; i < H; ++i)
      for (int32_t j = 0; j < W; ++j) {
        const double e = expected[i * W + j];
        // -1 marks a position the script excluded.
        if (e < 0) continue;
        ++compared;
        // The integer result may differ from scipy's unrounded value by at most one grey level.
        ASSERT_LE(std::fabs(double(ours.m_rows[i][j]) - e), 1.0) << c.angle << ": " << i << "," << j;
      }
    // More than a third of the pixels must be compared, so the mask cannot leave the test checking
    // almost nothing.
    EXPECT_GT(compared, W * H / 3) << c.angle;
  }
}

TYPED_TEST(Rotation, IdentityTransformCopiesTheInteriorOrClampsTheEdges) {
  using T = TypeParam;
  const CImg<T, float> input = RandomImage<T>(6, 5, 5);
  CImg<T, float> image = input, clamped = input;
  bool ok = false;
  // Angle 0, no shift, scale 1, bilinear sampling and one value per pixel.
  image.TransformImage(ok, 0, 0, 0, 1, 1, 1, 1, 1.0f, nullptr, false, nullptr);
  EXPECT_TRUE(ok);
  clamped.TransformImage(ok, 0, 0, 0, 1, 1, 1, 1, 1.0f, nullptr, true, nullptr);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool edge = y == 0 || y == 4 || x == 5;  // a source y of 0 counts as outside, x of 0 inside
      EXPECT_EQ(image.m_rows[y][x], edge ? 0 : input.m_rows[y][x]) << x << "," << y;
      // With clamping on, every pixel copies the source, edges included.
      EXPECT_EQ(clamped.m_rows[y][x], input.m_rows[y][x]) << x << "," << y;
    }
}

TYPED_TEST(Rotation, TransformRefusesWhatIsNoTransform) {
  using T = TypeParam;
  const CImg<T, float> input = RandomImage<T>(6, 5, 6);
  struct Case {
    float angle, shiftX, shiftY, scaleX, scaleY;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Shifts of the full width or height, scales under 0.0001 and non-finite values are refused: ok
  // comes back false and the image is left untouched.
  const Case cases[] = {{0, 6, 0, 1, 1},   {0, 0, -5, 1, 1},   {0, 0, 0, 1, 0.00009f}, {0, 0, 0, 0.00009f, 1},
                        {nan, 0, 0, 1, 1}, {inf, 0, 0, 1, 1},  {0, nan, 0, 1, 1},      {0, 0, 0, inf, 1}};
  for (const Case& c : cases) {
    CImg<T, float> image = input;
    bool ok = true;
    image.TransformImage(ok, c.angle, c.shiftX, c.shiftY, c.scaleX, c.scaleY, 1, 1, 1.0f, nullptr, false, nullptr);
    EXPECT_FALSE(ok) << c.angle << " " << c.shiftX << " " << c.shiftY << " " << c.scaleX << " " << c.scaleY;
    EXPECT_EQ(FirstDifference(image, input), "");
  }
  CImg<T, float> almost = input;
  bool ok = false;
  // A shift just under the width is still accepted.
  almost.TransformImage(ok, 0, 5.9f, 0, 1, 1, 0, 1, 1.0f, nullptr, false, nullptr);
  EXPECT_TRUE(ok);
}

TYPED_TEST(Rotation, TransformMovesWholePixelsOfThreeValues) {
  using T = TypeParam;
  const CImg<T, float> input = MakeImage<T>(9, 2, [](int x, int y) { return 1 + x + 20 * y; });
  CImg<T, float> image = input;
  bool ok = false;
  image.TransformImage(ok, 0, 1, 0, 1, 1, 0, 3, 1.0f, nullptr, false, nullptr);  // one pixel to the right
  ASSERT_TRUE(ok);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 9; ++x) EXPECT_EQ(image.m_rows[y][x], x < 3 ? 0 : input.m_rows[y][x - 3]) << x << "," << y;

  CImg<T, float> two = input;
  two.TransformImage(ok, 0, 0, 0, 1, 1, 0, 2, 1.0f, nullptr, false, nullptr);  // no such pixel layout
  EXPECT_TRUE(ok);
  // The call is accepted, so ok stays true, and every element comes out 0.
  EXPECT_EQ(FirstDifference(two, MakeImage<T>(9, 2, [](int, int) { return 0; })), "");
}

// A rotation writes into the block an earlier one let go when it has the same layout: that block's
// old pixels show nowhere, not even in the bytes past each row's pixels.
TEST(Rotation, AReusedBlockGivesTheSameImageWithClearedPadding) {
  // Empties the kept-block pool so that the only kept block is the one added below.
  platform::ReleaseKeptBlocks();
  const int32_t W = 1023, H = 1024;  // 8-bit rows of 1024 bytes on 4-byte alignment: 1 MiB, 1 byte padding
  CImg8 fresh(W, H, 4);
  for (int32_t i = 0; i < H; ++i)
    for (int32_t j = 0; j < W; ++j) fresh.m_rows[i][j] = uint8_t(i * 31 + j * 7 + (i * j) % 13);
  CImg8 reused = fresh;
  // The test depends on this size being the smallest block the pool keeps, which the assertion
  // checks.
  const size_t bytes = size_t(fresh.m_stride) * size_t(H);
  ASSERT_EQ(bytes, platform::kMinKeptBlockBytes);
  // The reference is rotated before the dirty block enters the pool.
  fresh.RotateImage(30, 1, 1, 1.0f, false, nullptr, false);
  auto* dirty = static_cast<uint8_t*>(platform::AllocateBlock(bytes));
  ASSERT_NE(dirty, nullptr);
  // Every byte is filled, row padding included, so any leftover shows.
  std::memset(dirty, 0xAB, bytes);
  platform::KeepForReuse(dirty, bytes);  // the newest kept block of that size
  reused.RotateImage(30, 1, 1, 1.0f, false, nullptr, false);
  // The output must land in exactly that dirty block, or the checks below would prove nothing
  // about reuse.
  ASSERT_EQ(reinterpret_cast<uint8_t*>(reused.m_rows[0]), dirty);
  EXPECT_EQ(FirstDifference(reused, fresh), "");
  // Element W of each row is the padding byte after the last pixel, and it must be 0.
  for (int32_t i = 0; i < H; ++i) ASSERT_EQ(reused.m_rows[i][W], 0) << i;
  platform::ReleaseKeptBlocks();
}

TEST(TransformImage, FloatImagesKeepTheUnroundedMix) {
  const CImgF input = MakeImage<float>(4, 3, [](int x, int) { return float(1 << x); });  // 1 2 4 8
  CImgF shifted = input, offset = input;
  bool ok = false;
  // A half-pixel shift to the right makes output x read source x - 0.5, the unrounded mean of two
  // neighbours: (1+2)/2 = 1.5, (2+4)/2 = 3 and (4+8)/2 = 6.
  shifted.TransformImage(ok, 0, 0.5f, 0, 1, 1, 1, 1, 1.0f, nullptr, false, nullptr);
  ASSERT_TRUE(ok);
  EXPECT_EQ(shifted.m_rows[1][1], 1.5f);
  EXPECT_EQ(shifted.m_rows[1][2], 3.0f);
  EXPECT_EQ(shifted.m_rows[1][3], 6.0f);
  EXPECT_EQ(shifted.m_rows[1][0], 0.0f);  // source x of -0.5
  const FPoint extra{0.5f, 0};
  // The last argument, an extra offset of 0.5 in x, gives the same half-pixel means.
  offset.TransformImage(ok, 0, 0, 0, 1, 1, 1, 1, 1.0f, nullptr, false, &extra);
  EXPECT_EQ(offset.m_rows[1][1], 1.5f);
  EXPECT_EQ(offset.m_rows[1][2], 3.0f);
}

TEST(RotatePointAboutCenter, RoundsTheRotatedPositionAndTellsWhetherItIsInside) {
  int32_t x = -1, y = -1;
  // Angle 0 leaves (3, 1) in place and reports it inside the 8 x 5 image.
  EXPECT_TRUE(RotatePointAboutCenter(x, y, 3, 1, 0, 8, 5));
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 1);
  EXPECT_TRUE(RotatePointAboutCenter(x, y, 0, 0, 90, 5, 5));  // (cx + dy, cy - dx) = (0, 4)
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 4);
  // From (0, 0) of a 5 x 5 image, the angle whose rotated x is 2 - 2 (cos + sin) = -0.4: that rounds
  // to 0 and is inside.
  const double degrees = (std::asin(1.2 / std::sqrt(2.0)) - M_PI / 4) * 180 / M_PI;
  EXPECT_TRUE(RotatePointAboutCenter(x, y, 0, 0, float(degrees), 5, 5));
  EXPECT_EQ(x, 0);
  EXPECT_FALSE(RotatePointAboutCenter(x, y, 0, 0, 45, 9, 9));  // x = 4 - 5.66: outside, still written
  EXPECT_EQ(x, -1);
  EXPECT_EQ(y, 4);
}

}  // namespace
