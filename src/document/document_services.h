// The services the document uses of the subsystems built on top of it: the application shell and
// preferences, VOI management, 2D registration and overlay, 3D registration and the projection tools.
// One interface per subsystem; each default does the least the document needs and is replaced by the
// subsystem when it is built (DocumentServices is handed to the document's constructor). New calls are
// added as virtual functions with a default body here, so a replacement overrides what it provides.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "document/overlay_setup.h"
#include "voi_export/model/voi_list.h"

class CPallaskopDoc;
class OrientationFrame;

// ---- application shell and preferences ----
class IShellServices {
 public:
  virtual ~IShellServices() = default;
  // The preferences store (document/preferences_store.h): reads registry section "Preferences" into the
  // document's preference fields, the gating values included, and resolves the temporary folder.
  virtual void ReadPreferences(CPallaskopDoc& doc);
  // Writes them back, the gating values excepted; "Keep 3D data in memory if possible" only with
  // `withKeepInMemory`.
  virtual void SavePreferences(CPallaskopDoc& doc, bool withKeepInMemory);
  // Records the opened dataset in the recent-files list (document/recent_files.h).
  virtual void UpdateRecentFiles(CPallaskopDoc& doc, const std::string& file, int8_t digits);
  // Starts program 2 (this one), 3 (Anavo) or 4 (Rendara) on a dataset: 0 started, 1 invalid index,
  // 2 dataset missing, 3 program missing, 4 not started; on failure `messages` is replaced by the reason.
  virtual int32_t LaunchProgram(CPallaskopDoc& doc, std::string& messages, int32_t programIndex,
                                const std::string& programFolder, const std::string& datasetPath,
                                const std::string& arguments);
  // Ends a link session (asking first with `confirm`); the link flag afterwards (non-zero: still linked).
  virtual int32_t StopLinkSession(CPallaskopDoc& doc, bool confirm);
};

// ---- VOI management and dataset export ----
class IVoiServices {
 public:
  virtual ~IVoiServices() = default;
  // Carries the document's own list into another load of its dataset: a VOI that lies outside the volume
  // is moved inside, never a reason to drop the list.
  virtual int32_t CopyVoiList(CPallaskopDoc& doc, const VoiList& source, VoiList& destination);
  // Takes the box drawn in the views into a VOI of the multi-VOI list (entry -1: the pane's current one),
  // selecting its row afterwards with `selectAfter`.
  virtual void UpdateVoiFromSelection(CPallaskopDoc& doc, int32_t entry, bool selectAfter);
  virtual bool ReadVoiFromLog(std::string& messages, const std::string& logFile, const float pixelSize[3],
                              int32_t origin[3], int32_t size[3], int32_t dims[3], OrientationFrame* orientation,
                              int kind);
  virtual bool WriteVoiToLog(std::string& messages, const std::string& logFile, const float pixelSize[3],
                             const int32_t origin[3], const int32_t size[3], const int32_t dims[3],
                             const OrientationFrame* orientation, int kind);
  virtual bool ReadVoiFromListFile(CPallaskopDoc& doc, std::string& messages, const std::string& path,
                                   const float pixelSize[3], int32_t origin[3], int32_t size[3], int32_t dims[3],
                                   OrientationFrame* orientation, int32_t index);
  virtual bool WriteVoiFile(CPallaskopDoc& doc, std::string& messages, const std::string& path,
                            const float pixelSize[3], const int32_t origin[3], const int32_t size[3],
                            const int32_t dims[3], const OrientationFrame* orientation);
  // Refills the 3D-distance pane's point list (highlighted row or -1).
  virtual void FillPointList(CPallaskopDoc& doc, int32_t highlightedRow);
  // The document's commands "Add a 3D-distance Reference Point" (32844) and the one that shows or hides
  // the "3D dist" pane (32863); without the pane they do nothing.
  virtual void OnAddDistancePoint(CPallaskopDoc& doc);
  virtual void OnViewDistancePoints(CPallaskopDoc& doc);
};

// ---- registration engine, 2D registration and image overlay ----
// Where the overlay's mask file of a name is written.
using OverlayMaskPlace = std::function<std::string(const std::string& name)>;

class IOverlayServices {
 public:
  virtual ~IOverlayServices() = default;
  // Shows the overlay dialog with a proposal of layers; true when the user accepted, `setup` and
  // `answer` then hold the dialog's set-up, its 3D choice and the slice it showed.
  virtual bool RunChannelOverlayDialog(CPallaskopDoc& /*doc*/, const OverlayProposal& /*proposal*/,
                                       OverlaySetup& /*setup*/, OverlayDialogAnswer& /*answer*/) {
    return false;
  }
  // Shows primary slice `slice` (negative: the current one) composed in the 2D pane. False with the
  // reasons in `messages` when it could not.
  virtual bool ShowOverlaySlice(CPallaskopDoc& doc, int32_t slice, std::string& messages);
  // Composes primary slices [first, end) of `setup` into `rgb` (one slice, rows of `stride` bytes; null:
  // a buffer of its own) and, with an output name, into bitmap files, with `masks` in "Regulate" also
  // into mask files: `masks` gives where the mask file of a name is written (a staging folder beside
  // it, say); null: no mask files. Non-zero when every slice was composed and written. Reader threads
  // call it.
  virtual int32_t ComposeOverlayImages(CPallaskopDoc& doc, std::string& messages, const OverlaySetup& setup,
                                       int32_t first, int32_t end, const std::string& outputName, uint8_t* rgb,
                                       size_t stride, const OverlayMaskPlace* masks);
};

// ---- 3D registration ----
class IRegistration3DServices {
 public:
  virtual ~IRegistration3DServices() = default;
  virtual int32_t LoadRegistrationRecord(CPallaskopDoc& doc, std::string& messages);
  virtual int32_t KeepRegistrationRecord(CPallaskopDoc& doc, std::string& messages);
};

// ---- projection-image tools ----
class IProjectionServices {
 public:
  virtual ~IProjectionServices() = default;
  // Clears the image-based sorting pane's curves.
  virtual void ResetGatingCurves(CPallaskopDoc& doc);
  virtual void UpdateGatingControls(CPallaskopDoc& doc);
  virtual uint8_t UpdateGatingDisplay(CPallaskopDoc& doc, int32_t flag);
  // The 2D image shown was changed from elsewhere (the image-control pane): the sorting pane follows it.
  virtual void ImageShown(CPallaskopDoc& doc);
};

// The document's services; a missing one is replaced by its default when the document is built.
struct DocumentServices {
  std::unique_ptr<IShellServices> shell;
  std::unique_ptr<IVoiServices> voi;
  std::unique_ptr<IOverlayServices> overlay;
  std::unique_ptr<IRegistration3DServices> registration3D;
  std::unique_ptr<IProjectionServices> projection;

  // Fills every missing service with its default.
  void FillDefaults();
};
