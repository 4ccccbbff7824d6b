// The co-registration record: log names, the values and their units, what makes a record valid, the
// written section as Python's configparser reads it, the flip texts, the keep/load choices, the copy's
// destination and the VOI between the view's boxes and the reference's frame.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/prompts.h"
#include "registration/model/reg3d_record.h"
#include "registration/model/reg3d_session.h"
#include "test_support.h"

using namespace reg3d;

namespace {

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string RecordLog(const std::string& reference, const std::string& parameters, const char* flips = "") {
  return std::string("[System]\r\nScanner=T\r\n[Co-registration]\r\nReference image volume=") + reference +
         "\r\nRigid transformation parameters=" + parameters + "\r\n" + flips;
}

}  // namespace

TEST(RegistrationRecord, LogPathNeedsAStem) {
  EXPECT_EQ(RegistrationLogPath("/d/scan_rec0000.tif", 4).value(), "/d/scan_rec.log");
  EXPECT_EQ(RegistrationLogPath("/d/s00001.bmp", 5).value(), "/d/s.log");
  // Not longer than digits + 4: no log at all (not ".log" in the working folder).
  EXPECT_FALSE(RegistrationLogPath("0000.tif", 4));
  EXPECT_FALSE(RegistrationLogPath("", 4));
}

TEST(RegistrationRecord, ShiftsTravelInMicrometres) {
  RegTransform t;
  t.shiftX = 10.5f;
  t.shiftY = -2;
  t.alpha = 350.25f;
  const std::array<float, 3> px{0.01f, 0.01f, 0.02f};
  const std::string text = FormatRecordValues(RecordValuesOf(t, px));
  // The single-precision product 0.105 mm times 1000 in double.
  EXPECT_EQ(text, "104.999997, -20.000000, 0.000000, 350.250000, 0.000000, 0.000000, 1.000000, 1.000000, 1.000000");
  std::array<float, 9> values{};
  ASSERT_TRUE(ParseRecordValues(text, values));
  const RegTransform back = TransformOfRecord(values, px).value();
  EXPECT_FLOAT_EQ(back.shiftX, 10.5f);
  EXPECT_FLOAT_EQ(back.shiftY, -2.0f);
  EXPECT_FLOAT_EQ(back.alpha, 350.25f);
  EXPECT_FLOAT_EQ(back.scaleZ, 1.0f);
}

TEST(RegistrationRecord, ValidityOfStoredRecords) {
  testing_support::TempDir dir;
  const std::string log = dir.File("tar.log");
  const std::string ref = "E:\\b\\SCAN_REC0000.bmp";
  const std::string nine = "1, 2, 3, 4, 5, 6, 1.0, 1.0, 1.0";
  struct Case {
    const char* name;
    std::string text;  // the log; empty: no log
    const std::string* reference;
    bool valid;
  } cases[] = {
      {"no log", "", nullptr, false},
      {"valid", RecordLog("D:\\a\\scan_rec0000.bmp", nine), nullptr, true},
      {"same reference, other case and folder", RecordLog("D:\\a\\scan_rec0000.bmp", nine), &ref, true},
      {"other reference", RecordLog("D:\\a\\other0000.bmp", nine), &ref, false},
      {"no reference stored", "[Co-registration]\r\nRigid transformation parameters=" + nine + "\r\n", &ref, false},
      {"eight numbers", RecordLog("r", "1, 2, 3, 4, 5, 6, 1.0, 1.0"), nullptr, false},
      {"scale 0.05", RecordLog("r", "1, 2, 3, 4, 5, 6, 1.0, 1.0, 0.05"), nullptr, false},
      // 0.1 in single precision lies above the double 0.1.
      {"scale 0.1", RecordLog("r", "1, 2, 3, 4, 5, 6, 1.0, 1.0, 0.1"), nullptr, true},
      {"nan", RecordLog("r", "nan, 2, 3, 4, 5, 6, 1.0, 1.0, 1.0"), nullptr, false},
      {"inf", RecordLog("r", "1, 2, 3, 4, inf, 6, 1.0, 1.0, 1.0"), nullptr, false},
      {"beyond float", RecordLog("r", "1e39, 2, 3, 4, 5, 6, 1.0, 1.0, 1.0"), nullptr, false},
      {"blanks", RecordLog("r", "1 ,2,   3 , 4,5,6,1,1,1"), nullptr, true},
      {"too short", RecordLog("r", "1,2"), nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(log.c_str());
    if (!c.text.empty()) WriteText(log, c.text);
    RegistrationRecord r;
    EXPECT_EQ(ReadRegistrationRecord(r, log, c.reference, false, 4), c.valid);
    if (c.valid) {
      EXPECT_FLOAT_EQ(r.values[0], 1.0f);
      EXPECT_FLOAT_EQ(r.values[5], 6.0f);
    }
  }
}

// The session takes a record only when its shifts, in pixels of the common matrix, are finite in single
// precision and within the bound of a typed shift (the reference volume, 64 loaded voxels on each axis,
// over the down-sizing): a huge finite shift, a shift that a fine common pixel turns into more than
// single precision holds, or a common matrix without a pixel size, makes no record, and the transform
// stays as it was.
TEST(RegistrationRecord, AShiftBeyondTheVolumeIsNoRecord) {
  testing_support::TempDir dir;
  struct Case {
    const char* name;
    float pixel;  // of the common matrix, mm
    int downsizing;
    const char* values;
    std::optional<float> shiftX;  // taken, in common pixels
  } cases[] = {
      {"plain", 0.01f, 1, "10, 20, 30, 1, 2, 3, 1, 1, 1", 1.0f},
      {"just inside the bound", 0.01f, 1, "639, -639, 639, 0, 0, 0, 1, 1, 1", 63.9f},
      {"at the bound in x", 0.01f, 1, "640, 0, 0, 0, 0, 0, 1, 1, 1", std::nullopt},
      {"beyond the bound in z", 0.01f, 1, "0, 0, -650, 0, 0, 0, 1, 1, 1", std::nullopt},
      {"down-sized by 2: the bound is 32 common pixels", 0.01f, 2, "319, 0, 0, 0, 0, 0, 1, 1, 1", 31.9f},
      {"down-sized by 2, beyond", 0.01f, 2, "0, 330, 0, 0, 0, 0, 1, 1, 1", std::nullopt},
      {"huge finite shift", 0.01f, 1, "1e30, 0, 0, 0, 0, 0, 1, 1, 1", std::nullopt},
      {"largest float shift", 0.01f, 1, "-3.4e38, 0, 0, 0, 0, 0, 1, 1, 1", std::nullopt},
      {"largest shift over 1 nm", 1e-6f, 1, "3.4e38, 0, 0, 0, 0, 0, 1, 1, 1", std::nullopt},
      {"large z shift over 1 nm", 1e-6f, 1, "0, 0, -1e36, 0, 0, 0, 1, 1, 1", std::nullopt},
      {"no pixel size", 0.0f, 1, "0, 0, 0, 0, 0, 0, 1, 1, 1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reg3DSession s{nullptr};
    s.common = std::make_unique<ImgDscp>();
    s.common->pixelSizeX = s.common->pixelSizeY = s.common->pixelSizeZ = c.pixel;
    s.side[kReference].channels[0] = std::make_unique<RegChannel>();
    ImgDscp& loaded = s.side[kReference].channels[0]->image.dscp;
    loaded.pixelSizeX = loaded.pixelSizeY = loaded.pixelSizeZ = c.pixel * float(c.downsizing);
    s.volDims = {64, 64, 64};
    s.side[kTarget].files[0] = dir.File("tar0000.tif");
    s.side[kReference].files[0] = dir.File("ref0000.tif");
    WriteText(dir.File("tar.log"), RecordLog(dir.File("ref0000.tif"), c.values));
    s.regTransform.shiftX = 7.0f;
    RegistrationRecord r;
    const bool read = s.ReadTargetRecord(r, true, 4);
    EXPECT_EQ(read, c.shiftX.has_value());
    if (read) s.TakeRecord(r.values);
    EXPECT_FLOAT_EQ(s.regTransform.shiftX, c.shiftX.value_or(7.0f));
  }
}

// Each of the three angles: a finite one up to a million degrees is taken as it stands; beyond that
// (where a float no longer holds the fraction of a turn) or not finite, the record is no record and
// the transform stays as it was.
TEST(RegistrationRecord, AnAngleBeyondAMillionDegreesIsNoRecord) {
  testing_support::TempDir dir;
  struct Case {
    const char* angle;
    std::optional<float> taken;
  } cases[] = {
      {"350.25", 350.25f},     {"-720", -720.0f},       {"999999.9", 999999.9f}, {"1000000", 1e6f},
      {"-1000000", -1e6f},     {"1000000.2", std::nullopt}, {"-1000000.2", std::nullopt},
      {"1e30", std::nullopt},  {"-1e30", std::nullopt}, {"3.4e38", std::nullopt}, {"inf", std::nullopt},
      {"-inf", std::nullopt},  {"nan", std::nullopt},
  };
  for (int which = 0; which < 3; ++which) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string("angle ") + std::to_string(which) + " = " + c.angle);
      std::string values;
      for (int i = 0; i < 9; ++i)
        values += std::string(i ? ", " : "") + (i == 3 + which ? c.angle : i < 6 ? "0" : "1");
      Reg3DSession s{nullptr};
      s.common = std::make_unique<ImgDscp>();
      s.common->pixelSizeX = s.common->pixelSizeY = s.common->pixelSizeZ = 0.01f;
      s.side[kReference].channels[0] = std::make_unique<RegChannel>();
      ImgDscp& loaded = s.side[kReference].channels[0]->image.dscp;
      loaded.pixelSizeX = loaded.pixelSizeY = loaded.pixelSizeZ = 0.01f;
      s.volDims = {64, 64, 64};
      s.side[kTarget].files[0] = dir.File("tar0000.tif");
      s.side[kReference].files[0] = dir.File("ref0000.tif");
      WriteText(dir.File("tar.log"), RecordLog(dir.File("ref0000.tif"), values));
      s.regTransform.alpha = s.regTransform.beta = s.regTransform.gamma = 7.0f;
      RegistrationRecord r;
      const bool read = s.ReadTargetRecord(r, true, 4);
      EXPECT_EQ(read, c.taken.has_value());
      if (read) s.TakeRecord(r.values);
      const float angles[3] = {s.regTransform.alpha, s.regTransform.beta, s.regTransform.gamma};
      for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(angles[i], !read ? 7.0f : i != which ? 0.0f : c.taken.value_or(std::nanf("")));
    }
  }
}

TEST(RegistrationRecord, WrittenSectionAsConfigparserReadsIt) {
  PK_REQUIRE_PYTHON("configparser");
  testing_support::TempDir dir;
  const std::string log = dir.File("tar.log");
  const std::string before = "[System]\r\nScanner=TARVOLT\r\n; a remark\r\n\r\n[Reconstruction]\r\nPixel Size (um)=10\r\n";
  WriteText(log, before);
  ASSERT_TRUE(WriteRegistrationRecord(log, "/d/ref0000.tif", "104.999997, 0.000000, 0.000000, 8.000000, 4.000000, "
                                      "3.000000, 1.000000, 1.000000, 1.000000", true, false));
  const std::string after = ReadText(log);
  EXPECT_EQ(after.substr(0, before.size()), before);  // the other lines unchanged
  const auto py = testing_support::RunPython(R"(
import configparser, sys
raw = open(sys.argv[1], 'rb').read()
assert b'\n' not in raw.replace(b'\r\n', b''), 'bare line feed'
c = configparser.ConfigParser()
c.optionxform = str
c.read(sys.argv[1])
s = c['Co-registration']
print(len(s))
print(s['Reference image volume'])
print([float(v) for v in s['Rigid transformation parameters'].split(',')])
print(s['Target image flip in X'], s['Target image flip in Y'])
print(c['Reconstruction']['Pixel Size (um)'])
)",
                                             {log});
  ASSERT_EQ(py.exitCode, 0) << py.err;
  EXPECT_EQ(py.out,
            "4\n/d/ref0000.tif\n[104.999997, 0.0, 0.0, 8.0, 4.0, 3.0, 1.0, 1.0, 1.0]\n1 0\n10\n");
  RegistrationRecord r;
  const std::string ref = "/e/REF0000.tif";
  ASSERT_TRUE(ReadRegistrationRecord(r, log, &ref, false, 4));
  EXPECT_EQ(r.flipX, 1);
  EXPECT_EQ(r.flipY, 0);
}

TEST(RegistrationRecord, ALogThatCannotBeWrittenFailsTheKeep) {
  testing_support::TempDir dir;
  const std::string log = dir.File("tar.log");
  WriteText(log, "[System]\r\n");
  ::chmod(log.c_str(), 0444);
  EXPECT_FALSE(WriteRegistrationRecord(log, "/d/ref0000.tif", "1, 2, 3, 4, 5, 6, 1, 1, 1", false, false));
  EXPECT_EQ(ReadText(log), "[System]\r\n");
  ::chmod(log.c_str(), 0644);

  // The session names the log it could not write.
  Reg3DSession s{nullptr};
  s.common = std::make_unique<ImgDscp>();
  s.common->pixelSizeX = s.common->pixelSizeY = s.common->pixelSizeZ = 0.01f;
  s.side[kTarget].state = 102;
  s.side[kTarget].files[0] = dir.File("tar0000.tif");
  s.side[kTarget].files[1] = dir.File("ch2_0000.tif");
  const std::string second = dir.File("ch2_.log");
  WriteText(second, "");
  ::chmod(second.c_str(), 0444);
  std::string failed;
  EXPECT_FALSE(s.WriteTransformToLogs(failed));
  EXPECT_EQ(failed, second);
  ::chmod(second.c_str(), 0644);
  EXPECT_TRUE(s.WriteTransformToLogs(failed));
  RegistrationRecord r;
  EXPECT_TRUE(ReadRegistrationRecord(r, second, nullptr, false, 4));
  // A channel whose file name gives no log: nothing written, the keep fails.
  s.side[kTarget].files[1] = "0000.tif";
  EXPECT_FALSE(s.WriteTransformToLogs(failed));
  EXPECT_EQ(failed, "");
}

TEST(RegistrationRecord, FlipTexts) {
  EXPECT_EQ(FlipMismatchText(false, false, 0, 0), "");
  EXPECT_EQ(FlipMismatchText(true, false, 7, -1), "");  // a flip counts when above 0
  EXPECT_EQ(FlipMismatchText(false, false, 1, 0), "\n  Target image was previously flipped in X. ");
  EXPECT_EQ(FlipMismatchText(true, true, 0, 0),
            "\n  Target image was previously not flipped in X. \n  Target image was previously not flipped in Y. ");
}

TEST(RegistrationRecord, KeepAndLoadChoices) {
  using Extra = std::optional<std::array<bool, 2>>;
  struct Case {
    int option;
    int answer;
    Extra extra;
    std::optional<std::pair<int, int>> modes;
  } cases[] = {
      {0, 0, {}, std::pair{1, 0}},
      {1, 0, {}, std::pair{1, 1}},
      {2, platform::kIdYes, {}, std::pair{1, 1}},
      {2, platform::kIdCancel, {}, std::nullopt},
      {2, platform::kIdNo, std::nullopt, std::nullopt},
      {2, platform::kIdNo, Extra{{false, false}}, std::pair{1, 1}},
      {2, platform::kIdNo, Extra{{true, false}}, std::pair{2, 1}},
      {2, platform::kIdNo, Extra{{false, true}}, std::pair{1, 2}},
      {3, platform::kIdYes, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    int asked = 0;
    const auto modes = ChooseRecordModes(
        c.option, [&] { ++asked; return c.answer; }, [&] { return c.extra; });
    ASSERT_EQ(modes.has_value(), c.modes.has_value()) << c.option << " " << c.answer;
    if (modes) {
      EXPECT_EQ(std::pair(modes->keep, modes->voi), *c.modes);
    }
    EXPECT_EQ(asked, c.option == 2 ? 1 : 0);
  }
}

TEST(RegistrationRecord, ACopyNeverLandsOnTheTargetLog) {
  testing_support::TempDir dir;
  const std::string log = dir.File("tar.log");
  WriteText(log, "[Co-registration]\r\n");
  const std::string link = dir.File("link.log");
  ASSERT_EQ(::symlink(log.c_str(), link.c_str()), 0);
  EXPECT_FALSE(CopyDestinationAllowed(log, log));
  EXPECT_FALSE(CopyDestinationAllowed(dir.File("TAR.LOG"), log));
  EXPECT_FALSE(CopyDestinationAllowed(link, log));
  EXPECT_TRUE(CopyDestinationAllowed(dir.File("tar_Copy.log"), log));
}

TEST(RegistrationVoi, ExportThenImportReturnsTheBoxes) {
  // The reference on disk: 100 x 80 x 60 pixels, loaded at twice the pixel size into a 56 x 44 x 34
  // matrix, so its extent (50 x 40 x 30) sits 3, 2 and 2 pixels into the common matrix. (Sizes of
  // binary fractions: the extent is computed in single precision and truncated.)
  ImgDscp disk, loaded, target;
  disk.width = 100;
  disk.height = 80;
  disk.NrSlice = 60;
  disk.pixelSizeX = disk.pixelSizeY = disk.pixelSizeZ = 0.015625f;
  loaded.width = 56;
  loaded.height = 44;
  loaded.NrSlice = 34;
  loaded.pixelSizeX = loaded.pixelSizeY = loaded.pixelSizeZ = 0.03125f;
  target = loaded;
  const VoiGeometry g = MakeVoiGeometry(disk, loaded, target, true);
  EXPECT_EQ(g.extent, (std::array<int32_t, 3>{50, 40, 30}));
  EXPECT_FLOAT_EQ(g.offset[0], 3.0f);
  EXPECT_FLOAT_EQ(g.pixel[0], 31.25f);

  const IRect xy{10, 6, 30, 30}, xz{10, 4, 30, 20};
  const FileVoi out = ExportVoi(xy, xz, g);
  EXPECT_EQ(out.origin, (std::array<int32_t, 3>{7, 12, 12}));  // 10 - 3, (44 - 30) - 2, (34 - 20) - 2
  EXPECT_EQ(out.size, (std::array<int32_t, 3>{20, 24, 16}));
  const auto boxes = ImportVoi(out, g);
  ASSERT_TRUE(boxes);
  auto same = [](const IRect& a, const IRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  };
  EXPECT_TRUE(same(boxes->xy, xy));
  EXPECT_TRUE(same(boxes->xz, xz));
  EXPECT_TRUE(same(boxes->zy, IRect{14, 6, 30, 30}));  // z0 = 34 - 20, d = 16

  // A VOI written for a finer extent is scaled into this one.
  FileVoi fine = out;
  fine.extent = {100, 80, 60};
  fine.size = {40, 48, 32};
  const auto scaled = ImportVoi(fine, g);
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->xy.right - scaled->xy.left, 20);

  // Refused: beyond the volume on any axis, a zero or negative extent, no size.
  for (auto change : std::vector<std::function<void(FileVoi&)>>{
           [](FileVoi& v) { v.origin[0] = 40; },  // 43 + 20 > 56
           [](FileVoi& v) { v.origin[1] = -5; },  // -5 + 2 rounds to -2
           [](FileVoi& v) { v.size[2] = 21; },    // 14 + 21 > 34
           [](FileVoi& v) { v.extent[1] = 0; },
           [](FileVoi& v) { v.extent[2] = -30; },
           [](FileVoi& v) { v.size[0] = 0; }}) {
    FileVoi bad = out;
    change(bad);
    EXPECT_FALSE(ImportVoi(bad, g));
  }
}
