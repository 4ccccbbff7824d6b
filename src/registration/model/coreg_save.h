// Saving co-registered volumes without a toolkit: what the 3D registration pane's "Save ..." writes
// and how. The flags the options dialog is given, the dialog's rules (CoRegSaveDialog), the series
// names and their output types, the VOI box grown where it touches the volume, the conversions of a slice
// before it is written, the logs of the saved series, and the save at loaded resolution over the session's
// volumes. The pane (C3DRegDlg) runs the dialog and the progress window; everything it decides is here.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dataset/reconstruction_record.h"
#include "formats/bmp.h"
#include "registration/engine/combine_images.h"
#include "registration/model/reg3d_runs.h"
#include "registration/model/reg3d_session.h"

namespace reg3d {

// The six last-used choices, in the order of the preferences' values ("full volume or VOI", "from memory
// or disk", "as displayed or original", "file format", "save diff", "save ref").
struct SaveCoRegOptions {
  int32_t region = 0;         // 0 full volume, 1 VOI
  int32_t resolution = 0;     // 0 as loaded, 1 original (reslice from disk)
  int32_t range = 0;          // 0 as displayed, 1 original data range
  int32_t format = 0;         // 0 png, 1 bmp, 2 jpg
  int32_t combination = 1;    // CombinationType
  int32_t saveReference = 0;
};
SaveCoRegOptions SaveOptionsOf(const std::array<int32_t, 6>& values);
std::array<int32_t, 6> SaveOptionValues(const SaveCoRegOptions& options);

// What the loaded data allow, as the dialog is told.
struct CoRegSaveFlags {
  bool samePixelSize = false;  // each axis: |1 - target / reference original pixel size| < 0.001
  bool downsized = false;      // a loaded / original pixel-size ratio differs from 1 by more than 0.001
  bool both16Bit = false;
  bool acAvailable = false;    // both datasets have an attenuation range (max - min > 1e-6)
  bool combinable = false;     // exactly one channel on each side
  std::array<float, 6> ratios{1, 1, 1, 1, 1, 1};  // loaded / original: target x, y, z; reference x, y, z
};
CoRegSaveFlags SaveFlagsOf(const Reg3DSession& session);

// The output folder the dialog proposes: the last one when it still exists, else "<target folder>/
// Registration/" (made when missing; the target's own folder when it cannot be made). Ends with "/".
std::string ProposedSaveFolder(const std::string& lastSaveFolder, const std::string& firstTargetFile);

// ---- the options dialog's rules ----

extern const char* const kCombinationItems[5];
extern const char* const kNotCombinableText;
extern const char* const kNothingToSaveText;
extern const char* const kBothSidesForDiffText;
extern const char* const kTiffInsteadText;
extern const char* const kFolderNotAbsoluteText;

// The dialog "Save images after registration" without its window: the choices, the state of its controls
// and the rules that keep them consistent with the flags. The window shows `controls` after each call.
class CoRegSaveDialog {
 public:
  struct Controls {
    bool targetChecked = true;
    bool referenceChecked = false;
    bool referenceEnabled = true;
    int32_t combinationIndex = 0;
    bool combinationEnabled = false;
    int32_t basisItems = 1;  // "Based on gray values", and "Based on AC" when 2
    int32_t basisIndex = 0;
    bool basisVisible = false;
    bool basisEnabled = false;
    std::vector<std::string> resolutionItems;
    int32_t resolutionIndex = 0;
    int32_t regionIndex = 0;
    int32_t rangeIndex = 0;
    int32_t formatIndex = 0;
    bool noteVisible = false;
    std::string folder;
  };

  CoRegSaveDialog(const CoRegSaveFlags& flags, const SaveCoRegOptions& options, const std::string& folder);

  const Controls& controls() const { return c_; }
  Controls& edit() { return c_; }  // the window writes the check boxes and the folder text here

  void ResolutionChanged(int32_t selection);
  void RangeChanged(int32_t selection) { options_.range = selection < 0 || selection > 1 ? 0 : selection; }
  // A combination picked while the volumes are not combinable is refused with a message.
  void CombinationChanged(int32_t selection);
  void BasisChanged(int32_t selection);
  // The folder the chooser answered (a trailing "/" is added when missing).
  void FolderChosen(const std::string& folder);
  // OK: true when the dialog may close; its questions go through the prompt service.
  bool Ok();
  // Cancel reads the choices as OK does, without checks.
  void Cancel() { ReadChoices(); }

  // The results.
  const SaveCoRegOptions& options() const { return options_; }
  int32_t basis() const { return basis_; }
  bool saveTarget() const { return saveTarget_; }
  bool saveReference() const { return saveReference_; }
  const std::string& folder() const { return folder_; }
  const CoRegSaveFlags& flags() const { return flags_; }

 private:
  // Reference and combination allowed at the selected resolution.
  bool Allowed() const;
  void ApplyAllowed();
  void ReadChoices();

  CoRegSaveFlags flags_;
  SaveCoRegOptions options_;
  int32_t basis_ = 0;
  bool saveTarget_ = true;
  bool saveReference_ = false;
  std::string folder_;
  Controls c_;
};

// What the session keeps of the dialog's choices, whatever it ended with; also what the preferences get.
// A folder that is not a full path is not kept.
void KeepDialogChoices(const CoRegSaveDialog& dialog, SaveCoRegOptions& kept, std::string& lastSaveFolder);

// ---- series, output types, box ----

struct SeriesNames {
  std::array<std::string, kMaxChannels> target;
  std::array<std::string, kMaxChannels> reference;
  std::string combined;
};
extern const char* const kUnknownCombinationText;
extern const char* const kPathTooLongText;
// The series of every channel in `folder` ("<prefix>_Tar", "<prefix>_Ref", "<prefix>_Diff" ...); nullopt
// for a combination type outside 0..4.
std::optional<SeriesNames> BuildSeriesNames(const std::string& folder, const Reg3DSession& session, int32_t combination);
// True when a series' file names would reach 260 characters.
bool SeriesPathTooLong(const SeriesNames& names, int32_t targetDigits, int32_t referenceDigits);

struct OutputType {
  std::string extension;  // "tif", "bmp", "jpg" or "png"
  int32_t bytes = 1;
};
OutputType SideOutputType(bool sixteenBit, int32_t range, int32_t format);
OutputType CombinationOutputType(const OutputType& target, const OutputType& reference, int32_t range, int32_t format);

// The part of the cut slices that is saved: the canvas the slices are cut into (the loaded volume,
// grown for a VOI that touches its boundary) and the box in it.
struct SaveBox {
  std::array<int32_t, 3> start{0, 0, 0};  // loaded-volume pixels; y counted upwards
  std::array<int32_t, 3> size{0, 0, 0};
  std::array<int32_t, 3> canvas{0, 0, 0};
  int32_t padX = 0, padY = 0;
  bool voi = false;
};
SaveBox FullVolumeBox(int32_t width, int32_t height, int32_t depth);
// The VOI of the X-Y and X-Z panes grown where it touches or leaves the volume of W x H x D by the
// rotation margin of the transform and its shifts (in loaded target pixels).
SaveBox GrowVoiBox(const PaneVoi& xy, const PaneVoi& xz, int32_t width, int32_t height, int32_t depth,
                   const std::array<int32_t, 3>& shifts, const RegTransform& transform);

// ---- conversions of a slice before it is written ----

// 16-bit values to bytes through [lo, hi] (a window whose low is not below its high: the full range).
void SixteenToEight(const uint16_t* in, uint8_t* out, size_t count, int32_t lo, int32_t hi);
// A 16-bit image read back from disk reduced for an 8-bit combination over [lo, hi], rounded:
// v < lo gives 0, v >= hi 255.
void WindowToEight(const uint16_t* in, uint8_t* out, size_t count, int32_t lo, int32_t hi);
// Bytes stretched over [lo, hi] in place.
void StretchEight(uint8_t* pixels, size_t count, int32_t lo, int32_t hi);
// A written 16-bit slice reduced for an 8-bit combination: 0 stays 0, 65535 gives 255, v x 0.0038910506.
void ReduceForCombination(const uint16_t* in, uint8_t* out, size_t count);
// The HU values a slice's file carries: the channel's HU calibration (slope above 0.1) through the
// window [lo, hi] of the slice's values; {0, 0} without one.
std::pair<int32_t, int32_t> SliceHuRecord(const ImgDscp& channel, int32_t lo, int32_t hi);
// The window a channel's slice is written through: [0, full] for the original range, else its display
// window; `converted` tells whether values change.
struct SliceWindow {
  int32_t lo = 0, hi = 255;
  bool converted = false;
};
SliceWindow WrittenWindow(const RegChannel& channel, int32_t range, int32_t outputBytes);
// The attenuation window of a side's first channel for the combination: the attenuation range, narrowed
// to the displayed window when the data range is "As displayed".
CombineSide CombinationSideOf(const RegChannel& channel, int32_t range);

// ---- logs of the saved series ----

// The texts of "Conversion description".
std::string TargetDescription(int32_t region, int32_t range, int32_t resolution, bool flipX, bool flipY,
                              const std::array<double, 9>& record);
std::string ReferenceDescription(int32_t region, int32_t range, int32_t resolution);
std::string CombinationDescription(int32_t region, int32_t range, int32_t resolution, bool flipX, bool flipY,
                                   const std::array<double, 9>& record);
// The source log of a channel's first image file.
std::string SourceLogOf(const std::string& firstFile, int32_t digits);

// What the log of a series records when the save spread the source's samples [low, high] of full value
// `fullValue` over the new 8-bit samples: the window's values by the one mapping of the window's ends
// (AttenuationRangeOfWindow, HounsfieldOfWindow) over the source's record as the log's reader makes it, so
// that the reader turns the new samples back into the values their source samples had. The range is in
// 1/mm already and keeps the source's inversion; the HU calibration is per new sample. Neither for the
// whole range of 8-bit samples (kept as they are), nor where the record converts to none or the values
// are not finite; a 16-bit source's whole range is a window too (its samples become bytes).
struct WindowLogValues {
  std::optional<WindowedConversion> range;
  std::optional<UnitMapping> hu;
};
WindowLogValues LogValuesOfWindow(const ReconstructionRecord& source, int32_t fullValue,
                                  std::pair<int32_t, int32_t> window);

struct SeriesLog {
  std::string firstFile;  // the source channel's first image file
  int32_t digits = 4;
  std::string prefix;     // the series (folder and prefix)
  std::string description;
  // The display window and full value of a channel saved "As displayed" at loaded resolution; nullopt
  // keeps the source's conversion. A window that changes the samples adds a conversion section of the
  // window's values (LogValuesOfWindow); [Reconstruction] stays the source's.
  std::optional<std::pair<int32_t, int32_t>> displayWindow;
  int32_t fullValue = 255;
  // The combination log: no conversion range or HU key, then the combined range when given.
  bool combination = false;
  std::optional<std::pair<double, double>> combinedRange;
  std::time_t now = 0;  // 0: the time of the call
};
// Writes "<prefix>.log" from the source log: a temporary copy changed and renamed into place, so the
// earlier log stays until the new one is complete. A source without a log gives a log of the keys written
// here alone. A series written through a window gets the next "CS image conversion %d" section of the
// window's values (WriteLogConversion over the copy's record). False, with errno the system's reason,
// when the series has no log afterwards (a source log that cannot be copied, for the combination too; a
// folder that cannot be written).
bool WriteSeriesLog(const SeriesLog& log);
// The conversion range a combined image's log carries when it is saved in the original data range and
// both sides share one attenuation range: that range's span centred on zero at the image's bit depth;
// nullopt otherwise.
std::optional<std::pair<double, double>> CombinedRange(const ImgDscp& target, const ImgDscp& reference, int32_t bits);
// The HU values a combined image carries (original data range, equal calibrations), {0, 0} otherwise.
std::pair<int32_t, int32_t> CombinedHu(const ImgDscp& target, const ImgDscp& reference, int32_t bits);

// ---- the save ----

extern const char* const kSeriesHitsSourceText;

// Everything the run needs, decided before anything is deleted or written.
struct CoRegSavePlan {
  SaveCoRegOptions options;
  int32_t basis = 0;
  bool saveTarget = true;
  bool saveReference = false;  // the reference series is written
  int32_t combination = 0;     // 0 when none is made
  SeriesNames names;
  OutputType target, reference, combined;
  SaveBox box;
  int32_t firstNumber = 0;     // the file number of the box's first slice
};

// The plan, or the message that ends the command before anything is deleted (an unknown combination
// type, a series over one of the sources as `hitsSource` tells). `voi` holds the X-Y and X-Z panes' VOI.
struct PlanOutcome {
  std::optional<CoRegSavePlan> plan;
  std::string message;
  bool pathTooLong = false;  // the dialog comes again
};
PlanOutcome PlanCoRegSave(const Reg3DSession& session, const CoRegSaveDialog& dialog, int32_t storedCombination,
                          const std::array<PaneVoi, 2>& voi, const std::function<bool(const std::string&)>& hitsSource);

// One slice as it goes to the writer: rows bottom-up, packed.
struct SliceFile {
  std::string name;
  const uint8_t* pixels = nullptr;
  int32_t width = 0, height = 0, bytes = 1;
  float pixelSizeX = 0, pixelSizeY = 0;  // micrometres
  std::pair<int32_t, int32_t> hu{0, 0};
};
// 1 when written: "tif" through WriteTiff, "bmp" through WriteBmp with a grey ramp, else WriteGdiplusImage.
int32_t WriteSliceFile(const SliceFile& file);

struct CoRegSaveHooks {
  // Told the percent before each slice is handed to the workers, on the calling thread while they save the
  // slices before it; false stops the run (the user's Stop): that slice and those after it are not saved.
  std::function<bool(int32_t)> progress;
  // Writes one slice (WriteSliceFile when empty); 1 when written. Called on the run's worker threads,
  // for several slices at once.
  std::function<int32_t(const SliceFile&)> writer;
  std::time_t now = 0;
};

struct CoRegSaveOutcome {
  int32_t failures = 0;
  bool cancelled = false;
  std::string errors;      // lines each starting with a line break
  std::string caption;     // "Save target reference difference images: "
  std::string stateText;
  std::string firstWritten;  // the first image the run wrote ("" none)
  std::vector<std::string> series;  // the series written completely
  std::vector<std::string> removed;  // earlier files of those series that the save did not replace
  std::vector<std::pair<std::string, int32_t>> lastWritten;  // the last file of each series, its digits
  bool released = false;  // a volume could not return to memory: the common matrix was released
};

// The caption of the run: "Save %s%s%simage%s: ".
std::string SaveCaption(bool target, bool reference, int32_t combination);

// The save at loaded resolution (slices cut from the session's volumes through the transform). Files of
// an earlier save of a series are removed only after that series was written completely, and only those
// the new save did not replace.
CoRegSaveOutcome SaveLoadedResolution(Reg3DSession& session, const CoRegSavePlan& plan, const CoRegSaveHooks& hooks);

// The files "<prefix><digits>.<extension>" (any case) in the prefix's folder.
std::set<std::string> SeriesFiles(const std::string& prefix, int32_t digits, const std::string& extension);

// ---- the save at original resolution ----

// One channel resliced from its files on disk into its series: what the reslicing engine is given.
// Sizes, origins, shift and centre are in source pixels of the side (z in images).
struct ResliceCall {
  int side = kTarget;
  int channel = 0;
  int32_t digits = 4;       // the document's sequence digits while it runs
  std::string source;       // the channel's first image file
  std::string series;       // folder and prefix of the new series
  int32_t outputType = 3;   // index into the image-file extensions: 0 bmp, 1 tif, 2 jpg, 3 png
  std::array<float, 3> size{0, 0, 0}, origin{0, 0, 0};
  OrientationFrame frame;   // the transform's rotation (the reference: none)
  uint16_t low = 0, high = 255;
  std::array<float, 3> shift{0, 0, 0};
  BitmapInfoHeader header{};  // the side's first image's, pixels per metre of its original pixel size
  int32_t rgbToGrey = 4;
  int32_t flip = 0;         // 1 flipped in X, 2 in Y
  std::string caption;
  std::array<float, 3> centre{0, 0, 0};
  // The window [low, high] of a series saved "As displayed", which the engine spreads over 8-bit samples
  // where it is narrower than the source's full value or the source is 16-bit: the series' log records
  // its values (LogValuesOfWindow over the channel's own source log, not the document's dataset).
  std::optional<std::pair<int32_t, int32_t>> logWindow;
  int32_t fullValue = 255;  // 65535 for a 16-bit source
};
// The calls of a save at original resolution, target channels first, in the order they run.
std::vector<ResliceCall> OriginalResolutionCalls(const Reg3DSession& session, const CoRegSavePlan& plan);

// What one call of the reslicing engine reports.
struct ResliceResult {
  bool ok = false;
  bool cancelled = false;
  int32_t first = -1;  // the first file number written
  int32_t count = 0;   // the images written
  bool logged = false;  // the series' log was written whole (also after a stop)
  std::string reasons;
};

// An image read back from disk: its header and its pixels, rows bottom-up, packed, 1 or 2 bytes each.
struct DiskImage {
  BitmapInfoHeader header{};
  std::vector<uint8_t> pixels;
  int32_t Width() const { return header.biWidth; }
  int32_t Height() const { return header.biHeight < 0 ? -header.biHeight : header.biHeight; }
  int32_t Bytes() const { return header.biBitCount > 8 ? 2 : 1; }
};

struct OriginalResolutionHooks {
  // Runs the reslicing engine for one call.
  std::function<ResliceResult(const ResliceCall&)> reslice;
  // Reads one saved image into `image`: with `header` its header first, else with the header already
  // there (the series' first image's). False when it cannot be read.
  std::function<bool(const std::string&, DiskImage& image, bool header)> read;
  // Told the caption and percent before each combined image; false stops the run (the user's Stop).
  std::function<bool(const std::string&, int32_t)> progress;
  // Writes one combined image (WriteSliceFile when empty); 1 when written.
  std::function<int32_t(const SliceFile&)> writer;
  // Moves a channel volume to pages or back (the session's MoveRegVolume when empty).
  std::function<int32_t(RegChannel&, bool toMemory)> move;
  std::time_t now = 0;
};

extern const char* const kMovedBackFailedText;

// The save at original resolution: the session's volumes moved to pages to leave memory for the
// reslicing, every saved channel resliced from its files through the transform, the combination made
// from the saved target and reference files, and the volumes moved back into memory. When one cannot
// be moved back, both sides return to their pre-loaded state (`released`) and the errors say so.
// The series are written into a staging folder in the output folder (the engine is given staged
// series) and replace the earlier series of their names together after the run, their logs last, as
// at loaded resolution: a whole run, or one stopped with logs saying so, is kept; a failed one keeps
// nothing. The outcome names the files in the output folder.
CoRegSaveOutcome SaveOriginalResolution(Reg3DSession& session, const CoRegSavePlan& plan,
                                        const OriginalResolutionHooks& hooks);

}  // namespace reg3d
