/*
 * Checks the platform memory layer through its public calls. Large blocks come back zeroed,
 * aligned to the allocation granularity and writable to the last byte, and requests that cannot be
 * met return null. KeepForReuse feeds a process-wide cache of freed blocks, which
 * TakeReusableBlock, ReleaseKeptBlocks and a refused allocation all drain. Other tests map a file
 * above 4 GiB, preallocate temporary files, and, in checked builds, expect AddressSanitizer to
 * report any access past a block or a read-only view.
 */
#include "platform/memory.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/checked_memory.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "test_support.h"

using namespace platform;
using testing_support::TempDir;

TEST(Memory, TwoGigabyteBlockIsZeroedAndWritable) {
  // 2 << 30 is 2 GiB; the skip asks for 3 GiB available so that the block still leaves 1 GiB for
  // everything else.
  const size_t bytes = size_t{2} << 30;
  if (QueryPhysicalMemory().available < bytes + (size_t{1} << 30)) GTEST_SKIP() << "less than 3 GiB available";
  auto* p = static_cast<uint8_t*>(AllocateBlock(bytes));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % AllocationGranularity(), 0u);
  // Reading the first and the last byte shows that the whole span is mapped and zeroed, not only
  // its start.
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[bytes - 1], 0);
  p[bytes - 1] = 7;
  p[bytes / 2] = 9;
  // 7 + 9 = 16 only if both writes landed in separate bytes of the block.
  EXPECT_EQ(p[bytes - 1] + p[bytes / 2], 16);
  ReleaseBlock(p, bytes);
}

TEST(Memory, RefusesMoreThanIsAvailable) {
  const PhysicalMemory mem = QueryPhysicalMemory();
  ASSERT_GT(mem.total, 0u);
  ASSERT_GT(mem.available, 0u);
  EXPECT_LE(mem.available, mem.total);
  // Four times the physical total can never be met, so the call returns null.
  EXPECT_EQ(AllocateBlock(mem.total * 4), nullptr);
  EXPECT_EQ(AllocateBlock(0), nullptr);
}

// Kept blocks are shared by the whole process: each test starts and ends without any.
class KeptBlocks : public testing::Test {
 protected:
  void SetUp() override { ReleaseKeptBlocks(); }
  void TearDown() override { ReleaseKeptBlocks(); }
};

TEST_F(KeptBlocks, ARequestTakesTheKeptBlockOfItsSizeOnce) {
  // Both sizes lie inside the kept bounds, so only the exact size decides which request gets the
  // kept block.
  const size_t bytes = 3 * kMinKeptBlockBytes, smaller = kMinKeptBlockBytes;
  auto* kept = static_cast<uint8_t*>(AllocateBlock(bytes));
  ASSERT_NE(kept, nullptr);
  // A marker written before keeping shows later that the same memory, contents included, comes
  // back, not a cleared copy.
  kept[bytes - 1] = 42;
  KeepForReuse(kept, bytes);
  // Another size gets fresh, cleared memory and leaves the kept block where it is.
  auto* other = static_cast<uint8_t*>(TakeReusableBlock(smaller));
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, kept);
  EXPECT_EQ(other[smaller - 1], 0);
  ReleaseBlock(other, smaller);
  auto* taken = static_cast<uint8_t*>(TakeReusableBlock(bytes));
  // A request of the kept size gets the kept block itself.
  ASSERT_EQ(taken, kept);
  EXPECT_EQ(taken[bytes - 1], 42);
  // Taken blocks are no longer kept.
  void* fresh = TakeReusableBlock(bytes);
  // The kept block was handed out once, so a second request of that size must get new memory.
  EXPECT_NE(fresh, taken);
  ReleaseBlock(fresh, bytes);
  ReleaseBlock(taken, bytes);
  // ReleaseKeptBlocks returns the bytes it freed; 0 shows that nothing stayed kept.
  EXPECT_EQ(ReleaseKeptBlocks(), 0u);
}

TEST_F(KeptBlocks, OnlyTheNewestWithinTheBoundsAreKept) {
  const size_t MiB = size_t{1} << 20;
  // Blocks outside the kept sizes are released at once.
  for (size_t bytes : {kMinKeptBlockBytes - AllocationGranularity(), kMaxKeptBytes + AllocationGranularity()}) {
    KeepForReuse(AllocateBlock(bytes), bytes);
    EXPECT_EQ(ReleaseKeptBlocks(), 0u) << bytes;
  }
  // The oldest go first, by count and by bytes.
  for (size_t bytes : {1 * MiB, 2 * MiB, 3 * MiB}) KeepForReuse(AllocateBlock(bytes), bytes);
  // Keeping 1, 2 and 3 MiB leaves 2 + 3 = 5 MiB: the oldest, the 1 MiB block, was dropped.
  EXPECT_EQ(ReleaseKeptBlocks(), 5 * MiB);
  for (size_t bytes : {kMaxKeptBytes - MiB, 2 * MiB}) KeepForReuse(AllocateBlock(bytes), bytes);
  // kMaxKeptBytes - 1 MiB plus 2 MiB is 1 MiB over the limit, so the older, larger block goes and
  // only the newest 2 MiB stays.
  EXPECT_EQ(ReleaseKeptBlocks(), 2 * MiB);
}

TEST_F(KeptBlocks, AreReleasedBeforeARequestIsRefused) {
  const size_t bytes = 2 * kMinKeptBlockBytes;
  KeepForReuse(AllocateBlock(bytes), bytes);
  // The request fails even after the cache is emptied, and ReleaseKeptBlocks then finds 0 bytes,
  // which shows that the failing request freed the kept block.
  EXPECT_EQ(AllocateBlock(QueryPhysicalMemory().total * 4), nullptr);
  EXPECT_EQ(ReleaseKeptBlocks(), 0u);
}

TEST(Memory, MapsASparseFileAbove4GiB) {
  TempDir dir;
  File f;
  ASSERT_EQ(f.Open(dir.File("sparse.bin"), OpenMode::kCreateReadWrite), 0);
  const int64_t offset = (int64_t{4} << 30) + 12345;  // deliberately unaligned
  // Writing 6 bytes past 4 GiB leaves a hole before them, so the test needs no 4 GiB of disk.
  f.WriteAt("volume", 6, offset);
  MappedView view;
  // The last argument asks for a writable view; the memcpy below writes through it.
  ASSERT_EQ(view.Map(f.Descriptor(), offset, 6, true), 0);
  EXPECT_EQ(std::memcmp(view.Data(), "volume", 6), 0);
  std::memcpy(view.Data(), "VOLUME", 6);
  // The view is flushed and unmapped before ReadAt, so the read through the descriptor has to show
  // the change.
  ASSERT_EQ(view.Flush(), 0);
  view.Unmap();
  char back[6];
  EXPECT_EQ(f.ReadAt(back, 6, offset), 6u);
  EXPECT_EQ(std::memcmp(back, "VOLUME", 6), 0);
  // A negative offset is refused with EINVAL.
  EXPECT_EQ(view.Map(f.Descriptor(), -1, 6, false), EINVAL);
}

TEST(Memory, TempFileHasPrefixAndPreallocates) {
  TempDir dir;
  std::string path;
  int error = -1;
  // The descriptor is returned, and the path and error code are filled in; error starts at -1, so
  // the later 0 shows that the call set it.
  const int fd = CreateTempFile(dir.Path(), "Tar", path, error);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(error, 0);
  // rfind with position 0 is a prefix test on the file's name.
  EXPECT_EQ(NameOf(path).rfind("Tar", 0), 0u);
  EXPECT_EQ(Preallocate(fd, 1 << 20), 0);
  struct stat st;
  ASSERT_EQ(::fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, 1 << 20);
  ::close(fd);
  // A folder that does not exist gives -1 and ENOENT.
  EXPECT_EQ(CreateTempFile(dir.File("missing"), "Tar", path, error), -1);
  EXPECT_EQ(error, ENOENT);
}

TEST(Memory, PreallocateOnAFullDiskFailsCleanly) {
  testing_support::SmallDisk disk("1m");
  // SmallDisk("1m") mounts a small file system; when it cannot be mounted the test is skipped with
  // the reason.
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  const std::string& mnt = disk.Path();
  std::string path;
  int error = 0;
  const int fd = CreateTempFile(mnt, "Tar", path, error);
  ASSERT_GE(fd, 0);
  // 8 << 20 is 8 MiB, more than the 1m disk holds, so preallocation returns ENOSPC.
  EXPECT_EQ(Preallocate(fd, 8 << 20), ENOSPC);
  ::close(fd);
}

#if PALLASKOP_CHECKED_MEMORY
// Only AddressSanitizer builds watch blocks and views.
TEST(Memory, SanitizerBuildsReportOverrunsOfBlocksAndReadOnlyViews) {
  // The threadsafe style runs each death statement in a freshly started copy of the test binary.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Every byte asked for is there, zeroed and aligned; the first byte past the end is reported.
  const size_t bytes = 3 * AllocationGranularity() + 5;
  OwnedBlock block(bytes);
  ASSERT_TRUE(block);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block.Data()) % AllocationGranularity(), 0u);
  EXPECT_EQ(block.Data()[0] + block.Data()[bytes - 1], 0);
  block.Data()[bytes - 1] = 1;
  // volatile keeps the compiler from dropping the out-of-range accesses below.
  volatile uint8_t* data = block.Data();
  EXPECT_DEATH(data[bytes] = 1, "AddressSanitizer");
  EXPECT_DEATH((void)data[-1], "AddressSanitizer");

  TempDir dir;
  File f;
  ASSERT_EQ(f.Open(dir.File("ten.bin"), OpenMode::kCreateReadWrite), 0);
  f.Write("0123456789", 10);
  MappedView view;
  // Seven bytes from offset 3 of "0123456789" are "3456789", so text[7] is the first byte past the
  // view.
  ASSERT_EQ(view.Map(f.Descriptor(), 3, 7, false), 0);
  const volatile char* text = static_cast<const char*>(view.Data());
  EXPECT_EQ(text[0], '3');
  EXPECT_EQ(text[6], '9');
  EXPECT_DEATH((void)text[7], "AddressSanitizer");
}
#endif
