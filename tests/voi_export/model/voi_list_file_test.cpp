#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dataset/settings.h"
#include "voi_export/model/voi_list_file.h"
#include "imaging/orientation_frame.h"
#include "platform/numbers.h"
#include "test_support.h"

namespace {

using testing_support::TempDir;

VoiList ListOf(const std::vector<std::string>& labels) {
  VoiList list;
  for (int axis = 0; axis < 3; ++axis) {
    list.globalDims[axis] = 200;
    list.currentDims[axis] = axis == 2 ? 200 : 100;
    list.downsampling[axis] = axis == 2 ? 1 : 2;
    list.pixelSize[axis] = 4.5f;
  }
  list.firstSequence = 7;
  list.sequenceStep = 3;
  for (size_t i = 0; i < labels.size(); ++i) {
    VoiRecord v;
    v.sizeX = 10, v.sizeY = 20, v.sizeZ = 5;
    v.originX = 3, v.originY = 4, v.originZ = 6 + int32_t(i);
    std::strncpy(v.label, labels[i].c_str(), 15);
    list.entries.push_back(v);
  }
  list.count = list.capacity = int32_t(labels.size());
  return list;
}

// Python's configparser reads the file we wrote: every key in its order, with its value.
TEST(VoiListFile, ConfigparserReadsTheKeysInOrderAndTheFullResolutionBoxes) {
  PK_REQUIRE_PYTHON("configparser");
  TempDir dir;
  const std::string path = dir.File("scan_VOIList.vlf");
  OrientationFrame frame;
  frame.SetEulerAngles(30, 40, 50);
  std::string messages;
  ASSERT_EQ(WriteVoiListFile(messages, path, ListOf({"Bone1", "Bone2"}), &frame), 2) << messages;
  const auto result = testing_support::RunPython(R"(
import configparser, sys
raw = open(sys.argv[1], 'rb').read()
assert b'\r\n' in raw and raw.count(b'\n') == raw.count(b'\r\n'), 'CRLF lines'
c = configparser.ConfigParser(); c.optionxform = str
c.read_string(raw.decode('ascii'))
for section in c.sections():
    for key, value in c[section].items():
        print(section + '|' + key + '|' + value)
)", {path});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string expected =
      "Image Dimension For VOI|File Convention Version|1\n"
      "Image Dimension For VOI|Global Image Width|200\n"
      "Image Dimension For VOI|Global Image Height|200\n"
      "Image Dimension For VOI|Global Image Slices|200\n"
      "Image Dimension For VOI|Global Image Start Sequence|7\n"
      "Image Dimension For VOI|Global Image Sequence Step|3\n"
      "Image Dimension For VOI|Global Pixel Size In Micron X|4.500000\n"
      "Image Dimension For VOI|Global Pixel Size In Micron Y|4.500000\n"
      "Image Dimension For VOI|Global Pixel Size In Micron Z|4.500000\n"
      "Image Dimension For VOI|Current Image Width|100\n"
      "Image Dimension For VOI|Current Image Height|100\n"
      "Image Dimension For VOI|Current Image Slices|200\n"
      "Image Dimension For VOI|Downsampling Factor In X|2\n"
      "Image Dimension For VOI|Downsampling Factor In Y|2\n"
      "Image Dimension For VOI|Downsampling Factor In Z|1\n"
      "Image Dimension For VOI|Global Rotation Alpha In Degree|30.000000\n"
      "Image Dimension For VOI|Global Rotation Beta In Degree|40.000000\n"
      "Image Dimension For VOI|Global Rotation Gamma In Degree|50.000000\n"
      "VOI List|ROI 0 Dimension|0 20 40 5 6 8 6\n"
      "VOI List|ROI 0 Name|Bone1\n"
      "VOI List|ROI 1 Dimension|0 20 40 5 6 8 7\n"
      "VOI List|ROI 1 Name|Bone2\n"
      "VOI List|Number of VOI|2\n";
  // The angles go through the frame's decomposition: those lines are compared as numbers.
  std::vector<std::string> got, want;
  for (const std::string* text : {&result.out, &expected})
    for (size_t at = 0, end; (end = text->find('\n', at)) != std::string::npos; at = end + 1)
      (text == &expected ? want : got).push_back(text->substr(at, end - at));
  ASSERT_EQ(got.size(), want.size()) << result.out;
  for (size_t i = 0; i < got.size(); ++i) {
    if (want[i].find("Rotation") == std::string::npos) {
      EXPECT_EQ(got[i], want[i]);
      continue;
    }
    const size_t bar = want[i].rfind('|');
    EXPECT_EQ(got[i].substr(0, bar), want[i].substr(0, bar));
    EXPECT_NEAR(std::stod(got[i].substr(bar + 1)), std::stod(want[i].substr(bar + 1)), 1e-3) << got[i];
  }
}

// A list file written by someone else (here Python) is read back into the target's pixels.
TEST(VoiListFile, ReadsAPythonWrittenFileIntoTheTargetGeometry) {
  PK_REQUIRE_PYTHON("configparser");
  TempDir dir;
  const std::string path = dir.File("other.vlf");
  const auto made = testing_support::RunPython(R"(
import configparser, sys
c = configparser.ConfigParser(); c.optionxform = str
c['Image Dimension For VOI'] = {'Global Image Width': '200', 'Global Image Height': '160', 'Global Image Slices': '100',
    'Global Pixel Size In Micron X': '5.0', 'Global Pixel Size In Micron Y': '5.0', 'Global Pixel Size In Micron Z': '5.0',
    'Current Image Width': '1', 'Downsampling Factor In X': '9'}
c['VOI List'] = {'ROI 0 Dimension': '0 40 30 20 10 21 5', 'ROI 0 Name': 'Implant',
                 'ROI 1 Dimension': '1 2 2 2 0 0 0', 'ROI 1 Name': 'ATwentyLetterNameXYZ', 'Number of VOI': '2'}
with open(sys.argv[1], 'w') as f: c.write(f)
)", {path});
  ASSERT_EQ(made.exitCode, 0) << made.err;

  const float tenMicrons[3] = {10, 10, 10};
  int32_t origin[3] = {}, size[3] = {}, dims[3] = {};
  OrientationFrame frame;
  frame.SetEulerAngles(10, 20, 30);
  std::string messages = "old";
  ASSERT_TRUE(ReadVoiFromListFile(messages, path, tenMicrons, origin, size, dims, &frame, 0)) << messages;
  EXPECT_EQ(messages, "");
  // Current dimensions and down-sampling of the file are not read: the global ones at factor 0.5.
  EXPECT_EQ(std::vector<int32_t>(origin, origin + 3), (std::vector<int32_t>{5, 11, 3}));  // 10.5 and 2.5 round up
  EXPECT_EQ(std::vector<int32_t>(size, size + 3), (std::vector<int32_t>{20, 15, 10}));
  EXPECT_EQ(std::vector<int32_t>(dims, dims + 3), (std::vector<int32_t>{100, 80, 50}));
  EXPECT_FLOAT_EQ(frame.rotation.w, 1.0f);  // no rotation keys: the frame is reset

  VoiList list;
  std::string stem = "x";
  ASSERT_EQ(ReadVoiListFile(messages, path, list, stem, nullptr), 2);
  EXPECT_STREQ(list.entries[1].label, "ATwentyLetterNa");
  EXPECT_EQ(list.entries[1].flag, 1);
  EXPECT_EQ(stem, "");

  EXPECT_FALSE(ReadVoiFromListFile(messages, path, tenMicrons, origin, size, dims, nullptr, 2));
  EXPECT_EQ(messages, "VOI #3 nod found in file (2 VOI's available): " + path + ".");
  EXPECT_FALSE(ReadVoiFromListFile(messages, dir.File("none.vlf"), tenMicrons, origin, size, dims, nullptr, 0));
  EXPECT_EQ(messages, "No VOI found in file: " + dir.File("none.vlf") + ".");
}

TEST(VoiListFile, OneVoiRoundTripsWithItsRotationAndTheLabelStemRule) {
  TempDir dir;
  const std::string path = dir.File("one.vlf");
  const float pixels[3] = {2, 2, 6};
  const int32_t origin[3] = {10, 20, 5}, size[3] = {50, 30, 20}, dims[3] = {100, 80, 40};
  OrientationFrame rotated;
  rotated.SetEulerAngles(0, 90, 0);
  std::string messages;
  ASSERT_TRUE(WriteVoiFile(messages, path, pixels, origin, size, dims, &rotated)) << messages;
  int32_t o[3], s[3], d[3];
  OrientationFrame read;
  ASSERT_TRUE(ReadVoiFromListFile(messages, path, pixels, o, s, d, &read, 0)) << messages;
  EXPECT_EQ(std::vector<int32_t>(o, o + 3), std::vector<int32_t>(origin, origin + 3));
  EXPECT_EQ(std::vector<int32_t>(s, s + 3), std::vector<int32_t>(size, size + 3));
  EXPECT_EQ(std::vector<int32_t>(d, d + 3), std::vector<int32_t>(dims, dims + 3));
  EXPECT_NEAR(read.zAxis.y, rotated.zAxis.y, 1e-5);
  EXPECT_NEAR(read.zAxis.z, rotated.zAxis.z, 1e-5);

  // Only two of the three angles: the frame stays at the identity.
  WriteIniString(path, kVoiDimensionSection, "Global Rotation Gamma In Degree", nullptr);
  ASSERT_TRUE(ReadVoiFromListFile(messages, path, pixels, o, s, d, &read, 0));
  EXPECT_FLOAT_EQ(read.rotation.w, 1.0f);

  struct Case {
    std::vector<std::string> labels;
    std::string stem;
  };
  for (const Case& c : {Case{{"Bone1", "Bone2", "bone3"}, "Bone"}, Case{{"Bone1", "Bone3"}, ""}}) {
    ASSERT_EQ(WriteVoiListFile(messages, path, ListOf(c.labels), nullptr), int32_t(c.labels.size()));
    VoiList list;
    std::string stem;
    EXPECT_EQ(ReadVoiListFile(messages, path, list, stem, nullptr), int32_t(c.labels.size()));
    EXPECT_EQ(stem, c.stem);
  }
}

// The file is written whole: entries of an earlier, longer list are gone, and a file that cannot be written
// is reported and leaves the old file as it was.
TEST(VoiListFile, AShorterListReplacesALongerOneAndAFailedWriteKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir.File("list.vlf");
  std::string messages;
  ASSERT_EQ(WriteVoiListFile(messages, path, ListOf(std::vector<std::string>(10, "V")), nullptr), 10);
  ASSERT_EQ(WriteVoiListFile(messages, path, ListOf({"A", "B", "C"}), nullptr), 3);
  EXPECT_EQ(ReadIniInt(path, kVoiListSection, "Number of VOI", 0), 3);
  char text[64];
  for (int i = 3; i < 19; ++i) {
    EXPECT_EQ(ReadIniString(path, kVoiListSection, ("ROI " + std::to_string(i) + " Dimension").c_str(), "", text, 64), 0u);
    EXPECT_EQ(ReadIniString(path, kVoiListSection, ("ROI " + std::to_string(i) + " Name").c_str(), "", text, 64), 0u);
  }
  const std::string before = testing_support::ReadText(path);
  EXPECT_EQ(WriteVoiListFile(messages, dir.File("no/such/folder.vlf"), ListOf({"A"}), nullptr), -1);
  EXPECT_FALSE(messages.empty());
  EXPECT_EQ(testing_support::ReadText(path), before);
}

// Hostile header values fail the read with a message and change nothing; missing ones read as defaults.
TEST(VoiListFile, HostileValuesFailTheReadAndChangeNothing) {
  TempDir dir;
  const std::string path = dir.File("bad.vlf");
  struct Case {
    const char* key;
    const char* value;
  };
  const Case cases[] = {{"Global Image Width", "abc"},           {"Global Image Height", "4294967296"},
                        {"Global Pixel Size In Micron X", "nan"}, {"Global Pixel Size In Micron Y", "inf"},
                        {"Global Pixel Size In Micron Z", "1e60"}, {"Global Rotation Beta In Degree", "12x"}};
  for (const Case& c : cases) {
    std::string messages;
    const float pixels[3] = {1, 1, 1};
    ASSERT_EQ(WriteVoiListFile(messages, path, ListOf({"A"}), nullptr), 1);
    WriteIniString(path, kVoiDimensionSection, c.key, c.value);
    int32_t origin[3] = {-7, -7, -7}, size[3] = {-7, -7, -7}, dims[3] = {-7, -7, -7};
    OrientationFrame frame;
    frame.SetEulerAngles(10, 20, 30);
    const OrientationFrame before = frame;
    EXPECT_FALSE(ReadVoiFromListFile(messages, path, pixels, origin, size, dims, &frame, 0)) << c.key;
    EXPECT_EQ(messages, std::string("Invalid value of \"") + c.key + "\" in file: " + path + ".");
    EXPECT_EQ(origin[0], -7);
    EXPECT_EQ(dims[2], -7);
    EXPECT_FLOAT_EQ(frame.rotation.w, before.rotation.w) << c.key;
  }

  // Missing pixel sizes read as 0: the VOI maps to a factor of 0, i.e. dimensions of 0 that callers refuse.
  testing_support::WriteText(path, "[VOI List]\r\nNumber of VOI=1\r\nROI 0 Dimension=0 4 4 4 1 1 1\r\nROI 0 Name=A\r\n");
  std::string messages;
  const float pixels[3] = {1, 1, 1};
  int32_t origin[3], size[3], dims[3];
  ASSERT_TRUE(ReadVoiFromListFile(messages, path, pixels, origin, size, dims, nullptr, 0)) << messages;
  EXPECT_EQ(dims[0], 0);
  // A count beyond the lines present reads the lines there are; a malformed line ends the list.
  testing_support::WriteText(path, "[VOI List]\r\nNumber of VOI=5\r\nROI 0 Dimension=0 4 4 4 1 1 1\r\nROI 0 Name=A\r\n"
                                   "ROI 1 Dimension=0 4 4 x 1 1 1\r\nROI 1 Name=B\r\n");
  VoiList list;
  std::string stem;
  EXPECT_EQ(ReadVoiListFile(messages, path, list, stem, nullptr), 1);
}

// The list ends at an empty box or a label that could name a path outside the dataset's folder; the
// reasons name the entry that ended it and its line (the missing third entry ends it without one).
TEST(VoiListFile, EmptyBoxesAndUnsafeLabelsEndTheListAndAreNamed) {
  TempDir dir;
  const std::string path = dir.File("labels.vlf");
  struct Case {
    const char* line1;
    const char* name1;
    int32_t read;
    std::string why;  // what the reasons say after "VOI 2 of <path> "; empty: none
  };
  const std::string label = "has the label \"%s\", which cannot name a file. " + std::string(kInvalidVoiLabelText);
  const Case cases[] = {
      {"0 4 4 4 1 1 1", "B", 2, ""},
      {"0 4 0 4 1 1 1", "B", 1, "(\"ROI 1 Dimension\", line 7) has a size below 1."},
      {"0 4 4 -3 1 1 1", "B", 1, "(\"ROI 1 Dimension\", line 7) has a size below 1."},
      {"0 4 4 x 1 1 1", "B", 1, "(\"ROI 1 Dimension\", line 7) does not hold seven whole numbers."},
      {"0 4 4 4 1 1 1", "..", 1, "(\"ROI 1 Name\", line 8) " + platform::FormatC(label.c_str(), "..")},
      {"0 4 4 4 1 1 1", ".._", 1, "(\"ROI 1 Name\", line 8) " + platform::FormatC(label.c_str(), ".._")},
      {"0 4 4 4 1 1 1", "a/b", 1, "(\"ROI 1 Name\", line 8) " + platform::FormatC(label.c_str(), "a/b")},
      {"0 4 4 4 1 1 1", "c:\\x", 1, "(\"ROI 1 Name\", line 8) " + platform::FormatC(label.c_str(), "c:\\x")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line1) + " " + c.name1);
    // A section before the list holds keys of the same names: the line is the list's.
    testing_support::WriteText(path, std::string("[Other]\r\nROI 1 Name=x\r\n\r\n[VOI List]\r\nNumber of VOI=3\r\n"
                                                 "ROI 0 Dimension=0 4 4 4 1 1 1\r\nroi 1 dimension = ") +
                                         c.line1 + "\r\nROI 1 Name=" + c.name1 + "\r\nROI 0 Name=A\r\n");
    VoiList list;
    std::string stem, messages;
    EXPECT_EQ(ReadVoiListFile(messages, path, list, stem, nullptr), c.read);
    EXPECT_EQ(messages, c.why.empty() ? std::string()
                                      : "\nVOI 2 of " + path + " " + c.why + " The list is read up to VOI 1.");
  }
}

// A name read from a file comes back the same through a write and a read: the reader trims blanks and
// strips one pair of quotes, so a cut that ends in a blank is trimmed and a name with quotes or blanks at
// its ends is written quoted.
TEST(VoiListFile, NamesSurviveAWriteAndARead) {
  TempDir dir;
  const std::string path = dir.File("names.vlf"), again = dir.File("again.vlf");
  struct Case {
    const char* inFile;  // the value of the first file
    const char* label;   // the label read from it
  };
  const Case cases[] = {{"Tooth", "Tooth"},
                        {"abcdefghijklmn opq", "abcdefghijklmn"},  // cut to 15 letters, the 15th a blank
                        {"''apex''", "'apex'"},
                        {"\" lead\"", " lead"},
                        {"'tail '", "tail"},
                        {"'a'b'", "a'b"},
                        {"x y", "x y"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inFile);
    testing_support::WriteText(path, std::string("[Image Dimension For VOI]\r\nGlobal Image Width=100\r\n"
                                                 "Global Image Height=100\r\nGlobal Image Slices=100\r\n"
                                                 "[VOI List]\r\nNumber of VOI=1\r\nROI 0 Dimension=0 4 4 4 1 1 1\r\n"
                                                 "ROI 0 Name=") +
                                         c.inFile + "\r\n");
    VoiList first, second;
    std::string stem, messages;
    ASSERT_EQ(ReadVoiListFile(messages, path, first, stem, nullptr), 1) << messages;
    EXPECT_EQ(VoiLabel(first.entries[0]), c.label);
    ASSERT_EQ(WriteVoiListFile(messages, again, first, nullptr), 1) << messages;
    ASSERT_EQ(ReadVoiListFile(messages, again, second, stem, nullptr), 1) << messages;
    EXPECT_EQ(VoiLabel(second.entries[0]), c.label);
  }
}

// "scan0001.tif" typed as the list's name is refused before anything is written.
TEST(VoiListFile, OnlyVlfNamesAreWritten) {
  TempDir dir;
  const std::string image = dir.File("scan0001.tif");
  testing_support::WriteText(image, "II*\0pixels");
  std::string messages;
  EXPECT_EQ(WriteVoiListFile(messages, image, ListOf({"A"}), nullptr), -1);
  EXPECT_EQ(testing_support::ReadText(image), "II*\0pixels");
  EXPECT_EQ(WriteVoiListFile(messages, dir.File("UPPER.VLF"), ListOf({"A"}), nullptr), 1);
  EXPECT_FALSE(IsVoiListFileName(dir.File("list.vlf.bak")));
}

TEST(VoiListFile, DescriptionNamesTheStemOrTheFirstLabel) {
  TempDir dir;
  std::string messages, text = "kept";
  const std::string stemmed = dir.File("stem.vlf"), single = dir.File("single.vlf");
  ASSERT_EQ(WriteVoiListFile(messages, stemmed, ListOf({"Bone1", "Bone2", "bone3"}), nullptr), 3);
  ASSERT_EQ(WriteVoiListFile(messages, single, ListOf({"Cortex", "Marrow"}), nullptr), 2);
  EXPECT_EQ(DescribeVoiListFile(dir.File("none.vlf"), text), 0);
  EXPECT_EQ(DescribeVoiListFile("", text), 0);
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(DescribeVoiListFile(stemmed, text), 3);
  EXPECT_EQ(text, "3 VOI's named Bone1, Bone2, ... etc. ");
  EXPECT_EQ(DescribeVoiListFile(single, text), 2);
  EXPECT_EQ(text, "2 VOI's named individually: Cortex, ... etc ");
}

}  // namespace
