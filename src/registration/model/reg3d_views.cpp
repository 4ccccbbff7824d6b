// The registration views: the three orthogonal views of every channel at the cursor (the target through
// the transform, the reference as it is), or their maximum-intensity projections.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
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

template <typename T>
void FoldSlice(const T* slice, int32_t w, int32_t h, T* xy, T* xzRow, T* zyRow) {
  std::fill(xzRow, xzRow + w, T(0));
  for (int32_t y = 0; y < h; ++y) {
    const T* row = slice + size_t(y) * w;
    T rowMax = 0;
    for (int32_t x = 0; x < w; ++x) {
      const T v = row[x];
      T& m = xy[size_t(y) * w + x];
      if (v > m) m = v;
      if (v > xzRow[x]) xzRow[x] = v;
      if (v > rowMax) rowMax = v;
    }
    zyRow[y] = rowMax;
  }
}

// The projections of one channel; false when a cut failed or the progress callback stopped it. The
// caller's buffers are written only when every slice was projected.
template <typename T>
bool Project(const Image3D& image, const std::array<int32_t, 3>& cursor, const OrientationFrame& orient,
             const RegTransform* transform, uint8_t* outXY, uint8_t* outXZ, uint8_t* outZY,
             const std::function<bool(int)>& progress) {
  const ImgDscp& v = image.dscp;
  const int32_t w = v.width, h = v.height, d = v.NrSlice;
  std::vector<T> xz(size_t(w) * d), zy(size_t(h) * d);
  const int workers = int(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 8));
  std::vector<MipShare<T>> shares(static_cast<size_t>(workers));
  for (auto& s : shares) {
    s.slice.resize(size_t(w) * h);
    s.xy.assign(size_t(w) * h, 0);
  }
  std::atomic<bool> failed{false};
  // Rounds of one slice per worker, so that the progress and a stop are seen between rounds.
  const int32_t round = workers;
  for (int32_t z0 = 0; z0 < d; z0 += round) {
    if (progress && !progress(int(int64_t(z0) * 100 / d))) return false;
    const int32_t z1 = std::min(d, z0 + round);
    platform::TaskGroup group;
    for (int k = 0; k < workers; ++k)
      group.Run([&, k] {
        MipShare<T>& share = shares[size_t(k)];
        std::string messages;
        for (int32_t z = z0 + k; z < z1 && !failed.load(); z += workers) {
          const Vector3 centre{float(cursor[0]), float(cursor[1]), float(z)};
          if (!ExtractRotatedViews(image, messages, centre, orient, transform, share.slice.data(), nullptr, nullptr,
                                   nullptr, nullptr, nullptr)) {
            failed = true;
            return;
          }
          FoldSlice(share.slice.data(), w, h, share.xy.data(), xz.data() + size_t(z) * w, zy.data() + size_t(z) * h);
        }
      });
    group.Wait();
    if (failed) return false;
  }
  std::vector<T>& xy = shares[0].xy;
  for (size_t k = 1; k < shares.size(); ++k)
    for (size_t i = 0; i < xy.size(); ++i) xy[i] = std::max(xy[i], shares[k].xy[i]);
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
