// The writer threads of a volume export as they run: slices of 16-bit pages written as TIFF files from
// their pages on four threads, each projected into the one navigation image. (Run under ThreadSanitizer
// too.)
#include "voi_export/model/written_side_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/tiff.h"
#include "test_support.h"
#include "voi_export/model/export_rules.h"
#include "voi_export/model/series_loop.h"

namespace {

constexpr int32_t kW = 70, kH = 21, kSlices = 24;

uint16_t Sample(int32_t x, int32_t y, int32_t z) { return uint16_t(x * 911 + y * 37 + z * 4111); }

}  // namespace

TEST(WrittenSideImage, FourWriterThreadsWriteThePagesAndProjectAsOneThreadWould) {
  testing_support::TempDir dir;
  MemManager pages;
  ASSERT_TRUE(pages.InitMemManager(kSlices, {kW, kH}, 1, 2, dir.Path()));
  for (int32_t z = 0; z < kSlices; ++z) {
    MemPage page;
    ASSERT_TRUE(page.AttachPage(&pages, z, 0, 0, 0));
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) page.m_plane16.Row(y)[x] = Sample(x, y, z);
  }
  // File numbers run backwards, as a coronal series' do.
  const auto numberOf = [](int32_t k) { return kSlices - 1 - k; };
  const auto fileOf = [&](int32_t k) { return dir.File("w" + std::to_string(numberOf(k)) + ".tif"); };
  WrittenSideImage side(kFileTif, kSlices - 1);
  SeriesLoop loop;
  loop.count = kSlices;
  loop.threads = 4;
  loop.body = [&](int32_t k) { return WritePageSlice(pages, k, fileOf(k), 10, 10, nullptr, side, numberOf(k)); };
  const SeriesOutcome outcome = RunSeries(loop);
  ASSERT_EQ(outcome.written, kSlices);

  SideProjection serial(2, kW, kH, kSlices - 1);
  std::vector<int32_t> numbers;
  std::vector<uint16_t> image(size_t(kW) * kH);
  for (int32_t k = 0; k < kSlices; ++k) {
    // Each file holds its slice (readers deliver the rows as the pages hold them).
    int32_t err = 0;
    ASSERT_TRUE(ReadTiff(fileOf(k).c_str(), reinterpret_cast<uint8_t*>(image.data()), 2, kW, kH, nullptr, nullptr,
                         nullptr, nullptr, &err))
        << err;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) ASSERT_EQ(image[size_t(y) * kW + x], Sample(x, y, k)) << k;
    serial.Project(numberOf(k), [&](int32_t y) { return image.data() + size_t(y) * kW; });
    numbers.push_back(numberOf(k));
  }
  SideProjection* projected = side.Projection();
  ASSERT_NE(projected, nullptr);
  EXPECT_EQ(projected->Columns(), 20);
  EXPECT_TRUE(projected->Finish(numbers) == serial.Finish(numbers));
}

// A depth or size other than the first image's spoils the projection (the files are then read back);
// formats that do not read back as written never project.
TEST(WrittenSideImage, OnlyImagesLikeTheFirstOfALosslessFormatProject) {
  const std::vector<uint16_t> rows(size_t(8) * 8, 7);
  const auto* bytes = reinterpret_cast<const uint8_t*>(rows.data());
  for (const int32_t format : {kFileJpg, kFileBmp}) {
    WrittenSideImage side(format, 3);
    side.Add(0, bytes, 2, 8, 8, 16);
    EXPECT_EQ(side.Projection(), nullptr) << format;
  }
  WrittenSideImage side(kFilePng, 3);
  side.Add(0, bytes, 1, 8, 8, 16);
  ASSERT_NE(side.Projection(), nullptr);
  side.Add(1, bytes, 1, 8, 4, 16);
  EXPECT_EQ(side.Projection(), nullptr);
}
