// Writes the demo dataset (or finds it complete) and prints the path of its first image.
// Usage: make_demo_dataset [FOLDER]
#include <csignal>
#include <cstdio>

#include "demo_dataset.h"

namespace {
std::atomic<bool> gStop{false};
void OnSignal(int) { gStop.store(true); }
}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : demo::DefaultDemoFolder();
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  // Under a file-size limit a write fails with its reason instead of ending the program half way.
  std::signal(SIGXFSZ, SIG_IGN);
  std::string error;
  switch (demo::MakeDemoDataset(folder, &gStop, error)) {
    case demo::Result::kWritten:
    case demo::Result::kReused:
      std::printf("%s\n", demo::FirstImage(folder).c_str());
      return 0;
    case demo::Result::kStopped:
      std::fprintf(stderr, "Stopped; no demo dataset was left behind.\n");
      return 130;
    case demo::Result::kFailed:
      break;
  }
  std::fprintf(stderr, "%s\n", error.c_str());
  return 1;
}
