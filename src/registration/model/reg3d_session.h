// The 3D registration session without a toolkit: the target's and the reference's channels, the
// common matrix they are resampled into, the transform that maps the target onto the reference, the
// cursor and the display state of the three registration views. The pane (C3DRegDlg) shows what this
// says; what the session needs of the document it asks through Reg3DDocument.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dataset/acquisition_record.h"
#include "dataset/reconstruction_record.h"
#include "dataset/recognition.h"
#include "formats/bitmap_info.h"
#include "imaging/image3d.h"
#include "imaging/orientation_frame.h"
#include "imaging/paged_memory.h"
#include "platform/memory.h"
#include "platform/prompts.h"
#include "registration/model/reg3d_record.h"
#include "registration/model/reg_options_model.h"

namespace reg3d {

inline constexpr int kMaxChannels = 8;
enum RegSide : int { kTarget = 0, kReference = 1 };
enum RegView : int { kViewXY = 0, kViewXZ = 1, kViewZY = 2 };
enum RegViewKind : int { kNormal3D = 0, kMipView = 1 };
// Display modes: 0 target, 1 reference, 2 fusion, 3 a second fusion value; 4 as an argument keeps
// the current mode.
inline constexpr int kKeepMode = 4;

// Shows the value prompt's dialog; null: the program's installed value dialog (in tests, a prompt script).
using ValueDialog = std::function<int(platform::ValuePromptRequest&)>;

// The registration options the session copies from the document's preferences.
struct RegOptions {
  int32_t previewDimension = 256;
  int32_t strategy = 1;
  float shiftStep = 0.5f;
  float rotationStep = 0.5f;
  float scalingStep = 0.001f;
  float shiftRange = 50;
  float rotationRangeView = 45;
  float rotationRange3D = 360;
  int32_t keepLoadOption = 0;
  int32_t pseudo3DIterations = 3;
  int32_t fusionVariant = 1;
};

// The display settings a channel keeps with its volume.
struct ChannelDisplay {
  int32_t displayMin = 0;
  int32_t displayMax = 255;
  int32_t autoMin = 0;
  int32_t autoMax = 0;
  int32_t barLow = 0;
  int32_t barHigh = 255;
  int32_t gamma = 50;
  int32_t paletteType = 0;
  int32_t weight = 100;
  std::string label;      // at most 31 characters
  uint32_t colour = 0;    // 0x00RRGGBB
};

// One channel of a side: its volume in the common matrix (a memory block, or pages while a save moves
// it) and its display settings.
struct RegChannel {
  Image3D image;
  ChannelDisplay display;
  platform::OwnedBlock memory;
  std::unique_ptr<MemManager> pages;
  // The element's full range: 255, or 65535 for 16-bit elements.
  int32_t FullRange() const { return image.dscp.elementKind == 2 ? 65535 : 255; }
  // The window the channel is shown with: a maximum not above the minimum shows the full range.
  std::pair<int32_t, int32_t> DisplayWindow() const {
    if (display.displayMax <= display.displayMin) return {0, FullRange()};
    return {display.displayMin, display.displayMax};
  }
};

struct RegSideData {
  std::array<std::string, kMaxChannels> files;  // the first image file of each channel; empty: none
  int32_t state = 0;   // 0 empty, n pre-loaded with n channels, 100 + n loaded into the common matrix
  int32_t digits = 4;
  DatasetInfo dsInfo{};
  AcquisitionRecord acq{};
  ReconstructionRecord rec{};
  BitmapInfoHeader bmih{};
  std::unique_ptr<ImgDscp> dscp;  // the dataset as found on disk
  std::array<std::unique_ptr<RegChannel>, kMaxChannels> channels;

  int32_t Count() const { return state % 100; }
  bool Loaded() const { return state > 100; }
  RegChannel* Channel(int c) const { return c >= 0 && c < kMaxChannels ? channels[c].get() : nullptr; }
};

// The annotation block the document draws from in the registration viewing mode.
struct RegAnnotation {
  uint8_t displayMode = 0;
  uint8_t channel = 0;
  uint8_t fusionShown = 0;
  std::string transformText;   // at most 63 characters
  std::string referenceName;   // at most 63
  std::string referenceSize;   // at most 31
  std::string targetSize;      // at most 31
};

// One row of the dataset list.
struct ListRow {
  std::string image;
  std::string range;   // "[Min...Max]"
  std::string weight;  // "[Weight]"
  std::string file;
};

// What UpdateControls shows: which controls are shown and enabled, and their texts.
struct ControlState {
  int32_t mode = 0;
  int32_t channel = 0;
  bool paletteControls = false;  // colour bar, "Inverse", palette list, histogram
  bool fusionControls = false;   // blending slider and its labels
  bool fusionScale = false;      // the two-dimensional colour scale
  bool autoRangeEnabled = false;
  bool resetRangeEnabled = false;
  bool dataInfoShown = false;
  bool sessionButtonsShown = false;  // "Reset", " Load ...", "Keep", "Save ...", the VOI list
  std::string keepCaption = "Keep";
  std::string loadCaption = "Reload";
  bool loadEnabled = false;
  bool adjustmentShown = false;  // the 18 view buttons, three "R", six edits and labels, "Register all"
  std::array<std::string, 6> edits;  // shift x, y, z, alpha, beta, gamma ("%.3f"); empty: unchanged
  std::string stateText;
  int32_t blendPercent = 50;
  std::string targetPercent;
  std::string referencePercent;
  // With palette controls on: the shown channel's colour bar and histogram.
  int32_t paletteType = 0;
  int32_t barLow = 0;
  int32_t barHigh = 255;
  int32_t gamma = 50;
  bool histogramEnabled = false;
  std::vector<double> histogramX;
  std::vector<double> histogramY;
  int32_t markerMin = 0;
  int32_t markerMax = 0;
};

// The two-dimensional colour scale of the fusion: the display ranges of reference and target channel 0
// in 8-bit units (each only when its minimum is not above its maximum) and the axis-end labels.
struct FusionScaleState {
  std::optional<std::pair<int32_t, int32_t>> reference;
  std::optional<std::pair<int32_t, int32_t>> target;
  std::array<std::string, 4> labels;  // reference low, reference high, target low, target high
};

// What SetBusyState leaves enabled besides the controls that follow the busy state.
struct BusyControls {
  bool enabled = true;                // every busy-dependent control
  bool useTargetResolution = true;
};

// What the session asks of the document. The pane's adapter implements it over CPallaskopDoc; tests
// use a fake.
class Reg3DDocument {
 public:
  virtual ~Reg3DDocument() = default;
  // The physical memory available in bytes; nullopt when it cannot be read.
  virtual std::optional<uint64_t> AvailableMemory() = 0;
  virtual RegOptions Options() = 0;
  virtual int32_t RgbToGrey() = 0;
  virtual void SetPreferredBlendMode(int32_t variant) = 0;
  virtual int32_t ReadImageFileInfo(const std::string& file, std::string& messages, BitmapInfoHeader& header,
                                    int8_t digits, int32_t rgbMode) = 0;
  virtual int32_t IdentifyDataset(const std::string& file, DatasetInfo& info, std::string& messages,
                                  AcquisitionRecord& acq, ReconstructionRecord& rec, int8_t digits) = 0;
  // `present` receives up to 512 entries of bin index + 1, packed and ended by 0.
  virtual int32_t CountGatedBins(const std::string& file, const DatasetInfo& info, std::string& report,
                                 uint16_t* present, int8_t digits) = 0;
  virtual int32_t LoadFromDisk(const std::string& file, const DatasetInfo& info, Image3D& image,
                               std::string& messages, int32_t flipFlags, const PixelScaleRecord& scale,
                               int32_t rgbMode, int32_t keepCentre) = 0;
  // The folder of the paged memory the session makes.
  virtual std::string TempFolder() = 0;
};

// The session's default channel colours, target and reference.
extern const std::array<uint32_t, kMaxChannels> kTargetColours;
extern const std::array<uint32_t, kMaxChannels> kReferenceColours;

// The budget of the common matrix: 0.9 x the available physical memory; nullopt when unreadable.
std::optional<uint64_t> CommonMatrixBudget(std::optional<uint64_t> available);

// The downsizing of ConfigureCommonMatrix step 8 for a common matrix of width x height x depth and N
// bytes per common voxel over all channels: the factor n and the channel volumes' size.
struct Downsizing {
  int32_t n = 1;
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 0;
};
std::optional<Downsizing> ChooseDownsizing(int32_t width, int32_t height, int32_t depth, int64_t bytesPerVoxel,
                                           int32_t previewDimension, uint64_t budget);

// Auto range of a channel from its 256-bin histogram: the display and auto maxima it sets.
void ApplyAutoRange(const float* histogram, int32_t elementKind, ChannelDisplay& display);

// The colour bar's "update_colorscale" message (first parameter w, second l) on the shown channel:
// palette type, colour-bar limits (kept when the low one is not below the high one) and gamma.
void ApplyColourScaleMessage(int64_t w, int64_t l, ChannelDisplay& display);
// The histogram's "cw_update_minmax" message over the plot's x range [x0, x1]: the new display range,
// in multiples of 256 for 16-bit channels. A negative w keeps the minimum, l = -1 the maximum.
void ApplyCurveMinMax(double x0, double x1, int64_t w, int64_t l, int32_t elementKind, ChannelDisplay& display);

// Reads a typed value the way the edits do: nullopt for an empty or not finite text; text that is
// no number reads as 0.
std::optional<float> ReadTypedValue(const std::string& text);
// A typed angle brought into [0, 360): a value within 0.001 of 360 becomes 0; nullopt when it is not
// within AngleWithinBound (a record's bound).
std::optional<float> NormaliseTypedAngle(double value);
// A typed pixel size in micrometres: accepted when finite, above 1e-5 and small enough that
// 1e6 / value fits the 32-bit pixels-per-metre field.
bool AcceptablePixelSize(double micrometres);

class Reg3DSession {
 public:
  explicit Reg3DSession(Reg3DDocument* document);
  ~Reg3DSession();
  Reg3DSession(const Reg3DSession&) = delete;
  Reg3DSession& operator=(const Reg3DSession&) = delete;

  // ---- session (reg3d_session.cpp) ----
  // Both free nothing and answer false while the busy cell is set.
  bool ResetSession();
  bool ReleaseRegDatasets(bool target, bool reference);
  void FreeRegVolume(RegChannel& channel);
  bool RemoveChannel(int side, int channel);
  BusyControls SetBusyState(int32_t busy);
  void SetCancelFlag(int32_t value) { cancel.exchange(value); }
  bool Busy() const { return busy.load() != 0; }
  void LoadOptionsFromDoc();

  std::vector<ListRow> ListRows() const;
  int ChannelToListRow(int mode, int channel) const;
  // The mode and channel of a selected row; mode 4 and channel -1 beyond the fusion row.
  std::pair<int, int> ListRowToModeChannel(int row) const;
  // Takes the mode and channel of FillDatasetList; the row to select.
  int SelectModeChannel(int mode, int channel);
  // The fusion row's double click.
  void CycleFusionVariant();
  ControlState UpdateControls(int mode, int channel, const std::string* text);
  bool GetCaptionText(std::string& text, int& digits, bool full) const;
  void GetContrastText(std::array<std::string, 4>& texts, bool useColourBar) const;
  std::string TitleText() const;
  // "Auto range" (auto) or "Reset range" (the full range of the element) for the shown channel or, with
  // `all`, every channel of both sides. False when nothing is loaded.
  bool ApplyRange(bool all, bool autoRange);
  // A channel's weight in the fusion: its own weight shared by the blending (50 % keeps it).
  int32_t BlendedWeight(int sideIndex, int32_t weight) const;
  bool AlmostSamePixelSize() const;
  FusionScaleState FusionScale() const;

  // ---- pre-loading and the common matrix (reg3d_preload.cpp, reg3d_common_matrix.cpp) ----
  int32_t PreloadRegDataset(std::string& messages, const std::string& file, int side);
  // Budget: the bytes the channel volumes may take (normally CommonMatrixBudget).
  int32_t ConfigureCommonMatrix(bool useTarget, std::optional<uint64_t> budget);
  int32_t LoadPreviewVolumes(std::string& messages);
  // Returns both sides to their pre-loaded counts and frees the channel volumes (a failed Load).
  void UndoLoad();
  void AutoRangeAll();
  bool AllocateViewBuffers();
  void FreeViewBuffers();
  // Moves a channel volume between its memory block and paged memory in TempFolder().
  int32_t MoveRegVolume(RegChannel& channel, bool toMemory);
  // The size texts and transform text of the annotation block.
  void RebuildAnnotation();
  std::string LoadedStateText() const;

  // ---- manual adjustment (reg3d_adjust.cpp) ----
  // r_a: the loaded voxel size of reference channel 0 over the common pixel size.
  float Ratio(int axis) const;
  // A shift along axis 0..2 (common pixels) is taken, typed or recorded, only when its magnitude is below
  // this: the reference volume's extent (volDims) over r_a. 0 before a common matrix is configured.
  double ShiftBound(int axis) const;
  // One shift step along axis 0..2 with sign +1 or -1; false when nothing was done.
  bool ShiftStep(int axis, int sign);
  // One rotation step about own axis k with sign +1 or -1.
  bool RotateStep(int axis, int sign);
  bool NudgeTransformInView(int view, std::optional<float> angle, std::optional<float> dx,
                            std::optional<float> dy);
  // A view registration's result (shifts in the view's pixels, rotation in degrees) composed into the
  // transform as the same move by hand in that view; false, and nothing changed, when every value is
  // at most 0.001.
  bool ComposeViewRegistration(int view, float dx, float dy, float rotation);
  // A typed shift (axis 0..2) or angle (0 alpha, 1 beta, 2 gamma); true when the transform took it.
  bool TypedShift(int axis, const std::string& text);
  bool TypedAngle(int which, const std::string& text);
  bool Reset();
  // Marks the target's views stale and asks for the views again, when both sides are loaded.
  void ApplyEditedTransform();
  // No shift, angle or scale beyond 1e-5 from the identity.
  bool IsIdentity() const;
  bool BothLoaded() const { return side[kTarget].Loaded() && side[kReference].Loaded(); }
  std::array<std::string, 6> TransformTexts() const;

  // ---- the co-registration record and the data information (reg3d_record_session.cpp) ----
  // The logs of target and reference channel 0; nullopt without a name long enough for one.
  std::optional<std::string> TargetLog() const;
  std::optional<std::string> ReferenceLog() const;
  // The common matrix's pixel size (millimetres); zeros without one.
  std::array<float, 3> CommonPixel() const;
  // Writes the record of the transform into the log of every target channel. False at the first log
  // that cannot be written, named in `failedLog` (empty when a channel has no log path at all).
  bool WriteTransformToLogs(std::string& failedLog) const;
  // Reads the target log's record; `reference`: check the stored reference against reference channel 0.
  bool ReadTargetRecord(RegistrationRecord& record, bool checkReference, int digits) const;
  // Reads the record of `log` as ReadRegistrationRecord does; a record that RecordTransform refuses counts
  // as none.
  bool ReadUsableRecord(RegistrationRecord& record, const std::string& log, const std::string* reference,
                        bool wantName, int digits) const;
  // A record's nine values as the transform (shifts converted to common pixels); nullopt when a shift is
  // not finite in common pixels (TransformOfRecord) or lies beyond the bound of a typed shift.
  std::optional<RegTransform> RecordTransform(const std::array<float, 9>& values) const;
  // Before a Load of loaded sides onto another grid ("Use target resolution"): keeps the transform with
  // its shifts in micrometres, as the record keeps them, so that the Load takes it onto the new grid
  // (TakeCarriedTransform) in place of a stored record.
  void CarryTransformAcrossLoad();
  // After ConfigureCommonMatrix: the carried transform becomes the transform in the new common pixels;
  // false when none was carried. Either way nothing is carried afterwards.
  bool TakeCarriedTransform();
  // Takes a record's nine values as the transform (RecordTransform) and marks both sides' views stale;
  // false, changing nothing, for values it refuses.
  bool TakeRecord(const std::array<float, 9>& values);
  // The VOI's frame in the reference dataset; nullopt unless both sides are loaded.
  std::optional<VoiGeometry> RegistrationVoiGeometry() const;
  // The rows' source of the data-information dialog.
  DataInfoSource DataInfo() const;
  // "Modify...": the side's on-disk pixel size becomes `micrometres` (x and y), z its sequence step
  // times that.
  void SetSidePixelSize(int sideIndex, float micrometres);

  // ---- views (reg3d_views.cpp) ----
  // Cuts the views of the side's channels; the number of channels whose views were filled.
  int32_t RetrieveOrthoViews(const std::array<int32_t, 3>& cursor, int sideIndex, const OrientationFrame& orient,
                             const RegTransform* transform, int32_t kind, const std::array<bool, 3>& shown);
  // A copy of `t` (or of regTransform) as the cut takes it: angles within 1e-4 of 360 as 0, the shifts
  // in voxels of the channel volumes.
  RegTransform TransformForCut(const RegTransform& t) const;
  // Cuts the views at `point` (or the cursor) through `transform` (or regTransform, in common pixels)
  // and, unless every side failed, takes the point, orientation and transform. 1 when nothing failed;
  // the sides whose views were cut are in `cutSides`.
  int32_t UpdateViews(std::string& messages, const std::array<int32_t, 3>* point, const OrientationFrame* orient,
                      const RegTransform* transform, std::array<bool, 2>* cutSides = nullptr);

  // The session cells shared with the worker of a run.
  std::atomic<int32_t> cancel{0};
  std::atomic<int32_t> busy{0};

  std::array<RegSideData, 2> side;
  std::unique_ptr<ImgDscp> common;
  bool commonMatrix = false;
  // viewBuffers[side][channel][view]
  std::array<std::array<std::array<std::vector<uint8_t>, 3>, kMaxChannels>, 2> viewBuffers;
  std::array<int32_t, 3> volDims{0, 0, 0};
  std::array<int32_t, 3> cursor{-1, -1, -1};
  RegTransform regTransform;
  OrientationFrame regFrame;
  int32_t displayMode = 1;
  int32_t displayChannel = 0;
  int32_t fusionVariant = 1;
  int32_t blendPercent = 50;
  bool fusionHsv = false;
  int32_t voiDisplay = 0;
  int32_t viewKind = kNormal3D;
  bool tarViewsStale = true;
  bool refViewsStale = true;
  bool flipX = false;
  bool flipY = false;
  std::array<int32_t, 4> pseudo3D{3, 0, 1, 2};
  RegOptions options;
  int32_t rgbToGrey = 4;
  int32_t fixedGeometry = 1;
  bool useTargetResolution = false;
  std::string lastFolder;
  std::string tempDir;
  std::array<int32_t, 6> saveCoRegOptions{0, 0, 0, 0, 1, 0};
  std::string lastSaveFolder;
  RegAnnotation annotation;
  // The transform CarryTransformAcrossLoad keeps for the next Load.
  std::optional<std::array<double, 9>> carriedTransform;
  std::string stateText;
  ValueDialog valueDialog;
  // Asked for the views again after a change of the transform (the pane runs UpdateViews).
  std::function<void()> viewsChanged;
  // Told the progress of a MIP in percent; false stops it.
  std::function<bool(int)> mipProgress;
  // Which of the X-Y, X-Z and Z-Y panes the document shows.
  std::array<bool, 3> panesShown{true, true, true};
  // Per side, the panes whose views its last cut filled (the panes shown then); a pane that its last
  // cut skipped and that is shown now makes the side stale.
  std::array<std::array<bool, 3>, 2> panesCut{{{true, true, true}, {true, true, true}}};

 private:
  // The registration options of the document's preferences (the keep/load option only when asked).
  void CopyOptions(bool withKeepLoad);
  void EndChange();
  void TurnAboutOwnAxis(int axis, double degrees);
  // Shifts by (dx, dy) pixels of view `view` and turns about its normal; the shifts in common pixels.
  std::pair<float, float> MoveInView(int view, float dx, float dy, std::optional<float> angle);
  int32_t RetrieveMip(const std::array<int32_t, 3>& cursor, int sideIndex, int channel, const OrientationFrame& orient,
                      const RegTransform* transform, const std::array<bool, 3>& shown);

  Reg3DDocument* document_;
};

}  // namespace reg3d
