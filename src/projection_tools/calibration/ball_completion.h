// Completing the ball-position file with the scanner's system values: from the file itself, from the
// scanner's system INI file in the dataset folder, or from the user. The scanner model is the first of
// the table (in its order) whose number the scanner name holds after its start.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "dataset/acquisition_record.h"
#include "platform/prompts.h"

struct BallCompletion {
  std::string ballFile;      // the ball-position file
  std::string datasetFolder; // where the system INI file is looked for (name without regard to case)
  std::string datasetLog;    // the dataset's log ("Type Of Scan", "Camera Type")
  AcquisitionRecord acq{};
  int32_t firstProjection = 0;
  std::function<int(platform::ValuePromptRequest&)> valueDialog;
};

// Writes section "Calibration parameters" keys of the matching model; nothing for other scanners.
// Every Cancel only stops asking. The keys go into the file in one replacement once every value is
// known: all of them or, when the file cannot be written, none. Returns empty, or the failure for the
// user: the file, the system's reason and every key with the value that is not in it.
std::string CompleteBallPositionFile(const BallCompletion& completion);
