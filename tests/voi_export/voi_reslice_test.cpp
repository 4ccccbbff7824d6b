// The reslicing engine with a recording writer: every run's loaded volume holds exactly the source box
// of its slab, forced runs cover every output slice once and never allocate beyond the budget, and the
// faults: a declined memory question, a VOI thinner than one output slice, a missing source file or one of
// another size, an output over its own source, no room for one slice, and the first file index of a
// one-slice first run.
#include "voi_export/voi_reslice.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "../document/progress_script.h"
#include "document/doc_access.h"
#include "formats/tiff.h"
#include "imaging/volume_buffer.h"
#include "opened_series.h"
#include "platform/prompts.h"

namespace {

struct WrittenSlab {
  Vector3 size, origin;
  int32_t firstIndex = 0;
  bool contentMatches = false;
};

class VoiResliceTest : public OpenedSeriesTest {
 protected:
  // A TRA job of the VOI (8..40, 10..70, 2..26) into 16-bit TIFF, written by the recorder.
  VoiResliceJob Job() {
    VoiResliceJob job;
    job.source = dir.File("scan_rec0000.tif");
    job.outputName = dir.File("out_Tra");
    job.outputType = 1;
    job.size = Vector3(32, 60, 24);
    job.origin = Vector3(8, 10, 2);
    job.low = 0, job.high = 65535;
    job.showMessages = true;
    job.cancelled = &cancelled;
    job.writer = [this](CPallaskopDoc&, std::string&, const VoiSlabWrite& w) {
      WrittenSlab slab{w.size, w.origin, w.firstIndex, VolumeHoldsSource(w.volume16)};
      written.push_back(slab);
      const int32_t firstFile = w.firstIndex + int32_t(w.origin.z);
      if (w.firstIndexOut) *w.firstIndexOut = firstFile;
      *w.lastIndex = firstFile + int32_t(w.size.z) - 1;
      return 1;
    };
    job.logWriter = [this](CPallaskopDoc&, const VoiLogWrite& log, std::string&) {
      logs.push_back(log);
      return 1;
    };
    return job;
  }
  // Every voxel of the loaded box is the source's sample there.
  static bool VolumeHoldsSource(const VolumeBuffer* v) {
    if (!v || v->IsEmpty()) return false;
    for (int32_t z = 0; z < v->m_depth; ++z)
      for (int32_t y = 0; y < v->m_height; ++y)
        for (int32_t x = 0; x < v->m_width; ++x)
          if (v->Row<uint16_t>(y, z)[x] !=
              SeriesSample(x + int(v->m_originX), y + int(v->m_originY), z + int(v->m_originZ)))
            return false;
    return true;
  }
  int32_t cancelled = -1;
  std::vector<WrittenSlab> written;
  std::vector<VoiLogWrite> logs;
};

TEST_F(VoiResliceTest, OneRunLoadsTheVoiAndWritesTheLog) {
  ProgressScript progress;
  std::string last;
  VoiResliceJob job = Job();
  job.lastFileOut = &last;
  ASSERT_EQ(ResliceAndSaveVoi(doc, job), 1);
  EXPECT_EQ(cancelled, 0);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_TRUE(written[0].contentMatches);
  EXPECT_EQ(written[0].size, Vector3(32, 60, 24));
  EXPECT_EQ(written[0].origin, Vector3(8, 10, 2));
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].description, "...VOI(32,60,24) @ (8,10,2). ");
  EXPECT_EQ(logs[0].sourceLog, dir.File("scan_rec.log"));
  EXPECT_EQ(logs[0].stem, dir.File("out_Tra"));
  ASSERT_EQ(progress.Windows().size(), 1u);
  EXPECT_EQ(progress.Windows()[0].texts.at(1), "3D reslicing. Load data for the full volume ... ");
  EXPECT_EQ(progress.Windows()[0].texts.at(2), "3D reslicing. Save the full volume ... ");
  EXPECT_EQ(doc.Busy().ReadingFlag.load(), 0);
}

// Five runs forced by the budget: each loads its own box, together they cover every slice once, and no
// allocation asked for exceeds the budget.
TEST_F(VoiResliceTest, ForcedRunsCoverEverySliceWithinTheBudget) {
  const uint64_t voiBytes = 32ull * 60 * 24 * 2;
  // B = 0.8 x A: a budget of just over a fifth of the VOI.
  doc.SetMemoryStatus([&] { return platform::PhysicalMemory{0, uint64_t(double(voiBytes) / 5 * 1.05 / 0.8)}; });
  std::vector<uint64_t> asked;
  doc.SetAllocationCheck([&](uint64_t bytes) {
    asked.push_back(bytes);
    return true;
  });
  VoiResliceJob job = Job();
  ASSERT_EQ(ResliceAndSaveVoi(doc, job), 1);
  ASSERT_EQ(written.size(), 5u);
  float z = 2;
  for (const WrittenSlab& slab : written) {
    EXPECT_TRUE(slab.contentMatches);
    EXPECT_EQ(slab.origin.z, z);
    z += slab.size.z;
  }
  EXPECT_EQ(z, 26.0f);
  const double budget = double(voiBytes) / 5 * 1.05;
  for (uint64_t bytes : asked) EXPECT_LE(double(bytes), budget);
}

TEST_F(VoiResliceTest, RefusedAllocationsShrinkTheSlabAndNothingFitsReports) {
  // Only slabs of up to 3 slices may be allocated.
  doc.SetAllocationCheck([](uint64_t bytes) { return bytes <= 32ull * 60 * 3 * 2; });
  ASSERT_EQ(ResliceAndSaveVoi(doc, Job()), 1);
  ASSERT_EQ(written.size(), 8u);
  for (const WrittenSlab& slab : written) EXPECT_EQ(slab.size.z, 3.0f);

  written.clear();
  doc.SetAllocationCheck([](uint64_t) { return false; });
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk).AnswerMessage(platform::kIdOk);
  EXPECT_EQ(ResliceAndSaveVoi(doc, Job()), 0);
  EXPECT_TRUE(written.empty());
  ASSERT_EQ(script.Asked().size(), 2u);
  EXPECT_EQ(script.Asked()[0].message.title, "Error");
  EXPECT_EQ(script.Asked()[0].message.text.rfind("\nFailed to allocate 0MB memory. ", 0), 0u);
  EXPECT_EQ(script.Asked()[1].message.text.rfind("Additional debug info: \nMaximum usable memory: ", 0), 0u);
}

// The first run makes one slice, the next ones more: the first file is the first run's, not the
// second's.
TEST_F(VoiResliceTest, FirstFileIndexComesFromTheFirstRunOnly) {
  bool firstAllocation = true;
  doc.SetAllocationCheck([&](uint64_t bytes) {
    if (!firstAllocation) return true;
    firstAllocation = bytes > 32ull * 60 * 1 * 2;
    return !firstAllocation;
  });
  int32_t firstIndex = -5, lastSlice = -5;
  VoiResliceJob job = Job();
  job.firstIndexOut = &firstIndex;
  job.lastSliceOut = &lastSlice;
  ASSERT_EQ(ResliceAndSaveVoi(doc, job), 1);
  ASSERT_GE(written.size(), 2u);
  EXPECT_EQ(written[0].size.z, 1.0f);
  EXPECT_EQ(firstIndex, 2);
  EXPECT_EQ(lastSlice, 23);
}

TEST_F(VoiResliceTest, DecliningTheMemoryQuestionIsACancelWithNothingWritten) {
  doc.SetMemoryStatus([] { return platform::PhysicalMemory{0, 5000}; });  // B = 0.004 MB: one slice per run
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdCancel);
  std::string last = "stale";
  VoiResliceJob job = Job();
  job.lastFileOut = &last;
  EXPECT_EQ(ResliceAndSaveVoi(doc, job), 0);
  EXPECT_EQ(cancelled, 1);
  EXPECT_TRUE(written.empty());
  EXPECT_TRUE(logs.empty());
  EXPECT_EQ(last, "");
  ASSERT_EQ(script.Asked().size(), 1u);  // the question only: no error box
  EXPECT_EQ(script.Asked()[0].message.title, "Attention");
  EXPECT_EQ(script.Asked()[0].message.text.rfind("Maximum amount of memory available for use is about ", 0), 0u);
}

TEST_F(VoiResliceTest, BadInputFailsWithItsReason) {
  struct Case {
    const char* what;
    std::function<void(VoiResliceJob&)> change;
    std::string message;
    size_t boxes;  // with the debug line once the runs were planned
  };
  const Case cases[] = {
      {"thinner than an output slice", [](VoiResliceJob& j) { j.size.z = 1, j.resize = Vector3(3, 3, 3); },
       "\nFailed to calculate VOI range.", 1},
      {"output over the source", [this](VoiResliceJob& j) { j.outputName = dir.File("scan_rec"); },
       "The open dataset uses this prefix", 1},
      {"missing source file", [this](VoiResliceJob&) { std::filesystem::remove(dir.File("scan_rec0011.tif")); },
       "\nFailed to read data into memory!\nFile not found: " + dir.File("scan_rec0011.tif") + ".", 2},
      {"source file of another size",
       [this](VoiResliceJob&) {
         const std::vector<uint16_t> small(16 * 16, 7);
         int32_t err = 0;
         ASSERT_TRUE(WriteTiff(dir.File("scan_rec0011.tif").c_str(), reinterpret_cast<const uint8_t*>(small.data()), 2,
                               16, 16, 10.0f, 10.0f, 0, nullptr, nullptr, nullptr, &err));
       },
       "\nFailed to read data into memory!\nFailed reading " + dir.File("scan_rec0011.tif") + ".", 2},
      {"unreadable source", [this](VoiResliceJob& j) { j.source = dir.File("nothing0000.tif"); },
       "Failed retrieving dataset info from ", 1},
  };
  for (const Case& c : cases) {
    written.clear();
    VoiResliceJob job = Job();
    c.change(job);
    platform::PromptScript script;
    for (size_t i = 0; i < c.boxes; ++i) script.AnswerMessage(platform::kIdOk);
    EXPECT_EQ(ResliceAndSaveVoi(doc, job), 0) << c.what;
    EXPECT_TRUE(written.empty()) << c.what;
    ASSERT_EQ(script.Asked().size(), c.boxes) << c.what;
    EXPECT_NE(script.Asked()[0].message.text.find(c.message), std::string::npos)
        << c.what << ": " << script.Asked()[0].message.text;
  }
}

TEST_F(VoiResliceTest, StopInTheProgressWindowCancels) {
  ProgressScript progress(1);
  EXPECT_EQ(ResliceAndSaveVoi(doc, Job()), 0);
  EXPECT_EQ(cancelled, 1);
  EXPECT_TRUE(written.empty());
  EXPECT_TRUE(logs.empty());
}

}  // namespace
