// Small images for the tests of the 2D operations: filled from a formula or pseudo-random, compared
// with a readable first difference, and moved to and from raw files for the Python oracles.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "test_support.h"

namespace image_fixtures {

// The two working depths of the 2D operations.
using Depths = ::testing::Types<uint8_t, uint16_t>;

}  // namespace image_fixtures

// A typed test suite run once for each working depth.
#define PK_DEPTH_TEST_SUITE(Suite)              \
  template <class T>                            \
  class Suite : public ::testing::Test {};      \
  TYPED_TEST_SUITE(Suite, image_fixtures::Depths)

namespace image_fixtures {

template <class T, class F>
CImg<T, float> MakeImage(int32_t width, int32_t height, F value) {
  CImg<T, float> image(width, height, 4);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) image.m_rows[y][x] = static_cast<T>(value(x, y));
  return image;
}

template <class T>
CImg<T, float> RandomImage(int32_t width, int32_t height, uint32_t seed, uint32_t maxValue = 0xFFFFFFFF) {
  std::mt19937 random(seed);
  const uint32_t top = std::min<uint32_t>(maxValue, std::numeric_limits<T>::max());
  std::uniform_int_distribution<uint32_t> pick(0, top);
  return MakeImage<T>(width, height, [&](int, int) { return pick(random); });
}

// A number for a command line, independent of the locale the tests run under.
inline std::string Number(double value) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// Empty when equal, else where and how they first differ.
template <class T>
std::string FirstDifference(const CImg<T, float>& a, const CImg<T, float>& b) {
  if (a.m_width != b.m_width || a.m_height != b.m_height) return "different sizes";
  for (int32_t y = 0; y < a.m_height; ++y)
    for (int32_t x = 0; x < a.m_width; ++x)
      if (a.m_rows[y][x] != b.m_rows[y][x]) {
        std::ostringstream s;
        s << "at (" << x << ", " << y << "): " << +a.m_rows[y][x] << " vs " << +b.m_rows[y][x];
        return s.str();
      }
  return {};
}

template <class T>
void WriteRaw(const std::string& path, const CImg<T, float>& image) {
  std::vector<T> packed;
  for (int32_t y = 0; y < image.m_height; ++y)
    packed.insert(packed.end(), image.m_rows[y], image.m_rows[y] + image.m_width);
  testing_support::WriteBytes(path, packed.data(), packed.size() * sizeof(T));
}

// A raw file of width x height values of T, as an image; empty when the size does not match.
template <class T>
CImg<T, float> ReadRaw(const std::string& path, int32_t width, int32_t height) {
  const std::vector<uint8_t> bytes = testing_support::ReadBytes(path);
  CImg<T, float> image;
  if (bytes.size() != size_t(width) * size_t(height) * sizeof(T)) return image;
  image.CopyFromBuffer(reinterpret_cast<const T*>(bytes.data()), {width, height}, 1);
  return image;
}

}  // namespace image_fixtures
