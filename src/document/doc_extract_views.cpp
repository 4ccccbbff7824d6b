// UpdateOrthoViewsParallel: the user-interface side of an extraction. It prepares the slice buffers
// and the job, hands it to one to four workers (on threads the document keeps between cuts), keeps the
// program responsive while they cut (dropping further "Update_Image_View" requests; a right-button
// click on the panes stops them) and waits for their end. The view takes the slices on SlicesCut, with
// the document's window and colour scale (CutSliceOf).
#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "document/pallaskop_doc.h"
#include "document/slice_source.h"
#include "document/view_rotation.h"
#include "document/volume_storage.h"
#include "imaging/image_rotation.h"
#include "platform/float_convert.h"
#include "platform/message_names.h"
#include "platform/message_pump.h"
#include "platform/worker_pool.h"

namespace {

constexpr int32_t kViewTra = 1, kViewCor = 2, kViewSag = 4;

bool IsGammaPalette(int32_t colorType) { return colorType == 20 || colorType == 21; }

std::unique_ptr<uint8_t[]> AllocateBuffer(int64_t bytes) {
  if (bytes <= 0) return nullptr;
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size_t(bytes)]);
}

// The window and gamma the three panes are given.
struct PaneWindow {
  int32_t low = 0, high = 255, gamma = 50;
};

PaneWindow HandOverWindow(const CPallaskopDoc& doc, int32_t bytesPerSample) {
  PaneWindow w;
  if (!doc.Dataset().bRgbVolume) {
    w.low = platform::FloatToInt<int32_t>(doc.View().fWindowLow);
    w.high = platform::FloatToInt<int32_t>(doc.View().fWindowHigh);
    if (uint16_t(w.low) >= uint16_t(w.high)) w.high = bytesPerSample == 1 ? 255 : 65535;
    if (bytesPerSample == 2 && IsGammaPalette(doc.View().iColorType)) w.gamma = doc.View().iGamma;
  }
  if (w.gamma != 50 && (doc.View().iColorLow != 0 || doc.View().iColorHigh < 255)) {
    const double span = double(doc.View().fWindowHigh) - double(doc.View().fWindowLow);
    w.low = platform::FloatToInt<int32_t>(doc.View().iColorLow * span / 255 + doc.View().fWindowLow + 0.5);
    w.high = platform::FloatToInt<int32_t>(doc.View().iColorHigh * span / 255 + doc.View().fWindowLow + 0.5);
  }
  return w;
}

}  // namespace

void CPallaskopDoc::AllocSliceBuffers(int32_t tra, int32_t cor, int32_t sag) {
  if (JobRunning()) return;  // workers may still write the buffers
  const SliceSource source = ViewSliceSource(*this, 0);
  if (tra) pSliceTRA = AllocateBuffer(source.TraBytes());
  if (cor) pSliceCOR = AllocateBuffer(source.CorBytes());
  if (sag) pSliceSAG = AllocateBuffer(source.SagBytes());
}

namespace {

// True when the workers write every byte of the slices the hand-over shows: an unturned, untilted cut
// one slice thick through a point inside the job's source (of the size the buffers have), every slice
// loaded. Any other cut may leave parts out (a point outside the slice, rows past the loaded ones,
// the corners of a turned or tilted cut, a slice past the depth), which show black: it starts from
// cleared buffers.
bool CutFillsBuffers(CPallaskopDoc& doc, int32_t x, int32_t y, int32_t z, int32_t jobBin) {
  const SliceSource buffers = ViewSliceSource(doc, 0);
  const SliceSource source = ViewSliceSource(doc, doc.Dataset().nBins > 1 && jobBin < doc.Dataset().nBins ? jobBin : 0);
  if (!source.IsValid() || (source.pages && source.pages->PageCount() < 1)) return false;
  if (source.rowLength != buffers.rowLength || source.rows != buffers.rows || source.depth != buffers.depth ||
      source.bytesPerSample != buffers.bytesPerSample)
    return false;
  if (source.bytesPerSample != 1 && source.bytesPerSample != 2) return false;
  const int32_t channels = doc.Dataset().bRgbVolume ? 3 : 1;
  if (channels != 1 && !source.IsRam()) return false;
  const double theta = InPlaneTheta(doc.View().orient);
  if (IsFrameTilted(doc.View().orient) || theta > 1e-4 || doc.View().SlabThickness > 1) return false;
  if (z >= source.depth || LoadedRows(doc, source) != source.depth) return false;
  int32_t px = x, py = y;
  RotatePointAboutCenter(px, py, x, y, float(-theta), doc.Dataset().iVolWidth, doc.Dataset().iVolHeight);
  return px >= 0 && int64_t{channels} * (int64_t{px} + 1) <= source.rowLength && py >= 0 && py < source.rows;
}

}  // namespace

int32_t CPallaskopDoc::ClearSliceBuffers(int32_t tra, int32_t cor, int32_t sag) {
  if (!tra) return 1;
  const SliceSource source = ViewSliceSource(*this, 0);
  if (pSliceTRA) std::memset(pSliceTRA.get(), 0, size_t(std::max<int64_t>(source.TraBytes(), 0)));
  if (cor && pSliceCOR) std::memset(pSliceCOR.get(), 0, size_t(std::max<int64_t>(source.CorBytes(), 0)));
  if (sag && pSliceSAG) std::memset(pSliceSAG.get(), 0, size_t(std::max<int64_t>(source.SagBytes(), 0)));
  return 1;
}

int32_t CPallaskopDoc::UpdateOrthoViewsParallel(uint16_t x, uint16_t y, uint16_t z, int32_t tra, int32_t cor,
                                                int32_t sag, uint8_t bin) {
  if (!HasFrame() || !HasView()) return 0;
  PrepareJob(0, 0, bin);
  const int32_t views = (tra ? kViewTra : 0) | (cor ? kViewCor : 0) | (sag ? kViewSag : 0);
  // Nothing to cut: no worker and no pumping, so the caller's busy mark stays up throughout.
  if (views == 0) return SlicesReady(0);
  // The workers read their job from the mask; after the join the caller's own mark comes back.
  const int32_t callerMark = WorkerBusy.exchange(views);

  AllocSliceBuffers(tra && !pSliceTRA, cor && !pSliceCOR, sag && !pSliceSAG);
  // A view whose buffer could not be had is not cut at all: no worker writes past nothing.
  if ((tra && !pSliceTRA) || (cor && !pSliceCOR) || (sag && !pSliceSAG)) {
    WorkerBusy.exchange(callerMark);
    return 0;
  }
  // The workers overwrite a plain cut whole: clearing first would only add a pass over every buffer.
  if (!CutFillsBuffers(*this, x, y, z, bin)) ClearSliceBuffers(tra, cor, sag);
  JobX = x, JobY = y, JobZ = z;

  const bool ok = RunExtractionWorkers();
  WorkerBusy.exchange(callerMark);
  if (!ok) return 0;
  return SlicesReady(views);
}

bool CPallaskopDoc::RunExtractionWorkers() {
  platform::LongOperationScope longOperation;
  static const uint32_t kUpdateImageView = platform::RegisterWindowMessage("Update_Image_View");
  JobOrder job;
  job.workers = nWorkers;
  // The roles are fixed (worker 0 also cuts TRA, worker k its share of the rows) and a cut is short:
  // the threads are kept between cuts.
  job.keptThreads = true;
  job.work = [this](int32_t k) { ExtractViewsWorker(k); };
  job.pump = [] { platform::PumpPendingMessages([](uint32_t message) { return message == kUpdateImageView; }); };
  // A cut of the usual sizes takes a few milliseconds (the SAG slice of 1024 x 1024 x 512 samples on one
  // worker 4-6 ms): waiting for its end awake saves the wake-up of a sleeping thread, up to 0.5 ms at the
  // end of such a cut on a virtual machine. The wait stays awake for 16 ms while the processors outnumber
  // the workers; on a processor a worker needs, its yielding slowed the cut, and it stays awake for 4 ms.
  const int32_t processors = platform::UsableProcessors();
  job.awakeFor = std::chrono::milliseconds(processors > std::max<int32_t>(job.workers, 1) ? 16 : 4);
  // The panes show the cut as soon as it is done: pumping before that only repaints the old slices (and
  // the whole window with them), which costs a paint of every pane in the middle of the click.
  job.quietFor = cutQuietTime;
  job.pollInterval = std::chrono::milliseconds(50);
  return RunJob(job).allDone;
}

CutSlice CPallaskopDoc::CutSliceOf(DocPane pane) {
  const SliceSource source = ViewSliceSource(*this, 0);
  const int32_t screenRows = LoadedRows(*this, source);
  if (source.depth < 1 || source.bytesPerSample < 1 || screenRows < 1) return {};
  const PaneWindow w = HandOverWindow(*this, source.bytesPerSample);
  CutSlice s;
  s.bytesPerSample = source.bytesPerSample;
  s.low = w.low, s.high = w.high, s.gamma = w.gamma;
  s.colourLimits = iColorLow != 0 || iColorHigh != 255;
  s.colourLow = iColorLow, s.colourHigh = iColorHigh;
  switch (pane) {
    case DocPane::kTra:
      s.data = pSliceTRA.get(), s.width = source.rowLength, s.height = s.screenRows = source.rows;
      break;
    case DocPane::kCor:
      s.data = pSliceCOR.get(), s.width = source.rowLength, s.height = source.depth, s.screenRows = screenRows;
      break;
    case DocPane::kSag:
      s.data = pSliceSAG.get(), s.width = source.rows, s.height = source.depth, s.screenRows = screenRows;
      s.transposed = true;
      break;
    default: return {};
  }
  return s.data ? s : CutSlice{};
}

int32_t CPallaskopDoc::SlicesReady(int32_t views) {
  for (DocPane pane : {DocPane::kTra, DocPane::kCor, DocPane::kSag})
    if ((views & (1 << int(pane))) && !CutSliceOf(pane).data) return 0;
  const SliceSource source = ViewSliceSource(*this, 0);
  return source.depth >= 1 && source.bytesPerSample >= 1 && LoadedRows(*this, source) >= 1 ? 1 : 0;
}
