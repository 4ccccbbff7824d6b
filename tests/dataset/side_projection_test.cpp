// The navigation image's projection: the largest sample below the top of each image row.
#include "dataset/side_projection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Rows of any width, the vector part and the rest: the largest sample below the top (254, 65534) of each
// of the first height / 4 x 4 rows; the top values themselves, and everything above, never count.
TEST(SideProjection, LargestSampleBelowTheTopOfRowsOfAnyWidth) {
  uint32_t state = 12345;
  const auto next = [&] { return state = state * 1664525u + 1013904223u; };
  for (const int bytes : {1, 2})
    for (const int width : {1, 7, 8, 15, 16, 17, 31, 33, 100}) {
      SCOPED_TRACE(std::to_string(bytes) + " x " + std::to_string(width));
      const uint32_t top = bytes == 2 ? 65535 : 255;
      const int height = 10;  // 8 rows projected
      std::vector<uint16_t> image(size_t(width) * height);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const uint32_t r = next() >> 8;
          // Mostly the two top values, so that the largest counted sample lies anywhere in the row.
          image[size_t(y) * width + x] = uint16_t(r % 3 != 0 ? top - r % 2 : (r >> 4) % (top + 1));
        }
      std::vector<uint8_t> samples(image.size() * bytes);
      for (size_t i = 0; i < image.size(); ++i)
        if (bytes == 2) std::memcpy(&samples[2 * i], &image[i], 2);
        else samples[i] = uint8_t(image[i]);
      SideProjection projection(bytes, width, height, 2);
      ASSERT_TRUE(projection.Valid());
      projection.Project(1, [&](int32_t y) { return samples.data() + size_t(y) * width * bytes; });
      // Image 2 is bright enough that nothing is raised.
      const std::vector<uint16_t> bright(size_t(width), uint16_t(top / 2 + 10));
      std::vector<uint8_t> brightSamples(bright.size() * bytes);
      for (size_t i = 0; i < bright.size(); ++i)
        if (bytes == 2) std::memcpy(&brightSamples[2 * i], &bright[i], 2);
        else brightSamples[i] = uint8_t(bright[i]);
      projection.Project(2, [&](int32_t) { return brightSamples.data(); });
      const std::vector<uint8_t> result = projection.Finish({1, 2});
      ASSERT_EQ(projection.Columns(), 8);
      ASSERT_EQ(result.size(), size_t(8 * 3 * bytes));
      for (int y = 0; y < 8; ++y) {
        uint32_t expected = 0;
        for (int x = 0; x < width; ++x)
          if (image[size_t(y) * width + x] < top - 1) expected = std::max<uint32_t>(expected, image[size_t(y) * width + x]);
        uint16_t got = result[size_t(8 + y) * bytes];
        if (bytes == 2) std::memcpy(&got, &result[size_t(8 + y) * 2], 2);
        EXPECT_EQ(got, expected) << y;
        EXPECT_EQ(result[size_t(y) * bytes], 0) << "row 0 holds no image";
      }
    }
}
