// The program as a user starts it. Each run starts the built Pallaskop on a dataset, under a virtual X
// server of this benchmark's own, with the end-to-end report asked for and the dataset opened in 3D,
// and takes the time from the start until the report is there: the program writes it at the first idle
// moment with the document idle, that is with the volume read and its three panes filled. The same run
// measures a 64-slice dataset (what starting the program costs) and `cat` of the 1 GiB series.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tiff_series.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// 512 slices of 1024 x 1024 16-bit samples: 1 GiB, as the load group's series.
const TiffSeries& LargeSeries() {
  static const TiffSeries series("pallaskop_bench_app_large", "large_rec", 512, 1024);
  return series;
}

const TiffSeries& SmallSeries() {
  static const TiffSeries series("pallaskop_bench_app_small", "small_rec", 64, 512);
  return series;
}

// The reconstruction log that makes the files one dataset of known geometry.
bool WriteLog(const TiffSeries& series, const std::string& prefix, int size) {
  std::ofstream log(series.Folder() + "/" + prefix + ".log", std::ios::binary);
  log << "[System]\r\nScanner=bench\r\n[Acquisition]\r\nImage Pixel Size (um)=10.0\r\n[Reconstruction]\r\n"
      << "Reconstruction Program=bench\r\nResult File Type=TIF\r\nResult Image Width (pixels)=" << size
      << "\r\nResult Image Height (pixels)=" << size << "\r\nFirst Section=0\r\nLast Section=" << series.Count() - 1
      << "\r\nSections Count=" << series.Count() << "\r\nPixel Size (um)=10.0\r\nFilename Prefix=" << prefix
      << "\r\nFilename Index Length=4\r\nResult Image Bit Depth=16\r\n";
  return bool(log);
}

bool Prepare(const TiffSeries& series, const std::string& prefix, int size) {
  return series.EnsureWarm() && WriteLog(series, prefix, size);
}

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int stdoutFd = -1) {
  std::vector<char*> argv, envp;
  std::vector<std::string> a = args, e = env;
  for (auto& s : a) argv.push_back(s.data());
  for (auto& s : e) envp.push_back(s.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (stdoutFd >= 0)
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 500; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// An X server of our own for the whole benchmark, with a work folder for the program's settings, its
// page files and its reports; both go when the benchmark ends.
class Session {
 public:
  Session() {
    char work[] = "/tmp/pallaskop_bench_app_XXXXXX";
    if (!::mkdtemp(work)) return;
    work_ = work;
    ClearPageFiles();
    int fds[2];
    if (::pipe(fds) != 0) return;
    xvfb_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x1200x24", "-nolisten", "tcp"},
                  Environment({}), -1);
    ::close(fds[1]);
    char number[32] = {};
    const ssize_t got = xvfb_ > 0 ? ::read(fds[0], number, sizeof number - 1) : -1;
    ::close(fds[0]);
    if (got > 0) display_ = ":" + std::to_string(std::atoi(number));
  }
  ~Session() {
    Stop(xvfb_);
    if (!work_.empty()) fs::remove_all(work_);
  }

  bool Ready() const { return !display_.empty(); }

  // A started program: its process and its report file.
  struct Run {
    pid_t pid = -1;
    std::string report;
    Clock::time_point start;
  };

  Run Start(const std::vector<std::string>& args, std::vector<std::string> extraEnv = {}) {
    Run run{-1, work_ + "/report.ini", Clock::now()};
    fs::remove(run.report);
    std::vector<std::string> argv{Program()};
    argv.insert(argv.end(), args.begin(), args.end());
    extraEnv.push_back("PALLASKOP_E2E_REPORT=" + run.report);
    extraEnv.push_back("PALLASKOP_OPEN_FOR_3D=1");
    run.start = Clock::now();
    run.pid = Spawn(argv, Environment(extraEnv));
    return run;
  }

  // The seconds from the start to the report, none when it did not come within two minutes.
  static std::optional<double> WaitForReport(const Run& run) {
    while (run.pid > 0 && Clock::now() - run.start < std::chrono::minutes(2)) {
      // The report is written beside and renamed into place: once it is there it is whole.
      if (fs::exists(run.report)) return std::chrono::duration<double>(Clock::now() - run.start).count();
      if (::waitpid(run.pid, nullptr, WNOHANG) == run.pid) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return std::nullopt;
  }

  void End(const Run& run) const {
    Stop(run.pid);
    ClearPageFiles();
  }

  // Starts the program on `args`, waits for its report and stops it.
  std::optional<double> TimeToReport(const std::vector<std::string>& args) {
    const Run run = Start(args);
    const auto seconds = WaitForReport(run);
    End(run);
    return seconds;
  }

  std::string WorkFile(const std::string& name) const { return work_ + "/" + name; }
  std::string Display() const { return display_; }

  // The first start stores the program's version (later starts show no welcome page) and its
  // preferences; then the series stops starting its animation and the volume is paged.
  bool FirstStart() {
    if (started_) return true;
    if (!TimeToReport({})) return false;
    started_ = true;
    return SetPreference("Start animation automatically", 0);
  }

  // Sets a preference in the store's file while no instance runs.
  bool SetPreference(const std::string& name, int value) const {
    const std::string registry = work_ + "/config/Tarvolt/Pallaskop.registry";
    const std::string section = "[Software\\Tarvolt\\Pallaskop\\Preferences]";
    std::ifstream in(registry);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      if (line.rfind("\"" + name + "\"=", 0) != 0) lines.push_back(line);
    char entry[128];
    std::snprintf(entry, sizeof entry, "\"%s\"=dword:%08x", name.c_str(), unsigned(value));
    auto at = std::find(lines.begin(), lines.end(), section);
    if (at == lines.end()) {
      lines.push_back(section);
      lines.push_back(entry);
    } else {
      lines.insert(at + 1, entry);
    }
    std::ofstream out(registry, std::ios::trunc);
    for (const auto& line : lines) out << line << "\n";
    return bool(out);
  }

 private:
  static std::string Program() {
    return fs::read_symlink("/proc/self/exe").parent_path().string() + "/Pallaskop";
  }

  std::vector<std::string> Environment(const std::vector<std::string>& extra) const {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      if (name == "DISPLAY" || name == "QT_QPA_PLATFORM" || name == "PALLASKOP_OPEN_FOR_3D" || name == "TMPDIR" ||
          name.rfind("XDG_", 0) == 0 || name == "LC_ALL")
        continue;
      env.push_back(entry);
    }
    if (!display_.empty()) env.push_back("DISPLAY=" + display_);
    env.push_back("XDG_CONFIG_HOME=" + work_ + "/config");
    env.push_back("XDG_CACHE_HOME=" + work_ + "/cache");
    env.push_back("XDG_RUNTIME_DIR=" + work_);
    env.push_back("TMPDIR=" + work_ + "/tmp");
    env.push_back("LC_ALL=C.UTF-8");
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }

  // Each run starts with an empty temporary folder, whatever the stopped program left there.
  void ClearPageFiles() const {
    fs::remove_all(work_ + "/tmp");
    fs::create_directories(work_ + "/tmp");
  }

  std::string work_, display_;
  pid_t xvfb_ = -1;
  bool started_ = false;
};

Session& TheSession() {
  static Session session;
  return session;
}

// Starts the program on the series' first file; false with the reason given to `state`.
bool TimeOpen(benchmark::State& state, const TiffSeries& series, double* seconds) {
  const auto time = TheSession().TimeToReport({series.FileOf(0)});
  if (!time) state.SkipWithError("the program showed no report within two minutes");
  if (time) *seconds = *time;
  return bool(time);
}

bool SetUp(benchmark::State& state) {
  if (!TheSession().Ready()) return state.SkipWithError("Xvfb could not be started"), false;
  if (!Prepare(SmallSeries(), "small_rec", 512) || !Prepare(LargeSeries(), "large_rec", 1024))
    return state.SkipWithError("the series could not be written"), false;
  if (!TheSession().FirstStart()) return state.SkipWithError("the program's first start showed no report"), false;
  return true;
}

// Start-up to three panes of the 64-slice dataset.
void BM_StartupToPanesSmall(benchmark::State& state) {
  if (!SetUp(state)) return;
  for (auto _ : state) {
    double small = 0;
    if (!TimeOpen(state, SmallSeries(), &small)) break;
    state.SetIterationTime(small);
  }
}
BENCHMARK(BM_StartupToPanesSmall)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The 1 GiB series to three panes, less the start-up of the same run measured on the small dataset:
// what the open itself costs the user, with the volume kept in memory.
void BM_OpenToPanesLarge(benchmark::State& state) {
  if (!SetUp(state) || !TheSession().SetPreference("Keep 3D data in memory if possible", 1)) return;
  double total = 0;
  for (auto _ : state) {
    double small = 0, large = 0;
    if (!TimeOpen(state, SmallSeries(), &small) || !TimeOpen(state, LargeSeries(), &large)) break;
    state.SetIterationTime(std::max(large - small, 1e-6));
    total += large;
  }
  state.counters["to_panes_s"] = total / double(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_OpenToPanesLarge)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The image rectangle of the report's TRA pane, screen pixels: left, top, right, bottom.
std::optional<std::array<int, 4>> TraImageRect(const std::string& report) {
  std::ifstream in(report);
  bool inTra = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') inTra = line == "[Pane TRA]";
    std::array<int, 4> r{};
    if (inTra && std::sscanf(line.c_str(), "ImageRect=%d,%d,%d,%d", &r[0], &r[1], &r[2], &r[3]) == 4) return r;
  }
  return std::nullopt;
}

size_t LinesOf(const std::string& file) {
  std::ifstream in(file);
  size_t n = 0;
  for (std::string line; std::getline(in, line);) n += !line.empty();
  return n;
}

double LastLineOf(const std::string& file) {
  std::ifstream in(file);
  double last = 0;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) last = std::atof(line.c_str());
  return last;
}

// A left click in the TRA pane of the paged 1 GiB volume (the default: pages, four workers) to the last
// of the three panes painted with the new slices, as the program times it. Each click goes to another
// point, so that the coronal and sagittal slices are cut anew.
void BM_ClickToPanes(benchmark::State& state) {
  if (!SetUp(state) || !TheSession().SetPreference("Keep 3D data in memory if possible", 0)) return;
  Session& session = TheSession();
  const std::string timings = session.WorkFile("clicks.txt");
  fs::remove(timings);
  const Session::Run run = session.Start({LargeSeries().FileOf(0)}, {"PALLASKOP_CLICK_TIMING=" + timings});
  const auto rect = session.WaitForReport(run) ? TraImageRect(run.report) : std::nullopt;
  if (!rect) {
    session.End(run);
    return state.SkipWithError("the program showed no TRA pane");
  }
  const std::vector<std::string> env{"DISPLAY=" + session.Display(), "PATH=/usr/bin:/bin"};
  int k = 0;
  for (auto _ : state) {
    const auto [left, top, right, bottom] = *rect;
    const int x = left + (right - left) * (2 + k % 7) / 10, y = top + (bottom - top) * (8 - k % 5) / 10;
    ++k;
    const size_t before = LinesOf(timings);
    const pid_t click = Spawn({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"}, env);
    if (click <= 0 || ::waitpid(click, nullptr, 0) != click) {
      state.SkipWithError("xdotool could not be run");
      break;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (LinesOf(timings) == before && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (LinesOf(timings) == before) {
      state.SkipWithError("the click was not timed within 20 s");
      break;
    }
    state.SetIterationTime(LastLineOf(timings) / 1e3);
    // The program settles (the status bar, the navigator) before the next click.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  session.End(run);
}
BENCHMARK(BM_ClickToPanes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

// `cat` of the same files to /dev/null.
void BM_CatSeries(benchmark::State& state) { LargeSeries().Cat(state); }
BENCHMARK(BM_CatSeries)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
