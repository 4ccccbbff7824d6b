// A temporary folder that tests fill with numbered series: names made by a printf format, contents
// given once and copied (the scan reads names only; recognition reads the first header).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace series_folder {

class SeriesFolder {
 public:
  std::string Path(const std::string& name) const { return dir_.File(name); }
  void Add(const std::string& name, std::string_view text = {}) { testing_support::WriteText(Path(name), text); }
  void Add(const std::string& name, const std::vector<uint8_t>& bytes) {
    testing_support::WriteBytes(Path(name), bytes.data(), bytes.size());
  }
  // One file named by `format` for every number from first to last in steps of `step`.
  void Series(const char* format, int first, int last, int step = 1, const std::vector<uint8_t>& bytes = {}) {
    for (int n = first; n <= last; n += step) Add(Name(format, n), bytes);
  }
  static std::string Name(const char* format, int n) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, n);
    return buffer;
  }

 private:
  testing_support::TempDir dir_;
};

}  // namespace series_folder
