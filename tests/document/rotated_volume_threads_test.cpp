// Another thread follows and stops a rotated-volume cut through the shared cells.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "document_fixture.h"

namespace {

// A worker repeats turned cuts until one returns anything but 1. The main thread waits for
// progress to move, sets the cancel, and watches progress until the worker ends.
TEST(RotatedVolumeThreads, ACancelFromAnotherThreadEndsTheCutWithZero) {
  PrivateRegistry registry;
  CPallaskopDoc doc(nullptr);
  const int n = 48;
  std::vector<uint8_t> block(size_t(n) * n * n);
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 31);
  Image3D image;
  image.dscp = ImgDscp{n, n, n, n, 1, n * 0.5f, n * 0.5f, 0, 1, 1, 1};
  image.pMemory = block.data();
  std::vector<uint8_t> tra(n * n), cor(n * n), sag(n * n);
  // A turned transform, so each cut samples the whole memory volume and runs long enough to be
  // caught.
  const RegTransform turn{0, 0, 0, 30, 20, 10};
  std::atomic<int32_t> progress{0}, cancel{0};
  std::atomic<bool> done{false};
  int32_t result = 1;
  int32_t rounds = 0;
  // result and rounds are read by the main thread only after join, so they need not be atomic.
  std::thread cutter([&] {
    std::string messages;
    // Cuts until one of them sees the cancel.
    while (result == 1) {
      result = doc.ExtractRotatedVolume(image, messages, {24, 24, 24}, OrientationFrame{}, &turn, tra.data(),
                                        cor.data(), sag.data(), &progress, &cancel, nullptr);
      ++rounds;
    }
    done = true;
  });
  int32_t highest = 0;
  while (progress.load() == 0 && !done) std::this_thread::yield();
  cancel = 1;
  while (!done) highest = std::max(highest, progress.load());
  cutter.join();
  EXPECT_EQ(result, 0);
  EXPECT_GE(rounds, 1);
  // Progress stays within 0..100 even across repeated and cancelled cuts.
  EXPECT_LE(std::max(highest, progress.load()), 100);
}

}  // namespace
