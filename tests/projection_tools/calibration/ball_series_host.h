// A 3-ball scan that tifffile wrote (ball_scan_fixtures.py), shown one projection at a time through the
// image pane model as the 2D pane shows it.
#pragma once

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/model/image_pane_model.h"
#include "formats/tiff.h"
#include "platform/numbers.h"
#include "projection_tools/calibration/ball_calibration.h"
#include "test_support.h"

namespace {

std::string Fixtures() {
  return std::string(std::getenv("PALLASKOP_SOURCE_DIR")) + "/tests/projection_tools/calibration/ball_scan_fixtures.py";
}

// The series shown one projection at a time: read with our TIFF reader (bottom row first, as the 2D
// loader reads), converted by the pane model through the window.
class SeriesHost : public ICalibrationHost {
 public:
  explicit SeriesHost(std::string folder) : folder_(std::move(folder)) {}

  // What the command asks besides the search: overridden by its tests.
  bool HasDataset() const override { return true; }
  int32_t ViewingMode() const override { return 1; }
  int32_t CurrentImage() const override { return shown.empty() ? 0 : shown.back(); }
  int32_t LastSequenceNumber() const override { return 359; }
  BallScan Scan() const override { return {}; }
  double HeaderPixelSize() const override { return 10.0; }
  std::function<int(platform::ValuePromptRequest&)> ValueDialog() override { return nullptr; }

  bool ShowsSingleImages() const override { return true; }
  bool ShowImage(int32_t index) override {
    const std::string path = folder_ + platform::FormatC("/scan%04d.tif", index);
    CImg16 source(width, height, 1);
    int32_t err = 0;
    if (!ReadTiff(path.c_str(), reinterpret_cast<uint8_t*>(source.Row(0)), 2, width, height, nullptr, nullptr, nullptr,
                  nullptr, &err))
      return false;
    pane_.dib.Create(ISize{width, height}, 8, kColorMapGrey, 0, 255, -1, -1, 50, 0, nullptr);
    pane_.AllocSourceImage(2);
    pane_.SetImageData(source.Row(0), width, height, height, 2, uint16_t(low_), uint16_t(high_), false, 50);
    histogram_.fill(0);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        if (const uint16_t v = source.Row(y)[x]; v >= 2 && v <= 65528) ++histogram_[v >> 8];
    shown.push_back(index);
    return true;
  }
  DisplayRows ShownDisplay() override {
    return {pane_.dib.Pixels(), width, height, int32_t(pane_.dib.GetRowBytes())};
  }
  const CImg16* ShownImage16() override { return pane_.pSource16.get(); }
  const uint32_t* ShownHistogram() override { return histogram_.data(); }
  void GetWindow(int32_t& low, int32_t& high) override { low = low_, high = high_; }
  void SetWindow(int32_t low, int32_t high) override {
    low_ = low, high_ = high;
    pane_.ApplyContrast(uint16_t(low), uint16_t(high), 50, 0, 0, 0);
    ++windowsSet;
  }
  void OpenProgress(const std::string& caption) override { progress.push_back(caption); }
  void SetProgress(const std::string& text, int32_t) override { progress.push_back(text); }
  bool StopRequested() override { return stopAfter >= 0 && int32_t(shown.size()) >= stopAfter; }
  void CloseProgress() override { progress.push_back("closed"); }

  const int32_t width = 512, height = 384;
  int32_t stopAfter = -1;
  int32_t windowsSet = 0;
  std::vector<int32_t> shown;
  std::vector<std::string> progress;

 private:
  std::string folder_;
  ImagePaneModel pane_;
  int32_t low_ = 0, high_ = 65535;
  std::array<uint32_t, 256> histogram_{};
};

// Runs ball_scan_fixtures.py with the arguments.
inline testing_support::ToolResult RunFixtures(const std::vector<std::string>& args) {
  std::vector<std::string> all{Fixtures()};
  all.insert(all.end(), args.begin(), args.end());
  return testing_support::RunPython(
      "import runpy, sys; sys.argv = sys.argv[1:]; runpy.run_path(sys.argv[0], run_name='__main__')", all);
}

}  // namespace
