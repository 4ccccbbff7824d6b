// CPallaskopDoc: the one document of the program. It holds everything that describes the open dataset
// (records, names, geometry, bins), the loaded image data (a volume in memory or in pages of a temporary
// file, the display slice buffers), the viewing state, the user's preferences and the cells through
// which worker threads and the user-interface thread cooperate. A new dataset replaces the old one in
// the same object: CloseDataset, then open.
//
// The preferences (preferences.h), the view state (view_state.h), the open dataset (dataset_state.h) and
// the worker jobs (worker_jobs.h) are groups of their own: other layers read them through Prefs(), View(),
// Dataset() and Jobs() and change them through the document's operations.
//
// The class is plain: it reaches the frame, the view and the panes through IDocumentHost (none: the
// paths without windows) and the subsystems above it through DocumentServices. Its code is spread over
// files by concern (doc_*.cpp).
//
// Threads: only the user-interface thread runs the member functions. Workers share the cells of
// WorkerJobs (worker_jobs.h), another private group, whose runner starts, waits for and ends every job;
// nothing frees the volume, its pages or a slice buffer while WorkerBusy is non-zero.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dataset/acquisition_record.h"
#include "dataset/annotation_block.h"
#include "dataset/recognition.h"
#include "dataset/reconstruction_record.h"
#include "document/busy_state.h"
#include "document/counted_host.h"
#include "document/dataset_state.h"
#include "document/document_events.h"
#include "document/document_host.h"
#include "document/document_services.h"
#include "document/gating_rois.h"
#include "document/image3d.h"
#include "document/image_reading.h"
#include "document/link_record.h"
#include "document/overlay_setup.h"
#include "document/save_sources.h"
#include "document/registration_geometry.h"
#include "document/preferences.h"
#include "document/value_mapping.h"
#include "document/view_state.h"
#include "voi_export/model/replaced_files.h"
#include "voi_export/model/voi_list.h"
#include "document/worker_jobs.h"
#include "formats/bitmap_info.h"
#include "formats/bmp.h"
#include "formats/interfile_info.h"
#include "formats/raw_volume.h"
#include "formats/tiff.h"
#include "imaging/orientation_frame.h"
#include "imaging/paged_memory.h"
#include "imaging/volume_buffer.h"
#include "platform/memory.h"
#include "platform/progress_window.h"
#include "platform/prompts.h"

// The reader and extraction workers the program gives its document: one per processor it may run on, at most
// kMaxWorkers. A new document has one, as every caller that makes its own expects.
uint8_t MachineWorkerCount();
inline constexpr int kHistogramBins = 256;

// The records of one dataset that its annotation refers to: the acquisition record when it gives the
// object's distance to the source (its scaled pixel size taken from the image's resolution, pixels per
// metre, when it gives no pixel size), the reconstruction record when it names its sections; else none.
struct AnnotatedRecords {
  const AcquisitionRecord* acquisition = nullptr;
  const ReconstructionRecord* reconstruction = nullptr;
};
AnnotatedRecords RecordsToAnnotate(AcquisitionRecord& acquisition, const ReconstructionRecord& reconstruction,
                                   int32_t pixelsPerMetre);

// OpenDataset's results.
enum OpenResult : int32_t {
  kOpenDone = 0,
  kOpenFailedQuietly = 1,  // not opened, nothing shown
  kOpenIncomplete = 2,     // opened, the volume holds fewer slices than the series
  kOpenFailedShown = 100,  // not opened, the reasons shown (or an unknown extension)
};

// What a command's update handler decides for its menu entry.
struct CommandState {
  bool enable = false;
  bool check = false;
};

// Command ids of the document's message map.
enum DocCommand : int32_t {
  kCmdValueUnitAttenuation = 32819,
  kCmdValueUnitHounsfield = 32821,
  kCmdValueUnitGrey = 32823,
  kCmdVoiViewingMode = 32781,
  kCmdAddDistancePoint = 32844,
  kCmdViewDistancePoints = 32863,
};

class OpenDialogLogic;
class SideProjection;

// A cut slice as a pane takes it: width x height samples of bytesPerSample bytes, rows packed,
// `screenRows` of them shown; `transposed` shows rows as columns; the window (low, high, gamma) of the
// conversion. A colour pane applies the colour limits after it when `colourLimits` is set.
struct CutSlice {
  const uint8_t* data = nullptr;
  int32_t width = 0, height = 0, screenRows = 0, bytesPerSample = 0;
  int32_t low = 0, high = 0, gamma = 0;
  bool transposed = false;
  bool colourLimits = false;
  int32_t colourLow = 0, colourHigh = 255;
};

// The registry application and section of the preferences.
inline constexpr const char* kRegApplication = "Pallaskop";
inline constexpr const char* kRegPreferences = "Preferences";

// The state groups are private bases: the document's code reads their fields by their own names,
// everybody else through the const accessors (Prefs(), View(), Dataset(), Jobs()) and changes them through
// the operations.
class CPallaskopDoc : private Preferences,
                      private ViewState,
                      private DatasetState,
                      private WorkerJobs,
                      private LinkRecords,
                      private BusyState {
 public:
  // `host` may be null (no frame, no view); missing services get their defaults. Reads the preferences.
  explicit CPallaskopDoc(IDocumentHost* host = nullptr, DocumentServices services = {});
  // Closes the dataset, then writes the preferences.
  ~CPallaskopDoc();
  CPallaskopDoc(const CPallaskopDoc&) = delete;
  CPallaskopDoc& operator=(const CPallaskopDoc&) = delete;

  IDocumentHost* Host() const { return host_.get(); }
  // The host as the document's own code calls it: each call counts as a host call in progress.
  const CountedHost& HostCalls() const { return host_; }
  // The check that nothing enters the document, and no event is fired, from inside a host call: `what`
  // names the entry. Reported only while the checks are on (platform/call_checks.h: the tests).
  void CheckNotInHostCall(const char* what) const;
  // A new host counts as a frame with its view; SetWindows tells the document when that changes (a view
  // attached or detached), so that no document call asks the host which windows exist.
  void SetHost(IDocumentHost* host) {
    host_ = host;
    SetWindows(true, true);
  }
  void SetWindows(bool frame, bool view) {
    hasFrame_ = frame;
    hasView_ = view;
  }
  bool HasFrame() const { return host_ && hasFrame_; }
  bool HasView() const { return host_ && hasView_; }
  // Subscribers to the document's events (document_events.h), told in the order they subscribed. A
  // subscriber unsubscribes before it goes.
  void Subscribe(IDocumentEvents* subscriber);
  void Unsubscribe(IDocumentEvents* subscriber);
  // Tells the subscribers that what they show must follow the document (DisplayChanged, a mask of
  // DisplayChange bits).
  void ShowDisplayChange(int32_t what) {
    Notify([what](IDocumentEvents& s) { s.DisplayChanged(what); });
  }
  DocumentServices& Services() { return services_; }

  // ---- preferences (doc_preferences.cpp) ----
  const Preferences& Prefs() const { return *this; }
  // Replaces the preferences whole; the conversions in force for the open dataset stay.
  void SetPrefs(const Preferences& prefs);
  // Changes some of them: `edit` gets a copy, which then replaces them whole.
  template <class Edit>
  void EditPrefs(Edit&& edit) {
    Preferences prefs = Prefs();
    edit(prefs);
    SetPrefs(prefs);
  }
  // Puts the preferred RGB-to-grey method and, with `downsampleMethod`, the preferred down-sampling
  // method in force.
  void TakeConversionPreferences(bool downsampleMethod);
  void SetFitToScreen(bool fit) { bFitToScreen = fit ? 1 : 0; }
  void SetKeepInMemory(bool keep) { bKeepInMemory = keep ? 1 : 0; }

  // ---- the view state (doc_view_state.cpp) ----
  const ViewState& View() const { return *this; }
  // Marks the views of `mask` (RefreshMask bits) to be cut again and stops the workers' job, so that the
  // next point of interest cuts them.
  void InvalidateViews(int32_t mask);
  // The view's zoom (percent) and the canvas point kept in the middle of the window (fractions).
  void SetZoomPercent(int32_t percent) { iZoomPercent = percent; }
  // The view's window size (pixels), which the scroll centre refers to.
  void SetWindowSize(int32_t width, int32_t height) {
    iWindowW = width;
    iWindowH = height;
  }
  // The panes' smoothing filter.
  void SetSmoothing(bool on) { bSmoothOn = on ? 1 : 0; }
  void SetScrollCentre(float x, float y) {
    fScrollCentreX = x;
    fScrollCentreY = y;
  }
  // The displayed rotation, its in-plane angle (degrees) and the distance points in the new frame.
  void SetOrientation(const OrientationFrame& frame) { orient = frame; }
  void SetInPlaneAngle(float degrees) { fInPlaneAngle = degrees; }
  void SetDistancePoints(std::vector<DistancePoint> points) { distancePoints = std::move(points); }
  // The ROI state of the panes, the 2D image shown, and emptying the multi-VOI list.
  void SetRoiState(int32_t state) { iRoiState = state; }
  // The ROI an image pane shows (PaneRoisSet tells the view).
  void SetPaneRoi(DocPane pane, const PaneRoiSetting& roi) {
    if (pane == DocPane::kNavigationImage) return;
    paneRois[size_t(pane)] = roi;
    const int32_t mask = PaneMaskOf(pane);
    Notify([mask](IDocumentEvents& s) { s.PaneRoisSet(mask); });
  }
  // The image-control pane's colour bar, to which the annotation refers (opaque here; null: none). The
  // pane sets it while it is attached to the document.
  void SetImageControlColourBar(const void* bar) { imageControlColourBar_ = bar; }
  const void* ImageControlColourBar() const { return imageControlColourBar_; }
  void SetCurrentImage(int32_t seq) { iCurSeq = seq; }
  // A composed overlay slice `seq` is shown in the 2D pane: width x height pixels of pixelSizeX x
  // pixelSizeY micrometres (doc_file_checks.cpp).
  void ShowOverlayPlane(int32_t seq, int32_t width, int32_t height, float pixelSizeX, float pixelSizeY);
  void ClearVoiList() { FreeVoiList(voiList); }
  // The multi-VOI list as the multi-VOI pane edits it.
  void SetVoiList(VoiList list) { voiList = std::move(list); }
  // The VOI boxes shown in the three views (the single- and multi-VOI display flag, iRoiState > 0); a
  // change tells the view to apply it to its panes (DisplayChanged(kDisplayRoiState)).
  void SetVoiShown(bool shown) {
    if ((iRoiState > 0) == shown) return;
    iRoiState = shown ? 1 : 0;
    Notify([](IDocumentEvents& s) { s.DisplayChanged(kDisplayRoiState); });
  }
  // The document's own helpers change the groups through document/doc_access.h.
  friend ViewState& MutableView(CPallaskopDoc& doc);
  friend WorkerJobs& MutableJobs(CPallaskopDoc& doc);

  // ---- worker jobs (worker_jobs.h) ----
  const WorkerJobs& Jobs() const { return *this; }
  // Asks the running job to stop; its workers end at their next check.
  using WorkerJobs::StopJob;
  // Runs a job on the document's workers (worker_jobs.h); a job that reads or writes the volume, its
  // pages or the slice buffers gives a busy mark, so that nothing frees them meanwhile.
  using WorkerJobs::RunJob;
  // The number of workers of the document's jobs (1 .. kMaxWorkers).
  void SetWorkerCount(uint8_t workers) { nWorkers = workers; }

  // ---- the open dataset (dataset_state.h) ----
  const DatasetState& Dataset() const { return *this; }
  friend DatasetState& MutableDataset(CPallaskopDoc& doc);
  // The down-sampling factors of the next 3D load, per axis (1 none).
  void SetResizeFactors(int32_t x, int32_t y, int32_t z) {
    iResizeX = x;
    iResizeY = y;
    iResizeZ = z;
  }
  // Replaces the open dataset's description and records with a new recognition of its files (colour
  // shown as grey stays so).
  void SetRecognition(const DatasetInfo& info, const AcquisitionRecord& acquisition,
                      const ReconstructionRecord& reconstruction);
  // The overlay's set-up as the overlay options dialog left it, and the file the document shows with it:
  // the set-up's primary, or the first secondary without one.
  void SetOverlaySetup(const OverlaySetup& setup, const std::string& currentFile);

  // ---- lifecycle (doc_lifecycle.cpp) ----
  // False, freeing nothing, while workers run (WorkerBusy non-zero); the caller refuses its command.
  bool CloseDataset(int32_t releaseVolume, int32_t resetPanes, int32_t keepVoiList);
  // Leaves overlay mode. False, freeing nothing, while workers run.
  bool ResetDatasetBuffers();
  // False, freeing nothing, while workers run.
  bool FreeSliceBuffers(int32_t tra, int32_t cor, int32_t sag);
  void DeleteContents();
  // Non-zero when the workers are idle at the end.
  int32_t InterruptAndWait(int32_t rounds, int32_t raise);
  void SetBusyState(int32_t busy, const char* text);
  void SetReadingState(int32_t reading);

  // ---- files (doc_delete_files.cpp, doc_file_checks.cpp, doc_series_checks.cpp) ----
  // `prefix` is an absolute folder plus the file prefix. 1 done, -1 for bad arguments.
  int32_t DeleteDatasetFiles(const char* prefix, const char* extension, int32_t deleteLog, int32_t deleteSideFiles,
                             int32_t first, int32_t last, int8_t digits);
  // Reads the header of an image file with the depths the program accepts; count, first and step
  // describe the series around it. Non-zero on success; `messages` receives the reasons of a failure.
  // rgbMode above 5 means iRgbToGray, below 1 none, else that method.
  int32_t ReadImageFileInfo(const std::string& fileName, std::string& messages, BitmapInfoHeader* header,
                            int32_t* count, int32_t* first, int32_t* step, ColourTable* colourTable,
                            MakerBlock* makerInfo, TiffPrivateTags* tiffTags, uint16_t* tiffTagF003, int8_t digits,
                            int32_t rgbMode);
  // 1 when every bin of a gated or list-mode dataset was found with dsInfo's range; `present` (kMaxBins
  // entries, optional) receives the bins counted, as index + 1, packed and ended by 0.
  int32_t CountGatedBins(const std::string& fileName, const DatasetInfo& dsInfo, std::string& report,
                         uint16_t* present, int8_t digits);
  bool InitOverlaySecondary(const OverlaySetup& setup);
  // The overlay dialog's preview: overlay mode with `setup`, the secondaries' files, legend texts and
  // colours, `currentFile` (the primary, or the first secondary without one) and both series records.
  // False, the document unchanged, while workers run.
  bool EnterOverlay(const OverlaySetup& setup, const std::vector<std::string>& files,
                    const std::vector<std::string>& legends, const std::vector<uint32_t>& colours,
                    const std::string& currentFile, const DatasetInfo& primary, const DatasetInfo& secondary);
  // Before a 3D load: every image of the series has imgInfo's size and depth. 1 passed (or skipped by
  // the user), 0 failed with the reason in `messages`. Marks dsInfoOrig as checked either way.
  int32_t CheckSeriesConsistency(std::string& messages);
  // Finds fDataMin and fDataMax of floating-point data and sets the reconstruction record's conversion
  // range from them. 1 done, 0 failed with the reason in `messages`.
  int32_t FindDataValueRange(std::string& messages);

  // ---- opening a dataset (doc_open_dataset.cpp, doc_open_bins.cpp, doc_open_finish.cpp) ----
  // Makes the dataset of `fileName` the document's dataset; an OpenResult. mode3D: -1 2D, 1 3D when the
  // dataset allows it, else the preferences decide. reopen: the same dataset again (keeps the VOI list).
  int32_t OpenDataset(const char* fileName, int32_t mode3D, int32_t reopen, int8_t seqDigits, bool keepWindow,
                      bool showMessages);
  // Why the last open failed (empty after one that succeeded): the 3D load's text and the open's
  // reasons, also when no box showed them (a quiet open), so that a caller can pass them on.
  const std::string& OpenFailureText() const { return openFailureText_; }

  // ---- commands (doc_commands.cpp, doc_voi_mode.cpp) ----
  // The body of File-Open: the open dialog, then OpenDataset. `messages` receives refusals.
  bool OpenDatasetWithDialog(std::string& messages, int32_t force2D);
  void OnValueUnitAttenuation();
  void OnValueUnitHounsfield();
  void OnValueUnitGrey();
  CommandState OnUpdateValueUnitAttenuation() const;
  CommandState OnUpdateValueUnitHounsfield() const;
  CommandState OnUpdateValueUnitGrey() const;
  CommandState OnUpdateDistancePoints() const;
  // 32844 and 32863, carried out by the VOI services (the 3D-distance pane).
  void OnAddDistancePoint();
  void OnViewDistancePoints();
  CommandState OnUpdateVoiViewingMode() const;
  void OnVoiViewingMode();
  void OnOverlayOptionsChanged() {}
  // Shows the open dialog for the request (see ShowOpenDialog); none shows the plain file chooser with
  // the dialog's logic behind it. The program installs the dialog with the preview panel.
  using OpenDialogHook =
      std::function<platform::FileDialogResult(OpenDialogLogic& dialog, const platform::FileDialogRequest& request)>;
  void SetOpenDialog(OpenDialogHook show) { showOpenDialog = std::move(show); }

  // ---- save checks and after saving (doc_save_checks.cpp) ----
  // `path` in: the proposed path, out: the chosen one. kind 0 24-bit BMP, 1 8-bit images (and 16-bit
  // TIFF with allow16Bit), 2 8-bit images and 16-bit TIFF.
  // `title` heads the chooser (empty: its own). A name whose files would hit the files being saved
  // (OutputHitsSource) is refused with a box and the chooser comes again, with or without `checkPrefix`.
  // With `checkPrefix`, a Yes to "Delete all of them?" deletes nothing here: the files it listed go to
  // `replacing` (emptied first), and the caller hands them to the commit of its new series, which
  // removes them only when that series is whole.
  bool ConfirmSaveImageOptions(QWidget* owner, const std::string& title, std::string& path, int32_t fileType,
                               int32_t kind, int32_t checkPrefix, int32_t gammaApplied, int32_t noNotes,
                               int32_t allow16Bit, ReplacedFiles* replacing = nullptr);
  // Whether an output would write over the files being saved: `output` is the stem of a series (folder
  // and prefix) or a file's name; see SaveSources. Every save applies it before it writes anything and
  // refuses with kOutputHitsSourceText.
  bool OutputHitsSource(const std::string& output) const;
  // The files of the open dataset, its overlay layers and its Interfile data file, for checking each
  // file of a series.
  SaveSources SourcesOfSaves() const;
  bool ConfirmSaveWarnings(uint8_t& smoothing);
  // 0 nothing, 1 open here, 2 another instance, 3 Anavo, 4 Rendara, 5 iAfterSaveAction.
  int32_t RunAfterSavingAction(std::string& messages, const std::string& datasetPath, int32_t action,
                               int32_t offerPreferences);
  // The preferences dialog for loading and saving; RunAfterSavingAction offers it for a wrong program path.
  void SetPreferencesLoadSaveDialog(std::function<void(CPallaskopDoc&)> show) {
    onPreferencesLoadSave = std::move(show);
  }

  // ---- exports (doc_export_hold.cpp) ----
  // The pages of the volume shown (the current bin's; the VOI's in VOI mode); null when it has none.
  MemManager* ShownVolumePages();
  // An export reads the volume or the 2D pane while the user-interface thread pumps messages. The hold
  // keeps WorkerBusy at kExportBusyMark (nothing frees, moves or cuts the volume meanwhile: see
  // CloseDataset, SetPointOfInterest, LoadVolumeIntoMemory) and the reading state at 2. False, nothing
  // held, while workers or a long operation run. EndExportHold gives both back.
  static constexpr int32_t kExportBusyMark = 16;
  bool BeginExportHold();
  void EndExportHold();

  // ---- link with other instances (doc_link.cpp) ----
  // Clears both records; with `disarm` switches the link off. Otherwise switches it on and, for a
  // non-zero code, fills the own record for the current view ("Invalid mode. " in `message` and false
  // when the view has none); unless `quiet`, a filled record is then shown in the title and broadcast.
  bool FillLinkMessage(std::string& message, int32_t code, bool disarm, bool quiet);
  // Ends a session, asking first with `confirm` when this instance is linked; the link flag afterwards
  // (non-zero: the user kept the session and the caller must not go on).
  int32_t StopLinkSession(bool confirm);
  const LinkRecords& Link() const { return *this; }
  // The link switched off, its records kept.
  void SwitchLinkOff() { LinkOn = 0; }
  // The session code the peers agreed on, into the own record.
  void SetLinkSessionCode(int32_t code) { linkOwn.SessionCode = code; }
  void SetReceivedLink(const LinkRecord& record) { linkReceived = record; }

  // ---- engineering mode, the program's folder, the busy state ----
  bool EngineeringMode() const { return bEngineeringMode != 0; }
  void SetEngineeringMode(bool on) { bEngineeringMode = on ? 1 : 0; }
  // Whether images are read with the thermal shift applied (in engineering mode only).
  bool ThermalShiftOn() const { return bApplyThermalShift != 0; }
  void SetThermalShift(bool on) { bApplyThermalShift = on ? 1 : 0; }
  // The folder of the program (no trailing separator).
  const std::string& ProgramFolderPath() const { return sProgramFolder; }
  const BusyState& Busy() const { return *this; }
  // The document's own helpers and tests change these groups through document/doc_access.h.
  friend LinkRecords& MutableLink(CPallaskopDoc& doc);
  friend BusyState& MutableBusy(CPallaskopDoc& doc);

  // ---- reading images and volumes (doc_read_image.cpp, doc_read_volume.cpp, doc_reader_thread.cpp,
  // doc_load_3d.cpp, doc_volume_memory.cpp) ----
  // One image of the dataset into the caller's buffer (stride x rows bytes); see image_reading.h.
  int ReadImageFile(const char* fileName, std::string& messages, int32_t bytesPerPixel, uint8_t* out,
                    const BitmapInfoHeader& header, ColourTable* palette, const IPoint* origin, const ISize* size,
                    int32_t stride, int32_t flipFlags, int32_t greyMode, int32_t frame);
  int ReadImageData(const char* fileName, int32_t bytesPerPixel, uint8_t* out, int32_t width, int32_t height,
                    ColourTable* palette, const IPoint* origin, const ISize* size, int32_t* err, int32_t stride,
                    int32_t sequence, const OverlaySetup* overlay, int32_t noResample, int32_t flipFlags,
                    int32_t greyMode);
  // What the readers take of the document, fixed while a dataset is read.
  ImageReadContext MakeReadContext() const;
  // Reads slices first..last of the dataset into the 3D storage on nWorkers reader threads; the number
  // of slices processed by all of them.
  int32_t ReadVolumeParallel(int32_t first, int32_t last, int32_t showProgress, int32_t bin);
  // The worker of slot `slot`: image files (or, in overlay mode, composed overlays) into the planes.
  int32_t ReaderThread(int32_t slot, uint32_t* histogram);
  int32_t ReaderThreadOverlay(int32_t slot);
  // Prepares the 3D storage for the open dataset and fills it; the slices loaded, 0 after a reported
  // failure.
  int32_t LoadDatasetInto3D();
  // Fills the VOI volume of one time bin in viewing mode 3.
  int32_t LoadBin(int32_t bin);
  void SetLoadRange(int32_t width, int32_t height, int32_t slices, int32_t bytesPerSample, int32_t multiSlice,
                    int32_t rgb);
  // Moving the volume between memory and pages.
  int32_t LoadVolumeIntoMemory(std::string& messages, int32_t refreshPalette);
  int32_t BufferVolumeOnDisk(std::string& messages, MemManager* target, VolumeBuffer* volume8,
                             VolumeBuffer* volume16, const std::string& folder);
  int32_t CopyPagesToRam(std::string& messages, MemManager* source, VolumeBuffer* volume8, VolumeBuffer* volume16,
                         int32_t channels, int32_t low, int32_t high);
  // The in-memory volume handed to a command (the document then keeps none) and given back. Taking
  // gives null while workers run, as they read the volume.
  std::unique_ptr<VolumeBuffer> TakeMemoryVolume();
  void PutMemoryVolume(std::unique_ptr<VolumeBuffer> volume);
  // Undoes LoadVolumeIntoMemory: the views are cut from the pages again (16-bit panes for 16-bit pages)
  // and the status bar says so. Nothing while workers run.
  void DropMemoryVolume();
  // True when a block of `bytes` fits the memory now available (memoryStatus).
  bool MemoryAllows(uint64_t bytes) const;

  // ---- the 2D image (doc_slice_2d.cpp) ----
  // Shows image `seq` of bin `bin` in the 2D pane; see doc_slice_2d.cpp. 1 shown, 0 not (reasons appended
  // to `messages`).
  int32_t LoadSliceImage(int32_t seq, std::string& messages, int32_t step, int32_t stepBins, int32_t bin,
                         int32_t setPixelSize);

  // ---- the three displayed slices (doc_extract_views.cpp, doc_extract_worker.cpp) ----
  // Cuts the selected views through (x, y, z) of bin `bin` on nWorkers threads into the slice buffers,
  // where the view takes them (CutSliceOf). TRUE when cut and ready to be shown. A stop asked before the
  // call (StopJob) ends it at once: SetPointOfInterest clears it when its busy time starts.
  int32_t UpdateOrthoViewsParallel(uint16_t x, uint16_t y, uint16_t z, int32_t tra, int32_t cor, int32_t sag,
                                   uint8_t bin);
  // The last slice cut for a view (TRA, COR or SAG) with what its display conversion needs; no data
  // for any other pane or before the first cut.
  CutSlice CutSliceOf(DocPane pane);
  // The body of extraction worker `index`; 1 success, 0 failure (its word tells which).
  int32_t ExtractViewsWorker(int32_t index);
  void AllocSliceBuffers(int32_t tra, int32_t cor, int32_t sag);
  int32_t ClearSliceBuffers(int32_t tra, int32_t cor, int32_t sag);

  // ---- point of interest, window, colour scale, animation (doc_point_of_interest.cpp,
  // doc_display_window.cpp) ----
  int32_t SetPointOfInterest(int32_t x, int32_t y, int32_t z, int32_t redraw, int32_t bin, int32_t broadcast);
  // After every point set in the "3D" mode the dataset's log remembers it (section "Pallaskop POI"); false
  // when nothing was written (another mode, reading, no log).
  bool RecordPointInLog() const;
  void SetIntensityWindow(float low, float high, int32_t apply);
  void SetColorScale(int32_t type, int32_t low, int32_t high, int32_t gamma);
  void StepAnimation(int32_t axis, int32_t n, int32_t redraw, int32_t reset);

  // ---- image-based sorting (doc_gating.cpp) ----
  // Whether the dataset shown in 2D can be sorted: a "tif" whose name carries a tilde frame index (list
  // mode), or shadow images whose log states list mode (continuous scan).
  bool GatingSuitable(bool* listMode) const;
  // The scan as the sorting's ROI list takes it; no positions when the file is not a "tif" (or, in list
  // mode, has no tilde frame index).
  GatingScan GatingScanOf(bool listMode) const;
  // The angular position shown: (iCurSeq - first) / step.
  int32_t GatingPosition() const;
  // The sequence number of angular position p.
  int32_t GatingSequence(int32_t position) const;
  // The dataset prefix of the sorting's files (path without extension, sequence number and frame segment).
  std::string GatingPrefix(bool listMode) const;
  // Frame `frame` of angular position p as 16-bit grey: the window (origin and size in buffer rows) or,
  // without them, the whole image. The header must be the first projection's; false with the reason.
  bool ReadGatingProjection(int32_t position, int32_t frame, bool listMode, const IPoint* origin,
                            const ISize* size, uint16_t* out, std::string& reason);
  // Replaces the sorting's ROI list; sets the flags.
  void SetGatingRois(GatingRoiList list) { gatingRois = std::move(list); }
  void SetGatingActive(bool active) { bGatingActive = active ? 1 : 0; }
  // The ROI the 2D pane shows may be edited: it is the shown position's, and only that step takes it back.
  void SetGatingEdit(bool edit) {
    bGatingEdit = edit ? 1 : 0;
    iGatingEditPosition = edit ? GatingPosition() : -1;
  }
  void SetRoiShown(bool shown) { bRoiShown = shown ? 1 : 0; }
  // A ROI moved on the 2D pane (pane pixels, right and bottom exclusive) written back into the list: the
  // shown step's corner and the size of every step. False when the shown image is not a benchmark step
  // or the ROI may not be edited.
  bool WriteBackGatingRoi(const IRect& paneRect);

  // ---- titles and texts (doc_title.cpp, doc_annotation.cpp, doc_value_mappings.cpp) ----
  int32_t UpdateTitle(int32_t reload, int32_t seq, int32_t step, int32_t stepBins, int32_t bin, int32_t retitle);
  bool UpdateAnnotationInfo(bool clear, bool keepLogTexts);
  int32_t FormatDisplayRange(std::string& low, std::string& high, std::string& low2, std::string& high2,
                             bool useColourLimits);
  bool GetAttenuationMapping(float* slope, float* offset, bool full, float* max, float* min) const;
  bool GetHounsfieldMapping(float* slope, float* offset, bool full, float* max, float* min) const;
  // The value unit's mapping (attenuation for `ValueUnit` 1, HU for 2) of samples as they are held:
  // stored samples convert by the calibration itself, whatever the window; with `windowBytes` the
  // samples are bytes 0..255 of the display window over wider data (an 8-bit memory volume of 16-bit
  // samples) and convert through the window. False for grey values and where the unit has no mapping.
  bool GetSampleMapping(bool windowBytes, float* slope, float* offset) const;

  // A progress window (platform/progress_window.h) over the main window, hidden until shown.
  std::unique_ptr<platform::ProgressWindow> MakeProgressWindow(std::string stopCaption = {}) const;

  // The physical-memory status the load decisions read; tests replace it.
  void SetMemoryStatus(std::function<platform::PhysicalMemory()> status) { memoryStatus = std::move(status); }
  // The memory status as the document sees it (replaceable by SetMemoryStatus).
  platform::PhysicalMemory MemoryStatus() const { return memoryStatus(); }
  // Whether a volume block of `bytes` may be allocated now. Linux over-commits, so the paths that size
  // a block by a budget ask this first; by default it compares with the memory the status gives. Tests
  // replace it to refuse allocations or to record the sizes asked.
  void SetAllocationCheck(std::function<bool(uint64_t bytes)> check) { allocationCheck = std::move(check); }
  bool AllocationAllowed(uint64_t bytes) const { return allocationCheck ? allocationCheck(bytes) : MemoryAllows(bytes); }

  // ---- registration volumes (doc_rotated_volume.cpp, doc_load_slice_range.cpp) ----
  // The TRA, COR and SAG views of `image` through `centre` (pixels, z in slices) after `transform` (or
  // none) and the displayed rotation `orient`, into the caller's buffers (null ones are skipped). Runs on
  // the calling thread; `progress` (percent) and `cancel` may be shared with another thread. `outSize`
  // (width, height, depth) gives the sizes of the oblique cuts. 1 when every view asked for was cut.
  int32_t ExtractRotatedVolume(const Image3D& image, std::string& messages, const Vector3& centre,
                               const OrientationFrame& orient, const RegTransform* transform, void* outTRA,
                               void* outCOR, void* outSAG, std::atomic<int32_t>* progress,
                               const std::atomic<int32_t>* cancel, const int32_t* outSize);
  // Reads `planes` planes from sequence number `firstIndex` of the series of `fileName` into the volume
  // (8-bit or 16-bit, whichever is given) from plane `firstPlane`, averaging n x n pixel blocks (n from
  // the volume's pixel size and the source resolution) and, with `zAverage`, the files of a z block.
  // 16-bit sources into an 8-bit volume map [low, high] to 0..255. 1 done, 0 with the reasons.
  int32_t LoadSliceRange(std::string& messages, const std::string& fileName, int32_t planes, int32_t firstIndex,
                         int32_t firstPlane, VolumeBuffer* volume8, VolumeBuffer* volume16, int32_t low,
                         int32_t high, int32_t zAverage, platform::ProgressWindow* progress, int32_t flipFlags,
                         const CropOffset* crop, const PixelScaleRecord* scale, int32_t rgbMode);
  // The files LoadSliceRange with these arguments (no crop, no scale, no flip) would read straight into
  // the planes of `volume16`, so that a caller may read each plane where it needs it instead; empty when
  // the load would do anything else with the files (bin, average, map, clear an uncovered part) or the
  // first file's header cannot be read.
  std::optional<DirectPlaneFiles> DirectPlaneFilesOf(const std::string& fileName, int32_t planes, int32_t firstIndex,
                                                     const VolumeBuffer& volume16, int32_t rgbMode);
  // Loads the dataset of `fileName` into image->dscp's size, resolution and region (memory or pages),
  // reading it in blocks into an intermediate volume. Callers pass mode 0. 1 done, 0 with the reasons.
  int32_t LoadFromDisk(const std::string& fileName, const DatasetInfo* dsInfo, Image3D* image,
                       std::string& messages, int32_t mode, int32_t histogram, int32_t flipFlags,
                       const PixelScaleRecord* scale, int32_t rgbMode, int32_t keepCentre);

  // ---- 3D registration (doc_registration_view.cpp) ----
  // Closes the dataset and shows a registration's common matrix: viewing mode 5 with the coronal and
  // sagittal views on, the geometry, records and file of the target's first channel, fit to the window
  // at 100 %, the point at `geometry.point`. False, changing nothing, while workers run.
  bool EnterRegistration3DView(const Registration3DGeometry& geometry);
  // The registration's cursor as the point of interest (the registration cuts its own views).
  void SetRegistrationPoint(int32_t x, int32_t y, int32_t z);
  // The sequence digits the document's series operations use, while a registration side's series is
  // resliced from disk (1..9; other counts are ignored).
  void SetSequenceDigits(int32_t digits);
  // Closes the dataset for a 2D registration: viewing mode 4, the single pane showing the registration's
  // layers. False, changing nothing, while workers run.
  bool EnterRegistration2DView();
  // Both images of a 2D registration are shown: fit to the window at 100 %, the target among the recent
  // files.
  void Registration2DShown(const std::string& targetFile);

  // ---- gates shown (doc_open_bins.cpp) ----
  // The gate (bin of the dataset) of held bin `bin`: its binPresent entry - 1 with several bins held, the
  // gate of the dataset's file (the series read) with one; -1 for a bin not held or a gate outside the
  // dataset's bins.
  int32_t GateOfHeldBin(int32_t bin) const;
  // The gate whose images are shown: the current bin in 2D, the gate of the held bin shown with a volume
  // (iCurFrame indexes the held bins there); -1 without bins.
  int32_t GateShown() const;
  // The held bin of gate `gate` (the inverse of GateOfHeldBin); -1 when that gate is not held.
  int32_t HeldBinOfGate(int32_t gate) const;
  // The gates held, in the order of the held bins, as a user reads them: "1, 2, 3".
  std::string GatesHeldText() const;
  // The "Characteristic Lines" label of gate `gate` (sChannelLabels holds one per gate, the first eight);
  // empty beyond them.
  const std::string& ChannelLabelOfGate(int32_t gate) const;
  // The label of held bin `bin`: its gate's with a volume of several gates, the dataset's own label
  // (entry 0) without gates.
  const std::string& ChannelLabelOfHeldBin(int32_t bin) const;

  // ---- side images (doc_side_images.cpp) ----
  // Empties the SPR pane and, unless `clearOnly`, loads the SPR file of the current dataset and of the gate
  // shown.
  void LoadSprImage(bool clearOnly);
  // Computes the SPR image of the series of `path` (`digits` sequence digits) and writes it beside the
  // series. The writer's result; 0 when nothing was written. Stop in its progress window writes nothing
  // (a side image of the images reached would pass for the whole series').
  int32_t CreateSprFile(const std::string& path, const void* reserved, uint8_t digits);
  // The same from a projection made while the series' images were written (`numbers`: the image
  // numbers it holds, see side_projection.h), without reading the files again; when the files found
  // are not exactly those images, they are read as above.
  int32_t CreateSprFile(const std::string& path, uint8_t digits, SideProjection& projection,
                        const std::vector<int32_t>& numbers);

  // ---- multi-channel overlay at opening (doc_overlay_setup.cpp) ----
  // The open routine's step for a micro-XRF dataset: proposes its channels (gates) as overlay layers
  // and, when the user accepts, enters overlay mode with them. `openedFile` is the file the open was
  // given; without `showMessages` an incomplete set of gates is not reported. 0 when the data file's
  // header cannot be read (the open fails), else 1.
  int32_t SetUpChannelOverlay(const std::string& openedFile, std::string& messages, bool showMessages);
  // The 2D pane shows a composed overlay: overlay mode, and the pane's bitmap is the 24-bit one the
  // composition made.
  bool ShowsComposedOverlay() const;
  // The three views are cut from the document's own volume (3D, 3D VOI, and an overlay loaded in 3D),
  // not shown by the 3D registration pane.
  bool CutsOwnVolume() const;

 private:
  int32_t FillSliceRange(std::string& messages, const std::string& fileName, int32_t planes, int32_t firstIndex,
                         int32_t firstPlane, VolumeBuffer* volume8, VolumeBuffer* volume16, int32_t low,
                         int32_t high, int32_t zAverage, platform::ProgressWindow* progress, int32_t flipFlags,
                         const CropOffset* crop, const PixelScaleRecord* scale, int32_t greyMode);
  int32_t LoadBlocks(const std::string& fileName, const DatasetInfo& dsInfo, Image3D& image, std::string& messages,
                     int32_t mode, int32_t histogram, int32_t flipFlags, const PixelScaleRecord* scale,
                     int32_t greyMode, int32_t keepCentre);
  // The series of a navigation image: its numbers as recognised and the header of the named file.
  struct SideSeries {
    int32_t first = 0, step = 0, count = 0, highest = 0, bytes = 0;
    std::string ext;  // lower case
    BitmapInfoHeader header{};
    std::vector<int32_t> Numbers() const;
  };
  std::optional<SideSeries> SideSeriesOf(const std::string& path, uint8_t digits);
  int32_t ProjectSeriesSide(const std::string& path, uint8_t digits, platform::ProgressWindow& progress);
  int32_t WriteSprFile(const std::string& path, const std::string& ext, uint8_t digits, const uint8_t* result,
                       int32_t bytes, int32_t width, int32_t height, float micronsX, float micronsY);
  OverlayProposal ProposeChannelLayers(const std::string& primary);
  void RecogniseAgain(const std::string& file, DatasetInfo& info, bool withRecords);
  // Extraction (doc_extract_views.cpp): the workers' run with its wait loop; 1 when the slices of
  // `views` (1 TRA, 2 COR, 4 SAG) can be shown.
  bool RunExtractionWorkers();
  int32_t SlicesReady(int32_t views);
  // Point of interest (doc_point_of_interest.cpp).
  void UpdateLinkRecord(int32_t x, int32_t y, int32_t z, int32_t gate, bool broadcast);
  // Link (doc_link.cpp): the point, bin and orientation into the own record.
  void WriteLinkPosition(int32_t x, int32_t y, int32_t z, int32_t gate);
  void LockViewInput(bool lock);
  void ShowBinChange();
  // Names sFileName after the gate shown (doc_open_bins.cpp), so that the title, the annotation and the
  // side image made from it follow the bin shown; false when the name has no gate to change.
  bool NameFileAfterGateShown();
  // A volume of several bins starts on the bin of the dataset file's gate: the gate shown in 2D before a
  // load for 3D, the file opened otherwise (doc_open_bins.cpp).
  void StartOnTheFilesGate();

 public:
  // The navigator's pixel sizes (x, y, z) of the volume the views are cut from.
  std::array<float, 3> NavigatorPixelSizes() const;

  // The annotation's range texts from the display range; a matched-range colour bar (options 0 and 2)
  // labels the colour limits.
  void RefreshRangeTexts();
  // Changes the annotation block in place (the annotation dialog's edits, which write its settings and
  // remark lines through it); `edit` gets the document's block, whose font points at lfAnnotation.
  template <class Edit>
  void EditAnnotation(Edit&& edit) {
    edit(annotation);
  }
  // The frame's scale bar as the annotation shows it: pixel size (micrometres) and zoom factor, 0 none.
  void SetScaleBar(float pixelSize, float zoom) {
    annotation.scaleBar[0] = pixelSize;
    annotation.scaleBar[1] = zoom;
  }

 private:
  // Texts (doc_display_window.cpp, doc_annotation.cpp).
  void ReferToRecords(AnnotationBlock& block);
  void ReadRemarks(const std::string& logFile);

  void SetDefaultWindowSize();
  std::string openFailureText_;
  void ClearDatasetDescription();
  void KeepVoiListForReopen();
  void ResetFrameAfterClose();
  // Steps of OpenDataset; each raises OpenFailure with its reasons in `messages`.
  void SettleFolderBeforeReading(bool showMessages, std::string& messages);
  void OpenReadHeaders(int32_t reopen, int8_t seqDigits, bool showMessages, std::string& dataFile,
                       std::string& messages);
  void CountBinsAtOpening(const std::string& dataFile, int8_t seqDigits, bool showMessages);
  void ReadChannelLabels(const std::string& dataFile, int8_t seqDigits);
  void ChooseViewingMode(const std::string& dataFile, int32_t mode3D, int32_t reopen, int8_t seqDigits,
                         bool showMessages);
  // Counts the bins into binPresent; the counter's report when bins are missing, else empty.
  bool RecountBins(const std::string& dataFile, int8_t seqDigits, std::string& report);
  void ReportIncompleteBins(const std::string& report, bool showMessages);
  bool ChooseBinsFor3D(const std::string& dataFile, int32_t reopen, int8_t seqDigits, bool showMessages);
  int32_t LoadOpenedDataset(std::string& messages, std::string& title, std::string& status, int32_t reopen,
                            int32_t centre[3]);
  void FinishOpening(bool succeeded, int32_t reopen, const std::string& title, const std::string& status,
                     const int32_t centre[3]);
  PaneRoiSetting OpeningRoi(IRect box) const;
  void SetOrthogonalVoiBoxes();
  void ShowOpeningPoint(const int32_t centre[3]);
  void RestoreVoiFromLog();
  std::string VolumeStatusText() const;
  void CloseVoiPages();
  void MoveToSwitchedPoint(int32_t x, int32_t y, int32_t z, int32_t bin);
  bool VoiModeAllowed() const;
  void ShowOutputHitsSource(QWidget* owner) const;
  int32_t CheckSavePrefix(QWidget* owner, const std::string& prefix, ReplacedFiles* replacing);
  bool ConfirmSaveNotes(QWidget* owner, const std::string& chosen, int32_t kind, int32_t gammaApplied);

  uint8_t bEngineeringMode = 0;
  uint8_t bApplyThermalShift = 0;
  std::string sProgramFolder;  // no trailing separator
  // The dialogs and the memory status that the program installs (the setters above).
  OpenDialogHook showOpenDialog;
  std::function<void(CPallaskopDoc&)> onPreferencesLoadSave;
  int32_t exportReadingBefore_ = 0;  // the reading state an export hold gives back
  std::function<platform::PhysicalMemory()> memoryStatus = platform::QueryPhysicalMemory;
  std::function<bool(uint64_t)> allocationCheck;

  CountedHost host_;
  bool hasFrame_ = true, hasView_ = true;
  std::vector<IDocumentEvents*> subscribers_;
  template <class Event>
  void Notify(Event event) {
    CheckNotInHostCall("an event");
    // A copy: a subscriber may unsubscribe while it is told.
    const std::vector<IDocumentEvents*> subscribers = subscribers_;
    for (IDocumentEvents* subscriber : subscribers) event(*subscriber);
  }
  DocumentServices services_;
  std::string binReport_;  // the bin counter's last report, shown with the question about the bins
  const void* imageControlColourBar_ = nullptr;
};

// The distance read-out of the point of interest from the first point of the document's list; empty
// without one (or for a rotated VOI).
std::string DistanceReadout(const CPallaskopDoc& doc);
// The window title of 2D viewing; rewrites sFileName for a binned dataset. `ok` false when no name
// could be built.
std::string TwoDimensionalTitle(CPallaskopDoc& doc, bool& ok);
