#include "registration/engine/rigid_reg_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using rigid_reg_rows::RowSum;

// A target of w x h samples of a busy pattern and a reference row of the same type.
template <class T>
struct RowFixture {
  int32_t w, h;
  std::vector<T> pixels, reference;
  RowFixture(int32_t width, int32_t height, int32_t row) : w(width), h(height) {
    const double top = std::is_same_v<T, uint8_t> ? 255 : std::is_same_v<T, uint16_t> ? 65535 : 1000;
    for (int32_t i = 0; i < w * h; ++i) pixels.push_back(T(std::fmod(i * 7919.37 + (i % 13) * 101.5, top)));
    for (int32_t i = 0; i < row; ++i) reference.push_back(T(std::fmod(i * 4421.11 + 17, top)));
  }
  rigid_reg_rows::Target<T> Target() const { return {pixels.data(), w, h}; }
};

// Column positions ax + bx u of a row starting at u = x0, padded to whole vectors.
std::vector<double> Columns(double a, double b, int32_t x0, int32_t width) {
  std::vector<double> c(size_t(rigid_reg_rows::PaddedColumns(width)), 0.0);
  for (int32_t i = 0; i < width; ++i) c[size_t(i)] = a + b * double(x0 + i);
  return c;
}

template <class T>
void ExpectEveryIsaGivesThePlainSum() {
  struct Case {
    double ax, bx, cx, ay, by, cy;
    int32_t width, v;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Identity (positions on whole pixels, the last column and row on the excluded edge), turned rows
  // crossing the image's edges, rows entering from outside, a row of NaN positions, widths around the
  // vector and block sizes.
  const Case cases[] = {
      {0, 1, 0, 0, 0, 1, 40, 10},          {0, 1, 0, 0, 0, 1, 40, 0},           {0, 1, 0, 0, 0, 1, 40, 29},
      {-3.25, 0.99, 0.12, 2.5, -0.12, 0.99, 65, 7}, {12.7, -0.7, 0.7, -5.5, 0.7, 0.7, 64, 20},
      {-50, 1.5, 0, 3.3, 0.01, 1, 130, 4}, {0.5, 1, 0, nan, 0, 1, 9, 3},        {1.1, 0.3, 0, 1.7, 0.2, 0, 1, 0},
      {2.2, 0.31, 0, 1.7, 0.21, 0, 7, 0},  {2.2, 0.31, 0, 1.7, 0.21, 0, 8, 0},  {2.2, 0.31, 0, 1.7, 0.21, 0, 63, 0}};
  const RowFixture<T> f(40, 30, 130);
  for (const Case& c : cases) {
    const auto cx = Columns(c.ax, c.bx, 0, c.width), cy = Columns(c.ay, c.by, 0, c.width);
    const RowSum plain = rigid_reg_rows::RowSsdPlain(f.Target(), f.reference.data(), cx.data(), cy.data(), c.width,
                                                     c.cx * c.v, c.cy * c.v);
    for (const vector_isa::Isa isa : vector_isa::AvailableIsas()) {
      const RowSum got = rigid_reg_rows::RowSsd(isa, f.Target(), f.reference.data(), cx.data(), cy.data(), c.width,
                                                c.cx * c.v, c.cy * c.v);
      EXPECT_EQ(got.sum, plain.sum) << int(isa) << " width " << c.width << " ax " << c.ax;
      EXPECT_EQ(got.count, plain.count) << int(isa) << " width " << c.width << " ax " << c.ax;
    }
  }
}

TEST(RigidRegRows, EveryInstructionSetGivesThePlainSumBitForBit) {
  ExpectEveryIsaGivesThePlainSum<uint8_t>();
  ExpectEveryIsaGivesThePlainSum<uint16_t>();
  ExpectEveryIsaGivesThePlainSum<float>();
}

// The plain definition itself: on the identity a row is compared at its whole pixels, the last column
// (no right neighbour) and row 0 (Y must exceed 0) left out; a target too small for a neighbour
// compares nothing.
TEST(RigidRegRows, IdentityComparesThePixelsWithFourNeighbours) {
  const RowFixture<uint8_t> f(10, 6, 10);
  const auto cx = Columns(0, 1, 0, 10), cy = Columns(0, 0, 0, 10);
  for (const auto& [v, expected] : {std::pair{0, 0}, std::pair{1, 9}, std::pair{4, 9}, std::pair{5, 0}}) {
    const RowSum got =
        rigid_reg_rows::RowSsd(vector_isa::BestIsa(), f.Target(), f.reference.data(), cx.data(), cy.data(), 10, 0, v);
    EXPECT_EQ(got.count, expected) << "row " << v;
    if (v == 1) {
      double lanes[8] = {};
      for (int32_t i = 0; i < 9; ++i) {
        const double d = double(f.reference[size_t(i)]) - double(f.pixels[size_t(10 + i)]);
        lanes[i % 8] += d * d;
      }
      EXPECT_EQ(got.sum, ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7])));
    }
  }
  const RowFixture<uint8_t> thin(1, 6, 4);
  EXPECT_EQ(rigid_reg_rows::RowSsd(vector_isa::BestIsa(), thin.Target(), thin.reference.data(), cx.data(), cy.data(), 4,
                                   0, 2)
                .count,
            0);
}

}  // namespace
