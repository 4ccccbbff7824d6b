// Reference speeds of this machine: copying memory and reading files that sit in the page cache. The
// other groups' figures (reading a series, cutting slices) are judged against these two.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/memory.h"
#include "platform/paths.h"

namespace {

constexpr size_t kBlockBytes = size_t{1} << 30;
constexpr int kFiles = 512;
constexpr size_t kFileBytes = size_t{2} << 20;
// cat's buffer size (coreutils reads 128 KiB at a time).
constexpr size_t kCatBuffer = size_t{128} << 10;

void Memcpy1GiB(benchmark::State& state) {
  auto* from = static_cast<char*>(platform::AllocateBlock(kBlockBytes));
  auto* to = static_cast<char*>(platform::AllocateBlock(kBlockBytes));
  if (!from || !to) {
    state.SkipWithError("cannot allocate two blocks of 1 GiB");
    platform::ReleaseBlock(from, kBlockBytes);
    platform::ReleaseBlock(to, kBlockBytes);
    return;
  }
  // Touch every page first: the figure is the copy, not the page faults.
  std::memset(from, 0x5a, kBlockBytes);
  std::memset(to, 0, kBlockBytes);
  for (auto _ : state) {
    std::memcpy(to, from, kBlockBytes);
    benchmark::DoNotOptimize(to);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlockBytes));
  platform::ReleaseBlock(from, kBlockBytes);
  platform::ReleaseBlock(to, kBlockBytes);
}

// 512 files of 2 MiB in a folder of their own, removed at exit.
class FileSet {
 public:
  FileSet() {
    std::string templ = platform::JoinPath(platform::DefaultTempFolder(), "pk_bench_io_XXXXXX");
    if (!::mkdtemp(templ.data())) return;
    folder_ = templ;
    std::vector<char> data(kFileBytes);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + 7);
    for (int i = 0; i < kFiles; ++i) {
      const std::string path = platform::JoinPath(folder_, "slice" + std::to_string(i) + ".raw");
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || ::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
        if (fd >= 0) ::close(fd);
        return;
      }
      ::close(fd);
      paths_.push_back(path);
    }
  }
  ~FileSet() {
    for (const std::string& p : paths_) ::unlink(p.c_str());
    if (!folder_.empty()) ::rmdir(folder_.c_str());
  }
  bool Complete() const { return paths_.size() == kFiles; }
  const std::vector<std::string>& Paths() const { return paths_; }

 private:
  std::string folder_;
  std::vector<std::string> paths_;
};

// What `cat files > /dev/null` does: open, read 128 KiB at a time to the end, close.
size_t CatAll(const std::vector<std::string>& paths, std::vector<char>& buffer) {
  size_t total = 0;
  for (const std::string& path : paths) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<size_t>(n);
    ::close(fd);
  }
  return total;
}

void PageCacheRead(benchmark::State& state) {
  static FileSet files;
  if (!files.Complete()) {
    state.SkipWithError("cannot write 512 files of 2 MiB to the temporary folder");
    return;
  }
  std::vector<char> buffer(kCatBuffer);
  CatAll(files.Paths(), buffer);  // warm the cache
  size_t bytes = 0;
  for (auto _ : state) bytes += CatAll(files.Paths(), buffer);
  if (bytes != state.iterations() * kFiles * kFileBytes) state.SkipWithError("short read");
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

}  // namespace

BENCHMARK(Memcpy1GiB)->Name("memcpy_1GiB")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PageCacheRead)->Name("page_cache_read_512x2MiB")->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
