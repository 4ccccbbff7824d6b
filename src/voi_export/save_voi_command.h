// The Save-VOI command ("Select a VOI to Save ... "): makes sure the VOI is shown, runs the options
// dialog, frees the document's volume in memory for the job when it can (to pages and back), calls the
// reslicing engine once or once per gate, runs the after-saving action and restores the volume.
//
// What the command needs of the frame and the view is SaveVoiCommandHost; the frame implements it over
// its widgets, tests record it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rect_types.h"
#include "voi_export/model/save_voi_options.h"
#include "voi_export/voi_reslice.h"

class CPallaskopDoc;
class QWidget;

class SaveVoiCommandHost {
 public:
  virtual ~SaveVoiCommandHost() = default;
  virtual bool AnimationRunning() = 0;
  virtual void StopAnimation() = 0;  // without a pause
  // The frame's first step of every open (a running animation stopped, the frame settled), taken before
  // a 2D series is reopened for 3D viewing.
  virtual void StopAnimationBeforeOpen() = 0;
  virtual bool HasView() = 0;
  // The VOI boxes the view draws: the transaxial pane's (rows of the pane, bottom exclusive) with its
  // image height, and the coronal pane's with its height (the slices shown). False without boxes.
  virtual bool VoiBoxes(IRect& transaxial, int32_t& transaxialHeight, IRect& coronal, int32_t& coronalHeight) = 0;
  virtual void ApplyDisplaySettings() = 0;
  virtual void SetVoiRects(int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t z0, int32_t z1) = 0;
  virtual bool IsMultiVoiPaneVisible() = 0;
  virtual void HideMultiVoiPane() = 0;
  // Runs the options dialog modally; true on OK.
  virtual bool RunOptionsDialog(voi::SaveVoiOptions& options, voi::SaveVoiOkHost& okHost) = 0;
  // The engine (tests record the jobs).
  virtual int32_t Reslice(CPallaskopDoc& doc, const VoiResliceJob& job) { return ResliceAndSaveVoi(doc, job); }
  // Loads the dataset for 3D viewing again (the frame's "Load For 3D Viewing").
  virtual void ReloadFor3D() = 0;
  virtual void RedrawFrame() = 0;
  virtual QWidget* Owner() = 0;
};

// The handler of command 32810.
void OnSelectVoiToSave(CPallaskopDoc* doc, SaveVoiCommandHost& host);
// The body: orientation 0 TRA, 1 COR, 2 SAG; `name` (folder and prefix) proposed for the output, or
// empty for the name the dialog builds; `replacing`: earlier files of `name` the user already agreed to
// replace (they go with the save's commit).
void SaveVoiWithDialog(CPallaskopDoc& doc, SaveVoiCommandHost& host, uint8_t orientation, const std::string& name,
                       const ReplacedFiles& replacing = {});

// OK's checks over the document: folders, the own-source check, the listing of earlier output files.
class DocumentSaveVoiOkHost : public voi::SaveVoiOkHost {
 public:
  explicit DocumentSaveVoiOkHost(CPallaskopDoc& doc) : doc_(doc) {}
  bool FolderExists(const std::string& folder) override;
  int MakeFolder(const std::string& folder) override;
  bool OutputHitsSource(const std::string& outputName) override;
  std::vector<std::string> OutputFiles(const std::string& outputName, const std::string& extension,
                                       int8_t digits) override;
  // Removes the folders made here that a save left empty (a failed or cancelled one); never another.
  void RemoveEmptyFoldersMade();

 private:
  CPallaskopDoc& doc_;
  std::vector<std::string> madeFolders_;
};

// The intensity window of a save: [lo, hi] of the source's values that the output's 0 and full scale
// stand for. `retain` keeps the full range.
struct SaveWindow {
  uint16_t low = 0, high = 0;
};
SaveWindow ComputeSaveWindow(bool sixteenBit, bool retain, float displayLow, float displayHigh, int32_t windowLow,
                             int32_t windowHigh);
