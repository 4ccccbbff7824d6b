/*
 * Checks how the document reads its preferences from the registry store and writes them back,
 * planting and inspecting values through the registry helpers directly. Each test builds
 * CPallaskopDoc from the DocumentTest fixture's host. Construction reads the preferences;
 * SavePreferences and SaveGatingPreferences write them, and SaveGatingPreferences also writes an
 * INI copy of the gating values. Loops over cases call ClearRegistry first so entries from one
 * case cannot leak into the next. One test hands the saved registry text and the INI file to
 * Python parsers, so the format is checked by code outside the program.
 */
#include "document/preferences_store.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "dataset/settings.h"
#include "document/annotation_settings.h"
#include "document_fixture.h"
#include "locales.h"
#include "platform/paths.h"
#include "platform/registry_store.h"

namespace {

using Stored = std::variant<int32_t, const char*>;

// Writes an int or a text entry depending on which alternative the variant holds. ASSERT_TRUE in a
// void helper ends only this call, not the calling test.
void Put(const char* name, const Stored& value) {
  if (std::holds_alternative<int32_t>(value))
    ASSERT_TRUE(WriteRegInt(kRegApplication, kRegPreferences, name, std::get<int32_t>(value)));
  else
    ASSERT_TRUE(WriteRegString(kRegApplication, kRegPreferences, name, std::get<const char*>(value)));
}
// -12345 comes back when the entry is absent, so an unwritten entry can be told from a written 0.
int32_t StoredInt(const char* name) { return ReadRegInt(kRegApplication, kRegPreferences, name, -12345); }
// Reads at most 254 characters into a zeroed buffer. The returned length, not a terminator, sets
// the string size, and the missing text comes back for an absent entry.
std::string StoredText(const char* name, const char* missing = "(missing)") {
  char buffer[300] = {};
  return std::string(buffer, ReadRegString(kRegApplication, kRegPreferences, name, missing, buffer, 254));
}
// Deleting the registry file resets every stored preference at once.
void ClearRegistry() { platform::RemoveFile(platform::RegistryFolder() + "/Pallaskop.registry"); }

class PreferencesStore : public DocumentTest {};

TEST_F(PreferencesStore, FirstStartMakesAndUsesTheProductSubFolderTheSecondItsParent) {
  {
    CPallaskopDoc first(&host);
    // With an empty registry, the temp folder is the fixture's folder plus the product subfolder,
    // and that subfolder is made.
    EXPECT_EQ(first.Prefs().sTempDir, tmp.Path() + "/Pallaskop");
    EXPECT_TRUE(platform::IsFolder(first.Prefs().sTempDir));
    EXPECT_EQ(StoredText("Temporary directory"), tmp.Path());  // the registry keeps the parent
    // The settings files live with the user's registry file, not in the program's folder.
    EXPECT_EQ(first.Prefs().sSystemFolder, platform::RegistryFolder());
    EXPECT_EQ(first.Prefs().sAnnotationIni, platform::RegistryFolder() + "/PK_Annotation.ini");
    std::string error;
    // Saving annotation settings to sAnnotationIni shows the file can be created in the registry
    // folder.
    ASSERT_TRUE(SaveAnnotationSettings(error, first.Prefs().sAnnotationIni, MutableDataset(first).annotation, nullptr))
        << error;
    EXPECT_TRUE(platform::PathExists(platform::RegistryFolder() + "/PK_Annotation.ini"));
  }
  CPallaskopDoc second(&host);
  // The second document finds the parent stored and uses it as the temp folder directly.
  EXPECT_EQ(second.Prefs().sTempDir, tmp.Path());
}

TEST_F(PreferencesStore, EdgeCasesAndValuesTheProgramNeverWritesReadAsTheirDefaults) {
  struct Case {
    std::vector<std::pair<const char*, Stored>> stored;
    const char* what;
    // field turns one or more preferences into a double, so every case compares through the same
    // EXPECT_FLOAT_EQ.
    std::function<double(const CPallaskopDoc&)> field;
    double expected;
  };
  // The after-save action keeps 4, while 7 and -1 fall back to 0.
  const auto after = [](const CPallaskopDoc& d) { return double(d.Prefs().iAfterSaveAction); };
  // Scaling reads as 0.1 both for an empty text and for 0.00005, but as 0.001 when the entry is
  // absent. A rejected or empty text gives the field's starting value, which differs from the
  // value for an absent entry. Shift likewise reads as 1.0 for an empty text but 0.5 when absent.
  const auto scaling = [](const CPallaskopDoc& d) { return double(d.Prefs().fRegScalingStep); };
  // Packs gateCount and the third division into one number. The default four gates at 0 25 50 75
  // give 4*1000+50 = 4050, while an accepted 3 gates at 0 40 40 give 3040.
  const auto gates = [](const CPallaskopDoc& d) { return d.Prefs().gating.gateCount * 1000.0 + d.Prefs().gating.gateDivision[2]; };
  // The cross-hair type comes from Extended Cross Hair Option when that is stored (7 gives 1, 15
  // stays). Otherwise it comes from the third image options number, where 5 also gives 1.
  const auto crossHair = [](const CPallaskopDoc& d) { return double(d.Prefs().iCrossHairType); };
  // View rotation step reads 0, -2 and 1e999 as 1 and keeps 2.5.
  const auto viewRotation = [](const CPallaskopDoc& d) { return double(d.Prefs().fViewRotationStep); };
  const auto fps = [](const CPallaskopDoc& d) { return double(d.Prefs().nAnimationFps); };
  // Animation axis keeps 3, while -1 and 4 give 0.
  const auto axis = [](const CPallaskopDoc& d) { return double(d.Prefs().iAnimationAxis); };
  // Down-sample limit Z gives the default 512 for 0 and 60000 and keeps 50000.
  const auto limitZ = [](const CPallaskopDoc& d) { return double(d.Prefs().iDownsampleLimitZ); };
  // Packs the preference and its dataset copy: 5 stored gives 5*10+5 = 55, and a rejected 6 gives
  // 0 for both.
  const auto rgb = [](const CPallaskopDoc& d) { return d.Prefs().iRgbToGrayPref * 10.0 + d.Dataset().iRgbToGray; };
  const Case cases[] = {
      {{{"What To Do After Saving A 3D DataSet", 7}}, "after-saving 7", after, 0},
      {{{"What To Do After Saving A 3D DataSet", -1}}, "after-saving -1", after, 0},
      {{{"What To Do After Saving A 3D DataSet", 4}}, "after-saving 4", after, 4},
      {{{"Gating ROI Interval Level", 9}}, "interval 9", [](const CPallaskopDoc& d) { return double(d.Prefs().gating.intervalLevel); }, 2},
      {{{"Gating ROI Shape", 3}}, "shape 3", [](const CPallaskopDoc& d) { return double(d.Prefs().gating.roiShape); }, 0},
      {{{"Scaling step", "0.00005"}}, "scaling 0.00005", scaling, 0.1f},
      {{}, "scaling absent", scaling, 0.001f},
      {{{"Scaling step", ""}}, "scaling empty keeps the starting value", scaling, 0.1f},
      {{{"Shift step in pixels", ""}}, "shift empty", [](const CPallaskopDoc& d) { return double(d.Prefs().fRegShiftStep); }, 1.0f},
      {{{"Shift step in pixels", "0.05"}}, "shift 0.05", [](const CPallaskopDoc& d) { return double(d.Prefs().fRegShiftStep); }, 0.5f},
      {{{"Rotation step in degrees", "1e999"}}, "rotation not finite", [](const CPallaskopDoc& d) { return double(d.Prefs().fRegRotationStep); }, 0.1f},
      {{{"Gating Number Of Gates", 3}, {"Gating Gate Division", "0 40 40"}}, "gates 0 40 40", gates, 3040},
      {{{"Gating Number Of Gates", 3}, {"Gating Gate Division", "5 30 60"}}, "gates 5 30 60", gates, 4050},
      // Below 100 only as a double: the stored float is 100.
      {{{"Gating Number Of Gates", 3}, {"Gating Gate Division", "0 30 99.999999"}}, "gates 0 30 99.999999", gates, 4050},
      {{{"Gating ROI Width In Millimeter", "1e999"}}, "gating width", [](const CPallaskopDoc& d) { return double(d.Prefs().gating.roiWidthMm); }, 0},
      {{{"Animation axis", 4}}, "axis 4", axis, 0},
      {{{"Animation axis", -1}}, "axis -1", axis, 0},
      {{{"Animation axis", 3}}, "axis 3", axis, 3},
      {{{"Animation speed", 256}}, "speed 256", fps, 15},
      {{{"Animation speed", 0x10C}}, "speed 0x10C", fps, 12},
      {{{"Animation cyclic style", 7}}, "cyclic 7", [](const CPallaskopDoc& d) { return double(d.Prefs().bAnimationCyclic); }, 1},
      {{{"Default RGB to gray method", 6}}, "rgb 6", rgb, 0},
      {{{"Default RGB to gray method", 5}}, "rgb 5", rgb, 55},
      {{{"Down-sample limit Z", 0}}, "limit Z 0", limitZ, 512},
      {{{"Down-sample limit Z", 60000}}, "limit Z 60000", limitZ, 512},
      {{{"Down-sample limit Z", 50000}}, "limit Z 50000", limitZ, 50000},
      {{{"Option show view labels", 3}}, "labels 3", [](const CPallaskopDoc& d) { return double(d.Prefs().iViewLabels); }, 0},
      {{{"Extended Cross Hair Option", 7}}, "cross-hair 7", crossHair, 1},
      {{{"Extended Cross Hair Option", 15}}, "cross-hair 15", crossHair, 15},
      {{{"Latest image options", "0 0 2 0 1 1"}}, "cross-hair from the options", crossHair, 2},
      {{{"Latest image options", "0 0 5 0 1 1"}}, "cross-hair 5 from the options", crossHair, 1},
      {{{"Rotation step in 2D 3D viewing mode", "0"}}, "view rotation 0", viewRotation, 1},
      {{{"Rotation step in 2D 3D viewing mode", "-2"}}, "view rotation -2", viewRotation, 1},
      {{{"Rotation step in 2D 3D viewing mode", "1e999"}}, "view rotation not finite", viewRotation, 1},
      {{{"Rotation step in 2D 3D viewing mode", "2.5"}}, "view rotation 2.5", viewRotation, 2.5},
      {{{"Latest image options", "1 2 0 1 0 2 0.5"}}, "passes 0 out of range", [](const CPallaskopDoc& d) { return double(d.Prefs().iSmoothPasses); }, 1},
      {{{"Latest image options", "1 2 0 1 0 2 0.5"}}, "threshold", [](const CPallaskopDoc& d) { return double(d.Prefs().fSmoothThreshold); }, 0.5},
      {{{"Latest image options", "1 2 0 1 0 2 0.5"}}, "linear 2 out of range", [](const CPallaskopDoc& d) { return double(d.Prefs().bProfileBilinear); }, 0},
      {{{"Latest image options", "60000 1 1 9 2 2 0.5"}}, "width and kernel out of range", [](const CPallaskopDoc& d) { return d.Prefs().iProfileHalfWidth * 10.0 + d.Prefs().iSmoothKernel; }, 0},
  };
  InBothLocales([&] {
    for (const Case& c : cases) {
      // The registry is emptied before each case, so only that case's entries are present when the
      // document reads.
      ClearRegistry();
      for (const auto& [name, value] : c.stored) Put(name, value);
      CPallaskopDoc doc(&host);
      // Both sides go through float, so a float field widened to double, such as 0.1f, compares at
      // float precision.
      EXPECT_FLOAT_EQ(static_cast<float>(c.field(doc)), static_cast<float>(c.expected)) << c.what;
    }
  });
}

TEST_F(PreferencesStore, TextRulesOnReading) {
  testing_support::TempDir folders;
  const std::string system = folders.File("system");
  ASSERT_EQ(::mkdir(system.c_str(), 0700), 0);
  Put("Latest image data type", "tf");
  // An existing folder, so it is kept. It also becomes the base of the annotation fallback checked
  // below.
  Put("System folder", system.c_str());
  Put("Annotation setting file", "/nowhere/notes.ini");
  Put("Anavo path", "/a");
  Put("Latest image directory", "/d");
  CPallaskopDoc doc(&host);
  EXPECT_EQ(doc.Prefs().sLatestExt, "bmp");
  EXPECT_EQ(doc.Prefs().sSystemFolder, system);
  EXPECT_EQ(doc.Prefs().sAnnotationIni, system + "/PK_Annotation.ini");  // the stored file does not exist
  EXPECT_TRUE(doc.Prefs().sAnavoPath.empty());
  EXPECT_EQ(doc.Prefs().sLatestDir, doc.ProgramFolderPath());
}

TEST_F(PreferencesStore, WritingRules) {
  testing_support::TempDir programs;
  // An executable Anavo in programs makes that folder an Anavo path that gets written. No Rendara
  // is created there.
  testing_support::WriteText(programs.File("Anavo"), "#!/bin/sh\n");
  ::chmod(programs.File("Anavo").c_str(), 0755);
  struct Case {
    const char* storedOptions;
    const char* written;
  };
  const Case cases[] = {{"1 0 2 0 1 1", "3 1 2 2 4 5 0.250000"}, {"1 0 2 0 1 1 0.02", "3 1 1 2 4 5 0.250000"}};
  InBothLocales([&] {
    for (const Case& c : cases) {
      ClearRegistry();
      CPallaskopDoc doc(&host);
      // The options are stored after the document is built, yet the writer still reads them. The
      // stored text at save time decides the third number: six numbers keep the stored 2, and
      // seven give 1.
      Put("Latest image options", c.storedOptions);
      doc.EditPrefs([&](Preferences& p) {
        p.iProfileHalfWidth = 3;
        p.bProfileBilinear = 1;
        p.iSmoothKernel = 2;
        p.iSmoothPasses = 4;
        p.iSmoothSize = 5;
        p.fSmoothThreshold = 0.25f;
        // A down-sample limit X of 77 is replaced by 1024, both in the document and in the
        // registry.
        p.iDownsampleLimitX = 77;
        p.bKeepInMemory = 1;
        // A view rotation step of 0 is written as 1.000000.
        p.fViewRotationStep = 0;
        p.sAnavoPath = programs.Path();
        p.sRendaraPath = programs.Path();  // holds no "Rendara"
        p.gating.gateCount = 3;
        p.gating.gateDivision[0] = 0;
        p.gating.gateDivision[1] = 40;
        p.gating.gateDivision[2] = 40;
      });
      // With false, Keep 3D data in memory is left unwritten. The later call with true writes it.
      SavePreferences(doc, false);
      SaveGatingPreferences(doc);
      EXPECT_EQ(StoredText("Latest image options"), c.written);
      EXPECT_EQ(doc.Prefs().iDownsampleLimitX, 1024);
      EXPECT_EQ(StoredInt("Down-sample limit X"), 1024);
      EXPECT_EQ(StoredInt("Down-sample limit Y"), 1024);
      EXPECT_EQ(StoredInt("Keep 3D data in memory if possible"), -12345);
      EXPECT_EQ(StoredText("Rotation step in 2D 3D viewing mode"), "1.000000");
      EXPECT_EQ(StoredText("Anavo path"), programs.Path());
      // Rendara path is not written at all, because its folder holds no Rendara program.
      EXPECT_EQ(StoredText("Rendara path"), "(missing)");
      // Equal neighbours are read, but the writer needs rising values.
      EXPECT_EQ(StoredInt("Gating Number Of Gates"), 0);
      EXPECT_EQ(StoredText("Gating Gate Division"), "");
      SavePreferences(doc, true);
      EXPECT_EQ(StoredInt("Keep 3D data in memory if possible"), 1);
    }
  });
}

// The registry's text form, read by an independent parser: every value of section "Preferences" with
// its kind; and the gating values' INI copy read by Python's configparser.
TEST_F(PreferencesStore, SavedValuesReadBackByIndependentParsers) {
  // The test needs Python with configparser to run.
  PK_REQUIRE_PYTHON("configparser");
  testing_support::TempDir files;
  testing_support::WriteText(files.File("Anavo"), "#!/bin/sh\n");
  ::chmod(files.File("Anavo").c_str(), 0755);
  const std::string ini = files.File("gating.ini");
  // The INI starts with an unrelated Preferences entry and another section, in CRLF lines, so the
  // check at the end shows what saving keeps and drops.
  testing_support::WriteText(ini, "[Preferences]\r\nOld=1\r\n[Other]\r\nKeep=2\r\n");
  {
    CPallaskopDoc doc(&host);
    doc.EditPrefs([&](Preferences& p) {
      p.sAnavoPath = files.Path();
      p.sRendaraPath = files.Path();
    });
    // Rendara is made after its path is set but before saving, and the path is then expected in
    // the registry as text.
    testing_support::WriteText(files.File("Rendara"), "#!/bin/sh\n");
    ::chmod(files.File("Rendara").c_str(), 0755);
    doc.EditPrefs([&](Preferences& p) {
      p.gating.roiWidthMm = 2.5f;
      p.gating.roiHeightMm = 1.25f;
    });
    SavePreferences(doc, true);
    SaveGatingPreferences(doc, ini);
  }
  // Prints name|kind|value for every entry of the Preferences key. A dword value is printed as
  // decimal, a quoted string with its hex, quote and backslash escapes undone, and anything else
  // as other.
  const char* script = R"PY(
import re, sys
text = open(sys.argv[1], encoding='utf-8').read()
section = None
for line in text.splitlines():
    if line.startswith('['):
        section = line.strip()[1:-1]
        continue
    if section != r'Software\Tarvolt\Pallaskop\Preferences' or not line.strip():
        continue
    m = re.match(r'^"((?:[^"\\]|\\.)*)"=(.*)$', line)
    name, data = m.group(1), m.group(2)
    if data.startswith('dword:'):
        print('%s|int|%d' % (name, int(data[6:], 16)))
    elif data.startswith('"'):
        value = re.sub(r'\\x([0-9a-fA-F]{2})', lambda g: chr(int(g.group(1), 16)), data[1:-1])
        value = value.replace('\\"', '"').replace('\\\\', '\\')
        print('%s|text|%s' % (name, value))
    else:
        print('%s|other|%s' % (name, data))
)PY";
  const auto registry = testing_support::RunPython(script, {platform::RegistryFolder() + "/Pallaskop.registry"});
  ASSERT_EQ(registry.exitCode, 0) << registry.err;
  std::map<std::string, std::pair<std::string, std::string>> values;
  std::istringstream lines(registry.out);
  for (std::string line; std::getline(lines, line);) {
    // Splits at the first two '|' characters: a name may not contain one, but a value may.
    const size_t a = line.find('|'), b = line.find('|', a + 1);
    values[line.substr(0, a)] = {line.substr(a + 1, b - a - 1), line.substr(b + 1)};
  }
  // Every entry a full save must write, with the kind it must be written as. Floats and the
  // division list are stored as text.
  const std::pair<const char*, const char*> kinds[] = {
      {"Latest image data type", "text"}, {"System folder", "text"}, {"Annotation setting file", "text"},
      {"Latest show coronal flag", "int"}, {"Latest show sagittal flag", "int"}, {"Default RGB to gray method", "int"},
      {"Show reference shadow image if available", "int"}, {"Disable automatic handmode", "int"},
      {"Show GL window automatically", "int"}, {"Start animation automatically", "int"},
      {"Enable 3D viewing for shadow images", "int"}, {"Avoid Sluggish Sliders in 3D viewing", "int"},
      {"Load 3D data automatically", "int"}, {"Always load all time frames if applicable", "int"},
      {"Always down-sample if necessary", "int"}, {"Keep 3D data in memory if possible", "int"},
      {"Down-sample limit X", "int"}, {"Down-sample limit Y", "int"}, {"Down-sample limit Z", "int"},
      {"What To Do After Saving A 3D DataSet", "int"}, {"Anavo path", "text"}, {"Rendara path", "text"},
      {"Registration strategy in 3D", "int"}, {"Preview dimension in 3D reg", "int"},
      {"Maximum iteration number in pseudo3D registration", "int"}, {"Preferred image blending mode", "int"},
      {"Last-used 3D-registration save option - full volume or VOI", "int"},
      {"Last-used 3D-registration save option - from memory or disk", "int"},
      {"Last-used 3D-registration save option - as displayed or original", "int"},
      {"Last-used 3D-registration save option - file format", "int"},
      {"Last-used 3D-registration save option - save diff", "int"},
      {"Last-used 3D-registration save option - save ref", "int"}, {"Alternative 3D layout", "int"},
      {"3D-registration Keep Load Option", "int"}, {"Shift step in pixels", "text"},
      {"Rotation step in degrees", "text"}, {"Scaling step", "text"}, {"Down-sample method", "int"},
      {"Apply consistency check before loading in 3D", "int"}, {"Latest fit-to-screen flag", "int"},
      {"Latest image directory", "text"}, {"Latest image options", "text"}, {"Profile With Statistics", "int"},
      {"Extended Cross Hair Option", "int"}, {"Rotation step in 2D 3D viewing mode", "text"},
      {"Option show image frame", "int"}, {"Option show view labels", "int"}, {"GL background color", "int"},
      {"Animation speed", "int"}, {"Animation axis", "int"}, {"Animation cyclic style", "int"},
      {"Temporary directory", "text"}, {"Enable 3D viewing for RGB images", "int"},
      {"Gating ROI Shape", "int"}, {"Gating ROI Interval Level", "int"}, {"Gating ROI Width In Millimeter", "text"},
      {"Gating ROI Height In Millimeter", "text"}, {"Gating Number Of Gates", "int"},
      {"Gating Gate Division", "text"}, {"Gating Curve Show Rotation Step", "int"},
      {"Gating Curve Lock Range", "int"}, {"Gating Curve Show Gate Statistics", "int"},
  };
  for (const auto& [name, kind] : kinds) {
    ASSERT_TRUE(values.count(name)) << name << " was not written";
    EXPECT_EQ(values[name].first, kind) << name;
  }
  // 8421504 is 0x808080, the default background color, written as a decimal dword.
  EXPECT_EQ(values["GL background color"].second, "8421504");
  EXPECT_EQ(values["Scaling step"].second, "0.001000");
  // With nothing stored, the written third number is 1, and the rest are the option defaults.
  EXPECT_EQ(values["Latest image options"].second, "0 0 1 0 1 1 0.020000");
  // The registry list has a space after each value, here the default four gates at 0, 25, 50 and
  // 75.
  EXPECT_EQ(values["Gating Gate Division"].second, "0.000000 25.000000 50.000000 75.000000 ");
  EXPECT_EQ(values["Temporary directory"].second, tmp.Path());

  // strict=False tolerates duplicate entries, interpolation=None leaves % alone, and
  // optionxform=str keeps the case of names.
  const auto gating = testing_support::RunPython(R"PY(
import configparser, sys
p = configparser.RawConfigParser(strict=False, interpolation=None)
p.optionxform = str
p.read(sys.argv[1], encoding='utf-8')
for k, v in p.items('Preferences'):
    print('%s=%s' % (k, v))
print('Other.Keep=%s' % p.get('Other', 'Keep'))
)PY",
                                                 {ini});
  ASSERT_EQ(gating.exitCode, 0) << gating.err;
  // Section Preferences holds only the gating values, so the earlier Old=1 is gone, while section
  // Other keeps Keep=2. configparser strips surrounding whitespace from values, so the division
  // shows no trailing space.
  EXPECT_EQ(gating.out,
            "Gating ROI Shape=0\nGating ROI Interval Level=2\nGating Curve Show Rotation Step=0\n"
            "Gating Curve Lock Range=0\nGating Curve Show Gate Statistics=0\n"
            "Gating ROI Width In Millimeter=2.500000\nGating ROI Height In Millimeter=1.250000\n"
            "Gating Number Of Gates=4\nGating Gate Division=0.000000 25.000000 50.000000 75.000000\n"
            "Other.Keep=2\n");
}

// A settings file that cannot be written: false, and the registry keeps the values it had.
TEST_F(PreferencesStore, AnUnwritableSettingsFileLeavesTheRegistryAlone) {
  testing_support::TempDir files;
  testing_support::WriteText(files.File("plain"), "x");
  GatingPreferences g;
  g.gateCount = 2;
  g.gateDivision[1] = 50;
  // Saving to the default INI path succeeds and stores two gates.
  ASSERT_TRUE(SaveGatingPreferences(g));
  g.gateCount = 3;
  g.gateDivision[2] = 70;
  // A path below a plain file cannot be created. The call returns false, and the registry still
  // holds 2 gates afterwards.
  EXPECT_FALSE(SaveGatingPreferences(g, files.File("plain/PK_ImagebasedSort_bkup.ini")));
  EXPECT_EQ(StoredInt("Gating Number Of Gates"), 2);
  EXPECT_TRUE(SaveGatingPreferences(g, files.File("PK_ImagebasedSort_bkup.ini")));
  EXPECT_EQ(StoredInt("Gating Number Of Gates"), 3);
}

}  // namespace
