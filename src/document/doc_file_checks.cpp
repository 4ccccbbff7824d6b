// The checks made on a dataset's files: an image file's header with the depths the program accepts, the
// bins of a gated or list-mode dataset, and entering overlay mode for secondary datasets.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "dataset/file_names.h"
#include "dataset/interfile.h"
#include "dataset/sequence_scan.h"
#include "document/pallaskop_doc.h"
#include "formats/dicom_image.h"
#include "formats/io_errors.h"
#include "formats/jpeg_png.h"
#include "formats/raw_volume.h"
#include "platform/float_convert.h"
#include "platform/numbers.h"
#include "platform/open_for_reading.h"
#include "platform/paths.h"

namespace {

bool IsExt(const std::string& ext, const char* name) { return platform::EqualsNoCase(ext, name); }

// The header of one file by its extension; `refusal` receives the text of a depth or extension the
// program does not take. The header readers' own failures leave it empty.
struct HeaderRead {
  BitmapInfoHeader header{};
  int32_t err = 0;
  bool ok = false;
  std::string refusal;
  std::string shortData;    // the data file holds less than a sound header describes
  bool dataUnread = false;  // the header was read; its data file (another file) could not be opened or read
  bool interfile = false;
  InterfileInfo interfileInfo{};
  std::string dataFile;
  int32_t frames = 1;       // a multi-frame DICOM file's frames
  float frameRatio = 0.0f;  // its slice spacing over its pixel spacing
};

void Refuse(HeaderRead& read, std::string text) {
  read.ok = false;
  read.refusal = std::move(text);
}

// Whether `dataFile` holds the `slices` its sound header describes; when it holds less, the read is
// refused with that fact instead of a header fault (the header was read, the data are cut short).
void CheckRawData(HeaderRead& read, const std::string& dataFile, int32_t slices, const F4fHeader* f4f,
                  const InterfileInfo* interfile) {
  read.ok = RawSlicesInFile(dataFile.c_str(), 0, slices, &read.err, f4f, interfile) != 0;
  if (!read.ok && read.err == kErrInvalidFile)
    read.shortData = RawShortDataText(dataFile.c_str(), slices, f4f, interfile);
}

// With one data file per image, the numbers of the data files (from the starting sequence by the step,
// 1 when the header gives 0) must be numbers a file name carries, 0 .. 2^31 - 1: a text saying what the
// header numbers when they are not, else empty.
std::string NumberingFault(const InterfileInfo& info) {
  if (!info.multipleFiles) return {};
  const int64_t step = info.sequenceStep != 0 ? info.sequenceStep : 1;
  const int64_t last = int64_t{info.startingSequence} + int64_t{info.totalImages - 1} * step;
  if (info.startingSequence >= 0 && last >= 0 && last <= INT32_MAX) return {};
  return platform::FormatC(
      "\nThe header numbers its %d data files from %d in steps of %lld, up to %lld: beyond the file numbers 0 to %d. ",
      info.totalImages, info.startingSequence, static_cast<long long>(step), static_cast<long long>(last), INT32_MAX);
}

HeaderRead ReadHeaderByExtension(const std::string& fileName, int16_t greyMode, ColourTable* colourTable,
                                 MakerBlock* makerInfo, TiffPrivateTags* tiffTags, uint16_t* tiffTagF003) {
  HeaderRead read;
  read.dataFile = fileName;
  const std::string ext = GetFileExt(fileName);
  const bool toGrey = greyMode >= 1 && greyMode <= 5;
  MakerBlock localMaker;
  MakerBlock* maker = makerInfo ? makerInfo : &localMaker;
  BitmapInfoHeader& h = read.header;
  const char* file = fileName.c_str();

  if (IsExt(ext, "bmp")) {
    read.ok = ReadBmpHeader(file, &h, maker, colourTable, &read.err) != 0;
    if (!read.ok) return read;
    if (h.biBitCount == 1) {
      h.biBitCount = 8;
      h.biClrUsed = 256;
    } else if (h.biBitCount == 24 && toGrey) {
      h.biBitCount = 8;
    } else if (h.biBitCount != 8 && h.biBitCount != 24) {
      Refuse(read, platform::FormatC("Invalid BMP (%d-bit) format. Only 1-, 8-, 24-bit are allowed.", h.biBitCount));
    }
  } else if (IsExt(ext, "jpg") || IsExt(ext, "png")) {
    int32_t calibrated = 0;
    read.ok = ReadGdiplusImageHeader(file, &h, maker, &calibrated, &read.err) != 0;
    if (!read.ok) return read;
    if (h.biBitCount != 8 && h.biBitCount != 24 && h.biBitCount != 32)
      Refuse(read, platform::FormatC("Invalid JPG (%d-bit) format. Allowed bit-depth are 8, 24 or 32 bits.",
                                     h.biBitCount));
    else if (h.biBitCount != 8 && (calibrated || toGrey))
      h.biBitCount = 8;
  } else if (IsExt(ext, "tif") || IsExt(ext, "iif")) {
    uint32_t width = 0;
    int32_t height = 0;
    float pixelX = 0, pixelY = 0;
    read.ok = ReadTiffHeader(file, &width, &height, &pixelX, &pixelY, &h, maker, tiffTags, &read.err, tiffTagF003) != 0;
    // Room is made for the image by this header: a large image must be backed by the file first, so that
    // a header of a few bytes declaring gigabytes is refused here (a small one fails when it is read).
    const int64_t pixels = int64_t{width} * std::abs(int64_t{height});
    const int64_t declared = pixels * h.biBitCount * std::max<uint16_t>(h.biPlanes, 1) / 8;
    if (read.ok && declared > kTiffUncheckedImageBytes) read.ok = TiffPixelsInFile(file, &read.err) != 0;
    if (!read.ok) return read;
    // The TIFF header gives bits per sample and samples per pixel; the depth is their product.
    const bool colour = h.biPlanes > 1;
    h.biBitCount = static_cast<uint16_t>(h.biBitCount * std::max<uint16_t>(h.biPlanes, 1));
    h.biPlanes = 1;
    if (h.biBitCount != 8 && h.biBitCount != 16 && h.biBitCount != 32)
      Refuse(read, platform::FormatC("Invalid TIF (%d-bit) format. Only 8-, 16- and 32-bit are allowed.",
                                     h.biBitCount));
    else if (h.biBitCount == 32 && colour && toGrey)
      h.biBitCount = 8;  // a float image, one sample of 32 bits, stays 32-bit
  } else if (IsExt(ext, "dcm")) {
    read.frames = ReadDicomHeader(file, &h, &read.frameRatio, nullptr, &read.err);
    read.ok = read.frames > 0;
    // A count of frames that the pixel data do not hold is refused as such.
    if (!read.ok && read.err == kErrInvalidFile) read.shortData = DicomShortDataText(file);
    if (read.ok && h.biBitCount == 24 && toGrey) h.biBitCount = 8;
  } else if (IsExt(ext, "f4f")) {
    F4fHeader f4f;
    read.ok = ReadF4fHeader(file, &f4f, nullptr, nullptr, nullptr, &read.err, &h) != 0;
    if (read.ok && h.biBitCount != 32)
      Refuse(read, platform::FormatC("Invalid f4f (%d-bit) format. Only 32-bit is allowed.", h.biBitCount));
    // Room is made for a slice by this header: the file must hold the first one, so that a header of a
    // few bytes declaring gigabytes costs nothing.
    else if (read.ok) CheckRawData(read, fileName, 1, &f4f, nullptr);
  } else if (IsExt(ext, "hdr")) {
    read.ok = ReadInterfileHeader(file, &read.interfileInfo, nullptr, &h, &read.err) != 0;
    if (read.ok) {
      read.interfile = true;
      read.dataFile = InterfileDataPath(fileName, read.interfileInfo);
      const InterfileInfo& info = read.interfileInfo;
      if (std::string fault = NumberingFault(info); !fault.empty()) {
        read.err = kErrInvalidFile;
        Refuse(read, std::move(fault));
        return read;
      }
      // Room is made for the images the header counts: its data file must hold them all (with one data
      // file per image, the first).
      CheckRawData(read, read.dataFile, info.multipleFiles ? 1 : info.totalImages, nullptr, &info);
      // A data file that cannot be opened or read (a file-exception cause) is at fault itself; one that
      // holds too little for the header is told by the short-data text or as the header's fault.
      read.dataUnread = !read.ok && read.err > 0;
    }
  } else {
    Refuse(read, platform::FormatC("\nInvalid file extension(bmp, jpg, png, tif, dcm, f4f): %s ", fileName.c_str()));
  }
  return read;
}

}  // namespace

int32_t CPallaskopDoc::ReadImageFileInfo(const std::string& fileName, std::string& messages, BitmapInfoHeader* header,
                                         int32_t* count, int32_t* first, int32_t* step, ColourTable* colourTable,
                                         MakerBlock* makerInfo, TiffPrivateTags* tiffTags, uint16_t* tiffTagF003,
                                         int8_t digits, int32_t rgbMode) {
  messages.clear();
  try {
    const int16_t greyMode = rgbMode > 5 ? iRgbToGray : static_cast<int16_t>(rgbMode < 1 ? 0 : rgbMode);
    HeaderRead read = ReadHeaderByExtension(fileName, greyMode, colourTable, makerInfo, tiffTags, tiffTagF003);
    if (!read.ok && !read.shortData.empty()) {
      messages += read.shortData;
      return 0;
    }
    if (!read.ok) {
      messages += read.refusal;
      // A header that was read but refused has no reader code of its own.
      const int32_t code = read.err != 0 ? read.err : kErrInvalidFileType;
      // A data file beside the header is named itself: the header is not the file at fault.
      const std::string& atFault = read.dataUnread ? read.dataFile : fileName;
      if (read.dataUnread)
        messages += platform::FormatC("\nFailed to read data: %s", atFault.c_str());
      else
        messages += platform::FormatC("\nFailed to read file header from %s ", atFault.c_str());
      messages += "\nPossible reason: " + platform::ReasonWithFileKind(IoErrorText(code), atFault);
      return 0;
    }
    if (header) {
      const uint32_t important = header->biClrImportant;
      *header = read.header;
      header->biClrImportant = important;
    }
    if (count || first || step) {
      int32_t n = 1, s = 0, f = 0;
      if (read.interfile) {
        // One data file holds frames 0, 1, ...; data files of their own are numbered by the header.
        const InterfileInfo& info = read.interfileInfo;
        n = info.totalImages;
        s = info.multipleFiles && info.sequenceStep != 0 ? info.sequenceStep : 1;
        f = info.multipleFiles ? info.startingSequence : 0;
      } else if (read.frames > 1) {
        // The frames of one file are its images, numbered as recognition numbers them: from 0, by the
        // spacing ratio (the read context takes a frame by that number).
        n = read.frames;
        s = DicomFrameStep(read.frameRatio, read.frames);
        if (s == 0) {
          messages += DicomFrameNumberingText(fileName.c_str(), read.frameRatio, read.frames);
          return 0;
        }
      } else {
        int32_t scanCount = 0, scanStep = 0, scanFirst = 0;
        if (ScanSequenceRange(read.dataFile, &scanCount, &scanStep, &scanFirst, nullptr, nullptr, nullptr, digits) >= 2) {
          n = scanCount;
          s = scanStep;
          f = scanFirst;
        }
      }
      if (count) *count = n;
      if (first) *first = f;
      if (step) *step = s;
    }
    return 1;
  } catch (...) {
    messages += platform::FormatC("\nUnknown exception caught while retrieving dataset information for %s.",
                                  fileName.c_str());
    return 0;
  }
}

int32_t CPallaskopDoc::CountGatedBins(const std::string& fileName, const DatasetInfo& dsInfo, std::string& report,
                                      uint16_t* present, int8_t digits) {
  report.clear();
  if (present) std::fill(present, present + kMaxBins, uint16_t{0});
  try {
    uint16_t ownBin = 0, binCount = 1;
    SequenceNameStyle style = kNamePlain;
    const int32_t sequence = GetSequenceNumber(fileName, &ownBin, &binCount, &style, digits);
    if (sequence < 0) {
      report += "Not a valid TarVolt dataset: no sequece number can be found in the file name.\n";
      return 0;
    }
    if (binCount < 2) {
      if (present) present[0] = 1;
      return 1;
    }
    const char* notValid = "Possibly not a valid TarVolt listmode/gated dataset (file name convention).\n";
    const std::string exceeds =
        platform::FormatC("Number of total bins/frames (%d) exceeds the maximum limit(%d).\n", binCount, kMaxBins);
    if (style != kNameTimeBin && style != kNameGate) {
      report += binCount < kMaxBins ? std::string(notValid) : exceeds;
      return 0;
    }
    if (binCount >= kMaxBins) {
      report += exceeds;
      return 0;
    }
    if (ownBin >= binCount) {
      report += notValid;
      return 0;
    }

    const auto lastOf = [](const DatasetInfo& info) { return info.iFirstSeq + info.iSeqStep * (info.iTotalSeq - 1); };
    report += platform::FormatC("Given bin %d has range [%d, %d, +%d]. \n", ownBin, dsInfo.iFirstSeq, lastOf(dsInfo),
                                dsInfo.iSeqStep);
    const std::string prefix = StripSequenceAndExt(fileName, 0, digits);
    const std::string ext = GetFileExt(fileName);
    int32_t result = 1;
    int j = 0;
    for (int i = 0; i < binCount; ++i) {
      if (i != ownBin) {
        const std::string name =
            BuildSequenceFileName(prefix, ext, sequence, style, static_cast<uint16_t>(i), binCount, digits);
        if (name.size() < 4) {
          report += platform::FormatC("Failed to form file name for bin %d \n", i);
          result = 0;
          continue;
        }
        DatasetInfo info;
        std::string ignored;
        if (!IdentifyDataset(name, &info, ignored, 0, nullptr, nullptr, nullptr, digits, 0)) {
          report += platform::FormatC("Bin %d not found. \n", i);
          result = 0;
          continue;
        }
        if (info.iTotalSeq < dsInfo.iTotalSeq || info.iSeqStep != dsInfo.iSeqStep ||
            info.iFirstSeq != dsInfo.iFirstSeq) {
          report += platform::FormatC("Bin %d found, but has different range [%d, %d, +%d]. Not counted. \n", i,
                                      info.iFirstSeq, lastOf(info), info.iSeqStep);
          result = 0;
          continue;
        }
        report += platform::FormatC("Bin %d found with the same range. Counted. \n", i);
      }
      if (present) present[j] = static_cast<uint16_t>(i + 1);
      ++j;
    }
    return result;
  } catch (...) {
    report += "Unknown exception occurred when checking dataset consistency. ";
    return 0;
  }
}

void CPallaskopDoc::ShowOverlayPlane(int32_t seq, int32_t width, int32_t height, float pixelSizeX, float pixelSizeY) {
  iCurSeq = seq;
  iWidth2D = width;
  iHeight2D = height;
  fPixelSize2DX = pixelSizeX;
  fPixelSize2DY = pixelSizeY;
}

bool CPallaskopDoc::EnterOverlay(const OverlaySetup& setup, const std::vector<std::string>& files,
                                 const std::vector<std::string>& legends, const std::vector<uint32_t>& colours,
                                 const std::string& currentFile, const DatasetInfo& primary,
                                 const DatasetInfo& secondary) {
  if (!InitOverlaySecondary(setup)) return false;
  for (size_t i = 0; i < size_t(kMaxOverlayLayers); ++i) {
    sSecondaryNames[i] = i < files.size() ? files[i] : std::string();
    sChannelLabels[i] = i < legends.size() ? legends[i] : std::string();
  }
  for (int32_t i = 0; i < nLayerColors && size_t(i) < colours.size(); ++i)
    pLayerColors[size_t(i)] = int32_t(colours[size_t(i)] & 0xFFFFFF);
  sFileName = currentFile;
  dsInfoOrig = primary;
  *pDsInfoSecondary = secondary;
  return true;
}

bool CPallaskopDoc::InitOverlaySecondary(const OverlaySetup& setup) {
  if (!ResetDatasetBuffers()) return false;
  try {
    pOverlaySetup = std::make_unique<OverlaySetup>(setup);
    nLayerColors = std::clamp<int32_t>(setup.NrSecondary, 0, kMaxOverlayLayers);
    pLayerColors.reset(new int32_t[static_cast<size_t>(std::max(nLayerColors, 1))]());
    pDsInfoSecondary = std::make_unique<DatasetInfo>();
    bOverlay = 1;
    return true;
  } catch (const std::bad_alloc&) {
    ResetDatasetBuffers();
    return false;
  }
}
