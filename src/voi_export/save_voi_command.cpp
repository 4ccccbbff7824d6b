#include "voi_export/save_voi_command.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#include "dataset/file_names.h"
#include "document/after_saving.h"
#include "document/dataset_files.h"
#include "document/doc_sleep.h"
#include "document/pallaskop_doc.h"
#include "formats/io_errors.h"
#include "formats/output_formats.h"
#include "imaging/paged_memory.h"
#include "imaging/volume_buffer.h"
#include "platform/message_pump.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "voi_export/exports.h"
#include "voi_export/model/voi_run_plan.h"
#include "voi_export/voi_publish.h"

namespace {

using platform::FloatToInt;

constexpr const char* kAttention = "Attention!";

// An offered format of 8-bit samples (bmp, jpg, png): the loaded volume's bytes can be written as they are.
bool EightBitOutput(int32_t type) {
  const OutputFormat* row = OfferedOutputFormatOf(type);
  return row && row->sampleBits == 8;
}

// The description of the document's volume in memory, to rebuild it after the job.
struct VolumeDescription {
  int32_t channels = 1;
  float pixelSize = 0, ratioY = 1, ratioZ = 1, centreX = 0, centreY = 0, centreZ = 0;
};

// Where the job's data come from, and what the command does to the document's volume meanwhile.
class VolumeCustody {
 public:
  explicit VolumeCustody(CPallaskopDoc& doc) : doc_(doc) {}
  // The volume to pages and out of the document; false (the volume stays) when it cannot be buffered.
  bool MoveToPages() {
    const VolumeBuffer* v = doc_.Dataset().pVolume.get();
    if (!v || v->IsEmpty()) return false;
    description_ = {v->m_channels, v->m_pixelSize, v->m_ratioYX, v->m_ratioZX, v->m_centreX, v->m_centreY, v->m_centreZ};
    std::string messages;
    if (!doc_.BufferVolumeOnDisk(messages, &pages_, doc_.Dataset().pVolume.get(), nullptr, doc_.Prefs().sTempDir))
      return false;
    if (!doc_.TakeMemoryVolume()) return false;
    onPages_ = true;
    return true;
  }
  void LoadedByCommand() { loadedHere_ = true; }
  // Puts the volume back (or, when that fails, has the dataset loaded again), or drops the one the
  // command loaded.
  void Restore(SaveVoiCommandHost& host) {
    if (onPages_) {
      doc_.TakeMemoryVolume();
      auto volume = std::make_unique<VolumeBuffer>();
      std::string messages;
      if (doc_.CopyPagesToRam(messages, &pages_, volume.get(), nullptr, description_.channels, 0, -1)) {
        volume->m_pixelSize = description_.pixelSize;
        volume->m_ratioYX = description_.ratioY;
        volume->m_ratioZX = description_.ratioZ;
        volume->m_centreX = description_.centreX;
        volume->m_centreY = description_.centreY;
        volume->m_centreZ = description_.centreZ;
        doc_.PutMemoryVolume(std::move(volume));
      } else {
        host.ReloadFor3D();
      }
    } else if (loadedHere_) {
      doc_.DropMemoryVolume();
    }
  }

 private:
  CPallaskopDoc& doc_;
  MemManager pages_;
  VolumeDescription description_;
  bool onPages_ = false, loadedHere_ = false;
};

// The dialog's fields from the document and the view's boxes.
voi::SaveVoiOptions FillOptions(const CPallaskopDoc& doc, const IRect& tra, int32_t traHeight, const IRect& cor,
                                int32_t corHeight, uint8_t orientation, const std::string& name) {
  const DatasetState& d = doc.Dataset();
  voi::SaveVoiOptions o;
  o.pixelSize = d.fPixelSizeX;
  o.fullWidth = d.iSrcWidth;
  o.fullHeight = d.iSrcHeight;
  o.loaded = {d.iVolWidth, d.iVolHeight, d.iSlicesLoaded};
  int32_t bytes = d.imgInfo.biBitCount / 8;
  if (bytes >= 3 && d.iRgbToGray) bytes = 1;
  o.bytesPerPixel = std::max(bytes, 1);
  // Rows as the view draws them: the first buffer row is the pane's height less the box's bottom.
  o.size = {tra.right - tra.left, tra.bottom - tra.top, cor.bottom - cor.top};
  o.offset = {tra.left, traHeight - tra.bottom, corHeight - cor.bottom};
  if (o.offset[2] + o.size[2] > o.loaded[2]) {
    o.offset[2] = 0;
    o.size[2] = o.loaded[2];
  }
  o.gated = d.nBins > 1;
  o.imageCount = d.dsInfoOrig.iTotalSeq;
  o.firstSequence = d.dsInfoOrig.iFirstSeq;
  o.sequenceStep = std::max(d.dsInfoOrig.iSeqStep, 1);
  o.downsample = {std::max(d.iResizeX, 1), std::max(d.iResizeY, 1), std::max(d.iResizeZ, 1)};
  o.resize = {1, 1, 1};
  o.orientation = orientation;
  o.outputName = name;
  // Float and raw data are 16-bit as loaded: their display range is one of 16-bit values.
  const bool sixteen = d.LoadsSixteenBit();
  const ViewState& v = doc.View();
  o.displayWindowModified = (sixteen && (v.fWindowLow > 0 || v.fWindowHigh < 65535)) || v.iColorLow > 0 ||
                            v.iColorHigh < 255;
  o.indexDigits = int8_t(d.nSeqDigits == 4 || d.nSeqDigits == 8 ? d.nSeqDigits : 4);
  const size_t cut = size_t(o.indexDigits) + 4;
  // A name without sequence digits (one multi-frame file) loses its extension only.
  o.sourcePrefix = GetSequenceNumber(d.sFileName, o.indexDigits) < 0 ? StripSequenceAndExt(d.sFileName, 0, o.indexDigits)
                   : d.sFileName.size() > cut ? d.sFileName.substr(0, d.sFileName.size() - cut)
                                              : d.sFileName;
  o.outputType = int32_t(GetFileTypeIndex(d.sFileName));
  // A source in an 8-bit format the dialog offers keeps it; a TIFF source, and one in a format the
  // dialog cannot write (raw, DICOM, ...), saves as PNG.
  if (!EightBitOutput(o.outputType)) o.outputType = kFilePng;
  o.memoryBudgetMB = voi::MemoryBudgetMB(doc.MemoryStatus().available);
  // How far the turned dataset reaches beyond the loaded volume, in loaded pixels.
  Vector3 size, corner;
  v.orient.GetRotatedBoundingBox(size, corner,
                                 Vector3(float(o.fullWidth), float(o.fullHeight), float(o.imageCount)), 0);
  const float c[3] = {corner.x / float(o.downsample[0]), corner.y / float(o.downsample[1]),
                      corner.z / float(o.downsample[2])};
  for (size_t a = 0; a < 3; ++a) o.overshoot[a] = int32_t(uint16_t(FloatToInt<int32_t>(std::fabs(c[a]) + 0.5f)));
  o.turnedCorner = {c[0], c[1], c[2]};
  o.turnedBox = {size.x / float(o.downsample[0]), size.y / float(o.downsample[1]), size.z / float(o.downsample[2])};
  return o;
}

// Everything of one OK: the engine's job or jobs.
struct SaveChoice {
  Vector3 size, origin, resize;
  SaveWindow window;
  int32_t outputType = 0;
};

SaveChoice ChoiceOf(const CPallaskopDoc& doc, const voi::SaveVoiOptions& o) {
  const DatasetState& d = doc.Dataset();
  SaveChoice c;
  // TRA and COR VOIs widened so that their images are a multiple of 4 pixels wide (the dialog's numbers).
  const voi::SaveVoiOptions::SourceVoi cut = o.SavedSourceVoi();
  c.size = Vector3(cut.size[0], cut.size[1], cut.size[2]);
  c.origin = Vector3(cut.origin[0], cut.origin[1], cut.origin[2]);
  c.resize = Vector3(float(o.resize[0]), float(o.resize[1]), float(o.resize[2]));
  const ViewState& v = doc.View();
  c.window = ComputeSaveWindow(d.LoadsSixteenBit(), o.retainOriginalIntensity, v.fWindowLow, v.fWindowHigh,
                               v.iColorLow, v.iColorHigh);
  c.outputType = OfferedOutputFormatOf(o.outputType) ? o.outputType : kFileBmp;
  return c;
}

VoiResliceJob JobOf(const CPallaskopDoc& doc, const SaveChoice& c, const voi::SaveVoiOptions& o) {
  VoiResliceJob job;
  job.source = doc.Dataset().sFileName;
  job.outputName = o.outputName;
  job.outputType = c.outputType;
  job.size = c.size;
  job.origin = c.origin;
  job.resize = c.resize;
  job.frame = doc.View().orient;
  job.orientation = o.orientation;
  job.low = c.window.low;
  job.high = c.window.high;
  job.greyMode = 100;
  job.showMessages = true;
  job.makeSpr = true;
  if (o.replacing.Covers(o.outputName)) job.replacing = o.replacing.paths;
  return job;
}

// The host's reslicer writing into a staging folder beside the output; its series replaces an earlier
// one of the name only once complete (its log written whole), so a failed or stopped save leaves the
// earlier series whole. `notice`: another save replaced the output meanwhile.
int32_t ResliceThroughHost(CPallaskopDoc& doc, SaveVoiCommandHost& host, const VoiResliceJob& job,
                           std::string& notice) {
  VoiPublishOutcome outcome;
  const int32_t ok = ResliceReplacingEarlier(doc, job, int8_t(doc.Dataset().nSeqDigits), outcome,
                                             [&host](CPallaskopDoc& d, const VoiResliceJob& j) { return host.Reslice(d, j); });
  notice = outcome.notice;
  return ok;
}

// One save per gate: the gate's own files into the gate's own output series.
void SaveEveryGate(CPallaskopDoc& doc, SaveVoiCommandHost& host, const SaveChoice& c, const voi::SaveVoiOptions& o) {
  const DatasetState& d = doc.Dataset();
  const int8_t digits = o.indexDigits;
  std::string messages;
  const std::string prefix = StripSequenceAndExt(d.sFileName, 0, digits);
  uint16_t segment = 0, gates = 1;
  SequenceNameStyle style{};
  const int32_t s = GetSequenceNumber(d.sFileName, &segment, &gates, &style, digits);
  std::string pattern = o.outputName + FormatSequenceIndex(s, digits, 0) + "." + o.OutputExtension();
  bool cancelled = false;
  for (int32_t g = 0; g < gates; ++g) {
    const std::string source = BuildSequenceFileName(prefix, GetFileExt(d.sFileName), s, style, uint16_t(g), gates, digits);
    pattern = ReplaceTildeIndex(pattern, g, digits);
    int32_t gateCancelled = 0;
    VoiResliceJob job = JobOf(doc, c, o);
    job.source = source;
    job.outputName = StripSequenceAndExt(pattern, 0, digits);
    job.replacing.clear();  // listed under the name of the series, not of each gate's
    job.cancelled = &gateCancelled;
    std::string notice;
    const int32_t ok = ResliceThroughHost(doc, host, job, notice);
    if (!notice.empty()) messages += "\n" + notice;
    if (!ok) {
      if (gateCancelled) {
        messages += "\nUser cancel. ";
        cancelled = true;
        break;
      }
      messages += platform::FormatC("\nFailed to save VOI for gate %d", g + 1);
    }
  }
  if (cancelled) return;
  if (messages.size() > 3)
    platform::MessageBox(messages, kAttention, platform::MsgButtons::kOk, platform::MsgIcon::kNone, 1, host.Owner());
  else
    AfterSavingAction(doc, pattern, 5);
}

}  // namespace

SaveWindow ComputeSaveWindow(bool sixteenBit, bool retain, float displayLow, float displayHigh, int32_t windowLow,
                             int32_t windowHigh) {
  int32_t lo = 0, hi = sixteenBit ? 65535 : 255;
  if (!retain) {
    if (sixteenBit) {
      lo = displayLow > 0 ? FloatToInt<int32_t>(displayLow) : 0;
      hi = displayHigh <= 65535 ? FloatToInt<int32_t>(displayHigh) : 65535;
      if (lo >= hi) lo = 0, hi = 65535;
    }
    if (windowLow > 0 || windowHigh < 255) {
      const int32_t span = hi - lo;
      const int32_t newLow = lo + windowLow * span / 255;
      hi = lo + windowHigh * span / 255;
      lo = newLow;
    }
  }
  return {uint16_t(std::clamp(lo, 0, 65535)), uint16_t(std::clamp(hi, 0, 65535))};
}

bool DocumentSaveVoiOkHost::FolderExists(const std::string& folder) { return platform::IsFolder(folder); }

int DocumentSaveVoiOkHost::MakeFolder(const std::string& folder) {
  if (platform::IsFolder(folder)) return 0;
  if (const int error = platform::MakeFolder(folder, 0777)) return error;
  madeFolders_.push_back(folder);
  return 0;
}

void DocumentSaveVoiOkHost::RemoveEmptyFoldersMade() {
  for (const std::string& folder : madeFolders_) platform::RemoveEmptyFolder(folder);
  madeFolders_.clear();
}

bool DocumentSaveVoiOkHost::OutputHitsSource(const std::string& outputName) { return doc_.OutputHitsSource(outputName); }

std::vector<std::string> DocumentSaveVoiOkHost::OutputFiles(const std::string& outputName, const std::string& extension,
                                                       int8_t digits) {
  return DatasetFilesOf(outputName.c_str(), extension.c_str(), 1, 1, -1, -1, digits)
      .value_or(std::vector<std::string>());
}

void OnSelectVoiToSave(CPallaskopDoc* doc, SaveVoiCommandHost& host) {
  if (!doc) return;
  if (doc->Dataset().ViewingMode == kView2D) {
    host.StopAnimationBeforeOpen();
    const std::string file = doc->Dataset().sFileName;
    doc->OpenDataset(file.c_str(), 1, 1, int8_t(doc->Dataset().nSeqDigits), false, true);
  } else if (host.IsMultiVoiPaneVisible()) {
    host.HideMultiVoiPane();
  }
  SaveVoiWithDialog(*doc, host, 0, {});
}

void SaveVoiWithDialog(CPallaskopDoc& doc, SaveVoiCommandHost& host, uint8_t orientation, const std::string& name,
                       const ReplacedFiles& replacing) {
  if (host.AnimationRunning()) {
    host.StopAnimation();
    DocSleep(1000);
  }
  if (!doc.Dataset().b3DLoaded || doc.Dataset().ViewingMode == kView3DVoi || !host.HasView()) return;
  // The volume goes to pages and back below: never while workers (or a pumped job) may read it.
  if (!ExportsMayRun(doc)) {
    platform::MessageBox(kBusyReadingText, kAttention, platform::MsgButtons::kOk,
                         platform::MsgIcon::kNone, 1, host.Owner());
    return;
  }
  int32_t justTurnedOn = 0;
  if (doc.View().iRoiState < 1) {
    doc.SetRoiState(1);
    host.ApplyDisplaySettings();
    const std::string question =
        std::string("Volume of interest for saving was not shown. It is now turned on (default to the central 80%).") +
        "\nYou can turn it on/off via view menu, or press CTRL SHIFT V.\n" +
        "\nIf the VOI shown needs to be adjusted, press CANCEL, adjust the VOI and start again." + "\nContinue?";
    if (platform::MessageBox(question, "Attention", platform::MsgButtons::kOkCancel, platform::MsgIcon::kNone, 1,
                             host.Owner()) != platform::kIdOk)
      return;
    justTurnedOn = 1;
  }
  IRect tra, cor;
  int32_t traHeight = 0, corHeight = 0;
  if (!host.VoiBoxes(tra, traHeight, cor, corHeight)) {
    tra = {0, 0, doc.Dataset().iVolWidth, doc.Dataset().iVolHeight};
    traHeight = doc.Dataset().iVolHeight;
    cor = {0, 0, doc.Dataset().iVolWidth, doc.Dataset().iSlicesLoaded};
    corHeight = doc.Dataset().iSlicesLoaded;
  }
  voi::SaveVoiOptions options = FillOptions(doc, tra, traHeight, cor, corHeight, orientation, name);
  options.replacing = replacing;
  options.voiJustTurnedOn = justTurnedOn;
  DocumentSaveVoiOkHost okHost(doc);
  VolumeCustody custody(doc);
  bool bufferedOrLoaded = false;
  for (;;) {
    if (!host.RunOptionsDialog(options, okHost)) break;
    options.SnapToTurnedEdges();
    bool useLoaded = false, lastRound = false;
    const DatasetState& d = doc.Dataset();
    const bool resizeAsLoaded = options.resize == options.downsample;
    const bool inMemory = d.pVolume && !d.pVolume->IsEmpty();
    if (inMemory) {
      if (resizeAsLoaded && EightBitOutput(options.outputType)) useLoaded = true;
      else if (!bufferedOrLoaded) bufferedOrLoaded = custody.MoveToPages();
    } else if (d.nBins < 2 && resizeAsLoaded && EightBitOutput(options.outputType) && !bufferedOrLoaded) {
      std::string messages;
      if (doc.LoadVolumeIntoMemory(messages, 1)) {
        useLoaded = true;
        custody.LoadedByCommand();
        bufferedOrLoaded = true;
      } else if (d.bRgbVolume) {
        if (platform::MessageBox("Failed loading 3D data (RGB) into memory. \nTry with a smaller VOI?", kAttention,
                                 platform::MsgButtons::kOkCancel, platform::MsgIcon::kNone, 1,
                                 host.Owner()) == platform::kIdOk)
          continue;
        lastRound = true;
      }
    }
    const SaveChoice choice = ChoiceOf(doc, options);
    if (d.nBins > 1 && !options.currentBinOnly) {
      SaveEveryGate(doc, host, choice, options);
      okHost.RemoveEmptyFoldersMade();
      break;
    }
    int32_t cancelled = 0;
    std::string saved;
    VoiResliceJob job = JobOf(doc, choice, options);
    job.useLoaded = useLoaded;
    job.cancelled = &cancelled;
    job.lastFileOut = &saved;
    std::string notice;
    const int32_t ok = ResliceThroughHost(doc, host, job, notice);
    okHost.RemoveEmptyFoldersMade();
    if (ok) {
      if (!notice.empty())
        platform::MessageBox(notice, kAttention, platform::MsgButtons::kOk, platform::MsgIcon::kNone, 1, host.Owner());
      AfterSavingAction(doc, saved, 5);
      break;
    }
    if (cancelled || lastRound) break;
    if (platform::MessageBox("\nFailed saving VOI. Try another VOI?", kAttention, platform::MsgButtons::kOkCancel,
                             platform::MsgIcon::kNone, 1, host.Owner()) != platform::kIdOk)
      break;
  }
  custody.Restore(host);
  host.RedrawFrame();
}
