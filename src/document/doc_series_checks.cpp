// Two steps of opening a dataset: checking that every image of a series matches the first one before a
// 3D load, and finding the value range of floating-point data.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dataset/file_names.h"
#include "dataset/interfile.h"
#include "document/pallaskop_doc.h"
#include "formats/io_errors.h"
#include "formats/raw_volume.h"
#include "formats/tiff.h"
#include "platform/float_convert.h"
#include "platform/numbers.h"
#include "platform/open_for_reading.h"
#include "platform/paths.h"

namespace {

constexpr int kProgressThreshold = 20;  // series longer than this show progress
// The file whose header gives no usable range is named on the line after.
std::string InvalidRangeText(const std::string& file) {
  return "\nInvalid file header (invalid minimum/maximum range). \n" + file;
}

// The name of image `sequence` of the series of `fileName`.
std::string SeriesFileName(const std::string& fileName, int32_t sequence, int8_t digits) {
  return StripSequenceAndExt(fileName, 0, digits) + FormatSequenceIndex(sequence, digits, 0) + "." +
         GetFileExt(fileName);
}

// The sequence number of image `index` of a series numbered from `first` by `step`, computed wide: a
// number beyond 32 bits names no file (it saturates, and the file it names is not found).
int32_t SequenceAt(int32_t first, int32_t step, int32_t index) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(int64_t{first} + int64_t{index} * step, INT32_MIN, INT32_MAX));
}

// Widens `minimum`..`maximum` over the finite values of `values` (NaN and infinities say nothing of the range).
void WidenOverFinite(const std::vector<float>& values, float& minimum, float& maximum) {
  for (float v : values) {
    if (!std::isfinite(v)) continue;
    minimum = std::min(minimum, v);
    maximum = std::max(maximum, v);
  }
}

// Widens the range over the finite values of every 8th image of a float TIFF series (the first
// included), as the raw scan does over an f4f volume: one range for the whole series, so that each
// image maps into 16 bits alike. False when not one of them can be read.
bool ScanFloatTiffRange(const std::string& fileName, const DatasetInfo& info, int8_t digits, int32_t width,
                        int32_t height, float& minimum, float& maximum) {
  const int64_t pixels = int64_t{width} * height;
  if (width < 1 || height < 1 || pixels > (int64_t{1} << 31)) return false;
  std::vector<float> image;
  bool anyRead = false;
  for (int32_t i = 0; i < std::max(info.iTotalSeq, 1); i += 8) {
    const std::string file =
        info.iTotalSeq > 1 ? SeriesFileName(fileName, SequenceAt(info.iFirstSeq, info.iSeqStep, i), digits) : fileName;
    int32_t err = 0;
    // A header of a few bytes may claim any size: room is made only for pixels the file holds.
    if (pixels * 4 > kTiffUncheckedImageBytes && !TiffPixelsInFile(file.c_str(), &err)) continue;
    image.resize(size_t(pixels));
    if (!ReadTiffOfSize(file.c_str(), reinterpret_cast<uint8_t*>(image.data()), 4, width, height, 32, nullptr,
                        nullptr, &err))
      continue;
    anyRead = true;
    WidenOverFinite(image, minimum, maximum);
  }
  return anyRead;
}

// The range of a float TIFF series as its values suggest: a maximum that looks like 15- or 16-bit data
// takes that whole range (from 0 when nothing is negative, and down to its negative when the minimum
// reaches as far), values within [-1, 1] take [0, 1] or [-1, 1], and any other range gets a tenth of
// each end's size added there.
void WidenFloatTiffRange(float& minimum, float& maximum) {
  // `top` of (below, top]: the whole range of that many bits.
  const auto fullRange = [&](float below, float top) {
    maximum = top;
    if (minimum >= 0) minimum = 0;
    else if (-minimum > below && -minimum <= top) minimum = -top;
  };
  if (maximum > 16383 && maximum <= 32767) fullRange(16383, 32767);
  else if (maximum > 32767 && maximum <= 65535) fullRange(32767, 65535);
  else if (minimum >= -1 && maximum <= 1) {
    maximum = 1;
    minimum = minimum >= 0 ? 0 : -1;
  } else {
    maximum += 0.1f * std::fabs(maximum);
    minimum -= 0.1f * std::fabs(minimum);
  }
}

// The full range of integer Interfile data whose header gives none.
void IntegerInterfileRange(const InterfileInfo& info, float& minimum, float& maximum) {
  const bool isSigned = info.numberFormat == 1;
  if (info.bytesPerPixel == 1) maximum = isSigned ? 239.0f : 255.0f;
  else if (info.bytesPerPixel == 2) maximum = isSigned ? 61439.0f : 65535.0f;
  else maximum = isSigned ? 4026531840.0f : 4294967296.0f;
  minimum = isSigned ? -maximum : 0.0f;
}

// Why the data of `file` could not be read: the file cut short, or the reader's code.
std::string DataReadFailure(const std::string& file, int32_t err) {
  return platform::FormatC("\nFailed to read data: %s", file.c_str()) +
         "\nPossible reason: " + platform::ReasonWithFileKind(IoErrorText(err != 0 ? err : kErrInvalidFileType), file);
}

// Whether the data file holds every slice the header counts. A count that is no whole number of slices
// from 1 to INT32_MAX is no count; -4 in `err` then, else the reader's code.
bool HoldsEverySlice(const std::string& dataFile, const F4fHeader& header, int32_t& err) {
  if (!(header.imageCount >= 1 && header.imageCount <= float(INT32_MAX))) {
    err = kErrInvalidFile;
    return false;
  }
  const int32_t slices = platform::FloatToInt<int32_t>(header.imageCount);
  return RawSlicesInFile(dataFile.c_str(), 0, slices, &err, &header, nullptr) != 0;
}

// Widens the range over every 8th image of raw float data: slice i of the one data file, or slice 0 of
// image i's own data file (`filePerImage`). False when the data cannot be read, with the reader's code in
// `err` (0 for a number format that is not read as floats) and the file at fault in `file`.
bool ScanRawRange(const std::function<std::string(int32_t)>& fileOfImage, bool filePerImage, const F4fHeader& header,
                  float& minimum, float& maximum, int32_t& err, std::string& file) {
  const int64_t width = F4fDimension(header.width);
  const int64_t height = F4fDimension(header.height);
  // Room for a slice is made only for slices the files hold: the header's sizes are bounded by the files'.
  F4fHeader perFile = header;
  if (filePerImage) perFile.imageCount = 1;
  file = fileOfImage(0);
  if (!HoldsEverySlice(file, perFile, err)) return false;
  // Only 4-byte floats are read as floats; a slice count that is no number, or below 1, reads nothing.
  if (!(header.imageCount >= 1 && header.imageCount <= float(INT32_MAX)) ||
      F4fDimension(header.bitsPerPixel) != 32 || width < 1 || height < 1 || width * height > (int64_t{1} << 31))
    return false;
  const int32_t images = platform::FloatToInt<int32_t>(header.imageCount);
  std::vector<float> slice(static_cast<size_t>(width * height));
  minimum = 65535;
  maximum = -65535;
  for (int32_t z = 0; z < images; z += 8) {
    file = fileOfImage(z);
    if (filePerImage && z > 0 && !HoldsEverySlice(file, perFile, err)) return false;
    if (!ReadRawSlice(file.c_str(), slice.data(), slice.size() * sizeof(float), filePerImage ? 0 : z, 1, nullptr,
                      nullptr, &err, &perFile, nullptr, false, false))
      return false;
    WidenOverFinite(slice, minimum, maximum);
  }
  return true;
}

}  // namespace

// The headers are read on the reading workers, each taking every nWorkers-th image; the verdict is
// then taken in sequence order, so that the first image at fault is the one reported, as when one
// thread reads them all. Skip ends the check as passed: the user knows the dataset is intact.
int32_t CPallaskopDoc::CheckSeriesConsistency(std::string& messages) {
  const int8_t digits = static_cast<int8_t>(nSeqDigits);
  const int32_t count = std::max(dsInfoOrig.iTotalSeq, 0);
  const int32_t first = dsInfoOrig.iFirstSeq;
  const int32_t step = dsInfoOrig.iSeqStep;
  const int32_t reference = GetSequenceNumber(sFileName, digits);

  std::unique_ptr<platform::ProgressWindow> progress;
  if (count > kProgressThreshold) {
    progress = MakeProgressWindow("Skip");
    progress->SetTitle("Check integrity: you may interrupt if dataset is intact ...");
    progress->Show();
    progress->SetText("Check dataset integrity: 0% done");
    progress->SetPercent(0);
  }
  struct Checked {
    bool read = false;
    BitmapInfoHeader header;
    std::string reasons;  // why it could not be read
  };
  std::vector<Checked> checked(static_cast<size_t>(count));
  // A raw volume's images have no headers: each data file must hold its image, whose size is the header's.
  const InterfileInfo* raw = pInterfile.get();
  const auto fileOf = [&](int32_t i) {
    return raw ? InterfileImagePath(sFileName, *raw, SequenceAt(first, step, i))
               : SeriesFileName(sFileName, SequenceAt(first, step, i), digits);
  };
  PrepareJob(0, 0, 255);
  InterruptFlag.exchange(0);
  JobOrder job;
  job.workers = nWorkers;
  job.busyMark = 8;
  job.pollInterval = std::chrono::milliseconds(100);
  if (progress) job.quietFor = progress->ShowDelay();
  job.work = [&](int32_t slot) {
    const int32_t workers = std::clamp<int32_t>(nWorkers, 1, kMaxWorkers);
    int32_t done = 0;
    bool stopped = false;
    for (int32_t i = slot; i < count; i += workers) {
      if (InterruptFlag.load() != 0) {
        stopped = true;
        break;
      }
      Checked& image = checked[size_t(i)];
      const std::string file = fileOf(i);
      if (raw) {
        int32_t err = 0;
        image.header = imgInfo;
        image.read = RawSlicesInFile(file.c_str(), 0, 1, &err, nullptr, raw) != 0;
        if (!image.read) image.reasons = RawShortDataText(file.c_str(), 1, nullptr, raw);
        if (!image.read && image.reasons.empty()) image.reasons = DataReadFailure(file, err);
      } else {
        image.read = ReadImageFileInfo(file, image.reasons, &image.header, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, digits, 100) != 0;
      }
      WorkerCount[size_t(slot)].store(++done);
    }
    WorkerProgress[size_t(slot)].exchange(ProgressWord(stopped ? kWorkerStopped : kWorkerDone, done));
  };
  bool skipped = false;
  job.pump = [&] {
    if (!progress || skipped) return;
    if (progress->PumpAndCancelled()) {
      skipped = true;
      StopJob();
      return;
    }
    int64_t done = 0;
    for (const auto& n : WorkerCount) done += n.load();
    const int percent = count > 0 ? static_cast<int>(done * 100 / count) : 100;
    progress->SetPercent(percent);
    progress->SetText(platform::FormatC("Check dataset integrity: %d%% done", percent));
  };
  RunJob(job);
  InterruptFlag.exchange(0);

  int32_t passed = 1;
  for (int32_t i = 0; i < count && !skipped; ++i) {
    const BitmapInfoHeader& header = checked[size_t(i)].header;
    if (!checked[size_t(i)].read) {
      // The file named, then why: each reason on a line of its own.
      const std::string& reasons = checked[size_t(i)].reasons;
      messages += platform::FormatC("Failed to retrieve info in file %s. ", platform::NameOf(fileOf(i)).c_str());
      messages += (reasons.empty() || reasons.front() == '\n' ? "" : "\n") + reasons + "\n";
      passed = 0;
      break;
    }
    if (header.biWidth != imgInfo.biWidth || header.biHeight != imgInfo.biHeight ||
        header.biBitCount != imgInfo.biBitCount) {
      messages += platform::FormatC(
          "\nImage dimension or bit-depth inconsistency: \n %d bit %dx%d@slice%d, %d bit %dx%d@slice%d. \n",
          imgInfo.biBitCount, imgInfo.biWidth, imgInfo.biHeight, reference, header.biBitCount, header.biWidth,
          header.biHeight, SequenceAt(first, step, i));
      passed = 0;
      break;
    }
  }
  dsInfoOrig.iInconsistent = 1;
  return passed;
}

int32_t CPallaskopDoc::FindDataValueRange(std::string& messages) {
  const int8_t digits = static_cast<int8_t>(nSeqDigits);
  float minimum = 65535;
  float maximum = -65535;
  F4fHeader rawHeader{};
  std::string dataFile;
  bool haveRawHeader = false;

  if (iFileType == kFileTif) {
    if (!ScanFloatTiffRange(sFileName, dsInfoOrig, digits, imgInfo.biWidth, std::abs(imgInfo.biHeight), minimum,
                            maximum)) {
      messages += platform::FormatC("\nFailed to read data: %s", sFileName.c_str());
      return 0;
    }
    if (minimum > maximum) minimum = maximum = 0;  // not one finite value: a flat image
    WidenFloatTiffRange(minimum, maximum);
    if (maximum - minimum < 1e-6f) {
      maximum = minimum + 1;
      minimum -= 1;
    }
  } else if (!pInterfile) {
    std::string firstFault;  // the first file whose header is unread or whose range is reversed
    for (int32_t i = 0; i < dsInfoOrig.iTotalSeq; ++i) {
      const std::string file = SeriesFileName(sFileName, SequenceAt(dsInfoOrig.iFirstSeq, dsInfoOrig.iSeqStep, i), digits);
      F4fHeader header;
      int32_t err = 0;
      if (!ReadF4fHeader(file.c_str(), &header, nullptr, nullptr, nullptr, &err, nullptr)) {
        if (firstFault.empty()) firstFault = file;
        continue;
      }
      // A stored range that is no number would pass the order test and spoil every display window.
      if (!std::isfinite(header.minimum) || !std::isfinite(header.maximum)) {
        messages += InvalidRangeText(file);
        return 0;
      }
      if (header.minimum > header.maximum && firstFault.empty()) firstFault = file;
      minimum = std::min(minimum, header.minimum);
      maximum = std::max(maximum, header.maximum);
      rawHeader = header;
      dataFile = file;
      haveRawHeader = true;
    }
    if (minimum > maximum) {
      messages += InvalidRangeText(firstFault.empty() ? sFileName : firstFault);
      return 0;
    }
  } else {
    minimum = maximum = 0;
    if (pRawHeader) {
      rawHeader = *pRawHeader;
      haveRawHeader = true;
    }
    dataFile = InterfileDataPath(sFileName, *pInterfile);
  }

  bool signedBytes = false;
  if (maximum - minimum < 1e-6f && iFileType != kFileTif) {
    if (pInterfile && (pInterfile->numberFormat == 0 || pInterfile->numberFormat == 1)) {
      IntegerInterfileRange(*pInterfile, minimum, maximum);
      signedBytes = pInterfile->numberFormat == 1 && pInterfile->bytesPerPixel == 1;
    } else {
      int32_t err = kErrInvalidFile;
      // Images with data files of their own are read each from its file.
      const bool filePerImage = pInterfile && pInterfile->multipleFiles;
      const auto fileOfImage = [&](int32_t image) {
        return filePerImage ? InterfileImagePath(sFileName, *pInterfile,
                                                 SequenceAt(dsInfoOrig.iFirstSeq, std::max(dsInfoOrig.iSeqStep, 1), image))
                            : dataFile;
      };
      std::string failed = dataFile;
      if (!haveRawHeader || !ScanRawRange(fileOfImage, filePerImage, rawHeader, minimum, maximum, err, failed)) {
        messages += DataReadFailure(failed, err);
        return 0;
      }
      if (maximum - minimum < 1e-6f) {
        maximum = minimum + 1;
        minimum -= 1;
      }
    }
  }

  if (signedBytes) {
    // Signed bytes hold -128 .. 127: that range, without margins, maps each value onto its own level of
    // the 8-bit load, so every value stays distinct and converts back exactly (a wider range would put
    // two or three values on one level).
    fDataMin = -128.0f;
    fDataMax = 127.0f;
  } else {
    const float d = 0.05f * (maximum - minimum);
    fDataMax = maximum + 4 * d;
    fDataMin = minimum - d;
  }
  recRecord.valueInversion = 1;
  recRecord.conversionMinimum = fDataMin;
  recRecord.conversionMaximum = fDataMax;
  recRecord.huSlope = 0;
  return 1;
}
