// OpenDataset: the one routine through which a dataset becomes the document's dataset. It closes what
// was open, recognises the dataset, reads its first header, decides between 2D and 3D viewing, loads and
// brings the frame, the image-control pane and the view in step with the result.
#include <algorithm>
#include <cstdint>
#include <new>

#include "dataset/file_names.h"
#include "dataset/interfile.h"
#include "dataset/folder_settle.h"
#include "document/open_failure.h"
#include "document/pallaskop_doc.h"
#include "document/non_regular_dataset_files.h"
#include "formats/io_errors.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"

namespace {

constexpr const char* kTitlePrefix = "Pallaskop - ";

// One data file holding every image of an Interfile dataset: the images are its frames, numbered from 0,
// as those of a multi-frame file are. Recognition leaves the count at 0, and without it the first image
// has no number to be read by and the series none to step or load in 3D.
void DescribeFramesOfRawVolume(DatasetInfo& info, const InterfileInfo& header) {
  const int32_t count = header.totalImages;
  if (count < 1) return;
  info.iFirstSeq = info.iMinSeq = 0;
  info.iSeqStep = 1;
  info.iTotalSeq = info.iFoundSeq = count;
  info.iMaxSeq = count - 1;
  info.nFrames = uint16_t(std::min<int32_t>(count, UINT16_MAX));  // the count of frames per file saturates
}

}  // namespace

int32_t CPallaskopDoc::OpenDataset(const char* fileName, int32_t mode3D, int32_t reopen, int8_t seqDigits,
                                   bool keepWindow, bool showMessages) {
  CheckNotInHostCall("OpenDataset");
  if (!fileName || ReadingFlag.load() != 0 || WorkerBusy.load() != 0 || !HasFrame() ||
      !HasView())
    return kOpenFailedQuietly;
  const std::string file = fileName;
  const ImageFileType type = GetFileTypeIndex(file);
  if (type == kFileUnknown) {
    host_->Beep(4000, 300);
    const std::string text = platform::FormatC(
        "File %s has unknown file extension. \nValid file extensions are bmp, tif, jpg, png, dcm and f4f(with "
        "limited support).",
        file.c_str());
    if (showMessages) platform::MessageBox(text, "Error!", platform::MsgButtons::kOk, platform::MsgIcon::kError, 1,
                                           host_->MainWindow());
    return kOpenFailedShown;
  }

  openFailureText_.clear();
  const float oldLow = fWindowLow, oldHigh = fWindowHigh;
  if (!CloseDataset(1, 1, reopen)) return kOpenFailedQuietly;
  if (keepWindow && oldHigh > oldLow) {
    fWindowLow = oldLow;
    fWindowHigh = oldHigh;
  }

  nSeqDigits = static_cast<uint8_t>(seqDigits);
  iFileType = iFileTypeOrig = type;
  sFileName = file;
  sLatestDir = GetFileFolder(file, 1);
  std::string title = kTitlePrefix;
  std::string status;
  std::string messages;
  std::string dataFile = sFileName;
  int32_t centre[3] = {0, 0, 0};
  int32_t result = kOpenDone;
  bool failed = false;
  SetReadingState(1);
  try {
    SettleFolderBeforeReading(showMessages, messages);
    OpenReadHeaders(reopen, seqDigits, showMessages, dataFile, messages);
    if (!bOverlay) ChooseViewingMode(dataFile, mode3D, reopen, seqDigits, showMessages);
    result = LoadOpenedDataset(messages, title, status, reopen, centre);
  } catch (const OpenFailure&) {
    failed = true;
  } catch (const std::bad_alloc&) {
    messages += "\nUnknown exception caught. ";
    failed = true;
  } catch (const std::exception&) {
    messages += "\nUnknown exception caught. ";
    failed = true;
  }
  SetReadingState(0);

  if (failed) {
    openFailureText_ += messages;
    result = kOpenFailedQuietly;
    if (!messages.empty() && showMessages) {
      platform::MessageBox(messages, "Error!", platform::MsgButtons::kOk, platform::MsgIcon::kError, 1,
                           host_->MainWindow());
      result = kOpenFailedShown;
    }
    CloseDataset(1, 1, 0);
    status.clear();
    title = std::string(kTitlePrefix) + "Untitled";
  } else {
    ValueUnit = (bRgbVolume || (ViewingMode == kView2D && ShowsComposedOverlay())) ? kUnitNone : kUnitGrey;
  }
  FinishOpening(!failed, reopen, title, status, centre);
  return result;
}

// Before anything of the dataset is read: a save into its folder that was interrupted is put right
// first, as the next save there would; what cannot be put right is told before the dataset shows.
void CPallaskopDoc::SettleFolderBeforeReading(bool showMessages, std::string& messages) {
  const FolderSettledForOpen settled = SettleFolderOf(sFileName);
  if (!settled.notice.empty() && showMessages)
    platform::MessageBox(settled.notice, "Attention", platform::MsgButtons::kOk, platform::MsgIcon::kWarning, 1,
                         host_->MainWindow());
  if (settled.refusal.empty()) return;
  messages += settled.refusal;
  throw OpenFailure{};
}

// Steps 4 to 10: the Interfile header, recognition, bins, channel labels, the first image's header and
// the value range of floating-point data.
void CPallaskopDoc::OpenReadHeaders(int32_t reopen, int8_t seqDigits, bool showMessages, std::string& dataFile,
                                    std::string& messages) {
  if (!reopen && iFileType == kFileHdr) {
    pInterfile = std::make_unique<InterfileInfo>();
    pRawHeader = std::make_unique<F4fHeader>();
    int32_t err = 0;
    if (!ReadInterfileHeader(sFileName.c_str(), pInterfile.get(), pRawHeader.get(), nullptr, &err)) {
      pInterfile.reset();
      pRawHeader.reset();
      messages += platform::FormatC("Failed to retrieve information for the given raw data format: %s!",
                                    sFileName.c_str());
      throw OpenFailure{};
    }
    dataFile = InterfileDataPath(sFileName, *pInterfile);
  }

  if (!reopen) {
    std::string recognition;
    if (!IdentifyDataset(sFileName, &dsInfoOrig, recognition, 1, &acqRecord, &recRecord, nullptr, seqDigits, 1)) {
      acqRecord = AcquisitionRecord{};
      recRecord = ReconstructionRecord{};
      dsInfoOrig = DatasetInfo{};
      dsInfoOrig.iSeqStep = 1;
      // The recogniser says nothing of a file that is gone, is no regular file or whose header it cannot
      // read.
      if (recognition.empty()) recognition = NonRegularDatasetFile(sFileName, dsInfoOrig, nullptr, seqDigits);
      if (recognition.empty())
        recognition = platform::IsFile(sFileName)
                          ? platform::FormatC("\nFailed to read file header from %s ", sFileName.c_str())
                          : platform::FormatC("\nFile not found: %s", sFileName.c_str());
      messages += recognition;
      throw OpenFailure{};
    }
    if (pInterfile && !pInterfile->multipleFiles) DescribeFramesOfRawVolume(dsInfoOrig, *pInterfile);
    if (iRgbToGray != 0 && dsInfoOrig.iDatasetType == kDatasetColour) dsInfoOrig.iDatasetType = kDatasetColourShownGrey;
    // A micro-XRF acquisition proposes its channels as overlay layers; accepted, the overlay set-up
    // decides the file, the records and the viewing mode.
    if (acqRecord.microXrfMode && dsInfoOrig.iDatasetType >= 19 && dsInfoOrig.iDatasetType <= 40 &&
        !SetUpChannelOverlay(std::string(sFileName), messages, showMessages))
      throw OpenFailure{};
    if (!bOverlay && binPresent[1] == 0) CountBinsAtOpening(dataFile, seqDigits, showMessages);
    ReadChannelLabels(dataFile, seqDigits);
  }

  // A named pipe or a device in the place of one of the dataset's files: refused before anything more is
  // read, rather than when a load reaches it.
  if (const std::string refusal = NonRegularDatasetFile(sFileName, dsInfoOrig, pInterfile.get(), seqDigits);
      !refusal.empty()) {
    messages += refusal;
    throw OpenFailure{};
  }

  std::string headerMessages;
  if (!ReadImageFileInfo(sFileName, headerMessages, &imgInfo, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, seqDigits, 100)) {
    messages += headerMessages;
    throw OpenFailure{};
  }
  if (imgInfo.biBitCount == 24) dsInfoOrig.iDatasetType = kDatasetColour;

  const bool floatData = pInterfile || (imgInfo.biBitCount == 32 && (iFileType == kFileF4f ||
                                                                     dsInfoOrig.iDatasetType == kDatasetFloatTiff));
  if (!reopen && floatData) {
    std::string rangeMessages;
    if (!FindDataValueRange(rangeMessages)) {
      messages += rangeMessages;
      throw OpenFailure{};
    }
  }
}
