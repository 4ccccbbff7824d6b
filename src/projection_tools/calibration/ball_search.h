// Following the three balls of a 3-ball calibration scan through its projections (FindBallPositions)
// over what the program shows: each projection is loaded and shown through the host, and the 8-bit
// display that the current intensity window makes of it is what the search looks at.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "dataset/acquisition_record.h"
#include "imaging/image.h"
#include "projection_tools/calibration/ball_geometry.h"
#include "projection_tools/calibration/ball_position_file.h"
#include "projection_tools/calibration/working_image.h"

// What the search asks of the program: the document and its 2D pane.
class IBallSearchHost {
 public:
  virtual ~IBallSearchHost() = default;
  // The dataset is shown one image at a time.
  virtual bool ShowsSingleImages() const = 0;
  // Loads and shows image `index` (a sequence number); false when it fails.
  virtual bool ShowImage(int32_t index) = 0;
  // The shown 8-bit display (empty when there is none), the shown 16-bit image (null when the image
  // is not 16-bit; rows as the display's) and the 256-bin histogram of the shown image (or null).
  virtual DisplayRows ShownDisplay() = 0;
  virtual const CImg16* ShownImage16() = 0;
  virtual const uint32_t* ShownHistogram() = 0;
  // The display window, 0..65535.
  virtual void GetWindow(int32_t& low, int32_t& high) = 0;
  virtual void SetWindow(int32_t low, int32_t high) = 0;
  // The progress dialog: opened, its text and percentage, whether Stop was pressed, closed.
  virtual void OpenProgress(const std::string& caption) = 0;
  virtual void SetProgress(const std::string& text, int32_t percent) = 0;
  virtual bool StopRequested() = 0;
  virtual void CloseProgress() = 0;
};

// The dataset values a search reads.
struct BallScan {
  std::string datasetPath;
  int32_t digits = 4;
  int32_t seqFirst = 0, seqStep = 1, totalViews = 0;
  AcquisitionRecord acq{};
  bool CounterClockwise() const { return acq.rotationDirection == 1; }
  bool MicroXrf() const { return acq.microXrfMode != 0; }
};

struct BallSearchRequest {
  bool single = false;     // the projection `first` only
  int32_t first = 0;       // sequence number of the first projection
  int32_t count = 1;       // projections, in steps of the series
  int32_t minPixels = 0, maxPixels = 0;
  bool noResultBox = true;
  std::optional<std::array<float, 3>> distances;
  bool writeFile = false;
  int32_t r = 1;  // ball radius in pixels
  std::optional<BallPositions> startPositions;
  std::optional<SearchWindow> window;
  int32_t autoRange = 0;  // 0 off, 5 every 5 views and after a failure, -5 after a failure only
  bool newFile = true;
  float diameter = 1000.0f;
  // Sees every working image before it is searched (tests keep them).
  std::function<void(int32_t index, const CImg8& working)> onWorkingImage;
};

struct BallSearchResult {
  std::string reason;
  int32_t doneCount = 0;
  BallPositions found{};
  bool writeFailed = false;
};

// The number of balls found in the last projection searched.
int32_t FindBallPositions(IBallSearchHost& host, const BallScan& scan, const BallSearchRequest& request,
                          BallSearchResult& result);
