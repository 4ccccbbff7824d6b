#include "voi_export/voi_reslice.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "dataset/file_names.h"
#include "dataset/recognition.h"
#include "document/image_reading.h"
#include "formats/bmp.h"
#include "formats/io_errors.h"
#include "platform/file.h"
#include "imaging/volume_buffer.h"
#include "platform/message_pump.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/progress_window.h"
#include "platform/prompts.h"
#include "voi_export/export_images.h"
#include "voi_export/exports.h"
#include "voi_export/model/voi_run_plan.h"
#include "voi_export/model/written_side_image.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kCancelled = "\nCancelled.";

// The part of the source that a box [start, start + size) of the mirrored source reads along an axis of
// `full` pixels: its columns (rows) mirrored, first .. first + count - 1.
struct MirrorWindow {
  int32_t start = 0;
  int32_t first = 0;
  int32_t count = 0;
  int32_t full = 0;
  // The loaded index that mirrored index j comes from; -1 outside what was read.
  int32_t From(int32_t j) const {
    const int32_t k = full - 1 - start - j - first;
    return k >= 0 && k < count ? k : -1;
  }
};

MirrorWindow MirrorOf(int32_t start, int32_t size, int32_t full) {
  MirrorWindow w;
  w.start = start;
  w.full = full;
  w.first = std::max(full - start - size, 0);
  w.count = std::max(std::min(full - start, full) - w.first, 0);
  return w;
}

// Mirrors every plane of `v` (samples of `sampleBytes`) in place: columns by `x` (when given), rows by `y`
// (when given).
void MirrorPlanes(VolumeBuffer& v, int32_t sampleBytes, const MirrorWindow* x, const MirrorWindow* y) {
  const size_t pixel = size_t(v.m_channels) * size_t(sampleBytes), rowBytes = size_t(v.m_width) * pixel;
  std::vector<uint8_t> plane(size_t(v.m_height) * rowBytes);
  for (int32_t z = 0; z < v.m_depth; ++z) {
    for (int32_t r = 0; r < v.m_height; ++r) std::memcpy(plane.data() + size_t(r) * rowBytes, v.Row<uint8_t>(r, z), rowBytes);
    for (int32_t r = 0; r < v.m_height; ++r) {
      uint8_t* out = v.Row<uint8_t>(r, z);
      const int32_t from = y ? y->From(r) : r;
      for (int32_t j = 0; j < v.m_width; ++j) {
        const int32_t k = x ? x->From(j) : j;
        if (from < 0 || k < 0) std::memset(out + size_t(j) * pixel, 0, pixel);
        else std::memcpy(out + size_t(j) * pixel, plane.data() + size_t(from) * rowBytes + size_t(k) * pixel, pixel);
      }
    }
  }
}

// One call of ResliceAndSaveVoi: its state and its steps. Every failure appends its line and returns
// false; Run() then takes the common end.
class ResliceRun {
 public:
  ResliceRun(CPallaskopDoc& doc, const VoiResliceJob& job) : doc_(doc), job_(job) {}
  int32_t Run();

 private:
  bool SetUp();
  bool ReadSource();
  bool AskAboutMemory(bool& go);
  bool LoadAndWrite();
  bool RunOnce();
  bool AllocateSlab(const std::array<int32_t, 3>& b, const voi::SourceBox& box);
  bool SourceFilesPresent(const voi::SourceBox& box, std::string& missing) const;
  bool StreamsFromFiles() const;
  bool WriteSlab(const voi::Slab& slab, VolumeBuffer* volume8, VolumeBuffer* volume16,
                 const DirectPlaneFiles* files = nullptr, bool* needsVolume = nullptr);
  void PrepareSideImage(const VolumeBuffer& volume);
  bool WriteLog();
  void Finish(bool ok);
  bool Cancelled() { return progress_ && progress_->PumpAndCancelled(); }
  std::string Title() const { return job_.title.empty() ? "3D reslicing." : job_.title; }

  CPallaskopDoc& doc_;
  const VoiResliceJob& job_;
  std::unique_ptr<platform::ProgressWindow> progress_;
  std::string messages_, debug_, progressText_;
  voi::SourceSeries source_;
  voi::ResliceRequest request_;
  voi::RunPlan plan_;
  VolumeBuffer volume8_, volume16_;
  // The navigation image, projected from the images of every run as they are written.
  std::optional<WrittenSideImage> side_;
  std::vector<int32_t> written_;
  int32_t last_ = -1;
  int32_t lastFileIndex_ = -1;
  int32_t firstFileIndex_ = -1;
  bool cancelled_ = false;
  bool questionDeclined_ = false;
  Clock::time_point start_ = Clock::now();
};

int32_t ResliceRun::Run() {
  if (job_.cancelled) *job_.cancelled = 0;
  if (job_.lastFileOut) job_.lastFileOut->clear();
  if (IDocumentHost* host = doc_.Host()) host->StopAnimation(0);
  // Held for the whole job: nothing frees or moves the document's volume while the runs pump, and an
  // output over the source is refused before anything is read or written.
  ExportHold hold(doc_, job_.outputName);
  bool ok = false;
  try {
    if (hold.Refusal()) messages_ += std::string("\n") + hold.Refusal();
    // The series is saved only with its log: images whose log failed cannot be read back as values.
    ok = !hold.Refusal() && SetUp() && LoadAndWrite() && WriteLog();
    // A stopped series that its caller keeps gets its log too (the caller learns from its writer whether it did).
    if (!ok && cancelled_ && !questionDeclined_ && job_.logWhenStopped && last_ >= 0) WriteLog();
  } catch (const std::exception&) {
    messages_ += "\nUnexpected exception occuured. ";
    ok = false;
  }
  Finish(ok);
  return ok ? 1 : 0;
}

bool ResliceRun::SetUp() {
  if (job_.size.z > 1.0f) {
    progress_ = doc_.MakeProgressWindow();
    progress_->SetTitle(Title());
    progress_->Show();
    progress_->SetText(Title());
    progress_->SetPercent(0);
  }
  if (!ReadSource()) return false;

  request_.size = job_.size;
  request_.origin = job_.origin;
  request_.resize = job_.resize;
  request_.frame = job_.frame;
  request_.orientation = job_.orientation;
  request_.outputType = job_.outputType;
  const VolumeBuffer* loaded = doc_.Dataset().pVolume.get();
  request_.fromLoadedVolume = job_.useLoaded && loaded && !loaded->IsEmpty();
  request_.low = job_.low;
  request_.high = job_.high;
  request_.displayLow = doc_.View().fWindowLow;
  request_.displayHigh = doc_.View().fWindowHigh;
  request_.centre = job_.centre;
  if (job_.border)
    request_.border = std::array<int32_t, 3>{int32_t(std::fabs(job_.border->x)), int32_t(std::fabs(job_.border->y)),
                                             int32_t(std::fabs(job_.border->z))};
  if (job_.header) request_.pelsPerMetre = std::array<int32_t, 2>{job_.header->biXPelsPerMeter, job_.header->biYPelsPerMeter};
  request_.availableBytes = doc_.MemoryStatus().available;
  if (!voi::PlanReslice(request_, source_, plan_, messages_)) return false;
  const auto& r = plan_.resizeFactors;
  if (job_.flip != 0 && (request_.fromLoadedVolume || r[0] != 1 || r[1] != 1 || r[2] != 1)) {
    messages_ += "\nA mirrored source can only be read from its files at its own resolution.";
    return false;
  }
  debug_ = plan_.debugLine;
  return true;
}

bool ResliceRun::ReadSource() {
  BitmapInfoHeader header{};
  MakerBlock maker{};
  int32_t count = 0, first = 0, step = 0;
  if (!doc_.ReadImageFileInfo(job_.source, messages_, &header, &count, &first, &step, nullptr, &maker, nullptr,
                              nullptr, int8_t(doc_.Dataset().nSeqDigits), job_.greyMode)) {
    messages_ += platform::FormatC("Failed retrieving dataset info from %s", job_.source.c_str());
    return false;
  }
  source_.width = header.biWidth;
  source_.height = std::abs(header.biHeight);
  source_.bitsPerPixel = header.biBitCount;
  source_.pelsPerMetreX = header.biXPelsPerMeter;
  source_.pelsPerMetreY = header.biYPelsPerMeter;
  source_.count = count;
  source_.first = first;
  source_.step = std::max(step, 1);
  source_.valueMin = float(maker.low);
  source_.valueMax = float(maker.high);
  return true;
}

bool ResliceRun::LoadAndWrite() {
  while (last_ + 1 < plan_.total) {
    if (Cancelled()) {
      messages_ += kCancelled;
      cancelled_ = true;
      return false;
    }
    if (!RunOnce()) return false;
    if (questionDeclined_) return false;
  }
  return true;
}

bool ResliceRun::AskAboutMemory(bool& go) {
  go = true;
  const voi::ProbeResult probe = voi::ProbeMemory(plan_, request_, source_);
  if (probe.ask)
    go = platform::MessageBox(probe.question, "Attention", platform::MsgButtons::kOkCancel) == platform::kIdOk;
  start_ = Clock::now();
  return go;
}

bool ResliceRun::RunOnce() {
  if (plan_.oneRunFromMemory) {
    const voi::Slab whole{request_.origin, request_.size};
    progressText_.clear();
    return WriteSlab(whole, doc_.Dataset().pVolume.get(), nullptr);
  }
  if (voi::ProbeWanted(plan_, last_)) {
    bool go = true;
    if (!AskAboutMemory(go)) {
      // Declining saves nothing and counts as a cancel: the callers must not count the VOI as saved.
      messages_.clear();
      debug_.clear();
      cancelled_ = true;
      questionDeclined_ = true;
      return false;
    }
  }
  const voi::SlabFit fit = voi::FitSlab(plan_, request_, source_, last_, [this](auto& b, auto& box) {
    return AllocateSlab(b, box);
  });
  if (fit.boxFailed) {
    messages_ += "\nFailed to calculate VOI range.";
    return false;
  }
  if (fit.n < 1) {
    messages_ += voi::AllocationFailureText(fit.failedMB);
    return false;
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
  if (progress_) {
    progressText_ = voi::LoadProgressText(job_.orientation, Title(), last_, fit.n, plan_.total, elapsed);
    progress_->SetText(progressText_);
  }
  VolumeBuffer* v8 = plan_.outputBytes == 1 ? &volume8_ : nullptr;
  VolumeBuffer* v16 = plan_.outputBytes == 2 ? &volume16_ : nullptr;
  const int32_t planes = voi::BoxImageCount(plan_, fit.box), firstImage = voi::BoxFirstImage(source_, fit.box);
  std::string loadMessages;
  const bool present = SourceFilesPresent(fit.box, loadMessages);
  if (present && StreamsFromFiles()) {
    if (const std::optional<DirectPlaneFiles> files =
            doc_.DirectPlaneFilesOf(job_.source, planes, firstImage, volume16_, job_.greyMode)) {
      const std::string loadText = progressText_;
      bool needsVolume = false;
      const bool written = WriteSlab(fit.slab, nullptr, v16, &*files, &needsVolume);
      if (!needsVolume) return written;
      progressText_ = loadText;
      if (progress_) progress_->SetText(progressText_);
    }
  }
  // A mirrored source reads the mirror image of the box and turns it round in memory.
  VolumeBuffer& slab = v8 ? *v8 : *v16;
  const int32_t x0 = int32_t(std::lround(slab.m_originX)), y0 = int32_t(std::lround(slab.m_originY));
  const MirrorWindow mx = MirrorOf(x0, slab.m_width, source_.width);
  const MirrorWindow my = MirrorOf(y0, slab.m_height, source_.height);
  const bool flipX = job_.flip & 1, flipY = job_.flip & 2;
  const CropOffset crop{flipX ? mx.first - x0 : 0, flipY ? my.first - y0 : 0, 0};
  const bool loaded = present && doc_.LoadSliceRange(loadMessages, job_.source, planes, firstImage, 0, v8, v16,
                                                     platform::FloatToInt<int32_t>(plan_.low + 0.5f),
                                                     platform::FloatToInt<int32_t>(plan_.high + 0.5f), 1,
                                                     progress_.get(), 0, job_.flip ? &crop : nullptr, nullptr,
                                                     job_.greyMode);
  if (loaded && job_.flip) MirrorPlanes(slab, v8 ? 1 : 2, flipX ? &mx : nullptr, flipY ? &my : nullptr);
  if (!loaded) {
    if (Cancelled()) {
      messages_ += kCancelled;
      cancelled_ = true;
    } else {
      messages_ += "\nFailed to read data into memory!" + loadMessages;  // with the reader's reason
    }
    return false;
  }
  return WriteSlab(fit.slab, v8, v16);
}

bool ResliceRun::AllocateSlab(const std::array<int32_t, 3>& b, const voi::SourceBox& box) {
  const int32_t sampleBytes = plan_.outputBytes;
  const int32_t channels = sampleBytes == 2 ? 1 : plan_.channels;
  const int64_t stride = (int64_t(b[0]) * channels * sampleBytes + 3) / 4 * 4;
  const uint64_t bytes = uint64_t(stride) * uint64_t(b[1]) * uint64_t(b[2]);
  if (double(bytes) > double(plan_.budgetMB) * 1e6 || !doc_.AllocationAllowed(bytes)) return false;
  const auto& r = plan_.resizeFactors;
  const auto& full = plan_.resizedFull;
  const float ox = box.start.x / float(r[0]), oy = box.start.y / float(r[1]), oz = box.start.z / float(r[2]);
  VolumeBuffer& v = sampleBytes == 2 ? volume16_ : volume8_;
  int32_t ok = 0;
  if (sampleBytes == 2)
    ok = v.IsEmpty() ? v.AllocateVolume<uint16_t>(b[2], b[0], b[1], 4, ox, oy, oz, full[0], full[1], full[2], 1)
                     : v.ReshapeOrAllocate<uint16_t>(b[2], b[0], b[1], 4, ox, oy, oz, full[0], full[1], full[2], 1,
                                                     plan_.budgetMB);
  else
    ok = v.IsEmpty() ? v.AllocateVolume<uint8_t>(b[2], b[0], b[1], 4, ox, oy, oz, full[0], full[1], full[2],
                                                 uint8_t(channels))
                     : v.ReshapeOrAllocate<uint8_t>(b[2], b[0], b[1], 4, ox, oy, oz, full[0], full[1], full[2],
                                                    uint8_t(channels), plan_.budgetMB);
  if (!ok) return false;
  v.m_pixelSize = plan_.pixelSizeMM;
  v.m_ratioYX = plan_.ratioY;
  v.m_ratioZX = plan_.ratioZ;
  if (job_.centre) {
    v.m_centreX = job_.centre->x / float(r[0]);
    v.m_centreY = job_.centre->y / float(r[1]);
    v.m_centreZ = job_.centre->z / float(r[2]);
  }
  return true;
}

// Every file a box reads is still there: a series changed since it was opened fails instead of
// giving planes of zeros.
bool ResliceRun::SourceFilesPresent(const voi::SourceBox& box, std::string& missing) const {
  const int32_t first = voi::BoxFirstImage(source_, box);
  const int32_t files = voi::BoxImageCount(plan_, box) * plan_.resizeFactors[2];
  const int8_t digits = int8_t(doc_.Dataset().nSeqDigits);
  const ImageReadContext context = doc_.MakeReadContext();
  for (int32_t i = 0; i < files; ++i)
    if (const std::string file = SeriesImageFile(context, job_.source, first + i * source_.step, digits);
        !platform::PathExists(file)) {
      missing = platform::FormatC("\nFile not found: %s.", file.c_str());
      return false;
    }
  return true;
}

// An unturned transaxial 16-bit TIFF series of the program's writer, cut at whole pixels without a
// border: its images are the source files' windows, which the writer reads as it writes them, so that
// the slab is never filled (WriteSlab falls back to loading it when an image is not one plane).
bool ResliceRun::StreamsFromFiles() const {
  const OrientationFrame& f = job_.frame;
  const bool unturned = f.xAxis.x == 1.0f && f.xAxis.y == 0.0f && f.xAxis.z == 0.0f && f.yAxis.x == 0.0f &&
                        f.yAxis.y == 1.0f && f.yAxis.z == 0.0f && f.zAxis.x == 0.0f && f.zAxis.y == 0.0f &&
                        f.zAxis.z == 1.0f;
  const auto& r = plan_.resizeFactors;
  return unturned && !job_.writer && !job_.border && job_.flip == 0 && job_.orientation == kSaveTransaxial &&
         plan_.outputBytes == 2 && source_.bitsPerPixel == 16 && r[0] == 1 && r[1] == 1 && r[2] == 1;
}

bool ResliceRun::WriteSlab(const voi::Slab& slab, VolumeBuffer* volume8, VolumeBuffer* volume16,
                           const DirectPlaneFiles* files, bool* needsVolume) {
  const voi::Slab out = voi::OutputSlab(plan_, slab);
  if (progress_) {
    progressText_ = voi::SaveProgressText(progressText_, Title());
    progress_->SetText(progressText_);
  }
  VoiSlabWrite write;
  write.frame = &job_.frame;
  write.size = out.size;
  write.origin = out.origin;
  write.stem = job_.outputName;
  write.format = job_.outputType;
  write.volume8 = volume8;
  write.volume16 = volume16;
  write.orientation = job_.orientation;
  write.firstIndex = plan_.numberingBase;
  write.progress = progress_.get();
  write.lastIndex = &lastFileIndex_;
  int32_t firstIndex = -1;
  write.firstIndexOut = &firstIndex;
  if (job_.border) {
    const auto& r = plan_.resizeFactors;
    write.border = Vector3(job_.border->x / float(r[0]), job_.border->y / float(r[1]), job_.border->z / float(r[2]));
  }
  if (plan_.hasOutputRange) write.outputRange = std::make_pair(plan_.newMin, plan_.newMax);
  write.firstFileName = job_.lastFileOut;
  if (job_.makeSpr && (volume8 || volume16)) {
    PrepareSideImage(volume8 ? *volume8 : *volume16);
    write.side = &*side_;
    write.numbers = &written_;
  }
  std::string readFailure;
  write.planeFiles = files;
  write.needsVolume = needsVolume;
  write.readFailure = &readFailure;
  const VoiSlabWriter writer = job_.writer ? job_.writer : DefaultSlabWriter();
  std::string writeMessages;
  const int32_t lastBefore = lastFileIndex_;
  const int32_t written = writer(doc_, writeMessages, write);
  if (needsVolume && *needsVolume) return false;
  if (Cancelled()) {
    messages_ += kCancelled;
    cancelled_ = true;
    // The images a stopped slab wrote before the stop stay: the job's first file and count include them.
    if (lastFileIndex_ != lastBefore) {
      const int32_t images = job_.orientation == kSaveCoronal
                                 ? firstIndex + int32_t(std::lround(out.size.y)) - lastFileIndex_
                                 : lastFileIndex_ - firstIndex + 1;
      if (last_ < 0) firstFileIndex_ = firstIndex;
      last_ += images;
    }
    return false;
  }
  if (!readFailure.empty()) {
    messages_ += "\nFailed to read data into memory!" + readFailure;
    return false;
  }
  if (!written) {
    messages_ += writeMessages;
    messages_ += platform::FormatC("\nFailed to save into %s !", job_.outputName.c_str());
    return false;
  }
  // Only the first run's first file is the series' first (a later run of one slice must not replace it).
  if (last_ < 0) firstFileIndex_ = firstIndex;
  last_ += int32_t(std::lround(job_.orientation == kSaveSagittal ? out.size.x
                               : job_.orientation == kSaveCoronal ? out.size.y
                                                                   : out.size.z));
  return true;
}

// Sized once for the numbers of the whole VOI (every slab's volume has the same geometry): a run
// numbered past it leaves the navigation image to be read from the files.
void ResliceRun::PrepareSideImage(const VolumeBuffer& volume) {
  if (side_) return;
  const voi::Slab whole = voi::OutputSlab(plan_, voi::SlabAfter(plan_, request_, -1, plan_.total));
  ObliqueExport all;
  all.frame = job_.frame;
  all.boxSize = whole.size;
  all.boxOrigin = whole.origin;
  all.orientation = SaveOrientation(job_.orientation);
  all.firstIndex = plan_.numberingBase;
  side_.emplace(job_.outputType, HighestObliqueExportNumber(all, volume));
}

// The log writer's warnings after which it composed the log on over a part of the source's log, or
// without a record the document has: such a log does not describe the series, so it counts as not
// written (a source without a log is no failure: the new log holds what the document knows).
bool LogIncomplete(const std::string& message) {
  for (const char* warning : {"Failed to copy original log file", "Failed to save the recovered"})
    if (message.find(warning) != std::string::npos) return true;
  return false;
}

bool ResliceRun::WriteLog() {
  const std::string description = voi::ConversionDescription(request_);
  const DatasetState& d = doc_.Dataset();
  voi::DocumentLogValues docValues;
  docValues.datasetType = d.dsInfoOrig.iDatasetType;
  docValues.record = d.recRecord;
  docValues.bitsPerPixel = d.imgInfo.biBitCount;
  docValues.mappedData = d.MapsThroughDataRange();
  docValues.dataMin = d.fDataMin;
  docValues.dataMax = d.fDataMax;
  const voi::LogValues values = voi::ComputeLogValues(plan_, docValues);
  VoiLogWrite log;
  log.stem = job_.outputName;
  log.description = description;
  log.sourceLog = voi::SourceLogName(job_.source, d.nSeqDigits);
  if (values.rangeGiven) log.range = std::make_pair(values.rangeMin, values.rangeMax);
  log.rangeScaled = values.rangeScaled;
  if (values.huGiven) log.hu = std::make_pair(values.huSlope, values.huIntercept);
  if (values.filesGiven)
    log.files = ExportFilesRecord{job_.outputType, values.filesMin, values.filesMax};
  std::string logMessage;
  const VoiLogWriter writer = job_.logWriter ? job_.logWriter : DefaultLogWriter();
  platform::SetLastWriteError(0);
  const bool written = writer(doc_, log, logMessage) != 0 && !LogIncomplete(logMessage);
  if (!logMessage.empty()) messages_ += "\n" + logMessage;
  if (!written) {
    messages_ += platform::FormatC("\nFailed to write the log %s.log whole.", job_.outputName.c_str());
    if (const int error = platform::LastWriteError())
      messages_ += " Possible reason: " + platform::SystemErrorText(error) + ".";
    return false;
  }
  const std::string lastFile = BuildSequenceFileName(job_.outputName, OutputExtensionOf(job_.outputType),
                                                     lastFileIndex_, SequenceNameStyle(0), 0, 1,
                                                     int8_t(d.nSeqDigits));
  if (platform::PathExists(lastFile)) {
    if (job_.lastFileOut) *job_.lastFileOut = lastFile;
    if (job_.makeSpr) {
      if (side_) WriteSideImage(doc_, *side_, lastFile, uint8_t(d.nSeqDigits), written_);
      else doc_.CreateSprFile(lastFile, nullptr, d.nSeqDigits);
    }
  }
  return true;
}

void ResliceRun::Finish(bool ok) {
  if (job_.firstIndexOut) *job_.firstIndexOut = firstFileIndex_;
  if (job_.lastSliceOut) *job_.lastSliceOut = last_;
  volume8_.ReleaseVolume();
  volume16_.ReleaseVolume();
  if (cancelled_ && job_.cancelled) *job_.cancelled = 1;
  if (job_.messagesOut) *job_.messagesOut = messages_;
  if (job_.debugOut) *job_.debugOut = debug_;
  if (job_.showMessages) {
    if (ok && messages_.size() > 4) {
      platform::MessageBox(messages_, "Warning");
    } else if (!ok && !cancelled_) {
      platform::MessageBox(messages_, "Error");
      if (!debug_.empty())
        platform::MessageBox(platform::FormatC("Additional debug info: %s  ", debug_.c_str()), "Error");
    }
  }
  progress_.reset();
}

}  // namespace

int32_t ResliceAndSaveVoi(CPallaskopDoc& doc, const VoiResliceJob& job) {
  ResliceRun run(doc, job);
  return run.Run();
}
