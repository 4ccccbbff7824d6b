#include <gtest/gtest.h>
#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "platform/guarded_mapping.h"
#include "platform/memory.h"
#include "test_support.h"

using namespace platform;

// Each thread reads its own cut file under its own guard: every fault returns on the thread that took
// it, and the process goes on.
TEST(GuardedMappingThreads, EachThreadsFaultEndsOnlyItsOwnGuard) {
  testing_support::TempDir dir;
  const size_t page = AllocationGranularity(), bytes = 8 * page;
  constexpr int kThreads = 4;
  std::vector<File> files(kThreads);
  std::vector<const uint8_t*> maps(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(files[t].Open(dir.File("f" + std::to_string(t)), OpenMode::kCreateReadWrite), 0);
    files[t].Write(std::vector<uint8_t>(bytes, uint8_t(t + 1)).data(), bytes);
    void* p = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, files[t].Descriptor(), 0);
    ASSERT_NE(p, MAP_FAILED);
    maps[t] = static_cast<const uint8_t*>(p);
    files[t].SetLength(int64_t((t + 1) * page));
  }
  std::vector<int> results(kThreads * 20, -1);
  std::vector<std::vector<uint8_t>> copies(kThreads, std::vector<uint8_t>(bytes));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < 20; ++k) results[t * 20 + k] = GuardedCopy(copies[t].data(), maps[t], bytes);
    });
  for (auto& thread : threads) thread.join();
  // What a faulting copy wrote depends on the C library's copy order: only a copy that ends inside the
  // file is checked for its bytes.
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < 20; ++k) EXPECT_EQ(results[t * 20 + k], EIO) << t;
    EXPECT_EQ(GuardedCopy(copies[t].data(), maps[t], (t + 1) * page), 0);
    EXPECT_EQ(copies[t][(t + 1) * page - 1], t + 1) << t;
    ::munmap(const_cast<uint8_t*>(maps[t]), bytes);
  }
}
