// Banded filters called from several threads at once: each calling thread keeps the pieces' rows of its
// runs for its next one, and one thread's runs must never see another's, whoever gets the band workers.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "image_fixtures.h"
#include "imaging/image.h"
#include "imaging/image_operation_types.h"

namespace {

TEST(FilterBands, GaussiansFromSeveralThreadsAtOnceGiveTheResultsOfOneThread) {
  // Sizes of several bands each, differing so that a thread's kept pieces change shape between runs.
  const std::vector<CImg16> sources = {image_fixtures::RandomImage<uint16_t>(611, 523, 1),
                                       image_fixtures::RandomImage<uint16_t>(907, 301, 2),
                                       image_fixtures::RandomImage<uint16_t>(389, 777, 3)};
  std::vector<CImg16> expected;
  for (const CImg16& source : sources) {
    CImg16 image = source;
    image.GaussFilter(kGaussCode5x5, false, nullptr);
    expected.push_back(image);
  }
  constexpr int kCallers = 3;
  std::vector<std::string> failures(kCallers);
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c)
    callers.emplace_back([&, c] {
      for (int round = 0; round < 4; ++round) {
        const size_t k = size_t(c + round) % sources.size();
        CImg16 image = sources[k];
        bool ok = false;
        image.GaussFilter(kGaussCode5x5, false, nullptr, &ok);
        const std::string difference = ok ? image_fixtures::FirstDifference(image, expected[k]) : "not done";
        if (!difference.empty() && failures[size_t(c)].empty()) failures[size_t(c)] = difference;
      }
    });
  for (auto& t : callers) t.join();
  for (int c = 0; c < kCallers; ++c) EXPECT_EQ(failures[size_t(c)], "") << "caller " << c;
}

}  // namespace
