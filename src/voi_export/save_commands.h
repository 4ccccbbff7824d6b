// The save commands of the main frame: the coronal, sagittal and transaxial images of the loaded volume
// (or the 2D series, or the overlay) as a new dataset, and the view on show as one image. Each checks
// the document's state, proposes a stem and title, lets the user choose in the save dialog and hands the
// work to the export routines (exports.h).
#pragma once

#include <string>

#include "voi_export/model/export_rules.h"
#include "voi_export/model/replaced_files.h"

class CPallaskopDoc;
class QWidget;

// What the save commands need of the frame.
class SaveCommandFrame {
 public:
  virtual ~SaveCommandFrame() = default;
  virtual CPallaskopDoc* Document() = 0;
  // Stops a running animation and waits 1000 ms (the dataset commands).
  virtual void SettleAnimation() = 0;
  // The Save-VOI command with the orientation and the stem, offered when a rotated volume does not fit
  // in memory, with the earlier files the user agreed to replace for that stem. Without it the offer
  // ends as Cancel.
  virtual void SaveVoiWithDialog(SaveOrientation /*orientation*/, const std::string& /*stem*/,
                                 const ReplacedFiles& /*replacing*/) {}
};

// Commands 32804 (coronal), 32808 (sagittal), 32855 (transaxial).
void OnSaveDataset(SaveCommandFrame& frame, SaveOrientation orientation);
// Commands 32802 (coronal), 32806 (sagittal), 32857 (transaxial).
void OnSaveSingleImage(SaveCommandFrame& frame, SaveOrientation orientation);

// The folder and prefix of the new files: the current image's, or for a binned dataset the prefix of
// the bin on display.
std::string SaveFolderAndPrefix(const CPallaskopDoc& doc, bool binned);
// The bin index of the bin on display by the per-bin table (outside 2D); -1 for the name's own.
int32_t BinIndexOnDisplay(const CPallaskopDoc& doc);
