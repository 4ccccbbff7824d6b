#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "imaging/paged_memory.h"
#include "held_file.h"
#include "test_support.h"

namespace {

constexpr int32_t kPages = 64;
constexpr int32_t kThreads = 4;
constexpr int32_t kWidth = 301;  // odd: the rows carry alignment padding
constexpr int32_t kHeight = 97;

uint16_t Expected(int32_t page, int32_t y, int32_t x) { return static_cast<uint16_t>(page * 1000 + y * 7 + x); }

}  // namespace

// The document's loader threads fill the pages of one manager at once, each through its own MemPage,
// and its viewers read them back; nothing is locked.
class MemManagerThreads : public ::testing::TestWithParam<PageMapping> {};
INSTANTIATE_TEST_SUITE_P(Mappings, MemManagerThreads,
                         ::testing::Values(PageMapping::kWholeFile, PageMapping::kPerAttach),
                         [](const auto& info) {
                           return std::string(info.param == PageMapping::kWholeFile ? "WholeFile" : "PerAttach");
                         });

TEST_P(MemManagerThreads, FourThreadsFillAndVerifySixtyFourPages) {
  const PageMapping mapping = GetParam();
  testing_support::TempDir dir;
  MemManager manager;
  manager.SetPageMapping(mapping);
  char text[kMemTextSize];
  ASSERT_EQ(manager.InitMemManager(kPages, {kWidth, kHeight}, 4, 2, dir.Path(), text), 1) << text;
  const std::string path = manager.Path();

  std::atomic<int32_t> nextPage{0};
  std::atomic<int32_t> failures{0};
  std::vector<std::thread> writers;
  for (int32_t t = 0; t < kThreads; ++t) {
    writers.emplace_back([&] {
      MemPage page;
      char message[kMemTextSize];
      // Writes rows first .. first + count - 1 of page n (the whole page when count is 0).
      const auto fill = [&](int32_t n, int32_t first, int32_t count) {
        if (!page.AttachPage(&manager, n, 0, first, count, message)) {
          ++failures;
          return;
        }
        for (int32_t y = 0; y < page.m_plane16.m_height; ++y)
          for (int32_t x = 0; x < kWidth; ++x) page.m_plane16.m_rows[y][x] = Expected(n, first + y, x);
        page.DetachPage();
      };
      for (int32_t n = nextPage.fetch_add(1); n < kPages; n = nextPage.fetch_add(1)) {
        if (n % 2 == 0) {
          fill(n, 0, 0);
        } else {  // odd pages in two runs of rows
          const int32_t split = 1 + n % (kHeight - 1);
          fill(n, 0, split);
          fill(n, split, kHeight - split);
        }
      }
    });
  }
  for (auto& w : writers) w.join();
  ASSERT_EQ(failures.load(), 0);

  // Each reader checks every page, starting at a different one, so pages are read by several threads
  // at once.
  std::vector<int32_t> wrong(kThreads, 0);
  std::vector<std::thread> readers;
  for (int32_t t = 0; t < kThreads; ++t) {
    readers.emplace_back([&, t] {
      MemPage page;
      for (int32_t k = 0; k < kPages; ++k) {
        const int32_t n = (k + t * kPages / kThreads) % kPages;
        if (!page.AttachPage(&manager, n, 1, 0, 0)) {
          ++wrong[t];
          continue;
        }
        for (int32_t y = 0; y < kHeight; ++y)
          for (int32_t x = 0; x < kWidth; ++x) wrong[t] += page.m_plane16.m_rows[y][x] != Expected(n, y, x);
      }
    });
  }
  for (auto& r : readers) r.join();
  for (int32_t t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "reader " << t;

  manager.CloseMapping();
  EXPECT_FALSE(testing_support::HoldsFile(path));
}
