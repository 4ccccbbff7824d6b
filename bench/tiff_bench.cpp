// Reading and writing a 2048 x 2048 16-bit slice as TIFF through the program's entry points. The read
// comes from the page cache and is set against one pread of the same number of bytes from the same
// file into the same buffer: what the reader adds (open, header and IFD, row reversal) shows in the
// ratio. Each figure is the mean of three repetitions, as the machine may be busy.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/tiff.h"

namespace {

constexpr int kSide = 2048;
constexpr int kBytesPerPixel = 2;
constexpr size_t kImageBytes = size_t(kSide) * kSide * kBytesPerPixel;

const std::vector<uint8_t>& Slice() {
  static const std::vector<uint8_t> pixels = [] {
    std::vector<uint8_t> p(kImageBytes);
    uint32_t s = 1;
    for (auto& b : p) {
      s = s * 1103515245u + 12345u;
      b = uint8_t(s >> 24);
    }
    return p;
  }();
  return pixels;
}

std::string BenchFile(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/pk_tiff_bench_" + name;
}

bool WriteSlice(const std::string& path) {
  int32_t err = 0;
  return WriteTiff(path.c_str(), Slice().data(), kBytesPerPixel, kSide, kSide, 10.0f, 10.0f, 0, nullptr, nullptr,
                   nullptr, &err) == 1;
}

// The file the reads use, written once (so that it sits in the page cache) and removed at exit.
struct ReadSource {
  std::string path = BenchFile("read.tif");
  bool written = WriteSlice(path);
  ~ReadSource() { ::unlink(path.c_str()); }
};

const std::string& ReadFile() {
  static const ReadSource source;
  static const std::string none;
  return source.written ? source.path : none;
}

// A destination whose pages are already mapped: the figures are reads, not page faults.
std::vector<uint8_t>& Destination() {
  static std::vector<uint8_t> buffer(kImageBytes, 1);
  return buffer;
}

void BM_TiffRead(benchmark::State& state) {
  const std::string& path = ReadFile();
  if (path.empty()) return state.SkipWithError("cannot write the file");
  std::vector<uint8_t>& out = Destination();
  for (auto _ : state) {
    int32_t err = 0;
    if (!ReadTiff(path.c_str(), out.data(), kBytesPerPixel, kSide, kSide, nullptr, nullptr, nullptr, nullptr, &err))
      return state.SkipWithError("read failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kImageBytes));
}

void BM_Pread(benchmark::State& state) {
  const std::string& path = ReadFile();
  if (path.empty()) return state.SkipWithError("cannot write the file");
  std::vector<uint8_t>& out = Destination();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  for (auto _ : state)
    if (::pread(fd, out.data(), kImageBytes, 16) != ssize_t(kImageBytes)) return state.SkipWithError("short read");
  ::close(fd);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kImageBytes));
}

void BM_TiffWrite(benchmark::State& state) {
  const std::string path = BenchFile("write.tif");
  for (auto _ : state)
    if (!WriteSlice(path)) return state.SkipWithError("write failed");
  ::unlink(path.c_str());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kImageBytes));
}

}  // namespace

BENCHMARK(BM_TiffRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_Pread)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_TiffWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

BENCHMARK_MAIN();
