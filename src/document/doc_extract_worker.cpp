// ExtractViewsWorker: one extraction worker. Worker 0 cuts the TRA slice; every worker cuts its share
// of the COR and SAG rows (one row of each per volume slice). Tilted frames are cut obliquely from the
// volume in memory, each view whole by one worker. A worker writes its progress word once, at its end.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "document/doc_access.h"
#include "document/pallaskop_doc.h"
#include "document/slice_source.h"
#include "document/view_rotation.h"
#include "document/volume_storage.h"
#include "imaging/image_rotation.h"
#include "imaging/oblique_slice.h"

namespace {

constexpr int32_t kStatusDone = 0;
constexpr int32_t kStatusStopped = -9;
constexpr int32_t kStatusFailed = 1;
constexpr int32_t kStatusException = -3;

struct ExtractStatus {
  int32_t status;
};

// The rows of one volume slice: in memory or in a mapped page. Either way the slice is contiguous.
class SliceRows {
 public:
  SliceRows(const SliceSource& source, int32_t slice) {
    if (source.IsRam()) {
      base_ = source.volume->Row<uint8_t>(0, slice);
      rowBytes_ = source.volume->m_stride;
      return;
    }
    base_ = static_cast<const uint8_t*>(source.pages->MapPage(slice, 1, 0, 0, view_, nullptr));
    if (!base_) throw ExtractStatus{kStatusException};
    rowBytes_ = int64_t(source.pages->RowBytes());
  }
  const uint8_t* Row(int32_t y) const { return base_ + y * rowBytes_; }
  template <class T>
  const T* RowOf(int32_t y) const { return reinterpret_cast<const T*>(Row(y)); }
  int64_t RowBytes() const { return rowBytes_; }

 private:
  platform::MappedView view_;
  const uint8_t* base_ = nullptr;
  int64_t rowBytes_ = 0;
};

// The column gather reads one sample per row, each in a cache line of its own: it is bound by memory
// latency, so it keeps rows in flight with prefetches kColumnAhead rows ahead (hint 1: the line is
// used once). The vectorised form of this strided loop is slower than the plain one, so it stays
// scalar, unrolled.
constexpr int32_t kColumnAhead = 96;

void PrefetchColumn(const uint8_t* column, int64_t stride, int32_t rows) {
  for (int32_t r = 0; r < std::min(rows, kColumnAhead); ++r) __builtin_prefetch(column + r * stride, 0, 1);
}

// out[r] = the sample at column + r * stride, r < rows. In its last rows it prefetches the first rows of
// `next` (the same column in the next slice, or null), so that the next slice does not start cold.
template <class T>
#if defined(__clang__)
__attribute__((noinline))
#else
__attribute__((noinline, optimize("no-tree-vectorize")))
#endif
void GatherColumn(const uint8_t* column, const uint8_t* next, int64_t stride, int32_t rows, T* out) {
  const int32_t inside = std::max(rows - kColumnAhead, 0);
  const uint8_t* ahead = column + kColumnAhead * stride;
  int32_t r = 0;
#if defined(__clang__)
#pragma clang loop vectorize(disable) unroll_count(8)
#else
#pragma GCC unroll 8
#endif
  for (; r < inside; ++r, column += stride, ahead += stride) {
    __builtin_prefetch(ahead, 0, 1);
    out[r] = *reinterpret_cast<const T*>(column);
  }
  if (next) {
    // The last min(rows, kColumnAhead) rows fetch as many first rows of the next slice.
    for (; r < rows; ++r, column += stride, next += stride) {
      __builtin_prefetch(next, 0, 1);
      out[r] = *reinterpret_cast<const T*>(column);
    }
  }
  for (; r < rows; ++r, column += stride) out[r] = *reinterpret_cast<const T*>(column);
}

class ViewCutter {
 public:
  ViewCutter(CPallaskopDoc& doc, int32_t index) : doc_(doc), jobs_(MutableJobs(doc)), index_(index) {}

  int32_t Run() {
    views_ = jobs_.WorkerBusy.load();
    const int32_t jobBin = jobs_.JobBin.load();
    const int32_t bin = doc_.Dataset().nBins > 1 && jobBin < doc_.Dataset().nBins ? jobBin : 0;
    source_ = ViewSliceSource(doc_, bin);
    if (!source_.IsValid() || (source_.pages && source_.pages->PageCount() < 1)) return kStatusDone;
    channels_ = doc_.Dataset().bRgbVolume ? 3 : 1;
    thickness_ = doc_.View().SlabThickness;
    if (IsFrameTilted(doc_.View().orient)) return CutOblique();
    return CutOrthogonal();
  }

 private:
  void CheckStop() const {
    if (jobs_.InterruptFlag.load() != 0) throw ExtractStatus{kStatusStopped};
  }

  int32_t CutOrthogonal() {
    theta_ = InPlaneTheta(doc_.View().orient);
    angle_ = -theta_;
    z_ = jobs_.JobZ;
    if (source_.depth < 1 || z_ >= source_.depth) return kStatusDone;
    if (source_.bytesPerSample != 1 && source_.bytesPerSample != 2) return kStatusDone;
    ShareCrossRows();
    traPending_ = index_ == 0 && (views_ & 1) && doc_.Dataset().pSliceTRA;
    try {
      CheckStop();
      if (traPending_) CutTra();
      traPending_ = false;
      CutCrossRows();
    } catch (const ExtractStatus&) {
      ClearUnwritten();
      throw;
    }
    return kStatusDone;
  }

  // A worker that stops or fails leaves black what it has not written, never a part of another cut.
  void ClearUnwritten() const {
    if (traPending_) {
      const size_t traBytes = size_t(source_.rowLength) * size_t(source_.rows) * size_t(source_.bytesPerSample);
      std::memset(doc_.Dataset().pSliceTRA.get(), 0, traBytes);
    }
    for (int32_t i = nextRow_; i < endRow_; ++i) {
      if (uint8_t* row = cross_.Cor(i)) std::memset(row, 0, cross_.corRow);
      if (uint8_t* column = cross_.Sag(i)) std::memset(column, 0, cross_.sagRow);
    }
  }

  // ---- TRA ----
  void CutTra() {
    uint8_t* out = doc_.Dataset().pSliceTRA.get();
    if (thickness_ <= 1) CopySlice(z_, out);
    else if (source_.IsRam()) ProjectRamSlab(out);
    else if (source_.bytesPerSample == 2) CombinePagedSlab<uint16_t>(reinterpret_cast<uint16_t*>(out));
    else CombinePagedSlab<uint8_t>(out);
    if (std::fabs(angle_) > 1e-4) TurnTra(out);
  }

  void CopySlice(int32_t slice, uint8_t* out) const {
    const SliceRows rows(source_, slice);
    const size_t bytes = size_t(source_.rowLength) * size_t(source_.bytesPerSample);
    for (int32_t y = 0; y < source_.rows; ++y) std::memcpy(out + size_t(y) * bytes, rows.Row(y), bytes);
  }

  void ProjectRamSlab(uint8_t* out) const {
    std::vector<uint8_t> scratch(static_cast<size_t>(thickness_));
    for (int32_t y = 0; y < source_.rows; ++y)
      if (!ProjectSlabRow(*source_.volume, out + size_t(y) * size_t(source_.rowLength), z_, thickness_, y,
                          doc_.View().SlabMode, scratch.data()))
        throw ExtractStatus{kStatusFailed};
  }

  // The slab of the paged volume: thickness slices about z, moved inwards at the volume's ends.
  void SlabRange(int32_t& start, int32_t& end) const {
    const int32_t t = thickness_, depth = source_.depth;
    const int32_t s0 = z_ - t / 2;
    end = s0 >= 0 ? s0 + t : 2 * z_ + 1;
    if (end > depth) {
      start = std::max(2 * z_ - depth, 0);
      end = depth;
    } else {
      start = std::max(s0, 0);
    }
  }

  template <class T>
  void CombinePagedSlab(T* out) const {
    int32_t start = 0, end = 0;
    SlabRange(start, end);
    const size_t width = size_t(source_.rowLength), count = width * size_t(source_.rows);
    const int32_t mode = doc_.View().SlabMode;
    if (mode == kSlabMaximum || mode == kSlabMinimum) {
      for (int32_t s = start; s < end; ++s) {
        const SliceRows rows(source_, s);
        for (int32_t y = 0; y < source_.rows; ++y) {
          const T* in = rows.RowOf<T>(y);
          T* o = out + size_t(y) * width;
          if (s == start) std::copy(in, in + width, o);
          else if (mode == kSlabMaximum)
            for (size_t x = 0; x < width; ++x) o[x] = std::max(o[x], in[x]);
          else
            for (size_t x = 0; x < width; ++x) o[x] = std::min(o[x], in[x]);
        }
      }
      return;
    }
    std::vector<float> sums(count, 0.0f);
    for (int32_t s = start; s < end; ++s) {
      const SliceRows rows(source_, s);
      for (int32_t y = 0; y < source_.rows; ++y) {
        const T* in = rows.RowOf<T>(y);
        float* sum = sums.data() + size_t(y) * width;
        for (size_t x = 0; x < width; ++x) sum[x] += float(in[x]);
      }
    }
    const float n = float(std::max(end - start, 1));
    for (size_t i = 0; i < count; ++i) out[i] = platform::FloatToInt<T>(sums[i] / n + 0.5f);
  }

  void TurnTra(uint8_t* out) const {
    const ISize size{source_.rowLength, source_.rows};
    if (source_.bytesPerSample == 2) {
      CImg16 image;
      image.AttachBuffer(reinterpret_cast<uint16_t*>(out), size, 1, nullptr, 0);
      image.RotateImage(angle_, 1, uint8_t(channels_), 1.0f, false, nullptr, false);
    } else {
      CImg8 image;
      image.AttachBuffer(out, size, 1, nullptr, 0);
      image.RotateImage(angle_, 1, uint8_t(channels_), 1.0f, false, nullptr, false);
    }
  }

  // ---- COR and SAG, by rows ----
  // This worker's rows of the COR and SAG images: a ceiling share of the loaded rows.
  void ShareCrossRows() {
    const int32_t workers = std::clamp<int32_t>(jobs_.nWorkers, 1, kMaxWorkers);
    const int32_t R = LoadedRows(doc_, source_);
    const int32_t share = (R + workers - 1) / workers;
    nextRow_ = std::min(R, index_ * share);
    endRow_ = std::min(R, nextRow_ + share);
    const size_t bps = size_t(source_.bytesPerSample);
    cross_ = CrossOutput{(views_ & 2) ? doc_.Dataset().pSliceCOR.get() : nullptr,
                         (views_ & 4) ? doc_.Dataset().pSliceSAG.get() : nullptr, size_t(source_.rowLength) * bps,
                         size_t(channels_) * size_t(source_.rows) * bps};
  }

  void CutCrossRows() {
    if (!cross_.cor && !cross_.sag) return;
    int32_t px = jobs_.JobX, py = jobs_.JobY;
    RotatePointAboutCenter(px, py, jobs_.JobX, jobs_.JobY, float(angle_), doc_.Dataset().iVolWidth,
                           doc_.Dataset().iVolHeight);
    const bool plain = thickness_ <= 1 && theta_ < 0.001;
    if (source_.bytesPerSample == 2) {
      if (plain) CopyCrossRows<uint16_t>(px, py);
      else CutTurnedCrossRows<uint16_t>(px, py);
    } else {
      if (plain) CopyCrossRows<uint8_t>(px, py);
      else CutTurnedCrossRows<uint8_t>(px, py);
    }
  }

  // Where row i of the COR and SAG images goes (null: the view is not cut).
  struct CrossOutput {
    uint8_t* cor;
    uint8_t* sag;
    size_t corRow, sagRow;
    uint8_t* Cor(int32_t i) const { return cor ? cor + size_t(i) * corRow : nullptr; }
    uint8_t* Sag(int32_t i) const { return sag ? sag + size_t(i) * sagRow : nullptr; }
  };

  template <class T>
  void CutTurnedCrossRows(int32_t x, int32_t y) {
    for (int32_t i = nextRow_; i < endRow_; ++i) {
      CheckStop();
      T* row = reinterpret_cast<T*>(cross_.Cor(i));
      T* column = reinterpret_cast<T*>(cross_.Sag(i));
      CImg<T, float> image;
      MemPage page;
      const CImg<T, float>& slice2d = AttachSlice(i, image, page);
      if (thickness_ <= 1)
        slice2d.GetRotatedCrossLines(angle_, x, y, row, column, 1, uint8_t(channels_), false);
      else
        slice2d.GetRotatedCrossLinesSlab(angle_, x, y, row, column, 1, uint8_t(channels_), false, thickness_,
                                         doc_.View().SlabMode);
      nextRow_ = i + 1;
      CheckStop();
    }
  }

  // The unturned lines, as GetRotatedCrossLines gives them for angle 0, read straight from the rows.
  // The next slice is mapped one ahead, so that the column gather can fetch its first rows early.
  template <class T>
  void CopyCrossRows(int32_t x, int32_t y) {
    const int32_t c = channels_, W = source_.rowLength, H = source_.rows;
    const int32_t first = nextRow_, end = endRow_;
    const CrossOutput& out = cross_;
    if (first >= end || x < 0 || int64_t{c} * (int64_t{x} + 1) > W || y < 0 || y >= H) return;
    const size_t columnOffset = size_t(c) * size_t(x) * sizeof(T);
    std::optional<SliceRows> slices[2];
    const SliceRows& firstRows = slices[first & 1].emplace(source_, first);
    if (out.sag && c == 1) PrefetchColumn(firstRows.Row(0) + columnOffset, firstRows.RowBytes(), H);
    for (int32_t i = first; i < end; ++i) {
      CheckStop();
      const SliceRows& rows = *slices[i & 1];
      if (i + 1 < end) slices[(i + 1) & 1].emplace(source_, i + 1);
      if (out.cor) std::memcpy(out.Cor(i), rows.RowOf<T>(y), size_t(W) * sizeof(T));
      if (T* column = reinterpret_cast<T*>(out.Sag(i))) {
        const uint8_t* at = rows.Row(0) + columnOffset;
        if (c == 1) {
          const uint8_t* next = i + 1 < end ? slices[(i + 1) & 1]->Row(0) + columnOffset : nullptr;
          GatherColumn(at, next, rows.RowBytes(), H, column);
        } else {
          for (int32_t r = 0; r < H; ++r, at += rows.RowBytes())
            for (int32_t e = 0; e < c; ++e) column[int64_t{c} * r + e] = reinterpret_cast<const T*>(at)[e];
        }
      }
      nextRow_ = i + 1;
      CheckStop();
    }
  }

  template <class T>
  const CImg<T, float>& AttachSlice(int32_t slice, CImg<T, float>& image, MemPage& page) const {
    if (source_.IsRam()) {
      const VolumeBuffer& volume = *source_.volume;
      image.AttachBuffer(reinterpret_cast<T*>(volume.Row<uint8_t>(0, slice)), ISize{source_.rowLength, source_.rows},
                         volume.m_alignment, nullptr, 0);
      return image;
    }
    if (!page.AttachPage(source_.pages, slice, 1, 0, 0)) throw ExtractStatus{kStatusException};
    if constexpr (sizeof(T) == 2) return page.m_plane16;
    else return page.m_plane8;
  }

  // ---- tilted frames ----
  int32_t CutOblique() {
    if (!source_.IsRam()) return kStatusFailed;
    const VolumeBuffer& volume = *source_.volume;
    const OrientationFrame& frame = doc_.View().orient;
    const int32_t w = source_.rowLength / channels_, h = source_.rows, d = source_.depth;
    const float zr = volume.GetVoxelAspectZ();
    const Vector3 c0{float(w - 1) / 2, float(h - 1) / 2, (float(d) * zr - 1) / 2};
    const Vector3 v{float(jobs_.JobX) - c0.x, float(jobs_.JobY) - c0.y, float(jobs_.JobZ) * zr - c0.z};
    const Vector3 p = frame.FrameToWorld(v);
    const Vector3 centre{float(platform::FloatToInt<int32_t>(double(c0.x + p.x) + 0.5)),
                         float(platform::FloatToInt<int32_t>(double(c0.y + p.y) + 0.5)),
                         float(platform::FloatToInt<int32_t>(double((c0.z + p.z) / zr) + 0.5))};
    const int32_t workers = std::clamp<int32_t>(jobs_.nWorkers, 1, kMaxWorkers);
    struct View {
      uint8_t* out;
      Vector3 u, v;
      ISize size;
      float scaleV;
    };
    const View views[3] = {{doc_.Dataset().pSliceTRA.get(), frame.xAxis, frame.yAxis, {w, h}, 1.0f},
                           {doc_.Dataset().pSliceCOR.get(), frame.xAxis, frame.zAxis, {w, d}, zr},
                           {doc_.Dataset().pSliceSAG.get(), frame.yAxis, frame.zAxis, {h, d}, zr}};
    for (int32_t k = 0; k < 3; ++k) {
      const View& view = views[k];
      if (!(views_ & (1 << k)) || k % workers != index_ || !view.out) continue;
      if (thickness_ > 1)
        ExtractObliqueSlab(volume, centre, view.u, view.v, view.out, &view.size, nullptr, nullptr, 1.0f, view.scaleV,
                           1, nullptr, thickness_, doc_.View().SlabMode);
      else
        ExtractObliqueSlice(volume, centre, view.u, view.v, view.out, &view.size, nullptr, nullptr, 1.0f, view.scaleV,
                            1, nullptr);
    }
    return kStatusDone;
  }

  CPallaskopDoc& doc_;
  WorkerJobs& jobs_;
  const int32_t index_;
  int32_t views_ = 0;
  SliceSource source_;
  int32_t channels_ = 1;
  int32_t thickness_ = 1;
  double theta_ = 0, angle_ = 0;
  int32_t z_ = 0;
  CrossOutput cross_{};
  int32_t nextRow_ = 0, endRow_ = 0;  // the rows of this worker's share not written yet
  bool traPending_ = false;
};

}  // namespace

int32_t CPallaskopDoc::ExtractViewsWorker(int32_t index) {
  int32_t status = kStatusDone;
  try {
    status = ViewCutter(*this, index).Run();
  } catch (const ExtractStatus& failure) {
    status = failure.status;
  } catch (...) {
    status = kStatusException;
  }
  const bool done = status == kStatusDone;
  WorkerProgress[size_t(index)].exchange(done ? ProgressWord(kWorkerDone, 100) : ProgressWord(100 + status, 0));
  return done ? 1 : 0;
}
