// The registration views: the three orthogonal views of every channel at the cursor (the target through
// the transform, the reference as it is), or their maximum-intensity projections.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "imaging/rotated_views.h"
#include "platform/task_group.h"
#include "platform/numbers.h"
#include "registration/model/reg3d_session.h"

namespace reg3d {

namespace {

float NoFullTurn(float angle) { return std::fabs(angle - 360.0f) <= 1e-4f ? 0.0f : angle; }

// The maxima of one worker's share of the slices: its own X-Y accumulator; the rows z of X-Z and Z-Y
// belong to the slice's worker alone.
template <typename T>
struct MipShare {
  std::vector<T> slice;
  std::vector<T> xy;
};

// Folds one cut slice into the maxima: X-Y pixel by pixel, the slice's X-Z row by columns and its Z-Y
// row by rows. The buffers never overlap. The row is taken in blocks of a fixed length, whose loops the
// compiler vectorises whatever the optimisation level, and a short tail.
template <typename T>
void FoldSlice(const T* __restrict slice, int32_t w, int32_t h, T* __restrict xy, T* __restrict xzRow,
               T* __restrict zyRow) {
  constexpr int32_t kBlock = 32;
  std::fill(xzRow, xzRow + w, T(0));
  for (int32_t y = 0; y < h; ++y) {
    const T* __restrict row = slice + size_t(y) * w;
    T* __restrict m = xy + size_t(y) * w;
    T blockMax[kBlock] = {};
    int32_t x = 0;
    for (; x + kBlock <= w; x += kBlock)
      for (int32_t k = 0; k < kBlock; ++k) {
        const T v = row[x + k];
        m[x + k] = std::max(m[x + k], v);
        xzRow[x + k] = std::max(xzRow[x + k], v);
        blockMax[k] = std::max(blockMax[k], v);
      }
    T rowMax = *std::max_element(blockMax, blockMax + kBlock);
    for (; x < w; ++x) {
      const T v = row[x];
      m[x] = std::max(m[x], v);
      xzRow[x] = std::max(xzRow[x], v);
      rowMax = std::max(rowMax, v);
    }
    zyRow[y] = rowMax;
  }
}

// The workers' count of slices done and of workers still running, which the calling thread follows.
struct MipTally {
  std::mutex lock;
  std::condition_variable changed;
  int32_t done = 0;
  int running = 0;
};

// The projections of one channel; false when a cut failed or the progress callback stopped it. The
// workers take the slices one at a time in order, so that they cut neighbouring slices together and
// none waits for another; the calling thread reports the progress as slices complete (from 0 to 100,
// every change once) and a stop ends the workers at their next slice. The caller's buffers are written
// only when every slice was projected and the last report did not stop it.
template <typename T>
bool Project(const Image3D& image, const std::array<int32_t, 3>& cursor, const OrientationFrame& orient,
             const RegTransform* transform, uint8_t* outXY, uint8_t* outXZ, uint8_t* outZY,
             const std::function<bool(int)>& progress) {
  const ImgDscp& v = image.dscp;
  const int32_t w = v.width, h = v.height, d = v.NrSlice;
  std::vector<T> xz(size_t(w) * d), zy(size_t(h) * d);
  const int workers = std::min(int(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 8)), std::max(d, 1));
  std::vector<MipShare<T>> shares(static_cast<size_t>(workers));
  for (auto& s : shares) {
    s.slice.resize(size_t(w) * h);
    s.xy.assign(size_t(w) * h, 0);
  }
  std::atomic<int32_t> next{0};
  std::atomic<bool> stop{false}, failed{false};
  MipTally tally;
  tally.running = workers;
  // A volume in memory is wrapped once for all slices; a paged one is cut slice by slice.
  const RotatedSliceCutter cutter(image, orient, transform);
  const auto cut = [&](int32_t z, T* out) {
    const Vector3 centre{float(cursor[0]), float(cursor[1]), float(z)};
    if (cutter.Usable()) return cutter.CutTransaxial(centre, out);
    std::string messages;
    return ExtractRotatedViews(image, messages, centre, orient, transform, out, nullptr, nullptr, nullptr, nullptr,
                               nullptr) != 0;
  };
  const auto work = [&](MipShare<T>& share) {
    try {
      for (int32_t z = next++; z < d && !stop.load() && !failed.load(); z = next++) {
        if (!cut(z, share.slice.data())) {
          failed = true;
          break;
        }
        FoldSlice(share.slice.data(), w, h, share.xy.data(), xz.data() + size_t(z) * w, zy.data() + size_t(z) * h);
        std::lock_guard<std::mutex> hold(tally.lock);
        ++tally.done;
        tally.changed.notify_one();
      }
    } catch (...) {
      failed = true;
    }
    std::lock_guard<std::mutex> hold(tally.lock);
    --tally.running;
    tally.changed.notify_one();
  };
  platform::TaskGroup group;
  for (auto& share : shares) group.Run([&work, &share] { work(share); });
  {
    std::unique_lock<std::mutex> hold(tally.lock);
    int32_t seen = 0;
    int reported = -1;
    for (;;) {
      const int percent = int(int64_t(seen) * 100 / std::max(d, 1));
      if (progress && percent != reported) {
        reported = percent;
        hold.unlock();
        const bool go = progress(percent);
        hold.lock();
        if (!go) {
          stop = true;
          break;
        }
      }
      if (tally.running == 0 && tally.done == seen) break;
      tally.changed.wait(hold, [&] { return tally.done != seen || tally.running == 0; });
      seen = tally.done;
    }
  }
  group.Wait();
  if (stop || failed || tally.done < d) return false;
  std::vector<T>& xy = shares[0].xy;
  for (size_t k = 1; k < shares.size(); ++k) {
    const T* __restrict other = shares[k].xy.data();
    T* __restrict into = xy.data();
    for (size_t i = 0; i < xy.size(); ++i) into[i] = std::max(into[i], other[i]);
  }
  if (outXY) std::memcpy(outXY, xy.data(), xy.size() * sizeof(T));
  if (outXZ) std::memcpy(outXZ, xz.data(), xz.size() * sizeof(T));
  if (outZY) std::memcpy(outZY, zy.data(), zy.size() * sizeof(T));
  return true;
}

}  // namespace

RegTransform Reg3DSession::TransformForCut(const RegTransform& t) const {
  RegTransform c = t;
  c.alpha = NoFullTurn(c.alpha);
  c.beta = NoFullTurn(c.beta);
  c.gamma = NoFullTurn(c.gamma);
  const RegChannel* ch = side[kTarget].Channel(0);
  if (ch && common) {
    const ImgDscp& v = ch->image.dscp;
    if (v.pixelSizeX > 0) c.shiftX = t.shiftX * common->pixelSizeX / v.pixelSizeX;
    if (v.pixelSizeY > 0) c.shiftY = t.shiftY * common->pixelSizeY / v.pixelSizeY;
    if (v.pixelSizeZ > 0) c.shiftZ = t.shiftZ * common->pixelSizeZ / v.pixelSizeZ;
  }
  return c;
}

int32_t Reg3DSession::RetrieveMip(const std::array<int32_t, 3>& at, int s, int k, const OrientationFrame& orient,
                                  const RegTransform* transform, const std::array<bool, 3>& shown) {
  RegChannel* ch = side[s].Channel(k);
  auto& buffers = viewBuffers[s][k];
  uint8_t* xz = shown[kViewXZ] ? buffers[kViewXZ].data() : nullptr;
  uint8_t* zy = shown[kViewZY] ? buffers[kViewZY].data() : nullptr;
  const int kind = ch->image.dscp.elementKind;
  try {
    const bool done =
        kind == 2 ? Project<uint16_t>(ch->image, at, orient, transform, buffers[kViewXY].data(), xz, zy, mipProgress)
        : kind == 1 ? Project<uint8_t>(ch->image, at, orient, transform, buffers[kViewXY].data(), xz, zy, mipProgress)
                    : false;
    return done ? 1 : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

int32_t Reg3DSession::RetrieveOrthoViews(const std::array<int32_t, 3>& at, int s, const OrientationFrame& orient,
                                         const RegTransform* transform, int32_t kind,
                                         const std::array<bool, 3>& shown) {
  if (s != kTarget && s != kReference) return 0;
  std::vector<int> taking;
  for (int k = 0; k < kMaxChannels; ++k) {
    const RegChannel* ch = side[s].Channel(k);
    if (ch && (ch->image.pMemory || ch->image.pPages) && !viewBuffers[s][k][kViewXY].empty()) taking.push_back(k);
  }
  if (taking.empty() || (kind == kMipView && taking.size() > 1)) return 0;
  if (kind == kMipView) return RetrieveMip(at, s, taking[0], orient, transform, shown);
  int32_t filled = 0;
  for (int k : taking) {
    auto& buffers = viewBuffers[s][k];
    std::string messages;
    const Vector3 centre{float(at[0]), float(at[1]), float(at[2])};
    if (ExtractRotatedViews(side[s].channels[k]->image, messages, centre, orient, transform, buffers[kViewXY].data(),
                            shown[kViewXZ] ? buffers[kViewXZ].data() : nullptr,
                            shown[kViewZY] ? buffers[kViewZY].data() : nullptr, nullptr, nullptr, nullptr))
      ++filled;
  }
  return filled;
}

int32_t Reg3DSession::UpdateViews(std::string& messages, const std::array<int32_t, 3>* point,
                                  const OrientationFrame* orient, const RegTransform* transform,
                                  std::array<bool, 2>* cutSides) {
  messages.clear();
  if (cutSides) *cutSides = {false, false};
  // A pane hidden while a side was cut kept that side's older views (a projection at an older transform,
  // a slice through an older cursor): shown again, it takes the side's views anew.
  for (int s : {kTarget, kReference})
    for (int v = 0; v < 3; ++v)
      if (panesShown[size_t(v)] && !panesCut[size_t(s)][size_t(v)]) (s == kTarget ? tarViewsStale : refViewsStale) = true;
  // Projections are cut only for a stale side; with none stale there is nothing to do, and nothing failed.
  if (viewKind == kMipView && !tarViewsStale && !refViewsStale) return 1;
  const std::array<int32_t, 3> at = point ? *point : cursor;
  const RegTransform given = transform ? *transform : regTransform;
  const RegTransform cut = TransformForCut(given);
  const OrientationFrame frame = orient ? *orient : regFrame;
  const bool referencePass = (point && *point != cursor) || refViewsStale;
  int passes = 0, failures = 0;
  for (int s : {kTarget, kReference}) {
    if (s == kReference && !referencePass) continue;
    bool& stale = s == kTarget ? tarViewsStale : refViewsStale;
    if (viewKind == kMipView && !stale) continue;
    ++passes;
    const int32_t filled = RetrieveOrthoViews(at, s, frame, s == kTarget ? &cut : nullptr, viewKind, panesShown);
    if (filled < side[s].Count() || filled == 0) {
      messages += platform::FormatC("\n Failed retrieving views for %s dataset for %s!", s == kTarget ? "target" : "reference",
                         "previewing");
      ++failures;
    } else {
      stale = false;
      panesCut[size_t(s)] = panesShown;
      if (cutSides) (*cutSides)[s] = true;
    }
  }
  if (passes > 0 && failures == passes) return 0;
  cursor = at;
  regFrame = frame;
  regTransform = given;
  return failures == 0 ? 1 : 0;
}

}  // namespace reg3d
