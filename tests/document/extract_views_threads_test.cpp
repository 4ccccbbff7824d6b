// Cutting the three displayed slices on one to four workers: plain, slabs, turned and tilted, from the
// volume in memory and from 8- and 16-bit pages; stops, failed starts and re-entrant navigation.
#include <gtest/gtest.h>

#include <cmath>
#include <system_error>
#include <thread>

#include "document/doc_access.h"
#include "document/volume_storage.h"
#include "imaging/image_rotation.h"
#include "imaging/oblique_slice.h"
#include "platform/message_pump.h"
#include "view_fixtures.h"

using namespace view_fixtures;

namespace {

// The program's event loop as the document sees it, installed while it exists: posted actions run at the
// next pump.
class QueuedLoop final : public platform::MessageLoop {
 public:
  QueuedLoop() { platform::SetMessageLoop(this); }
  ~QueuedLoop() override { platform::SetMessageLoop(nullptr); }
  bool OnUiThread() const override { return std::this_thread::get_id() == ui_; }
  void ProcessPendingEvents(const std::function<bool(uint32_t)>&) override {
    std::vector<std::function<void()>> due;
    due.swap(queue_);
    for (auto& action : due) action();
  }
  void Post(std::function<void()> action) override { queue_.push_back(std::move(action)); }

 private:
  std::thread::id ui_ = std::this_thread::get_id();
  std::vector<std::function<void()>> queue_;
};

// numpy's slices of the coded volume through (x, y, z): plain, or slabs of t combined by mode, with the
// slab rules of the memory volume (TRA), of the pages (TRA) and of the cross lines (COR, SAG).
std::vector<uint8_t> NumpySlices(bool wide, bool memory, int x, int y, int z, int t, int mode) {
  const auto result = testing_support::RunPython(R"(
import sys
import numpy as np
W, H, D = 37, 29, 23
wide, memory = sys.argv[1] == "16", sys.argv[2] == "memory"
x, y, z, t, mode = map(int, sys.argv[3:8])
zz, yy, xx = np.meshgrid(np.arange(D), np.arange(H), np.arange(W), indexing="ij")
v = (xx + 64 * yy + 2048 * zz).astype(np.uint16) if wide else ((xx * 5 + yy * 11 + zz * 17) % 251 + 1).astype(np.uint8)

def combine(stack):
    if mode == 1:
        return stack.max(axis=0)
    if mode == 2:
        return stack.min(axis=0)
    s = stack.astype(np.float32).sum(axis=0, dtype=np.float32)
    return np.floor(s / np.float32(len(stack)) + np.float32(0.5)).astype(v.dtype)

def lines(c, n):
    first, end = c - t // 2, c - t // 2 + t
    if first < 0:
        first, end = 0, min(2 * c + 1, n)
    if end > n:
        first, end = max(2 * c - n, 0), n
    return range(first, end)

if t <= 1:
    tra, cor, sag = v[z], v[:, y, :], v[:, :, x]
else:
    if memory:
        a, b = max(z - t // 2, 0), min(D, z - t // 2 + t)
    else:
        s0 = z - t // 2
        b = s0 + t if s0 >= 0 else 2 * z + 1
        a = max(2 * z - D, 0) if b > D else max(s0, 0)
        b = min(b, D)
    tra = combine(v[a:b])
    cor = combine(np.stack([v[:, r, :] for r in lines(y, H)]))
    sag = combine(np.stack([v[:, :, c] for c in lines(x, W)]))
sys.stdout.buffer.write(np.ascontiguousarray(tra).tobytes() + np.ascontiguousarray(cor).tobytes() +
                        np.ascontiguousarray(sag).tobytes())
)",
                                                 {wide ? "16" : "8", memory ? "memory" : "pages", std::to_string(x),
                                                  std::to_string(y), std::to_string(z), std::to_string(t),
                                                  std::to_string(mode)});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return std::vector<uint8_t>(result.out.begin(), result.out.end());
}

class ExtractViewsTest : public ViewDocumentTest {
 protected:
  std::vector<uint8_t> AllThree() const {
    std::vector<uint8_t> all = Tra();
    for (const auto& part : {Cor(), Sag()}) all.insert(all.end(), part.begin(), part.end());
    return all;
  }
};

TEST_F(ExtractViewsTest, EverySourceAndWorkerCountCutsWhatNumpySlicingGives) {
  PK_REQUIRE_PYTHON("numpy");
  // Near the volume's edges, so that every slab is moved inwards: (1, 27) in-plane, slices 1 and 21.
  struct Case {
    int t, mode;
  } const cases[] = {{1, 0}, {5, 1}, {5, 2}, {5, 0}};
  for (Source source : {Source::kMemory8, Source::kPages8, Source::kPages16}) {
    doc->CloseDataset(1, 0, 0);
    Load(source);
    const bool wide = source == Source::kPages16, memory = source == Source::kMemory8;
    for (const Case& c : cases)
      for (int z : {1, 21}) {
        const auto expected = NumpySlices(wide, memory, 1, 27, z, c.t, c.mode);
        MutableView(*doc).SlabThickness = c.t;
        MutableView(*doc).SlabMode = c.mode;
        for (uint8_t workers = 1; workers <= 4; ++workers) {
          SCOPED_TRACE(std::string(SourceName(source)) + " t=" + std::to_string(c.t) + " mode=" +
                       std::to_string(c.mode) + " z=" + std::to_string(z) + " workers=" + std::to_string(workers));
          doc->SetWorkerCount(workers);
          ASSERT_EQ(doc->UpdateOrthoViewsParallel(1, 27, uint16_t(z), 1, 1, 1, 0), 1);
          EXPECT_EQ(Difference(AllThree(), expected), "");
        }
      }
  }
}

TEST_F(ExtractViewsTest, ThePanesGetTheSlicesWithTheirSizesAndTheWindow) {
  Load(Source::kPages16);
  MutableView(*doc).fWindowLow = 100.7f;
  MutableView(*doc).fWindowHigh = 30000.2f;
  ASSERT_EQ(doc->UpdateOrthoViewsParallel(3, 4, 5, 1, 1, 1, 0), 1);
  EXPECT_EQ((std::vector<std::string>{CutText(*doc, DocPane::kTra), CutText(*doc, DocPane::kCor),
                                      CutText(*doc, DocPane::kSag)}),
            (std::vector<std::string>{"TRA 37x29 rows=29 bytes=2 window=100..30000 t=0 gamma=50",
                                      "COR 37x23 rows=23 bytes=2 window=100..30000 t=0 gamma=50",
                                      "SAG 29x23 rows=23 bytes=2 window=100..30000 t=1 gamma=50"}));
  EXPECT_EQ(CutBytes(*doc, DocPane::kSag), Sag());

  // An empty window shows the whole 16-bit range; the gamma palettes hand their gamma over.
  MutableView(*doc).fWindowLow = MutableView(*doc).fWindowHigh = 0;
  MutableView(*doc).iColorType = 20;
  MutableView(*doc).iGamma = 30;
  ASSERT_EQ(doc->UpdateOrthoViewsParallel(3, 4, 5, 1, 0, 0, 0), 1);
  EXPECT_EQ(CutText(*doc, DocPane::kTra), "TRA 37x29 rows=29 bytes=2 window=0..65535 t=0 gamma=30");
}

TEST_F(ExtractViewsTest, ColumnsLongerThanThePrefetchDistanceAreCutWhole) {
  // The SAG gather fetches rows ahead, within a slice and into the next one: slices of 300 rows, in
  // memory and in 16-bit pages, on one to three workers.
  constexpr int w = 5, h = 300, d = 7;
  const auto sample = [](int x, int y, int z) { return uint16_t(x + 7 * y + 2100 * z); };
  for (bool paged : {false, true}) {
    doc->CloseDataset(1, 0, 0);
    Load(paged ? Source::kPages16 : Source::kMemory8, d, sample, w, h);
    for (uint8_t workers = 1; workers <= 3; ++workers) {
      SCOPED_TRACE(std::string(paged ? "pages" : "memory") + " workers=" + std::to_string(workers));
      doc->SetWorkerCount(workers);
      ASSERT_EQ(doc->UpdateOrthoViewsParallel(3, 150, 2, 0, 0, 1, 0), 1);
      std::vector<uint8_t> expected;
      for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y) {
          expected.push_back(uint8_t(sample(3, y, z)));
          if (paged) expected.push_back(uint8_t(sample(3, y, z) >> 8));
        }
      EXPECT_EQ(Difference(CutBytes(*doc, DocPane::kSag), expected), "");
    }
  }
}

TEST_F(ExtractViewsTest, AColourVolumeIsShownThroughItsColourLimits) {
  MutableDataset(*doc).bRgbVolume = 1;
  MutableDataset(*doc).pVolume = std::make_unique<VolumeBuffer>();
  ASSERT_TRUE(doc->Dataset().pVolume->AllocateVolume(4, 5, 3, 4, 0, 0, 0, 5, 3, 4, 3));
  MutableDataset(*doc).bVolumeInRam = 1;
  for (int z = 0; z < 4; ++z)
    for (int y = 0; y < 3; ++y)
      for (int b = 0; b < 15; ++b) doc->Dataset().pVolume->Row<uint8_t>(y, z)[b] = uint8_t(60 * z + 10 * y + b);
  MutableDataset(*doc).iVolWidth = 5, MutableDataset(*doc).iVolHeight = 3, MutableDataset(*doc).iSlicesLoaded = 4;
  MutableView(*doc).fWindowLow = 500, MutableView(*doc).fWindowHigh = 900;
  MutableView(*doc).iColorLow = 10;
  ASSERT_EQ(doc->UpdateOrthoViewsParallel(2, 1, 3, 1, 1, 1, 0), 1);
  EXPECT_EQ(CutText(*doc, DocPane::kSag), "SAG 3x4 rows=4 bytes=1 window=0..255 t=1 gamma=50");
  // A colour pane applies the narrowed colour limits after the conversion.
  for (auto pane : {DocPane::kTra, DocPane::kCor, DocPane::kSag}) {
    const CutSlice cut = doc->CutSliceOf(pane);
    EXPECT_TRUE(cut.colourLimits);
    EXPECT_EQ(cut.colourLow, 10);
    EXPECT_EQ(cut.colourHigh, 255);
  }
  // SAG row z: the three samples of pixel (2, y) of slice z, y = 0..2.
  const uint8_t* s = doc->Dataset().pSliceSAG.get();
  for (int z = 0; z < 4; ++z)
    for (int y = 0; y < 3; ++y)
      for (int e = 0; e < 3; ++e) EXPECT_EQ(s[(z * 3 + y) * 3 + e], 60 * z + 10 * y + 6 + e);
}

TEST_F(ExtractViewsTest, RowsAreSharedOutInCeilingShares) {
  // Ten slices on four workers: 3, 3, 3 and 1 rows. The worker asked to stop (once the others have
  // ended) leaves exactly its rows cleared. Workers keep their threads, so each case has a new document
  // whose threads come from this start function.
  struct Case {
    int stopped;
    int firstRow, endRow;
  } const cases[] = {{0, 0, 3}, {1, 3, 6}, {2, 6, 9}, {3, 9, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stopped);
    doc = MakeDocument(&host);
    CPallaskopDoc* document = doc.get();
    int index = 0;
    MutableJobs(*doc).startWorker = [&index, &c, document](std::function<void()> body) {
      const int k = index++;
      return std::thread([&c, document, k, body = std::move(body)] {
        if (k == c.stopped) {
          const auto ended = [document](int other) {
            return ProgressState(document->Jobs().WorkerProgress[size_t(other)].load()) == kWorkerDone;
          };
          for (int other = 0; other < 4; ++other)
            while (other != k && !ended(other)) std::this_thread::yield();
          MutableJobs(*document).InterruptFlag.exchange(1);
        }
        body();
      });
    };
    Load(Source::kMemory8, 10);
    doc->SetWorkerCount(4);
    // Rows left as they were are told from rows cleared.
    doc->AllocSliceBuffers(1, 1, 0);
    std::memset(doc->Dataset().pSliceCOR.get(), 0xEE, size_t(W) * 10);
    EXPECT_EQ(doc->UpdateOrthoViewsParallel(4, 5, 6, 1, 1, 0, 0), 0);
    EXPECT_EQ(doc->Jobs().WorkerProgress[size_t(c.stopped)].load(), 91 << 16);
    for (int row = 0; row < 10; ++row) {
      const uint8_t* cor = doc->Dataset().pSliceCOR.get() + row * W;
      const bool cleared = row >= c.firstRow && row < c.endRow;
      EXPECT_EQ(cor[7], cleared ? 0 : Coded(7, 5, row, false)) << "row " << row;
    }
  }
}

TEST_F(ExtractViewsTest, AWorkerThatCannotStartEndsTheCallFalse) {
  Load(Source::kMemory8);
  doc->SetWorkerCount(3);
  int index = 0;
  MutableJobs(*doc).startWorker = [&](std::function<void()> body) {
    if (index++ == 1) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
  };
  EXPECT_EQ(doc->UpdateOrthoViewsParallel(4, 5, 6, 1, 1, 1, 0), 0);
  EXPECT_EQ(doc->Jobs().WorkerProgress[1].load(), 97 << 16);
}

TEST_F(ExtractViewsTest, ASlicePastTheDepthCutsNothingAndShowsTheClearedBuffer) {
  Load(Source::kPages8);
  ASSERT_EQ(doc->UpdateOrthoViewsParallel(1, 1, 1, 1, 1, 1, 0), 1);
  ASSERT_EQ(doc->UpdateOrthoViewsParallel(1, 1, D, 1, 1, 1, 0), 1);
  EXPECT_EQ(Tra(), std::vector<uint8_t>(size_t(W) * H, 0));
  EXPECT_EQ(CutBytes(*doc, DocPane::kTra), Tra());
}

TEST_F(ExtractViewsTest, WhatACutLeavesOutShowsBlackAlsoAfterAFullCut) {
  // A plain cut is written whole by its workers and not cleared first; a cut that leaves parts out
  // (a point outside the slice, rows past the loaded ones) must not show what the previous cut left.
  struct Case {
    const char* name;
    int x, y, loaded;
  } const cases[] = {{"x outside", W, 4, D}, {"y outside", 3, H, D}, {"rows past the loaded", 3, 4, D - 6}};
  for (Source source : {Source::kMemory8, Source::kPages16}) {
    doc->CloseDataset(1, 0, 0);
    Load(source);
    const bool wide = source == Source::kPages16;
    // Rows of the cross images: the coded samples of the rows up to `loaded` along `along`, else zeros.
    const auto crossImage = [&](int length, bool inside, int loaded, auto sample) {
      std::vector<uint8_t> image;
      for (int z = 0; z < D; ++z)
        for (int i = 0; i < length; ++i) {
          const uint16_t v = inside && z < loaded ? sample(i, z) : 0;
          image.push_back(uint8_t(v));
          if (wide) image.push_back(uint8_t(v >> 8));
        }
      return image;
    };
    for (const Case& c : cases)
      for (uint8_t workers : {1, 4}) {
        SCOPED_TRACE(std::string(SourceName(source)) + ", " + c.name + ", workers=" + std::to_string(workers));
        doc->SetWorkerCount(workers);
        MutableDataset(*doc).iSlicesLoaded = D;
        ASSERT_EQ(doc->UpdateOrthoViewsParallel(3, 4, 5, 1, 1, 1, 0), 1);  // fills every buffer
        MutableDataset(*doc).iSlicesLoaded = c.loaded;
        ASSERT_EQ(doc->UpdateOrthoViewsParallel(uint16_t(c.x), uint16_t(c.y), 5, 1, 1, 1, 0), 1);
        const bool inside = c.x < W && c.y < H;
        EXPECT_EQ(Difference(CutBytes(*doc, DocPane::kCor),
                             crossImage(W, inside, c.loaded, [&](int x, int z) { return Coded(x, c.y, z, wide); })),
                  "");
        EXPECT_EQ(Difference(CutBytes(*doc, DocPane::kSag),
                             crossImage(H, inside, c.loaded, [&](int y, int z) { return Coded(c.x, y, z, wide); })),
                  "");
      }
  }
}

TEST_F(ExtractViewsTest, ATurnedFrameCutsTheTurnedSliceAndTheTurnedCrossLines) {
  PK_REQUIRE_PYTHON("numpy", "scipy");
  const auto smooth = [](int x, int y, int z) { return uint16_t(x * 3 + y * 2 + z); };
  Load(Source::kMemory8, D, smooth);
  MutableView(*doc).orient.SetEulerAngles(30, 0, 0);
  const int x = 20, y = 12, z = 9;
  // What the image operations give for the same slices.
  CImg8 slice(W, H, 1);
  for (int r = 0; r < H; ++r) std::memcpy(slice.Row(r), doc->Dataset().pVolume->Row<uint8_t>(r, z), W);
  slice.RotateImage(-30, 1, 1, 1.0f, false, nullptr, false);
  int px = 0, py = 0;
  RotatePointAboutCenter(px, py, x, y, -30, W, H);
  std::vector<uint8_t> cor(size_t(W) * D), sag(size_t(H) * D);
  for (int s = 0; s < D; ++s) {
    CImg8 plane(W, H, 1);
    for (int r = 0; r < H; ++r) std::memcpy(plane.Row(r), doc->Dataset().pVolume->Row<uint8_t>(r, s), W);
    plane.GetRotatedCrossLines(-30, px, py, &cor[size_t(s) * W], &sag[size_t(s) * H], 1, 1, false);
  }
  for (uint8_t workers = 1; workers <= 4; ++workers) {
    SCOPED_TRACE(int(workers));
    doc->SetWorkerCount(workers);
    ASSERT_EQ(doc->UpdateOrthoViewsParallel(x, y, z, 1, 1, 1, 0), 1);
    EXPECT_EQ(Difference(Cor(), cor), "");
    EXPECT_EQ(Difference(Sag(), sag), "");
    const auto tra = Tra();
    for (int r = 0; r < H; ++r) ASSERT_EQ(0, std::memcmp(&tra[size_t(r) * W], slice.Row(r), W)) << "row " << r;
  }
  // And what scipy's linear rotation gives, away from the borders.
  const auto result = testing_support::RunPython(R"(
import sys
import numpy as np
from scipy import ndimage
yy, xx = np.mgrid[0:29, 0:37]
s = (xx * 3 + yy * 2 + 9).astype(np.float64)
r = ndimage.rotate(s, float(sys.argv[1]), order=1, reshape=False)
sys.stdout.buffer.write(np.clip(np.floor(r + 0.5), 0, 255).astype(np.uint8).tobytes())
)",
                                                 {"30"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto tra = Tra();
  int compared = 0;
  for (int r = 6; r < H - 6; ++r)
    for (int c = 6; c < W - 6; ++c, ++compared)
      EXPECT_LE(std::abs(int(tra[size_t(r) * W + c]) - int(uint8_t(result.out[size_t(r) * W + c]))), 1)
          << r << "," << c;
  EXPECT_GT(compared, 300);
}

TEST_F(ExtractViewsTest, ATiltedFrameCutsObliquelyFromMemoryAndFailsOnPages) {
  Load(Source::kMemory8);
  MutableView(*doc).orient.SetEulerAngles(10, 25, 0);
  // Through the volume's centre (18, 14, 11) the cut's centre is that point.
  std::vector<uint8_t> tra(size_t(W) * H), cor(size_t(W) * D), sag(size_t(H) * D);
  const Vector3 centre{18, 14, 11};
  const ISize traSize{W, H}, corSize{W, D}, sagSize{H, D};
  const OrientationFrame& f = doc->View().orient;
  ASSERT_TRUE(ExtractObliqueSlice(*doc->Dataset().pVolume, centre, f.xAxis, f.yAxis, tra.data(), &traSize, nullptr,
                                  nullptr, 1, 1, 1, nullptr));
  ASSERT_TRUE(ExtractObliqueSlice(*doc->Dataset().pVolume, centre, f.xAxis, f.zAxis, cor.data(), &corSize, nullptr,
                                  nullptr, 1, 1, 1, nullptr));
  ASSERT_TRUE(ExtractObliqueSlice(*doc->Dataset().pVolume, centre, f.yAxis, f.zAxis, sag.data(), &sagSize, nullptr,
                                  nullptr, 1, 1, 1, nullptr));
  for (uint8_t workers = 1; workers <= 4; ++workers) {
    SCOPED_TRACE(int(workers));
    doc->SetWorkerCount(workers);
    ASSERT_EQ(doc->UpdateOrthoViewsParallel(18, 14, 11, 1, 1, 1, 0), 1);
    EXPECT_EQ(Difference(Tra(), tra), "");
    EXPECT_EQ(Difference(Cor(), cor), "");
    EXPECT_EQ(Difference(Sag(), sag), "");
  }

  // Pages cannot be cut obliquely: every worker fails and nothing reaches the panes.
  doc->CloseDataset(1, 0, 0);
  Load(Source::kPages8);
  MutableView(*doc).orient.SetEulerAngles(0, 25, 0);
  doc->SetWorkerCount(2);
  EXPECT_EQ(doc->UpdateOrthoViewsParallel(18, 14, 11, 1, 1, 1, 0), 0);
  EXPECT_EQ(doc->Jobs().WorkerProgress[0].load(), 101 << 16);
  EXPECT_EQ(doc->Jobs().WorkerProgress[1].load(), 101 << 16);
}

TEST_F(ExtractViewsTest, AStopFromThePanesEndsThePagedCutWithNothingHandedOver) {
  Load(Source::kPages16);
  doc->SetWorkerCount(3);
  ASSERT_EQ(doc->SetPointOfInterest(5, 6, 7, 0, 255, 0), 1);
  RecordingSubscriber events;
  events.onBusy = [this] { doc->StopJob(); };  // a right-button release on the panes
  doc->Subscribe(&events);
  MutableView(*doc).ViewsToRefresh = 7;
  EXPECT_EQ(doc->SetPointOfInterest(8, 9, 10, 0, 255, 0), 0);
  doc->Unsubscribe(&events);
  EXPECT_EQ(doc->View().ViewsToRefresh, 7);
  EXPECT_EQ(std::vector<int>({doc->View().iPoiX, doc->View().iPoiY, doc->View().iPoiZ}), std::vector<int>({5, 6, 7}));
  for (int k = 0; k < 3; ++k) EXPECT_EQ(doc->Jobs().WorkerProgress[size_t(k)].load(), 91 << 16);
  // The controls are unlocked afterwards, as they were locked before; nothing was cut.
  EXPECT_EQ(events.events, (std::vector<std::string>{"BusyChanged 1", "BusyChanged 0", "PointMoved 00"}));
  EXPECT_EQ(doc->Jobs().WorkerBusy.load(), 0);
}

TEST_F(ExtractViewsTest, NavigationArrivingWhileTheViewsAreCutIsRefused) {
  Load(Source::kPages16);
  doc->SetWorkerCount(4);
  bool inside = false;
  struct Nested {
    bool ran = false, whileInside = false;
    int32_t busy = -1, result = -1;
  };
  QueuedLoop loop;
  const auto post = [&](Nested& n) {
    loop.Post([&] {
      n.ran = true;
      n.whileInside = inside;
      n.busy = doc->Jobs().WorkerBusy.load();
      n.result = doc->SetPointOfInterest(1, 2, 3, 0, 255, 0);
    });
  };
  // Workers run: the message pumped meanwhile finds the views' mask and returns at once. (A cut is
  // pumped only after its quiet time: here from the start.)
  MutableJobs(*doc).cutQuietTime = std::chrono::milliseconds(0);
  Nested during;
  post(during);
  inside = true;
  EXPECT_EQ(doc->SetPointOfInterest(5, 6, 7, 0, 255, 0), 1);
  inside = false;
  EXPECT_TRUE(during.ran && during.whileInside);
  EXPECT_EQ(during.busy, 7);
  EXPECT_EQ(during.result, 0);

  // Only x changes while SAG is hidden: nothing is cut, nothing is pumped, nothing nests.
  doc->EditPrefs([&](Preferences& p) { p.bShowSagittal = 0; });
  Nested after;
  post(after);
  inside = true;
  EXPECT_EQ(doc->SetPointOfInterest(6, -1, -1, 0, 255, 0), 1);
  inside = false;
  EXPECT_FALSE(after.ran);
  EXPECT_EQ(doc->View().iPoiX, 6);
  loop.ProcessPendingEvents({});
  EXPECT_TRUE(after.ran && !after.whileInside);
  EXPECT_EQ(after.busy, 0);
}

}  // namespace
