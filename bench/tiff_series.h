// A series of 16-bit TIFF files in a benchmark's own temporary folder, written once by the program's own
// TIFF writer and kept for later runs, and `cat` of its files to /dev/null as the reference reader.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/tiff.h"

extern char** environ;

// $TMPDIR, else /tmp: where the benchmarks keep their series and outputs.
inline std::string BenchTempRoot() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

// One flush of the file system that holds `folder` (syncfs), as a save makes at its commit before the
// earlier files go: a `cp` reference followed by it writes its copies to the disk as the save does.
inline bool FlushFileSystemOf(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool flushed = fd >= 0 && ::syncfs(fd) == 0;
  if (fd >= 0) ::close(fd);
  return flushed;
}

// For a whole save that a user waits for once: one save per run, three runs, their best as
// "<name>@min", as the references take the best of their runs. Each run should start untimed after a
// sync, so that none pays for the write-back of what an earlier one left dirty.
inline void BestOfThreeSaves(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)->ComputeStatistics(
      "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

// A fresh, empty folder <temporary root>/<name> (what was there before is removed).
inline std::string FreshBenchFolder(const char* name) {
  const std::string folder = BenchTempRoot() + "/" + name;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::create_directories(folder, ignored);
  return folder;
}

class TiffSeries {
 public:
  // <$TMPDIR or /tmp>/<folder>/<prefix>NNNN.tif, `count` files of size x size samples.
  TiffSeries(const std::string& folder, const std::string& prefix, int count, int size)
      : folder_(BenchTempRoot() + "/" + folder), prefix_(prefix), count_(count), size_(size) {}

  const std::string& Folder() const { return folder_; }
  int Count() const { return count_; }
  int64_t Bytes() const { return int64_t{count_} * size_ * size_ * 2; }
  std::string FileOf(int z) const {
    char number[16];
    std::snprintf(number, sizeof number, "%04d", z);
    return folder_ + "/" + prefix_ + number + ".tif";
  }

  // Writes the files that are missing or short; false when one cannot be written.
  bool Ensure() const {
    ::mkdir(folder_.c_str(), 0700);
    std::vector<uint16_t> pixels(size_t(size_) * size_t(size_));
    for (int z = 0; z < count_; ++z) {
      struct stat st {};
      if (::stat(FileOf(z).c_str(), &st) == 0 && st.st_size > int64_t{size_} * size_ * 2) continue;
      for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint16_t(i * 31 + size_t(z) * 977);
      int32_t err = 0;
      if (!WriteTiff(FileOf(z).c_str(), reinterpret_cast<const uint8_t*>(pixels.data()), 2, size_, size_, 10.0f,
                     10.0f, 0, nullptr, nullptr, nullptr, &err))
        return false;
    }
    return true;
  }

  // `cat` of every file to /dev/null; false when it fails.
  bool RunCat() const {
    std::vector<std::string> files;
    for (int z = 0; z < count_; ++z) files.push_back(FileOf(z));
    return CatToNull(files);
  }

  // `cat` of the files to /dev/null: what reading them costs, and how a benchmark brings them into the
  // page cache.
  static bool CatToNull(const std::vector<std::string>& files) {
    std::vector<std::string> args{"cat"};
    args.insert(args.end(), files.begin(), files.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = 0;
    const bool ok = posix_spawnp(&pid, "cat", &actions, nullptr, argv.data(), environ) == 0 &&
                    ::waitpid(pid, &status, 0) == pid && status == 0;
    posix_spawn_file_actions_destroy(&actions);
    return ok;
  }

  // The series written and read once, so that every run starts from the page cache.
  bool EnsureWarm() const { return Ensure() && RunCat(); }

  // `cat` of every file to /dev/null, once per iteration.
  void Cat(benchmark::State& state) const {
    if (!EnsureWarm()) return state.SkipWithError("the series could not be written");
    for (auto _ : state) {
      if (!RunCat()) {
        state.SkipWithError("cat failed");
        break;
      }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Bytes());
  }

 private:
  std::string folder_, prefix_;
  int count_, size_;
};
