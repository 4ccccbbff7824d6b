// The main of the benchmark programs that drive a document: its preferences go to a temporary folder,
// not the user's own, and a QApplication (offscreen) serves its progress dialogs and prompts.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>

#include "ui/ui_services.h"

inline int RunDocumentBenchmarks(int argc, char** argv) {
  // The preferences folder is the run's own: it goes when the process ends, after the documents that the
  // benchmarks keep in statics have written their preferences into it.
  static char config[] = "/tmp/pallaskop_bench_config_XXXXXX";
  if (::mkdtemp(config)) {
    ::setenv("XDG_CONFIG_HOME", config, 1);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(config, ignored);
    });
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  InstallUiServices();  // the program's progress dialog and prompts
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
