// The ball-position file as the 3-ball calibration command reads it (the phantom and spiral range of its
// header, the entries tried as start positions around the first projection) and as the completion with
// the scanner's system values reads it; and the search, the follow and the writes of the command over
// projections that show the file's balls. The first byte picks a spiral scan, the rotation, a start from
// the projection shown, the scanner model, a micro-XRF scan and how the questions are answered; the rest
// is the file, then after a file marker the scanner's system INI file.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "platform/paths.h"
#include "projection_tools/calibration/ball_calibration.h"
#include "projection_tools/calibration/ball_completion.h"

namespace {

constexpr const char* kModels[] = {"B010", "B020", "C010", "C020", "C030", "C040", "D010", "D020"};
constexpr int32_t kViews = 24, kShown = 7, kSide = 128;
constexpr double kPixelMicrons = 10.0;

// The balls of the file: its diameter (at 10 um pixels) and, for each projection, its view's entry
// or, for a view without one, the last entry before it or else a triangle across the middle, each
// ball swinging a few pixels to and fro over the turn as a ball on a circle would. A normal scan shows
// dark balls on a bright background, a micro-XRF scan bright balls on a dark one.
class BallHost : public ICalibrationHost {
 public:
  BallHost(BallScan scan, const std::string& file) : scan_(std::move(scan)) {
    BallPhantom phantom;
    int32_t spiralStart = 0, spiralLast = 0;
    ReadBallPositions(file, phantom, spiralStart, spiralLast);
    radius_ = std::clamp(double(phantom.diameter) * 0.5 / kPixelMicrons, 0.0, double(kSide));
    BallPositions last{kSide / 2.0f, 30, kSide / 2.0f + 10, 64, kSide / 2.0f - 10, 98};
    for (int32_t view = 0; view < kViews; ++view) {
      if (const auto entry = ReadBallEntry(file, view, kSide, kSide)) last = *entry;
      centres_.push_back(last);
    }
  }

  bool ShowsSingleImages() const override { return true; }
  bool ShowImage(int32_t index) override {
    if (index < 0 || index >= kViews) return false;
    const bool xrf = scan_.MicroXrf();
    std::fill(pixels_.begin(), pixels_.end(), xrf ? 0 : 255);
    const BallPositions& c = centres_[size_t(index)];
    const double turn = 6.283185307179586 * index / kViews;
    for (size_t b = 0; b < 3; ++b) {
      const double cx = c[2 * b] + 6.0 * std::sin(turn + 2.0 * double(b)), cy = c[2 * b + 1];
      const auto from = [&](double v) { return int32_t(std::clamp(std::floor(v - radius_), 0.0, double(kSide))); };
      const auto to = [&](double v) { return int32_t(std::clamp(std::ceil(v + radius_), -1.0, double(kSide - 1))); };
      for (int32_t y = from(cy); y <= to(cy); ++y)
        for (int32_t x = from(cx); x <= to(cx); ++x)
          if (std::hypot(x - cx, y - cy) <= radius_) pixels_[size_t(y) * kSide + size_t(x)] = xrf ? 250 : 30;
    }
    return true;
  }
  DisplayRows ShownDisplay() override { return {pixels_.data(), kSide, kSide, kSide}; }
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
  double HeaderPixelSize() const override { return kPixelMicrons; }
  std::function<int(platform::ValuePromptRequest&)> ValueDialog() override { return values; }

  std::function<int(platform::ValuePromptRequest&)> values;

 private:
  BallScan scan_;
  double radius_ = 0;
  std::vector<BallPositions> centres_;
  std::vector<uint8_t> pixels_ = std::vector<uint8_t>(size_t(kSide) * kSide, 255);
  std::vector<uint32_t> histogram_ = std::vector<uint32_t>(256, 0);
};

// The user of a run: goes on at every question (or, with `rough`, gives rough positions where asked
// for pixel limits or positions), takes every preset but wide pixel limits, and after a dozen
// prompts cancels, so that no loop of questions runs on.
class User : public platform::PromptDialogs {
 public:
  User(bool rough, bool fromShown) : rough_(rough), fromShown_(fromShown) {}
  bool OnUiThread() const override { return true; }
  bool CanShowDialogs(bool) const override { return true; }
  int ShowMessageBox(const platform::MessageBoxRequest& request, QWidget*) override {
    const bool tired = ++asked_ > kPatience;
    switch (request.buttons) {
      case platform::MsgButtons::kYesNoCancel:
        return tired ? platform::kIdCancel : rough_ ? platform::kIdNo : platform::kIdYes;
      case platform::MsgButtons::kYesNo: return tired ? platform::kIdNo : platform::kIdYes;
      case platform::MsgButtons::kOkCancel: return tired ? platform::kIdCancel : platform::kIdOk;
      default: return platform::kIdOk;
    }
  }
  int Values(platform::ValuePromptRequest& request) {
    if (++asked_ > kPatience) return platform::kIdCancel;
    if (request.caption == "User input") request.value[0] = "1", request.value[1] = "5000";
    if (request.showCheck[2]) request.check[2] = fromShown_ ? 1 : 0;
    return platform::kIdOk;
  }
  platform::FileDialogResult ShowFileDialog(const platform::FileDialogRequest&, QWidget*) override { return {}; }
  std::optional<std::string> ShowFolderDialog(const platform::FolderRequest&, QWidget*) override { return {}; }
  std::optional<platform::ColorRef> ShowColorDialog(const platform::ColorRequest&, QWidget*) override { return {}; }
  std::optional<platform::FontSpec> ShowFontDialog(const platform::FontRequest&, QWidget*) override { return {}; }

 private:
  static constexpr int32_t kPatience = 12;
  bool rough_, fromShown_;
  int32_t asked_ = 0;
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
  const size_t choice = fuzz::TakeChoice(input, 256);
  const char* model = kModels[(choice >> 3) & 7];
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
  scan.acq.microXrfMode = (choice & 64) ? 1 : 0;
  BallHost host(scan, file);
  User user((choice & 128) != 0, (choice & 4) != 0);
  host.values = [&](platform::ValuePromptRequest& request) { return user.Values(request); };
  platform::SetPromptDialogs(&user);
  RunBallCalibration(host, [&](BallSearchRequest& request) {
    // Whatever the file says, the command searches projections of the series.
    if (request.count < 0 || request.first < 0 || request.first >= kViews ||
        (request.count > 0 && request.first + int64_t{request.count - 1} > kViews - 1))
      std::abort();
  });
  platform::SetPromptDialogs(nullptr);
  BallCompletion completion;
  completion.ballFile = file;
  completion.datasetFolder = fuzz::Folder();
  completion.datasetLog = platform::JoinPath(fuzz::Folder(), "scan.log");
  completion.acq = scan.acq;
  platform::PromptScript cancelAll;  // every system value prompt is cancelled
  CompleteBallPositionFile(completion);
  return 0;
}
