// The ball-position file as the 3-ball calibration command reads it (the phantom and spiral range of its
// header, the entries tried as start positions around the first projection) and as the completion with
// the scanner's system values reads it. The first byte picks a spiral scan, the rotation, a start from
// the projection shown and the scanner model; the rest is the file, then after a file marker the
// scanner's system INI file. The prompts take their presets; the search sees blank projections.
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "platform/paths.h"
#include "projection_tools/calibration/ball_calibration.h"
#include "projection_tools/calibration/ball_completion.h"

namespace {

constexpr const char* kModels[] = {"B010", "B020", "C010", "C020", "C030", "C040", "D010", "D020"};
constexpr int32_t kViews = 360, kShown = 7;

class BlankHost : public ICalibrationHost {
 public:
  explicit BlankHost(BallScan scan) : scan_(std::move(scan)) {}
  bool ShowsSingleImages() const override { return true; }
  bool ShowImage(int32_t) override { return true; }
  DisplayRows ShownDisplay() override { return {pixels_.data(), 64, 48, 64}; }
  const CImg16* ShownImage16() override { return nullptr; }
  const uint32_t* ShownHistogram() override { return histogram_.data(); }
  void GetWindow(int32_t& low, int32_t& high) override { low = 0, high = 255; }
  void SetWindow(int32_t, int32_t) override {}
  void OpenProgress(const std::string&) override {}
  void SetProgress(const std::string&, int32_t) override {}
  bool StopRequested() override { return false; }
  void CloseProgress() override {}
  bool HasDataset() const override { return true; }
  int32_t ViewingMode() const override { return 1; }
  int32_t CurrentImage() const override { return kShown; }
  int32_t LastSequenceNumber() const override { return scan_.seqFirst + kViews - 1; }
  BallScan Scan() const override { return scan_; }
  double HeaderPixelSize() const override { return 10.0; }
  std::function<int(platform::ValuePromptRequest&)> ValueDialog() override { return nullptr; }

 private:
  BallScan scan_;
  std::vector<uint8_t> pixels_ = std::vector<uint8_t>(64 * 48, 200);
  std::vector<uint32_t> histogram_ = std::vector<uint32_t>(256, 0);
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The phantom default lives in the registry: this process's own, empty one.
  ::setenv("XDG_CONFIG_HOME", fuzz::Folder().c_str(), 1);
  platform::SetPromptFailureReporter([](const std::string&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::AsText(data, size);
  const size_t choice = fuzz::TakeChoice(input, 64);
  const char* model = kModels[choice >> 3];
  fuzz::ClearFolder();
  const std::vector<std::string_view> parts = fuzz::SplitInput(input, 2);
  const std::string file = fuzz::WriteInput("scan_BallPos.txt", parts[0]);
  if (parts.size() > 1) fuzz::WriteInput(std::string("Tarvolt") + model + ".ini", parts[1]);

  BallScan scan;
  scan.datasetPath = platform::JoinPath(fuzz::Folder(), "scan0000.tif");
  scan.totalViews = kViews;
  scan.acq.linearStep = (choice & 1) ? 20.0f : 0.0f;
  scan.acq.rotationDirection = (choice & 2) ? 1 : 0;
  scan.acq.rotationStep = 1.0f;
  scan.acq.objectToSource = 100.0f;
  const std::string label = std::string("TARVOLT") + model;
  label.copy(scan.acq.scannerLabel, sizeof scan.acq.scannerLabel - 1);
  BlankHost host(scan);
  {
    platform::PromptScript script;
    if (choice & 1) script.AnswerValues(platform::kIdOk);  // the spiral range as preset
    script.AnswerValues(platform::kIdOk, {}, {0, 0, (choice & 4) ? 1 : 0});
    RunBallCalibration(host, [&](BallSearchRequest& request) {
      // Whatever the file says, the command searches projections of the series.
      if (request.count < 0 || request.first < 0 || request.first >= kViews ||
          (request.count > 0 && request.first + int64_t{request.count - 1} > kViews - 1))
        std::abort();
    });
  }
  BallCompletion completion;
  completion.ballFile = file;
  completion.datasetFolder = fuzz::Folder();
  completion.datasetLog = platform::JoinPath(fuzz::Folder(), "scan.log");
  completion.acq = scan.acq;
  platform::PromptScript cancelAll;  // every system value prompt is cancelled
  CompleteBallPositionFile(completion);
  return 0;
}
