#include "platform/guarded_mapping.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/file.h"
#include "platform/memory.h"
#include "test_support.h"

using namespace platform;
using testing_support::TempDir;

namespace {

// A file of `pages` pages of known bytes, mapped read-only whole (the system's own mapping, not a
// MappedView: sanitizer builds give those a heap copy, which cannot fault).
class MappedFile {
 public:
  MappedFile(const std::string& path, size_t pages) : bytes_(pages * AllocationGranularity()) {
    std::vector<uint8_t> content(bytes_);
    for (size_t i = 0; i < bytes_; ++i) content[i] = uint8_t(i * 7 + i / 4096);
    EXPECT_EQ(file_.Open(path, OpenMode::kCreateReadWrite), 0);
    file_.Write(content.data(), bytes_);
    void* p = ::mmap(nullptr, bytes_, PROT_READ, MAP_SHARED, file_.Descriptor(), 0);
    EXPECT_NE(p, MAP_FAILED);
    data_ = static_cast<const uint8_t*>(p);
  }
  ~MappedFile() { ::munmap(const_cast<uint8_t*>(data_), bytes_); }
  void CutTo(size_t bytes) { file_.SetLength(int64_t(bytes)); }
  const uint8_t* Data() const { return data_; }
  size_t Size() const { return bytes_; }
  static uint8_t Expected(size_t i) { return uint8_t(i * 7 + i / 4096); }

 private:
  File file_;
  size_t bytes_;
  const uint8_t* data_ = nullptr;
};

}  // namespace

TEST(GuardedMapping, FileCutShortWhileMappedGivesAnErrorAndTheProcessGoesOn) {
  TempDir dir;
  MappedFile mapped(dir.File("cut.bin"), 4);
  const size_t page = AllocationGranularity();
  std::vector<uint8_t> copy(mapped.Size(), 0xEE);
  ASSERT_EQ(GuardedCopy(copy.data(), mapped.Data(), mapped.Size()), 0);
  EXPECT_EQ(copy[3 * page + 5], MappedFile::Expected(3 * page + 5));

  mapped.CutTo(page + 100);
  std::fill(copy.begin(), copy.end(), 0xEE);
  EXPECT_EQ(GuardedCopy(copy.data(), mapped.Data(), mapped.Size()), EIO);
  // How much a copy that faults has written depends on the C library's copy order (it may load the
  // tail first), so only the copy up to the cut is checked: the page the cut falls in reads as the
  // file plus zeros.
  std::fill(copy.begin(), copy.end(), 0xEE);
  ASSERT_EQ(GuardedCopy(copy.data(), mapped.Data(), 2 * page), 0);
  for (size_t i : {size_t{0}, page - 1, page + 99}) EXPECT_EQ(copy[i], MappedFile::Expected(i)) << i;
  EXPECT_EQ(copy[page + 100], 0);
  EXPECT_EQ(copy[2 * page], 0xEE);

  // The handler takes the next fault as well (the signal is not left blocked), and the part of the
  // mapping that is still file reads without an error.
  EXPECT_EQ(GuardedCopy(copy.data(), mapped.Data() + 3 * page, page), EIO);
  EXPECT_EQ(GuardedCopy(copy.data(), mapped.Data(), page + 100), 0);
}

TEST(GuardedMapping, BodiesRunToTheirEndOrStopAtTheFault) {
  TempDir dir;
  MappedFile mapped(dir.File("body.bin"), 3);
  const size_t page = AllocationGranularity();
  mapped.CutTo(page);
  size_t sum = 0, reached = 0;
  auto sumTo = [&](size_t end) {
    return Guarded(mapped.Data(), mapped.Size(), [&] {
      for (reached = 0; reached < end; ++reached) sum += mapped.Data()[reached];
    });
  };
  EXPECT_EQ(sumTo(page), 0);
  EXPECT_EQ(reached, page);
  EXPECT_EQ(sumTo(2 * page), EIO);
  EXPECT_EQ(reached, page);  // stopped at the first byte past the file

  // Nested guards: the fault goes to the guard whose range holds the address, the inner one is
  // abandoned with the outer body.
  int inner = -1;
  const uint8_t elsewhere = 0;
  const int outer = Guarded(mapped.Data(), mapped.Size(), [&] {
    inner = Guarded(&elsewhere, 1, [&] { sum += mapped.Data()[2 * page]; });
  });
  EXPECT_EQ(outer, EIO);
  EXPECT_EQ(inner, -1);
  // An empty range only runs the body.
  bool ran = false;
  EXPECT_EQ(Guarded(nullptr, 0, [&] { ran = true; }), 0);
  EXPECT_TRUE(ran);
}

namespace {

void ExitFortyTwo(int) { _exit(42); }

// Touches the page past the cut file outside every guard, after one guarded call installed the handler.
void TouchUnguarded(const MappedFile& mapped, const void* guarded, size_t guardedBytes) {
  volatile size_t sum = 0;
  Guarded(guarded, guardedBytes, [&] { sum = sum + 1; });
  sum = sum + mapped.Data()[mapped.Size() - 1];
}

}  // namespace

TEST(GuardedMapping, FaultsNoGuardTakesStillReachTheHandlerBeforeOrEndTheProgram) {
  // Each case in a fresh process, so that the handler is installed there over the one it names.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  MappedFile mapped(dir.File("unguarded.bin"), 2);
  mapped.CutTo(10);
  const uint8_t elsewhere = 0;
  EXPECT_DEATH(TouchUnguarded(mapped, &elsewhere, 1), "");
  EXPECT_EXIT(
      {
        signal(SIGBUS, ExitFortyTwo);
        TouchUnguarded(mapped, &elsewhere, 1);
      },
      testing::ExitedWithCode(42), "");
  // A SIGBUS sent to the process is no fault, also inside a guard.
  EXPECT_EXIT(
      {
        signal(SIGBUS, ExitFortyTwo);
        Guarded(mapped.Data(), mapped.Size(), [] { raise(SIGBUS); });
      },
      testing::ExitedWithCode(42), "");
}
