// The enabling and ticking rules of the commands that the main frame and the framework own, as pure
// functions of a snapshot of the program's state. The frame takes the snapshot each time it updates
// its menus and toolbar; nothing of the states is stored.
#pragma once

#include <cstdint>
#include <string>

struct CommandSnapshot {
  // ---- document ----
  bool hasDocument = false;
  bool loaded3D = false;
  int32_t reading = 0;  // ReadingFlag
  int32_t busy = 0;     // WorkerBusy
  int32_t mode = 0;     // ViewingMode
  bool comparison = false;
  bool coronalShown = false;
  bool sagittalShown = false;
  bool orthogonalViews = false;  // the three-view flag set with the load range
  int32_t loadedSlices = 0;
  int32_t filesFound = 0;
  int32_t images = 0;  // iTotalSeq
  int32_t datasetType = 0;
  size_t pathLength = 0;
  std::string extension;     // of the dataset path, without the dot
  bool timeBinName = false;  // the file name holds a "~%04d~" segment
  int32_t listMode = 0;      // the acquisition record's list-mode value
  bool linkOn = false;
  bool shadow3D = false;  // "Enable 3D viewing for shadow images"
  bool rgb3D = false;     // "Enable 3D viewing for RGB images"
  int32_t singleVoi = 0;
  bool overlay = false;
  bool engineering = false;
  bool thermalShift = false;
  // ---- view ----
  bool traHighlighted = false;
  bool corHighlighted = false;
  bool sagHighlighted = false;
  // ---- frame ----
  bool animating = false;
  bool multiVoiVisible = false;
  bool imageControlVisible = false;
  bool navigatorVisible = false;
  bool profileVisible = false;
  bool registration2DVisible = false;
  bool registration3DVisible = false;
  bool registration2DBusy = false;
  bool registration3DBusy = false;
  bool statusBarVisible = false;
  bool toolBarVisible = false;

  bool AnyHighlighted() const { return traHighlighted || corHighlighted || sagHighlighted; }
};

// What an update handler decides. `decided` false leaves the item as it is.
struct CommandUpdate {
  bool decided = false;
  bool enabled = false;
  bool checked = false;
};

// The rule of a frame- or framework-owned command; undecided for ids that have none.
CommandUpdate FrameCommandUpdate(int32_t id, const CommandSnapshot& s);
