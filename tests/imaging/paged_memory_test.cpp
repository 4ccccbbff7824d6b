#include "imaging/paged_memory.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/paths.h"
#include "held_file.h"
#include "test_support.h"

using testing_support::TempDir;

namespace {

uint64_t RoundUp(uint64_t v, uint64_t m) { return (v + m - 1) / m * m; }

int64_t FileSize(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 ? st.st_size : -1;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& f : platform::FindFiles(folder, "*")) names.push_back(f.name);
  return names;
}

// The bytes of the temporary file at `offset`, read with ordinary file calls.
std::vector<uint8_t> FileBytes(int fd, uint64_t offset, size_t n) {
  std::vector<uint8_t> bytes(n);
  EXPECT_EQ(::pread(fd, bytes.data(), n, static_cast<off_t>(offset)), static_cast<ssize_t>(n));
  return bytes;
}

// Sets TMPDIR for the lifetime of the object.
class TmpDirOverride {
 public:
  explicit TmpDirOverride(const std::string& folder) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old, had_ = true;
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  ~TmpDirOverride() {
    if (had_) ::setenv("TMPDIR", old_.c_str(), 1);
    else ::unsetenv("TMPDIR");
  }

 private:
  std::string old_;
  bool had_ = false;
};

// The page-size advice ("hg" huge, "nh" small, "" none) that the system records for the mapping that
// holds `address`, from the "VmFlags:" line of its entry in /proc/self/smaps.
std::string PageSizeAdvice(const void* address) {
  const auto at = reinterpret_cast<uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    uintptr_t begin = 0, end = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &begin, &end) == 2) inside = begin <= at && at < end;
    if (!inside || line.rfind("VmFlags:", 0) != 0) continue;
    std::istringstream flags(line.substr(8));
    for (std::string flag; flags >> flag;)
      if (flag == "hg" || flag == "nh") return flag;
    return "";
  }
  return "none found";
}

}  // namespace

// Pages behave the same whether the file is mapped whole or a view is mapped per attach.
class PageMappings : public ::testing::TestWithParam<PageMapping> {
 protected:
  // Initialises `m` in the test's folder with the mapping under test.
  bool Open(MemManager& m, int32_t pages, ISize size, int32_t alignment, int32_t bytesPerPixel) {
    m.SetPageMapping(GetParam());
    return m.InitMemManager(pages, size, alignment, bytesPerPixel, dir_.Path()) == 1 && m.Mapping() == GetParam();
  }

  TempDir dir_;
};
INSTANTIATE_TEST_SUITE_P(MemPage, PageMappings, ::testing::Values(PageMapping::kWholeFile, PageMapping::kPerAttach),
                         [](const auto& info) {
                           return std::string(info.param == PageMapping::kWholeFile ? "WholeFile" : "PerAttach");
                         });

TEST(MemManager, PagesAreWholeGranularityBlocksOfAlignedRows) {
  TempDir dir;
  MemManager m;
  char text[kMemTextSize] = "old";
  ASSERT_EQ(m.InitMemManager(3, {100, 10}, 4, 1, dir.Path(), text), 1);
  EXPECT_STREQ(text, "");
  const uint64_t g = m.Granularity();
  EXPECT_EQ(g, static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)));
  EXPECT_EQ(m.RowBytes(), 100u);
  EXPECT_EQ(m.PageBytes(), RoundUp(1000, g));
  EXPECT_EQ(FileSize(m.Descriptor()), static_cast<int64_t>(3 * m.PageBytes()));
  EXPECT_EQ(platform::NameOf(m.Path()).rfind("Tar", 0), 0u);
  EXPECT_EQ(platform::JoinPath(dir.Path(), platform::NameOf(m.Path())), m.Path());

  const struct {
    int32_t width, bytesPerPixel, alignment;
    uint64_t rowBytes;
  } rows[] = {{101, 2, 4, 204}, {101, 1, 8, 104}, {101, 4, 2, 404}, {7, 1, 1, 7}, {7, 1, 3, 7}};
  for (const auto& r : rows) {
    MemManager w;
    ASSERT_EQ(w.InitMemManager(2, {r.width, 3}, r.alignment, r.bytesPerPixel, dir.Path()), 1);
    EXPECT_EQ(w.RowBytes(), r.rowBytes) << r.width << " x " << r.bytesPerPixel << " / " << r.alignment;
    MemPage page;
    ASSERT_EQ(page.AttachPage(&w, 1, 0, 0, 0), 1);
    const int32_t stride = r.bytesPerPixel == 1   ? page.m_plane8.m_stride
                           : r.bytesPerPixel == 2 ? page.m_plane16.m_stride
                                                  : page.m_planeF.m_stride;
    EXPECT_EQ(static_cast<uint64_t>(stride), r.rowBytes);  // the plane has the page's stride
  }
}

// A file of very many pages asks for huge pages (cuts across it touch every page), a smaller one keeps
// to small pages (filling fresh huge pages costs more than its cuts gain).
TEST(MemManager, OnlyALargeFileAsksForHugePages) {
  if (!platform::IsFolder("/sys/kernel/mm/transparent_hugepage")) GTEST_SKIP() << "the system has no huge pages";
  TempDir dir;
  const struct {
    int32_t pages;
    const char* advice;
  } files[] = {{64, "nh"}, {255, "nh"}, {256, "hg"}};  // of 1 MiB each
  for (const auto& f : files) {
    MemManager m;
    ASSERT_EQ(m.InitMemManager(f.pages, {1024, 512}, 4, 2, dir.Path()), 1) << f.pages;
    ASSERT_EQ(m.Mapping(), PageMapping::kWholeFile);
    MemPage page;
    ASSERT_EQ(page.AttachPage(&m, f.pages - 1, 1, 0, 0), 1);
    EXPECT_EQ(PageSizeAdvice(page.View()), f.advice) << f.pages << " MiB";
  }
}

TEST(MemManager, TemporaryFolderAndTheFilesLife) {
  TempDir fallback;
  const TmpDirOverride tmp(fallback.Path());
  std::string path;
  {
    MemManager m;
    ASSERT_EQ(m.InitMemManager(2, {16, 16}, 1, 1, "/no/such/folder"), 1);  // falls back to $TMPDIR
    path = m.Path();
    EXPECT_EQ(platform::JoinPath(fallback.Path(), platform::NameOf(path)), path);
    // The open file has left its folder at once; closing frees it.
    EXPECT_TRUE(FilesIn(fallback.Path()).empty());
    EXPECT_TRUE(testing_support::HoldsFile(path));
    EXPECT_EQ(m.CloseMapping(), 1);
    EXPECT_FALSE(testing_support::HoldsFile(path));
    EXPECT_EQ(m.Descriptor(), -1);
    EXPECT_TRUE(m.Path().empty());
    EXPECT_EQ(m.PageCount(), 0);
    EXPECT_EQ(m.CloseMapping(), 1);  // nothing left to close

    ASSERT_EQ(m.InitMemManager(1, {8, 8}, 1, 2, ""), 1);  // initialised again
    path = m.Path();
    // Re-initialising replaces the file.
    ASSERT_EQ(m.InitMemManager(1, {8, 8}, 1, 2, ""), 1);
    EXPECT_FALSE(testing_support::HoldsFile(path));
    path = m.Path();
    EXPECT_TRUE(testing_support::HoldsFile(path));
  }
  EXPECT_FALSE(testing_support::HoldsFile(path));  // the destructor frees it
  EXPECT_TRUE(FilesIn(fallback.Path()).empty());

  MemManager bad;
  const struct {
    int32_t pages, width, height, alignment, bytesPerPixel;
  } refused[] = {{0, 8, 8, 1, 1}, {-2, 8, 8, 1, 1}, {2, 0, 8, 1, 1}, {2, 8, -1, 1, 1}, {2, 8, 8, 0, 1}, {2, 8, 8, 1, 0}};
  for (const auto& r : refused)
    EXPECT_EQ(bad.InitMemManager(r.pages, {r.width, r.height}, r.alignment, r.bytesPerPixel, ""), 0) << r.pages;
  EXPECT_FALSE(bad.IsOpen());
  EXPECT_TRUE(FilesIn(fallback.Path()).empty());
}

TEST_P(PageMappings, WrittenPagesReachTheFile) {
  MemManager m;
  ASSERT_TRUE(Open(m, 3, {5, 4}, 4, 4));
  MemPage page;
  ASSERT_EQ(page.AttachPage(&m, 2, 0, 0, 0), 1);
  EXPECT_EQ(page.Owner(), &m);
  EXPECT_EQ(page.BytesMapped(), 0u);
  ASSERT_EQ(page.m_planeF.m_width, 5);
  ASSERT_EQ(page.m_planeF.m_height, 4);
  EXPECT_EQ(page.m_planeF.m_external, 1);
  EXPECT_TRUE(page.m_plane8.IsEmpty());
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) page.m_planeF.m_rows[y][x] = 10.0f * y + x + 0.5f;
  page.DetachPage();
  EXPECT_EQ(page.View(), nullptr);
  EXPECT_EQ(page.Owner(), nullptr);
  EXPECT_TRUE(page.m_planeF.IsEmpty());
  page.DetachPage();  // detached already: nothing happens

  // Row 3 of page 2 lies at 2 * page bytes + 3 * 20 in the file.
  const std::vector<uint8_t> bytes = FileBytes(m.Descriptor(), 2 * m.PageBytes() + 3 * 20, 20);
  float row[5];
  std::memcpy(row, bytes.data(), 20);
  EXPECT_EQ(row[0], 30.5f);
  EXPECT_EQ(row[4], 34.5f);

  ASSERT_EQ(page.AttachPage(&m, 2, 1, 0, 0), 1);
  EXPECT_EQ(page.ReadOnly(), 1);
  EXPECT_EQ(page.m_planeF.m_rows[1][2], 12.5f);
  ASSERT_EQ(page.AttachPage(&m, 0, 1, 0, 0), 1);  // attaching detaches the previous page
  EXPECT_EQ(page.m_planeF.m_rows[1][2], 0.0f);   // a fresh page reads as zeros
}

TEST_P(PageMappings, RowRunsMapOnlyTheBlocksHoldingThem) {
  MemManager m;
  const int32_t width = 1000;
  ASSERT_TRUE(Open(m, 2, {width, 100}, 1, 1));
  const uint64_t g = m.Granularity();
  {
    MemPage whole;
    ASSERT_EQ(whole.AttachPage(&m, 1, 0, 0, 0), 1);
    for (int y = 0; y < 100; ++y) std::memset(whole.m_plane8.m_rows[y], y, width);
  }
  const struct {
    int32_t first, count;
  } runs[] = {{10, 10}, {0, 1}, {99, 1}, {4, 9}, {0, 100}};
  for (const auto& r : runs) {
    MemPage page;
    char text[kMemTextSize] = "old";
    ASSERT_EQ(page.AttachPage(&m, 1, 0, r.first, r.count, text), 1) << r.first;
    EXPECT_STREQ(text, "");
    const uint64_t begin = uint64_t(r.first) * width, end = uint64_t(r.first + r.count) * width;
    EXPECT_EQ(page.BytesMapped(), ((end - 1) / g - begin / g + 1) * g) << r.first;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(page.View()) % g, 0u);  // the blocks start the view
    ASSERT_EQ(page.m_plane8.m_height, r.count);
    EXPECT_EQ(page.m_plane8.m_rows[0][0], r.first);  // plane row 0 is page row `first`
    EXPECT_EQ(page.m_plane8.m_rows[r.count - 1][width - 1], r.first + r.count - 1);
    page.m_plane8.m_rows[0][7] = 200;
  }
  MemPage check;
  ASSERT_EQ(check.AttachPage(&m, 1, 1, 0, 0), 1);
  EXPECT_EQ(check.m_plane8.m_rows[10][7], 200);
  EXPECT_EQ(check.m_plane8.m_rows[99][7], 200);
  EXPECT_EQ(check.m_plane8.m_rows[98][7], 98);
}

TEST_P(PageMappings, RefusalsAndTheirMessages) {
  MemManager m;
  ASSERT_TRUE(Open(m, 3, {100, 10}, 4, 1));
  const std::string rowRange = "Failed mapping view at 1 (of 3). Invalid file handle or invalid page range?";
  const struct {
    MemManager* manager;
    int32_t page, first, count;
    std::string message;
  } cases[] = {
      {&m, 3, 0, 0, "Invalid range. Page 3 required out of 3."},
      {&m, -1, 0, 0, "Invalid range. Page -1 required out of 3."},
      {nullptr, 0, 0, 0, "Null pointer to MemManager."},
      {&m, 1, -1, 2, rowRange},
      {&m, 1, 2, 0, rowRange},
      {&m, 1, 2, -3, rowRange},
      {&m, 1, 5, 6, rowRange},    // one row past the height
      {&m, 1, 10, 1, rowRange},   // in the page's padding, not an image row
      {&m, 1, 2147483000, 1000, rowRange},
  };
  for (const auto& c : cases) {
    MemPage page;
    char text[kMemTextSize] = "old";
    EXPECT_EQ(page.AttachPage(c.manager, c.page, 1, c.first, c.count, text), 0) << c.message;
    EXPECT_EQ(text, c.message);
    EXPECT_EQ(page.AttachPage(c.manager, c.page, 1, c.first, c.count, nullptr), 0) << c.message;
    EXPECT_EQ(page.View(), nullptr);
    EXPECT_TRUE(page.m_plane8.IsEmpty());
  }

  // Blocks are counted within the page: none may reach into the next page or past the file.
  const uint64_t blocks = m.PageBytes() / m.Granularity();
  platform::MappedView view;
  char text[kMemTextSize];
  EXPECT_NE(m.MapPage(2, 1, blocks - 1, 1, view, text), nullptr);
  for (const uint64_t count : {uint64_t{2}, uint64_t{1} << 62}) {
    EXPECT_EQ(m.MapPage(2, 1, blocks - 1, count, view, text), nullptr) << count;
    EXPECT_STREQ(text, "Failed mapping view at 2 (of 3). Invalid file handle or invalid page range?");
  }
  EXPECT_EQ(m.MapPage(2, 1, blocks, 0, view, text), nullptr);

  // A pixel size without a plane: the page is mapped, nothing is attached, and the view is kept for
  // the next detach.
  MemManager three;
  ASSERT_TRUE(Open(three, 2, {10, 5}, 4, 3));
  MemPage page;
  EXPECT_EQ(page.AttachPage(&three, 0, 0, 0, 0, text), 0);
  EXPECT_STREQ(text, "Failed attaching memory: 3 bytes, aligned width: 4, size 10 x 5.");
  EXPECT_NE(page.View(), nullptr);
  EXPECT_TRUE(page.m_plane8.IsEmpty() && page.m_plane16.IsEmpty() && page.m_planeF.IsEmpty());
  page.DetachPage();
  EXPECT_EQ(page.View(), nullptr);
}

// A program that ends without closing its managers, by a signal it does not catch, leaves no page file.
TEST(MemManager, AKilledProgramLeavesNoPageFile) {
  for (const int signal : {SIGTERM, SIGKILL}) {
    TempDir dir;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      MemManager m;
      MemPage page;
      const bool used = m.InitMemManager(4, {256, 256}, 4, 2, dir.Path()) == 1 && page.AttachPage(&m, 3, 0, 0, 0) == 1;
      if (used) page.m_plane16.m_rows[255][255] = 7;
      const char answer = used ? '1' : '0';
      if (::write(ready[1], &answer, 1) == 1) ::pause();
      ::_exit(1);
    }
    ::close(ready[1]);
    char answer = 0;
    const ssize_t got = ::read(ready[0], &answer, 1);
    ::close(ready[0]);
    ::kill(child, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(answer, '1') << "the child made no page file";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal;
    EXPECT_TRUE(FilesIn(dir.Path()).empty()) << signal;
  }
}

TEST(MemManager, AFullDiskFailsCleanly) {
  testing_support::SmallDisk disk("1m");
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  const std::string& mnt = disk.Path();

  MemManager m;
  char text[kMemTextSize] = "";
  EXPECT_EQ(m.InitMemManager(8, {1024, 1024}, 1, 1, mnt, text), 0);  // 8 MiB on a 1 MiB disk
  EXPECT_EQ(std::string(text).rfind("Failed reserving 8388608 bytes for temporary file " + mnt + "/Tar", 0), 0u)
      << text;
  EXPECT_FALSE(m.IsOpen());
  EXPECT_TRUE(FilesIn(mnt).empty());  // nothing is left on the full disk

  MemPage page;
  EXPECT_EQ(page.AttachPage(&m, 0, 0, 0, 0, text), 0);
  EXPECT_STREQ(text, "Failed mapping view at 0 (of 8). Invalid file handle or invalid page range?");

  // What fits is usable to the last byte, without a fault.
  ASSERT_EQ(m.InitMemManager(2, {512, 256}, 1, 1, mnt, text), 1) << text;
  for (int32_t n = 0; n < 2; ++n) {
    ASSERT_EQ(page.AttachPage(&m, n, 0, 0, 0, text), 1) << text;
    for (int y = 0; y < 256; ++y) std::memset(page.m_plane8.m_rows[y], 0x5A, 512);
  }
  page.DetachPage();
  m.CloseMapping();
  EXPECT_TRUE(FilesIn(mnt).empty());
}
