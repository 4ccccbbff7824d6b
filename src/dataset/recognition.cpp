#include "dataset/recognition.h"

#include <algorithm>
#include <optional>

#include "dataset/dataset_log.h"
#include "dataset/file_names.h"
#include "dataset/folder_listing.h"
#include "dataset/interfile.h"
#include "dataset/log_access.h"
#include "dataset/sequence_scan.h"
#include "formats/bmp.h"
#include "formats/dicom_image.h"
#include "formats/io_errors.h"
#include "formats/jpeg_png.h"
#include "formats/raw_volume.h"
#include "formats/tiff.h"
#include "platform/float_convert.h"
#include "platform/numbers.h"
#include "platform/open_for_reading.h"
#include "platform/paths.h"

using dataset_log::FieldText;
using platform::EqualsNoCase;

namespace {

bool EndsWithNoCase(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && EqualsNoCase(text.substr(text.size() - tail.size()), tail);
}

int32_t Saturate32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Where the configuration of a projection series was found.
enum class ConfigKind { kNone, kLog, kParFile, kCfgFile, kEncrypted };

class Recognition {
 public:
  Recognition(const std::string& path, DatasetInfo& info, std::string& messages, int32_t classify,
              AcquisitionRecord* acquisition, ReconstructionRecord* reconstruction, const InterfileInfo* interfile,
              int8_t digits, uint8_t checkCoverage)
      : path_(platform::ToInternalPath(path)), info_(info), messages_(messages), classify_(classify),
        acquisition_(acquisition), reconstruction_(reconstruction), interfile_(interfile), digits_(digits),
        checkCoverage_(checkCoverage) {}

  int32_t Run() {
    TakeNames(path_);
    iif_ = EqualsNoCase(ext_, "iif");
    if (!platform::PathExists(path_)) return 0;
    if (!ReadHeader()) return 0;
    if (!ScanSequence()) return 1;
    return Classify();
  }

 private:
  // ---- names and companions ----

  // N, its extension E, its prefix P and B = folder + P.
  void TakeNames(const std::string& name) {
    name_ = name;
    ext_ = GetFileExt(name);
    prefix_ = GetFilePrefix(name, digits_);
    folder_ = GetFileFolder(name, 1);
    stem_ = folder_ + prefix_;
    listing_.reset();
  }

  bool ExtIs(const char* ext) const { return EqualsNoCase(ext_, ext); }

  // The series' folder is read once for the scan and every companion.
  const FolderListing& Listing() {
    if (!listing_) listing_.emplace(folder_);
    return *listing_;
  }
  // The companion `name` of the folder as it exists (in any case), else its nominal path, whose readers
  // then report it missing.
  std::string Companion(const std::string& name) {
    const std::string found = Listing().ExistingPath(name);
    return found.empty() ? folder_ + name : found;
  }
  bool HasCompanion(const std::string& name) { return Listing().FindNoCase(name).has_value(); }

  // ---- header ----

  bool ReadHeader() {
    int32_t err = 0;
    bool ok = false;
    BitmapInfoHeader& h = header_;
    const char* file = path_.c_str();
    if (ExtIs("bmp")) {
      ok = ReadBmpHeader(file, &h, &maker_, nullptr, &err);
    } else if (ExtIs("jpg") || ExtIs("png")) {
      int32_t calibrated = 0;
      ok = ReadGdiplusImageHeader(file, &h, &maker_, &calibrated, &err);
      if (ok && h.biBitCount == 24 && ColourPictureIsGrey()) h.biBitCount = 8;
    } else if (ExtIs("tif") || ExtIs("iif")) {
      uint32_t width = 0;
      int32_t height = 0;
      float pixelX = 0, pixelY = 0;
      ok = ReadTiffHeader(file, &width, &height, &pixelX, &pixelY, &h, &maker_, nullptr, &err, &tagF003_);
    } else if (ExtIs("dcm")) {
      ok = ReadDicom(err);
    } else if (ExtIs("f4f")) {
      F4fHeader f4f;
      ok = ReadF4fHeader(file, &f4f, nullptr, nullptr, nullptr, &err, &h);
    } else if (interfile_ || ExtIs("hdr")) {
      ok = ReadInterfile(err);
    } else {
      messages_ += platform::FormatC("\nInvalid file extension: %s. ", ext_.c_str());
      return false;
    }
    if (ok) return true;
    if (!refusal_.empty()) {
      messages_ += refusal_;
      return false;
    }
    // A reader that failed without saying why must still not be reported as "no error".
    if (err == kErrNone) err = kErrInvalidFile;
    // A DICOM count of frames that its pixel data do not hold is refused as such.
    const std::string shortData = ExtIs("dcm") && err == kErrInvalidFile ? DicomShortDataText(file) : "";
    if (!shortData.empty()) {
      messages_ += shortData;
      return false;
    }
    messages_ += platform::FormatC("\nFailed to read file header in %s. ", path_.c_str());
    messages_ += "\nPossible reason: " + platform::ReasonWithFileKind(IoErrorText(err), path_) + " ";
    return false;
  }

  // A 24-bit JPEG or PNG of a grey series: one that carries a grey range, an "_IR_rec" reconstruction, or
  // one whose series has a log.
  bool ColourPictureIsGrey() {
    if (maker_.low != -1 || maker_.high != -1) return true;
    const size_t at = path_.find("_IR_rec");
    if (at != std::string::npos && at > 0) return true;
    return HasCompanion(prefix_ + ".log");
  }

  bool ReadDicom(int32_t& err) {
    float ratio = 0;
    const int32_t frames = ReadDicomHeader(path_.c_str(), &header_, &ratio, nullptr, &err);
    if (frames < 1) return false;
    if (frames == 1 && digits_ >= 1) {
      info_.fSpacingRatio = 1.0f;  // one file per slice: the sequence scan finds the series
      return true;
    }
    const int32_t step = DicomFrameStep(ratio, frames);
    if (step == 0) {
      refusal_ = DicomFrameNumberingText(path_.c_str(), ratio, frames);
      return false;
    }
    info_.iFirstSeq = 0;
    info_.iSeqStep = step;
    info_.iTotalSeq = frames;
    info_.iMinSeq = 0;
    info_.iMaxSeq = Saturate32(int64_t{frames - 1} * step);
    info_.iFoundSeq = frames;
    info_.nFrames = static_cast<uint16_t>(std::min<int32_t>(frames, UINT16_MAX));  // saturates: iTotalSeq counts them
    info_.fSpacingRatio = ratio > 0.000001f ? ratio / static_cast<float>(step) : 1.0f;
    rangeFromHeader_ = true;
    return true;
  }

  bool ReadInterfile(int32_t& err) {
    InterfileInfo read;
    const InterfileInfo* source = interfile_;
    if (source) {
      header_ = InterfileBitmapHeader(*source);
    } else {
      if (!ReadInterfileHeader(path_.c_str(), &read, nullptr, &header_, &err)) return false;
      source = &read;
    }
    // The volume is the data file beside the header; its name is the series' name.
    const std::string data = InterfileDataPath(path_, *source);
    if (!data.empty()) TakeNames(data);
    if (!source->multipleFiles) {
      info_.iDatasetType = kDatasetSingleImage;
    } else {
      info_.iDatasetType = source->processStatus == 0 ? kDatasetCrossSection : kDatasetShadow;
      info_.iFirstSeq = source->startingSequence;
      info_.iSeqStep = source->sequenceStep != 0 ? source->sequenceStep : 1;
      info_.iMinSeq = source->startingSequence;
      info_.iMaxSeq =
          Saturate32(int64_t{source->startingSequence} + int64_t{source->totalImages - 1} * source->sequenceStep);
      info_.iTotalSeq = source->totalImages;
    }
    rangeFromHeader_ = true;
    return true;
  }

  // ---- sequence ----

  // Fills the range (unless the header did) and the early types; false when recognition ends here.
  bool ScanSequence() {
    const int bits = header_.biBitCount;
    const bool colour = bits == 24 || (bits == 32 && (ExtIs("png") || ExtIs("jpg") || ExtIs("bmp")));
    if (rangeFromHeader_) {
      // The header names the images of the block: all of them are there.
      found_ = info_.iTotalSeq;
    } else {
      found_ = ScanSequenceRange(Listing(), name_, &info_.iTotalSeq, &info_.iSeqStep, &info_.iFirstSeq, nullptr,
                                 &info_.iMinSeq, &info_.iMaxSeq, digits_);
      if (found_ < 2) {
        info_.iDatasetType = kDatasetSingleImage;
        info_.iSeqStep = 1;
      }
      info_.iFoundSeq = found_;
    }
    if (colour) {
      info_.iDatasetType = kDatasetColour;
      return false;
    }
    if (bits == 32 && ExtIs("tif")) {
      info_.iDatasetType = kDatasetFloatTiff;
      return false;
    }
    return classify_ != 0;
  }

  // ---- classification ----

  int32_t Classify() {
    uint16_t bins = 1, gates = 1;
    const bool timeBins = ParseTildeIndex(name_, nullptr, &bins, digits_, nullptr) != 0;
    const bool gated = ParseGateTag(name_, nullptr, &gates, digits_) != 0;
    info_.nBins = timeBins ? bins : gated ? gates : 1;
    const bool plainProjectionSeries =
        info_.iFirstSeq == 0 && info_.iSeqStep == 1 &&
        (ExtIs("tif") || ExtIs("dat") || EqualsNoCase(GetFileExt(path_), "iif")) && !prefix_.ends_with("_cs") &&
        !prefix_.ends_with("_rec");
    if (tagF003_ != 0 || timeBins || plainProjectionSeries) ClassifyProjection(timeBins);
    else ClassifyCrossSection(gated);
    return 1;
  }

  // The log of a projection series is named after the scan: without a time-bin or sub-scan segment.
  std::string ProjectionLogName() {
    return ScanPrefix(prefix_) + (iif_ ? ".oog" : ".log");
  }

  ConfigKind FindAcquisition(AcquisitionRecord& record, std::string& logMessages, std::string& validation) {
    if (ReadOldConfigFile(Companion(prefix_ + "_par.txt"), &record, nullptr) && ValidateAcquisition(record, validation))
      return ConfigKind::kParFile;
    if (ReadOldConfigFile(Companion(prefix_ + "_cfg.txt"), &record, nullptr) && ValidateAcquisition(record, validation))
      return ConfigKind::kCfgFile;
    if (ReadLogAcquisition(Companion(ProjectionLogName()), &record, logMessages, nullptr, name_.c_str()) &&
        ValidateAcquisition(record, validation))
      return ConfigKind::kLog;
    // The ".enc" companion is only looked for, never opened.
    if (HasCompanion(prefix_ + ".enc")) {
      record = AcquisitionRecord{};
      return ConfigKind::kEncrypted;
    }
    return ConfigKind::kNone;
  }

  void ClassifyProjection(bool timeBins) {
    AcquisitionRecord record{};
    std::string logMessages, validation;
    const ConfigKind kind = FindAcquisition(record, logMessages, validation);
    if (logMessages.size() > 1) messages_ += logMessages;
    if (validation.size() > 1) messages_ += validation;

    if (kind == ConfigKind::kNone) {
      messages_ += "\nEither no log file or the log file is invalid.\n";
      info_.iDatasetType = kDatasetShadowNoConfig;
      return;
    }
    if (kind == ConfigKind::kEncrypted) {
      if (info_.iFirstSeq == 0 && info_.iSeqStep == 1 && info_.iTotalSeq == info_.iFoundSeq) {
        info_.iDatasetType = kDatasetShadowEncrypted;
      } else {
        messages_ += "\nEncrypted file found. But it is not a complete projection dataset.\n";
        info_.iDatasetType = kDatasetShadowNoConfig;
      }
      return;
    }

    info_.iDatasetType = kDatasetShadow;
    int16_t part = 0;
    if (ParseOversizePart(name_, &part, digits_)) info_.iDatasetType = kDatasetShadowOversizePart;
    else if (timeBins) info_.iDatasetType = kDatasetShadowListMode;
    else if (ParseSubScan(name_, nullptr, nullptr, digits_)) info_.iDatasetType = kDatasetShadowSubScan;

    const float step = record.rotationStep;
    if (record.beyond360Rotation && EqualsNoCase(FieldText(record.detectorMotion), "STEP AND SHOOT"))
      record.rotationRange = static_cast<float>(info_.iTotalSeq) * step;
    if (acquisition_) *acquisition_ = record;
    // Only a rotation scan has a coverage to check; its step passed validation, so it is not zero.
    if (record.highAspectRatio == 0 && checkCoverage_) {
      const int32_t required = platform::FloatToInt<int32_t>(180.0 / step + 0.5);
      if (info_.iTotalSeq < required) {
        messages_ += platform::FormatC("Incomplete: too small angular coverage. %d x %.6f = %.3fdeg. \n",
                                       info_.iTotalSeq, step, static_cast<float>(info_.iTotalSeq) * step);
        info_.iDatasetType = kDatasetShadowIncomplete;
      }
    }
  }

  void ClassifyCrossSection(bool gated) {
    if (info_.iTotalSeq == found_) {
      info_.iDatasetType = kDatasetCrossSection;
    } else {
      const int32_t end = Saturate32(int64_t{info_.iFirstSeq} + int64_t{info_.iTotalSeq} * info_.iSeqStep);
      messages_ += platform::FormatC(
          "Might be corrupted: more files found outside of the continous block: [%d, %d), step %d \n",
          info_.iFirstSeq, end, info_.iSeqStep);
      const std::string missing = MissingImageBesideBlock(path_, info_, digits_);
      if (!missing.empty()) messages_ += platform::FormatC("Missing: %s \n", missing.c_str());
      info_.iDatasetType = kDatasetCrossSectionCorrupted;
    }
    if (gated) info_.iDatasetType = kDatasetCrossSectionTimeBins;
    if (!reconstruction_) return;

    const bool recordFound = FindReconstruction();
    if (acquisition_ && !acquisitionRead_) {
      bool read = false;
      if (EndsWithNoCase(prefix_, "_rec")) read = ReadOldConfiguration(prefix_.substr(0, prefix_.size() - 4));
      if (!read) *acquisition_ = AcquisitionRecord{};
    }
    if (!recordFound) {
      // A record that recognition did not accept is not handed on half filled.
      *reconstruction_ = ReconstructionRecord{};
      info_.iDatasetType =
          info_.iDatasetType == kDatasetCrossSection ? kDatasetCrossSectionNoRecord : kDatasetCrossSectionCorruptedNoRecord;
    }
    ApplyGreyRange();
  }

  bool ReadAcquisitionLog(const std::string& log) {
    std::string ignored;
    acquisitionRead_ = ReadLogAcquisition(log, acquisition_, ignored, nullptr, name_.c_str()) != 0;
    return acquisitionRead_;
  }

  // "<stem>_par.txt", else "<stem>_cfg.txt", into the caller's acquisition record.
  bool ReadOldConfiguration(const std::string& stemName) {
    return ReadOldConfigFile(Companion(stemName + "_par.txt"), acquisition_, nullptr) ||
           ReadOldConfigFile(Companion(stemName + "_cfg.txt"), acquisition_, nullptr);
  }

  // The reconstruction record of a cross-section series: its own log; for a "_cs" TIFF copy the log of
  // the series it was cut from when the cone-beam program wrote it; else the legacy text report.
  bool FindReconstruction() {
    const std::string log = Companion(prefix_ + ".log");
    const bool found = ReadLogReconstruction(log, reconstruction_, nullptr) != 0;
    if (acquisition_) ReadAcquisitionLog(log);
    if (found) return true;

    const bool crossSectionCopy = EndsWithNoCase(prefix_, "_cs");
    const std::string uncut = crossSectionCopy ? prefix_.substr(0, prefix_.size() - 3) : prefix_;
    if (stem_.size() > 3 && ExtIs("tif") && crossSectionCopy) {
      const std::string sourceLog = Companion(uncut + ".log");
      if (ReadLogReconstruction(sourceLog, reconstruction_, nullptr) &&
          EqualsNoCase(FieldText(reconstruction_->reconstructionProgram), "pyramo")) {
        if (acquisition_ && !acquisitionRead_) ReadAcquisitionLog(sourceLog);
        return true;
      }
    }
    if (stem_.find("_rec") != std::string::npos) return false;
    const bool legacyFound =
        GetRecinfoRectxt(Companion(uncut + "_rec.txt"), reconstruction_, ExtIs("bmp"), nullptr) != 0;
    // A record already read from the series' log is not traded for an old configuration file.
    if (acquisition_ && !acquisitionRead_) acquisitionRead_ = ReadOldConfiguration(uncut);
    return legacyFound;
  }

  // The grey range of the images' maker block is their HU calibration.
  void ApplyGreyRange() {
    const int bits = header_.biBitCount;
    if (maker_.high == maker_.low || (bits != 8 && bits != 16)) return;
    const float span = static_cast<float>(int64_t{maker_.high} - maker_.low);
    reconstruction_->huSlope = span / (bits == 8 ? 255.0f : 65535.0f);
    reconstruction_->huIntercept = static_cast<float>(maker_.low);
  }

  const std::string path_;
  DatasetInfo& info_;
  std::string& messages_;
  const int32_t classify_;
  AcquisitionRecord* const acquisition_;
  ReconstructionRecord* const reconstruction_;
  const InterfileInfo* const interfile_;
  const int8_t digits_;
  const uint8_t checkCoverage_;

  std::string name_, ext_, prefix_, folder_, stem_;
  bool iif_ = false;
  std::optional<FolderListing> listing_;
  BitmapInfoHeader header_{};
  MakerBlock maker_{};
  uint16_t tagF003_ = 0;  // non-zero marks projection images
  bool rangeFromHeader_ = false;
  std::string refusal_;  // why a header that was read is refused, naming the file
  int32_t found_ = 0;
  bool acquisitionRead_ = false;
};

}  // namespace

int32_t IdentifyDataset(const std::string& path, DatasetInfo* info, std::string& messages, int32_t classify,
                        AcquisitionRecord* acquisition, ReconstructionRecord* reconstruction,
                        const InterfileInfo* interfile, int8_t digits, uint8_t checkCoverage) {
  messages.clear();
  DatasetInfo scratch;
  DatasetInfo& out = info ? *info : scratch;
  out = DatasetInfo{};
  out.iSeqStep = 1;
  if (acquisition) *acquisition = AcquisitionRecord{};
  if (reconstruction) *reconstruction = ReconstructionRecord{};
  try {
    return Recognition(path, out, messages, classify, acquisition, reconstruction, interfile, digits, checkCoverage)
        .Run();
  } catch (...) {
    messages += "\nUnknown exception caught while retrieving information";
    return 0;
  }
}

std::string MissingImageBesideBlock(const std::string& path, const DatasetInfo& info, int8_t digits) {
  const int64_t step = std::max(info.iSeqStep, 1);
  const int64_t last = int64_t{info.iFirstSeq} + (int64_t{info.iTotalSeq} - 1) * step;
  // The scan walks the block while the next number is present and within the numbers found: a walk that
  // stopped short of the highest (or lowest) number found stopped at a number that is absent.
  int64_t missing = -1;
  if (last + step <= info.iMaxSeq) missing = last + step;
  else if (info.iFirstSeq - step >= info.iMinSeq) missing = info.iFirstSeq - step;
  if (info.iTotalSeq < 1 || missing < 0 || missing > INT32_MAX) return {};
  // A name without a number renumbers to itself, and a file found in any case is there: only a name
  // that no file answers is missing.
  std::string name = RenumberFileName(path, static_cast<int32_t>(missing), digits);
  if (name == path || platform::FindExistingNoCase(name)) return {};
  return name;
}

std::string DatasetTypeName(int32_t type) {
  switch (type) {
    case kDatasetUnclassified: return "an unclassified image series";
    case kDatasetSingleImage: return "a single image";
    case kDatasetCrossSection: return "cross-section images";
    case kDatasetCrossSectionTimeBins: return "cross-section images with time bins or gates";
    case kDatasetCrossSectionCorrupted: return "cross-section images, possibly corrupted";
    case kDatasetCrossSectionNoRecord: return "cross-section images without a reconstruction record";
    case kDatasetCrossSectionCorruptedNoRecord:
      return "cross-section images, possibly corrupted, without a reconstruction record";
    case kDatasetColourShownGrey: return "colour images shown in grey";
    case kDatasetColour: return "colour images";
    case kDatasetFloatTiff: return "32-bit floating-point TIFF images";
    case kDatasetInconsistent: return "an inconsistent image series";
    default:
      return type >= kDatasetShadow && type <= kDatasetShadowIncomplete ? "projection images" : "an unknown dataset";
  }
}
