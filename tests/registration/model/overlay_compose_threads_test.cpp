// Reader threads compose different slices of one set-up at once: each gets the plane a serial run gives.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "overlay_fake_source.h"

namespace {

using overlay_testing::FakeSource;
using overlay_testing::MakeSetup;

// Six one-slice compositions are run serially, then on four threads, and each byte of each plane
// is compared.
TEST(OverlayComposeThreads, FourThreadsGiveTheSerialPlanes) {
  FakeSource doc;
  doc.withProgress = false;
  OverlaySetup o = MakeSetup(3, 33, 17);
  // A rotation, unequal zooms, a fractional z shift and different centres make every slice depend
  // on the whole transform, not on a plain copy.
  o.Rotation = 11.0f, o.ZoomX = o.ZoomY = 1.2f, o.ShiftZ = 0.4f, o.ZoomZ = 0.9f;
  o.PrimaryCentreX = 16.0f, o.SecondaryCentreX = 15.0f;
  // With stride 0 each output is packed: 33 columns × 3 bytes × 17 rows = 1683 bytes.
  const size_t plane = 33 * 3 * 17;
  std::vector<std::vector<uint8_t>> serial(6, std::vector<uint8_t>(plane)), parallel = serial;
  std::vector<int32_t> serialResult(6), parallelResult(6);
  for (int32_t k = 0; k < 6; ++k) {
    std::string reason;
    serialResult[size_t(k)] = ComposeOverlayImages(doc, reason, o, 10 + k, 11 + k, {serial[size_t(k)].data(), 0, {}, false, {}});
  }
  std::vector<std::thread> threads;
  for (int32_t w = 0; w < 4; ++w)
    threads.emplace_back([&, w] {
      // Thread w takes k = w and w + 4 while below 6: threads 0 and 1 get two slices, threads 2
      // and 3 one each. Each thread writes only its own entries, so the shared vectors need no
      // lock.
      for (int32_t k = w; k < 6; k += 4) {
        std::string reason;
        parallelResult[size_t(k)] =
            ComposeOverlayImages(doc, reason, o, 10 + k, 11 + k, {parallel[size_t(k)].data(), 0, {}, false, {}});
      }
    });
  // Joining before the checks makes every thread's writes visible to them.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(serialResult, std::vector<int32_t>(6, 1));
  EXPECT_EQ(parallelResult, serialResult);
  for (size_t k = 0; k < 6; ++k) EXPECT_EQ(parallel[k], serial[k]) << "slice " << 10 + k;
}

}  // namespace
