// The save at loaded resolution runs its slices on worker threads: under ThreadSanitizer, a save of both
// sides and their difference through a writer that records every file, run to its end, stopped, and
// ended by a writer that throws.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

#include "platform/paths.h"
#include "registration/model/coreg_save.h"
#include "test_support.h"
#include "loaded_channel.h"

using namespace reg3d;

namespace {

constexpr int kW = 16, kH = 12, kD = 9;

void Load(Reg3DSession& s, const testing_support::TempDir& dir) {
  s.common = std::make_unique<ImgDscp>();
  s.common->pixelSizeX = s.common->pixelSizeY = s.common->pixelSizeZ = 0.01f;
  for (int side : {kTarget, kReference}) {
    auto ch = LoadedChannel(kW, kH, kD, 1, 0.01f);
    for (size_t i = 0; i < size_t(kW) * kH * kD; ++i) ch->memory.Data()[i] = uint8_t(i * (side + 3));
    const std::string name = side == kTarget ? "tar_" : "ref_";
    s.side[side].files[0] = dir.File(name + "0000.tif");
    testing_support::WriteText(dir.File(name + ".log"), "[Reconstruction]\r\n");
    s.side[side].channels[0] = std::move(ch);
    s.side[side].state = 101;
  }
  s.commonMatrix = true;
  s.regTransform = RegTransform{1, 0, 0, 5, 0, 0, 1, 1, 1};
}

// A loaded pair and the plan of saving both sides and their difference as PNG series into the folder.
class CoRegSaveThreads : public testing::Test {
 protected:
  void SetUp() override {
    Load(s, dir);
    CoRegSaveDialog d(SaveFlagsOf(s), {0, 0, 0, 0, 1, 1}, dir.Path() + "/");
    d.Cancel();
    planned = PlanCoRegSave(s, d, 1, {}, nullptr);
    ASSERT_TRUE(planned.plan) << planned.message;
  }
  testing_support::TempDir dir;
  Reg3DSession s{nullptr};
  PlanOutcome planned;
};

TEST_F(CoRegSaveThreads, WorkersWriteEverySliceOnceAndAStopSavesOnlyTheSlicesBeforeIt) {
  std::mutex lock;
  std::multiset<std::string> files;
  CoRegSaveHooks hooks;
  hooks.writer = [&](const SliceFile& f) {
    EXPECT_EQ(f.width, kW);  // buffers of their own: a full slice each time
    std::lock_guard<std::mutex> guard(lock);
    files.insert(platform::NameOf(f.name));  // written in a staging folder first
    return 1;
  };
  const CoRegSaveOutcome done = SaveLoadedResolution(s, *planned.plan, hooks);
  EXPECT_EQ(done.failures, 0) << done.errors;
  EXPECT_EQ(files.size(), size_t(3 * kD));
  for (const std::string& f : files) EXPECT_EQ(files.count(f), 1u) << f;
  EXPECT_EQ(done.firstWritten, dir.Path() + "/tar__Tar0000.png");

  files.clear();
  std::atomic<int> asked{0};
  hooks.progress = [&](int32_t) { return asked.fetch_add(1) < 5; };
  const CoRegSaveOutcome stopped = SaveLoadedResolution(s, *planned.plan, hooks);
  EXPECT_TRUE(stopped.cancelled);
  EXPECT_EQ(files.size(), size_t(3 * 5));  // the five slices before the stop, each with its three files
  for (int slice = 0; slice < 5; ++slice)
    EXPECT_EQ(files.count("tar__Diff000" + std::to_string(slice) + ".png"), 1u) << slice;
}

TEST_F(CoRegSaveThreads, AWriterThatThrowsEndsTheSaveWithItsException) {
  std::atomic<int> written{0};
  CoRegSaveHooks hooks;
  hooks.writer = [&](const SliceFile& f) -> int32_t {
    if (f.name.find("_Ref0003") != std::string::npos) throw std::runtime_error("disk gone");
    return ++written, 1;
  };
  // The other workers end too: the call returns (with the exception) instead of waiting for slices.
  EXPECT_THROW(SaveLoadedResolution(s, *planned.plan, hooks), std::runtime_error);
  EXPECT_LT(written.load(), 3 * kD);
}

}  // namespace
