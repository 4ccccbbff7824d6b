/*
 * Saves the current dataset, or one image of it, in the transaxial, coronal or sagittal view. Both
 * commands refuse while busy, confirm the save warnings and the dialog options, and then branch on
 * orientation, overlay and viewing mode. An overlaid transaxial save is composed by the overlay
 * service. A 2D transaxial save re-reads its images from disk. A rotated frame goes to
 * SaveRotated, which cuts the in-memory volume. Other 3D saves use SaveVolumeOrthogonal or
 * SaveSingleImage. Series are staged through ExportReplacement and replace an earlier series of
 * the stem only once they are complete.
 */
#include "voi_export/save_commands.h"

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "dataset/file_names.h"
#include "dataset/recognition.h"
#include "dataset/reconstruction_record.h"
#include "document/after_saving.h"
#include "document/pallaskop_doc.h"
#include "formats/io_errors.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "voi_export/exports.h"
#include "voi_export/model/export_replacement.h"
#include "voi_export/model/save_names.h"

namespace {

// Indexed directly by a SaveOrientation value, so the entries follow those values: transaxial,
// coronal, sagittal.
const char* const kViewName[] = {"transaxial(X-Y)", "coronal(X-Z)", "sagittal(Z-Y)"};

// Without a host the prompts get no parent window.
QWidget* OwnerOf(const CPallaskopDoc& doc) { return doc.Host() ? doc.Host()->MainWindow() : nullptr; }

void Tell(const CPallaskopDoc& doc, const std::string& text, const char* title) {
  platform::MessageBox(text, title, platform::MsgButtons::kOk, platform::MsgIcon::kWarning, 1, OwnerOf(doc));
}

bool AskOk(const CPallaskopDoc& doc, const std::string& text, const char* title) {
  return platform::MessageBox(text, title, platform::MsgButtons::kOkCancel, platform::MsgIcon::kQuestion, 1,
                              OwnerOf(doc)) == platform::kIdOk;
}

// A command arriving while the document reads or another long operation (an export) runs changes nothing.
bool RefusedAsBusy(const CPallaskopDoc& doc) {
  if (ExportsMayRun(doc)) return false;
  Tell(doc, kBusyReadingText, "Attention!");
  return true;
}

// A volume counts only when the buffer exists, is not empty, has rows and has a depth of at least
// 1.
bool HasMemoryVolume(const CPallaskopDoc& doc) {
  const VolumeBuffer* v = doc.Dataset().pVolume.get();
  return v && !v->IsEmpty() && !v->m_rows.empty() && v->m_depth > 0;
}

// 32-bit samples are offered as 2 bytes, like 16-bit ones; otherwise bits/8 is used, so 8 gives 1
// and 24 gives 3.
int32_t BytesOf(int32_t bits) { return bits == 32 ? 2 : bits / 8; }

// Bytes per pixel offered to the save dialog.
int32_t OfferedBytes(CPallaskopDoc& doc) {
  const auto& d = doc.Dataset();
  const int32_t bits = d.imgInfo.biBitCount;
  // In 3D the start is 1 byte (3 for RGB), then the shown pages' bytes. With keep-in-memory on, a
  // 2-byte offer becomes 1 when a memory volume exists, or bits/8 (32-bit as 2) when it does not.
  if (d.ViewingMode == kView2D) return BytesOf(bits);
  int32_t bytes = d.bRgbVolume ? 3 : 1;
  if (const MemManager* pages = doc.ShownVolumePages()) bytes = d.bRgbVolume ? 3 : pages->BytesPerPixel();
  if (bytes != 1 && doc.Prefs().bKeepInMemory) bytes = HasMemoryVolume(doc) ? 1 : BytesOf(bits);
  return bytes;
}

// The save dialog's kind for the bytes offered: 24-bit BMP, 8-bit formats, or 8-bit and 16-bit TIFF.
int32_t KindOf(int32_t bytes) { return bytes == 3 ? 0 : bytes == 2 ? 2 : 1; }

SaveNameState NameStateOf(const CPallaskopDoc& doc) {
  const auto& d = doc.Dataset();
  return {d.ViewingMode == kView3DVoi, d.iVoiOriginX, d.iVoiOriginY, d.iVoiOriginZ,
          d.iResizeX, d.iResizeY, d.iResizeZ};
}

struct Smoothing {
  int32_t filter = -1, size = -1, passes = 1;
  float threshold = 0;
};

// The panes' smoothing when it is on (`withThreshold`: the stored selective-median threshold too).
Smoothing SmoothingOf(const CPallaskopDoc& doc, bool on, bool withThreshold) {
  const auto& p = doc.Prefs();
  // With smoothing off, filter and size are -1 and only the pass count is kept.
  if (!on) return {-1, -1, p.iSmoothPasses, 0};
  return {p.iSmoothKernel, p.iSmoothSize, p.iSmoothPasses, withThreshold ? p.fSmoothThreshold : 0};
}

void AfterSaving(CPallaskopDoc& doc, const std::string& firstFile) {
  // Does nothing unless the name has at least 3 characters and the file exists.
  if (firstFile.size() < 3 || !platform::IsFile(firstFile)) return;
  AfterSavingAction(doc, firstFile, 5);
}

// What grey 0 and grey 255 of a turned series stand for, when its window narrows the data: the bytes in
// memory are the display window's over 16-bit samples (the source's own 8-bit samples else), and the
// output spreads bytes `low` .. `high` of them.
ExportLogValues TurnedLogValues(const CPallaskopDoc& doc, int32_t low, int32_t high) {
  const auto& d = doc.Dataset();
  const auto& v = doc.View();
  const bool wide = d.imgInfo.biBitCount == 16 || d.imgInfo.biBitCount == 32;
  const double full = wide ? 65535.0 : 255.0;
  // For 16- or 32-bit data each byte spans (windowHigh - windowLow)/255 sample values: a window of
  // 1000..2020 gives 4, so bytes 0..255 stand for 1000..2020. For 8-bit data a byte is its own
  // value.
  const double first = wide ? v.fWindowLow : 0.0, perByte = wide ? (double(v.fWindowHigh) - v.fWindowLow) / 255 : 1.0;
  const double lo = first + low * perByte, hi = first + high * perByte;
  ExportLogValues values;
  // When lo is 0 or less and hi is at least full (for example 8-bit bytes 0..255), the window
  // narrows nothing, and the default values are returned.
  if (!(lo > 0 || hi < full)) return values;
  // An attenuation range is filled only for data that converts to attenuation, and a Hounsfield
  // slope and offset only for cross-section dataset types.
  if (const auto range = d.ConvertsToAttenuation() ? AttenuationRangeOfWindow(d.recRecord, full, lo, hi) : std::nullopt) {
    values.newMinimum = range->minimum;
    values.newMaximum = range->maximum;
    values.rangeScaled = true;
  }
  if (const auto hu = IsCrossSectionType(d.dsInfoOrig.iDatasetType) ? HounsfieldOfWindow(d.recRecord, lo, hi, 255)
                                                                      : std::nullopt) {
    values.huSlope = float(hu->slope);
    values.huIntercept = float(hu->offset);
  }
  return values;
}

std::string FailedSavingText(SaveOrientation o) {
  return o == kSaveTransaxial ? std::string("Failed saving transaxial images")
                              : platform::FormatC("Failed saving %s images", kViewName[o]);
}

const char* const kRotationLines =
    "\n This implies: \n       Output can only be in a 8-bit format (BMP, JPG or PNG).\n       If Gamma function is "
    "used for display, it will not be taken into account.\nContinue? ";

// The new dataset of a rotated volume: the in-memory volume cut in the rotated frame, then its log.
void SaveRotated(SaveCommandFrame& frame, CPallaskopDoc& doc, SaveOrientation o, const std::string& stem,
                 int32_t format, const std::string& sourceLog, const ReplacedFiles& replacing) {
  std::string messages;
  // Without a memory volume the volume is loaded first. On failure a transaxial save ends with an
  // error, while coronal and sagittal saves offer the VOI dialog instead.
  if (!HasMemoryVolume(doc)) {
    if (!doc.LoadVolumeIntoMemory(messages, 1)) {
      if (o == kSaveTransaxial) {
        Tell(doc, messages + "\nFailed loading data into memory. Try with reduced resoultion or select a VOI. ", "Error!");
        return;
      }
      const char* question = o == kSaveCoronal
                                 ? "\nFailed loading. Do you want to select a VOI w/o reduced resolution?. "
                                 : "\nFailed loading data into memory. Do you want to select a VOI w/o reduced resolution?. ";
      if (AskOk(doc, messages + question, "Attention!")) frame.SaveVoiWithDialog(o, stem, replacing);
      return;
    }
    // A load that reports success but leaves no usable volume ends the save without a message.
    if (!HasMemoryVolume(doc)) return;
  }
  const auto& d = doc.Dataset();
  const VolumeBuffer& volume = *d.pVolume;
  // The series is written beside the output and replaces an earlier series of the stem only when whole,
  // its log included.
  if (doc.OutputHitsSource(stem)) {
    Tell(doc, kOutputHitsSourceText, "Attention");
    return;
  }
  const OutputFormat* row = OutputFormatOf(format);
  ExportReplacement replacement;
  std::string failure;
  // An unknown format or a failed staging start stops the save before anything is written.
  if (!row || replacement.Begin(stem, failure) != 0) {
    Tell(doc, failure + "\nFailed saving data.", "Attention!");
    return;
  }
  replacement.Replacing(replacing);
  ObliqueExport request;
  request.frame = doc.View().orient;
  // The box is the volume's width in pixels, whatever its channels.
  request.boxSize = Vector3(float(volume.m_width), float(volume.m_height), float(volume.m_depth));
  request.stem = replacement.StagedStem();
  request.format = format;
  request.volume8 = &volume;
  request.orientation = o;
  // The display window is clamped to the byte range, so an iColorHigh of 300 is passed as 255.
  request.windowLow = uint8_t(std::clamp(doc.View().iColorLow, 0, 255));
  request.windowHigh = uint8_t(std::clamp(doc.View().iColorHigh, 0, 255));
  std::string firstFile;
  request.firstFile = &firstFile;
  bool stopped = false;
  request.stopped = &stopped;
  messages.clear();
  if (!SaveDatasetFromVolume(doc, messages, request)) {
    Tell(doc, replacement.Unsaved(messages) + "\nFailed saving data.", "Attention!");
    return;
  }
  // A stopped series is no dataset: no log, no after-saving action, and it is reported as failed.
  if (stopped) {
    const std::string kept = replacement.Unsaved("");
    Tell(doc, FailedSavingText(o) + (kept.empty() ? "" : "\n" + kept), "Error!");
    return;
  }
  std::string description = std::string("...") + (o == kSaveCoronal ? "COR. " : o == kSaveSagittal ? "SAG. " : "TRA. ");
  if (d.iResizeX > 1 || d.iResizeY > 1 || d.iResizeZ > 1)
    description += platform::FormatC("Resized(%dx%dx%d):3D mean. ", d.iResizeX, d.iResizeY, d.iResizeZ);
  const OrientationFrame& orient = doc.View().orient;
  // A rotation w that differs from 1 by more than 1e-7 counts as rotated. The first Euler angle is
  // logged as 360 - alpha.
  if (std::fabs(orient.rotation.w - 1.0f) > 1e-7f) {
    float alpha = 0, beta = 0, gamma = 0;
    orient.GetEulerAngles(alpha, beta, gamma, true);
    description += platform::FormatC("Rotated(deg): (%.3f, %.3f, %.3f). ", 360.0 - alpha, double(beta), double(gamma));
  }
  const ExportLogValues values = TurnedLogValues(doc, request.windowLow, request.windowHigh);
  std::string reason;
  // Images without their whole log are no dataset: the save failed, and nothing of it is kept.
  if (!SaveLogCS(doc, replacement.StagedStem(), description, reason, values, sourceLog)) {
    Tell(doc, replacement.Unsaved(messages + (messages.empty() ? "" : "\n") + reason) + "\nFailed saving the log " +
                  stem + ".log: nothing of this save is kept.",
         "Error!");
    return;
  }
  // The commit moves the staged files using the format's extension and the dataset's sequence
  // digits. If it does not get through, the error names the files where they now are.
  const platform::ReplacementOutcome placed = replacement.Commit(row->extension, d.nSeqDigits);
  if (!placed.Through()) {
    Tell(doc,
         replacement.AsPublished(messages) + (messages.empty() ? "" : "\n") + platform::ReplacementText(placed) +
             "\nFailed saving data.",
         "Error!");
    return;
  }
  replacement.Discard();
  // AsPublished rewrites staged paths in the text into the names the files have after the commit.
  messages = replacement.AsPublished(messages);
  if (!reason.empty()) messages += "\n" + replacement.AsPublished(reason);
  if (placed.HasNotice()) messages += "\n" + platform::ReplacementText(placed);
  messages += "\nSaved in " + stem;
  AfterSaving(doc, replacement.AsPublished(firstFile));
  Tell(doc, messages, "Attention!");
}

// The mask series of the overlay's layers ("Regulate"), each written beside its layer's images into a
// staging folder under the names it takes, and put in place of an earlier mask series of its name like
// the composed series.
class OverlayMaskSeries {
 public:
  // 0, or the errno with `failure` set.
  int Begin(const std::vector<std::string>& layerFiles, int32_t first, int8_t digits, std::string& failure) {
    // Layers whose mask names share a stem share one replacement. A Begin failure returns at once,
    // and the replacements already made stay in the map.
    digits_ = digits;
    for (const std::string& file : layerFiles) {
      const std::string stem = StemOf(OverlayMaskFileName(file, first, digits));
      if (series_.count(stem)) continue;
      auto& replacement = series_[stem] = std::make_unique<ExportReplacement>();
      if (const int error = replacement->Begin(stem, failure); error != 0) return error;
    }
    return 0;
  }
  // Where the mask file `name` is written.
  std::string Place(const std::string& name) const {
    const auto found = series_.find(StemOf(name));
    // A name under a staged stem keeps its tail after the staged stem, so with 4 digits
    // "m_0001.jpg" becomes the staged stem plus "0001.jpg". Other names come back unchanged.
    return found == series_.end() ? name : found->second->StagedStem() + name.substr(found->first.size());
  }
  // The mask series with the extension of their images, in the order they are committed.
  std::vector<std::pair<ExportReplacement*, std::string>> Series() const {
    std::vector<std::pair<ExportReplacement*, std::string>> series;
    // Returned in std::map key order (sorted stems), each with the "jpg" extension.
    for (const auto& [stem, replacement] : series_) series.emplace_back(replacement.get(), "jpg");
    return series;
  }
  std::string AsPublished(std::string text) const {
    for (const auto& [stem, replacement] : series_) text = replacement->AsPublished(std::move(text));
    return text;
  }

 private:
  std::string StemOf(const std::string& name) const {
    // Removes the digits plus 4 characters (the dot and a 3-letter extension): with 4 digits,
    // "m_0001.jpg" gives "m_".
    return name.substr(0, name.size() - std::min(name.size(), size_t(digits_) + 4));
  }
  int8_t digits_ = 4;
  std::map<std::string, std::unique_ptr<ExportReplacement>> series_;
};

void SaveOverlaySeries(CPallaskopDoc& doc, const std::string& folderPrefix) {
  std::string chosen = folderPrefix + "_Overlay_";
  if (!doc.ConfirmSaveImageOptions(OwnerOf(doc), "Save overlaid images as a new dataset", chosen, kFileBmp, 0, 0, 1, 0,
                                   0))
    return;
  const auto& d = doc.Dataset();
  const int8_t digits = static_cast<int8_t>(d.nSeqDigits);
  const int32_t first = d.dsInfoOrig.iFirstSeq;
  const std::string stem = StemOfChosen(chosen);
  const OverlaySetup* setup = d.pOverlaySetup.get();
  std::vector<std::string> layers;  // whose mask series the composition writes
  // Mask series are written only in Regulate mode, for at most kMaxOverlayLayers secondary layers.
  if (setup && setup->CombineMode == kCombineRegulate)
    for (int i = 0; i < std::min<int>(setup->NrSecondary, kMaxOverlayLayers); ++i)
      layers.push_back(d.sSecondaryNames[size_t(i)]);
  std::string reason;
  // end lies one step past the last image: with first 1, 10 images and step 2 it is 21.
  const int32_t end = first + d.dsInfoOrig.iTotalSeq * std::max(d.dsInfoOrig.iSeqStep, 1);
  ExportHold hold(doc, stem);
  // The images (and the layers' masks) are composed beside the output and replace an earlier series of
  // the stem only when all of them are written: a stopped or failed composition keeps nothing, and the
  // earlier series stays.
  // The composed series and each layer's masks are replacements of their own (different folders), put
  // in place in turn: a refused one fails the save, and the text says which series hold what.
  ExportReplacement replacement;
  OverlayMaskSeries masks;
  bool composed = false;
  CommitsInTurn commits;
  if (hold.Refusal()) {
    reason = hold.Refusal();
  } else if (hold.Held() && setup && replacement.Begin(stem, reason) == 0 &&
             masks.Begin(layers, first, digits, reason) == 0) {
    const OverlayMaskPlace place = [&masks](const std::string& name) { return masks.Place(name); };
    composed = doc.Services().overlay->ComposeOverlayImages(doc, reason, *setup, first, end,
                                                            replacement.StagedStem() +
                                                                FormatSequenceIndex(first, digits, 0) + ".bmp",
                                                            nullptr, 0, &place) != 0;
    if (composed) {
      std::vector<std::pair<ExportReplacement*, std::string>> series = {{&replacement, "bmp"}};
      for (const auto& mask : masks.Series()) series.push_back(mask);
      // The composed series is committed first, then each mask series in map order.
      commits = CommitInTurn(series, digits);
    }
  }
  // Discard runs whether the save succeeded or failed.
  replacement.Discard();
  // The composition's messages name staged files; the replacements' text names each file where it is.
  if (!composed || !commits.Through()) {
    // A composition failure explains the staged names through both the composed series and the
    // mask series. A commit failure uses the text of the commits made in turn.
    const std::string why = composed ? CommitsInTurnText(commits) : masks.AsPublished(replacement.Unsaved(reason));
    Tell(doc, "Failed saving overlayed images. " + platform::FormatC("Possible reason: %s", why.c_str()), "Attention!");
    return;
  }
  std::string notices;
  // A success is silent unless a commit left notices, which are then shown joined by newlines.
  for (const std::string& notice : commits.notices) notices += (notices.empty() ? "" : "\n") + notice;
  if (!notices.empty()) Tell(doc, notices, "Attention!");
}

}  // namespace

int32_t BinIndexOnDisplay(const CPallaskopDoc& doc) {
  // Returns -1 in 2D; otherwise it returns the held bin's gate for the current frame.
  return doc.Dataset().ViewingMode != kView2D ? doc.GateOfHeldBin(doc.View().iCurFrame) : -1;
}

std::string SaveFolderAndPrefix(const CPallaskopDoc& doc, bool binned) {
  const auto& d = doc.Dataset();
  const int8_t digits = static_cast<int8_t>(d.nSeqDigits);
  const std::string folder = GetFileFolder(d.sFileName, 1);
  // The bin-on-display prefix is used only when the caller asks for it and the dataset has more
  // than one bin.
  if (binned && d.nBins > 1) return folder + BinOnDisplayPrefix(d.sFileName, digits, BinIndexOnDisplay(doc));
  return folder + GetFilePrefix(GetFilePrefix(d.sFileName, digits), digits);
}

void OnSaveDataset(SaveCommandFrame& frame, SaveOrientation o) {
  CPallaskopDoc* doc = frame.Document();
  // The busy check comes before SettleAnimation. A null document still lets the animation settle,
  // then returns.
  if (doc && RefusedAsBusy(*doc)) return;
  frame.SettleAnimation();
  if (!doc) return;
  const auto& d = doc->Dataset();
  QWidget* owner = OwnerOf(*doc);
  if (d.bOverlay && o != kSaveTransaxial) {
    Tell(*doc, platform::FormatC("Saving overlaid %s images is not provided.", kViewName[o]), "Attention!");
    return;
  }
  uint8_t smoothingOn = 0;
  if (!doc->ConfirmSaveWarnings(smoothingOn)) return;
  // An overlaid transaxial save uses the plain prefix, without a bin.
  const std::string folderPrefix = SaveFolderAndPrefix(*doc, !(o == kSaveTransaxial && d.bOverlay));
  const std::string sourceLog = folderPrefix + ".log";
  const int32_t fileType = GetFileTypeIndex(d.sFileName);
  int32_t bytes = OfferedBytes(*doc);

  if (o == kSaveTransaxial && d.bOverlay) {
    SaveOverlaySeries(*doc, folderPrefix);
    return;
  }
  // A 2D transaxial save re-reads the source images from disk with smoothing and the
  // selective-median threshold applied.
  if (o == kSaveTransaxial && d.ViewingMode == kView2D) {
    std::string stem = folderPrefix;
    ReplacedFiles replacing;
    if (!doc->ConfirmSaveImageOptions(owner, "Save images(smoothed) as a new dataset", stem, fileType, KindOf(bytes),
                                      1, 1, 0, 1, &replacing))
      return;
    const int32_t format = GetFileTypeIndex(stem);
    const Smoothing s = SmoothingOf(*doc, smoothingOn, true);
    std::string messages, first;
    if (!SaveImagesFromDisk(*doc, messages, StemOfChosen(stem), format, false, s.filter, s.size, s.passes, &first,
                            s.threshold, &replacing)) {
      Tell(*doc, messages, "Error!");
      return;
    }
    AfterSaving(*doc, first);
    return;
  }

  const SuffixAndTitle names = DatasetSuffixAndTitle(o, NameStateOf(*doc));
  // A rotated save offers only 1 byte. A transaxial save asks first when a memory volume already
  // exists; coronal and sagittal saves ask first when none exists yet.
  const bool rotated = ExportCountsAsRotated(o, doc->View().orient);
  if (rotated) {
    bytes = 1;
    const bool ask = o == kSaveTransaxial ? HasMemoryVolume(*doc) : !HasMemoryVolume(*doc);
    const std::string head =
        o == kSaveTransaxial
            ? std::string("Data are kept in memory because of 3D rotation.  ")
            : platform::FormatC("Saving %s images with rotation applied requires 3D-data to be kept in memory.",
                                kViewName[o]);
    if (ask && !AskOk(*doc, head + kRotationLines, "Attention!")) return;
  }
  std::string chosen = folderPrefix + names.suffix;
  ReplacedFiles replacing;
  if (!doc->ConfirmSaveImageOptions(owner, names.title, chosen, fileType, KindOf(bytes), 1, rotated ? 0 : 1, 0, 0,
                                    &replacing))
    return;
  const int32_t format = GetFileTypeIndex(chosen);
  const std::string stem = StemOfChosen(chosen);
  if (rotated) {
    SaveRotated(frame, *doc, o, stem, format, sourceLog, replacing);
    return;
  }
  const Smoothing s = SmoothingOf(*doc, smoothingOn, false);
  std::string first, why;
  // A save without rotation cuts orthogonal slices, with smoothing but no threshold.
  if (!SaveVolumeOrthogonal(*doc, o, stem, format, s.filter, s.size, s.passes, false, &first, 0, &why, &replacing)) {
    Tell(*doc, FailedSavingText(o) + (why.empty() ? "" : "\n" + why), "Error!");
    return;
  }
  AfterSaving(*doc, first);
}

void OnSaveSingleImage(SaveCommandFrame& frame, SaveOrientation o) {
  CPallaskopDoc* doc = frame.Document();
  if (!doc) return;
  if (RefusedAsBusy(*doc)) return;
  const auto& d = doc->Dataset();
  QWidget* owner = OwnerOf(*doc);
  // A transaxial save in 3D without a loaded volume returns without a message.
  if (o == kSaveTransaxial && !d.b3DLoaded && d.ViewingMode != kView2D) return;
  if (o != kSaveTransaxial && d.bOverlay) {
    Tell(*doc, platform::FormatC("Saving single overlaid %s image is not provided.", kViewName[o]), "Attention!");
    return;
  }
  uint8_t smoothingOn = 0;
  if (!doc->ConfirmSaveWarnings(smoothingOn)) return;
  const std::string folderPrefix = SaveFolderAndPrefix(*doc, !(o == kSaveTransaxial && d.bOverlay));
  const int32_t fileType = GetFileTypeIndex(d.sFileName);
  const int32_t bytes = OfferedBytes(*doc);
  const Smoothing s = SmoothingOf(*doc, smoothingOn, true);
  const auto& v = doc->View();

  if (o == kSaveTransaxial && d.bOverlay) {
    // In 2D the image is the current sequence; in 3D it is the point-of-interest Z.
    const int32_t i = d.ViewingMode == kView2D ? v.iCurSeq : v.iPoiZ;
    const std::string file =
        folderPrefix + "_overlay_" + FormatSequenceIndex(i, static_cast<int8_t>(d.nSeqDigits), 0) + ".bmp";
    std::string reason;
    const OverlaySetup* setup = d.pOverlaySetup.get();
    bool ok = false;
    if (!doc->OutputHitsSource(file)) {
      // The single overlaid image is written directly to its final name, not staged, and only
      // after the source check and while the hold is held.
      ExportHold hold(*doc);
      ok = hold.Held() && setup &&
           doc->Services().overlay->ComposeOverlayImages(*doc, reason, *setup, i, i + 1, file, nullptr, 0, nullptr);
    } else {
      reason = kOutputHitsSourceText;
    }
    Tell(*doc,
         ok ? "Overlayed transaxial(X-Y) image is saved as a single RGB image:" + platform::FormatC("\n   %s", file.c_str())
            : "Failed to save transaxial(X-Y) image as a single RGB image." +
                  platform::FormatC("\nPossible reason: %s", reason.c_str()),
         "Attention!");
    return;
  }
  if (o == kSaveTransaxial && d.ViewingMode == kView2D) {
    std::string stem = folderPrefix + "_Sng_";
    if (!doc->ConfirmSaveImageOptions(owner, "Save current image as a single image", stem, fileType, KindOf(bytes), 0,
                                      1, 0, 1))
      return;
    std::string messages;
    if (!SaveImagesFromDisk(*doc, messages, StemOfChosen(stem), GetFileTypeIndex(stem), true, s.filter, s.size,
                            s.passes, nullptr, s.threshold))
      Tell(*doc, messages, "Error");
    return;
  }
  // The point and the sequence start and step give the number SingleViewNumber puts into the
  // suggested name.
  const SingleViewPoint point{v.iPoiX, v.iPoiY, v.iPoiZ, d.iVolHeight, d.iSeqFirst, d.iSeqStep};
  const SuffixAndTitle names =
      SingleViewSuffixAndTitle(o, NameStateOf(*doc), SingleViewNumber(o, NameStateOf(*doc), point));
  std::string chosen = folderPrefix + names.suffix;
  if (!doc->ConfirmSaveImageOptions(owner, names.title, chosen, fileType, KindOf(bytes), 0, 1, 0, 1)) return;
  std::string messages;
  // On failure the view name is appended to the save's own messages.
  if (!SaveSingleImage(*doc, messages, o, StemOfChosen(chosen), GetFileTypeIndex(chosen), s.filter, s.size, s.passes,
                       false, s.threshold)) {
    messages += platform::FormatC("\nFailed saving %s view.", kViewName[o]);
    Tell(*doc, messages, "Error");
  }
}
