#include <gtest/gtest.h>

#include <thread>

#include "document_fixture.h"
#include "document/doc_access.h"

namespace {

// A worker that reads a slice buffer until it is asked to stop, as an extraction worker does.
TEST(DocumentWorkers, NothingAWorkerReadsIsFreedUntilItHasEnded) {
  PrivateRegistry registry;
  RecordingHost host;
  CPallaskopDoc doc(&host);
  MutableDataset(doc).pSliceTRA.reset(new uint8_t[4096]());
  MutableDataset(doc).pVolume = std::make_unique<VolumeBuffer>(4, 16, 16);
  MutableJobs(doc).WorkerBusy = 1;  // set before the start, as the starter does
  std::atomic<int> started{0};
  std::thread worker([&] {
    const uint8_t* slice = doc.Dataset().pSliceTRA.get();
    uint32_t sum = 0;
    started = 1;
    while (doc.Jobs().InterruptFlag.load() == 0)
      for (int i = 0; i < 4096; ++i) sum += slice[i];
    MutableJobs(doc).sWorkerError[0] = sum == 0 ? "" : "unexpected";
    MutableJobs(doc).WorkerBusy = 0;
  });
  while (!started) std::this_thread::yield();

  EXPECT_FALSE(doc.CloseDataset(1, 1, 0));
  EXPECT_TRUE(doc.Dataset().pSliceTRA && doc.Dataset().pVolume);
  EXPECT_NE(doc.InterruptAndWait(50, 1), 0);
  worker.join();
  EXPECT_EQ(doc.Jobs().sWorkerError[0], "");
  EXPECT_TRUE(doc.CloseDataset(1, 1, 0));
  EXPECT_FALSE(doc.Dataset().pSliceTRA || doc.Dataset().pVolume);
}

}  // namespace
