/*
 * Runs the 3-ball search over a series of projections. Each projection is shown through the host
 * and turned into an 8-bit working image. That image is searched across the whole window when no
 * centres are known, or around the centres of the previous projection otherwise. Found centres
 * carry forward in known_, and the first projection without exactly three balls ends the run. With
 * writeFile, the header is written before the first image, an entry is written per view, and
 * "Number of views" is rewritten when the run ends early. A histogram-based retune of the
 * intensity window changes the display that the next working image is built from.
 */
#include "projection_tools/calibration/ball_search.h"

#include <algorithm>
#include <cmath>

#include "dataset/settings.h"
#include "platform/float_convert.h"
#include "platform/numbers.h"
#include "platform/prompts.h"
#include "projection_tools/calibration/ball_blob.h"
#include "projection_tools/calibration/ball_threshold.h"

namespace {

using platform::FloatToInt;
using platform::FormatC;

constexpr const char* kProgressCaption = "Find ball positions from a 3-ball calibration scan";

// A coordinate of 0 or below marks an unknown ball, so start positions are used only when all six
// are positive.
bool AllKnown(const BallPositions& p) {
  return std::all_of(p.begin(), p.end(), [](float v) { return v > 0; });
}

class BallSearch {
 public:
  BallSearch(IBallSearchHost& host, const BallScan& scan, const BallSearchRequest& request, BallSearchResult& result)
      : host_(host), scan_(scan), req_(request), out_(result) {}

  // The result is cleared in every case; 0 is returned without any progress dialog when the
  // dataset is not shown one image at a time.
  int32_t Run() {
    out_ = BallSearchResult{};
    if (!host_.ShowsSingleImages()) return 0;
    host_.OpenProgress(kProgressCaption);
    host_.SetProgress("Busy at projection 0 ..... 0% done", 0);
    const int32_t balls = Follow();
    host_.CloseProgress();
    return balls;
  }

 private:
  // A step below 1 is taken as 1, so indices always advance.
  int32_t Step() const { return std::max(scan_.seqStep, 1); }
  // A single test searches exactly one projection; a negative count searches none.
  int32_t Count() const { return req_.single ? 1 : std::max(req_.count, 0); }
  int32_t ViewOf(int32_t index) const {
    return BallViewNumber(index, scan_.seqFirst, scan_.seqStep, scan_.totalViews, scan_.CounterClockwise());
  }

  int32_t Follow() {
    small_ = IsSmallBallScanner(scan_.acq.scannerLabel);
    if (req_.startPositions && AllKnown(*req_.startPositions)) known_ = req_.startPositions;
    // The header is written before any image is shown; if it cannot be written, nothing is
    // searched.
    if (req_.writeFile && !StartFile()) return 0;
    maxK_ = BallUpperPixelLimit(req_.minPixels, req_.maxPixels);
    // side_ is twice the side of a square of maxPixels, and probes_ are quarters of side_/6. For
    // example, maxPixels 400 gives side_ 40 and probes from 6 × 0.25, 0.5, 0.75 and 1.0.
    side_ = 2 * FloatToInt<int32_t>(std::sqrt(double(std::max(req_.maxPixels, 0))));
    for (size_t j = 0; j < 4; ++j) probes_[j] = FloatToInt<int32_t>((side_ / 6) * (0.25 * double(j + 1)));

    int32_t balls = 0;
    const int32_t count = Count();
    for (int32_t k = 0; k < count; ++k) {
      if (host_.StopRequested()) break;
      const int32_t index = req_.first + k * Step();
      // The percentage is computed in 64 bits, so k*100 cannot overflow on long series.
      host_.SetProgress(FormatC(" Busy at projection %d ..... %d%% done", index, int32_t(int64_t{k} * 100 / count)),
                        int32_t(int64_t{k} * 100 / count));
      if (!host_.ShowImage(index) || !TakeGeometry()) {
        host_.SetProgress(FormatC(" Failed to read image at %d...", index), int32_t(int64_t{k} * 100 / count));
        break;
      }
      // Taken before the search because SearchProjection and TuneWindow can set known_ themselves;
      // it decides whether a failure is reported as a lost ball or a wrong start.
      const bool hadKnown = known_.has_value();
      balls = SearchProjection(index, k);
      // Only exactly three balls count, and their centres become the start of the next
      // projection's search.
      if (balls == 3) {
        if (req_.writeFile && !WriteEntry(ViewOf(index), text_)) break;
        ++out_.doneCount;
        out_.found = found_;
        known_ = found_;
        continue;
      }
      // A failed view still gets an entry, carrying the failure text in place of coordinates.
      if (req_.writeFile) {
        const std::string value = hadKnown ? FormatC("Failed at view %d: %d balls found at %s", index, balls, text_.c_str())
                                           : text_ + " Wrong position! ";
        if (hadKnown) out_.reason += value;
        if (!WriteEntry(ViewOf(index), value)) break;
      }
      // The run ends at the first failure, so no later projection is searched from stale centres.
      known_.reset();
      break;
    }
    // The header announced every requested projection; when fewer were done, the count is
    // rewritten from the entries in the file.
    if (req_.writeFile && !out_.writeFailed && out_.doneCount < count) CorrectNumberOfViews(count);
    if (req_.single && !req_.noResultBox) ShowResult(balls);
    return balls;
  }

  // The image's size and the search window, once the first projection is shown.
  bool TakeGeometry() {
    const DisplayRows d = host_.ShownDisplay();
    if (!d.pixels || d.width <= 0 || d.height <= 0) return false;
    // The window is recomputed only when the image size changes, so a window from start positions
    // is set at the first projection and kept.
    if (width_ == d.width && height_ == d.height) return true;
    width_ = d.width, height_ = d.height;
    whole_ = DefaultSearchWindow(width_, height_);
    window_ = req_.window ? ClampWindow(*req_.window, whole_) : whole_;
    if (req_.startPositions) {
      const BallPositions& p = *req_.startPositions;
      // The rows span ball 1's y minus 8r to ball 3's y plus 8r, kept 10 pixels inside the image.
      // For example, r 5 with y 100 and 300 gives rows 60 to 340.
      const int32_t r8 = 8 * req_.r;
      window_ = {10, std::min(height_ - 11, FloatToInt<int32_t>(p[5]) + r8), width_ - 11,
                 std::max(10, FloatToInt<int32_t>(p[1]) - r8)};
    }
    return true;
  }

  bool StartFile() {
    file_ = BallPositionFilePath(scan_.datasetPath, scan_.digits);
    const int32_t count = Count();
    BallFileHeader header;
    header.totalViews = scan_.totalViews;
    header.counterClockwise = scan_.CounterClockwise();
    header.distances = req_.distances;
    header.diameter = req_.diameter;
    header.spiralStart = req_.first;
    // The spiral range spans the requested projections: first 20, count 5 and step 2 give 20 to
    // 28.
    header.spiralLast = req_.first + (count - 1) * Step();
    start_ = req_.first;
    if (!req_.newFile && !file_.empty())
      start_ = ContinuedStartIndex(file_, req_.first, scan_.seqFirst, scan_.seqStep, scan_.totalViews,
                                   scan_.CounterClockwise());
    header.startingView = start_;
    // The view count covers entries kept from before plus the requested ones: start 10, first 20,
    // step 2 and count 5 give 5 + 5 = 10.
    header.numberOfViews = (req_.first - start_) / Step() + count;
    if (WriteBallFileHeader(file_, scan_.acq, header, req_.newFile)) return true;
    Failed();
    return false;
  }

  void Failed() {
    // This flag makes Follow skip the final view-count correction.
    out_.writeFailed = true;
    out_.reason += FormatC("\nFailed writing file: %s.", file_.c_str());
  }

  bool WriteEntry(int32_t view, const std::string& text) {
    if (WriteBallEntry(file_, view, text)) return true;
    Failed();
    return false;
  }

  void CorrectNumberOfViews(int32_t count) {
    const int32_t views = CountViewsWithEntries(file_, start_, req_.first + out_.doneCount * Step(),
                                                req_.first + count * Step(), scan_.seqFirst, scan_.seqStep,
                                                scan_.totalViews, scan_.CounterClockwise());
    if (!WriteIniInt(file_, kBallCalibrationSection, "Number of views", views)) Failed();
  }

  // Up to two attempts; the second with a new intensity window.
  int32_t SearchProjection(int32_t index, int32_t k) {
    int32_t balls = 0;
    for (int32_t attempt = 0; attempt < 2; ++attempt) {
      // The window is retuned on the second attempt, and also on every autoRange-th projection
      // after the first when autoRange is positive. A negative autoRange retunes only on the
      // retry; 0 returns after one attempt.
      const bool range = attempt == 1 || (req_.autoRange > 0 && k >= 1 && k % req_.autoRange == 0);
      if (req_.autoRange != 0 && range) TuneWindow(index, k, attempt);
      // Built after any SetWindow above, so a retuned range takes effect in this same attempt.
      if (!BuildWorkingImage(host_.ShownDisplay(), scan_.MicroXrf(), work_)) return 0;
      if (req_.onWorkingImage) req_.onWorkingImage(index, work_);
      if (!scan_.MicroXrf()) before_ = work_;  // the measurements clear what they took
      text_.clear(), detail_.clear();
      found_ = {};
      const bool atKnown = known_.has_value();
      // Read after TuneWindow, which may just have set known_ from the file's previous entry.
      balls = atKnown ? SearchAtKnown() : SearchWhole();
      if (req_.single && !atKnown) {
        if (balls == 3) {
          detail_ += FormatC("\nNumber of balls found: %d. ", balls);
        } else {
          out_.reason += FormatC("\nBalls found at:    %s.", text_.c_str());
          out_.reason += FormatC("\nMore detailed info:    %s.\n", detail_.c_str());
        }
      }
      if (balls == 3) {
        // A single test with the automatic range optimises the range around the balls and looks again.
        if (attempt == 0 && req_.single && req_.autoRange != 0 && !req_.writeFile) {
          // The second attempt retunes the window around these balls and searches from them; its
          // count is what is returned.
          known_ = found_;
          continue;
        }
        return balls;
      }
      if (req_.autoRange == 0) return balls;
    }
    return balls;
  }

  void TuneWindow(int32_t index, int32_t k, int32_t attempt) {
    // In a written series, the previous view's stored entry supplies the centres when none are
    // known. For the first projection this is its own entry from an earlier run, and it switches
    // this attempt to the search at known positions.
    if (!known_ && Count() > 1 && req_.writeFile) {
      const int32_t previous = k == 0 ? index : index - Step();
      const auto entry = ReadBallEntry(file_, ViewOf(previous), width_, height_);
      if (entry && AllKnown(*entry)) known_ = entry;
    }
    int32_t low = 0, high = 0;
    if (known_) {
      const BallPositions& p = *known_;
      std::array<SearchWindow, 3> windows;
      for (size_t b = 0; b < 3; ++b) {
        // Each ball gets a square of ±4r pixels around its centre, clamped to the image, so the
        // histogram covers the balls' surroundings only.
        const int32_t x = FloatToInt<int32_t>(p[2 * b]), y = FloatToInt<int32_t>(p[2 * b + 1]), d = 4 * req_.r;
        windows[b] = ClampWindow({x - d, y + d, x + d, y - d}, whole_);
      }
      const std::string prefix = BallDatasetPrefix(scan_.datasetPath, scan_.digits);
      std::string csv;
      if (!prefix.empty())
        csv = FormatC("%s_view%d_%d_%d_%d_%d_%d_%dHist.csv", prefix.c_str(), index, FloatToInt<int32_t>(p[0]),
                      FloatToInt<int32_t>(p[1]), FloatToInt<int32_t>(p[2]), FloatToInt<int32_t>(p[3]),
                      FloatToInt<int32_t>(p[4]), FloatToInt<int32_t>(p[5]));
      // The display window changes only when a range was found.
      if (FindBallThreshold(low, high, req_.r, host_.ShownHistogram(), 256, host_.ShownImage16(), windows.data(), 3, csv))
        host_.SetWindow(low, high);
    } else if (attempt == 1) {
      if (FindBallThreshold(low, high, req_.r, host_.ShownHistogram(), 256, host_.ShownImage16(), &window_, 1, ""))
        host_.SetWindow(low, high);
    }
  }

  // Pixels outside the image read as 0, so probes may run past the edges.
  uint8_t At(int32_t x, int32_t y) const {
    return x < 0 || y < 0 || x >= width_ || y >= height_ ? 0 : work_.Row(y)[x];
  }

  // Every centre goes into text_, but only the first three are stored; a fourth ball raises the
  // count above 3, which counts as a failure.
  void Accept(int32_t& balls, float cx, float cy) {
    text_ += FormatC("  %.3f %.3f    ", cx, cy);
    if (balls < 3) found_[size_t(2 * balls)] = cx, found_[size_t(2 * balls + 1)] = cy;
    ++balls;
  }

  // Every pixel of the search window, row by row from the bottom: so the balls come in row order.
  int32_t SearchWhole() {
    BallBlobOptions o;
    o.minPixels = small_ ? req_.minPixels / 2 : req_.minPixels;
    o.maxPixels = req_.maxPixels;
    o.minAspect = 40;
    o.checkSize = true;
    const int32_t upper = BallUpperPixelLimit(o.minPixels, o.maxPixels);
    int32_t balls = 0;
    for (int32_t y = window_.bottom; y <= window_.top; ++y)
      for (int32_t x = window_.left; x <= window_.right; ++x) {
        // Each measured blob is cleared from work_, so a ball is measured once, from its first
        // pixel in scan order.
        if (work_.Row(y)[x] == 0) continue;
        float cx = 0, cy = 0;
        int32_t pixels = 0;
        const int32_t n = MeasureBallBlob(work_, cx, cy, {x, y}, o, &pixels);
        if (n > 0 && !TakenAsMeasured(cx, cy, n)) {
          detail_ += FormatC("\nBall at (%.3f, %.3f) with %d pixels is not clear of its surroundings!", cx, cy, n);
        } else if (n > 0) {
          Accept(balls, cx, cy);
          detail_ += FormatC("\nValid ball found at (%.3f, %.3f) with %d pixels!", cx, cy, n);
        } else if (n == 0 && pixels > o.minPixels / 2) {
          detail_ += FormatC("\nNo valid ball around (%d, %d): %d pixels ( not within [%d, %d]!", x, y, pixels,
                             o.minPixels, upper);
        } else if (n < 0) {
          // A negative result ends the whole-window search, keeping the balls accepted so far.
          detail_ += "\nFailed!";
          return balls;
        }
      }
    return balls;
  }

  int32_t SearchAtKnown() {
    int32_t balls = 0;
    const bool xrf = scan_.MicroXrf();
    // A ball not found is skipped, so later balls shift down in found_ and the count stays below
    // 3.
    for (size_t b = 0; b < 3; ++b) {
      IPoint s{std::clamp(FloatToInt<int32_t>((*known_)[2 * b]), 0, width_ - 1),
               std::clamp(FloatToInt<int32_t>((*known_)[2 * b + 1]), 0, height_ - 1)};
      // Micro-XRF starts always move to the fullest nearby column and row; other scans move only
      // when the last centre lies on background.
      if (xrf || At(s.x, s.y) == 0) s = NearbyStart(s, xrf);
      float cx = 0, cy = 0;
      BallBlobOptions o;
      IPoint origin;
      ISize size;
      if (xrf) {
        // The 200 × 200 window starts sqrt(maxPixels) before the start in x and y, kept inside the
        // image. For example, start (500, 300) with maxPixels 400 gives origin (480, 280).
        const int32_t back = FloatToInt<int32_t>(std::sqrt(double(std::max(req_.maxPixels, 0))));
        origin = {std::max(0, std::min(s.x - back, width_ - 201)), std::max(0, std::min(s.y - back, height_ - 201))};
        size = {200, 200};
        o.weighted = true;
      } else {
        origin = WindowOrigin(s);
        size = {side_, side_};
        o.minPixels = FloatToInt<int32_t>(req_.minPixels * (small_ ? 0.4 : 0.8));
        o.maxPixels = maxK_;
        o.checkSize = !small_;
      }
      o.windowOrigin = &origin;
      o.windowSize = &size;
      const int32_t n = MeasureBallBlob(work_, cx, cy, s, o);
      if (n > 0 && TakenAsMeasured(cx, cy, n)) Accept(balls, cx, cy);
    }
    return balls;
  }

  // The smoothed balls of a micro-XRF scan are taken as measured (no copy before the measurement is kept
  // for them); the others only when they stand clear.
  bool TakenAsMeasured(float cx, float cy, int32_t pixels) const {
    return scan_.MicroXrf() || StandsClear(cx, cy, pixels);
  }

  // A ball whose pixels run into others that the window let through (a dark background near the edge,
  // noise) is measured with them, and its centre is pulled off the ball. A centre is taken only when the
  // ball stands clear: next to nothing in a ring just outside the disc of its pixel count, and the
  // centroid of the disc's own pixels within 0.1 pixel of the measured centre.
  bool StandsClear(float cx, float cy, int32_t pixels) const {
    constexpr double kPi = 3.14159265358979323846;
    constexpr int32_t kStrayPixels = 2;
    // The radius is that of a disc with the blob's pixel count: 314 pixels give about 10, so own
    // pixels lie within 11 and the ring reaches 13.
    const double radius = std::sqrt(double(pixels) / kPi), inner = radius + 1.0, outer = radius + 3.0;
    const int32_t x0 = std::max(0, int32_t(std::floor(cx - outer))), x1 = std::min(width_ - 1, int32_t(std::ceil(cx + outer)));
    const int32_t y0 = std::max(0, int32_t(std::floor(cy - outer))), y1 = std::min(height_ - 1, int32_t(std::ceil(cy + outer)));
    int64_t own = 0, ring = 0;
    double sx = 0, sy = 0;
    // Reads before_, the working image as it was before the measurement cleared it.
    const auto set = [&](int32_t x, int32_t y) {
      return x >= 0 && y >= 0 && x < width_ && y < height_ && before_.Row(y)[x] != 0;
    };
    for (int32_t y = y0; y <= y1; ++y)
      for (int32_t x = x0; x <= x1; ++x) {
        const double d = std::hypot(x - double(cx), y - double(cy));
        // A hole in the ball counts as the measurement counts it.
        const bool hole = !set(x, y) && d <= inner &&
                          int(set(x - 1, y)) + int(set(x + 1, y)) + int(set(x, y - 1)) + int(set(x, y + 1)) >= 3;
        if (!set(x, y) && !hole) continue;
        if (d <= inner) {
          ++own, sx += x, sy += y;
        } else if (d <= outer) {
          ++ring;
        }
      }
    return own > 0 && ring <= kStrayPixels && std::hypot(sx / double(own) - cx, sy / double(own) - cy) <= 0.1;
  }

  // The start of a ball that moved off its last centre: the fullest column near it, then the fullest
  // row near that column.
  IPoint NearbyStart(IPoint s, bool xrf) const {
    // The column search reaches b pixels to each side: at least 20, and more when few views let a
    // ball move far. For example, width 1000 with 100 views gives 1000 × 1.5 / 50 = 30.
    const int32_t half = std::max(scan_.totalViews / 2, 1);
    const int32_t b = FloatToInt<int32_t>(std::max(20.0, width_ * 1.5 / half));
    const int32_t rows = xrf ? 100 : FloatToInt<int32_t>(std::sqrt(double(std::max(req_.minPixels, 0))));
    const int32_t y0 = std::max(s.y - rows, 0), y1 = std::min(s.y + rows, height_ - 1);
    const auto columnSum = [&](int32_t x) {
      int64_t sum = 0;
      for (int32_t y = y0; y <= y1; ++y) sum += work_.Row(y)[x];
      return sum;
    };
    int32_t bestX = s.x;
    int64_t best = columnSum(s.x);
    for (int32_t x = std::max(s.x - b, 0); x <= std::min(s.x + b, width_ - 1); ++x)
      if (const int64_t sum = columnSum(x); sum > best) best = sum, bestX = x;
    const int32_t across = xrf ? 100 : b;
    const int32_t x0 = std::max(bestX - across, 0), x1 = std::min(bestX + across, width_ - 1);
    int32_t bestY = s.y;
    // bestRow starts at 0, so a band of zeros leaves the start row unchanged.
    int64_t bestRow = 0;
    for (int32_t y = y0; y <= y1; ++y) {
      int64_t sum = 0;
      for (int32_t x = x0; x <= x1; ++x) sum += work_.Row(y)[x];
      if (sum > bestRow) bestRow = sum, bestY = y;
    }
    return {bestX, bestY};
  }

  // Left of the start (and below it) the first column (row) where the pixel and the probes across it
  // are all 0; the image's edge at the latest.
  IPoint WindowOrigin(IPoint s) const {
    const auto clearColumn = [&](int32_t x) {
      if (At(x, s.y)) return false;
      for (int32_t q : probes_)
        if (At(x, s.y - q) || At(x, s.y + q)) return false;
      return true;
    };
    const auto clearRow = [&](int32_t y) {
      if (At(s.x, y)) return false;
      for (int32_t q : probes_)
        if (At(s.x - q, y) || At(s.x + q, y)) return false;
      return true;
    };
    // The search starts one column and one row before the start and stops at index 0; the clear
    // column and row themselves become the origin.
    int32_t x = s.x - 1, y = s.y - 1;
    while (x > 0 && !clearColumn(x)) --x;
    while (y > 0 && !clearRow(y)) --y;
    return {std::max(x, 0), std::max(y, 0)};
  }

  void ShowResult(int32_t balls) {
    const std::string text =
        balls == 3 ? FormatC("Three balls are found in projection %d. \n %s ", req_.first, text_.c_str())
                   : FormatC("Failed. %d balls are found in projection %d. \n%s", balls, req_.first,
                             (known_ ? text_ : detail_).c_str());
    platform::MessageBox(text, "Attention!");
  }

  IBallSearchHost& host_;
  const BallScan& scan_;
  const BallSearchRequest& req_;
  BallSearchResult& out_;
  bool small_ = false;
  // The centres the next search starts from; when empty, the whole window is searched.
  std::optional<BallPositions> known_;
  std::string file_;
  int32_t start_ = 0;
  int32_t maxK_ = 0, side_ = 0;
  std::array<int32_t, 4> probes_{};
  int32_t width_ = 0, height_ = 0;
  SearchWindow whole_, window_;
  // work_ is measured and cleared; before_ keeps the uncleared copy that StandsClear reads.
  CImg8 work_, before_;
  std::string text_, detail_;
  BallPositions found_{};
};

}  // namespace

int32_t FindBallPositions(IBallSearchHost& host, const BallScan& scan, const BallSearchRequest& request,
                          BallSearchResult& result) {
  return BallSearch(host, scan, request, result).Run();
}
