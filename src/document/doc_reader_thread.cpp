// The reader threads of ReadVolumeParallel. Worker `slot` reads slices first + slot x zStep,
// first + (slot + nWorkers) x zStep, ... into output planes P / zStep, so that no two workers touch one
// plane; it reports only through its own progress word, count cell and error text.
#include <algorithm>
#include <cstring>
#include <vector>

#include "dataset/file_names.h"
#include "dataset/interfile.h"
#include "document/doc_access.h"
#include "document/pallaskop_doc.h"
#include "document/plane_histogram.h"
#include "document/value_mapping.h"
#include "document/volume_prefault.h"
#include "document/volume_storage.h"
#include "formats/io_errors.h"
#include "formats/tiff_ifd.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/open_for_reading.h"

MemManager* BinPages(CPallaskopDoc& doc, int32_t bin) {
  const bool voi = doc.Dataset().ViewingMode == kView3DVoi;
  MemManager* own = voi ? &MutableDataset(doc).memSecond : &MutableDataset(doc).memMain;
  const auto& bins = voi ? doc.Dataset().pMemBins2 : doc.Dataset().pMemBins;
  if (bin <= 0 || !bins) return own;
  return bin - 1 < (voi ? doc.Dataset().nMemBins2 : doc.Dataset().nMemBins) ? &bins[size_t(bin - 1)] : nullptr;
}

void MarkSliceRead(CPallaskopDoc& doc, int64_t offset, int32_t zStep) {
  const int64_t index = offset / std::max(zStep, 1);
  if (index >= 0 && index < int64_t(MutableJobs(doc).JobSliceRead.size())) MutableJobs(doc).JobSliceRead[size_t(index)] = 1;
}

namespace {

// A worker's failure: the status of its word and the text of its slot.
struct ReaderFailure {
  int32_t status;
};

// How one slice reaches its plane.
enum class Route {
  kStraight,       // read into the plane itself
  kAccumulate,     // read into a work image, summed block-wise, averaged
  kWindow,         // 16-bit work image mapped to 8 bits through the display window
  kNone,           // a combination that is not read; the slice still counts
};

bool IsCardinal(int32_t fileType) { return fileType == kFileBmp || fileType == kFileJpg || fileType == kFilePng; }

class SliceReader {
 public:
  SliceReader(CPallaskopDoc& doc, int32_t slot, uint32_t* histogram)
      : doc_(doc), jobs_(MutableJobs(doc)), slot_(slot), histogram_(histogram) {}

  // The worker's status: -8 done, -9 stopped, else the failure.
  int32_t Run() {
    Prepare();
    jobs_.WorkerProgress[size_t(slot_)].exchange(ProgressWord(kWorkerRunning, 0));
    const int32_t step = int32_t(jobs_.nWorkers) * zStep_;
    for (int64_t p = int64_t{slot_} * zStep_ + first_; p <= last_; p += step) {
      Report();
      if (jobs_.InterruptFlag.load()) return -9;
      ReadPlane(int32_t(p));
      MarkSliceRead(doc_, p - first_, zStep_);
      ++done_;
    }
    Report();
    return -8;
  }

  int32_t Done() const { return done_; }

 private:
  void Prepare();
  void ChooseSampling();
  void ChooseTarget();
  void ChooseNaming();
  void ReadPlane(int32_t p);
  Route RouteOf() const;
  // The file of slice q and the number the readers take it by.
  std::string FileOf(int32_t q, int32_t* number) const;
  // Reads slice q into `rows` rows of `stride` bytes; throws the reader's failure.
  void ReadSlice(int32_t q, uint8_t* out, int32_t bytesPerPixel, int64_t stride, int32_t greyMode);
  void ReadWindowed(int32_t q, uint8_t* plane, int64_t planeStride);
  bool ReadWindowedByBlocks(const std::string& file, uint8_t* plane, int64_t planeStride);
  // A row of 16-bit samples into an 8-bit plane, which is read again only after the job.
  void MapRow(const uint8_t* samples, uint8_t* planeRow) const {
    MapSamplesStreaming(*jobs_.readerWindowTable, reinterpret_cast<const uint16_t*>(samples), planeRow,
                        size_t(std::min(outWidth_, srcWidth_)));
  }
  void ReadAccumulated(int32_t p, uint8_t* plane, int64_t planeStride);
  template <class T>
  void AddBlocks(const T* work, int64_t workStride);
  template <class T>
  void WriteMeans(uint8_t* plane, int64_t planeStride, int32_t shift);
  void CountHistogram(const uint8_t* plane, int64_t planeStride);
  void Report() {
    jobs_.WorkerCount[size_t(slot_)].store(done_);
    jobs_.WorkerProgress[size_t(slot_)].exchange(ProgressWord(kWorkerRunning, done_));
  }

  CPallaskopDoc& doc_;
  WorkerJobs& jobs_;
  const int32_t slot_;
  uint32_t* histogram_;
  ImageReadContext context_;
  int32_t done_ = 0;
  int64_t first_ = 0, last_ = 0;
  int32_t bin_ = 0;
  // sampling
  int32_t fx_ = 1, fy_ = 1, fz_ = 1, zStep_ = 1;
  bool average_ = false, averageZ_ = false, voi_ = false;
  // source
  int32_t srcWidth_ = 0, srcHeight_ = 0;
  bool wideSource_ = false;  // 16-bit or float data
  int32_t workAlignment_ = 1;
  bool tiffSeries_ = false;  // whole TIFF images read as they are stored: their rows may be read by blocks
  // target
  bool memory_ = false;
  MemManager* pages_ = nullptr;
  int32_t sampleBytes_ = 1, channels_ = 1;
  int32_t outWidth_ = 0, outHeight_ = 0;  // samples per row, rows
  // naming
  std::string path_, prefix_, ext_;
  bool singleFile_ = false, frameBySequence_ = false;
  SequenceNameStyle style_ = kNamePlain;
  uint16_t binIndex_ = 0;
  // work memory, reused for every slice
  std::vector<uint8_t> work_;
  std::vector<uint64_t> sums_;
  int32_t smallest_ = 65535, largest_ = 0;

 public:
  int32_t Smallest() const { return smallest_; }
  int32_t Largest() const { return largest_; }
};

void SliceReader::Prepare() {
  context_ = doc_.MakeReadContext();
  first_ = jobs_.JobFirstSlice.load();
  last_ = jobs_.JobLastSlice.load();
  const int32_t jobBin = jobs_.JobBin.load();
  bin_ = doc_.Dataset().nBins >= 2 && jobBin < doc_.Dataset().nBins ? jobBin : 0;
  voi_ = doc_.Dataset().ViewingMode == kView3DVoi;
  ChooseTarget();
  ChooseSampling();
  ChooseNaming();
  srcWidth_ = voi_ ? doc_.Dataset().iVoiWidth : doc_.Dataset().iSrcWidth;
  srcHeight_ = voi_ ? doc_.Dataset().iVoiHeight : doc_.Dataset().iSrcHeight;
  wideSource_ = doc_.Dataset().LoadsSixteenBit();
  workAlignment_ = IsCardinal(doc_.Dataset().iFileTypeOrig) ? 4 : 1;
  const int32_t fileType = GetFileTypeIndex(path_);
  tiffSeries_ = !voi_ && !singleFile_ && !context_.interfile && !context_.applyThermalShift &&
                (fileType == kFileTif || fileType == kFileIif);
}

void SliceReader::ChooseTarget() {
  VolumeBuffer* volume = doc_.Dataset().pVolume.get();
  memory_ = doc_.Dataset().bVolumeInRam && volume && !volume->m_rows.empty() && volume->m_depth >= 1;
  if (memory_) {
    channels_ = volume->m_channels;
    outWidth_ = channels_ * volume->m_width;
    outHeight_ = volume->m_height;
    return;
  }
  pages_ = BinPages(doc_, bin_);
  if (!pages_ || pages_->PageCount() < 1) {
    jobs_.sWorkerError[size_t(slot_)] = "Memory-mapped file was not properly initialized.\n ";
    throw ReaderFailure{1};
  }
  sampleBytes_ = pages_->BytesPerPixel();
  channels_ = doc_.Dataset().bRgbVolume ? 3 : 1;
  outWidth_ = pages_->Size().cx;
  outHeight_ = pages_->Size().cy;
}

void SliceReader::ChooseSampling() {
  zStep_ = voi_ ? 1 : std::max(doc_.Dataset().iResizeZ, 1);
  if (voi_) return;
  // Colour is taken every z-th slice at full width: a row of 3 x width samples has no blocks to average.
  fx_ = channels_ == 3 ? 1 : std::max(doc_.Dataset().iResizeX, 1);
  fy_ = channels_ == 3 ? 1 : std::max(doc_.Dataset().iResizeY, 1);
  fz_ = std::max(doc_.Dataset().iResizeZ, 1);
  const bool method = doc_.Dataset().iDownsampleMethod != 0;
  average_ = channels_ != 3 && (fx_ > 1 || fy_ > 1 || (fz_ > 1 && method));
  averageZ_ = average_ && method && fz_ > 1;
}

void SliceReader::ChooseNaming() {
  path_ = doc_.Dataset().sFileName;
  if (doc_.Dataset().pInterfile) path_ = InterfileDataPath(doc_.Dataset().sFileName, *doc_.Dataset().pInterfile);
  ext_ = GetFileExt(path_);
  const int8_t digits = int8_t(doc_.Dataset().nSeqDigits);
  prefix_ = StripSequenceAndExt(path_, 0, digits);
  frameBySequence_ = doc_.Dataset().dsInfoOrig.nFrames > 1 && doc_.Dataset().dsInfoOrig.iSeqStep >= 1;
  singleFile_ = doc_.Dataset().pInterfile != nullptr || frameBySequence_;
  // With one bin taken the series is the opened file's own: its prefix keeps whatever segment it has.
  if (doc_.Dataset().nBins >= 2) {
    if (ParseGateTag(doc_.Dataset().sFileName, nullptr, nullptr, digits))
      style_ = kNameGate;
    else if (ParseTildeIndex(path_, nullptr, nullptr, digits, nullptr)) style_ = kNameTimeBin;
  }
}

Route SliceReader::RouteOf() const {
  if (sampleBytes_ == 1 && !wideSource_) return average_ ? Route::kAccumulate : Route::kStraight;
  if (sampleBytes_ == 2) return average_ ? Route::kAccumulate : Route::kStraight;
  if (memory_ && wideSource_) return average_ ? Route::kAccumulate : Route::kWindow;
  return Route::kNone;
}

std::string SliceReader::FileOf(int32_t q, int32_t* number) const {
  *number = q * doc_.Dataset().iSeqStep + doc_.Dataset().iSeqFirst;
  const DatasetState& d = doc_.Dataset();
  if (d.pInterfile && d.pInterfile->multipleFiles) return InterfileImagePath(d.sFileName, *d.pInterfile, *number);
  return singleFile_ ? path_
                     : BuildSequenceFileName(prefix_, ext_, *number, style_, binIndex_, doc_.Dataset().dsInfoOrig.nBins,
                                             int8_t(doc_.Dataset().nSeqDigits));
}

void SliceReader::ReadSlice(int32_t q, uint8_t* out, int32_t bytesPerPixel, int64_t stride, int32_t greyMode) {
  int32_t number = 0;
  const std::string file = FileOf(q, &number);
  const IPoint origin{doc_.Dataset().iVoiOriginX, doc_.Dataset().iVoiOriginY};
  const ISize size{doc_.Dataset().iVoiWidth, doc_.Dataset().iVoiHeight};
  int32_t code = 0;
  // The readers check the file against the size of the whole image; a VOI is a region of it.
  if (ReadImageData(context_, file.c_str(), bytesPerPixel, out, doc_.Dataset().iSrcWidth, doc_.Dataset().iSrcHeight,
                    nullptr, voi_ ? &origin : nullptr, voi_ ? &size : nullptr, &code, int32_t(stride),
                    frameBySequence_ ? number : q, {}, 0, greyMode))
    return;
  jobs_.sWorkerError[size_t(slot_)] = "Failed to read " + file + ". \nError " + std::to_string(code) + ": " +
                                     platform::ReasonWithFileKind(IoErrorText(code), file) + " ";
  throw ReaderFailure{code != 0 ? code : 1};
}

void SliceReader::ReadPlane(int32_t p) {
  const int32_t planeIndex = voi_ ? p - doc_.Dataset().iVoiOriginZ : p / zStep_;
  uint8_t* plane = nullptr;
  int64_t planeStride = 0;
  MemPage page;
  if (memory_) {
    if (planeIndex >= doc_.Dataset().pVolume->m_depth) return;
    plane = doc_.Dataset().pVolume->Row<uint8_t>(0, planeIndex);
    planeStride = doc_.Dataset().pVolume->m_stride;
    // Mostly done ahead by the prefault threads; what they left costs one call instead of a fault a page.
    const auto bytes = size_t(doc_.Dataset().pVolume->SliceBytes());
    if (!jobs_.volumePrefault || !jobs_.volumePrefault->Populated(plane, bytes)) platform::PrefaultForWriting(plane, bytes);
  } else {
    if (!page.AttachPage(pages_, planeIndex, 0, 0, 0)) {
      jobs_.sWorkerError[size_t(slot_)] = "Memory-mapped file was not properly initialized.\n ";
      throw ReaderFailure{1};
    }
    plane = static_cast<uint8_t*>(page.View());
    planeStride = int64_t(pages_->RowBytes());
    // Taking each 4 KiB fault one by one inside the reader's copy costs several times the copy itself;
    // the prefault threads have mostly mapped the page in already.
    const auto bytes = size_t(pages_->PageBytes());
    if (!jobs_.volumePrefault || !jobs_.volumePrefault->Populated(plane, bytes)) platform::PrefaultForWriting(plane, bytes);
  }
  if (doc_.Dataset().nBins >= 2 && (style_ == kNameTimeBin || style_ == kNameGate)) {
    const uint16_t n = doc_.Dataset().binPresent[size_t(bin_)];
    if (n == 0 || n > doc_.Dataset().dsInfoOrig.nBins) return;  // a bin not found: skipped, but counted
    binIndex_ = uint16_t(n - 1);
  }
  switch (RouteOf()) {
    case Route::kStraight:
      ReadSlice(p, plane, sampleBytes_ == 2 ? 2 : channels_, planeStride, channels_ == 3 ? 0 : 100);
      break;
    case Route::kAccumulate:
      ReadAccumulated(p, plane, planeStride);
      break;
    case Route::kWindow:
      ReadWindowed(p, plane, planeStride);
      break;
    case Route::kNone:
      return;
  }
  CountHistogram(plane, planeStride);
}

// A 16-bit slice mapped into an 8-bit plane. The whole slice goes through the work image, unless its
// rows can be read by blocks (ReadWindowedByBlocks).
void SliceReader::ReadWindowed(int32_t q, uint8_t* plane, int64_t planeStride) {
  int32_t number = 0;
  if (tiffSeries_ && ReadWindowedByBlocks(FileOf(q, &number), plane, planeStride)) return;
  const int64_t workStride = int64_t{2} * srcWidth_;
  work_.resize(size_t(workStride) * size_t(srcHeight_));
  ReadSlice(q, work_.data(), 2, workStride, 0);
  for (int32_t y = 0; y < outHeight_ && y < srcHeight_; ++y)
    MapRow(work_.data() + y * workStride, plane + y * planeStride);
}

// A TIFF whose rows lie in the file as the whole read would take them: they are read a block of rows
// at a time into a work buffer that stays in the core's cache, and mapped from there, file row k into
// plane row height - 1 - k as the whole read lays them out. A slice-sized buffer would leave the
// cache between the read and the mapping. False, with nothing promised of the plane, when the file
// is not such a TIFF or cannot be read so: the whole read then reads it, or reports why it cannot.
bool SliceReader::ReadWindowedByBlocks(const std::string& file, uint8_t* plane, int64_t planeStride) {
  constexpr int64_t kBlockBytes = int64_t{128} << 10;
  platform::File f;
  if (f.Open(file, platform::OpenMode::kRead) != 0) return false;
  const int64_t rowBytes = int64_t{2} * srcWidth_;
  const int64_t start = tiff_ifd::PlainTiffRows(f, 2, srcWidth_, srcHeight_, nullptr, nullptr);
  if (start < 0) return false;
  const int64_t blockRows = std::max<int64_t>(1, kBlockBytes / rowBytes);
  work_.resize(size_t(blockRows * rowBytes));
  try {
    for (int64_t k = 0; k < srcHeight_; k += blockRows) {
      const int64_t rows = std::min<int64_t>(blockRows, srcHeight_ - k);
      if (f.ReadAt(work_.data(), size_t(rows * rowBytes), start + k * rowBytes) < size_t(rows * rowBytes))
        return false;
      for (int64_t r = 0; r < rows; ++r) {
        const int64_t y = srcHeight_ - 1 - (k + r);
        if (y < outHeight_) MapRow(work_.data() + r * rowBytes, plane + y * planeStride);
      }
    }
  } catch (const platform::FileException&) {
    return false;
  }
  return true;
}

void SliceReader::ReadAccumulated(int32_t p, uint8_t* plane, int64_t planeStride) {
  const int32_t bytes = wideSource_ ? 2 : 1;
  const int64_t rowBytes = int64_t{bytes} * srcWidth_;
  const int64_t workStride = (rowBytes + workAlignment_ - 1) / workAlignment_ * workAlignment_;
  work_.resize(size_t(workStride) * size_t(srcHeight_));
  sums_.assign(size_t(outWidth_) * size_t(outHeight_), 0);
  const int32_t depth = averageZ_ ? fz_ : 1;
  for (int32_t k = 0; k < depth; ++k) {
    // A slice beyond the series adds again what the work image holds: the last slice read.
    if (k == 0 || p + k < doc_.Dataset().iSeqCount)
      ReadSlice(p + k, work_.data(), bytes, workStride, bytes == 1 ? 100 : 0);
    if (bytes == 2) AddBlocks(reinterpret_cast<const uint16_t*>(work_.data()), workStride / 2);
    else AddBlocks(work_.data(), workStride);
  }
  if (sampleBytes_ == 2) WriteMeans<uint16_t>(plane, planeStride, 0);
  else WriteMeans<uint8_t>(plane, planeStride, bytes == 2 ? 8 : 0);
}

template <class T>
void SliceReader::AddBlocks(const T* work, int64_t workStride) {
  const int32_t columns = std::min(outWidth_, srcWidth_ / fx_);
  for (int32_t r = 0; r < fy_ * outHeight_ && r < srcHeight_; ++r) {
    const T* row = work + r * workStride;
    uint64_t* sums = sums_.data() + size_t(r / fy_) * size_t(outWidth_);
    for (int32_t c = 0; c < columns; ++c) {
      uint64_t block = 0;
      for (int32_t k = 0; k < fx_; ++k) block += row[c * fx_ + k];
      sums[c] += block;
    }
  }
}

template <class T>
void SliceReader::WriteMeans(uint8_t* plane, int64_t planeStride, int32_t shift) {
  const uint64_t divisor = uint64_t(averageZ_ ? fz_ : 1) * uint64_t(fy_) * uint64_t(fx_);
  for (int32_t y = 0; y < outHeight_; ++y) {
    T* row = reinterpret_cast<T*>(plane + y * planeStride);
    const uint64_t* sums = sums_.data() + size_t(y) * size_t(outWidth_);
    for (int32_t x = 0; x < outWidth_; ++x) row[x] = T((sums[x] / divisor) >> shift);
  }
}

void SliceReader::CountHistogram(const uint8_t* plane, int64_t planeStride) {
  if (!histogram_) return;
  const FilledPlane filled{plane, planeStride, std::max(outWidth_, 0), outHeight_, sampleBytes_};
  // The threads beside this worker take the plane while it stays mapped: in memory or in the whole
  // mapping of the pages, not in a view of its own that goes with the reader's MemPage.
  if (jobs_.planeHistogram && (memory_ || pages_->WholeMapping()) && jobs_.planeHistogram->Post(filled)) return;
  uint16_t smallest = uint16_t(smallest_), largest = uint16_t(largest_);
  CountPlane(filled, histogram_, smallest, largest);
  smallest_ = smallest;
  largest_ = largest;
}

}  // namespace

int32_t CPallaskopDoc::ReaderThread(int32_t slot, uint32_t* histogram) {
  SliceReader reader(*this, slot, histogram);
  int32_t status = -3;
  try {
    status = reader.Run();
  } catch (const ReaderFailure& failure) {
    status = failure.status;
  } catch (...) {
    sWorkerError[size_t(slot)] = "Unspecified error caught. ";
  }
  if (histogram) {
    WorkerMinValue.store(reader.Smallest());
    WorkerMaxValue.store(reader.Largest());
  }
  WorkerCount[size_t(slot)].store(reader.Done());
  WorkerProgress[size_t(slot)].exchange(ProgressWord(100 + status, reader.Done()));
  return status == -8 || status == -9;
}
