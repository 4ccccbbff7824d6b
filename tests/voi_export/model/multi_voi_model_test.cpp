/*
 * Checks the multi-VOI model and the helpers around it. Covered here: adding, removing and listing
 * VOIs in a growable list; moving and resizing VOIs from a box dragged in the views; checking
 * labels and cutting them to whole UTF-8 letters; reading and writing the options and configuring
 * the default VOI list through scripted prompts; naming and de-duplicating the outputs of a
 * save-all; the busy text of the automatic task; and writing the POI record into a scan log. The
 * dialog tests queue their answers in a PromptScript and inspect the questions it recorded, so the
 * number and order of the prompts are part of what is tested. The POI tests also fork writers and
 * kill them mid-write, then read the log back with Python's configparser.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <string>
#include <vector>

#include "dataset/settings.h"
#include "platform/ini_profile.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "test_support.h"
#include "voi_export/model/multi_voi_model.h"
#include "voi_export/model/poi_record.h"
#include "voi_export/model/voi_list_file.h"

namespace {

using testing_support::TempDir;

// Downsampling scales only the global dimensions, so the current dimensions are what the VOIs are
// placed in. The pixel size is fixed at 5 and the sequence step at 1.
VoiListGeometry Volume(int32_t x, int32_t y, int32_t z, int32_t down = 1) {
  VoiListGeometry g;
  const int32_t dims[3] = {x, y, z};
  for (int axis = 0; axis < 3; ++axis) {
    g.currentDims[axis] = dims[axis];
    g.globalDims[axis] = dims[axis] * down;
    g.downsampling[axis] = down;
    g.pixelSize[axis] = 5;
  }
  g.sequenceStep = 1;
  return g;
}

// Flattens a record into origin X, Y, Z followed by size X, Y, Z, so that whole boxes compare in
// one expectation.
std::vector<int32_t> Box(const VoiRecord& r) { return {r.originX, r.originY, r.originZ, r.sizeX, r.sizeY, r.sizeZ}; }

TEST(MultiVoiAdd, PlacesTheFirstAroundTheCrossHairAndLaterOnesBesideTheReference) {
  const VoiListGeometry big = Volume(400, 300, 200);
  MultiVoiModel model;
  VoiList list;
  const int32_t poi[3] = {100, 100, 100};
  ASSERT_EQ(model.AddVoi(list, poi, &big), 0);
  // The first VOI is half the volume on each axis, 200 by 150 by 100, centred on the cross-hair:
  // 100 - 100 = 0, 100 - 75 = 25 and 100 - 50 = 50.
  EXPECT_EQ(Box(list.entries[0]), (std::vector<int32_t>{0, 25, 50, 200, 150, 100}));
  EXPECT_STREQ(list.entries[0].label, "VOI1");

  struct Case {
    const char* what;
    VoiListGeometry volume;
    std::vector<int32_t> expected;
  };
  // In each case the reference is the 100-cube at the origin. A later VOI copies its size and is
  // put beside it on the first axis where it fits; if none fits, it is offset by a quarter of the
  // size, 25, on every axis.
  const Case cases[] = {
      {"beside in X", Volume(400, 300, 300), {100, 0, 0, 100, 100, 100}},
      {"X does not fit a 200-wide volume (150 + 50), Y does", Volume(200, 300, 300), {0, 100, 0, 100, 100, 100}},
      {"nothing fits: overlapping by three quarters", Volume(200, 200, 200), {25, 25, 25, 100, 100, 100}},
  };
  for (const Case& c : cases) {
    VoiList l;
    // The list takes its geometry at initialisation, which is why the later AddVoi calls can pass
    // nullptr for the geometry.
    InitVoiList(l, 64, &c.volume);
    l.entries[0] = {0, 0, 0, 100, 100, 100, 3, 0, "VOI1"};
    l.count = 1;
    const int32_t inside[3] = {50, 50, 50};
    ASSERT_EQ(model.AddVoi(l, inside, nullptr), 1) << c.what;
    EXPECT_EQ(Box(l.entries[1]), c.expected) << c.what;
    // The new entry takes the reference's flag, 3, as well as its size.
    EXPECT_EQ(l.entries[1].flag, 3) << c.what;
    EXPECT_STREQ(l.entries[1].label, "VOI2");
  }
}

// A VOI centred on a cross-hair near the corner stays inside the volume (it used to start at (-90, -65, -40)).
TEST(MultiVoiAdd, EveryAxisIsClampedIntoTheVolume) {
  const VoiListGeometry g = Volume(400, 300, 200);
  MultiVoiModel model;
  VoiList list;
  const int32_t corner[3] = {10, 10, 10};
  ASSERT_EQ(model.AddVoi(list, corner, &g), 0);
  // The cross-hair at 10 would put the origin at (-90, -65, -40), so each axis is clamped to 0.
  EXPECT_EQ(Box(list.entries[0]), (std::vector<int32_t>{0, 0, 0, 200, 150, 100}));
  const int32_t far[3] = {399, 299, 199};
  ASSERT_EQ(model.AddVoi(list, far, nullptr), 1);
  // From 399, 299 and 199 the unclamped origins would be 299, 224 and 149; clamping to the volume
  // minus the size gives 200, 150 and 100.
  EXPECT_EQ(Box(list.entries[1]), (std::vector<int32_t>{200, 150, 100, 200, 150, 100}));
  VoiList none;
  // The list is empty and no geometry is passed, so AddVoi returns -1 instead of an index.
  EXPECT_EQ(model.AddVoi(none, corner, nullptr), -1);  // no dataset: no list can be made
}

TEST(MultiVoiAdd, SixtyFourEntriesThenTheListGrowsKeepingThem) {
  const VoiListGeometry g = Volume(100, 100, 100);
  MultiVoiModel model;
  VoiList list;
  const int32_t poi[3] = {50, 50, 50};
  // AddVoi returns the index of the new entry, 0 to 63, while the list is within its starting
  // capacity of 64.
  for (int i = 0; i < 64; ++i) ASSERT_EQ(model.AddVoi(list, poi, &g), i);
  EXPECT_EQ(list.capacity, 64);
  // The 65th VOI doubles the capacity to 128, and the labels checked below show the earlier
  // entries survive the growth.
  ASSERT_EQ(model.AddVoi(list, poi, &g), 64);
  EXPECT_EQ(list.capacity, 128);
  EXPECT_STREQ(list.entries[0].label, "VOI1");
  EXPECT_STREQ(list.entries[63].label, "VOI64");
  EXPECT_STREQ(list.entries[64].label, "VOI65");
}

TEST(MultiVoiRows, RowsInFullResolutionAndTheListCutAtAnEmptyVoi) {
  const VoiListGeometry g = Volume(50, 50, 50, 2);
  VoiList list;
  InitVoiList(list, 64, &g);
  // Fields in order: origin X, Y, Z, size X, Y, Z, the flag, a further field, then the label.
  list.entries[0] = {1, 2, 3, 4, 5, 6, 0, 0, "A"};
  list.entries[1] = {0, 0, 0, 7, 7, 7, 0, 0, "B"};
  // C has zero height, so the list is cut there: D is dropped as well, even though its box is
  // valid.
  list.entries[2] = {0, 0, 0, 7, 0, 7, 0, 0, "C"};
  list.entries[3] = {0, 0, 0, 7, 7, 7, 0, 0, "D"};
  list.count = 4;
  MultiVoiModel model;
  // The current row is marked with an asterisk in its index text.
  model.current = 1;
  const std::vector<MultiVoiRow> rows = model.Rows(list);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(list.count, 2);
  EXPECT_EQ(rows[0].index, " 1 ");
  EXPECT_EQ(rows[1].index, " 2* ");
  // With downsampling 2, rows show full-resolution values: sizes 4, 5 and 6 double to 8x10x12, and
  // origin 1, 2, 3 doubles to (2,4,6).
  EXPECT_EQ(rows[0].description, "8x10x12@(2,4,6)");
}

TEST(MultiVoiRemove, LaterRowsMoveUpAndAreRelabelled) {
  const VoiListGeometry g = Volume(100, 100, 100);
  MultiVoiModel model;
  VoiList list;
  const int32_t poi[3] = {50, 50, 50};
  for (int i = 0; i < 3; ++i) model.AddVoi(list, poi, &g);
  list.entries[2].originX = 7;
  // Remove returns the row to show next. Here that is 1, because the old third entry moves up to
  // take its place.
  EXPECT_EQ(model.Remove(list, 1), 1);
  ASSERT_EQ(list.count, 2);
  EXPECT_STREQ(list.entries[1].label, "VOI2");
  EXPECT_EQ(list.entries[1].originX, 7);
  // The slot freed at the end is cleared to zeros.
  EXPECT_EQ(Box(list.entries[2]), std::vector<int32_t>(6, 0));
  EXPECT_EQ(model.Remove(list, 1), 0);  // the last row: the one before it is shown
  // An index past the end returns -1 and leaves the list alone.
  EXPECT_EQ(model.Remove(list, 5), -1);
  model.RemoveAll(list);
  EXPECT_EQ(list.count, 0);
}

TEST(MultiVoiSelection, ShiftAllAndSameVoiFollowADraggedBox) {
  const VoiListGeometry g = Volume(200, 200, 200);
  VoiList base;
  InitVoiList(base, 64, &g);
  base.entries[0] = {10, 10, 10, 20, 20, 20, 0, 0, "VOI1"};
  base.entries[1] = {100, 100, 100, 30, 30, 30, 0, 0, "VOI2"};
  base.count = 2;
  // The drawn box in pane pixels: TRA (left, top, right, bottom) over height 200, COR over depth 200.
  const int32_t tra[4] = {15, 170, 35, 185}, cor[4] = {15, 160, 35, 180};
  // X is taken directly from the transaxial box: 15 and width 35 - 15 = 20. Y is flipped by the
  // pane height: 200 - 185 = 15, with size 15. Z comes from the coronal box the same way: 200 -
  // 180 = 20, with size 20.
  const DrawnVoiBox moved = BoxFromSelection(tra, 200, cor, 200);
  EXPECT_EQ(std::vector<int32_t>(moved.origin, moved.origin + 3), (std::vector<int32_t>{15, 15, 20}));
  EXPECT_EQ(std::vector<int32_t>(moved.size, moved.size + 3), (std::vector<int32_t>{20, 15, 20}));

  MultiVoiModel model;
  VoiList list = base;
  // Moving VOI1 from (10,10,10) to (15,12,20) is a shift of (5,2,10). With shiftAll set, VOI2
  // takes the same shift and keeps its size.
  DrawnVoiBox shift{{15, 12, 20}, {20, 20, 20}};
  model.shiftAll = true;
  ASSERT_TRUE(model.UpdateFromBox(list, 0, shift));
  EXPECT_EQ(Box(list.entries[1]), (std::vector<int32_t>{105, 102, 110, 30, 30, 30}));
  // VOI2 dragged 40 towards the near faces: VOI1 (10..30) keeps its last voxel at 0, so the group stops at 29.
  list = base;
  // A shift of -40 would put VOI1's last voxel at 29 - 40 = -11, so the shift is limited to -29.
  // VOI1 ends at -19, whose last voxel is 0, and VOI2 ends at 71.
  ASSERT_TRUE(model.UpdateFromBox(list, 1, DrawnVoiBox{{60, 60, 60}, {30, 30, 30}}));
  EXPECT_EQ(Box(list.entries[0]), (std::vector<int32_t>{-19, -19, -19, 20, 20, 20}));
  EXPECT_EQ(Box(list.entries[1]), (std::vector<int32_t>{71, 71, 71, 30, 30, 30}));
  model.shiftAll = false;
  list = base;
  ASSERT_TRUE(model.UpdateFromBox(list, 0, shift));
  EXPECT_EQ(Box(list.entries[1]), Box(base.entries[1]));  // without "Shift all" only the dragged VOI moves

  // With sameVoi, the other VOIs take the dragged size but keep their centres. VOI2's centre is
  // 115, which gives origin 105 for size 20 and 107 for size 15.
  model.sameVoi = true;
  list = base;
  ASSERT_TRUE(model.UpdateFromBox(list, 0, moved));
  EXPECT_EQ(Box(list.entries[1]), (std::vector<int32_t>{105, 107, 105, 20, 15, 20}));
  // Index 2 is past the two entries, so nothing is updated and false is returned.
  EXPECT_FALSE(model.UpdateFromBox(list, 2, moved));

  list = base;
  model.current = 0;
  EXPECT_TRUE(model.SwitchSameVoi(list, false));
  // Switching on from the current entry 0 gives VOI2 the current VOI's size X of 20.
  EXPECT_EQ(list.entries[1].sizeX, 20);
  VoiList empty;
  // With an empty list the switch fails and sameVoi stays off.
  EXPECT_FALSE(model.SwitchSameVoi(empty, true));
  EXPECT_FALSE(model.sameVoi);
}

TEST(MultiVoiLabels, EditorAndDefaultLabelChecks) {
  struct Case {
    std::string value;
    bool autoBox;
    LabelEditStep step;
    std::string message;
  };
  const std::string length = "VOI label should have a length between 1 and 15 letters!";
  // Compared with the stem "VOI", a blank-padded, lower-case "  voi " counts as unchanged. The
  // limit is 15 letters for a plain label and 14 for a stem that will get numbers, and names such
  // as ".." or ones holding a slash are refused with the invalid-label text.
  const Case cases[] = {
      {"  voi ", true, LabelEditStep::kUnchanged, ""},
      {"VOI", false, LabelEditStep::kSetLabel, ""},  // toggling the box alone is a change
      {"Bone", true, LabelEditStep::kAskRelabel, ""},
      {"", false, LabelEditStep::kInvalid, length},
      {"1234567890123456", false, LabelEditStep::kInvalid, length},
      {"..", false, LabelEditStep::kInvalid, kInvalidVoiLabelText},
      {".._", false, LabelEditStep::kInvalid, kInvalidVoiLabelText},
      {"a/b", true, LabelEditStep::kInvalid, kInvalidVoiLabelText},
      // A stem keeps room for the number of every label made from it.
      {"12345678901234", true, LabelEditStep::kAskRelabel, ""},
      {"123456789012345", false, LabelEditStep::kSetLabel, ""},
      {"123456789012345", true, LabelEditStep::kInvalid, "VOI label should have a length between 1 and 14 letters!"},
      {".._____________", true, LabelEditStep::kInvalid, "VOI label should have a length between 1 and 14 letters!"},
  };
  for (const Case& c : cases) {
    std::string value = c.value, message;
    // The value is passed by reference, so the loop copies it for each case to keep the table
    // unchanged.
    EXPECT_EQ(CheckLabelEdit(value, c.autoBox, "VOI", true, message), c.step) << c.value;
    EXPECT_EQ(message, c.message) << c.value;
  }
  // A default label is a stem that later gets numbers, so 15 letters are already too many, just
  // like blanks, "..", or a bar.
  for (const char* bad : {"", "   ", "..", "x|y", "123456789012345"}) {
    std::string value = bad, message;
    EXPECT_FALSE(CheckDefaultLabel(value, message)) << bad;
    EXPECT_EQ(message, "Invalid default VOI label. Please input again.");
  }
  std::string value = "  Bone", message;
  EXPECT_TRUE(CheckDefaultLabel(value, message));
  // Leading blanks are trimmed from the accepted value.
  EXPECT_EQ(value, "Bone");
}

TEST(MultiVoiOptions, WrittenOptionsAreReadBackAndTheDefaultListMustExist) {
  TempDir system;
  MultiVoiOptions written;
  written.defaultLabel = "Bone";
  written.useDefaultList = true;
  written.saveInSubFolder = false;
  written.removeOriginals = true;
  // The second argument is stored as the last-used label, and reading it back gives "Tooth".
  WriteMultiVoiOptions(written, "Tooth");
  MultiVoiOptions read;
  ReadMultiVoiOptions(read, system.Path());
  EXPECT_EQ(read.defaultLabel, "Bone");
  EXPECT_EQ(read.lastUsedLabel, "Tooth");
  EXPECT_FALSE(read.saveInSubFolder);
  EXPECT_TRUE(read.removeOriginals);
  // The option is read as on only while the default list file exists in the system folder passed
  // to the reader.
  EXPECT_FALSE(read.useDefaultList);  // no default list in the system folder
  EXPECT_EQ(read.defaultListPath, system.File("PK_defaultMultiVOI.vlf"));
  testing_support::WriteText(read.defaultListPath, "[VOI List]\r\n");
  ReadMultiVoiOptions(read, system.Path());
  EXPECT_TRUE(read.useDefaultList);
  // A label that names no file, or leaves no room for the numbers of new VOIs, put into the store by
  // hand, is not taken.
  for (const char* stored : {"../x", "123456789012345"}) {
    // Refused stored labels fall back to "VOI" and do not keep the value the test set before
    // reading.
    WriteRegString("Pallaskop", "Preferences", "Multi-VOI Default VOI Name", stored);
    read.defaultLabel = "Bone";
    ReadMultiVoiOptions(read, "");
    EXPECT_EQ(read.defaultLabel, "VOI") << stored;
  }
  // The last read passed an empty system folder, where no default list is found, so the option
  // reads as off.
  EXPECT_FALSE(read.useDefaultList);
}

// The options' default list: switching "Use default VOI's at first loading" on asks to configure the
// list, from the current VOIs or from a chosen file copied onto it; declining leaves the option off.
class DefaultVoiListTest : public ::testing::Test {
 protected:
  // Each test gets its own system folder, with the default list's path inside it, and a current
  // list of three VOIs labelled Tooth1 to Tooth3.
  void SetUp() override {
    options.defaultListPath = system.File(kDefaultVoiListName);
    current = List(3, "Tooth");
  }
  // Entry i has its origin at X = i and is labelled stem plus i + 1, so a list of 0 gives an empty
  // list with the geometry set.
  VoiList List(int32_t n, const std::string& stem) {
    VoiList list;
    const VoiListGeometry g = Volume(40, 40, 40);
    InitVoiList(list, 64, &g);
    for (int32_t i = 0; i < n; ++i) {
      list.entries[size_t(i)] = {i, 2, 3, 10, 10, 10};
      SetVoiLabel(list.entries[size_t(i)], stem + std::to_string(i + 1));
    }
    list.count = n;
    return list;
  }
  std::string WriteList(const std::string& name, int32_t n) {
    std::string messages;
    // WriteVoiListFile returns the number of VOIs written, and its messages explain any shortfall.
    EXPECT_EQ(WriteVoiListFile(messages, system.File(name), List(n, "Bone"), nullptr), n) << messages;
    return system.File(name);
  }
  int32_t DefaultCount() {
    // DescribeVoiListFile returns the number of VOIs in the default list, and the test uses it as
    // that count.
    std::string text;
    return DescribeVoiListFile(options.defaultListPath, text);
  }

  TempDir system;
  MultiVoiOptions options;
  VoiList current;
};

// The blocks share options and the system folder, so each one starts from what the previous one
// left: no list at first, then the three-VOI list written by the third block.
TEST_F(DefaultVoiListTest, SwitchingOnConfiguresTheListFromTheCurrentVoisOrAChosenFile) {
  {
    SCOPED_TRACE("switched off, or on over an existing list: nothing is asked");
    platform::PromptScript script;
    options.useDefaultList = true;
    ConfigureDefaultVoiList(options, false, current, nullptr);
    EXPECT_FALSE(options.useDefaultList);
    EXPECT_TRUE(script.Asked().empty());
  }
  {
    SCOPED_TRACE("no list and the user declines: the option stays off, no file is made");
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdCancel);
    ConfigureDefaultVoiList(options, true, current, nullptr);
    EXPECT_FALSE(options.useDefaultList);
    EXPECT_FALSE(platform::PathExists(options.defaultListPath));
    ASSERT_EQ(script.Asked().size(), 1u);
    const std::string& question = script.Asked()[0].message.text;
    EXPECT_EQ(question.rfind("The default VOI list file is not found: " + options.defaultListPath, 0), 0u);
  }
  {
    SCOPED_TRACE("configured from the current list");
    platform::PromptScript script;
    // OK on the message, then OK on the value dialog with the check left as asked, {1,0,0,0},
    // saves the current list as the default.
    script.AnswerMessage(platform::kIdOk).AnswerValues(platform::kIdOk);
    ConfigureDefaultVoiList(options, true, current, nullptr);
    EXPECT_TRUE(options.useDefaultList);
    EXPECT_EQ(DefaultCount(), 3);
    ASSERT_EQ(script.Asked().size(), 2u);
    const platform::ValuePromptRequest& asked = script.Asked()[1].values;
    EXPECT_EQ(asked.caption, "Configure default VLF file.");
    EXPECT_EQ(asked.checkText[0], "Save current list with 3 VOI's as default");
    EXPECT_EQ(asked.check, (std::array<int, 4>{1, 0, 0, 0}));
  }
  {
    SCOPED_TRACE("the option on over the list: nothing is asked");
    platform::PromptScript script;
    ConfigureDefaultVoiList(options, true, current, nullptr);
    EXPECT_TRUE(options.useDefaultList);
  }
  {
    SCOPED_TRACE("switched on again over a list with VOIs: it is described; a chosen file replaces it");
    const std::string chosen = WriteList("bone.vlf", 2);
    const auto chosenBytes = testing_support::ReadBytes(chosen);
    options.useDefaultList = false;
    platform::PromptScript script;
    // The checks {0,1} pick the second choice, selecting a file. The chosen file is copied byte
    // for byte onto the default path and is itself left unchanged.
    script.AnswerMessage(platform::kIdOk).AnswerValues(platform::kIdOk, {}, {0, 1}).AnswerFile({chosen});
    ConfigureDefaultVoiList(options, true, current, nullptr);
    EXPECT_TRUE(options.useDefaultList);
    ASSERT_EQ(script.Asked().size(), 3u);
    const std::string& question = script.Asked()[0].message.text;
    EXPECT_EQ(question.rfind("Use default VOI list is switched on. This means: \n", 0), 0u) << question;
    // The description names the list's path, its count, and the first two labels followed by
    // "...".
    EXPECT_NE(question.find("loaded from " + options.defaultListPath + ". \nThis default list is configured as: \n3 "
                            "VOI's named Tooth1, Tooth2, ... etc. \n\n"),
              std::string::npos)
        << question;
    EXPECT_EQ(script.Asked()[2].file.title, "Select a VLF file as default(*.vlf)");
    EXPECT_EQ(script.Asked()[2].file.fileName, options.defaultListPath);
    EXPECT_EQ(testing_support::ReadBytes(options.defaultListPath), chosenBytes);
    EXPECT_EQ(testing_support::ReadBytes(chosen), chosenBytes);
  }
}

TEST_F(DefaultVoiListTest, AListThatCannotBeWrittenOrCopiedLeavesTheDefaultAsItWas) {
  {
    SCOPED_TRACE("no current VOIs to save, then a chosen file without VOIs: no default list, option off");
    const std::string empty = WriteList("empty.vlf", 0);
    platform::PromptScript script;
    // Five prompts in order: the not-found question, the value dialog, the failure to save an
    // empty current list with its offer to choose a file, the file dialog, and the failure to read
    // VOIs from the chosen empty file.
    script.AnswerMessage(platform::kIdOk).AnswerValues(platform::kIdOk).AnswerMessage(platform::kIdOk);
    script.AnswerFile({empty}).AnswerMessage(platform::kIdOk);
    ConfigureDefaultVoiList(options, true, List(0, "VOI"), nullptr);
    EXPECT_FALSE(options.useDefaultList);
    EXPECT_FALSE(platform::PathExists(options.defaultListPath));
    ASSERT_EQ(script.Asked().size(), 5u);
    EXPECT_EQ(script.Asked()[2].message.text,
              "Failed to update default VLF file with current VOI list.\nDo you want to select an existing VLF file "
              "as default? ");
    EXPECT_EQ(script.Asked()[4].message.text, "Failed to obtain VOI info from " + empty + ". ");
  }
  const std::string chosen = WriteList("bone.vlf", 2);
  {
    SCOPED_TRACE("the default list itself chosen: kept, no failure");
    // The default list is written with one VOI, so that choosing it as its own source can be seen
    // to keep it.
    WriteList(kDefaultVoiListName, 1);
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk).AnswerValues(platform::kIdOk, {}, {0, 1});
    script.AnswerFile({options.defaultListPath});
    ConfigureDefaultVoiList(options, true, current, nullptr);
    EXPECT_TRUE(options.useDefaultList);
    EXPECT_EQ(DefaultCount(), 1);
    EXPECT_EQ(script.Asked().size(), 3u);
  }
  {
    SCOPED_TRACE("a read-only default list: the copy fails and says so");
    // The read-only default list makes the copy fail, while the earlier one-VOI list stays
    // readable.
    ASSERT_EQ(chmod(options.defaultListPath.c_str(), 0444), 0);
    options.useDefaultList = false;
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk).AnswerValues(platform::kIdOk, {}, {0, 1}).AnswerFile({chosen});
    script.AnswerMessage(platform::kIdOk);
    ConfigureDefaultVoiList(options, true, current, nullptr);
    ASSERT_EQ(script.Asked().size(), 4u);
    EXPECT_EQ(script.Asked()[3].message.text, "Failed updating the default VLF file: \n   " + options.defaultListPath);
    EXPECT_EQ(DefaultCount(), 1);
    // The copy failed, but the option stays on because the one-VOI list is still in place.
    EXPECT_TRUE(options.useDefaultList);  // the old list is still there
  }
}

TEST(SaveAllVoiNames, OutputNamesAndFileTypes) {
  struct Case {
    const char* label;
    bool subFolder, keepPrefix;
    const char* folder;
    const char* name;
  };
  const Case cases[] = {
      {"A", true, true, "/d/A", "/d/A/scan_A_"},        {"A", false, true, "/d", "/d/scan_A_"},
      {"A", true, false, "/d/A", "/d/A/A_"},            {"A", false, false, "/d", "/d/A_"},
      {"Cortex__", true, true, "/d/Cortex", "/d/Cortex/scan_Cortex_"}, {"_", false, false, "/d", "/d/__"},
  };
  for (const Case& c : cases) {
    // The sub-folder option puts outputs in a folder named by the label. keepPrefix puts the
    // dataset name before the label, and the name always ends with an underscore. Trailing
    // underscores are dropped from "Cortex__", while a lone "_" is kept.
    const VoiOutputName out = VoiOutputNameFor("/d", "scan", c.label, c.subFolder, c.keepPrefix);
    EXPECT_EQ(out.folder, c.folder) << c.label;
    EXPECT_EQ(out.name, c.name) << c.label;
  }
  // Results seen here: a true first argument gives 1, even for bmp; otherwise bmp in either case
  // gives 0, jpg 2 and tif 3.
  EXPECT_EQ(VoiOutputFileType(true, "bmp"), 1);
  EXPECT_EQ(VoiOutputFileType(false, "BMP"), 0);
  EXPECT_EQ(VoiOutputFileType(false, "jpg"), 2);
  EXPECT_EQ(VoiOutputFileType(false, "tif"), 3);
}

// Labels are compared as they name outputs, whatever the labelling mode; unattended, the later one of a
// pair is renamed so that no two VOIs share an output (which used to delete the first one's dataset).
TEST(SaveAllVoiNames, DuplicateLabels) {
  // The list is built by pushing entries with count and capacity set to the size, without
  // InitVoiList, so it has no geometry.
  const auto listOf = [](std::vector<const char*> labels) {
    VoiList list;
    for (const char* l : labels) {
      VoiRecord v{0, 0, 0, 1, 1, 1};
      SetVoiLabel(v, l);
      list.entries.push_back(v);
    }
    list.count = list.capacity = static_cast<int32_t>(labels.size());
    return list;
  };
  struct Case {
    std::vector<const char*> labels;
    std::vector<const char*> renamed;
    std::string note;
  };
  // Labels match regardless of case, leading blanks and trailing underscores. The later one gets
  // "R", or "R" with its 1-based position when that name is already taken: aR3 and AR5. A
  // 15-letter label is cut to make room, giving abcdefghijklmR2. Only the first matching pair is
  // reported in the note.
  const Case cases[] = {
      {{"Bone", "bone"}, {"Bone", "boneR"}, "VOI 1 and 2 have identical label.\n"},
      {{"Cortex__", " cortex"}, {"Cortex__", "cortexR"}, "VOI 1 and 2 have identical label.\n"},
      {{"ABCDEFGHIJKLMNO", "abcdefghijklmno"}, {"ABCDEFGHIJKLMNO", "abcdefghijklmR2"}, "VOI 1 and 2 have identical label.\n"},
      {{"A", "AR", "a"}, {"A", "AR", "aR3"}, "VOI 1 and 3 have identical label.\n"},
      {{"A", "AR", "AR4", "A"}, {"A", "AR", "AR4", "AR5"}, "VOI 1 and 4 have identical label.\n"},
      {{"A", "B"}, {"A", "B"}, ""},
  };
  for (const Case& c : cases) {
    VoiList list = listOf(c.labels);
    std::string note;
    EXPECT_EQ(CheckDuplicateLabels(list, false, note), 0);
    EXPECT_EQ(note, c.note) << c.labels[0];
    for (size_t i = 0; i < c.renamed.size(); ++i) EXPECT_EQ(VoiLabel(list.entries[i]), c.renamed[i]) << c.labels[0];
    std::string again;
    EXPECT_EQ(CheckDuplicateLabels(list, true, again), 0) << again;  // every output name is now unique
    VoiList shown = listOf(c.labels);
    note.clear();
    // With messages on, a duplicate returns 1 and only reports; the unique pair returns 0.
    EXPECT_EQ(CheckDuplicateLabels(shown, true, note), c.note.empty() ? 0 : 1);
    EXPECT_STREQ(shown.entries[1].label, c.labels[1]);  // with messages nothing is renamed
  }
}

// Every place that cuts a label to the 15 bytes of its record keeps whole letters: ten "ä" (20 bytes) are
// kept as seven, a stem as what leaves room for a number, so that the names of saved VOIs stay UTF-8.
TEST(VoiLabelCuts, EveryCutKeepsWholeLetters) {
  // Each "ä" is two UTF-8 bytes, so n letters take 2n bytes.
  const auto ae = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "\xC3\xA4";
    return s;
  };
  const std::string ten = ae(10), seven = ae(7);
  const auto stored = [](const std::string& label) {
    VoiRecord v;
    SetVoiLabel(v, label);
    return VoiLabel(v);
  };
  const auto readFromFile = [](const std::string& name) {
    TempDir dir;
    testing_support::WriteText(dir.File("l.vlf"), "[Image Dimension For VOI]\r\nGlobal Image Width=100\r\n"
                                                  "Global Image Height=100\r\nGlobal Image Slices=100\r\n[VOI List]\r\n"
                                                  "Number of VOI=1\r\nROI 0 Dimension=0 4 4 4 1 1 1\r\nROI 0 Name=" +
                                                      name + "\r\n");
    VoiList list;
    std::string stem, messages;
    return ReadVoiListFile(messages, dir.File("l.vlf"), list, stem, nullptr) == 1 ? VoiLabel(list.entries[0])
                                                                                 : "not read: " + messages;
  };
  const auto edited = [](std::string value, bool autoBox) {
    std::string message;
    const LabelEditStep step = CheckLabelEdit(value, autoBox, "VOI", !autoBox, message);
    return step == LabelEditStep::kInvalid ? "refused: " + message : value;
  };
  const auto defaultLabel = [](std::string value) {
    std::string message;
    return CheckDefaultLabel(value, message) ? value : "refused: " + message;
  };
  const auto renamedThird = [](const std::string& label) {
    VoiList list;
    for (int i = 0; i < 3; ++i) {
      VoiRecord v{0, 0, 0, 1, 1, 1};
      SetVoiLabel(v, label);
      list.entries.push_back(v);
    }
    list.count = list.capacity = 3;
    std::string note;
    CheckDuplicateLabels(list, false, note);
    return VoiLabel(list.entries[1]) + " " + VoiLabel(list.entries[2]);
  };
  struct Case {
    const char* where;
    std::string got, expected;
  };
  const std::string euro = "\xE2\x82\xAC";
  // The record holds 15 bytes, so ten "ä" keep seven (14 bytes), and a three-byte euro after 13
  // ASCII bytes is dropped whole. Stems keep room for a number: "a" plus six "ä" is 13 bytes. The
  // second of three equal labels becomes seven "ä" plus "R", 15 bytes, and the third becomes six
  // "ä" plus "R3", 14 bytes. The editor counts its limit in letters, so 16 "ä" are refused, while
  // ten are accepted and cut.
  const Case cases[] = {
      {"the record", stored(ten), seven},
      {"the record, a three-byte letter at the limit", stored("abcdefghijklm" + euro), "abcdefghijklm"},
      {"the record, ASCII as before", stored("abcdefghijklmnopq"), "abcdefghijklmno"},
      {"the list file", readFromFile(ten), seven},
      {"the list file, one ASCII letter first", readFromFile("a" + ten), "a" + seven},
      {"the label editor", edited(ten, false), seven},
      {"the label editor, 16 letters", edited(ae(16), false),
       "refused: VOI label should have a length between 1 and 15 letters!"},
      {"the label editor's stem", edited(ten, true), seven},
      {"the label editor's stem, one ASCII letter first", edited("a" + ten, true), "a" + ae(6)},
      {"the options' default label", defaultLabel("  " + ten), seven},
      {"the options' default label, 15 letters", defaultLabel(ae(15)),
       "refused: Invalid default VOI label. Please input again."},
      {"the duplicate's R and number", renamedThird(ten), seven + "R " + ae(6) + "R3"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.where;
}

TEST(AutoMultiVoiBusyText, WhatTheTaskUsesAndDoes) {
  TempDir dir;
  const std::string image = dir.File("scan0007.tif"), own = dir.File("scan_VOIList.vlf");
  const std::string defaultList = dir.File("PK_defaultMultiVOI.vlf");
  testing_support::WriteText(defaultList, "[VOI List]\r\n");
  struct Case {
    std::string listFile;
    bool ownList, useDefault;
    int32_t mode;
    bool remove, exit;
    std::string text;
  };
  const std::string start = "Automatic task: multi-VOI procedure. ";
  // A named list file is shown by its file name. Without one, an own list beside the image counts
  // as "previously-used", then the default list is tried. The remove and exit clauses appear here
  // only in mode 2, and the "a.v" case gets no "Use" clause.
  const Case cases[] = {
      {dir.File("teeth.vlf"), true, true, 1, false, false, start + "Use teeth.vlf. "},
      {"", true, true, 1, false, false, start + "Use previously-used VLF. "},
      {"", false, true, 1, false, false, start + "Use default VLF. "},
      {"", false, false, 1, true, true, start},
      {"a.v", false, false, 2, false, false, start + "Save VOI's. "},
      {"", false, false, 2, true, true, start + "Save VOI's. Remove original data! Exit. "},
  };
  for (const Case& c : cases) {
    // The cases share one folder, so the own list is written or removed each time to match the
    // case.
    if (c.ownList) testing_support::WriteText(own, "[VOI List]\r\n");
    else platform::RemoveFile(own);
    AutoTaskRequest r;
    r.listFile = c.listFile;
    r.currentFile = image;
    r.useDefaultList = c.useDefault;
    r.defaultListPath = defaultList;
    r.mode = c.mode;
    r.removeOriginals = c.remove;
    r.exitAfter = c.exit;
    EXPECT_EQ(AutoMultiVoiBusyText(r), c.text) << c.listFile << c.ownList << c.useDefault << c.mode;
  }
}

// ---- the POI record ----

TEST(PoiRecord, KeysInFullResolutionUnderACommaLocale) {
  // The locale is saved and restored around the test so that the comma-decimal locale does not
  // leak into the tests run after it.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, testing_support::CommaDecimalLocale());
  PoiRecordInput in;
  in.point[0] = 10, in.point[1] = 20, in.point[2] = 30;
  in.downsampling[0] = in.downsampling[1] = in.downsampling[2] = 2;
  in.firstSequence = 100;
  in.time.tm_year = 126, in.time.tm_mon = 11, in.time.tm_mday = 3, in.time.tm_hour = 9, in.time.tm_min = 5;
  std::vector<platform::ProfileWrite> edits = PoiRecordEdits(in);
  ASSERT_EQ(edits.size(), 3u);
  EXPECT_FALSE(edits[0].key.has_value());  // the section goes first
  // The point is written in full resolution: 10 and 20 doubled give 20 and 40, and Z is 30 * 2
  // plus the first sequence 100, which is 160.
  EXPECT_EQ(*edits[1].value, "20, 40, 160");
  EXPECT_EQ(*edits[2].key, "POI recorded at");
  EXPECT_EQ(*edits[2].value, "Dec 03, 2026  09:05:00");
  in.rotated = true;
  in.angles[1] = 12.5f;
  edits = PoiRecordEdits(in);
  // With a rotation the orientation key comes second, before the time. Its angles keep three
  // decimals with a point, even under the comma locale.
  ASSERT_EQ(edits.size(), 4u);
  EXPECT_EQ(*edits[1].key, "Orientation Alpha Beta Gamma In Degree");
  EXPECT_EQ(*edits[1].value, "360.000, 12.500, 0.000");
  in.anglesValid = false;
  // Without valid angles, only the section edit that opens the list is left.
  EXPECT_EQ(PoiRecordEdits(in).size(), 1u);
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(PoiRecord, ReplacesOnlyItsSectionAndNeedsTheLog) {
  TempDir dir;
  const std::string log = dir.File("scan.log");
  const std::string head = "[System]\r\nScanner=TARVOLT1172\r\n\r\n";
  const std::string tail = "[Reconstruction]\r\nPixel Size (um)=5.0\r\n";
  testing_support::WriteText(log, head + "[Pallaskop POI]\r\nOld key=1\r\nPOI coordinate (x,y,z)=1, 2, 3\r\n" + tail);
  PoiRecordInput in;
  in.point[0] = 4;
  // Only the POI section is rewritten, so its old keys vanish while the bytes before and after it
  // stay the same.
  ASSERT_TRUE(RecordPoi(log, in));
  const std::string text = testing_support::ReadText(log);
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_EQ(text.find("Old key"), std::string::npos);
  EXPECT_NE(text.find("[Reconstruction]\r\nPixel Size (um)=5.0\r\n"), std::string::npos);
  EXPECT_EQ(platform::ReadProfileString(log, kPoiSection, "POI coordinate (x,y,z)", ""), "4, 0, 0");
  EXPECT_FALSE(RecordPoi(dir.File("none.log"), in));
  // Without an existing log, RecordPoi fails and does not create one.
  EXPECT_FALSE(platform::PathExists(dir.File("none.log")));
}

// Processes killed at any moment while recording never leave a partial section: configparser sees the
// three keys together or not at all.
TEST(PoiRecord, KilledWritersLeaveTheSectionWholeOrAbsent) {
  PK_REQUIRE_PYTHON("configparser");
  TempDir dir;
  const std::string log = dir.File("scan.log");
  testing_support::WriteText(log, "[System]\r\nScanner=TARVOLT1172\r\n");
  for (int round = 0; round < 6; ++round) {
    // Each round forks a writer and waits a little longer before killing it, from 2 ms up to 17
    // ms, so the kills land at different points in a write.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      PoiRecordInput in;
      in.rotated = true;
      // The child loops forever and never returns to gtest; only the SIGKILL below ends it.
      for (int i = 0;; ++i) {
        in.point[0] = i;
        RecordPoi(log, in);
      }
    }
    usleep(static_cast<useconds_t>(2000 + round * 3000));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const testing_support::ToolResult py = testing_support::RunPython(R"(
import configparser, sys
c = configparser.RawConfigParser(strict=False, interpolation=None)
c.read(sys.argv[1])
keys = sorted(c["Pallaskop POI"].keys()) if c.has_section("Pallaskop POI") else []
print(len(keys), c["System"]["scanner"])
)", {log});
    ASSERT_EQ(py.exitCode, 0) << py.err;
    // RawConfigParser lowercases keys, which is why the Scanner key is read back as "scanner".
    // Three keys mean a complete section, since rotated adds the orientation key, and zero means
    // the section is absent.
    EXPECT_TRUE(py.out == "3 TARVOLT1172\n" || py.out == "0 TARVOLT1172\n") << py.out;
  }
}

}  // namespace
