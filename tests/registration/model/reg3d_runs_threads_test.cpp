// The searches of the registration runs on their thread, through the run protocol: a true-3D search
// and a view search that run to their end, and both stopped while their thread runs.
#include <gtest/gtest.h>

#include <cmath>

#include "gate.h"
#include "registration/model/reg3d_runs.h"
#include "registration/model/reg3d_session.h"

using namespace reg3d;

namespace {

constexpr int kSize = 32;

// A blob with a soft edge, its centre moved by (dx, dy, dz).
uint8_t Blob(int x, int y, int z, float dx, float dy, float dz) {
  const float r = std::sqrt((x - 15.5f - dx) * (x - 15.5f - dx) + (y - 14.5f - dy) * (y - 14.5f - dy) +
                            (z - 16.0f - dz) * (z - 16.0f - dz));
  return uint8_t(std::clamp(220.0f - 18.0f * r, 10.0f, 255.0f));
}

// A loaded session of two 32^3 8-bit channel volumes in a common matrix of the same grid.
struct BlobSession {
  Reg3DSession s{nullptr};
  std::vector<uint8_t> volumes[2];

  explicit BlobSession(int32_t targetKind = 1) {
    s.common = std::make_unique<ImgDscp>();
    s.common->pixelSizeX = s.common->pixelSizeY = s.common->pixelSizeZ = 0.01f;
    const float shift[2][3] = {{2, -1, 1}, {0, 0, 0}};
    for (int side : {kTarget, kReference}) {
      s.side[side].state = 101;
      s.side[side].channels[0] = std::make_unique<RegChannel>();
      Image3D& image = s.side[side].channels[0]->image;
      ImgDscp& v = image.dscp;
      v.width = v.height = v.NrSlice = kSize;
      v.rowBytes = kSize;
      v.elementKind = side == kTarget ? targetKind : 1;
      v.pixelSizeX = v.pixelSizeY = v.pixelSizeZ = 0.01f;
      volumes[side].resize(size_t(kSize) * kSize * kSize * 3);
      for (int z = 0; z < kSize; ++z)
        for (int y = 0; y < kSize; ++y)
          for (int x = 0; x < kSize; ++x)
            volumes[side][(size_t(z) * kSize + y) * kSize + x] = Blob(x, y, z, shift[side][0], shift[side][1], shift[side][2]);
      image.pMemory = volumes[side].data();
    }
    s.commonMatrix = true;
    s.options.shiftRange = 5;
    s.options.rotationRange3D = 0;  // shifts only: a short search
  }
};

// The run protocol with a short poll; `stopAtFirstPoll` presses Stop at the first poll, and the search
// is held until that poll has stored the stop, so that Stop always finds the thread running.
SearchDriver Driver(bool stopAtFirstPoll, std::atomic<bool>& polled) {
  SearchDriver d;
  d.run = [stopAtFirstPoll, &polled](RegistrationRun& run, std::string& messages) {
    run.pollIntervalMs = 10;
    run.pump = [stopAtFirstPoll, &polled] {
      polled = true;
      return stopAtFirstPoll;
    };
    testing_support::Gate stopped;
    if (stopAtFirstPoll) {
      run.procedure = [search = run.procedure, &stopped] {
        stopped.Wait();
        return search();
      };
      run.onPoll = [before = run.onPoll, &stopped] {
        if (before) before();
        stopped.Open();
      };
    }
    return RunSearchThread(run, messages);
  };
  return d;
}

}  // namespace

TEST(RegistrationRunThreads, True3DSearchRunsToItsEnd) {
  BlobSession b;
  std::atomic<bool> polled{false};
  SearchDriver driver = Driver(false, polled);
  int progress = 0;
  driver.progress = [&progress](const std::string&, int32_t) { ++progress; };
  std::string messages;
  True3DSearchResult found;
  found.cost = -1;
  const Region3D box{4, 4, 4, 24, 24, 24};
  ASSERT_EQ(SearchTrue3D(b.s, box, driver, messages, found), 0) << messages;
  EXPECT_EQ(messages, "");
  // The target's blob sits at (+2, -1, +1): the transform moves it back.
  EXPECT_NEAR(b.s.regTransform.shiftX, -2.0f, 0.3f);
  EXPECT_NEAR(b.s.regTransform.shiftY, 1.0f, 0.3f);
  EXPECT_NEAR(b.s.regTransform.shiftZ, -1.0f, 0.3f);
  EXPECT_FLOAT_EQ(b.s.regTransform.alpha, 0.0f);  // a rotation range of 0 freezes the angles
  EXPECT_GE(progress, 1);
  EXPECT_GE(found.cost, 0.0);
}

TEST(RegistrationRunThreads, StopDuringTheSearchKeepsTheTransform) {
  BlobSession b;
  b.s.regTransform.shiftX = 0.5f;
  std::atomic<bool> polled{false};
  std::string messages;
  True3DSearchResult found;
  EXPECT_EQ(SearchTrue3D(b.s, Region3D{4, 4, 4, 24, 24, 24}, Driver(true, polled), messages, found), 1);
  EXPECT_EQ(messages, "User cancel. ");
  EXPECT_EQ(b.s.cancel.load(), 2);
  EXPECT_FLOAT_EQ(b.s.regTransform.shiftX, 0.5f);

  // A view search the same way.
  std::vector<uint8_t> target(size_t(kSize) * kSize), reference(target.size());
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      target[size_t(y) * kSize + x] = Blob(x, y, 16, 2, -1, 0);
      reference[size_t(y) * kSize + x] = Blob(x, y, 16, 0, 0, 0);
    }
  std::atomic<int32_t> cancel{0};
  ViewSearchResult result;
  std::atomic<bool> viewPolled{false};
  messages.clear();
  EXPECT_EQ(SearchView(target, reference, kSize, kSize, Region2D{2, 2, 28, 28}, 5, 10, cancel, Driver(true, viewPolled),
                       messages, result),
            1);
  EXPECT_EQ(messages, "User cancel. ");
  EXPECT_EQ(cancel.load(), 2);

  // And to its end.
  cancel = 0;
  std::atomic<bool> again{false};
  messages.clear();
  ASSERT_EQ(SearchView(target, reference, kSize, kSize, Region2D{2, 2, 28, 28}, 5, 10, cancel, Driver(false, again),
                       messages, result),
            0)
      << messages;
  EXPECT_NEAR(result.dx, -2.0f, 0.3f);
  EXPECT_NEAR(result.dy, 1.0f, 0.3f);
  EXPECT_NEAR(result.rotation, 0.0f, 0.5f);
}

TEST(RegistrationRunThreads, AColourTargetIsRefusedBeforeTheSearch) {
  BlobSession b(3);
  std::atomic<bool> polled{false};
  std::string messages;
  True3DSearchResult found;
  EXPECT_EQ(SearchTrue3D(b.s, Region3D{4, 4, 4, 24, 24, 24}, Driver(false, polled), messages, found), 1);
  EXPECT_EQ(messages, "True-3D registration has failed. ");
  EXPECT_FALSE(polled.load());  // no thread was started
}
