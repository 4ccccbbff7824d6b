// The least the document needs of the subsystems above it, until they replace it: the link through
// the document and its host, VOI list, list files and log records, and registration, overlay and projection calls
// that refuse or do nothing.
#include "document/document_services.h"

#include "document/launch_program.h"
#include "document/pallaskop_doc.h"
#include "document/recent_files.h"
#include "voi_export/model/voi_list_file.h"

// ---- application shell (preferences are in preferences.cpp) ----

void IShellServices::UpdateRecentFiles(CPallaskopDoc&, const std::string& file, int8_t digits) {
  ::UpdateRecentFiles(file, digits);
}

// The document is not used; the dataset path and arguments go to the launcher by address, and its
// result is narrowed to int32_t as the header's 0 to 4 codes.
int32_t IShellServices::LaunchProgram(CPallaskopDoc&, std::string& messages, int32_t programIndex,
                                      const std::string& programFolder, const std::string& datasetPath,
                                      const std::string& arguments) {
  return int32_t(::LaunchProgram(messages, programIndex, programFolder, &datasetPath, &arguments));
}

// Hands the call back to the document itself, so the returned link flag is whatever the document's
// own StopLinkSession returns.
int32_t IShellServices::StopLinkSession(CPallaskopDoc& doc, bool confirm) { return doc.StopLinkSession(confirm); }

// ---- VOI management ----

int32_t IVoiServices::CopyVoiList(CPallaskopDoc&, const VoiList& source, VoiList& destination) {
  // kMoveInside is what makes a VOI lying outside the volume get moved in instead of failing the
  // copy; the third argument is left null.
  return ::CopyVoiList(source, destination, nullptr, VoiOutside::kMoveInside);
}

// Does nothing until the VOI subsystem replaces it, so the box drawn in the views is not taken
// into any VOI.
void IVoiServices::UpdateVoiFromSelection(CPallaskopDoc&, int32_t, bool) {}

// The log read and write take no document and forward every argument unchanged to the free
// functions of the same name.
bool IVoiServices::ReadVoiFromLog(std::string& messages, const std::string& logFile, const float pixelSize[3],
                                  int32_t origin[3], int32_t size[3], int32_t dims[3], OrientationFrame* orientation,
                                  int kind) {
  return ::ReadVoiFromLog(messages, logFile, pixelSize, origin, size, dims, orientation, kind);
}

bool IVoiServices::WriteVoiToLog(std::string& messages, const std::string& logFile, const float pixelSize[3],
                                 const int32_t origin[3], const int32_t size[3], const int32_t dims[3],
                                 const OrientationFrame* orientation, int kind) {
  return ::WriteVoiToLog(messages, logFile, pixelSize, origin, size, dims, orientation, kind);
}

// The document is dropped; `index` picks the entry of the list file to read.
bool IVoiServices::ReadVoiFromListFile(CPallaskopDoc&, std::string& messages, const std::string& path,
                                       const float pixelSize[3], int32_t origin[3], int32_t size[3], int32_t dims[3],
                                       OrientationFrame* orientation, int32_t index) {
  return ::ReadVoiFromListFile(messages, path, pixelSize, origin, size, dims, orientation, index);
}

bool IVoiServices::WriteVoiFile(CPallaskopDoc&, std::string& messages, const std::string& path,
                                const float pixelSize[3], const int32_t origin[3], const int32_t size[3],
                                const int32_t dims[3], const OrientationFrame* orientation) {
  return ::WriteVoiFile(messages, path, pixelSize, origin, size, dims, orientation);
}

// Without the 3D-distance pane there is no point list to refill and no command to run, so these
// three stay empty.
void IVoiServices::FillPointList(CPallaskopDoc&, int32_t) {}
void IVoiServices::OnAddDistancePoint(CPallaskopDoc&) {}
void IVoiServices::OnViewDistancePoints(CPallaskopDoc&) {}

// ---- overlay and 2D registration ----

bool IOverlayServices::ShowOverlaySlice(CPallaskopDoc&, int32_t, std::string&) { return false; }
// Returning 0 reports that not every slice was composed and written; `messages` is left untouched,
// so callers get no reason text.
int32_t IOverlayServices::ComposeOverlayImages(CPallaskopDoc&, std::string&, const OverlaySetup&, int32_t, int32_t,
                                               const std::string&, uint8_t*, size_t, const OverlayMaskPlace*) {
  return 0;
}

// ---- 3D registration ----

int32_t IRegistration3DServices::LoadRegistrationRecord(CPallaskopDoc&, std::string&) { return 0; }
// Both registration-record calls report 0 and add nothing to `messages`.
int32_t IRegistration3DServices::KeepRegistrationRecord(CPallaskopDoc&, std::string&) { return 0; }

// ---- projection tools ----

void IProjectionServices::ResetGatingCurves(CPallaskopDoc&) {}
// The sorting pane's hooks do nothing; UpdateGatingDisplay reports 0 whatever the flag.
void IProjectionServices::UpdateGatingControls(CPallaskopDoc&) {}
uint8_t IProjectionServices::UpdateGatingDisplay(CPallaskopDoc&, int32_t) { return 0; }
void IProjectionServices::ImageShown(CPallaskopDoc&) {}

// Only null slots are filled, so a service the document was handed is kept, and a second call
// changes nothing.
void DocumentServices::FillDefaults() {
  if (!shell) shell = std::make_unique<IShellServices>();
  if (!voi) voi = std::make_unique<IVoiServices>();
  if (!overlay) overlay = std::make_unique<IOverlayServices>();
  if (!registration3D) registration3D = std::make_unique<IRegistration3DServices>();
  if (!projection) projection = std::make_unique<IProjectionServices>();
}
