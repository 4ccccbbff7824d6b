/*
 * Checks that ReadOldConfigFile reads two fixed-column text layouts, written as CRLF files: the
 * oldest, whose values stand at fixed columns of fixed lines, and a later one, whose first line
 * names a model that decides which lines are read. FillerLines and Put build a file line by line,
 * putting each value at its column through AtColumn. Read calls the reader and expects a return of
 * 1 with the error set to 0. ZoneScope fixes TZ so that the oldest layout's fallback time, the
 * file's modification time, can be compared with Python's strftime in the same zone.
 */
#include "dataset/old_config.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "log_fixtures.h"
#include "platform/file.h"
#include "test_support.h"

using log_fixtures::AtColumn;
using testing_support::TempDir;

namespace {

// Lines "line NN" for a file of `count` lines, into which a test puts values at their columns.
std::vector<std::string> FillerLines(int count) {
  std::vector<std::string> lines;
  // Each filler line is numbered from 1, so its text matches the 1-based number that Put takes.
  for (int i = 1; i <= count; ++i) lines.push_back("line " + std::to_string(i));
  return lines;
}

void Put(std::vector<std::string>& lines, size_t number, size_t column, std::string_view value) {
  lines[number - 1] = AtColumn(lines[number - 1], column, value);
}

// The oldest layout with every value the reader takes.
std::vector<std::string> OldestLayout() {
  std::vector<std::string> lines = FillerLines(22);
  lines[0] = "11.52000 pixel size (um)";
  Put(lines, 2, 15, "512.7");
  Put(lines, 3, 17, "205.5");
  Put(lines, 4, 17, "0.9");
  Put(lines, 6, 17, "1.75");
  Put(lines, 7, 24, "121.5");
  Put(lines, 15, 26, "35");
  lines[20] = "SOURCE 040 kV 0250 uA";
  return lines;
}

// The later layout for the model characters `model`; the optical axis stands on line 22 (512) and on
// line 26 (300), and line 23 holds an HU calibration, so that each model shows which lines it reads.
std::vector<std::string> LaterLayout(const std::string& model) {
  std::vector<std::string> lines = FillerLines(27);
  // The model characters come right after the label and a blank; the reader's label and model
  // number are chosen from them.
  lines[0] = "TARVOLT " + model + " configuration";
  // "Acquisition at: " is 16 characters, so the time starts at column 16 like the other values of
  // this layout.
  lines[5] = "Acquisition at: 12 Mar 1999 10:15";
  Put(lines, 10, 16, "60");
  Put(lines, 11, 16, "167");
  Put(lines, 12, 16, "1180");
  lines[12] = "Filter:        Al 0.5 mm";
  Put(lines, 14, 16, "2.5");
  Put(lines, 15, 16, "7.25");
  Put(lines, 16, 16, "90");
  Put(lines, 18, 16, "0.45");
  // 98500 is expected back as an object-to-source distance of 98.5.
  Put(lines, 21, 16, "98500");
  Put(lines, 22, 16, "512");
  Put(lines, 23, 16, "-1024");
  Put(lines, 26, 16, "300");
  return lines;
}

// `err` starts at 99 so that the check for 0 shows the reader set it rather than leaving it
// untouched.
AcquisitionRecord Read(const std::string& path) {
  AcquisitionRecord r;
  int32_t err = 99;
  EXPECT_EQ(ReadOldConfigFile(path, &r, &err), 1);
  EXPECT_EQ(err, 0);
  return r;
}

// Sets TZ for the lifetime of the object.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    // The old value is copied into a string before setenv, because the pointer getenv returns may
    // change when the environment does.
    if (const char* old = std::getenv("TZ")) old_ = old, hadOld_ = true;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneScope() {
    // Restores TZ as it was, or removes it if it was unset; tzset then makes the C library's local
    // time follow.
    if (hadOld_)
      ::setenv("TZ", old_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  // Only meaningful when hadOld_ is true.
  std::string old_;
  bool hadOld_ = false;
};

}  // namespace

TEST(OldConfigFile, OldestLayoutReadsFixedColumns) {
  TempDir dir;
  const std::string path = dir.File("scan_par.txt");
  testing_support::WriteText(path, log_fixtures::CrLf(OldestLayout()));

  const AcquisitionRecord r = Read(path);
  // Only the file name, not the folder, is kept as the source.
  EXPECT_STREQ(r.sourceFileName, "scan_par.txt");
  // Neither the label nor the model number is in the file; the oldest layout is expected to give
  // the A010 label with suffix 3 and model 10.
  EXPECT_STREQ(r.scannerLabel, "TARVOLTA010_3");
  EXPECT_EQ(r.scannerModel, 10);
  EXPECT_FLOAT_EQ(r.imagePixelSize, 11.52f);
  EXPECT_EQ(r.opticalAxis, 512);  // truncated
  EXPECT_FLOAT_EQ(r.rotationRange, 205.5f);
  EXPECT_FLOAT_EQ(r.rotationStep, 0.9f);
  EXPECT_FLOAT_EQ(r.oldLayoutValueA, 1.75f);
  EXPECT_FLOAT_EQ(r.objectToSource, 121.5f);
  EXPECT_EQ(r.suggestedBeamHardening, 35);
  EXPECT_FLOAT_EQ(r.sourceVoltage, 40.0f);
  EXPECT_FLOAT_EQ(r.sourceCurrent, 250.0f);
  EXPECT_FLOAT_EQ(r.meanEffectiveEnergy, 20.0f);
  EXPECT_EQ(r.imageKind, 1);
  EXPECT_EQ(r.rotationDirection, 1);
  EXPECT_EQ(r.randomMovement, -1);
  // With no time in this layout, the time is the file's modification time with this marker
  // appended.
  EXPECT_NE(std::string(r.acquisitionTime).find("(file modification time)"), std::string::npos);
}

// Each case edits a fresh copy of the oldest layout and gives the expected pixel size, rotation
// range, voltage and mean energy; the values a case does not touch are expected as in the full
// layout.
TEST(OldConfigFile, OldestLayoutEdgeCases) {
  const struct {
    const char* name;
    void (*edit)(std::vector<std::string>&);
    float pixelSize, rotationRange, voltage, meanEnergy;
  } cases[] = {
      {"first line of exactly 8 characters", [](auto& l) { l[0] = "11.52000"; }, 0.0f, 205.5f, 40.0f, 20.0f},
      {"fewer than 21 lines", [](auto& l) { l.resize(20); }, 11.52f, 205.5f, 0.0f, 0.0f},
      {"line 21 not about the source", [](auto& l) { l[20] = "Tube   040 kV 0250 uA"; }, 11.52f, 205.5f, 0.0f, 0.0f},
      {"rotation of 90 degrees", [](auto& l) { Put(l, 3, 17, "90"); }, 11.52f, 180.0f, 40.0f, 20.0f},
      {"short lines", [](auto& l) { l[2] = "short"; }, 11.52f, 180.0f, 40.0f, 20.0f},
  };
  // A new TempDir per case keeps the files of one case from being seen by the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<std::string> lines = OldestLayout();
    c.edit(lines);
    testing_support::WriteText(dir.File("a_par.txt"), log_fixtures::CrLf(lines));
    const AcquisitionRecord r = Read(dir.File("a_par.txt"));
    EXPECT_FLOAT_EQ(r.imagePixelSize, c.pixelSize);
    EXPECT_FLOAT_EQ(r.rotationRange, c.rotationRange);
    EXPECT_FLOAT_EQ(r.sourceVoltage, c.voltage);
    EXPECT_FLOAT_EQ(r.meanEffectiveEnergy, c.meanEnergy);
  }
}

// The fields are checked for every model, because these lines are read the same way whatever the
// model.
TEST(OldConfigFile, LaterLayoutByModel) {
  const struct {
    const char* model;
    const char* label;
    int16_t scannerModel;
    uint16_t opticalAxis;
    int32_t huCalibration;
  } cases[] = {
      {"A010", "TARVOLTA010_4", 10, 512, 0},
      {"A020", "TARVOLTA020_2", 20, 512, 0},
      {"A030", "TARVOLTA030_1", 30, 300, 0},       // four extra lines before the axis
      {"AO30", "TARVOLTA030_2", 30, 512, -1024},   // letter O: HU calibration on the next line
      {"B999", "", 0, 512, 0},                     // unknown model
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    TempDir dir;
    testing_support::WriteText(dir.File("b_cfg.txt"), log_fixtures::CrLf(LaterLayout(c.model)));
    const AcquisitionRecord r = Read(dir.File("b_cfg.txt"));
    EXPECT_STREQ(r.scannerLabel, c.label);
    EXPECT_EQ(r.scannerModel, c.scannerModel);
    EXPECT_EQ(r.opticalAxis, c.opticalAxis);
    EXPECT_EQ(r.suggestedHuCalibration, c.huCalibration);
    EXPECT_STREQ(r.acquisitionTime, "12 Mar 1999 10:15");
    EXPECT_FLOAT_EQ(r.sourceVoltage, 60.0f);
    EXPECT_FLOAT_EQ(r.sourceCurrent, 167.0f);
    EXPECT_FLOAT_EQ(r.exposure, 1180.0f);
    EXPECT_STREQ(r.filter, "Al 0.5 mm");
    EXPECT_FLOAT_EQ(r.oldLayoutValueA, 2.5f);
    EXPECT_FLOAT_EQ(r.oldLayoutValueB, 7.25f);
    EXPECT_FLOAT_EQ(r.rotationRange, 180.0f);  // 90 raised to the minimum
    EXPECT_FLOAT_EQ(r.rotationStep, 0.45f);
    EXPECT_FLOAT_EQ(r.objectToSource, 98.5f);  // micrometres in the file
    // Twice as much as in the oldest layout, where 40 kV gave 20, in line with the 60 kV read
    // here.
    EXPECT_FLOAT_EQ(r.meanEffectiveEnergy, 30.0f);
    EXPECT_EQ(r.imageKind, 1);
    EXPECT_EQ(r.rotationDirection, 1);
  }
}

// A first line with a blank between the label and the model is still recognised as A020.
TEST(OldConfigFile, LaterLayoutShortLines) {
  TempDir dir;
  // A six-line file: the time line is shorter than 16 characters and is taken whole.
  log_fixtures::WriteLines(dir.File("c_par.txt"), {"TARVOLT A020", "", "", "", "", "10 Jan 1998"});
  const AcquisitionRecord r = Read(dir.File("c_par.txt"));
  EXPECT_STREQ(r.scannerLabel, "TARVOLTA020_2");
  EXPECT_STREQ(r.acquisitionTime, "10 Jan 1998");
  EXPECT_STREQ(r.filter, "");
  EXPECT_FLOAT_EQ(r.rotationRange, 180.0f);
  EXPECT_EQ(r.opticalAxis, 0);
}

TEST(OldConfigFile, MissingFileGivesTheCauseAndAClearedRecord) {
  TempDir dir;
  AcquisitionRecord r;
  // Filling the record with a non-zero byte pattern shows which fields the reader clears even when
  // it fails.
  std::memset(&r, 0x5A, sizeof r);
  int32_t err = 0;
  EXPECT_EQ(ReadOldConfigFile(dir.File("none_par.txt"), &r, &err), 0);
  EXPECT_EQ(err, platform::kCauseFileNotFound);
  // The cleared record still marks random movement as -1, not 0.
  EXPECT_EQ(r.randomMovement, -1);
  EXPECT_STREQ(r.sourceFileName, "");
  EXPECT_EQ(r.rotationDirection, 0);
  EXPECT_EQ(r.scannerModel, 0);
}

// The oldest layout's acquisition time is the file's modification time in local time, with C-locale
// names; Python's time.strftime in the same zone is the reference.
TEST(OldConfigFile, ModificationTimeMatchesStrftime) {
  PK_REQUIRE_PYTHON("time");
  // A zone with daylight-saving rules, so local time differs from UTC and moves by the season of
  // each timestamp.
  const ZoneScope zone("EST5EDT,M3.2.0,M11.1.0");
  TempDir dir;
  const std::string path = dir.File("t_par.txt");
  testing_support::WriteText(path, log_fixtures::CrLf(OldestLayout()));
  // Three modification times are set in turn on the same file, each compared on its own.
  for (const std::time_t when : {std::time_t{1441029900}, std::time_t{946684799}, std::time_t{1709308800}}) {
    SCOPED_TRACE(when);
    // utimbuf sets both the access and the modification time.
    const struct utimbuf times = {when, when};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
    // Python prints the reference with no trailing newline (end=''), including the two blanks
    // before the hour, so the strings compare exactly.
    const testing_support::ToolResult py = testing_support::RunPython(
        "import sys, time\n"
        "print(time.strftime('%A, %B %d, %Y,  %H:%M', time.localtime(int(sys.argv[1]))), end='')\n",
        {std::to_string(when)});
    ASSERT_EQ(py.exitCode, 0) << py.err;
    const AcquisitionRecord r = Read(path);
    // The reader's text is the formatted time followed directly by the marker.
    EXPECT_EQ(std::string(r.acquisitionTime), py.out + "(file modification time)");
  }
}
