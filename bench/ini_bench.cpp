// The INI engine on a dataset log: a log reader asks for ~100 keys one by one from a log of a few
// hundred lines, and a log writer sets keys one by one.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <chrono>
#include <thread>
#include <unistd.h>

#include "platform/file.h"
#include "platform/ini_profile.h"
#include "platform/paths.h"

namespace {

// The same log as bench/ini_ref.py writes: 10 sections of 30 keys (320 lines).
std::string MakeLog() {
  std::string text;
  for (int s = 0; s < 10; ++s) {
    text += "[Section" + std::to_string(s) + "]\r\n";
    for (int k = 0; k < 30; ++k)
      text += "Key " + std::to_string(k) + " (unit)=" + std::to_string(s * 1000 + k) + ".125 some text\r\n";
    text += "\r\n";
  }
  return text;
}

class LogFile {
 public:
  LogFile() {
    std::string templ = platform::JoinPath(platform::DefaultTempFolder(), "pk_bench_ini_XXXXXX");
    if (::mkdtemp(templ.data())) folder_ = templ;
    path_ = platform::JoinPath(folder_, "scan.log");
  }
  ~LogFile() {
    ::unlink(path_.c_str());
    ::rmdir(folder_.c_str());
  }
  const std::string& Reset() {
    platform::WriteWholeFile(path_, MakeLog());
    return path_;
  }
  // A log as a reader meets it: written when the scan ended, well before it is opened. (A file changed
  // within the last seconds is read again at every call, as its time stamps cannot yet tell a second
  // change from the first.)
  const std::string& ResetAndSettle() {
    Reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(3100));
    return path_;
  }

 private:
  std::string folder_, path_;
};

void Read100Keys(benchmark::State& state) {
  LogFile log;
  const std::string& path = log.ResetAndSettle();
  char buffer[256];
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      const std::string section = "Section" + std::to_string(i % 10);
      const std::string key = "Key " + std::to_string(i * 3 % 30) + " (unit)";
      benchmark::DoNotOptimize(platform::GetProfileString(section.c_str(), key.c_str(), "", buffer, 256, path));
    }
  }
}

void WriteOneKey(benchmark::State& state) {
  LogFile log;
  const std::string& path = log.Reset();
  int n = 0;
  for (auto _ : state) {
    const std::string value = std::to_string(++n);
    if (!platform::WriteProfileString("Section5", "Key 7 (unit)", value.c_str(), path))
      state.SkipWithError("write failed");
  }
}

}  // namespace

BENCHMARK(Read100Keys)->Name("log_read_100_keys")->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(WriteOneKey)->Name("log_write_one_key")->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
