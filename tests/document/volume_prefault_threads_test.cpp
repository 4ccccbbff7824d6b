#include "document/volume_prefault.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/memory.h"

// Readers skip mapping in a plane only where every chunk under it has been mapped in: a range that
// reaches a chunk not done, or memory outside the volume, is never reported as populated.
TEST(VolumePrefaultThreads, ReportsOnlyChunksThatAreMappedIn) {
  const size_t bytes = 2 * VolumePrefault::kChunk + 4096;
  platform::OwnedBlock block(bytes);
  ASSERT_TRUE(block);
  uint8_t* data = block.Data();
  std::atomic<int32_t> interrupt{0};
  {
    VolumePrefault none(data, bytes, 0, interrupt);
    EXPECT_FALSE(none.Populated(data, 1));
  }
  {
    std::atomic<int32_t> stopped{1};
    VolumePrefault interrupted(data, bytes, 2, stopped);
    EXPECT_FALSE(interrupted.Populated(data, 1));
  }
  VolumePrefault prefault(data, bytes, 2, interrupt);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!prefault.Populated(data, bytes) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_TRUE(prefault.Populated(data, bytes));
  EXPECT_TRUE(prefault.Populated(data + bytes - 1, 1));
  EXPECT_TRUE(prefault.Populated(data + VolumePrefault::kChunk - 1, 2));
  EXPECT_FALSE(prefault.Populated(data + 1, bytes));  // runs past the volume
  EXPECT_FALSE(prefault.Populated(data + bytes, 1));
  const uint8_t outside = 0;
  EXPECT_FALSE(prefault.Populated(&outside, 1));
  EXPECT_FALSE(prefault.Populated(data, 0));
}
