// The vector forms of the Gaussian and rotation row kernels give the bytes of their portable loops on
// every instruction set the processor has, and the row bands of the whole-image operations give the
// bytes of one band. The cap on the instruction set (PALLASKOP_ISA) lowers the set the kernels use.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "image_fixtures.h"
#include "imaging/filter_rows.h"
#include "imaging/gauss_rows.h"
#include "imaging/image.h"
#include "imaging/rotation_rows.h"
#include "imaging/vector_isa.h"
#include "imaging/window_rows.h"

namespace {

using image_fixtures::MakeImage;

PK_DEPTH_TEST_SUITE(VectorKernels);

TEST(VectorIsa, TheCapOnlyLowersTheSetAndUnknownNamesAreIgnored) {
  using vector_isa::Isa;
  const struct {
    Isa widest;
    const char* setting;
    Isa used;
  } cases[] = {
      {Isa::kAvx512, nullptr, Isa::kAvx512}, {Isa::kAvx512, "", Isa::kAvx512},
      {Isa::kAvx512, "avx2", Isa::kAvx2},    {Isa::kAvx512, "base", Isa::kBase},
      {Isa::kAvx2, "avx512", Isa::kAvx2},    {Isa::kBase, "avx2", Isa::kBase},
      {Isa::kAvx512, "avx512", Isa::kAvx512}, {Isa::kAvx512, "sse", Isa::kAvx512},
      {Isa::kAvx2, "AVX2 ", Isa::kAvx2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vector_isa::Capped(c.widest, c.setting), c.used)
        << vector_isa::Name(c.widest) << " capped by " << (c.setting ? c.setting : "(unset)");
  for (const Isa isa : {Isa::kBase, Isa::kAvx2, Isa::kAvx512}) EXPECT_EQ(vector_isa::FromName(vector_isa::Name(isa)), isa);

  // This process runs under the cap it was started with (the tests run again at each level).
  const std::vector<Isa> available = vector_isa::AvailableIsas();
  ASSERT_FALSE(available.empty());
  EXPECT_EQ(available.front(), Isa::kBase);
  EXPECT_EQ(available.back(), vector_isa::BestIsa());
  if (const char* cap = std::getenv("PALLASKOP_ISA"); cap && vector_isa::FromName(cap))
    EXPECT_LE(vector_isa::BestIsa(), *vector_isa::FromName(cap));
}

// Random samples with runs of the extremes, where sums round and results meet the top of the range.
template <class T>
T RandomSample(std::mt19937& random) {
  const uint32_t kind = random() % 4;
  if (kind == 0) return std::numeric_limits<T>::max();
  if (kind == 1) return T(random() % 3);
  return T(random());
}

TYPED_TEST(VectorKernels, GaussRowsMatchThePortableLoop) {
  using T = TypeParam;
  std::mt19937 random(11);
  for (int32_t code : {kGaussCode3x3, kGaussCode5x5})
    for (int32_t count : {1, 3, 15, 16, 17, 64, 131}) {
      const gauss_rows::Kernel kernel = gauss_rows::KernelOfCode(code);
      const int32_t size = 2 * kernel.half + 1;
      std::vector<std::vector<T>> rows(size_t(size), std::vector<T>(size_t(count + size + window_rows::kReadAhead)));
      // Every other case bright: sums of 16-bit samples then pass 2^24, where single precision rounds.
      const bool bright = count % 2 == 1;
      for (auto& row : rows)
        for (T& value : row) value = bright ? T(std::numeric_limits<T>::max() - random() % 4096) : RandomSample<T>(random);
      std::vector<const T*> pointers;
      for (const auto& row : rows) pointers.push_back(row.data());
      std::vector<T> expected(static_cast<size_t>(count));
      gauss_rows::SmoothRowPortable(kernel, pointers.data(), 0, count, expected.data());
      for (vector_isa::Isa isa : vector_isa::AvailableIsas()) {
        std::vector<T> out(static_cast<size_t>(count));
        gauss_rows::SmoothRow(isa, kernel, pointers.data(), count, out.data());
        EXPECT_EQ(out, expected) << "isa " << int(isa) << ", code " << code << ", count " << count;
      }
    }
}

// Large enough for several bands on any machine with two processors; odd sizes leave partial vectors.
// The runs follow each other on one thread, which keeps the pieces' rows from run to run: a wide image
// after a narrow one and back, each kernel and border, must not see what an earlier run left.
TYPED_TEST(VectorKernels, GaussianInBandsMatchesOneBand) {
  using T = TypeParam;
  std::mt19937 random(5);
  for (const auto [width, height] : {std::pair{731, 613}, std::pair{1283, 409}, std::pair{731, 613}}) {
    const auto source = MakeImage<T>(width, height, [&](int32_t, int32_t) { return RandomSample<T>(random); });
    std::vector<uint8_t> mask(size_t(width) * size_t(height));
    for (uint8_t& m : mask) m = uint8_t(random() % 2);
    for (int32_t code : {kGaussCode3x3, kGaussCode5x5})
      for (bool interiorOnly : {false, true})
        for (const uint8_t* selection :
             {static_cast<const uint8_t*>(nullptr), static_cast<const uint8_t*>(mask.data())}) {
          const gauss_rows::Kernel kernel = gauss_rows::KernelOfCode(code);
          CImg<T, float> expected = source;
          filter_rows::Mask m;
          m.bytes = selection;
          ASSERT_TRUE(filter_rows::FilterMirroredOrInterior(
              expected, kernel.half, kernel.half, interiorOnly, m, [&](const T* const* rows, int32_t count, T* out) {
                gauss_rows::SmoothRowPortable(kernel, rows, 0, count, out);
              }));
          CImg<T, float> banded = source;
          bool ok = false;
          banded.GaussFilter(code, interiorOnly, selection, &ok);
          EXPECT_TRUE(ok);
          EXPECT_EQ(image_fixtures::FirstDifference(banded, expected), "")
              << width << " x " << height << ", code " << code << ", interior only " << interiorOnly << ", mask "
              << (selection != nullptr);
        }
  }
}

TYPED_TEST(VectorKernels, RotationMixMatchesThePortableLoop) {
  using T = TypeParam;
  std::mt19937 random(3);
  const int32_t W = 40, H = 30;
  const auto source = MakeImage<T>(W, H, [&](int32_t, int32_t) { return RandomSample<T>(random); });
  for (int32_t count : {1, 63, 64, 65, 200}) {
    std::vector<float> xs(static_cast<size_t>(count)), ys(static_cast<size_t>(count));
    std::uniform_real_distribution<float> x(1, float(W - 1)), y(1, float(H - 1));
    for (int32_t j = 0; j < count; ++j) {
      xs[size_t(j)] = std::min(x(random), std::nextafter(float(W - 1), 0.0f));
      ys[size_t(j)] = std::min(y(random), std::nextafter(float(H - 1), 0.0f));
    }
    xs[0] = 1;  // whole positions: the fraction 0
    // The last pixel with a right and a lower neighbour: its words end at the end of the block.
    xs[size_t(count - 1)] = std::nextafter(float(W - 1), 0.0f);
    ys[size_t(count - 1)] = std::nextafter(float(H - 1), 0.0f);
    std::vector<T> expected(static_cast<size_t>(count));
    rotation_rows::MixInteriorPortable(source.m_rows, xs.data(), ys.data(), 0, count, expected.data());
    for (vector_isa::Isa isa : vector_isa::AvailableIsas()) {
      for (int32_t strideBytes : {0, source.m_stride}) {  // through the row table, gathered from the block
        std::vector<T> out(static_cast<size_t>(count));
        rotation_rows::MixInterior(isa, {source.m_rows, strideBytes}, xs.data(), ys.data(), count, out.data());
        EXPECT_EQ(out, expected) << "isa " << int(isa) << ", count " << count << ", stride " << strideBytes;
      }
    }
  }
}

// The interior and inside runs and the stepped positions, against a row stepped alone and tested pixel
// by pixel; a whole block of rows and a smaller one, on every instruction set.
TEST(RotationRows, StepsRowsAsAloneAndFindsTheInteriorRun) {
  const int32_t W = 301, H = 257, rows = rotation_rows::kMaxRows + 5;
  for (double degrees : {0.0, 30.0, 90.0, 135.0, 200.0, 271.0})
    for (vector_isa::Isa isa : vector_isa::AvailableIsas()) {
      const float S = float(std::sin(degrees * M_PI / 180)), C = float(std::cos(degrees * M_PI / 180));
      std::vector<float> startX(rows), startY(rows);
      for (int32_t r = 0; r < rows; ++r) {
        startX[size_t(r)] = 150 - 128 * S - 150 * C + float(r) * 37 * S;
        startY[size_t(r)] = 128 - 128 * C + 150 * S + float(r) * 37 * C;
      }
      std::vector<float> xs(size_t(rows) * W), ys(size_t(rows) * W);
      for (int32_t r = 0; r < rows; r += rotation_rows::kMaxRows)
        rotation_rows::StepPositions(isa, &startX[size_t(r)], &startY[size_t(r)],
                                     std::min(rotation_rows::kMaxRows, rows - r), C, -S, W, &xs[size_t(r) * W],
                                     &ys[size_t(r) * W]);
      for (int32_t r = 0; r < rows; ++r) {
        const std::string where = std::to_string(degrees) + " degrees, isa " + std::to_string(int(isa)) + ", row " +
                                  std::to_string(r);
        const float* px = &xs[size_t(r) * W];
        const float* py = &ys[size_t(r) * W];
        float X = startX[size_t(r)], Y = startY[size_t(r)];
        std::vector<int32_t> interior, inside;
        for (int32_t j = 0; j < W; ++j, X += C, Y += -S) {
          ASSERT_EQ(px[j], X) << where << ", pixel " << j;
          ASSERT_EQ(py[j], Y) << where << ", pixel " << j;
          if (X >= 1 && X < float(W - 1) && Y >= 1 && Y < float(H - 1)) interior.push_back(j);
          if (int32_t(X) >= 0 && int32_t(X) < W && int32_t(Y) >= 0 && int32_t(Y) < H) inside.push_back(j);
        }
        const auto expectRun = [&](rotation_rows::Run run, const std::vector<int32_t>& pixels, const char* name) {
          if (pixels.empty()) {
            EXPECT_GE(run.begin, run.end) << name << ", " << where;
            return;
          }
          EXPECT_EQ(run.begin, pixels.front()) << name << ", " << where;
          EXPECT_EQ(run.end, pixels.back() + 1) << name << ", " << where;
          EXPECT_EQ(int32_t(pixels.size()), run.end - run.begin) << name << ", " << where;
        };
        expectRun(rotation_rows::InteriorRun(px, py, W, W, H), interior, "interior");
        expectRun(rotation_rows::InsideRun(px, py, W, W, H), inside, "inside");
      }
    }
}

// The whole rotation (bands, interior runs in vectors, the pixels beside them) against each row stepped
// alone and mixed pixel by pixel, with the ring, clamped and cleared pixels outside.
TYPED_TEST(VectorKernels, BilinearRotationInBandsMatchesPixelByPixel) {
  using T = TypeParam;
  const int32_t W = 733, H = 611;
  const auto source = image_fixtures::RandomImage<T>(W, H, 9);
  for (float degrees : {30.0f, 100.0f, 250.0f})
    for (bool clamp : {false, true}) {
      CImg<T, float> rotated = source;
      rotated.RotateImage(degrees, 1, 1, 1.3f, false, nullptr, clamp);
      const float r = float(double(degrees) * 0.017453292519943295), S = std::sin(r), C = std::cos(r);
      const float cx = 366, cy = 305, a = 1.3f;
      float rowX = cx - cy * S * a - cx * C, rowY = cy - cy * C + cx * S / a;
      CImg<T, float> expected = source;
      for (int32_t i = 0; i < H; ++i, rowX += S * a, rowY += C) {
        float X = rowX, Y = rowY;
        for (int32_t j = 0; j < W; ++j, X += C, Y += -S / a) {
          const int32_t col = int32_t(X), row = int32_t(Y);
          T& out = expected.m_rows[i][j];
          if (col < 0 || col >= W || row < 0 || row >= H) {
            out = clamp ? source.m_rows[std::clamp(row, 0, H - 1)][std::clamp(col, 0, W - 1)] : T(0);
          } else if (col == 0 || row == 0 || col == W - 1 || row == H - 1) {
            out = source.m_rows[row][col];
          } else {
            const T* s0 = source.m_rows[row];
            const T* s1 = source.m_rows[row + 1];
            out = rotation_rows::Mix(s0[col], s1[col], s0[col + 1], s1[col + 1], X - float(col), Y - float(row));
          }
        }
      }
      EXPECT_EQ(image_fixtures::FirstDifference(rotated, expected), "") << degrees << " degrees, clamp " << clamp;
    }
}

}  // namespace
