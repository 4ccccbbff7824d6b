// The 3-ball calibration command: asks for the phantom, finds the three balls in a first projection
// (with the user's help when needed), follows them through the projections and writes the
// ball-position file. Prompts go through the prompt service; the value prompt's dialog is the host's.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/prompts.h"
#include "projection_tools/calibration/ball_search.h"

class ICalibrationHost : public IBallSearchHost {
 public:
  // A dataset is open.
  virtual bool HasDataset() const = 0;
  virtual int32_t ViewingMode() const = 0;
  // The sequence number of the image shown, and the series' last number.
  virtual int32_t CurrentImage() const = 0;
  virtual int32_t LastSequenceNumber() const = 0;
  virtual BallScan Scan() const = 0;
  // The pixel size that the first image's file header gives (micrometres; 0 or below without one).
  virtual double HeaderPixelSize() const = 0;
  // The dialog that shows a value prompt to a user (run only when no script answers).
  virtual std::function<int(platform::ValuePromptRequest&)> ValueDialog() = 0;
};

// The command; returns when it is done or cancelled. `onSearch` (tests) sees each search request.
void RunBallCalibration(ICalibrationHost& host,
                        const std::function<void(BallSearchRequest&)>& onSearch = nullptr);
