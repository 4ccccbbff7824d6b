// Saving every VOI of the multi-VOI list with the real reslicing engine on a tifffile series: the outputs
// equal numpy's crops, their logs read with configparser, and the source goes only after every VOI's
// series and log exist; a Stop, a declined memory question and a VOI named after the source's prefix keep
// the source.
#include <gtest/gtest.h>

#include <cstdio>

#include "../document/progress_script.h"
#include "opened_series.h"
#include "platform/memory.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "voi_export/save_all_vois.h"

namespace {

class SaveAllVoisTest : public OpenedSeriesTest {
 protected:
  void SetUp() override {
    OpenedSeriesTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    VoiList list;
    VoiListGeometry g;
    const int32_t dims[3] = {64, 80, 30};
    for (int axis = 0; axis < 3; ++axis) g.currentDims[axis] = g.globalDims[axis] = dims[axis], g.downsampling[axis] = 1;
    InitVoiList(list, 64, &g);
    list.entries[0] = {4, 6, 2, 12, 10, 5, 0, 0, "VOI1"};
    list.entries[1] = {30, 50, 10, 20, 16, 8, 0, 0, "VOI2"};
    list.entries[2] = {50, 0, 25, 14, 20, 5, 0, 0, "VOI3"};
    list.count = 3;
    doc.SetVoiList(list);
    model.options.removeOriginals = true;
  }
  // sha256 of every file of the source series and its log.
  std::string SourceDigest() const {
    return testing_support::RunTool({"sh", "-c", "cat " + dir.Path() + "/scan_rec*.tif " + dir.Path() +
                                                     "/scan_rec.log 2>/dev/null | sha256sum"})
        .out;
  }
  bool Save(bool show) {
    SaveAllVoisHooks hooks;
    hooks.clearWindows = [this] { ++clears; };
    return SaveAllVOIs(doc, model, messages, cancelled, show, hooks);
  }

  MultiVoiModel model;
  std::string messages;
  int32_t cancelled = -1;
  int clears = 0;
};

TEST_F(SaveAllVoisTest, EveryVoiEqualsItsCropAndTheSourceGoesAfterAllExist) {
  testing_support::WriteText(dir.File("scan_rec.log"), "[System]\r\nScanner=TARVOLT1172\r\n");
  ProgressScript progress;
  ASSERT_TRUE(Save(false)) << messages;
  EXPECT_EQ(cancelled, 0);
  EXPECT_EQ(messages.rfind("In total, 3 VOI's are saved.", 0), 0u) << messages;
  EXPECT_EQ(clears, 1);
  EXPECT_FALSE(platform::PathExists(dir.File("scan_rec0000.tif")));
  EXPECT_FALSE(platform::PathExists(dir.File("scan_rec.log")));
  const auto checked = testing_support::RunPython(R"(
import sys, glob, configparser
import numpy as np, tifffile
d = sys.argv[1]
z, y, x = np.mgrid[0:30, 0:80, 0:64]
v = (x * 500 + y * 300 + z * 7).astype(np.uint16)
for i, (ox, oy, oz, sx, sy, sz) in enumerate([(4, 6, 2, 12, 10, 5), (30, 50, 10, 20, 16, 8), (50, 0, 25, 14, 20, 5)]):
    files = sorted(glob.glob('%s/VOI%d/scan_rec_VOI%d_*.tif' % (d, i + 1, i + 1)))
    out = np.stack([tifffile.imread(f) for f in files])
    crop = v[oz:oz + sz, 80 - oy - sy:80 - oy, ox:ox + sx]
    assert out.shape == (sz, sy, sx) and np.array_equal(out, crop), (i, out.shape)
    c = configparser.RawConfigParser(strict=False, interpolation=None)
    assert c.read('%s/VOI%d/scan_rec_VOI%d_.log' % (d, i + 1, i + 1)), i
print("ok")
)",
                                                  {dir.Path()});
  EXPECT_EQ(checked.out, "ok\n") << checked.err;
}

TEST_F(SaveAllVoisTest, ACancelAndAnOutputOverTheSourceKeepTheSource) {
  testing_support::WriteText(dir.File("scan_rec.log"), "[System]\r\nScanner=TARVOLT1172\r\n");
  const std::string before = SourceDigest();
  {
    // Stop pressed while the third VOI is resliced (the third progress window).
    ProgressScript progress(1, 3);
    EXPECT_TRUE(Save(false));
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(messages, "");
    EXPECT_EQ(progress.Windows().size(), 3u);
  }
  {
    // The memory question declined for a thick third VOI that only fits in many runs: a cancel too.
    const VoiList original = doc.View().voiList;
    VoiList thick = original;
    thick.entries[2] = {50, 0, 0, 14, 20, 30, 0, 0, "VOI3"};
    doc.SetVoiList(thick);
    doc.SetMemoryStatus([] { return platform::PhysicalMemory{0, 1050}; });  // a budget of 840 bytes
    ProgressScript progress;
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdCancel);
    EXPECT_TRUE(Save(false));
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(messages, "");
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.text.rfind("Maximum amount of memory available for use is about ", 0), 0u);
    EXPECT_FALSE(platform::PathExists(dir.File("VOI3/scan_rec_VOI3_.log")));
    doc.SetMemoryStatus(platform::QueryPhysicalMemory);
    doc.SetVoiList(original);
  }
  EXPECT_EQ(clears, 0);
  EXPECT_EQ(SourceDigest(), before);
  EXPECT_TRUE(platform::IsFile(dir.File("VOI2/scan_rec_VOI2_.log")));

  // A series whose prefix ends in "_": without the prefix option and the sub-folder, a VOI labelled "tooth"
  // would be saved as "tooth_", the source's own prefix, and its old files deleted first. That VOI fails;
  // the others are saved and the source stays.
  const VoiList kept = doc.View().voiList;
  for (int i = 0; i < 30; ++i)
    ASSERT_EQ(std::rename(dir.File(platform::FormatC("scan_rec%04d.tif", i)).c_str(),
                          dir.File(platform::FormatC("tooth_%04d.tif", i)).c_str()),
              0);
  ASSERT_EQ(doc.OpenDataset(dir.File("tooth_0000.tif").c_str(), 1, 0, 4, false, false), kOpenDone);
  const std::string tooth = testing_support::RunTool({"sh", "-c", "cat " + dir.Path() + "/tooth_*.tif | sha256sum"}).out;
  model.options.keepPrefix = false;
  model.options.saveInSubFolder = false;
  VoiList list = kept;
  SetVoiLabel(list.entries[1], "tooth");
  doc.SetVoiList(list);
  ProgressScript progress;
  EXPECT_FALSE(Save(false));
  EXPECT_NE(messages.find(std::string("Failed to save VOI 2: tooth . ") + kOutputHitsSourceText + " \n"),
            std::string::npos)
      << messages;
  EXPECT_NE(messages.find("(2 out of 3 VOI's saved)"), std::string::npos) << messages;
  EXPECT_EQ(clears, 0);
  EXPECT_EQ(testing_support::RunTool({"sh", "-c", "cat " + dir.Path() + "/tooth_*.tif | sha256sum"}).out, tooth);
  EXPECT_TRUE(platform::IsFile(dir.File("VOI1_0002.tif")));
}

// Labels are equal when the names they give are: without regard to case, and after a label written on
// Windows is read as Windows-1252 (so its "Größe" is the UTF-8 one, and bytes that name no letter there
// both become "_"). With messages the pair stops the save before anything is written; without, the
// later label is renamed and both VOIs are saved under names of their own.
TEST_F(SaveAllVoisTest, DuplicateLabelsStopWithMessagesAndAreRenamedWithout) {
  const struct {
    const char* first;
    const char* later;
    const char* firstName;  // of the first VOI's folder
    const char* laterName;  // of the renamed VOI's folder
  } cases[] = {{"VOI1", "voi1", "VOI1", "voi1R"},
               {"Gr\xF6\xDF" "e", "Gr\xC3\xB6\xC3\x9F" "e", "Gr\xC3\xB6\xC3\x9F" "e", "Gr\xC3\xB6\xC3\x9F" "eR"},
               {"a\x81", "a\x8D", "a_", "a_R"}};
  const VoiList kept = doc.View().voiList;
  model.options.removeOriginals = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.laterName);
    VoiList list = kept;
    SetVoiLabel(list.entries[0], c.first);
    SetVoiLabel(list.entries[2], c.later);
    doc.SetVoiList(list);
    {
      platform::PromptScript script;
      script.AnswerMessage(platform::kIdOk);
      EXPECT_FALSE(Save(true));
      ASSERT_EQ(script.Asked().size(), 1u);
      EXPECT_EQ(script.Asked()[0].message.text,
                "VOI 1 and 3 have identical label.\n\nIdentical labels will cause conflicts. Please modify first. ");
      EXPECT_FALSE(platform::PathExists(dir.File(c.firstName)));
    }
    ProgressScript progress;
    ASSERT_TRUE(Save(false)) << messages;
    EXPECT_EQ(VoiLabel(doc.View().voiList.entries[2]), std::string(c.later) + "R");
    EXPECT_TRUE(platform::IsFile(dir.File(std::string(c.laterName) + "/scan_rec_" + c.laterName + "_.log")));
    EXPECT_TRUE(platform::IsFile(dir.File(std::string(c.firstName) + "/scan_rec_" + c.firstName + "_.log")));
    EXPECT_TRUE(platform::IsFile(dir.File("scan_rec0000.tif")));  // no removal asked for
  }
}

}  // namespace

// Nothing to save is said, with a box for the pane's button and in the text for a silent run; nothing is
// written and the source stays.
TEST_F(SaveAllVoisTest, AnEmptyListOrNoVolumeSaysWhyNothingIsSaved) {
  const std::string before = SourceDigest();
  const auto filesBefore = platform::FindFiles(dir.Path(), "*");
  const VoiList kept = doc.View().voiList;
  VoiList empty = kept;
  empty.count = 0;
  doc.SetVoiList(empty);
  for (const bool show : {false, true}) {
    platform::PromptScript script;
    if (show) script.AnswerMessage(platform::kIdOk);
    EXPECT_FALSE(Save(show));
    EXPECT_EQ(messages, "No VOI has been defined: no VOI is saved.\n");
    if (show) {
      ASSERT_EQ(script.Asked().size(), 1u);
      EXPECT_EQ(script.Asked()[0].message.text, messages);
    }
  }
  doc.SetVoiList(kept);
  doc.CloseDataset(1, 0, 0);
  ASSERT_FALSE(doc.Dataset().b3DLoaded);
  EXPECT_FALSE(Save(false));
  EXPECT_EQ(messages, "No volume is loaded for 3D viewing: no VOI is saved.\n");
  EXPECT_EQ(clears, 0);
  EXPECT_EQ(platform::FindFiles(dir.Path(), "*").size(), filesBefore.size());
  EXPECT_EQ(SourceDigest(), before);
}
