/*
 * Runs the 3-ball calibration as a dialogue over an ICalibrationHost, with one Calibration per
 * call to RunBallCalibration. Run reads the scan and the ball position file (or the registry's
 * phantom preset), asks for the spiral range and the phantom, sets the first projection's display
 * range and searches that projection. A failed first search opens a loop where the user changes
 * the pixel limits or types rough positions. A successful one leads to the full search, which
 * writes the position file, and then to its completion. The members first_, count_, limits_,
 * window_ and autoRange_ carry every answer into the requests that Request builds.
 */
#include "projection_tools/calibration/ball_calibration.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string_view>

#include "platform/float_convert.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "projection_tools/calibration/ball_completion.h"
#include "projection_tools/calibration/ball_threshold.h"

namespace {

using platform::FormatC;
using platform::MessageBox;
using platform::MsgButtons;

constexpr const char* kAttention = "Attention!";
// The INI check's order of the model numbers and their system files.
constexpr const char* kIniModels[] = {"B020", "C010", "C030", "D010", "C040", "D020", "C020"};

// A decimal number that the whole text gives, or NaN.
double ParseValue(const std::string& text) {
  // Example: "12.5 " gives 12.5, while "12x" or an empty text gives NaN. Callers reject NaN with
  // std::isfinite.
  size_t used = 0;
  const double v = platform::ParseDecimal(text, &used);
  if (used == 0) return std::nan("");
  for (size_t i = used; i < text.size(); ++i)
    if (text[i] != ' ' && text[i] != '\t') return std::nan("");
  return v;
}

// Two numbers "x y"; false unless both parse.
bool ParsePair(const std::string& text, double& x, double& y) {
  // Text after the second number is ignored, so "10 20abc" gives 10 and 20.
  size_t a = 0, b = 0;
  x = platform::ParseDecimal(text, &a);
  if (a == 0) return false;
  y = platform::ParseDecimal(std::string_view(text).substr(a), &b);
  return b != 0;
}

class Calibration {
 public:
  // onSearch_ is kept as a reference, so the function passed in must outlive Run.
  Calibration(ICalibrationHost& host, const std::function<void(BallSearchRequest&)>& onSearch)
      : host_(host), onSearch_(onSearch) {}

  // The steps run in this order because each uses the ones before it. The pixel size is needed to
  // check the typed diameter, r_ is needed for limits_, and both are needed by the threshold in
  // ShowFirstProjection.
  void Run() {
    if (!host_.HasDataset()) return;
    scan_ = host_.Scan();
    file_ = BallPositionFilePath(scan_.datasetPath, scan_.digits);
    if (host_.ViewingMode() != 1) {
      MessageBox("3-ball calibration works on projections shown in 2D viewing mode.", kAttention);
      return;
    }
    int32_t spiralStart = 0, spiralLast = 0;
    if (!ReadBallPositions(file_, phantom_, spiralStart, spiralLast) && !LoadSaveBallParameters(phantom_, true))
      phantom_ = BallPhantom{};
    first_ = scan_.seqFirst;
    count_ = scan_.totalViews;
    // A linear step above 1e-4 in magnitude marks a spiral scan.
    spiral_ = std::fabs(scan_.acq.linearStep) > 1e-4f;
    const bool fileRange = spiral_ && IsSeriesRange(spiralStart, spiralLast);
    if (fileRange) {
      first_ = spiralStart;
      count_ = spiralLast - spiralStart + 1;
    }
    // The spiral prompt's preset is the file's range when valid, else 0 to count_ - 1.
    spiralPreset_ = {fileRange ? spiralStart : 0, fileRange ? spiralLast : count_ - 1};
    TellAboutSystemIni();
    if (!TakePixelSize()) return;
    if (spiral_ && !AskSpiralRange()) return;
    if (!AskPhantom()) return;
    r_ = BallRadiusPixels(phantom_.diameter, ps_);
    limits_ = ComputeBallPixelLimits(scan_.acq.objectToSource, ImageWidth(), ps_, r_);
    if (!ShowFirstProjection()) return;
    FindAndFollow();
  }

 private:
  // A step of 0 or below counts as 1, which keeps the division in AskPhantom defined.
  int32_t Step() const { return std::max(scan_.seqStep, 1); }

  // A spiral range from the file is taken only when it runs forwards within the series' own numbers: the
  // file is text anyone may have edited.
  bool IsSeriesRange(int32_t start, int32_t last) const {
    return start >= scan_.seqFirst && start < last && last <= host_.LastSequenceNumber();
  }
  // The shown display's size wins; the acquisition record's is used only when the display reports
  // none.
  int32_t ImageWidth() { return host_.ShownDisplay().width > 0 ? host_.ShownDisplay().width : scan_.acq.columns; }
  int32_t ImageHeight() { return host_.ShownDisplay().height > 0 ? host_.ShownDisplay().height : scan_.acq.rows; }

  // A ball wider than the projections cannot show whole in any of them; its radius, pixel counts and
  // search windows would also pass what the search's integers hold. Such a diameter (typed, or a file's
  // or the registry's preset) is pointed out and asked again.
  // Projections of unknown size are taken as large as the acquisition record can describe.
  bool BallFitsProjections(double diameter) {
    // Example: a 500-micron ball at 10um per pixel is 50 pixels across. It fits when the larger
    // projection side is at least 50.
    const int32_t known = std::max(ImageWidth(), ImageHeight());
    const int32_t side = known > 0 ? known : INT16_MAX;
    const double across = diameter / ps_;
    if (across <= side) return true;
    MessageBox(FormatC("A ball of %.1f microns is %.0f pixels across at a pixel size of %.3fum: wider than the "
                       "projections (%d pixels).\nPlease check the ball diameter and the pixel size.",
                       diameter, across, ps_, side),
               kAttention);
    return false;
  }

  int Ask(platform::ValuePromptRequest& request) { return platform::AskValues(request, host_.ValueDialog()); }

  // Only the first model that the scanner label names is looked at; no match, or an existing
  // Tarvolt<model>.ini in the dataset folder, shows nothing.
  void TellAboutSystemIni() {
    const std::string folder = platform::FolderOf(scan_.datasetPath);
    for (const char* model : kIniModels) {
      if (!ScannerLabelNamesModel(scan_.acq.scannerLabel, model)) continue;
      const std::string ini = std::string("Tarvolt") + model + ".ini";
      if (platform::FindExistingNoCase(platform::JoinPath(folder, ini))) return;
      MessageBox(FormatC("If you intend to check/modify system setup with this 3-ball phantom scan, \nextra info would "
                         "be needed from system ini file.\nPlease copy %s into file folder: \n   %s",
                         ini.c_str(), folder.c_str()) +
                     "\nYou can skip it, or copy it now, then press OK.\nCaution: ini file should correspond to scan "
                     "settings of this ball-scan.\n         Otherwise it can introduce confusion.",
                 "Attention");
      return;
    }
  }

  // The log's scaled pixel size when it gives one, else the header's; a size that is not a finite
  // number above 0 ends the command (the radius would be infinite or negative).
  bool TakePixelSize() {
    const double log = scan_.acq.scaledImagePixelSize, header = host_.HeaderPixelSize();
    ps_ = log > 0 ? log : header;
    if (!std::isfinite(ps_) || !(ps_ > 0)) {
      MessageBox(FormatC("Pixel size (%.3fum) is invalid: neither the log file nor the file header gives one.", ps_),
                 kAttention);
      return false;
    }
    // Example: header 10um and log 10.3um differ by 0.3, above 2% of 10 (0.2), so the note is
    // shown. It is only informational, and the log value stays.
    if (log > 0 && std::fabs(log - header) > 0.02 * header)
      MessageBox(FormatC("Pixel size found in file header (%.3fum) is different than that in the log file (%.3fum).",
                         header, log) +
                     FormatC("\nThe pixel size found in log file (%.3fum) will be used effectively.", log) +
                     "\nIs this the intention?",
                 kAttention);
    return true;
  }

  // Loops until the range is accepted or the prompt is not answered with OK.
  bool AskSpiralRange() {
    for (;;) {
      platform::ValuePromptRequest ask;
      ask.message = "Spiral scan. Specify proj range where all 3 balls are visible.";
      ask.showValue = {true, true, false, false};
      ask.label[0] = FormatC("First projection(%d): ", spiralPreset_[0]);
      ask.label[1] = FormatC("Last projection (%d) ", spiralPreset_[1]);
      ask.value[0] = FormatC("%d", spiralPreset_[0]);
      ask.value[1] = FormatC("%d", spiralPreset_[1]);
      if (Ask(ask) != platform::kIdOk) return false;
      const double a = ParseValue(ask.value[0]), b = ParseValue(ask.value[1]);
      // A range that starts before the series or runs backwards is asked again.
      if (!std::isfinite(a) || !std::isfinite(b) || a < scan_.seqFirst || b < a || a > INT32_MAX) continue;
      first_ = int32_t(a);
      // The last projection is held to count_ - 1. Example: count_ 1000, a = 10 and b = 2000 give
      // last 999 and count_ 990.
      const int32_t last = int32_t(std::min<double>(b, count_ - 1));
      if (last < first_) continue;
      count_ = last - first_ + 1;
      return true;
    }
  }

  // The prompts are preset from phantom_, which holds the file's or the registry's values or the
  // BallPhantom defaults.
  bool AskPhantom() {
    platform::ValuePromptRequest ask;
    ask.caption = "Automatic searching of the 3 balls";
    if (spiral_) ask.caption += "(spiral scan)";
    if (!scan_.CounterClockwise()) ask.caption += "(Clockwise rotation: reverse sequences)";
    ask.message = "Ball diameter, distances among the 3 balls are required.";
    const float values[4] = {phantom_.diameter, phantom_.distance12, phantom_.distance23, phantom_.distance13};
    const char* labels[4] = {"Ball diameter(%.1f microns): ", "Distance between #1(bottom) and #2(mid)(%.1f microns): ",
                             "Distance between #2(mid) and #3(top) (%.1f microns): ",
                             "Distance between #1(bottom) and #3(top) (%.1f microns): "};
    for (size_t i = 0; i < 4; ++i) {
      ask.showValue[i] = true;
      ask.label[i] = FormatC(labels[i], values[i]);
      ask.value[i] = FormatC("%.1f", values[i]);
    }
    const int32_t shown = host_.CurrentImage();
    ask.showCheck = {true, true, true, false};
    ask.checkText[0] = "Keep 3-ball info as default";
    ask.checkText[1] = "Disable automatic dynamic range";
    ask.checkText[2] = FormatC("Start from current projection (%d)", shown);
    double v[4];
    for (;;) {
      if (Ask(ask) != platform::kIdOk) return false;
      bool ok = true;
      // The && stops parsing at the first bad value; the prompt is then shown again anyway.
      for (size_t i = 0; i < 4; ++i) ok = ok && IsBallDimension(v[i] = ParseValue(ask.value[i]));
      if (ok && BallFitsProjections(v[0])) break;
    }
    // BallPhantom's order is the three distances and then the diameter, unlike the prompt's order.
    phantom_ = {float(v[1]), float(v[2]), float(v[3]), float(v[0])};
    // autoRange_ 0 means automatic ranging is off. Negative means renewal only after a failure and
    // positive means every 5 views, as NotFoundText and Advice read it.
    autoRange_ = ask.check[1] ? 0 : -5;
    if (ask.check[2]) {
      // From the image shown to the series' (or the spiral range's) last projection.
      const int32_t last = spiral_ ? first_ + count_ - 1 : host_.LastSequenceNumber();
      first_ = shown;
      // Example: shown 100, last 399 and step 2 give 299 / 2 + 1 = 150. A shown image past the
      // last one gives 0.
      count_ = std::max((last - shown) / Step() + 1, 0);
      // continued_ makes a first-try success append to the position file rather than start a new
      // one.
      continued_ = true;
    }
    if (ask.check[0]) {
      if (LoadSaveBallParameters(phantom_, false))
        MessageBox("Phantom info is saved as default.", "Attention");
      else
        MessageBox("Failed to save phantom info in registry. ", "Attention");
    }
    return true;
  }

  bool ShowFirstProjection() {
    if (!host_.ShowImage(first_)) return false;
    int32_t low = 0, high = 0;
    host_.GetWindow(low, high);
    const DisplayRows d = host_.ShownDisplay();
    window_ = DefaultSearchWindow(d.width, d.height);
    // Only when the current window's upper bound is above 65520 is a threshold searched over the
    // whole default window.
    if (high > 65520 &&
        FindBallThreshold(low, high, r_, host_.ShownHistogram(), 256, host_.ShownImage16(), &window_, 1, ""))
      host_.SetWindow(low, high);
    return true;
  }

  // Built anew for each search, so changes made by the prompts to limits_, window_ and autoRange_
  // reach the next search.
  BallSearchRequest Request(bool single) const {
    BallSearchRequest request;
    request.single = single;
    request.first = first_;
    request.count = count_;
    request.minPixels = limits_.minPixels;
    request.maxPixels = limits_.maxPixels;
    request.distances = std::array<float, 3>{phantom_.distance12, phantom_.distance23, phantom_.distance13};
    request.r = r_;
    request.window = window_;
    request.autoRange = autoRange_;
    request.diameter = phantom_.diameter;
    return request;
  }

  // The request is taken by value, so onSearch_ edits only the copy that FindBallPositions then
  // gets.
  int32_t Search(BallSearchRequest request, BallSearchResult& result) {
    if (onSearch_) onSearch_(request);
    return FindBallPositions(host_, scan_, request, result);
  }

  // The single test of the first projection, with the file's entries around it as further starts.
  int32_t TestFirst(BallSearchResult& result) {
    int32_t balls = Search(Request(true), result);
    if (balls == 3 || file_.empty() || !platform::PathExists(file_)) return balls;
    const DisplayRows d = host_.ShownDisplay();
    // The file's entries for this projection, the one a step before and the one a step after are
    // tried in that order. The first retry that finds 3 balls replaces the result; otherwise the
    // first search's count and result stand.
    for (int32_t index : {first_, first_ - Step(), first_ + Step()}) {
      const int32_t view = BallViewNumber(index, scan_.seqFirst, scan_.seqStep, scan_.totalViews, scan_.CounterClockwise());
      const auto entry = ReadBallEntry(file_, view, d.width, d.height);
      if (!entry) continue;
      BallSearchRequest request = Request(true);
      request.startPositions = entry;
      BallSearchResult retry;
      if (Search(request, retry) == 3) {
        result = retry;
        return 3;
      }
    }
    return balls;
  }

  std::string FoundText(const BallPositions& p) const {
    // The count is the literal 3, because this text is built only after all three balls are found.
    return FormatC("%d balls are found at at view %d: \n       (%.3f, %.3f), (%.3f, %.3f),(%.3f, %.3f) ", 3, first_,
                   p[0], p[1], p[2], p[3], p[4], p[5]);
  }

  void FindAndFollow() {
    BallSearchResult test;
    int32_t balls = TestFirst(test);
    if (balls == 3) {
      std::string text = FoundText(test.found);
      if (!AskToGoOn(text, false)) return;
      FollowAll(text, test.found, !continued_, true);
      return;
    }
    BallPositions start = test.found;
    // Once set, rough stays set, so a later Yes that changes the pixel limits still searches from
    // the typed positions.
    bool rough = false;  // the user gave rough positions: every later test starts from them
    for (;;) {
      // Yes leads to the pixel-limit prompt, No to the rough-position prompt, and Cancel ends the
      // command.
      const int answer = MessageBox(NotFoundText(balls, test.reason), kAttention, MsgButtons::kYesNoCancel);
      if (answer == platform::kIdCancel) return;
      if (answer == platform::kIdYes) {
        if (!AskPixelLimits()) return;
      } else if (!AskRoughPositions(start)) {
        return;
      } else {
        rough = true;
      }
      BallSearchRequest request = Request(true);
      if (rough) request.startPositions = start;
      // The result is reset so that a reason from the previous attempt does not reach the next
      // message.
      test = BallSearchResult{};
      balls = Search(request, test);
      if (balls != 3) continue;
      std::string text = FoundText(test.found);
      if (!AskToGoOn(text, true)) return;
      FollowAll(text, test.found, true, false);
      return;
    }
  }

  // The question before the full run; the rough-position route asks the other way round.
  bool AskToGoOn(std::string& text, bool afterHelp) {
    if (autoRange_ == 0) {
      return MessageBox(text + FormatC("\nContinue to retrieve for all %d projections starting from prj %d?", count_, first_),
                        kAttention, MsgButtons::kYesNo) == platform::kIdYes;
    }
    const char* question =
        afterHelp ? "\n\nAuto range is ON. Do you want to optimize the range every 5 projections? (Otherwise it will be "
                    "optimized only after a failure.) "
                  : "\n\nAuto range is ON. Do you want to renew range only after a failure? (Otherwise it will be "
                    "optimized every 5 projections.) ";
    const int answer = MessageBox(text + question, kAttention, MsgButtons::kYesNoCancel);
    if (answer == platform::kIdCancel) return false;
    const bool yes = answer == platform::kIdYes;
    // Yes means 5 (every 5 views) after help but -5 (after failure) on the first route, matching
    // the wording of each question.
    autoRange_ = afterHelp ? (yes ? 5 : -5) : (yes ? -5 : 5);
    return true;
  }

  // The text is taken by value and the outcome is appended to it. Completion runs after any search
  // that wrote its file, partial runs included.
  void FollowAll(std::string text, const BallPositions& start, bool newFile, bool withAdvice) {
    BallSearchRequest request = Request(false);
    request.startPositions = start;
    request.writeFile = true;
    request.newFile = newFile;
    BallSearchResult result;
    Search(request, result);
    if (result.writeFailed) {
      text += result.reason;
    } else if (result.doneCount >= count_) {
      text += "The ball positions have been found for all projections. \nCoordinates are saved in *_BallPos.txt";
    } else if (!withAdvice) {
      text += FormatC("Warning: Only %d of %d projections are processed correctly. \nCoordinates are saved in "
                      "*_BallPos.txt",
                      result.doneCount, count_);
    } else {
      text += FormatC("Warning: Only %d of %d projections are processed correctly. \nCoordinates (partial) are saved "
                      "in *_BallPos.txt",
                      result.doneCount, count_);
      text += "\n\nIf this interruption is not due to user cancel, you can try the following: ";
      text += Advice();
    }
    MessageBox(text, kAttention);
    if (!result.writeFailed) Complete();
  }

  void Complete() {
    BallCompletion completion;
    completion.ballFile = file_;
    completion.datasetFolder = platform::FolderOf(scan_.datasetPath);
    const std::string log = BallDatasetPrefix(scan_.datasetPath, scan_.digits) + ".log";
    // The log found without regard to case is used, else the built name as it stands.
    completion.datasetLog = platform::FindExistingNoCase(log).value_or(log);
    completion.acq = scan_.acq;
    completion.firstProjection = first_;
    completion.valueDialog = host_.ValueDialog();
    if (const std::string failure = CompleteBallPositionFile(completion); !failure.empty())
      MessageBox(failure, kAttention);
  }

  // Pieces of text joined one by one.
  static std::string Join(std::initializer_list<std::string_view> pieces) {
    std::string text;
    for (std::string_view piece : pieces) text.append(piece);
    return text;
  }

  std::string Advice() const {
    const std::string_view again =
        "\n     Or, you may quit, stay at this projection, adjust the dynamic range so that the 3 balls are clearly "
        "isolated;";
    // The advice follows the sign of autoRange_, the same reading as in NotFoundText.
    if (autoRange_ != 0) {
      const bool afterFailure = autoRange_ < 0;
      const std::string head =
          FormatC("\n\n--- Automatic ranging was ON (%s). ", afterFailure ? "Only after failure" : "Every 5 views");
      return Join({head,
                   afterFailure ? "\n     You may try again, but allow to adjust every 5 views. "
                                : "\n     You may try again, but allow to adjust only after fauilure. ",
                   again,
                   "then launch the retrival process again, disable the automatic range, require to start from "
                   "current projection.  This procedure can be repeated untill all projections are done."});
    }
    return Join({"\n\n--- Automatic ranging was OFF. ",
                 "\n     You may go to the first projection, adjust the dynamic range so that the 3 balls are clearly "
                 "isolated; then launch the retrival process with auto range ON. ",
                 "\n     As soon as the 3 balls can be found in the first projection, subsequent auto-range can be "
                 "performed locally and it works more robust. ",
                 again,
                 "then launch the retrival process again, but require to start from current projection.  This "
                 "procedure can be repeated untill all projections are done."});
  }

  std::string NotFoundText(int32_t balls, const std::string& reason) const {
    int32_t low = 0, high = 0;
    host_.GetWindow(low, high);
    const char* range = autoRange_ == 0 ? "off" : autoRange_ > 0 ? "on (every 5 views)" : "on (initial and then in case of failure)";
    const std::string found = FormatC("\nThe searching procedure has found %d balls instead of 3. %s", balls, reason.c_str());
    const std::string window = FormatC("\nThe image dynamic range is set at [%d, %d]. The automatic range is set %s.",
                                       low, high, range);
    const std::string limits =
        FormatC("\nThe valid number of pixels per ball is set at [%d, %d]. This is based on the ball diameter (%.2f "
                "microns), the scanning geometry and extra margins.",
                limits_.minPixels, limits_.maxPixels, phantom_.diameter);
    const std::string rough = FormatC("\nOr specify the rough positions of the 3 balls in proj %d.", first_);
    return Join({found, window, limits, "\nPlease check if the ball diameter and image pixel size are more or less correct.",
                 "\nChanging dynamic range, automatic range option may help too.",
                 "\n\nYou can specify a different pixel range.", rough,
                 "\n\nAnswer YES to  change the valid number of pixels per ball.",
                 "\nAnswer NO to give the rough positions of the 3 balls in the first projection.",
                 "\nAnswer CANCEL to quit (so that you can try again with different dynamic range, ball diameter, "
                 "etc...)."});
  }

  bool AskPixelLimits() {
    const DisplayRows d = host_.ShownDisplay();
    // Typed values above the image's pixel count are asked again.
    const double most = double(d.width) * d.height;
    for (;;) {
      platform::ValuePromptRequest ask;
      ask.caption = "User input";
      ask.message = FormatC("Current criteria, valid number pixels per ball: [%d, %d]", limits_.minPixels, limits_.maxPixels);
      ask.showValue = {true, true, false, false};
      ask.label[0] = FormatC("Minimum number pixels per ball(%d): ", limits_.minPixels);
      ask.label[1] = FormatC("Maximum number pixels per ball(%d): ", limits_.maxPixels);
      ask.value[0] = FormatC("%d", limits_.minPixels);
      ask.value[1] = FormatC("%d", limits_.maxPixels);
      if (Ask(ask) != platform::kIdOk) return false;
      const double a = ParseValue(ask.value[0]), b = ParseValue(ask.value[1]);
      // A minimum below 1 is 1; a maximum below the minimum is five times the minimum.
      if (!std::isfinite(a) || !std::isfinite(b) || a > most || b > most) continue;
      limits_.minPixels = std::max(platform::FloatToInt<int32_t>(a), 1);
      // Example: 200 and 150 give a minimum of 200 and a maximum of 1000; 0 and 0 give 1 and 5.
      limits_.maxPixels = b < limits_.minPixels ? int32_t(std::min<int64_t>(5 * int64_t{limits_.minPixels}, INT32_MAX))
                                                : platform::FloatToInt<int32_t>(b);
      return true;
    }
  }

  bool AskRoughPositions(BallPositions& start) {
    const DisplayRows d = host_.ShownDisplay();
    for (;;) {
      platform::ValuePromptRequest ask;
      ask.caption = FormatC("User input: rough ball positions in projection %d", first_);
      ask.message = FormatC("Tip: start another copy of Pallaskop, scroll to proj %d, move cursor into balls and read its "
                            "coordinates.",
                            first_);
      const char* rows[3] = {"Bottom ball position(x,y): %d %d ", "Central ball position(x,y): %d %d ",
                             "Top ball position(x,y): %d %d "};
      for (size_t b = 0; b < 3; ++b) {
        // The prompts are preset from the previous search's positions, rounded to whole pixels.
        const int32_t x = platform::FloatToInt<int32_t>(start[2 * b]), y = platform::FloatToInt<int32_t>(start[2 * b + 1]);
        ask.showValue[b] = true;
        ask.label[b] = FormatC(rows[b], x, y);
        ask.value[b] = FormatC("%d %d", x, y);
      }
      ask.showCheck[0] = true;
      ask.checkText[0] = "Disable automatic dynamic range";
      ask.check[0] = autoRange_ == 0 ? 1 : 0;
      if (Ask(ask) != platform::kIdOk) return false;
      BallPositions p{};
      bool inside = true;
      for (size_t b = 0; b < 3; ++b) {
        double x = 0, y = 0;
        // A pair that does not parse becomes (0, 0), which still lies inside the image.
        if (!ParsePair(ask.value[b], x, y) || !platform::FitsFloat(x) || !platform::FitsFloat(y)) x = y = 0;
        p[2 * b] = float(x), p[2 * b + 1] = float(y);
        // Inside the image as stored, in single precision.
        inside = inside && p[2 * b] >= 0 && p[2 * b + 1] >= 0 && p[2 * b] < float(d.width) && p[2 * b + 1] < float(d.height);
      }
      if (!inside) continue;
      // Swaps the bottom and top entries when the top ball's y is smaller, so p[1] <= p[5]
      // afterwards.
      if (p[5] < p[1]) std::swap(p[0], p[4]), std::swap(p[1], p[5]);
      start = p;
      // The search window spans 8 radii beyond the outer balls and keeps 10 pixels from the image
      // edges. Example: r_ 5 and p[1] 30 give bottom max(10, -10) = 10.
      window_.bottom = std::max(10, platform::FloatToInt<int32_t>(p[1]) - 8 * r_);
      window_.top = std::min(d.height - 11, platform::FloatToInt<int32_t>(p[5]) + 8 * r_);
      autoRange_ = ask.check[0] ? 0 : -5;
      if (autoRange_ != 0) RangeAround(p);
      return true;
    }
  }

  void RangeAround(const BallPositions& p) {
    const DisplayRows d = host_.ShownDisplay();
    const SearchWindow whole = DefaultSearchWindow(d.width, d.height);
    std::array<SearchWindow, 3> windows;
    for (size_t b = 0; b < 3; ++b) {
      const int32_t x = platform::FloatToInt<int32_t>(p[2 * b]), y = platform::FloatToInt<int32_t>(p[2 * b + 1]);
      // Each ball gets a square of 4 radii around its typed position, clamped into the default
      // window.
      windows[b] = ClampWindow({x - 4 * r_, y + 4 * r_, x + 4 * r_, y - 4 * r_}, whole);
    }
    const std::string prefix = BallDatasetPrefix(scan_.datasetPath, scan_.digits);
    // The histogram file name holds the shown view and the three balls' x values; there is no name
    // when the dataset has no prefix.
    const std::string csv = prefix.empty() ? std::string()
                                           : FormatC("%s_view%d_%d_%d_%d_Hist.csv", prefix.c_str(), host_.CurrentImage(),
                                                     platform::FloatToInt<int32_t>(p[0]), platform::FloatToInt<int32_t>(p[2]),
                                                     platform::FloatToInt<int32_t>(p[4]));
    int32_t low = 0, high = 0;
    if (FindBallThreshold(low, high, r_, host_.ShownHistogram(), 256, host_.ShownImage16(), windows.data(), 3, csv))
      host_.SetWindow(low, high);
  }

  ICalibrationHost& host_;
  // A reference to the caller's function, which may be empty.
  const std::function<void(BallSearchRequest&)>& onSearch_;
  BallScan scan_;
  std::string file_;
  BallPhantom phantom_;
  // first_ is the first projection's sequence number and count_ the number of projections to
  // search.
  int32_t first_ = 0, count_ = 0;
  bool spiral_ = false, continued_ = false;
  std::array<int32_t, 2> spiralPreset_{};
  double ps_ = 0;
  int32_t r_ = 0;
  BallPixelLimits limits_;
  // Starts as -5, on with renewal only after a failure, until a prompt changes it.
  int32_t autoRange_ = -5;
  SearchWindow window_;
};

}  // namespace

// No state is kept between calls: each run rereads the scan and the files.
void RunBallCalibration(ICalibrationHost& host, const std::function<void(BallSearchRequest&)>& onSearch) {
  Calibration(host, onSearch).Run();
}
